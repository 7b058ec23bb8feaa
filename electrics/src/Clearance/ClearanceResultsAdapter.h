#pragma once
// Where the clearance engine hands its finished paths: the run's requests, every path handed
// in (as context paths, in hand-in order) and the source-target pairs that have a path.

#include <cstdint>
#include <memory>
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

  // Whether copies of the paths are passed on to a reader as they become ready.
  virtual bool passes_paths_on() const { return false; }
  // The next `count` hand-ins are turns whose paths may be ready before the turn comes:
  // ready(turn, paths) passes a turn's paths on, from any thread, and the turns' hand-ins then
  // pass on none of their own, until end_turns.
  virtual void begin_turns(std::size_t /*count*/) {}
  virtual void ready(std::size_t /*turn*/, std::vector<ContextPath>&& /*paths*/) {}
  virtual void end_turns() {}
};

// The context path a hand-in makes of a record.
ContextPath clearance_context_path(const ClearancePathRecord& record);

class HandedPaths;

class ClearanceResultsAdapterRevised final : public ClearanceResultsAdapter {
 public:
  ClearanceResultsAdapterRevised() = default;
  // Copies of the paths of each hand-in go to `handed` as well.
  explicit ClearanceResultsAdapterRevised(std::shared_ptr<HandedPaths> handed) : m_handed(std::move(handed)) {}
  void begin(const std::vector<ComputationRequest>& requests) override;
  // Moves paths and requests out; the computed pairs stay until the next begin.
  ComputationResult take_results() override;
  void add_paths(const ClearancePathRecordLists& paths_by_target, std::uint32_t source,
                 bool galop_pass) override;
  void add_filled_paths(const ClearancePathRecordLists& paths_by_target,
                        const std::vector<std::uint32_t>& filled, std::uint32_t source,
                        bool galop_pass) override;
  bool is_computed(std::uint32_t a, std::uint32_t b) const override;
  bool passes_paths_on() const override { return m_handed != nullptr; }
  void begin_turns(std::size_t count) override;
  void ready(std::size_t turn, std::vector<ContextPath>&& paths) override;
  void end_turns() override;

  const std::vector<ContextPath>& paths() const { return m_paths; }

 private:
  void add_list(const std::vector<ClearancePathRecord>& list, std::uint32_t source,
                std::uint32_t target);
  void hand_on(std::size_t from);

  std::shared_ptr<HandedPaths> m_handed;
  std::uint64_t m_next_place = 0;   // of the next hand-in among those passed on
  std::uint64_t m_turns_from = 0;   // the place of turn 0
  bool m_in_turns = false;
  std::vector<ComputationRequest> m_requests;
  std::vector<ContextPath> m_paths;
  std::unordered_set<ElectricEntityKey, OrderIndependentHash, OrderIndependentCompare> m_computed;
};

}  // namespace KestElectrics
