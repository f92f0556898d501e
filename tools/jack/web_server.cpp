// SPDX-License-Identifier: MIT
#include "web_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <strings.h>
#include <vector>

#include "hostkit/json.h"
#include "sha1.h"

namespace jackrig {

namespace {

// Serves all clients from one poll loop on one thread. start() sets up the listener, the wake pipe
// and the callbacks before it starts the thread; the destructor writes to the pipe and joins. Each
// round of serve() waits for input, room to write or the next live moment, then accepts, reads and
// parses, queues answers and frames in a connection's `out`, sends what the sockets take, and
// closes what is finished. The connections are local to serve(), so they need no lock, but a slow
// callback holds up every client.
constexpr size_t kMostClients = 32;
constexpr size_t kLargestPending = 1 << 20; // a client that reads nothing is dropped
constexpr size_t kLargestClientFrame = 4096;
constexpr auto kLivePeriod = std::chrono::milliseconds(100);

// One client from accept to close. It goes one way: reading, then closing while `out` drains, then
// half closed until the client hangs up, time runs out or `dropped` reaches kLargestPending.
// `webSocket` changes how `in` is read and lifts the time limit.
struct Connection {
  int fd = -1;
  std::string in;
  std::string out;
  bool webSocket = false;
  bool closing = false;    // close once `out` is written
  bool halfClosed = false; // answered and shut for writing: the rest of the request is read
                           // and dropped, so the answer is not lost to a reset
  size_t dropped = 0;
  std::chrono::steady_clock::time_point since; // accepted, or half closed
};

// A request that has not come whole by then, or a client that does not close after its
// answer, gives its place up.
constexpr auto kLongestRequest = std::chrono::seconds(5);

const char *reason(int status) {
  switch (status) {
  case 200:
    return "OK";
  case 400:
    return "Bad Request";
  case 404:
    return "Not Found";
  case 405:
    return "Method Not Allowed";
  case 411:
    return "Length Required";
  case 413:
    return "Content Too Large";
  case 415:
    return "Unsupported Media Type";
  case 431:
    return "Request Header Fields Too Large";
  case 500:
    return "Internal Server Error";
  default:
    return "Error";
  }
}

// Content-Length counts the body's bytes, and Connection: close tells the client not to send a
// second request here.
std::string responseText(const HttpResponse &response) {
  std::string text = "HTTP/1.1 " + std::to_string(response.status) + " " + reason(response.status) +
                     "\r\nContent-Type: " + response.contentType +
                     "\r\nContent-Length: " + std::to_string(response.body.size()) +
                     "\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n";
  return text + response.body;
}

HttpResponse errorResponse(int status, const std::string &message) {
  return {status, "application/json", "{\"error\":" + hostkit::jsonQuoted(message) + "}"};
}

// The value of header `name` in `headers` (the lines after the request line), or empty.
std::string header(const std::string &headers, const char *name) {
  const size_t length = std::strlen(name);
  size_t at = 0;
  while (at < headers.size()) {
    size_t end = headers.find("\r\n", at);
    if (end == std::string::npos) end = headers.size();
    // The length test comes first: it keeps the colon's index inside this line.
    if (end - at > length && headers[at + length] == ':' &&
        strncasecmp(headers.c_str() + at, name, length) == 0) {
      size_t from = at + length + 1;
      while (from < end && (headers[from] == ' ' || headers[from] == '\t')) ++from;
      size_t to = end;
      while (to > from && (headers[to - 1] == ' ' || headers[to - 1] == '\t')) --to;
      return headers.substr(from, to - from);
    }
    at = end + 2;
  }
  return {};
}

// Only `value` is lowered, so `token` must be given in lower case. It may stand anywhere in the
// value.
bool containsToken(const std::string &value, const char *token) {
  std::string lower = value;
  for (char &c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower.find(token) != std::string::npos;
}

// Builds a whole message in one frame: 0x80 marks it as final. The length takes one byte, or a
// marker and two or eight bytes, high byte first: 300 becomes 126, 1, 44. A server's frames carry
// no mask.
std::string webSocketFrame(unsigned char opcode, const std::string &payload) {
  std::string frame;
  frame += static_cast<char>(0x80 | opcode);
  const size_t n = payload.size();
  if (n < 126) {
    frame += static_cast<char>(n);
  } else if (n < 65536) {
    frame += static_cast<char>(126);
    frame += static_cast<char>(n >> 8);
    frame += static_cast<char>(n & 0xFF);
  } else {
    frame += static_cast<char>(127);
    for (int i = 7; i >= 0; --i)
      frame += static_cast<char>((static_cast<uint64_t>(n) >> (8 * i)) & 0xFF);
  }
  return frame + payload;
}

// Reads the client's frames: answers a ping, closes on a close frame, an unmasked frame or
// one larger than the bound; everything else the page might send is ignored.
void readWebSocket(Connection &c) {
  for (;;) {
    if (c.in.size() < 2) return;
    const auto *p = reinterpret_cast<const unsigned char *>(c.in.data());
    const unsigned char opcode = p[0] & 0x0F;
    const bool masked = (p[1] & 0x80) != 0;
    size_t length = p[1] & 0x7F;
    size_t at = 2;
    // 126 means the real length is in the next two bytes: 126, 0, 200 is 200 bytes, with the mask
    // at offset 4 and 208 bytes in the whole frame.
    if (length == 126) {
      if (c.in.size() < 4) return;
      length = static_cast<size_t>(p[2]) << 8 | p[3];
      at = 4;
    } else if (length == 127) {
      // The eight-byte form is for long frames, so it is put over the bound without reading its
      // length.
      length = kLargestClientFrame + 1;
    }
    // Checked before waiting for the payload, so an oversized frame is never collected in `in`.
    if (!masked || length > kLargestClientFrame) {
      c.out += webSocketFrame(0x8, "");
      c.closing = true;
      c.in.clear();
      return;
    }
    if (c.in.size() < at + 4 + length) return;
    std::string payload = c.in.substr(at + 4, length);
    // The four mask bytes at `at` repeat over the payload. `p` points into `in`, so this must come
    // before the erase.
    for (size_t i = 0; i < length; ++i) payload[i] = static_cast<char>(payload[i] ^ p[at + i % 4]);
    c.in.erase(0, at + 4 + length);
    if (opcode == 0x8) {
      c.out += webSocketFrame(0x8, "");
      c.closing = true;
      return;
    }
    if (opcode == 0x9) c.out += webSocketFrame(0xA, payload);
  }
}

// The handler's answer; 500 with what it threw, so one bad request does not end the server.
HttpResponse answer(const WebServer::Handler &handler, const HttpRequest &request) {
  try {
    return handler(request);
  } catch (const std::exception &e) {
    return errorResponse(500, std::string("the request failed: ") + e.what());
  } catch (...) {
    return errorResponse(500, "the request failed");
  }
}

} // namespace

// The last colon splits, so those inside an IPv6 address stay: "[::1]:8080" gives "::1" and 8080.
// A host name passes here but start() refuses it. `address` may already be changed when the port
// turns out bad.
bool splitAddress(const std::string &text, std::string &address, int &port) {
  const size_t colon = text.rfind(':');
  if (colon == std::string::npos || colon == 0 || colon + 1 >= text.size()) return false;
  address = text.substr(0, colon);
  if (address.front() == '[') {
    if (address.size() < 3 || address.back() != ']') return false;
    address = address.substr(1, address.size() - 2);
  }
  char *end = nullptr;
  const long value = std::strtol(text.c_str() + colon + 1, &end, 10);
  if (*end != '\0' || value < 0 || value > 65535) return false;
  port = static_cast<int>(value);
  return true;
}

std::unique_ptr<WebServer> WebServer::start(const std::string &address, int port, Handler handler,
                                            Live live, Failed failed, std::string &error) {
  sockaddr_storage storage{};
  socklen_t size = 0;
  // Two views of the same zeroed storage; the one whose parse succeeds sets the family and size
  // used below.
  auto *v4 = reinterpret_cast<sockaddr_in *>(&storage);
  auto *v6 = reinterpret_cast<sockaddr_in6 *>(&storage);
  if (inet_pton(AF_INET, address.c_str(), &v4->sin_addr) == 1) {
    v4->sin_family = AF_INET;
    v4->sin_port = htons(static_cast<uint16_t>(port));
    size = sizeof *v4;
  } else if (inet_pton(AF_INET6, address.c_str(), &v6->sin6_addr) == 1) {
    v6->sin6_family = AF_INET6;
    v6->sin6_port = htons(static_cast<uint16_t>(port));
    size = sizeof *v6;
  } else {
    error = "--web takes a numeric address, not \"" + address + "\"";
    return nullptr;
  }
  // From here the object owns the descriptors, so each early return closes them through the
  // destructor, which skips the join while no thread runs.
  std::unique_ptr<WebServer> server(new WebServer());
  server->listener_ = socket(storage.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  const int yes = 1;
  if (server->listener_ < 0 ||
      setsockopt(server->listener_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes) != 0 ||
      bind(server->listener_, reinterpret_cast<sockaddr *>(&storage), size) != 0 ||
      listen(server->listener_, 16) != 0) {
    error = "cannot serve the web page on " + address + ":" + std::to_string(port) + ": " +
            std::strerror(errno);
    return nullptr;
  }
  // With port 0 the system picks the port at bind, so the real one is read back for port().
  socklen_t bound = sizeof storage;
  getsockname(server->listener_, reinterpret_cast<sockaddr *>(&storage), &bound);
  server->port_ = ntohs(storage.ss_family == AF_INET ? v4->sin_port : v6->sin6_port);
  int wake[2];
  if (pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) {
    error = std::string("cannot start the web server: ") + std::strerror(errno);
    return nullptr;
  }
  server->wakeRead_ = wake[0];
  server->wakeWrite_ = wake[1];
  server->handler_ = std::move(handler);
  server->live_ = std::move(live);
  server->failed_ = std::move(failed);
  // Started last, because the thread reads the members without a lock. The raw pointer stays valid
  // since the destructor joins before the object goes.
  server->thread_ = std::thread([s = server.get()] { s->run(); });
  return server;
}

WebServer::~WebServer() {
  if (thread_.joinable()) {
    // The byte ends the poll in serve(). The descriptors are closed only after the join, as the
    // thread uses them until then.
    const char stop = 1;
    (void)!write(wakeWrite_, &stop, 1);
    thread_.join();
  }
  for (int fd : {listener_, wakeRead_, wakeWrite_})
    if (fd >= 0) close(fd);
}

// An exception leaving a thread's function would end the whole process, so it stops here.
void WebServer::run() {
  try {
    serve();
  } catch (const std::exception &e) {
    std::string problem = e.what();
    for (char &c : problem)
      if (c == '\n' || c == '\r') c = ' ';
    if (failed_) failed_(problem);
  } catch (...) {
    if (failed_) failed_("an unknown error");
  }
}

void WebServer::serve() {
  std::vector<Connection> connections;
  // Every client's connection is closed however serving ends, a throw included, so no client
  // waits on a server that has gone.
  struct ClosedAtEnd {
    std::vector<Connection> &connections;
    ~ClosedAtEnd() {
      for (const Connection &c : connections) close(c.fd);
    }
  } closedAtEnd{connections};
  auto nextLive = std::chrono::steady_clock::now() + kLivePeriod;
  for (;;) {
    // Rebuilt each round: connection i is at fds[i + 2]. POLLOUT is asked for only with output
    // waiting; a writable socket would otherwise end each poll at once.
    std::vector<pollfd> fds = {{wakeRead_, POLLIN, 0}, {listener_, POLLIN, 0}};
    for (const Connection &c : connections)
      fds.push_back({c.fd, static_cast<short>(POLLIN | (c.out.empty() ? 0 : POLLOUT)), 0});
    const auto now = std::chrono::steady_clock::now();
    const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(nextLive - now);
    // Clamped to zero because a negative timeout makes poll wait without end.
    poll(fds.data(), fds.size(), static_cast<int>(std::max<long long>(0, wait.count())));
    if ((fds[0].revents & POLLIN) != 0) break;
    if ((fds[1].revents & POLLIN) != 0) {
      for (;;) {
        const int fd = accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) break;
        // Accepted and closed rather than left queued, where it would keep the listener readable
        // and the loop spinning.
        if (connections.size() >= kMostClients) {
          close(fd);
          continue;
        }
        connections.push_back(
            {fd, {}, {}, false, false, false, 0, std::chrono::steady_clock::now()});
      }
    }
    for (size_t i = 0; i < connections.size(); ++i) {
      Connection &c = connections[i];
      // A connection accepted in this round has no poll entry yet.
      const int events = i + 2 < fds.size() ? fds[i + 2].revents : 0;
      if ((events & (POLLIN | POLLHUP | POLLERR)) != 0) {
        char buffer[4096];
        const ssize_t got = read(c.fd, buffer, sizeof buffer);
        // End of stream or an error: these values make the last pass close the descriptor in this
        // same round.
        if (got <= 0) {
          c.closing = true;
          c.halfClosed = true;
          c.dropped = kLargestPending;
          c.out.clear();
        } else if (c.halfClosed) {
          c.dropped += static_cast<size_t>(got);
        } else if (!c.closing) {
          c.in.append(buffer, static_cast<size_t>(got));
        }
      }
      if (!c.closing && !c.in.empty()) {
        if (c.webSocket) {
          readWebSocket(c);
        } else {
          const size_t end = c.in.find("\r\n\r\n");
          if (end == std::string::npos) {
            // Both size checks are needed: with 8000 bytes held, one read may bring the blank line
            // at 9000, past the bound but never seen here.
            if (c.in.size() > kLargestHeaders) {
              c.out = responseText(errorResponse(431, "the request's headers are too large"));
              c.closing = true;
            }
            continue;
          }
          if (end > kLargestHeaders) {
            c.out = responseText(errorResponse(431, "the request's headers are too large"));
            c.closing = true;
            continue;
          }
          const std::string head = c.in.substr(0, end);
          const size_t lineEnd = head.find("\r\n");
          const std::string line = head.substr(0, lineEnd);
          const std::string headers =
              lineEnd == std::string::npos ? std::string() : head.substr(lineEnd + 2);
          HttpRequest request;
          const size_t space = line.find(' ');
          // "GET /api/state?x=1 HTTP/1.1" has its spaces at 3 and 18, which gives the path
          // "/api/state" once the query is cut.
          const size_t space2 = space == std::string::npos ? space : line.find(' ', space + 1);
          if (space2 == std::string::npos || line.compare(space2 + 1, 5, "HTTP/") != 0) {
            c.out = responseText(errorResponse(400, "not an HTTP request"));
            c.closing = true;
            continue;
          }
          request.method = line.substr(0, space);
          request.path = line.substr(space + 1, space2 - space - 1);
          request.path = request.path.substr(0, request.path.find('?'));
          // Only a counted body is read; with a transfer coding its end would not be known.
          if (!header(headers, "Transfer-Encoding").empty()) {
            c.out = responseText(errorResponse(411, "send the body with a Content-Length"));
            c.closing = true;
            continue;
          }
          const std::string lengthText = header(headers, "Content-Length");
          size_t length = 0;
          if (!lengthText.empty()) {
            char *stop = nullptr;
            const unsigned long long value = std::strtoull(lengthText.c_str(), &stop, 10);
            // strtoull takes signs and leading blanks, so the first character must be a digit. An
            // overflowing number comes back as the largest value and gets 413.
            if (*stop != '\0' || lengthText[0] < '0' || lengthText[0] > '9') {
              c.out = responseText(errorResponse(400, "a bad Content-Length"));
              c.closing = true;
              continue;
            }
            if (value > kLargestBody) {
              c.out = responseText(errorResponse(413, "the body is larger than " +
                                                          std::to_string(kLargestBody) + " bytes"));
              c.closing = true;
              continue;
            }
            length = static_cast<size_t>(value);
          }
          // Nothing has been consumed yet, so the request is parsed again from its start in later
          // rounds.
          if (c.in.size() < end + 4 + length) continue;
          request.body = c.in.substr(end + 4, length);
          request.contentType = header(headers, "Content-Type");
          c.in.clear();
          if (request.method == "GET" && request.path == "/ws" &&
              containsToken(header(headers, "Upgrade"), "websocket")) {
            const std::string key = header(headers, "Sec-WebSocket-Key");
            if (key.empty() || header(headers, "Sec-WebSocket-Version") != "13") {
              c.out = responseText(errorResponse(400, "a WebSocket needs a key and version 13"));
              c.closing = true;
              continue;
            }
            c.out = "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\n"
                    "Connection: Upgrade\r\nSec-WebSocket-Accept: " +
                    webSocketAccept(key) + "\r\n\r\n";
            // The first live message goes out with the handshake, not at the next period.
            c.out += webSocketFrame(0x1, live_());
            c.webSocket = true;
            continue;
          }
          c.out = responseText(answer(handler_, request));
          c.closing = true;
        }
      }
    }
    if (std::chrono::steady_clock::now() >= nextLive) {
      // Counted from now, so a slow round delays the next message instead of causing a burst.
      nextLive = std::chrono::steady_clock::now() + kLivePeriod;
      bool anyone = false;
      for (const Connection &c : connections) anyone = anyone || (c.webSocket && !c.closing);
      if (anyone) {
        // Built once and shared by the listening clients; live_ is not called when there are none.
        const std::string frame = webSocketFrame(0x1, live_());
        for (Connection &c : connections)
          if (c.webSocket && !c.closing) c.out += frame;
      }
    }
    for (Connection &c : connections) {
      if (c.out.size() > kLargestPending) {
        c.out.clear();
        c.closing = true;
      }
      while (!c.out.empty()) {
        // MSG_NOSIGNAL turns a write to a closed peer into an error instead of a SIGPIPE that
        // could end the process. A full socket keeps the rest in `out` for a later round.
        const ssize_t sent = send(c.fd, c.out.data(), c.out.size(), MSG_NOSIGNAL);
        if (sent <= 0) {
          if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
          c.out.clear();
          c.closing = true;
          break;
        }
        c.out.erase(0, static_cast<size_t>(sent));
      }
    }
    // Goes backwards so that an erase does not shift connections still to be visited.
    for (size_t i = connections.size(); i-- > 0;) {
      Connection &c = connections[i];
      const bool late =
          !c.webSocket && std::chrono::steady_clock::now() - c.since > kLongestRequest;
      if ((!c.closing || !c.out.empty()) && !late) continue;
      // The first visit shuts only the sending side and restarts the clock, giving the client five
      // more seconds to close. `late` was computed before that, so a late one is closed at once.
      if (!c.halfClosed) {
        shutdown(c.fd, SHUT_WR);
        c.halfClosed = true;
        c.closing = true;
        c.in.clear();
        c.since = std::chrono::steady_clock::now();
      }
      if (c.dropped >= kLargestPending || late) {
        close(c.fd);
        connections.erase(connections.begin() + static_cast<long>(i));
      }
    }
  }
}

} // namespace jackrig
