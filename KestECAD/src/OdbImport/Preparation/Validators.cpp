/*
 * Checks that the names and numbers by which the parts of a parsed ODB++ job refer to each other
 * can be resolved, and stops at the first that cannot by throwing. Symbol use becomes a graph with
 * one node per job symbol, which is then searched for cycles. Component pins are held against the
 * packages of the step the components belong to; this is the one check that changes the job,
 * because repeated pins are cleared with a warning instead of refused. Attribute tables are
 * checked for repeated entries. The validators share no state beyond the job.
 */
#include "KestECAD/src/OdbImport/Preparation/Validators.h"

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <utility>

#include "KestECAD/src/OdbImport/OdbImportExceptionRelease.h"
#include "KestECAD/src/OdbImport/StandardSymbol.h"
#include "foundation/logging/Logger.h"
#include "foundation/text/TextUtils.h"

namespace KestECAD {

// Visits each node at most once over all start nodes. on_path marks the nodes still on the stack,
// and an edge to one of them closes a cycle: with edges 0 to 1, 1 to 2 and 2 to 0, the search
// stands on 2 and meets 0 on the path. With edges 0 to 1, 0 to 2, 1 to 3 and 2 to 3, node 3 has
// already left the path when 2 reaches it, so shared use is no cycle.
bool SymbolGraph::has_cycle() const {
  const size_t n = m_successors.size();
  std::vector<bool> visited(n, false);
  std::vector<bool> on_path(n, false);
  // (node, position of the next successor to look at)
  std::vector<std::pair<std::uint32_t, size_t>> stack;
  for (std::uint32_t start = 0; start < n; ++start) {
    if (visited[start]) continue;
    visited[start] = true;
    on_path[start] = true;
    stack.emplace_back(start, 0);
    while (!stack.empty()) {
      auto& [node, next] = stack.back();
      const auto& successors = m_successors[node];
      if (next == successors.size()) {
        on_path[node] = false;
        stack.pop_back();
        continue;
      }
      // The position must advance before the push below, because emplace_back may move the stack's
      // storage and leave node and next dangling.
      const std::uint32_t successor = successors[next++];
      if (successor >= n) continue;
      // This test has to come before the visited test: a node on the path is also visited, so the
      // other order would skip over every cycle.
      if (on_path[successor]) return true;
      if (visited[successor]) continue;
      visited[successor] = true;
      on_path[successor] = true;
      stack.emplace_back(successor, 0);
    }
  }
  return false;
}

// Symbols are collected first and in table order, so an index below symbol_count is also that
// symbol's graph node. Layer features follow; their symbol names must resolve too, but nothing can
// contain a layer, so they add no edges.
void FeatureValidator::validate() {
  std::vector<const Features*> collected;
  for (const auto& [name, features] : m_job.symbols) collected.push_back(&features);
  for (const auto& layer : m_job.layers) {
    if (layer.context != OdbLayerContext::Board) continue;
    for (const auto& entry : layer.step_layers) collected.push_back(&entry.features);
  }
  const size_t symbol_count = m_job.symbols.size();
  SymbolGraph graph(symbol_count);
  // The table's keys are unique without regard to case, so a name finds at most one.
  std::map<std::wstring, std::uint32_t, KestUtil::CaseInsensitiveLess> numbers;
  for (const auto& [name, unused] : m_job.symbols)
    numbers.emplace(name, static_cast<std::uint32_t>(numbers.size()));
  for (size_t i = 0; i < collected.size(); ++i) {
    const Features& features = *collected[i];
    for (const auto& [serial, symbol] : features.symbols) {
      // Standard names need no entry in the symbol table. The call itself throws for a standard
      // family that is not supported, which ends the validation.
      if (is_standard_symbol(symbol.name)) continue;
      const auto found = numbers.find(symbol.name);
      const std::optional<std::uint32_t> number =
          found == numbers.end() ? std::nullopt : std::optional<std::uint32_t>(found->second);
      if (!number)
        throw OdbImportExceptionRelease(KEST_ODB_SITE, features.file_name, symbol.line)
            .with_reason(L"The symbol check found no symbol named '" + symbol.name + L"' in the job");
      if (i < symbol_count) graph.add_edge(static_cast<std::uint32_t>(i), *number);
    }
  }
  if (graph.has_cycle())
    throw OdbImportExceptionRelease(KEST_ODB_SITE).with_reason(L"The symbol check found symbols that contain each other");
}

namespace {
std::wstring odb_quoted_file_name(const std::wstring& name) {
  std::wstring quoted = L"\"";
  for (wchar_t c : name) {
    if (c == L'"' || c == L'\\') quoted += L'\\';
    quoted += c;
  }
  return quoted + L"\"";
}
}  // namespace

void PinValidator::validate() {
  for (auto& layer : m_job.layers) {
    if (layer.context != OdbLayerContext::Board || layer.type != OdbLayerType::Components) continue;
    for (auto& entry : layer.step_layers)
      for (auto& component : entry.components.components)
        check_component(entry.components, component, entry.step_index);
  }
}

// Range errors throw, while a pin used twice only costs the component its pin references. The
// range check covers all toeprints before the duplicates are acted on, so a bad pin after a
// repeated one still throws.
void PinValidator::check_component(const LayerComponents& components, OdbComponent& component,
                                   std::int64_t step) {
  const auto& packages = m_job.steps.at(static_cast<size_t>(step)).eda_data.packages;
  // A negative number becomes a very large unsigned one, so the single comparison with the size
  // refuses it as well.
  const auto package = static_cast<std::uint32_t>(component.package);
  if (package >= packages.size())
    throw OdbImportExceptionRelease(KEST_ODB_SITE, components.file, component.line)
        .with_reason(L"The pin check found no package " + std::to_wstring(package) + L" for component '" +
                     component.name + L"' in the EDA data");
  const size_t pin_count = packages[package].pins.size();
  std::vector<bool> used(pin_count, false);
  bool duplicate = false;
  for (const auto& toeprint : component.toeprints) {
    const auto pin = static_cast<std::uint32_t>(toeprint.pin);
    if (pin >= pin_count)
      throw OdbImportExceptionRelease(KEST_ODB_SITE, components.file, component.line)
          .with_reason(L"The pin check found no pin " + std::to_wstring(pin) + L" in the package of component '" +
                       component.name + L"'");
    if (used[pin]) duplicate = true;
    used[pin] = true;
  }
  if (!duplicate) return;
  // Every toeprint loses its pin, not just the repeated ones: pins 0, 1, 1 become -1, -1, -1. A
  // second run over the same job would throw here, since -1 converts to 4294967295 in the range
  // check.
  for (auto& toeprint : component.toeprints) toeprint.pin = -1;
  KestUtil::get_logger()->log_warning(
      L"KestECAD", L"Component '" + component.name +
                       L"' contains invalid pin references, they cannot be assigned to their nets ('" +
                       odb_quoted_file_name(components.file) + L"' in line " +
                       std::to_wstring(component.line) + L")");
}

namespace {
OdbImportExceptionRelease odb_attribute_refusal(OdbRaiseSite site, const std::wstring& file, const std::wstring& what) {
  OdbImportExceptionRelease refusal(site);
  refusal.with_reason(L"The attribute check found " + what + L" in " + (file.empty() ? L"a job file" : file));
  return refusal;
}

// Serial and name must each be unique within one table; names that differ only in case count as
// different.
void odb_check_names(const std::vector<AttributeLookupEntry>& entries, const std::wstring& file) {
  std::set<std::uint32_t> serials;
  std::set<std::wstring> names;
  for (const auto& entry : entries) {
    if (!serials.insert(entry.serial).second || !names.insert(entry.text).second)
      throw odb_attribute_refusal(KEST_ODB_SITE, file, L"the attribute name '" + entry.text + L"' (" +
                                                           std::to_wstring(entry.serial) + L") twice");
  }
}

// Only the serials must be unique here; the same text may stand under several numbers.
void odb_check_texts(const std::vector<AttributeLookupEntry>& entries, const std::wstring& file) {
  std::set<std::uint32_t> serials;
  for (const auto& entry : entries)
    if (!serials.insert(entry.serial).second)
      throw odb_attribute_refusal(KEST_ODB_SITE, file,
                                  L"the attribute text number " + std::to_wstring(entry.serial) + L" twice");
}

void odb_check_profile(const Features& profile) {
  if (!profile.attribute_names.empty() || !profile.attribute_texts.empty())
    throw odb_attribute_refusal(KEST_ODB_SITE, profile.file_name, L"attributes in a profile");
}
}  // namespace

void AttributeValidator::validate(const OdbJob& job) const {
  for (const auto& [name, features] : job.symbols) {
    odb_check_names(features.attribute_names, features.file_name);
    odb_check_texts(features.attribute_texts, features.file_name);
  }
  for (const auto& step : job.steps) {
    odb_check_names(step.eda_data.net_attribute_names, step.eda_data.file);
    odb_check_texts(step.eda_data.net_attribute_texts, step.eda_data.file);
    odb_check_profile(step.profile);
  }
  // Layers of every context are checked here, unlike in the symbol and pin checks, which look at
  // board layers only.
  for (const auto& layer : job.layers) {
    for (const auto& entry : layer.step_layers) {
      odb_check_names(entry.components.attribute_names, entry.components.file);
      odb_check_texts(entry.components.attribute_texts, entry.components.file);
      odb_check_names(entry.features.attribute_names, entry.features.file_name);
      odb_check_texts(entry.features.attribute_texts, entry.features.file_name);
      odb_check_profile(entry.profile);
    }
  }
}

}  // namespace KestECAD
