#pragma once
// What one press of the compute button asks for: the entity pairs of the selected
// configuration with their required distances, without the pairs the stored results
// already cover.

#include <vector>

#include "QuorlitexCore/src/Results/PathStore.h"
#include "QuorlitexCore/src/Session/Session.h"
#include "electrics/src/Clearance/Computation.h"

namespace QuorlitexCore {

struct ComputationRequest {
  DomainConfigKey key;  // {0, 0} for an empty request
  std::vector<PairRequest> clearance_requests;
  std::vector<PairRequest> creepage_requests;
};

// Whether the stored entry covers the request's required, limit and GALOP distances.
bool is_request_covered(const ComputationResults* results, const PairRequest& request);

// From the view's selection and the configuration's computation options. A missing domain,
// configuration or options is std::bad_optional_access.
ComputationRequest build_computation_request(const Session& session);

// The view selects a domain and a configuration with stored results.
bool has_current_computation_results(const Session& session);
// The results of the view's domain and configuration; null when none are stored or nothing
// is selected.
const ComputationResults* get_current_computation_results(const Session& session);
ComputationResults* current_computation_results(Session& session);

}  // namespace QuorlitexCore
