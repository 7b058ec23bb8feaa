#pragma once
// A picking environment that takes the highlighted source and target nets from the session:
// the workflow selection's source entity and the current path filter's net filters.

#include "QuorlitexGUI/src/Standalone/GUI/picking/PickingEnvironment.h"

namespace QuorlitexCore {
class ActiveSession;
class Session;
}  // namespace QuorlitexCore

namespace quorlitex {

// Net indices of the workflow selection's source entity in its domain (a group gives its
// members); empty without a selected source.
std::set<int> WorkflowSourceNetsOf(const QuorlitexCore::Session& session);
// Net indices of the path filter's source (targets false) or target entities in the current
// domain; ids naming no net or group are skipped.
std::set<int> PathFilterNetsOf(const QuorlitexCore::Session& session, bool targets);

class SessionPickingEnvironment : public PickingEnvironment {
 public:
  explicit SessionPickingEnvironment(const QuorlitexCore::ActiveSession& session)
      : session(session) {}

  std::set<int> WorkflowSourceNets() const override;
  std::set<int> PathFilterSourceNets() const override;
  std::set<int> PathFilterTargetNets() const override;

 private:
  const QuorlitexCore::ActiveSession& session;
};

}  // namespace quorlitex
