#pragma once
// Reference checks of a parsed job: symbol references and symbol cycles, component package
// and pin references, attribute lookup tables.

#include <cstdint>
#include <vector>

#include "KestECAD/src/OdbImport/Parser/OdbJob.h"

namespace KestECAD {

// Nodes are the job's symbols in table order.
class SymbolGraph {
 public:
  explicit SymbolGraph(size_t node_count) : m_successors(node_count) {}

  void add_edge(std::uint32_t from, std::uint32_t to) { m_successors.at(from).push_back(to); }
  // Depth-first search with an explicit stack, so a long chain cannot exhaust the call stack.
  bool has_cycle() const;

 private:
  std::vector<std::vector<std::uint32_t>> m_successors;
};

class FeatureValidator {
 public:
  explicit FeatureValidator(OdbJob& job) : m_job(job) {}
  void validate();

 private:
  OdbJob& m_job;
};

class PinValidator {
 public:
  explicit PinValidator(OdbJob& job) : m_job(job) {}
  void validate();

 private:
  void check_component(const LayerComponents& components, OdbComponent& component, std::int64_t step);

  OdbJob& m_job;
};

class AttributeValidator {
 public:
  void validate(const OdbJob& job) const;
};

}  // namespace KestECAD
