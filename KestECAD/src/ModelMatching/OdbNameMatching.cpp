/*
 * Assigns component files to the footprint and part name pairs of a board. match_all builds six
 * key maps from the scanned file names and attributes, then tries each entry's names against them
 * in passes, from exact matches to substrings; apply_name_matchings instead asks a
 * package-to-model table and copies the placement too. Both leave entries that already have a file
 * alone, so they can run one after the other and the earlier result stands until clear_matches
 * empties it.
 */
#include "KestECAD/src/ModelMatching/OdbNameMatching.h"

#include <array>
#include <regex>

#include "KestECAD/src/ModelMatching/EdaNameMatchings.h"
#include "foundation/text/TextUtils.h"

namespace KestECAD {

namespace {

using KeyMap = std::map<std::wstring, std::wstring>;

// ECMAScript's "." stops at line terminators.
bool is_line_terminator(wchar_t c) { return c == L'\n' || c == L'\r' || c == 0x2028 || c == 0x2029; }

// The key maps for one run of match_all. A map whose options are off stays empty, and match_all
// skips empty maps, so the Cad options for names, attributes, suffixes and dots need no further
// test there.
class KeyMaps {
 public:
  KeyMaps(const std::set<std::wstring>& files, const KeyMap& attributes,
          const OdbNameMatching::MatchingOptions& o)
      : m_upper(o.IgnoreUpperLowerCase) {
    if (o.CadFilename) {
      for (const std::wstring& name : files) insert(maps[0], name, name);
    }
    if (o.CadAttributes) {
      for (const auto& [key, file] : attributes) insert(maps[1], key, file);
    }
    if (o.CadIgnoreSuffix && o.CadFilename) {
      for (const std::wstring& name : files) {
        // Names that differ in their suffix alone meet here: "R_1" and "R_2" both give the key
        // "R", which becomes ambiguous.
        if (auto stem = without_name_suffix(name)) insert(maps[2], *stem, name);
      }
    }
    if (o.CadIgnoreSuffix && o.CadAttributes) {
      for (const auto& [key, file] : attributes) {
        if (auto stem = without_name_suffix(key)) insert(maps[3], *stem, file);
      }
    }
    if (o.CadReplaceDots && o.CadFilename) {
      for (const std::wstring& name : files) {
        // Names without a dot would repeat the keys of the first map, so they are left out.
        if (name.find(L'.') != std::wstring::npos) insert(maps[4], dots_replaced(name), name);
      }
    }
    if (o.CadReplaceDots && o.CadAttributes) {
      for (const auto& [key, file] : attributes) {
        if (key.find(L'.') != std::wstring::npos) insert(maps[5], dots_replaced(key), file);
      }
    }
  }

  // T, A, T', A', T'', A''.
  std::array<KeyMap, 6> maps;

 private:
  static std::wstring dots_replaced(std::wstring name) {
    KestUtil::replace_char(name, L'.', L'_');
    return name;
  }
  // A key met twice is ambiguous: its file becomes empty.
  void insert(KeyMap& map, const std::wstring& key, const std::wstring& file) {
    // Folding comes before the insertion, so "abc" and "ABC" collide when case is ignored. A third
    // insertion finds the key present and leaves its file empty.
    const auto [at, inserted] = map.emplace(m_upper ? KestUtil::to_upper(key) : key, file);
    if (!inserted) at->second.clear();
  }

  bool m_upper;
};

// The entry of the map that the name finds under the rule kind (0 exact, 1 the name inside a
// key, 2 a key inside the name); end() when none.
KeyMap::const_iterator look_up(const KeyMap& map, const std::wstring& name, int kind) {
  if (kind == 0) return map.find(name);
  for (auto it = map.begin(); it != map.end(); ++it) {
    const std::wstring& key = it->first;
    // The map is ordered, so among several keys that contain the name the first in sort order
    // wins, not the closest one.
    if (kind == 1 && key.size() >= name.size() && key.find(name) != std::wstring::npos) return it;
    if (kind == 2 && name.find(key) != std::wstring::npos) return it;
  }
  return map.end();
}

}  // namespace

std::optional<std::wstring> without_name_suffix(const std::wstring& name) {
  const std::size_t last = name.rfind(L'_');
  // "R_0603_A" gives "R_0603", while "_A" has nothing before the underscore and "A_" nothing after
  // it, so both give no stem.
  if (last == std::wstring::npos || last == 0 || last + 1 == name.size()) return std::nullopt;
  std::wstring stem = name.substr(0, last);
  // The stem stands for the ".+" of the pattern and so may hold no line terminator; the suffix,
  // matched by "[^_]+", may.
  for (wchar_t c : stem) {
    if (is_line_terminator(c)) return std::nullopt;
  }
  return stem;
}

OdbNameMatching::OdbNameMatching(std::wstring file_type_pattern, std::vector<ComponentMatching>* entries)
    : m_file_type_pattern(std::move(file_type_pattern)), m_entries(entries) {}

void OdbNameMatching::set_component_file(ComponentMatching& entry, const std::wstring& name) {
  entry.component_file = name;
  // The placement came with the previous file and would shift the new one wrongly.
  entry.offset.reset();
  entry.rotation.reset();
}

void OdbNameMatching::clear_matches() {
  for (ComponentMatching& entry : *m_entries) set_component_file(entry, {});
}

std::optional<std::wstring> OdbNameMatching::find(const std::wstring& name) const {
  // Compares exactly, whatever IgnoreUpperLowerCase says.
  if (m_component_files.count(name) == 0) return std::nullopt;
  return name;
}

void OdbNameMatching::match_all() {
  const KeyMaps keys(m_component_files, m_attribute_files, options);
  // Must fold just as KeyMaps folds its keys, or no name with lower-case letters would be found
  // when case is ignored.
  const auto fold = [this](const std::wstring& name) {
    return options.IgnoreUpperLowerCase ? KestUtil::to_upper(name) : name;
  };
  for (ComponentMatching& entry : *m_entries) {
    if (!entry.component_file.empty()) continue;
    // The names tried in every pass, in order.
    std::vector<std::wstring> names;
    if (options.OdbPackageName) names.push_back(fold(entry.footprint_name));
    if (options.OdbPartName) names.push_back(fold(entry.part_name));
    if (options.OdbPackageName && options.OdbIgnoreSuffix) {
      if (auto stem = without_name_suffix(entry.footprint_name)) names.push_back(fold(*stem));
    }
    if (options.OdbPartName && options.OdbIgnoreSuffix) {
      if (auto stem = without_name_suffix(entry.part_name)) names.push_back(fold(*stem));
    }
    bool done = false;
    // Three rules times six maps: pass 8 is kind 1 on map 2, the stems of the file names. All
    // exact passes come before any substring pass, and within a pass all names are tried before
    // the next map, so a part name equal to a file name beats a footprint name equal to an
    // attribute.
    for (int pass = 0; pass < 18 && !done; ++pass) {
      const int kind = pass / 6;
      const KeyMap& map = keys.maps[static_cast<std::size_t>(pass % 6)];
      if ((kind == 1 && !options.CadSubstring) || (kind == 2 && !options.OdbSubstring) || map.empty())
        continue;
      for (const std::wstring& name : names) {
        const auto hit = look_up(map, name, kind);
        if (hit == map.end()) continue;
        // An ambiguous key stops the search too, leaving the entry unmatched.
        set_component_file(entry, hit->second);
        done = true;
        break;
      }
    }
  }
}

void OdbNameMatching::apply_name_matchings(const EdaNameMatchings& table) {
  std::optional<std::wregex> pattern;
  try {
    pattern.emplace(m_file_type_pattern, std::regex::ECMAScript | std::regex::icase);
  } catch (const std::regex_error&) {
    // No pattern: only model file names that are component names themselves match.
  }
  // The component file the table names for the pair, with the table entry.
  const auto resolve = [&](const std::wstring& package, const std::wstring& part)
      -> std::optional<std::pair<std::wstring, const EdaNameMatching*>> {
    const EdaNameMatching* e = table.find(package, part);
    if (e == nullptr) return std::nullopt;
    // The model name as written goes first, then group 1 of the pattern, so a table entry
    // "C0603.stp" can find the component file "C0603". Case matters here; the options play no
    // part.
    if (m_component_files.count(e->model_file) != 0) return std::pair{e->model_file, e};
    std::wsmatch m;
    if (pattern && pattern->mark_count() >= 1 && std::regex_search(e->model_file, m, *pattern) &&
        m[1].matched && m_component_files.count(m[1].str()) != 0)
      return std::pair{m[1].str(), e};
    return std::nullopt;
  };
  for (ComponentMatching& entry : *m_entries) {
    if (!entry.component_file.empty()) continue;
    auto found = resolve(entry.footprint_name, entry.part_name);
    if (!found) {
      // Also reached when the table has an entry for the full footprint name but its file is not
      // among the component files. The part name keeps its suffix.
      if (auto stem = without_name_suffix(entry.footprint_name)) found = resolve(*stem, entry.part_name);
    }
    if (!found) continue;
    // Assigned directly, since set_component_file would clear a placement. A table entry without
    // one leaves both fields empty.
    entry.component_file = found->first;
    entry.offset = found->second->offset;
    entry.rotation = found->second->rotation;
  }
}

}  // namespace KestECAD
