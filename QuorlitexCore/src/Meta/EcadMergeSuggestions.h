#pragma once
// Physical connectivity check: touching elements compared with the ECAD net names of the
// boards, one suggestion per finding, and the user's decisions written back as pair sets.

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "QuorlitexCore/src/Meta/ConductiveElementData.h"
#include "QuorlitexCore/src/Meta/EcadElementMerger.h"

namespace KestGeometry {
class KestMesh;
}
namespace KestECAD {
class EdaMeshData;
struct EdaNet;
}  // namespace KestECAD

namespace QuorlitexCore::Meta {

enum class EcadMergeSuggestionType : std::int32_t {
  ValidConnection = 0,
  QuestionableConnection = 1,
  InvalidConnection = 2,
  MissingConnection = 3,
};

// The text the check dialog shows for a type.
const wchar_t* ecad_merge_suggestion_text(EcadMergeSuggestionType type);

struct EcadMergeSuggestion {
  EcadMergeSuggestionType type = EcadMergeSuggestionType::ValidConnection;
  std::wstring merged_net_name;
  std::vector<std::wstring> involved_ecad_nets;  // "name (board assembly)"
  std::set<std::int32_t> breps;
  std::set<std::int32_t> involved_components;
  ConductiveElementPairSet element_pairs;
  bool contains_overlap = false;
  bool suggested_merge = false;
  bool merge = false;
  std::uint8_t user_tag = 0;  // 1 "OK", 2 "NOK"
};

// Some global brep of the element lies on a board part (type 5).
bool lies_on_ecad_net_part(const KestElectrics::ConductiveElement& element,
                           const KestGeometry::KestMesh& mesh);
// The first net with a feature on a global brep of the element; none off the board parts.
const KestECAD::EdaNet* find_ecad_net_of_element(const KestElectrics::ConductiveElement& element,
                                                 const KestGeometry::KestMesh& mesh,
                                                 const std::vector<KestECAD::EdaNet>& nets);
// find_ecad_net_of_element for many elements: each brep's first net filed once.
class EcadNetsByBrep {
 public:
  // Mesh and nets are read by net_of and must outlive the object.
  EcadNetsByBrep(const KestGeometry::KestMesh& mesh, const std::vector<KestECAD::EdaNet>& nets);
  const KestECAD::EdaNet* net_of(const KestElectrics::ConductiveElement& element) const;

 private:
  const KestGeometry::KestMesh* m_mesh;
  const std::vector<KestECAD::EdaNet>* m_nets;
  std::unordered_map<std::int32_t, std::size_t> m_first;  // by brep, the first net's index
};
// Owning assembly of the first board-derived part among the element's breps; none when a
// brep lies on a part that is not an ECAD part.
std::optional<int> ecad_board_of_element(const KestElectrics::ConductiveElement& element,
                                         const KestGeometry::KestMesh& mesh);

// Connection suggestions in group order, then missing connections in net-name order.
std::vector<EcadMergeSuggestion> build_ecad_merge_suggestions(
    const KestGeometry::KestMesh& mesh, const KestECAD::EdaMeshData& eda_data,
    const std::vector<KestElectrics::ConductiveElement>& elements,
    const std::vector<EcadElementRecord>& records,
    const std::map<ConductiveElementPair, ConductiveElementPairDistance>& pair_distances);

// Replaces the never-connected pairs (declined connections) and the always-connected pairs
// (accepted missing connections).
void apply_ecad_merge_suggestions(const std::vector<EcadMergeSuggestion>& suggestions,
                                  ConductiveElementData& data);

}  // namespace QuorlitexCore::Meta
