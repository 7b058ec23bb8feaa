/*
 * Stands in for path computation in tests of code that asks for paths per pair of entities, and
 * supplies a folder for the files written. A test fills the fetcher's map, passes the fetcher to
 * the code under test and then reads back which pairs were requested, in order. Both fetch methods
 * end in one lookup, so a request is logged once whichever is called.
 */
#pragma once
// Path fetchers with prepared answers, for the export writers.

#include <stdlib.h>

#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "QuorlitexCore/src/Computation/PathsFetcher.h"
#include "foundation/text/TextUtils.h"

namespace QuorlitexCoreTest {

// A fresh folder under the temporary directory, removed with its content.
class ScratchFolder {
 public:
  ScratchFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "quorlitex-export-XXXXXX").string();
    // mkdtemp overwrites the six X in place, so the template has to be a writable string; m_path
    // then takes the name really created.
    if (!mkdtemp(pattern.data())) throw std::runtime_error("no scratch folder");
    m_path = pattern;
  }
  ~ScratchFolder() {
    std::error_code ignored;
    // The error_code overload reports a failed removal instead of throwing, since an exception
    // leaving a destructor ends the program.
    std::filesystem::remove_all(m_path, ignored);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  std::filesystem::path path(const std::string& name) const { return m_path / name; }
  std::wstring file(const std::string& name) const { return KestUtil::from_path(m_path / name); }

 private:
  std::filesystem::path m_path;
};

// Lists and violation values per (source id, target id); records the pairs asked for.
class ListFetcher final : public QuorlitexCore::Computation::PathsFetcher {
 public:
  using Pair = std::pair<int, int>;
  std::map<Pair, QuorlitexCore::Computation::PathListsWithViolations> lists;
  std::vector<Pair> asked;
  // Not owned: the vector must outlive the fetcher's last call.
  std::vector<Pair>* record = nullptr;  // also kept here, when set

  QuorlitexCore::Computation::PathLists fetch_paths(const KestElectrics::Context* c,
                                                    const KestElectrics::ElectricEntityId& source,
                                                    const KestElectrics::ElectricEntityId& target) override {
    const auto l = fetch_paths_with_violations(c, source, target);
    return {l.first, l.second};
  }
  QuorlitexCore::Computation::PathListsWithViolations fetch_paths_with_violations(
      const KestElectrics::Context*, const KestElectrics::ElectricEntityId& source,
      const KestElectrics::ElectricEntityId& target) override {
    asked.emplace_back(source, target);
    if (record) record->emplace_back(source, target);
    // The order of the pair counts: an entry for (1, 2) does not answer (2, 1). An unlisted pair
    // gets empty lists, not an error.
    const auto it = lists.find({source, target});
    return it == lists.end() ? QuorlitexCore::Computation::PathListsWithViolations{} : it->second;
  }
};

class FixedRequirement final : public QuorlitexCore::Computation::RequirementsFetcher {
 public:
  double value = 2.5;
  double get_required_distance(const QuorlitexCore::PathResult&) override { return value; }
};

}  // namespace QuorlitexCoreTest
