#pragma once
// The paths of one source-target pair in one context, for result tables and exports, and the
// required distance of one path. Fetchers read the active session afresh at every call.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "QuorlitexCore/src/Results/PathOrder.h"
#include "electrics/src/Entities/ElectricEntityId.h"

namespace KestElectrics {
class Config;
class Context;
class ElectricEntity;
}  // namespace KestElectrics

namespace QuorlitexCore {

class ActiveSession;

namespace Computation {

struct PathListsWithViolations {
  std::vector<EvaluatedPathResult> first;
  std::vector<EvaluatedPathResult> second;
  ViolationIndicator first_violation = 0;   // rows of kind 0 (clearance or inner)
  ViolationIndicator second_violation = 0;  // rows of kind 1 (creepage or outer)
};

class PathsFetcher {
 public:
  virtual ~PathsFetcher() = default;
  // The pair's evaluated paths in the context (null: any), split by the context's type.
  virtual PathLists fetch_paths(const KestElectrics::Context* context, const KestElectrics::ElectricEntityId& source,
                                const KestElectrics::ElectricEntityId& target) = 0;
  // fetch_paths with the aggregated violation values of the pair's requirement rows, which
  // consider every path of the pair. std::bad_optional_access without a selected domain or
  // configuration.
  virtual PathListsWithViolations fetch_paths_with_violations(const KestElectrics::Context* context,
                                                              const KestElectrics::ElectricEntityId& source,
                                                              const KestElectrics::ElectricEntityId& target) = 0;
};

// Every path of the pair.
class PathsFetcherImpl : public PathsFetcher {
 public:
  explicit PathsFetcherImpl(const ActiveSession& session) : m_session(&session) {}
  PathLists fetch_paths(const KestElectrics::Context* context, const KestElectrics::ElectricEntityId& source,
                        const KestElectrics::ElectricEntityId& target) override;
  PathListsWithViolations fetch_paths_with_violations(const KestElectrics::Context* context,
                                                      const KestElectrics::ElectricEntityId& source,
                                                      const KestElectrics::ElectricEntityId& target) override;

 protected:
  const ActiveSession* m_session;
};

// Only the paths the session's current path filter state accepts, as the result table.
class FilteredPathsFetcherImpl final : public PathsFetcherImpl {
 public:
  using PathsFetcherImpl::PathsFetcherImpl;
  PathLists fetch_paths(const KestElectrics::Context* context, const KestElectrics::ElectricEntityId& source,
                        const KestElectrics::ElectricEntityId& target) override;
};

class RequirementsFetcher {
 public:
  virtual ~RequirementsFetcher() = default;
  // The raw rule value (mm) of the path's own context for its pair and type in the view's
  // configuration; 0 when that context is gone or holds no value.
  virtual double get_required_distance(const PathResult& path) = 0;
};

class RequirementsFetcherImpl final : public RequirementsFetcher {
 public:
  explicit RequirementsFetcherImpl(const ActiveSession& session) : m_session(&session) {}
  double get_required_distance(const PathResult& path) override;

 private:
  const ActiveSession* m_session;
};

std::unique_ptr<PathsFetcher> make_paths_fetcher(const ActiveSession& session);
std::unique_ptr<PathsFetcher> make_filtered_paths_fetcher(const ActiveSession& session);
std::unique_ptr<RequirementsFetcher> make_requirements_fetcher(const ActiveSession& session);

// The settings of a results export, as the export dialog fills them.
struct ResultsExportConfiguration {
  std::wstring name;  // the URF group name
  const KestElectrics::Config* configuration = nullptr;
  const KestElectrics::Context* context = nullptr;  // none: every context
  std::int32_t net_group_mode = 0;
  std::vector<const KestElectrics::ElectricEntity*> sources;  // sorted, no duplicates
  std::vector<const KestElectrics::ElectricEntity*> targets;
  bool clearance = true;
  bool creepage = true;
  bool inner = true;
  bool outer = true;
  std::optional<std::int32_t> altitude_row;
  std::uint64_t similarity_level = 3;
  bool first_path_switch = false;   // only paths of Major entries
  bool second_path_switch = false;  // only paths the user tagged as violations
  std::uint32_t max_paths_per_pair = 1;
};

// This build has no STEP writer: always std::logic_error "CASCADE not included.".
[[noreturn]] void export_paths_to_step(const std::wstring& file, const ResultsExportConfiguration& configuration,
                                       PathsFetcher& fetcher);

}  // namespace Computation
}  // namespace QuorlitexCore
