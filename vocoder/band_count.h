// SPDX-License-Identifier: MIT
// How many band slots the vocoder has at most, for its tables and its engine alike.
#pragma once

namespace cobaltmouth {

inline constexpr int kMaxBands = 16;

} // namespace cobaltmouth
