#pragma once
// How the physical connectivity check presents merge proposals: the connection classes with
// their texts and order, and the names of the components involved.

#include <QString>

#include <cstdint>
#include <set>
#include <vector>

namespace KestGeometry {
class KestMesh;
}
namespace QuorlitexCore::Meta {
struct EcadMergeSuggestion;
}

namespace quorlitex {

// Columns of the proposal list; the workbook adds one for the picture.
inline constexpr int kProposalColumns = 7;

// Texts, icon and order of a connection class; other values read as class 0.
struct ConnectionClass {
  const char* text;
  const char* icon;
  const char* tooltip;
  int rank;
};
const ConnectionClass& connection_class(int connection);

// 0 … n−1 ordered by the classes' display rank, then by position.
std::vector<std::size_t> sorted_suggestion_indices(const std::vector<QuorlitexCore::Meta::EcadMergeSuggestion>& suggestions);
// The effective names of the components in index order, joined with ", ".
QString component_names(const KestGeometry::KestMesh& mesh, const std::set<std::int32_t>& components);

}  // namespace quorlitex
