/*
 * Supplies the texts, display order and component names shared by the connectivity dialog and its
 * workbook export. Sorting yields indices and leaves the proposals in place, so other data kept
 * per proposal still matches by index.
 */
#include "QuorlitexGUI/src/Standalone/GUI/reference/MergeProposals.h"

#include <QStringList>

#include <algorithm>

#include "KestGeometry/src/Core/KestMesh.h"
#include "QuorlitexCore/src/Meta/EcadMergeSuggestions.h"

namespace quorlitex {

using QuorlitexCore::Meta::EcadMergeSuggestion;

// The array position is the connection's number, while rank only sets the display order: invalid,
// questionable, missing, valid.
const ConnectionClass& connection_class(int connection) {
  static const ConnectionClass classes[] = {
      {"Valid Connection", "hint_set_tagok", "Valid Connection: ECAD nets with the same name are connected only", 4},
      {"Questionable Connection", "pcc_questionable",
       "Questionable Connection: ECAD nets with different names are connected (might be invalid)", 2},
      {"Invalid Connection", "hint_set_tagmajor", "Invalid Connection: different ECAD nets on the same PCB are connected",
       1},
      {"Missing Connection", "pcc_missing",
       "Missing Connection: unconnected ECAD nets with the same name on different PCBs (connection might be missing)", 3},
  };
  return connection >= 0 && connection < 4 ? classes[connection] : classes[0];
}

std::vector<std::size_t> sorted_suggestion_indices(const std::vector<EcadMergeSuggestion>& suggestions) {
  std::vector<std::size_t> order(suggestions.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  // Stability keeps equal ranks in their original order: types 0, 2, 3, 2 have ranks 4, 1, 3, 1
  // and give the order 1, 3, 2, 0.
  std::stable_sort(order.begin(), order.end(), [&suggestions](std::size_t a, std::size_t b) {
    return connection_class(static_cast<int>(suggestions[a].type)).rank <
           connection_class(static_cast<int>(suggestions[b].type)).rank;
  });
  return order;
}

QString component_names(const KestGeometry::KestMesh& mesh, const std::set<std::int32_t>& components) {
  QStringList names;
  // Indices outside the model are skipped; the set already yields the rest ascending and without
  // duplicates.
  for (const std::int32_t c : components)
    if (c >= 0 && static_cast<std::size_t>(c) < mesh.m_components.size())
      names << QString::fromStdString(mesh.m_components[static_cast<std::size_t>(c)].effective_name(mesh.m_parts));
  return names.join(QStringLiteral(", "));
}

}  // namespace quorlitex
