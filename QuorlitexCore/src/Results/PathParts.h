#pragma once
// What a path is made of: the alternating conductor and insulating rows of the result
// table's path breakdown.

#include <optional>
#include <variant>
#include <vector>

#include "QuorlitexCore/src/Results/PathRecords.h"
#include "electrics/src/Materials/MaterialGroups.h"
#include "electrics/src/Requirements/Uids.h"

namespace QuorlitexCore {

class Session;
struct WorkflowSelection;

// A passage through a conductor: the straight distance between the segments around it; 0 at
// the two ends and at a contact with a conductive face.
struct PathConductorPart {
  double length = 0.0;

  friend bool operator==(const PathConductorPart&, const PathConductorPart&) = default;
};

// A run over insulating faces or through air.
struct PathInsulatingPart {
  double length = 0.0;  // mm
  int through_air = 0;  // 1 through air or over no face, 0 over a face
  PathContext kind = kPathCreepage;
  std::optional<KestElectrics::ContextUid> context;
  KestElectrics::CtiClass cti_class = KestElectrics::IIIb;  // meaningful only with has_cti
  bool has_cti = false;

  friend bool operator==(const PathInsulatingPart&, const PathInsulatingPart&) = default;
};

using PathPart = std::variant<PathConductorPart, PathInsulatingPart>;

// The rows of the path under the selection's configuration and domain: a conductor row first
// and last, conductors and insulating parts between. Empty when the selection resolves to no
// configuration or the entry holds no path.
std::vector<PathPart> build_path_parts(const EvaluatedPathResult& path, const Session& session,
                                       const WorkflowSelection& selection);

}  // namespace QuorlitexCore
