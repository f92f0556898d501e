// SPDX-License-Identifier: MIT
// The web server's thread with handlers that throw: a request whose handler throws is
// answered with 500 and the server goes on; a live message that throws ends the thread,
// which reports it in one line, and the server still stops cleanly.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "web_server.h"

namespace {

// Sends `request` to the server on `port` and reads until it closes (ten seconds at most).
std::string exchange(int port, const std::string &request) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const timeval bound{10, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound);
  std::string answer;
  if (connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0 &&
      send(fd, request.data(), request.size(), MSG_NOSIGNAL) ==
          static_cast<ssize_t>(request.size())) {
    char buffer[4096];
    for (ssize_t got; (got = read(fd, buffer, sizeof buffer)) > 0;)
      answer.append(buffer, static_cast<size_t>(got));
  }
  close(fd);
  return answer;
}

// What the server's thread reported when it failed, waited for up to ten seconds.
class Failures {
public:
  jackrig::WebServer::Failed callback() {
    return [this](const std::string &problem) {
      const std::lock_guard<std::mutex> lock(mutex_);
      problems_.push_back(problem);
      changed_.notify_all();
    };
  }
  std::vector<std::string> waitForOne() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait_for(lock, std::chrono::seconds(10), [this] { return !problems_.empty(); });
    return problems_;
  }
  std::vector<std::string> now() {
    const std::lock_guard<std::mutex> lock(mutex_);
    return problems_;
  }

private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> problems_;
};

TEST(WebServerThread, AHandlerThatThrowsAnswers500AndTheServerGoesOn) {
  Failures failures;
  std::string error;
  const auto handler = [](const jackrig::HttpRequest &request) -> jackrig::HttpResponse {
    if (request.path == "/throw") throw std::runtime_error("no \"such\" thing");
    return {200, "application/json", "{\"ok\":true}"};
  };
  auto server = jackrig::WebServer::start(
      "127.0.0.1", 0, handler, [] { return std::string("{}"); }, failures.callback(), error);
  ASSERT_NE(server, nullptr) << error;
  const std::string failed = exchange(server->port(), "GET /throw HTTP/1.1\r\n\r\n");
  EXPECT_EQ(failed.rfind("HTTP/1.1 500 ", 0), 0u) << failed;
  EXPECT_NE(failed.find("{\"error\":\"the request failed: no \\\"such\\\" thing\"}"),
            std::string::npos)
      << failed;
  const std::string next = exchange(server->port(), "GET / HTTP/1.1\r\n\r\n");
  EXPECT_EQ(next.rfind("HTTP/1.1 200 ", 0), 0u) << next;
  server.reset();
  EXPECT_TRUE(failures.now().empty());
}

TEST(WebServerThread, ALiveMessageThatThrowsEndsTheThreadWithOneLineAndStopsCleanly) {
  Failures failures;
  std::string error;
  auto server = jackrig::WebServer::start(
      "127.0.0.1", 0, [](const jackrig::HttpRequest &) { return jackrig::HttpResponse{}; },
      []() -> std::string { throw std::runtime_error("meters\ngone"); }, failures.callback(),
      error);
  ASSERT_NE(server, nullptr) << error;
  // The upgrade sends the first live message at once.
  exchange(server->port(), "GET /ws HTTP/1.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                           "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                           "Sec-WebSocket-Version: 13\r\n\r\n");
  EXPECT_EQ(failures.waitForOne(), std::vector<std::string>{"meters gone"});
  server.reset(); // joins a thread that has ended
  EXPECT_EQ(failures.now().size(), 1u);
}

} // namespace
