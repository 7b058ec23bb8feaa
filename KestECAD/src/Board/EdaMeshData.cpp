/*
 * Joins the electrical records of two boards and drops the records of removed components, keeping
 * the indices between the lists consistent. Appending shifts incoming components by the given
 * offset and incoming classes behind those present. Removal works on one shared record: its
 * constructor fixes the new component indices, then layers, nets, net classes and drills are
 * compacted in turn. The net pass marks the classes still in use and the class pass turns those
 * marks into new indices, so these two must keep their order.
 */
#include "KestECAD/src/Board/EdaMeshData.h"

#include <algorithm>
#include <iterator>

namespace KestECAD {

namespace {

ComponentSurfaceSet shifted(const ComponentSurfaceSet& pairs, std::int32_t offset) {
  ComponentSurfaceSet out;
  for (const auto& [component, surface] : pairs) out.emplace_hint(out.end(), component + offset, surface);
  return out;
}

}  // namespace

EdaLayer* EdaMeshData::append(const EdaMeshData& other, std::int32_t component_offset) {
  // Taken before the insert, while it still counts only the classes already here: with 3 present,
  // an incoming class 1 becomes 4. A negative index means no class and is not shifted.
  const auto class_offset = static_cast<std::int32_t>(net_classes.size());
  net_classes.insert(net_classes.end(), other.net_classes.begin(), other.net_classes.end());
  for (const EdaNet& net : other.nets) {
    std::wstring name = net.name;
    const std::int32_t net_class = net.net_class >= 0 ? class_offset + net.net_class : net.net_class;
    nets.emplace_back(std::move(name), net_class, shifted(net.pairs, component_offset));
  }
  for (const EdaDrill& drill : other.drills) {
    drills.push_back(EdaDrill{shifted(drill.pairs, component_offset)});
  }
  EdaLayer* last = nullptr;
  for (const EdaLayer& layer : other.layers) {
    std::wstring name = layer.name;
    std::wstring second = layer.second_text;
    // A negative offset wraps in the unsigned sum and still gives the right index: 7 with offset
    // -2 becomes 5.
    last = &layers.emplace_back(layer.component + static_cast<std::uint32_t>(component_offset),
                                std::move(name), std::move(second));
  }
  // Points into the layer vector, so it holds only until that vector reallocates or is compacted.
  return last;
}

EdaComponentRemoval::EdaComponentRemoval(EdaMeshData& data, std::int32_t count,
                                         const std::set<int>& removed_components)
    : data(&data),
      class_map(data.net_classes.size(), -2) {
  component_map.resize(static_cast<std::size_t>(std::max(count, 0)));
  for (std::size_t i = 0; i < component_map.size(); ++i) component_map[i] = static_cast<std::int32_t>(i);
  // With 5 components and {1, 3} removed, the map goes from 0 1 2 3 4 over 0 1 2 -1 3 to 0 -1 1 -1
  // 2. Entries at -1 are skipped so that the marker survives later rounds.
  for (auto it = removed_components.rbegin(); it != removed_components.rend(); ++it) {
    const int r = *it;
    if (r < 0 || r >= count) continue;  // nothing to remove there
    removed.insert(r);
    component_map[r] = -1;
    for (std::size_t i = static_cast<std::size_t>(r) + 1; i < component_map.size(); ++i) {
      if (component_map[i] != -1) --component_map[i];
    }
  }
}

std::int32_t EdaComponentRemoval::map_component(int component) const {
  if (component >= 0 && static_cast<std::size_t>(component) < component_map.size()) {
    return component_map[component];
  }
  if (component < 0) return component;
  // With {1, 3} removed from 5 components, index 7 has two removed indices below it and becomes 5.
  const auto below = std::distance(removed.begin(), removed.lower_bound(component));
  return component - static_cast<std::int32_t>(below);
}

ComponentSurfaceSet EdaComponentRemoval::map_pairs(const ComponentSurfaceSet& pairs) const {
  ComponentSurfaceSet out;
  for (const auto& [component, surface] : pairs) {
    if (removed.count(component)) continue;
    out.emplace(map_component(component), surface);
  }
  return out;
}

void EdaComponentRemoval::compact_layers() {
  auto& layers = data->layers;
  std::vector<EdaLayer> kept;
  kept.reserve(layers.size());
  for (EdaLayer& layer : layers) {
    const int component = static_cast<int>(layer.component);
    if (removed.count(component)) continue;
    layer.component = static_cast<std::uint32_t>(map_component(component));
    kept.push_back(std::move(layer));
  }
  layers = std::move(kept);
}

void EdaComponentRemoval::compact_nets() {
  auto& nets = data->nets;
  std::vector<EdaNet> kept;
  kept.reserve(nets.size());
  net_map.clear();
  for (EdaNet& net : nets) {
    ComponentSurfaceSet pairs = map_pairs(net.pairs);
    // Also true of a net that had no pairs before the removal, so such nets go as well.
    if (pairs.empty()) {
      net_map.push_back(-1);
      continue;
    }
    net.pairs = std::move(pairs);
    if (net.net_class >= 0 && static_cast<std::size_t>(net.net_class) < class_map.size()) {
      class_map[net.net_class] = -1;
    }
    net_map.push_back(static_cast<std::int32_t>(kept.size()));
    kept.push_back(std::move(net));
  }
  nets = std::move(kept);
}

void EdaComponentRemoval::compact_net_classes() {
  auto& classes = data->net_classes;
  std::vector<EdaClass> kept;
  for (std::size_t i = 0; i < classes.size(); ++i) {
    // Relies on the marks of compact_nets: a map of -1 -2 -1 becomes 0 -2 1, and the class at -2
    // is dropped.
    if (class_map[i] != -1) continue;
    class_map[i] = static_cast<std::int32_t>(kept.size());
    kept.push_back(std::move(classes[i]));
  }
  classes = std::move(kept);
  // Each kept net marked its class if the index was in range, so the lookup gives a new index here
  // and never -2.
  for (EdaNet& net : data->nets) {
    if (net.net_class < 0) continue;
    // A class index that named no class is left without a class.
    net.net_class = static_cast<std::size_t>(net.net_class) < class_map.size()
                        ? class_map[net.net_class]
                        : -1;
  }
}

void EdaComponentRemoval::compact_drills() {
  auto& drills = data->drills;
  std::vector<EdaDrill> kept;
  kept.reserve(drills.size());
  for (EdaDrill& drill : drills) {
    ComponentSurfaceSet pairs = map_pairs(drill.pairs);
    if (pairs.empty()) continue;
    drill.pairs = std::move(pairs);
    kept.push_back(std::move(drill));
  }
  drills = std::move(kept);
}

std::vector<std::int32_t> EdaMeshData::remove_components(std::int32_t count,
                                                         const std::set<int>& removed) {
  EdaComponentRemoval removal(*this, count, removed);
  removal.compact_layers();
  removal.compact_nets();
  removal.compact_net_classes();
  removal.compact_drills();
  return std::move(removal.net_map);
}

void EdaMeshData::clear() {
  // Swapping with an empty temporary gives the memory back, which clear() on a vector would keep
  // as capacity.
  std::vector<EdaClass>().swap(net_classes);
  std::vector<EdaNet>().swap(nets);
  std::vector<EdaDrill>().swap(drills);
  std::vector<EdaLayer>().swap(layers);
}

}  // namespace KestECAD
