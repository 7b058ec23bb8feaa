/*
 * Turns the path type that the ECAD path filter reads from a candidate's segments into a
 * keep-or-drop answer.
 */
#include "QuorlitexCore/src/Computation/DiscardEcadPaths.h"

#include "QuorlitexCore/src/Results/PathClassification.h"
#include "electrics/src/Clearance/ClearancePaths.h"

namespace QuorlitexCore {

bool DiscardEcadPaths::filter(const std::vector<KestElectrics::PathSegment>& segments) const {
  // Clearing the two low bits gives 0 for 3 but 4 for 4.
  return (evaluate_ecad_path_filter(segments, 0.0, *m_session).kind & ~3) != 0;
}

bool DiscardEcadPaths::accepts(const KestElectrics::ClearancePathRecord& path) { return !filter(path.segments); }

}  // namespace QuorlitexCore
