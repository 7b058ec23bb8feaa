#pragma once
// Generated net names ("Net 7*", "Virtual Net 3*"), naming a net after the component or part
// it covers, and merging a set of nets into the one with the smallest index.

#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace KestGeometry {
class KestMesh;
}

namespace KestElectrics {

class ElectricNet;

// "Net " or "Virtual Net ", the number in decimal, then "*".
std::wstring make_generated_net_name(int number, bool virtual_net);
// The whole name is a generated name of that kind (number from 1, no leading zeros).
bool is_generated_net_name(const std::wstring& name, bool virtual_net);
// The number of a generated name of that kind; none for any other name and for a number
// beyond the int range.
std::optional<int> generated_net_number(const std::wstring& name, bool virtual_net);
// 1 + the largest number of a generated name of that kind among the nets, at least 1.
int next_generated_net_number(const std::vector<ElectricNet>& nets, bool virtual_net);

// How many components that are not excluded carry each own name, and how many parts carry
// each name: counted once when many nets of one unchanged mesh are named.
class MeshNameCounts {
 public:
  explicit MeshNameCounts(const KestGeometry::KestMesh& mesh);
  int components(const std::string& name) const { return count(m_components, name); }
  int parts(const std::string& name) const { return count(m_parts, name); }

 private:
  static int count(const std::unordered_map<std::string, int>& counts, const std::string& name) {
    const auto it = counts.find(name);
    return it == counts.end() ? 0 : it->second;
  }
  std::unordered_map<std::string, int> m_components;
  std::unordered_map<std::string, int> m_parts;
};

// The name of the one component that the net's single, non-empty conductive element covers
// wholly: the component's own name when unique, else its part's name when unique, else none.
// `counts`, when given, holds the mesh's name counts.
std::optional<std::wstring> net_name_from_component(const ElectricNet& net,
                                                    const KestGeometry::KestMesh& mesh,
                                                    const MeshNameCounts* counts = nullptr);
bool component_name_is_unique(const KestGeometry::KestMesh& mesh, int component,
                              const MeshNameCounts* counts = nullptr);
bool part_name_is_unique(const KestGeometry::KestMesh& mesh, int part,
                         const MeshNameCounts* counts = nullptr);

// Merges the nets at `indices` into the net with the smallest index: the others' elements,
// global B-reps and virtual nets are appended to it in ascending order and the others erased;
// name, voltages and group are chosen from the set. std::out_of_range for an index outside
// the list (nothing changed then).
void merge_net_set(std::vector<ElectricNet>& nets, const KestGeometry::KestMesh& mesh,
                   const std::set<int>& indices);

}  // namespace KestElectrics
