#pragma once
// The two texts a computed path carries in the report's path tables besides its numbers: its
// comments and the components and nets it touches, with the labels of the components.

#include <QString>

#include <cstdint>
#include <string>
#include <vector>

#include "QuorlitexCore/src/Results/PathRecords.h"

namespace KestElectrics {
class ElectricNet;
}
namespace KestGeometry {
class KestMesh;
struct KestComponent;
}  // namespace KestGeometry
namespace QuorlitexCore {
class Session;
}

namespace quorlitex {

class DocuSelection;

// How components are labelled in the involved-components text.
struct InvolvedComponentLabels {
  std::vector<std::wstring> attribute_names;  // in the selection's row order
  bool include_part_name = true;

  // The name and/or the values of the chosen attributes joined with "/"; the component's
  // name when that leaves nothing.
  QString label(const KestGeometry::KestMesh& model, const KestGeometry::KestComponent& component) const;
};

// From the checked rows of "Attribute Selection for Involved Components"; null: names only.
InvolvedComponentLabels make_involved_component_labels(const DocuSelection* selection);

// "Involved Components: " and the labelled components (with their lowest CTI) and the nets the
// path touches; empty when there are none.
QString involved_components_text(const QuorlitexCore::Session& session,
                                 const std::vector<KestElectrics::ElectricNet>& nets,
                                 const InvolvedComponentLabels& labels,
                                 const QuorlitexCore::EvaluatedPathResult& path);

// The path's comments as plain text, each after its author and date when it has an author;
// empty without comments. Ids with no stored comment are skipped.
QString path_comments_text(const std::vector<std::uint32_t>& comment_ids,
                           const std::vector<QuorlitexCore::PathComment>& comments);

}  // namespace quorlitex
