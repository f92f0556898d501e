// SPDX-License-Identifier: MIT
// A small HTTP/1.1 server with WebSocket pushes, on a thread of its own over POSIX sockets:
// each request is answered by a handler and the connection closed; every WebSocket client
// gets the live message ten times a second. Requests are bounded (headers, body, clients),
// and what goes beyond the bounds is answered with an error and changes nothing.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace jackrig {

struct HttpRequest {
  std::string method;
  std::string path; // without the query
  std::string contentType;
  std::string body;
};

struct HttpResponse {
  int status = 200;
  std::string contentType = "application/json";
  std::string body;
};

inline constexpr size_t kLargestHeaders = 8192;
inline constexpr size_t kLargestBody = 16384;

class WebServer {
public:
  using Handler = std::function<HttpResponse(const HttpRequest &)>;
  using Live = std::function<std::string()>;
  using Failed = std::function<void(const std::string &problem)>;

  // Listens on `address` (IPv4 dotted, or an IPv6 address) and `port` (0: any free one);
  // `handler`, `live` and `failed` are called on the server's thread only. A handler that
  // throws answers its request with 500 and the server goes on; anything else that throws
  // ends the thread, which calls `failed` with what was thrown, in one line. Null, with a
  // reason, when the address cannot be used.
  static std::unique_ptr<WebServer> start(const std::string &address, int port, Handler handler,
                                          Live live, Failed failed, std::string &error);
  ~WebServer();
  WebServer(const WebServer &) = delete;
  WebServer &operator=(const WebServer &) = delete;

  int port() const { return port_; }

private:
  WebServer() = default;
  // The thread's entry: serve() until stopped, and whatever it throws reported to failed_.
  void run();
  void serve();

  int listener_ = -1;
  int wakeRead_ = -1;
  int wakeWrite_ = -1;
  int port_ = 0;
  Handler handler_;
  Live live_;
  Failed failed_;
  std::thread thread_;
};

// Splits "ADDRESS:PORT" ("[v6]:PORT" for IPv6); false when it is not one.
bool splitAddress(const std::string &text, std::string &address, int &port);

} // namespace jackrig
