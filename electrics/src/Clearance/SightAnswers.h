#pragma once
// Line-of-sight answers between two mesh elements at two given points, shared by threads and
// kept from one source to the next: the answer depends only on the elements and the points,
// so a connection asked again is not cast again. Split into locked shards.

#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <unordered_map>

#include "KestGeometry/src/Core/KestMesh.h"
#include "foundation/math/SpinLock.h"

namespace KestElectrics {

class SightAnswers {
 public:
  // One end: the mesh element (a vertex or a halfedge of the mesh asked about) and the point
  // on it.
  struct End {
    const void* element;
    KestGeometry::Vec3 point;
  };

  std::optional<bool> find(const End& a, const End& b) const {
    const Key k = key(a, b);
    const Shard& s = m_shards[shard(k)];
    const std::lock_guard<KestUtil::SpinLock> guard(s.lock);
    const auto it = s.answers.find(k);
    if (it == s.answers.end()) return std::nullopt;
    return it->second;
  }

  void store(const End& a, const End& b, bool blocked) {
    const Key k = key(a, b);
    Shard& s = m_shards[shard(k)];
    const std::lock_guard<KestUtil::SpinLock> guard(s.lock);
    s.answers.emplace(k, blocked);
  }

  std::size_t size() const {
    std::size_t n = 0;
    for (const Shard& s : m_shards) {
      const std::lock_guard<KestUtil::SpinLock> guard(s.lock);
      n += s.answers.size();
    }
    return n;
  }

 private:
  struct Key {
    std::uintptr_t elements[2];
    double points[6];
    bool operator==(const Key& o) const {
      return elements[0] == o.elements[0] && elements[1] == o.elements[1] &&
             std::memcmp(points, o.points, sizeof(points)) == 0;
    }
  };
  struct Hash {
    std::size_t operator()(const Key& k) const { return std::size_t(digest(k)); }
  };
  struct Shard {
    mutable KestUtil::SpinLock lock;
    std::unordered_map<Key, bool, Hash> answers;
  };

  static std::uint64_t digest(const Key& k) {
    std::uint64_t h = 0xcbf29ce484222325ull;
    const auto mix = [&h](std::uint64_t v) { h = (h ^ v) * 0x100000001b3ull; };
    mix(std::uint64_t(k.elements[0]));
    mix(std::uint64_t(k.elements[1]));
    for (const double c : k.points) {
      std::uint64_t bits;
      std::memcpy(&bits, &c, sizeof(bits));
      mix(bits);
    }
    return h ^ (h >> 29);
  }
  static Key key(const End& a, const End& b) {
    return {{reinterpret_cast<std::uintptr_t>(a.element), reinterpret_cast<std::uintptr_t>(b.element)},
            {a.point.x, a.point.y, a.point.z, b.point.x, b.point.y, b.point.z}};
  }
  static std::size_t shard(const Key& k) { return std::size_t(digest(k) >> 58) % kShards; }

  static constexpr std::size_t kShards = 64;
  std::array<Shard, kShards> m_shards;
};

}  // namespace KestElectrics
