// SPDX-License-Identifier: MIT
// The web page cobaltmouth-jack serves: one self-contained HTML document (no external
// resources) that builds its controls from /api/state and follows the WebSocket.
#pragma once

namespace jackrig {

extern const char kWebPage[];

} // namespace jackrig
