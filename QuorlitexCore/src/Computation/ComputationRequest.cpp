/*
 * Turns the session's selected domain and configuration into the lists of entity pairs the engines
 * still have to compute, and looks up the stored results for that selection. Candidate pairs come
 * from the contexts, are ordered by the first StandardTable context's source and target lists, and
 * become requests once a context states a requirement for them. Each request is then checked
 * against the stored results, so pairs already computed far enough drop out.
 */
#include "QuorlitexCore/src/Computation/ComputationRequest.h"

#include <algorithm>
#include <limits>
#include <unordered_map>
#include <vector>

#include "electrics/src/Configurations/Config.h"

namespace QuorlitexCore {

namespace {

using KestElectrics::Context;

constexpr double kLargest = std::numeric_limits<double>::max();

// Infinity and the largest double both stand for an unbounded width here, so they must compare
// equal when requirements are merged. The key serves comparison only; the request keeps the width
// as the context gave it.
double merge_key(double width) { return width == std::numeric_limits<double>::infinity() ? kLargest : width; }

PairRequest make_request(const KestElectrics::ElectricEntity& source, const KestElectrics::ElectricEntity& target,
                         const KestElectrics::Requirement& r) {
  PairRequest request;
  request.pair = {source.id(), target.id()};
  request.groove_width = r.groove_width;
  request.required = r.required;
  request.galop_distance = r.galop_distance;
  request.limit = r.limit;
  return request;
}

}  // namespace

// Without results or a stored entry nothing is covered. The entry's limit must reach both the
// required distance and the request's limit, its extended limit the GALOP distance: an entry with
// limit 5 and extended limit 8 covers required 4, limit 5, GALOP 8, but not GALOP 9.
bool is_request_covered(const ComputationResults* results, const PairRequest& request) {
  if (!results) return false;
  const auto entry = results->parameter_storage.lookup(request.pair.first, request.pair.second, request.groove_width);
  return entry && entry->limit >= request.required && entry->limit >= request.limit &&
         entry->extended_limit >= request.galop_distance;
}

ComputationRequest build_computation_request(const Session& session) {
  const WorkflowSelection selection = session.m_session_view.get_workflow_selection();
  const DomainConfigKey key{selection.domain.value(), selection.config.value()};
  const ResolvedSelection resolved = session.resolve_selection(selection);
  if (!resolved.config) throw std::bad_optional_access();
  const KestElectrics::Config& config = *resolved.config;
  const KestElectrics::ComputationOptions& options = config.computation_options().value();
  const bool clearance = (options.variants & KestElectrics::ComputationOptions::Clearance) != 0;
  const bool creepage = (options.variants & KestElectrics::ComputationOptions::Creepage) != 0;
  // With neither variant asked for, the key stays at its default; the return below for a missing
  // StandardTable context keeps the selected key and has no pairs.
  if (!clearance && !creepage) return {};

  ComputationRequest request;
  request.key = key;
  const ComputationResults* results = session.find_computation_results(key);
  const auto& contexts = config.contexts();
  const auto base = std::find_if(contexts.begin(), contexts.end(),
                                 [](const Context& c) { return c.type() == Context::StandardTable; });
  if (base == contexts.end()) return request;

  // Only the pairs some asked context may answer for are asked, each source's targets in list
  // order: no context has a requirement for any other pair.
  const std::vector<Context::EntityRef>& targets = base->target_entities();
  std::unordered_map<KestElectrics::ElectricEntityId, std::vector<std::size_t>> positions;
  // Maps an entity to its indices in the target list, so that sorting indices later restores list
  // order.
  for (std::size_t k = 0; k < targets.size(); ++k) positions[targets[k].get().id()].push_back(k);
  std::unordered_map<KestElectrics::ElectricEntityId, std::vector<std::size_t>> partners;
  const auto add_pairs = [&](const Context& context) {
    // A pair counts in both directions, since either entity may be the source. For (3, 7) with 7
    // at target index 2 and 3 at index 0, source 3 gets index 2 and source 7 gets index 0.
    for (const auto& [a, b] : context.pairs_that_may_require()) {
      const auto at_a = positions.find(a);
      const auto at_b = positions.find(b);
      if (at_b != positions.end()) {
        auto& list = partners[a];
        list.insert(list.end(), at_b->second.begin(), at_b->second.end());
      }
      if (at_a != positions.end()) {
        auto& list = partners[b];
        list.insert(list.end(), at_a->second.begin(), at_a->second.end());
      }
    }
  };
  // Creepage requirements are merged from all contexts, while clearance asks the base context
  // alone, so its pairs suffice there.
  if (creepage) {
    for (const Context& context : contexts) add_pairs(context);
  } else {
    add_pairs(*base);
  }
  for (auto& [id, list] : partners) {
    // Several contexts, or both directions of a pair, can add the same index; without this step
    // the pair would be requested repeatedly.
    std::sort(list.begin(), list.end());
    list.erase(std::unique(list.begin(), list.end()), list.end());
  }

  const bool all_sources = options.source_net_scope == KestElectrics::ComputationOptions::AllSources;
  for (const auto& source_ref : base->source_entities()) {
    const KestElectrics::ElectricEntity& h = source_ref.get();
    // The single source is read only when the scope is not AllSources.
    if (!all_sources && h.id() != options.source.value()) continue;
    const auto found = partners.find(h.id());
    if (found == partners.end()) continue;
    for (const std::size_t k : found->second) {
      const KestElectrics::ElectricEntity& l = targets[k].get();
      if (l.id() == h.id()) continue;
      if (creepage) {
        std::vector<KestElectrics::Requirement> collected;
        for (const Context& context : contexts) {
          const auto answer = context.requirement(1, h.id(), l.id(), std::nullopt);
          if (!answer) continue;
          // Requirements of equal groove width become one request holding the largest value of
          // each field, which may come from different contexts: required 4 with limit 6 and
          // required 5 with limit 5 give required 5 with limit 6. Different widths stay separate
          // requests.
          const auto same = std::find_if(collected.begin(), collected.end(), [&](const auto& entry) {
            return merge_key(entry.groove_width) == merge_key(answer->groove_width);
          });
          if (same == collected.end()) {
            collected.push_back(*answer);
            continue;
          }
          same->required = std::max(same->required, answer->required);
          same->galop_distance = std::max(same->galop_distance, answer->galop_distance);
          same->limit = std::max(same->limit, answer->limit);
        }
        for (const auto& entry : collected) {
          PairRequest pair = make_request(h, l, entry);
          // Coverage is tested after merging, so stored results must satisfy the strictest
          // context.
          if (!is_request_covered(results, pair)) request.creepage_requests.push_back(pair);
        }
      }
      if (clearance) {
        if (const auto answer = base->requirement(0, h.id(), l.id(), std::nullopt)) {
          PairRequest pair = make_request(h, l, *answer);
          if (!is_request_covered(results, pair)) request.clearance_requests.push_back(pair);
        }
      }
    }
  }
  return request;
}

bool has_current_computation_results(const Session& session) {
  return get_current_computation_results(session) != nullptr;
}

const ComputationResults* get_current_computation_results(const Session& session) {
  const auto& view = session.m_session_view;
  // Both selections are checked before they are dereferenced below, as reading an empty optional
  // is undefined.
  if (!view.get_selected_domain() || !view.get_selected_config()) return nullptr;
  return session.find_computation_results({*view.get_selected_domain(), *view.get_selected_config()});
}

ComputationResults* current_computation_results(Session& session) {
  const auto& view = session.m_session_view;
  if (!view.get_selected_domain() || !view.get_selected_config()) return nullptr;
  return session.find_computation_results({*view.get_selected_domain(), *view.get_selected_config()});
}

}  // namespace QuorlitexCore
