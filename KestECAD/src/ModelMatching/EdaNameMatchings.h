#pragma once
// The table that assigns 3D model files to PCB components by package and part name, and the
// reader of the two- and three-column CSV mapping files.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "foundation/math/Vector.h"

namespace KestUtil {
class CsvImport;
}

namespace KestECAD {

struct EdaNameMatching {
  std::wstring package_name;  // "*" for any package
  std::wstring part_name;     // "*" for any part
  std::wstring model_file;    // as the source gives it
  // Model origin relative to the component origin in millimetres, in the component's frame.
  std::optional<KestMath::Vec3d> offset;
  // Rotation angles about x, y and z in degrees.
  std::optional<KestMath::Vec3d> rotation;
};

// Same file and placements that agree within 0.01 per component.
bool same_matching(const EdaNameMatching& a, const EdaNameMatching& b);

class EdaNameMatchings {
 public:
  struct Key {
    std::wstring package_name;
    std::wstring part_name;
    bool operator==(const Key&) const = default;
  };
  struct KeyView {
    std::wstring_view package_name;
    std::wstring_view part_name;
  };
  struct KeyHash {
    using is_transparent = void;
    std::size_t operator()(const Key& key) const;
    std::size_t operator()(const KeyView& key) const;
  };
  struct KeyEqual {
    using is_transparent = void;
    bool operator()(const Key& a, const Key& b) const { return a == b; }
    bool operator()(const Key& a, const KeyView& b) const;
    bool operator()(const KeyView& a, const Key& b) const { return (*this)(b, a); }
  };
  using Entries = std::unordered_map<Key, EdaNameMatching, KeyHash, KeyEqual>;
  struct NameHash {
    std::size_t operator()(const std::wstring& name) const;
  };

  // The three offers share one rule: a new key is inserted; an equal entry under the key
  // changes nothing; a different one leaves the stored entry and marks the package ambiguous.
  void add(std::wstring package_name, std::wstring part_name, std::wstring model_file);
  void add(std::wstring package_name, std::wstring model_file);
  void add(std::wstring package_name, std::wstring model_file, KestMath::Vec3d offset,
           KestMath::Vec3d rotation);

  bool contains(const std::wstring& package_name, const std::wstring& part_name) const;
  // The entry that applies to a component: none for an ambiguous package, else (package,
  // part), then (package, "*") unless part is "*", then ("*", part). Valid while the table
  // is unchanged.
  const EdaNameMatching* find(const std::wstring& package_name,
                              const std::wstring& part_name) const;
  // The number of ambiguous packages.
  std::size_t invalid_count() const { return m_ambiguous_packages.size(); }

  const Entries& entries() const { return m_entries; }
  const std::unordered_set<std::wstring, NameHash>& ambiguous_packages() const {
    return m_ambiguous_packages;
  }
  // The entries ordered by package and part name, for callers that need a fixed order.
  std::vector<EdaNameMatching> sorted_entries() const;

 private:
  void offer(EdaNameMatching entry);
  const EdaNameMatching* lookup(std::wstring_view package_name,
                                std::wstring_view part_name) const;

  Entries m_entries;
  std::unordered_set<std::wstring, NameHash> m_ambiguous_packages;
};

// Reads a two-column (package, model) or three-column (package, part, model) CSV file; the
// first row of a key wins. Takes ownership of the reader and releases it before returning.
// Failures: "Failed to import CSV file: <reason>" and "Failed to parse CSV file: invalid
// column count".
EdaNameMatchings read_csv_name_matchings(std::unique_ptr<KestUtil::CsvImport> reader);

}  // namespace KestECAD
