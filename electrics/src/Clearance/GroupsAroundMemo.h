#pragma once
// The edge groups that the slot-to-slot pass finds around each edge group within a radius,
// kept by radius for the last few radii of each group. The voxels stay until the next
// pre-computation, so a list found once holds for every distribution of the same graph; the
// distributions running side by side share the memo, each group under its own lock. A list
// is handed out as a shared pointer: it stays valid while the caller walks it, even when
// another thread replaces the group's entry meanwhile.

#include <array>
#include <cstddef>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "foundation/math/SpinLock.h"

namespace KestElectrics {

class GroupsAroundMemo {
 public:
  using List = std::shared_ptr<const std::vector<int>>;

  explicit GroupsAroundMemo(std::size_t groups) : m_groups(groups) {}
  GroupsAroundMemo(const GroupsAroundMemo&) = delete;
  GroupsAroundMemo& operator=(const GroupsAroundMemo&) = delete;

  // The list kept for group g and radius r; null when none (or g is out of range).
  List find(std::size_t g, double r) const {
    if (g >= m_groups.size()) return nullptr;
    const Group& group = m_groups[g];
    const std::lock_guard<KestUtil::SpinLock> guard(group.lock);
    return group.find(r);
  }

  // Keeps `list` for group g and radius r, in place of the group's oldest entry, and answers
  // the list now kept for r: the one another thread kept first for the same radius, if any.
  List keep(std::size_t g, double r, std::vector<int> list) {
    List made = std::make_shared<const std::vector<int>>(std::move(list));
    if (g >= m_groups.size()) return made;
    Group& group = m_groups[g];
    const std::lock_guard<KestUtil::SpinLock> guard(group.lock);
    if (List kept = group.find(r)) return kept;
    group.entries[group.next] = {r, made};
    group.next = (group.next + 1) % kKept;
    return made;
  }

  static constexpr std::size_t kKept = 4;

 private:
  struct Entry {
    double radius = 0.0;
    List list;
  };
  // Each group on its own cache lines: threads asking about different groups do not share one.
  struct alignas(64) Group {
    mutable KestUtil::SpinLock lock;
    std::array<Entry, kKept> entries;
    std::size_t next = 0;
    List find(double r) const {
      for (const Entry& e : entries) {
        if (e.list && e.radius == r) return e.list;
      }
      return nullptr;
    }
  };

  std::vector<Group> m_groups;
};

}  // namespace KestElectrics
