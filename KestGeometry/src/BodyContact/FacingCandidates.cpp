/*
 * Keeps, for each bucket walked, box trees over the faces' kept outer loops and answers which
 * faces a given box might meet. A walk first takes in the edits, turned surfaces and bucket
 * additions logged since the last one, drops the items they may have made stale and files those
 * faces again, and only then searches the trees. A face that does not qualify for a tree goes into
 * a loose list returned without a box test, so doubt costs time and not a candidate. The cache's
 * outer loops must be set before the first walk, since they are used without a check.
 */
#include "KestGeometry/src/BodyContact/FacingCandidates.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>

#include "KestGeometry/src/BodyContact/FacePairImprint.h"
#include "KestGeometry/src/BodyContact/OuterLoopCache.h"
#include "KestGeometry/src/BodyContact/PlanarFaceQueue.h"
#include "KestGeometry/src/DequeMesh/DequeMesh.h"

namespace KestGeometry {

namespace {

constexpr int kLeafSize = 8;
// Room around a logged edit when looking for the filed boxes it can reach: above the outer-loop
// cache's own (0.1 and 1e-9 of the size), so that every box the cache measures again is found.
constexpr double kEditReach = 0.125;

// Compares bit patterns, so 0.0 and -0.0 differ while a NaN matches an identical NaN. Splitting
// one direction over two groups costs a slot and an extra walk, not a wrong answer.
bool same_bits(const Vec3& a, const Vec3& b) { return std::memcmp(&a, &b, sizeof(Vec3)) == 0; }

bool is_finite_point(const Vec3& p) {
  return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
}

double largest_abs_coordinate(const Vec3& p) {
  return std::max({std::fabs(p.x), std::fabs(p.y), std::fabs(p.z)});
}

}  // namespace

struct FacingCandidates::Index {
  struct Item {
    int face = -1;
    int group = 0;
    Vec3 low, high;      // the kept outer-loop box it was filed with
    Vec3 centre;         // of that box, the key of the tree splits
    const void* first = nullptr;  // the loop start that box was measured from
    // Cleared instead of erasing the item, because the levels refer to items by index. A dead item
    // stays in its tree until a merge or a packing leaves it out.
    bool live = false;
  };
  struct Node {
    // Covers every item of the range as it was built. Items that die later do not shrink it, so
    // the box can be too large but not too small.
    Vec3 low, high;
    int begin = 0, end = 0;     // into the level's order
    int left = -1, right = -1;  // children; both -1 for a leaf
  };
  struct Level {
    // Permuted by build so that each node owns one contiguous range of it. Node 0 is the root.
    std::vector<int> order;  // item indices
    std::vector<Node> nodes;
  };

  // The faces filed with one surface axis, bit for bit: they share the frame of a pair.
  struct Group {
    Vec3 axis;
    std::vector<Level> levels;
  };
  // A face whose axis would need a fifth group is kept loose instead.
  static constexpr std::size_t kGroups = 4;

  int bucket = -1;
  bool built = false;
  // A face has at most one live item here, and m_item_of_face holds its index.
  std::vector<Item> items;
  std::size_t live = 0;
  std::vector<Group> groups;
  std::vector<int> loose;    // faces met on every walk
  // May hold a face several times; the next walk sorts and removes repeats before filing.
  std::vector<int> pending;  // faces to file again
  // Counts of log entries already taken in. Each walk resumes from them, and a full filing sets
  // them to the ends of the logs.
  std::size_t edits_read = 0;
  std::size_t turned_read = 0;
  std::size_t added_read = 0;

  // Builds the tree of a level over its order[begin, end); returns the node's index.
  int build(Level& level, int begin, int end) {
    // The node's place is taken before its children are built, which makes the first call's node
    // the root at 0. The range must not be empty, since its first item seeds the boxes.
    const int n = static_cast<int>(level.nodes.size());
    level.nodes.emplace_back();
    Vec3 low = items[static_cast<std::size_t>(level.order[static_cast<std::size_t>(begin)])].low;
    Vec3 high = items[static_cast<std::size_t>(level.order[static_cast<std::size_t>(begin)])].high;
    Vec3 clo = items[static_cast<std::size_t>(level.order[static_cast<std::size_t>(begin)])].centre;
    Vec3 chi = clo;
    for (int k = begin; k < end; ++k) {
      const Item& it = items[static_cast<std::size_t>(level.order[static_cast<std::size_t>(k)])];
      low = Vec3(std::min(low.x, it.low.x), std::min(low.y, it.low.y), std::min(low.z, it.low.z));
      high = Vec3(std::max(high.x, it.high.x), std::max(high.y, it.high.y),
                  std::max(high.z, it.high.z));
      const Vec3& c = it.centre;
      clo = Vec3(std::min(clo.x, c.x), std::min(clo.y, c.y), std::min(clo.z, c.z));
      chi = Vec3(std::max(chi.x, c.x), std::max(chi.y, c.y), std::max(chi.z, c.z));
    }
    int left = -1, right = -1;
    if (end - begin > kLeafSize) {
      // The split follows the spread of the centres rather than of the boxes, so one very large
      // box does not decide the axis.
      const Vec3 extent = chi - clo;
      const int axis_index = extent.x >= extent.y && extent.x >= extent.z ? 0
                             : extent.y >= extent.z                       ? 1
                                                                          : 2;
      auto key = [&](int item) {
        const Vec3& c = items[static_cast<std::size_t>(item)].centre;
        return axis_index == 0 ? c.x : axis_index == 1 ? c.y : c.z;
      };
      // With 9 items the halves get 4 and 5. Neither half can be empty, so the recursion ends even
      // when all centres coincide.
      const int mid = begin + (end - begin) / 2;
      std::nth_element(level.order.begin() + begin, level.order.begin() + mid,
                       level.order.begin() + end, [&](int a, int b) {
                         const double ka = key(a);
                         const double kb = key(b);
                         // Equal keys fall back to the item index, which keeps the order strict
                         // and the split definite for faces with the same centre.
                         return ka < kb || (ka == kb && a < b);
                       });
      left = build(level, begin, mid);
      right = build(level, mid, end);
    }
    // Taken only after the recursion: building the children appends to the nodes and may move
    // them, so an earlier reference could dangle.
    Node& node = level.nodes[static_cast<std::size_t>(n)];
    node.low = low;
    node.high = high;
    node.begin = begin;
    node.end = end;
    node.left = left;
    node.right = right;
    return n;
  }

  void make_level(std::vector<Level>& levels, std::vector<int> order) {
    if (order.empty()) return;
    Level level;
    level.order = std::move(order);
    build(level, 0, static_cast<int>(level.order.size()));
    levels.push_back(std::move(level));
  }

  // The group of the axis; -1 when there are as many groups as kept.
  int group_of(const Vec3& axis) {
    for (std::size_t g = 0; g < groups.size(); ++g) {
      if (same_bits(groups[g].axis, axis)) return static_cast<int>(g);
    }
    // Groups are not given up when their items die; only a full filing clears them and frees the
    // slots.
    if (groups.size() >= kGroups) return -1;
    groups.push_back(Group{axis, {}});
    return static_cast<int>(groups.size()) - 1;
  }

  std::vector<int> live_items_of(const Level& level) const {
    std::vector<int> out;
    out.reserve(level.order.size());
    for (const int i : level.order) {
      if (items[static_cast<std::size_t>(i)].live) out.push_back(i);
    }
    return out;
  }

  // Levels of like sizes become one, so that a face filed anew is rebuilt into a tree a
  // logarithmic number of times.
  void merge_levels(std::vector<Level>& levels) {
    while (levels.size() >= 2) {
      Level& last = levels[levels.size() - 1];
      Level& before = levels[levels.size() - 2];
      // Sizes count dead items too, and the merge drops them. Levels of 100, 30 and 20 become 100
      // and 50, as 30 is not over 40, then one of 150, as 100 is not over 100. Afterwards each
      // level is more than twice the size of the next.
      if (before.order.size() > 2 * last.order.size()) break;
      std::vector<int> order = live_items_of(before);
      const std::vector<int> more = live_items_of(last);
      order.insert(order.end(), more.begin(), more.end());
      levels.pop_back();
      levels.pop_back();
      make_level(levels, std::move(order));
    }
  }

  // Calls `visit(item index)` for every live item whose box comes within the reach of an edit
  // over [low, high] of size `scale`: kEditReach and 1e-6 of the larger of the two sizes,
  // more than the outer-loop cache's room (0.1 and 1e-9 of it).
  template <typename Visit>
  void overlapping(const Vec3& low, const Vec3& high, double scale, Visit&& visit) const {
    std::vector<int> stack;
    for (const Group& group : groups) {
      for (const Level& level : group.levels) {
        if (level.nodes.empty()) continue;
        stack.assign(1, 0);
        while (!stack.empty()) {
          const Node& node = level.nodes[static_cast<std::size_t>(stack.back())];
          stack.pop_back();
          const double own = std::max(largest_abs_coordinate(node.low), largest_abs_coordinate(node.high));
          // With sizes 1000 and 400 the reach is 0.125 + 0.001 = 0.126.
          const double reach = kEditReach + 1e-6 * std::max(scale, own);
          if (node.low.x > high.x + reach || low.x > node.high.x + reach ||
              node.low.y > high.y + reach || low.y > node.high.y + reach ||
              node.low.z > high.z + reach || low.z > node.high.z + reach) {
            continue;
          }
          if (node.left >= 0) {
            stack.push_back(node.right);
            stack.push_back(node.left);
            continue;
          }
          // The items of a reached leaf are not tested one by one. An extra visit only has a face
          // measured again without need.
          for (int k = node.begin; k < node.end; ++k) {
            const int i = level.order[static_cast<std::size_t>(k)];
            if (items[static_cast<std::size_t>(i)].live) visit(i);
          }
        }
      }
    }
  }
};

FacingCandidates::FacingCandidates(DequeMesh& mesh, const PlanarFaceQueue& queue,
                                   LoopCrossingCache& crossings)
    : m_mesh(&mesh), m_queue(&queue), m_crossings(&crossings) {}

// Defined here because destroying the unique pointers needs the complete Index type, which the
// header only declares.
FacingCandidates::~FacingCandidates() = default;

FacingCandidates::Index& FacingCandidates::index_of(int bucket) {
  const auto b = static_cast<std::size_t>(bucket);
  if (m_indexes.size() <= b) m_indexes.resize(b + 1);
  if (m_indexes[b] == nullptr) {
    // Held by pointer, so a reference to one index survives the growth of the vector when another
    // bucket is first met.
    m_indexes[b] = std::make_unique<Index>();
    m_indexes[b]->bucket = bucket;
  }
  return *m_indexes[b];
}

// Only queues the face: the measuring waits for the next walk of its bucket. Ids that no index
// owns are ignored.
void FacingCandidates::renew(int c) {
  if (c < 0 || static_cast<std::size_t>(c) >= m_bucket_of_face.size()) return;
  const int bucket = m_bucket_of_face[static_cast<std::size_t>(c)];
  if (bucket < 0) return;
  Index& ix = *m_indexes[static_cast<std::size_t>(bucket)];
  if (m_item_of_face[static_cast<std::size_t>(c)] >= 0) {
    Index::Item& item = ix.items[static_cast<std::size_t>(m_item_of_face[static_cast<std::size_t>(c)])];
    // An edit already read that reached this box would have dropped the item, so a live item's box
    // holds up to edits_read.
    vouch(item.face, item.first, item.low, item.high, ix.edits_read);
    item.live = false;
    --ix.live;
    m_item_of_face[static_cast<std::size_t>(c)] = -1;
  }
  ix.pending.push_back(c);
}

void FacingCandidates::vouch(int face, const void* first, const Vec3& low, const Vec3& high,
                             std::size_t upto) {
  // No edit before `upto` came within the reach of the filed box: the outer-loop cache need
  // not look at them again for that box.
  if (const DequeFace* g = m_mesh->face_at(face)) {
    m_crossings->outer_loops->vouch(*g, first, low, high, upto);
  }
}

void FacingCandidates::bring_up_to_date(Index& ix) {
  const std::set<int>& members = m_queue->bucket_faces(ix.bucket);
  const std::vector<TouchedBox>& edits = m_crossings->edits.boxes();
  const std::vector<int>& turned = m_crossings->turned_surfaces;
  const std::vector<int>& added = m_queue->bucket_additions(ix.bucket);
  OuterLoopCache& loops = *m_crossings->outer_loops;

  auto ensure = [&](int c) {
    const auto need = static_cast<std::size_t>(c) + 1;
    if (m_bucket_of_face.size() < need) {
      // Grows at least twofold, so rising face ids do not cause a resize each. New entries are -1,
      // meaning not owned and not filed.
      const std::size_t size = std::max(need, m_bucket_of_face.size() * 2);
      m_bucket_of_face.resize(size, -1);
      m_item_of_face.resize(size, -1);
    }
  };
  // Drops the face's live item, if there is one, after vouching for its box against the edits
  // before clean_to.
  auto drop_item = [&](int c, std::size_t clean_to) {
    int& item = m_item_of_face[static_cast<std::size_t>(c)];
    if (item < 0) return;
    const Index::Item& it = ix.items[static_cast<std::size_t>(item)];
    vouch(it.face, it.first, it.low, it.high, clean_to);
    ix.items[static_cast<std::size_t>(item)].live = false;
    --ix.live;
    item = -1;
  };

  if (ix.built) {
    // Boxes the logged edits may have changed; an edit anywhere files every face again.
    for (; ix.edits_read < edits.size() && ix.built; ++ix.edits_read) {
      const TouchedBox& b = edits[ix.edits_read];
      if (TouchLog::is_everywhere(b) || !is_finite_point(b.low) || !is_finite_point(b.high)) {
        ix.built = false;
        break;
      }
      const double scale =
          std::max({1.0, largest_abs_coordinate(b.low), largest_abs_coordinate(b.high)});
      std::vector<int> hit;
      ix.overlapping(b.low, b.high, scale, [&](int i) { hit.push_back(i); });
      for (const int i : hit) {
        const int c = ix.items[static_cast<std::size_t>(i)].face;
        // The count has not moved past the current edit yet, so when entry 5 hits, only entries 0
        // to 4 are vouched for.
        drop_item(c, ix.edits_read);
        ix.pending.push_back(c);
      }
    }
  }
  if (ix.built) {
    // A changed axis or normal can put a face in the wrong group or undo the normal agreement it
    // was filed under, even if its box did not move. Faces owned by other buckets are left to
    // their own indexes.
    for (; ix.turned_read < turned.size(); ++ix.turned_read) {
      const BrepSurfaceData* s = m_mesh->surface_at(turned[ix.turned_read]);
      if (s == nullptr) continue;
      for (const int c : s->faces) {
        if (c < 0 || static_cast<std::size_t>(c) >= m_bucket_of_face.size() ||
            m_bucket_of_face[static_cast<std::size_t>(c)] != ix.bucket) {
          continue;
        }
        drop_item(c, ix.edits_read);
        ix.pending.push_back(c);
      }
    }
    for (; ix.added_read < added.size(); ++ix.added_read) ix.pending.push_back(added[ix.added_read]);
  }
  if (!ix.built) {
    // File every face of the bucket afresh.
    for (const Index::Item& it : ix.items) {
      // Must run before the items are cleared, or the table would keep indices into the emptied
      // list. Dead items are skipped, as their entries were reset when they were dropped.
      if (it.live) m_item_of_face[static_cast<std::size_t>(it.face)] = -1;
    }
    ix.items.clear();
    ix.live = 0;
    ix.groups.clear();
    ix.loose.clear();
    ix.pending.assign(members.begin(), members.end());
    // The faces are about to be measured as the mesh now stands, so the older log entries have
    // nothing more to tell this index.
    ix.edits_read = edits.size();
    ix.turned_read = turned.size();
    ix.added_read = added.size();
    ix.built = true;
    ++rebuilds;
  }

  if (!ix.pending.empty()) {
    std::sort(ix.pending.begin(), ix.pending.end());
    ix.pending.erase(std::unique(ix.pending.begin(), ix.pending.end()), ix.pending.end());
    std::vector<std::vector<int>> orders(Index::kGroups);
    for (const int c : ix.pending) {
      ensure(c);
      if (members.count(c) == 0) {
        if (m_bucket_of_face[static_cast<std::size_t>(c)] == ix.bucket) {
          drop_item(c, ix.edits_read);
          // Gives up ownership, so that another bucket's index can file the face.
          m_bucket_of_face[static_cast<std::size_t>(c)] = -1;
        }
        continue;
      }
      const int owner = m_bucket_of_face[static_cast<std::size_t>(c)];
      // The tables have one slot per face, so only one index may own it.
      if (owner >= 0 && owner != ix.bucket) {
        // Filed by another bucket's index as well: met on every walk here.
        ix.loose.push_back(c);
        continue;
      }
      m_bucket_of_face[static_cast<std::size_t>(c)] = ix.bucket;
      drop_item(c, ix.edits_read);
      const DequeFace* g = m_mesh->face_at(c);
      if (g == nullptr || m_mesh->is_face_id_deleted(c)) continue;  // never more than apart
      const BrepSurfaceData* s = m_mesh->surface_of(g);
      bool files = g->first != nullptr && s != nullptr &&
                   g->inner_loops.size() < LoopCrossingCache::kKeptLoops &&
                   m_crossings->second_faces.count(c) == 0;
      const OuterLoopCache::Loop* loop = files ? loops.kept_outer_loop(*g) : nullptr;
      // A NaN product compares false and sends the face to the loose list.
      files = loop != nullptr && Vec3::dot(loop->normal, g->normal) >= 0.0;
      // Asked last, so that a face failing an earlier test does not use up a group slot.
      const int group = files ? ix.group_of(s->axis) : -1;
      files = group >= 0;
      if (!files) {
        ix.loose.push_back(c);
        continue;
      }
      ++filed;
      Index::Item item;
      item.face = c;
      item.group = group;
      item.low = loop->low;
      item.high = loop->high;
      item.centre = (loop->low + loop->high) * 0.5;
      item.first = g->first;
      item.live = true;
      // The current size is the index the push below will give the item.
      m_item_of_face[static_cast<std::size_t>(c)] = static_cast<int>(ix.items.size());
      orders[static_cast<std::size_t>(group)].push_back(static_cast<int>(ix.items.size()));
      ix.items.push_back(item);
      ++ix.live;
    }
    ix.pending.clear();
    for (std::size_t k = 0; k < ix.groups.size(); ++k) {
      // New faces form a small level of their own, which merge_levels then joins to older ones of
      // like size. An empty order adds no level.
      ix.make_level(ix.groups[k].levels, std::move(orders[k]));
      ix.merge_levels(ix.groups[k].levels);
    }
  }

  // Items of faces filed again or gone are kept until they outnumber the live ones.
  if (ix.items.size() > 2 * ix.live + 256) {
    std::vector<Index::Item> items;
    items.reserve(ix.live);
    std::vector<std::vector<int>> orders(ix.groups.size());
    for (const Index::Item& it : ix.items) {
      if (!it.live) continue;
      m_item_of_face[static_cast<std::size_t>(it.face)] = static_cast<int>(items.size());
      orders[static_cast<std::size_t>(it.group)].push_back(static_cast<int>(items.size()));
      items.push_back(it);
    }
    ix.items = std::move(items);
    for (std::size_t k = 0; k < ix.groups.size(); ++k) {
      // Only the levels are renewed; the groups stay in place, since the packed items still carry
      // their group numbers.
      ix.groups[k].levels.clear();
      ix.make_level(ix.groups[k].levels, std::move(orders[k]));
    }
    ++rebuilds;
  }

  // The loose faces still in the bucket and not filed meanwhile.
  std::sort(ix.loose.begin(), ix.loose.end());
  ix.loose.erase(std::unique(ix.loose.begin(), ix.loose.end()), ix.loose.end());
  // A face can move from loose to filed when it is measured again, and this takes out its old
  // entry.
  ix.loose.erase(std::remove_if(ix.loose.begin(), ix.loose.end(),
                                [&](int c) {
                                  return members.count(c) == 0 ||
                                         (m_bucket_of_face[static_cast<std::size_t>(c)] == ix.bucket &&
                                          m_item_of_face[static_cast<std::size_t>(c)] >= 0);
                                }),
                 ix.loose.end());
}

void FacingCandidates::near(int bucket, const Vec3& flo, const Vec3& fhi, const Vec3& nf,
                            int limit, std::vector<int>& out) {
  Index& ix = index_of(bucket);
  bring_up_to_date(ix);
  out.clear();
  for (const int c : ix.loose) {
    if (c < limit) out.push_back(c);
  }
  const std::set<int>& members = m_queue->bucket_faces(bucket);
  std::vector<int> gone;
  std::vector<int> stack;
  for (const Index::Group& group : ix.groups) {
    // One frame serves the whole group because its faces share the axis bit for bit.
    const SurelyApartFrom apart(flo, fhi, frame_of_normals(nf, group.axis));
    for (const Index::Level& level : group.levels) {
      if (level.nodes.empty()) continue;
      stack.assign(1, 0);
      while (!stack.empty()) {
        const Index::Node& node = level.nodes[static_cast<std::size_t>(stack.back())];
        stack.pop_back();
        // A node's box encloses those of its items, so one test that holds here rules out the
        // whole subtree.
        if (apart(node.low, node.high)) continue;
        if (node.left >= 0) {
          stack.push_back(node.right);
          stack.push_back(node.left);
          continue;
        }
        for (int k = node.begin; k < node.end; ++k) {
          const Index::Item& it = ix.items[static_cast<std::size_t>(level.order[static_cast<std::size_t>(k)])];
          if (!it.live || it.face >= limit) continue;
          if (apart(it.low, it.high)) continue;
          // Leaving the bucket is not among the logs read above, so membership is checked here for
          // each face that would be returned.
          if (members.count(it.face) == 0) {
            gone.push_back(it.face);  // popped meanwhile
            continue;
          }
          out.push_back(it.face);
        }
      }
    }
  }
  // Done after the walk, since renew marks items dead and queues faces. The next walk finds these
  // no longer in the bucket and releases them.
  for (const int c : gone) renew(c);
  // The loose faces and the trees of each group come in their own orders, so the ascending ids
  // promised to the caller are made here.
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
}

}  // namespace KestGeometry
