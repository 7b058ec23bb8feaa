#pragma once
// Where the clearance engine hands its finished paths: the run's requests, every path handed
// in (as context paths, in hand-in order) and the source-target pairs that have a path.

#include <cstdint>
#include <unordered_set>
#include <vector>

#include "electrics/src/Clearance/ClearancePaths.h"
#include "electrics/src/Clearance/Computation.h"

namespace KestElectrics {

class ClearanceResultsAdapter {
 public:
  virtual ~ClearanceResultsAdapter() = default;
  virtual void begin(const std::vector<ComputationRequest>& requests) = 0;
  virtual ComputationResult take_results() = 0;
  // One list of records per target adapter index.
  virtual void add_paths(const ClearancePathRecordLists& paths_by_target, std::uint32_t source,
                         bool galop_pass) = 0;
  // As add_paths, where `filled` names the targets with a non-empty list, ascending; every
  // other list is empty. An adapter may walk only those.
  virtual void add_filled_paths(const ClearancePathRecordLists& paths_by_target,
                                const std::vector<std::uint32_t>& /*filled*/, std::uint32_t source,
                                bool galop_pass) {
    add_paths(paths_by_target, source, galop_pass);
  }
  // Whether the unordered pair {a, b} of adapter indices has a path.
  virtual bool is_computed(std::uint32_t a, std::uint32_t b) const = 0;
};

class ClearanceResultsAdapterRevised final : public ClearanceResultsAdapter {
 public:
  void begin(const std::vector<ComputationRequest>& requests) override;
  // Moves paths and requests out; the computed pairs stay until the next begin.
  ComputationResult take_results() override;
  void add_paths(const ClearancePathRecordLists& paths_by_target, std::uint32_t source,
                 bool galop_pass) override;
  void add_filled_paths(const ClearancePathRecordLists& paths_by_target,
                        const std::vector<std::uint32_t>& filled, std::uint32_t source,
                        bool galop_pass) override;
  bool is_computed(std::uint32_t a, std::uint32_t b) const override;

  const std::vector<ContextPath>& paths() const { return m_paths; }

 private:
  void add_list(const std::vector<ClearancePathRecord>& list, std::uint32_t source,
                std::uint32_t target);

  std::vector<ComputationRequest> m_requests;
  std::vector<ContextPath> m_paths;
  std::unordered_set<ElectricEntityKey, OrderIndependentHash, OrderIndependentCompare> m_computed;
};

}  // namespace KestElectrics
