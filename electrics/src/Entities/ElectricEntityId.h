#pragma once
// Identity of an electric entity within its domain and unordered pairs of identities.
//
// An ElectricEntityId is a net index (0 or more), -2 minus a net-group index, or -1 (none).

#include <cstddef>
#include <cstdint>

namespace KestElectrics {

using ElectricEntityId = int;

inline constexpr ElectricEntityId kNoEntity = -1;

// Id of the net group at `group_index`, and back.
constexpr ElectricEntityId group_entity_id(int group_index) { return -2 - group_index; }
constexpr int group_index_of_id(ElectricEntityId id) { return -id - 2; }

// Identity order: every negative id before every id of 0 or more; negative ids in
// descending value (-1, -2, -3, ...), the others ascending.
constexpr bool entity_id_less(ElectricEntityId a, ElectricEntityId b) {
  if (a < 0 && b < 0) return a > b;
  return a < b;
}

// Pair of entity ids in the orientation it was made with (first source, second target).
struct ElectricEntityKey {
  ElectricEntityId first = kNoEntity;
  ElectricEntityId second = kNoEntity;

  friend bool operator==(const ElectricEntityKey&, const ElectricEntityKey&) = default;
  // By first id, then second id, each in the identity order; orientation as stored.
  friend bool operator<(const ElectricEntityKey& a, const ElectricEntityKey& b) {
    if (entity_id_less(a.first, b.first)) return true;
    if (entity_id_less(b.first, a.first)) return false;
    return entity_id_less(a.second, b.second);
  }
};

// (a, b) and (b, a) hash alike: 64-bit FNV-1a over the eight bytes, lowest first, of the
// value with the smaller id in the upper and the larger id in the lower 32 bits.
struct OrderIndependentHash {
  std::size_t operator()(const ElectricEntityKey& key) const {
    const bool ordered = key.first <= key.second;
    const auto low = static_cast<std::uint32_t>(ordered ? key.first : key.second);
    const auto high = static_cast<std::uint32_t>(ordered ? key.second : key.first);
    const std::uint64_t value = (std::uint64_t(low) << 32) | std::uint64_t(high);
    std::uint64_t hash = 0xcbf29ce484222325ull;
    for (int byte = 0; byte < 8; ++byte) {
      hash ^= (value >> (8 * byte)) & 0xFFu;
      hash *= 0x100000001b3ull;
    }
    return static_cast<std::size_t>(hash);
  }
};

// (a, b) equals (b, a).
struct OrderIndependentCompare {
  bool operator()(const ElectricEntityKey& a, const ElectricEntityKey& b) const {
    return (a.first == b.first && a.second == b.second) ||
           (a.first == b.second && a.second == b.first);
  }
};

}  // namespace KestElectrics
