#pragma once
// The log channel of file operations.

namespace QuorlitexCore::IO {

inline constexpr const wchar_t* kIOLogChannel = L"QuorlitexCore_IO";

}  // namespace QuorlitexCore::IO
