// SPDX-License-Identifier: MIT
// SHA-1 and base64, for the WebSocket handshake's accept key (RFC 6455), nothing else.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace jackrig {

std::array<uint8_t, 20> sha1(std::string_view data);
std::string base64(const uint8_t *data, size_t size);
// The Sec-WebSocket-Accept answer to a client's Sec-WebSocket-Key.
std::string webSocketAccept(std::string_view key);

} // namespace jackrig
