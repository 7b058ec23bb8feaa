#pragma once
// Electrical data of imported printed circuit boards, kept beside the session mesh: board
// layers, net classes, nets and drills. Every record refers to mesh components by index.

#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace KestECAD {

// (component index, index of a surface of that component's part).
using ComponentSurface = std::pair<int, int>;
using ComponentSurfaceSet = std::set<ComponentSurface>;

struct EdaLayer {
  std::uint32_t component = 0;  // the component whose body forms the layer
  std::wstring name;            // names the top face
  std::wstring second_text;     // names the bottom face

  EdaLayer() = default;
  // Both texts are moved in.
  EdaLayer(std::uint32_t component, std::wstring&& name, std::wstring&& second_text)
      : component(component), name(std::move(name)), second_text(std::move(second_text)) {}

  friend bool operator==(const EdaLayer&, const EdaLayer&) = default;
};

struct EdaClass {
  std::wstring name;

  friend bool operator==(const EdaClass&, const EdaClass&) = default;
};

struct EdaNet {
  std::wstring name;
  std::int32_t net_class = -1;  // index into the net classes; negative: none
  ComponentSurfaceSet pairs;    // where the net's copper lies

  EdaNet() = default;
  // Name and pairs are moved in.
  EdaNet(std::wstring&& name, std::int32_t net_class, ComponentSurfaceSet&& pairs)
      : name(std::move(name)), net_class(net_class), pairs(std::move(pairs)) {}

  friend bool operator==(const EdaNet&, const EdaNet&) = default;
};

struct EdaDrill {
  ComponentSurfaceSet pairs;

  friend bool operator==(const EdaDrill&, const EdaDrill&) = default;
};

class EdaMeshData {
 public:
  std::vector<EdaLayer> layers;
  std::vector<EdaClass> net_classes;
  std::vector<EdaNet> nets;
  std::vector<EdaDrill> drills;

  // Appends the other board data behind this one: its classes, its nets with their classes
  // moved behind the classes already here, its drills and layers, every component index
  // shifted by `component_offset`. Returns the last appended layer, null when none.
  EdaLayer* append(const EdaMeshData& other, std::int32_t component_offset);

  // Drops every record of the removed components and renumbers the remaining components
  // (count components before the removal). Nets left without copper are erased, then net
  // classes no kept net uses. Returns, per old net, its new index or -1.
  std::vector<std::int32_t> remove_components(std::int32_t count, const std::set<int>& removed);

  // Empties all four lists and releases their storage.
  void clear();

  friend bool operator==(const EdaMeshData&, const EdaMeshData&) = default;
};

// Working record of EdaMeshData::remove_components.
struct EdaComponentRemoval {
  EdaMeshData* data = nullptr;
  // Per component before the removal: its new index, -1 when removed.
  std::vector<std::int32_t> component_map;
  // Per old net: its new index, -1 when erased.
  std::vector<std::int32_t> net_map;
  // Per net class: -2 unused, -1 used (while compacting), then the new index of a used class.
  std::vector<std::int32_t> class_map;
  // The removed indices within the counted range.
  std::set<int> removed;

  EdaComponentRemoval(EdaMeshData& data, std::int32_t count, const std::set<int>& removed);

  // New index of a component, -1 when removed. Indices outside the counted range are moved
  // down by the number of removed components below them.
  std::int32_t map_component(int component) const;
  // The pairs of kept components, with their components mapped.
  ComponentSurfaceSet map_pairs(const ComponentSurfaceSet& pairs) const;

  void compact_layers();
  void compact_nets();
  void compact_net_classes();
  void compact_drills();
};

}  // namespace KestECAD
