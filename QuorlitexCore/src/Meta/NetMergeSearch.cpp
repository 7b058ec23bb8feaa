/*
 * Finds groups of electric nets that lie close enough together to be merged. find_nets_to_merge
 * reduces the stored element-pair distances to one smallest value per pair of nets (NetDistances),
 * picks the nets to start from (source_nets) and hands both to one of two grouping rules.
 * all_inside_distance joins whatever is linked by a chain of short distances, while
 * nearest_neighbour joins a source with its closest net only. Nets are named by their position in
 * the net list throughout, and both rules rely on a result the caller has emptied.
 */
#include "QuorlitexCore/src/Meta/NetMergeSearch.h"

#include <algorithm>
#include <deque>
#include <limits>
#include <map>

#include "QuorlitexCore/src/Meta/ConductiveElementData.h"
#include "electrics/src/Entities/DomainElectricNets.h"

namespace QuorlitexCore::Meta {

namespace {

// The smallest stored element-pair distance of every pair of different nets that has one,
// from one pass over the stored distances. Element positions come from the element list
// the nets refer into; elements outside it take no part.
class NetDistances {
 public:
  // Turns the element references of the nets into positions by pointer distance from the first
  // element, so the nets must refer into data.elements itself and not into a copy. nets_of then
  // lists, for each element, the nets that contain it.
  NetDistances(const ConductiveElementData& data, const std::vector<KestElectrics::ElectricNet>& nets)
      : m_nearest(nets.size()) {
    const std::size_t count = data.elements.size();
    std::vector<std::vector<int>> nets_of(count);
    const KestElectrics::ConductiveElement* first = data.elements.data();
    for (std::size_t n = 0; n < nets.size(); ++n) {
      for (KestElectrics::ConductiveElementRef e : nets[n].conductive_elements()) {
        const KestElectrics::ConductiveElement* p = &e.get();
        if (p < first || p >= first + count) continue;
        // Nets are visited in ascending order, so a repeat of an element within net n can only sit
        // at the back; this one look keeps the list free of duplicates.
        std::vector<int>& list = nets_of[static_cast<std::size_t>(p - first)];
        if (list.empty() || list.back() != static_cast<int>(n)) list.push_back(static_cast<int>(n));
      }
    }
    for (const auto& [pair, distance] : data.pair_distances) {
      const int a = pair.first();
      const int b = pair.second();
      // A pair is looked up with its smaller index first; NaN never lies within a limit.
      if (a < 0 || a > b || static_cast<std::size_t>(b) >= count || distance.value != distance.value) continue;
      for (int x : nets_of[static_cast<std::size_t>(a)]) {
        for (int y : nets_of[static_cast<std::size_t>(b)]) {
          if (x == y) continue;
          // Stored in both directions, so of() finds the neighbour whichever of the two nets is
          // asked.
          lower(x, y, distance.value);
          lower(y, x, distance.value);
        }
      }
    }
  }

  // Nets with a stored distance to `net`, ascending, with the smallest one.
  const std::map<int, double>& of(int net) const { return m_nearest[static_cast<std::size_t>(net)]; }

 private:
  void lower(int x, int y, double value) {
    auto [it, inserted] = m_nearest[static_cast<std::size_t>(x)].try_emplace(y, value);
    if (!inserted && value < it->second) it->second = value;
  }

  std::vector<std::map<int, double>> m_nearest;
};

std::vector<int> source_nets(const std::vector<KestElectrics::ElectricNet>& nets, bool current_selection_only,
                             const std::set<int>& selected) {
  std::vector<int> sources;
  const int count = static_cast<int>(nets.size());
  if (current_selection_only) {
    for (int s : selected)
      if (s >= 0 && s < count) sources.push_back(s);
  } else {
    for (int n = 0; n < count; ++n)
      if (!nets[static_cast<std::size_t>(n)].has_virtual_nets()) sources.push_back(n);
  }
  return sources;
}

void all_inside_distance(const NetDistances& distances, const std::vector<KestElectrics::ElectricNet>& nets,
                         const std::vector<int>& sources, bool current_selection_only,
                         const std::set<int>& selected, double limit, std::vector<std::set<int>>& out) {
  std::vector<std::set<int>> adjacent(nets.size());
  for (int o : sources) {
    for (const auto& [e, distance] : distances.of(o)) {
      if (nets[static_cast<std::size_t>(e)].has_virtual_nets()) continue;
      // Without a selection each pair is judged once, from its lower net. With one, selected
      // neighbours are skipped, so two selected nets share a group only by way of unselected nets
      // near them.
      if (current_selection_only ? selected.count(e) != 0 : e <= o) continue;
      if (limit >= distance) {
        adjacent[static_cast<std::size_t>(o)].insert(e);
        adjacent[static_cast<std::size_t>(e)].insert(o);
      }
    }
  }
  // Collects connected groups breadth first. With links 0-1 and 1-2 the group is {0, 1, 2} even if
  // 0 and 2 are far apart. The ascending j orders the groups by smallest member, and marked stops
  // a group from being reported again from its other members.
  std::vector<bool> marked(nets.size(), false);
  for (std::size_t j = 0; j < nets.size(); ++j) {
    if (marked[j]) continue;
    std::set<int> group{static_cast<int>(j)};
    std::deque<int> queue{static_cast<int>(j)};
    while (!queue.empty()) {
      const int current = queue.front();
      queue.pop_front();
      for (int k : adjacent[static_cast<std::size_t>(current)])
        if (group.insert(k).second) queue.push_back(k);
    }
    if (group.size() < 2) continue;
    for (int k : group) marked[static_cast<std::size_t>(k)] = true;
    out.push_back(std::move(group));
  }
}

void nearest_neighbour(const NetDistances& distances, const std::vector<KestElectrics::ElectricNet>& nets,
                       const std::vector<int>& sources, double limit, std::vector<std::set<int>>& out) {
  // Group number of each net, -1 for none. The numbers in use stay 0 to n - 1 without gaps, so no
  // group in the result is empty.
  std::vector<int> label(nets.size(), -1);
  int n = 0;
  for (int d : sources) {
    double m = std::numeric_limits<double>::max();
    int best = -1;
    for (const auto& [c, s] : distances.of(d)) {
      if (nets[static_cast<std::size_t>(c)].has_virtual_nets()) continue;
      // Strictly smaller, so among equal distances the lowest net index wins.
      if (s < m) {
        m = s;
        best = c;
      }
    }
    if (best < 0 || !(m <= limit)) continue;
    int& ld = label[static_cast<std::size_t>(d)];
    int& lb = label[static_cast<std::size_t>(best)];
    if (ld == -1 && lb == -1) {
      ld = lb = n++;
    } else if (ld == -1) {
      ld = lb;
    } else if (lb == -1) {
      lb = ld;
    } else if (ld != lb) {
      // Joining two groups renames hi to lo and closes the gap: with groups 0, 1 and 2, joining 0
      // and 1 turns 1 into 0 and 2 into 1. Copies are taken because ld and lb refer into the
      // vector being rewritten.
      const int hi = std::max(ld, lb);
      const int lo = std::min(ld, lb);
      for (int& l : label) {
        if (l == hi)
          l = lo;
        else if (l > hi)
          --l;
      }
      --n;
    }
  }
  if (n == 0) return;
  out.resize(static_cast<std::size_t>(n));
  for (std::size_t j = 0; j < label.size(); ++j)
    if (label[j] >= 0) out[static_cast<std::size_t>(label[j])].insert(static_cast<int>(j));
}

}  // namespace

std::vector<std::set<int>>& find_nets_to_merge(const ConductiveElementData& data,
                                               std::vector<std::set<int>>& out,
                                               const KestElectrics::DomainElectricNets& nets,
                                               bool current_selection_only,
                                               const std::set<int>& selected_nets, double threshold,
                                               bool all_inside) {
  out.clear();
  const std::vector<KestElectrics::ElectricNet>& list = nets.nets();
  const double limit = threshold + 0.001;
  const NetDistances distances(data, list);
  const std::vector<int> sources = source_nets(list, current_selection_only, selected_nets);
  if (all_inside)
    all_inside_distance(distances, list, sources, current_selection_only, selected_nets, limit, out);
  else
    nearest_neighbour(distances, list, sources, limit, out);
  return out;
}

}  // namespace QuorlitexCore::Meta
