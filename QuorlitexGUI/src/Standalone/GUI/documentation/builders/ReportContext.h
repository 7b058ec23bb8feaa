#pragma once
// What every automatic element of one report reads of the session: the current domain, the
// configuration selection, the configuration's first standard-table context with its altitude
// correction and the default visibility state of the pictures. Computed once per report run
// and shared by the content builders; the session must not change while it is used.

#include <optional>
#include <vector>

#include "QuorlitexCore/src/Session/WorkflowSelection.h"
#include "QuorlitexCore/src/View/VisibilityState.h"

namespace KestElectrics {
class Config;
class Context;
class Domain;
class DomainElectricNets;
class ElectricNet;
class NetGroup;
}  // namespace KestElectrics
namespace QuorlitexCore {
class Session;
}

namespace quorlitex {

struct ReportContext {
  const QuorlitexCore::Session* session = nullptr;
  const KestElectrics::Domain* domain = nullptr;
  // The view's domain and configuration, net-group mode 0; no context, source or target. The
  // altitude row is the last row of the context's correction when that is set and has rows.
  QuorlitexCore::WorkflowSelection selection;
  const KestElectrics::Config* config = nullptr;    // null when the selection resolves to none
  const KestElectrics::Context* context = nullptr;  // first standard-table context, or null
  std::optional<double> altitude_factor;            // with the altitude row
  QuorlitexCore::VisibilityState visibility;        // default visibility state of the session

  const KestElectrics::DomainElectricNets& domain_nets() const;
  const std::vector<KestElectrics::ElectricNet>& nets() const;
  const std::vector<KestElectrics::NetGroup>& net_groups() const;
  // The configuration's contexts; empty without a configuration.
  const std::vector<KestElectrics::Context>& contexts() const;
};

ReportContext make_report_context(const QuorlitexCore::Session& session);

}  // namespace quorlitex
