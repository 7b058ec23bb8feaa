#pragma once
// Walking candidates nearest first when a candidate's distance is dear to compute and a lower
// bound of it is cheap: a distance is computed only once no candidate known to be nearer is
// left to visit.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace KestElectrics {

struct BoundedCandidate {
  double key = 0.0;  // the lower bound, then the value once computed
  int order = 0;     // the candidate's place in its list: the earlier of equal values first
};

// Visits the candidates in ascending (value, order) until visit(order) answers true, as a
// stable sort of all their values and a walk over it would. `bounds` holds each candidate's
// lower bound `key`, which must not exceed its value, with its `order` (a BoundedCandidate or
// an entry with more of the caller's own); evaluate(entry, value) writes the value and
// answers false when the candidate drops out (it is never visited). `bounds` is left
// reordered; `known` is scratch.
//
// The values are taken in a fixed order: each time the first place, of the places left in
// `bounds`, holding the least bound is swapped to the front of them and taken. Of many
// bounds that place is found by a tournament over the places instead of a scan; both find
// the same one, since no key is NaN there.
template <class Entry, class Evaluate, class Visit>
void visitByLowerBound(std::vector<Entry>& bounds, std::vector<BoundedCandidate>& known,
                       Evaluate&& evaluate, Visit&& visit) {
  known.clear();
  const std::size_t n = bounds.size();
  bool tournament = n >= 16;
  for (std::size_t j = 0; j < n && tournament; ++j) tournament = !std::isnan(bounds[j].key);
  // Leaves at [width, 2 width): the place, or -1 for a place taken or beyond the list; each
  // inner node holds the first place of the least key below it.
  thread_local std::vector<std::int32_t> tree;
  std::size_t width = 1;
  const auto winner = [&](std::int32_t l, std::int32_t r) {
    if (l < 0) return r;
    if (r < 0) return l;
    return bounds[std::size_t(r)].key < bounds[std::size_t(l)].key ? r : l;
  };
  const auto renew = [&](std::size_t place, bool taken) {
    std::size_t i = width + place;
    tree[i] = taken ? -1 : std::int32_t(place);
    for (i /= 2; i >= 1; i /= 2) tree[i] = winner(tree[2 * i], tree[2 * i + 1]);
  };
  if (tournament) {
    while (width < n) width *= 2;
    tree.assign(2 * width, -1);
    for (std::size_t j = 0; j < n; ++j) tree[width + j] = std::int32_t(j);
    for (std::size_t i = width - 1; i >= 1; --i) tree[i] = winner(tree[2 * i], tree[2 * i + 1]);
  }
  // bounds[0, next) are taken, in ascending order; `chosen`: bounds[next] is the least left.
  std::size_t next = 0;
  bool chosen = false;
  for (;;) {
    if (!chosen && next < n) {
      std::size_t first = next;
      if (tournament) {
        first = std::size_t(tree[1]);
      } else {
        for (std::size_t j = next + 1; j < n; ++j) {
          if (bounds[j].key < bounds[first].key) first = j;
        }
      }
      std::swap(bounds[next], bounds[first]);
      if (tournament) {
        // bounds[next] is taken before the next choice.
        renew(next, true);
        if (first != next) renew(first, false);
      }
      chosen = true;
    }
    std::size_t least = known.size();
    for (std::size_t j = 0; j < known.size(); ++j) {
      if (least == known.size() || known[j].key < known[least].key ||
          (known[j].key == known[least].key && known[j].order < known[least].order))
        least = j;
    }
    // A candidate still unknown may come first unless the least known value lies below its bound.
    if (next < n && (least == known.size() || !(known[least].key < bounds[next].key))) {
      const Entry& entry = bounds[next++];
      chosen = false;
      double value = 0.0;
      if (evaluate(entry, value)) known.push_back({value, entry.order});
      continue;
    }
    if (least == known.size() || visit(known[least].order)) return;
    known[least] = known.back();
    known.pop_back();
  }
}

}  // namespace KestElectrics
