#pragma once
// The GALOP path filter of the creepage task: a candidate counts on its own only when its
// segments stay on board layers with ECAD rules (path types 0 to 3).

#include <vector>

#include "electrics/src/Creepage/Engine/CreepageConfiguration.h"
#include "electrics/src/Primitives/PathSegment.h"

namespace QuorlitexCore {

class Session;

class DiscardEcadPaths final : public KestElectrics::GalopPathFilter {
 public:
  // The session must outlive the filter; it is only read.
  explicit DiscardEcadPaths(const Session& session) : m_session(&session) {}

  // True drops the candidate: its type, as evaluate_ecad_path_filter reads it with groove
  // width 0, is outside 0 to 3.
  bool filter(const std::vector<KestElectrics::PathSegment>& segments) const;
  bool accepts(const KestElectrics::ClearancePathRecord& path) override;

 private:
  const Session* m_session;
};

}  // namespace QuorlitexCore
