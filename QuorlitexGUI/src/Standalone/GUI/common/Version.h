#pragma once
// The program's version text.

namespace quorlitex {

inline constexpr const char* kApplicationVersion = "3.016";

}  // namespace quorlitex
