#pragma once
// What the finalization of a loaded board shares with its callers and tests: the net test of
// conflicting pins and the texts it logs.

#include <cstdint>
#include <vector>

namespace KestECAD {
struct EdaNet;
}

namespace quorlitex {

// False when either index names no net; true for equal indices, and for two nets of one
// class (a class index other than -1).
bool same_net_or_class(std::int32_t a, std::int32_t b, const std::vector<KestECAD::EdaNet>& nets);

// Pin conflicts logged one by one before the summary line takes over.
constexpr unsigned kPinWarningLimit = 10;

}  // namespace quorlitex
