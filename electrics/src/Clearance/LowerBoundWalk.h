#pragma once
// Walking candidates nearest first when a candidate's distance is dear to compute and a lower
// bound of it is cheap: a distance is computed only once no candidate known to be nearer is
// left to visit.

#include <cstddef>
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
template <class Entry, class Evaluate, class Visit>
void visitByLowerBound(std::vector<Entry>& bounds, std::vector<BoundedCandidate>& known,
                       Evaluate&& evaluate, Visit&& visit) {
  known.clear();
  // bounds[0, next) are taken, in ascending order; `chosen`: bounds[next] is the least left.
  std::size_t next = 0;
  bool chosen = false;
  for (;;) {
    if (!chosen && next < bounds.size()) {
      std::size_t first = next;
      for (std::size_t j = next + 1; j < bounds.size(); ++j) {
        if (bounds[j].key < bounds[first].key) first = j;
      }
      std::swap(bounds[next], bounds[first]);
      chosen = true;
    }
    std::size_t least = known.size();
    for (std::size_t j = 0; j < known.size(); ++j) {
      if (least == known.size() || known[j].key < known[least].key ||
          (known[j].key == known[least].key && known[j].order < known[least].order))
        least = j;
    }
    // A candidate still unknown may come first unless the least known value lies below its bound.
    if (next < bounds.size() && (least == known.size() || !(known[least].key < bounds[next].key))) {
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
