#pragma once
// The value types the archive fuzz target reads, by selector byte. The input is a sequence
// of (selector as one byte, value) in the archive encoding; the seed maker writes such
// sequences through the same table. The selector's top bit is left to the target.

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "foundation/math/MathSerializers.h"
#include "foundation/serialization/Serializer.h"
#include "foundation/serialization/SerializerContainers.h"

namespace QuorlitexFuzz {

inline constexpr unsigned kArchiveCases = 22;

// Calls f(std::type_identity<T>{}) for the type of `selector` (taken modulo the count).
template <class F>
void visit_archive_case(unsigned selector, F&& f) {
  switch (selector % kArchiveCases) {
    case 0: return f(std::type_identity<std::int32_t>{});
    case 1: return f(std::type_identity<std::uint64_t>{});
    case 2: return f(std::type_identity<double>{});
    case 3: return f(std::type_identity<bool>{});
    case 4: return f(std::type_identity<wchar_t>{});
    case 5: return f(std::type_identity<std::wstring>{});
    case 6: return f(std::type_identity<std::string>{});
    case 7: return f(std::type_identity<std::vector<int>>{});
    case 8: return f(std::type_identity<std::vector<std::wstring>>{});
    case 9: return f(std::type_identity<std::map<std::wstring, std::vector<double>>>{});
    case 10: return f(std::type_identity<std::unordered_map<std::string, int>>{});
    case 11: return f(std::type_identity<std::set<int>>{});
    case 12: return f(std::type_identity<std::optional<std::wstring>>{});
    case 13: return f(std::type_identity<std::pair<int, std::string>>{});
    case 14: return f(std::type_identity<KestMath::Vec3d>{});
    case 15: return f(std::type_identity<KestMath::Vec3i>{});
    case 16: return f(std::type_identity<KestMath::BoundingBox>{});
    case 17: return f(std::type_identity<KestMath::Matrix4x4>{});
    case 18: return f(std::type_identity<std::vector<KestMath::Vec3d>>{});
    case 19: return f(std::type_identity<std::deque<std::array<float, 3>>>{});
    case 20: return f(std::type_identity<std::vector<bool>>{});
    default: return f(std::type_identity<std::map<int, std::unordered_set<std::wstring>>>{});
  }
}

}  // namespace QuorlitexFuzz
