/*
 * Reads, changes and merges the two flag lists of a view state. Components are addressed by
 * position, which names the right one only while entry n carries index n; virtual nets are
 * searched by their stored index, because their list has entries for some nets only. The helpers
 * do the checking and searching, so the public methods just pick a flag. Merging is the one
 * operation here that can change the length of a list.
 */
#include "QuorlitexCore/src/View/VisibilityState.h"

#include <algorithm>
#include <stdexcept>

namespace QuorlitexCore {

namespace {

Visibility& entry_at(std::vector<Visibility>& list, std::size_t n) {
  // A negative number converted to std::size_t becomes huge and fails here too. The tests look for
  // this message in the logged warning.
  if (n >= list.size()) throw std::out_of_range("invalid vector subscript");
  return list[n];
}

const Visibility& entry_at(const std::vector<Visibility>& list, std::size_t n) {
  if (n >= list.size()) throw std::out_of_range("invalid vector subscript");
  return list[n];
}

// The pointer leads into the vector, so it must not be kept across a change of the list's length.
Visibility* find_entry(std::vector<Visibility>& list, std::int32_t id) {
  for (Visibility& v : list) {
    if (v.index == id) return &v;
  }
  return nullptr;
}

const Visibility* find_entry(const std::vector<Visibility>& list, std::int32_t id) {
  for (const Visibility& v : list) {
    if (v.index == id) return &v;
  }
  return nullptr;
}

// Merge of two lists in ascending (unsigned) index order; on equal indices a's entry wins.
std::vector<Visibility> merged(const std::vector<Visibility>& a, const std::vector<Visibility>& b) {
  std::vector<Visibility> out;
  out.reserve(a.size() + b.size());
  auto ia = a.begin();
  auto ib = b.begin();
  while (ia != a.end() && ib != b.end()) {
    // Compared as unsigned, a negative index sorts behind all others: -1 counts as 4294967295.
    const auto ka = static_cast<std::uint32_t>(ia->index);
    const auto kb = static_cast<std::uint32_t>(ib->index);
    if (kb < ka) {
      out.push_back(*ib++);
      continue;
    }
    // A match drops one entry of b, so each list should hold an index once. With a = 0, 2 and b =
    // 0, 1, 2, 3 the result is 0 from a, 1 from b, 2 from a, and 3 from b's tail.
    if (ka == kb) ++ib;
    out.push_back(*ia++);
  }
  out.insert(out.end(), ia, a.end());
  out.insert(out.end(), ib, b.end());
  return out;
}

}  // namespace

void VisibilityState::hide_all_components() {
  for (Visibility& v : components) v.visible = false;
}

void VisibilityState::make_all_transparent() {
  for (Visibility& v : components) v.transparent = true;
}

bool VisibilityState::has_transparent_component() const {
  return std::any_of(components.begin(), components.end(),
                     [](const Visibility& v) { return v.transparent; });
}

bool VisibilityState::has_transparent_virtual_net() const {
  return std::any_of(virtual_nets.begin(), virtual_nets.end(),
                     [](const Visibility& v) { return v.transparent; });
}

bool VisibilityState::is_component_visible(std::size_t n) const {
  return entry_at(components, n).visible;
}

bool VisibilityState::is_component_transparent(std::size_t n) const {
  return entry_at(components, n).transparent;
}

void VisibilityState::set_component_visible(std::size_t n, bool visible) {
  entry_at(components, n).visible = visible;
}

void VisibilityState::set_component_transparent(std::size_t n, bool transparent) {
  entry_at(components, n).transparent = transparent;
}

bool VisibilityState::is_virtual_net_visible(std::int32_t id) const {
  const Visibility* v = find_entry(virtual_nets, id);
  return v ? v->visible : true;
}

bool VisibilityState::is_virtual_net_transparent(std::int32_t id) const {
  const Visibility* v = find_entry(virtual_nets, id);
  return v ? v->transparent : false;
}

void VisibilityState::set_virtual_net_visible(std::int32_t id, bool visible) {
  if (Visibility* v = find_entry(virtual_nets, id)) v->visible = visible;
}

void VisibilityState::set_virtual_net_transparent(std::int32_t id, bool transparent) {
  if (Visibility* v = find_entry(virtual_nets, id)) v->transparent = transparent;
}

void VisibilityState::merge_from(const VisibilityState& other) {
  // The result is a new vector, so merging a state with itself works, but references to the old
  // entries become invalid.
  components = merged(components, other.components);
  virtual_nets = merged(virtual_nets, other.virtual_nets);
}

}  // namespace QuorlitexCore
