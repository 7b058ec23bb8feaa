#pragma once
// Which pre-computed component file stands for which footprint and part name pair of a board:
// by name under ten options, or through a package-to-model table. The user interface stores
// the options, scans the component folder and edits the options (the abstract operations).

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "KestECAD/src/OdbImport/Parser/OdbJob.h"

namespace KestECAD {

class EdaNameMatchings;

class OdbNameMatching {
 public:
  // Defaults as a missing setting gives them.
  struct MatchingOptions {
    bool IgnoreUpperLowerCase = false;  // names and keys compared upper-cased
    bool OdbPackageName = true;         // the footprint name is tried
    bool OdbPartName = true;            // the part name is tried
    bool OdbIgnoreSuffix = true;        // ... also without its last "_" suffix
    bool OdbSubstring = false;          // a key may lie inside the board's name
    bool CadFilename = true;            // file base names are keys
    bool CadAttributes = true;          // the files' attributes are keys
    bool CadIgnoreSuffix = true;        // keys also without their last "_" suffix
    bool CadReplaceDots = true;         // keys also with every "." replaced by "_"
    bool CadSubstring = false;          // the board's name may lie inside a key

    bool operator==(const MatchingOptions&) const = default;
  };

  // `file_type_pattern`: an expression over a whole file name whose group 1 is the name
  // without its extension. `entries` is not owned and must outlive the object.
  OdbNameMatching(std::wstring file_type_pattern, std::vector<ComponentMatching>* entries);
  virtual ~OdbNameMatching() = default;
  OdbNameMatching(const OdbNameMatching&) = delete;
  OdbNameMatching& operator=(const OdbNameMatching&) = delete;

  virtual void load_settings() = 0;
  virtual void save_settings() = 0;
  // Fills the component file names and the attribute map from the component folder.
  virtual void scan_component_files() = 0;
  // Lets the user edit the options.
  virtual void edit_options() = 0;

  // Matches every entry without a file by the name rules.
  void match_all();
  // Matches every entry without a file through the table, copying its placement.
  void apply_name_matchings(const EdaNameMatchings& table);
  void clear_matches();
  // Sets the entry's file; the placement of a matching file no longer applies.
  static void set_component_file(ComponentMatching& entry, const std::wstring& name);
  // The name when it is a component file name exactly.
  std::optional<std::wstring> find(const std::wstring& name) const;
  bool has_entries() const { return !m_component_files.empty(); }
  const std::set<std::wstring>& component_files() const { return m_component_files; }
  const std::map<std::wstring, std::wstring>& attribute_files() const { return m_attribute_files; }
  std::vector<ComponentMatching>& entries() { return *m_entries; }

  MatchingOptions options;

 protected:
  std::wstring m_file_type_pattern;
  std::vector<ComponentMatching>* m_entries;
  std::set<std::wstring> m_component_files;                // base names of the files
  std::map<std::wstring, std::wstring> m_attribute_files;  // attribute -> base name
};

// "^(.+)_[^_]+$": the name before its last "_" when something other than "_" follows it.
std::optional<std::wstring> without_name_suffix(const std::wstring& name);

}  // namespace KestECAD
