#pragma once
// ECAD view of the conductive elements of one meta apply: one record per element, kept
// parallel to the element list, and the pair questions the pair-distance computation asks.

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <vector>

#include "electrics/src/Entities/ConductiveElement.h"

namespace KestGeometry {
class KestMesh;
}
namespace KestECAD {
class EdaMeshData;
}
namespace KestUtil {
class ProgressObserver;
}

namespace QuorlitexCore::Meta {

// Merging two elements keeps the larger kind.
enum class EcadElementKind : std::int32_t {
  Other = 0,           // neither an ECAD nor an ECAD Component part
  Board = 1,           // board-derived ECAD part (types 5, 7, 8, 9)
  EcadComponent = 2,   // ECAD Component part (type 6)
  MultiNetRegion = 3,  // net-less copper reaching more than one net
  NetOrDrill = 4,      // holds a feature of an ECAD net or a drill
};

struct EcadElementRecord {
  EcadElementKind kind = EcadElementKind::Other;
  std::set<std::uint32_t> ecad_components;  // components of ECAD Component parts comprised
};

// Elements of one board that end up as one element.
struct EcadElementGroup {
  std::int32_t assembly = -1;  // owning assembly of the board part
  std::int32_t net = -1;       // ECAD net carried, -1 none
  std::set<std::int32_t> members;
  std::set<std::uint32_t> adjacent;  // linked groups, kept symmetric
};

// Per element: its board assembly and group, both -1 off the boards.
struct EcadGroupSlot {
  std::int32_t assembly = -1;
  std::int32_t group = -1;
};

// The larger kind, the union of the component sets.
EcadElementRecord combine_element_records(const EcadElementRecord& a, const EcadElementRecord& b);

class EcadElementMerger {
 public:
  EcadElementMerger(const KestGeometry::KestMesh& mesh, const KestECAD::EdaMeshData& eda_data,
                    const KestUtil::ProgressObserver& observer,
                    std::vector<KestElectrics::ConductiveElement>& elements)
      : m_mesh(mesh), m_eda_data(eda_data), m_observer(observer), m_elements(elements) {}

  // Appends the record of the element just created (taking over its component set).
  void add_element_record(EcadElementRecord&& record) { m_records.push_back(std::move(record)); }
  const std::vector<EcadElementRecord>& element_records() const { return m_records; }

  // The board data holds a net, or some part of the mesh is a board-derived ECAD part.
  bool has_ecad_data() const;

  // Groups the board elements by nets, drills and contact and merges each group into its
  // smallest element. `edge_elements`: electric half-edge -> the element holding it.
  void run(const std::map<int, int>& edge_elements);
  // Wall-clock seconds of the six stages of the last run, in calling order (for benchmarks).
  const std::array<double, 6>& stage_seconds() const { return m_stage_seconds; }

  // Both elements are plain board copper: kind Board, or NetOrDrill without a component.
  bool is_board_pair(int i, int j) const;
  // Both are ECAD Component elements without a component in common.
  bool is_separate_component_pair(int i, int j) const;

 private:
  std::optional<int> ecad_assembly_of(const KestElectrics::ConductiveElement& element) const;
  std::set<std::uint32_t> reachable_groups(std::uint32_t start) const;
  void link(std::uint32_t j, std::uint32_t k);
  // Moves the members of group `from` into group `to`.
  void absorb_group(std::uint32_t to, std::uint32_t from);
  void create_groups();
  void group_by_nets_and_drills();
  void link_touching_groups(const std::map<int, int>& edge_elements);
  void isolate_multi_net_regions();
  void merge_linked_groups();
  void merge_grouped_elements();

  const KestGeometry::KestMesh& m_mesh;
  const KestECAD::EdaMeshData& m_eda_data;
  const KestUtil::ProgressObserver& m_observer;
  std::vector<KestElectrics::ConductiveElement>& m_elements;
  std::vector<EcadElementRecord> m_records;
  std::vector<EcadElementGroup> m_groups;
  std::vector<EcadGroupSlot> m_slots;
  std::array<double, 6> m_stage_seconds{};
};

}  // namespace QuorlitexCore::Meta
