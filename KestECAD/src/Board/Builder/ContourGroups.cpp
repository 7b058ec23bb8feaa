/*
 * Gathers a flat contour list into outer contours with their holes and translates such groups into
 * planar polygon records. Grouping makes one pass over the list and a second over the holes that
 * came before their parent. The groups point into the contour list and the polygon records into
 * the PlanarContourList, so both must stay alive and unchanged while the results are in use.
 */
#include "KestECAD/src/Board/Builder/ContourGroups.h"

#include <map>
#include <string>

#include "foundation/logging/Logger.h"

namespace KestECAD {

std::vector<ContourGroup> group_contours(const ContourList& list, bool subtract_all,
                                         int list_index) {
  std::vector<ContourGroup> groups;
  std::map<std::size_t, std::size_t> group_of;  // contour position -> group position
  std::vector<const ContourPolygon*> kept_holes;
  const auto add_to = [&](std::size_t parent, const ContourPolygon* hole) {
    const auto it = group_of.find(parent);
    if (it == group_of.end()) return false;
    groups[it->second].holes.push_back(hole);
    return true;
  };
  for (std::size_t i = 0; i < list.size(); ++i) {
    const ContourPolygon& c = list[i];
    if (has_self_intersection(c)) {
      KestUtil::get_logger()->log_warning(
          L"KestECAD", L"Self-intersecting contour skipped: list " + std::to_wstring(list_index) +
                           L", position " + std::to_wstring(i));
      continue;
    }
    if (c.kind == 0 || c.kind == 1 || c.kind == 2) {
      ContourGroup g;
      g.outer = &c;
      g.subtract = subtract_all || c.kind == 2;
      g.tag = c.tag;
      // Holes name their parent by list position, which differs from the group position once holes
      // or skipped contours lie between: kinds 0, 5, 1 give the entries 0 -> 0 and 2 -> 1.
      group_of[i] = groups.size();
      groups.push_back(std::move(g));
    } else if (c.kind == 5) {
      if (c.parent_link == 0) return {};
      // Links count from 1, so parent_link 3 means position 2. A hole listed before its parent
      // finds no group yet and waits for the second pass.
      if (!add_to(static_cast<std::size_t>(c.parent_link - 1), &c)) kept_holes.push_back(&c);
    } else if (c.kind == 3) {
      // Kind 3 goes to the contour at position 0 and is dropped if that one has formed no group so
      // far.
      add_to(0, &c);
    }
  }
  for (const ContourPolygon* hole : kept_holes) {
    add_to(static_cast<std::size_t>(hole->parent_link - 1), hole);
  }
  return groups;
}

std::vector<ContourGroup> contours_as_cutouts(const ContourList& list) {
  std::vector<ContourGroup> groups;
  groups.reserve(list.size());
  for (const ContourPolygon& c : list) {
    ContourGroup g;
    g.outer = &c;
    g.subtract = true;
    g.tag = c.tag;
    groups.push_back(std::move(g));
  }
  return groups;
}

PlanarContourList::PlanarContourList(const ContourList& list) : m_list(&list) {
  m_records.reserve(list.size());
  for (const ContourPolygon& c : list) m_records.push_back(contour_record(c));
}

const ContourRecord* PlanarContourList::record_of(const ContourPolygon* contour) const {
  if (contour == nullptr || m_list->empty()) return nullptr;
  // Records were made one per contour in list order, so the pointer's distance from the list start
  // is also the record's index.
  const std::ptrdiff_t i = contour - m_list->data();
  if (i < 0 || static_cast<std::size_t>(i) >= m_records.size()) return nullptr;
  return &m_records[static_cast<std::size_t>(i)];
}

PolygonRecord PlanarContourList::polygon(const ContourGroup& group) const {
  PolygonRecord p;
  p.outer = record_of(group.outer);
  for (const ContourPolygon* hole : group.holes) {
    if (const ContourRecord* r = record_of(hole)) p.holes.push_back(r);
  }
  p.negative = group.subtract;
  return p;
}

std::vector<PolygonRecord> PlanarContourList::polygons(
    const std::vector<ContourGroup>& groups) const {
  std::vector<PolygonRecord> out;
  out.reserve(groups.size());
  for (const ContourGroup& g : groups) out.push_back(polygon(g));
  return out;
}

}  // namespace KestECAD
