/*
 * Keeps the table of model files under (package, part) keys, where "*" stands for any package or
 * part. The add overloads all go through offer, which keeps the first entry of a key and marks the
 * package ambiguous when a later entry disagrees; find then applies the fallback order and gives
 * nothing for such a package. read_csv_name_matchings fills a table from CSV rows and tests
 * contains before each add, so repeated rows there are dropped instead of causing ambiguity. The
 * unordered map gives no fixed order, which is why sorted_entries exists.
 */
#include "KestECAD/src/ModelMatching/EdaNameMatchings.h"

#include <algorithm>
#include <stdexcept>
#include <tuple>

#include "KestECAD/src/EcadText/EcadTextSupport.h"
#include "foundation/fileformats/CsvImport.h"

namespace KestECAD {

namespace {

// One tolerance serves both offsets in millimetres and angles in degrees. Angles are not wrapped
// for the comparison, so 0 and 359.999 count as different.
constexpr double matching_tolerance = 0.01;

bool same_placement(const std::optional<KestMath::Vec3d>& a,
                    const std::optional<KestMath::Vec3d>& b) {
  // An entry with a placement never equals one without, even when both name the same file.
  if (a.has_value() != b.has_value()) return false;
  return !a || a->equals_within(*b, matching_tolerance);
}

// Key and KeyView must hash alike, or lookups by view would miss stored keys, so both go through
// here. Doubling the part's hash keeps a plain XOR from giving 0 for each pair of equal names and
// the same value for (A, B) and (B, A).
std::size_t key_hash(std::wstring_view package, std::wstring_view part) {
  return static_cast<std::size_t>(fnv1a_utf16(package) ^ (fnv1a_utf16(part) * 2));
}

}  // namespace

bool same_matching(const EdaNameMatching& a, const EdaNameMatching& b) {
  return a.model_file == b.model_file && same_placement(a.offset, b.offset) &&
         same_placement(a.rotation, b.rotation);
}

std::size_t EdaNameMatchings::KeyHash::operator()(const Key& key) const {
  return key_hash(key.package_name, key.part_name);
}

std::size_t EdaNameMatchings::KeyHash::operator()(const KeyView& key) const {
  return key_hash(key.package_name, key.part_name);
}

bool EdaNameMatchings::KeyEqual::operator()(const Key& a, const KeyView& b) const {
  return a.package_name == b.package_name && a.part_name == b.part_name;
}

std::size_t EdaNameMatchings::NameHash::operator()(const std::wstring& name) const {
  return static_cast<std::size_t>(fnv1a_utf16(name));
}

void EdaNameMatchings::offer(EdaNameMatching entry) {
  const auto found = m_entries.find(KeyView{entry.package_name, entry.part_name});
  if (found == m_entries.end()) {
    // The key copies the names before the entry is moved into the map; both hold them afterwards.
    Key key{entry.package_name, entry.part_name};
    m_entries.emplace(std::move(key), std::move(entry));
    return;
  }
  // The stored entry stays in m_entries and shows up in entries() and sorted_entries(); it is find
  // that hides it.
  if (!same_matching(found->second, entry)) m_ambiguous_packages.insert(std::move(entry.package_name));
}

void EdaNameMatchings::add(std::wstring package_name, std::wstring part_name,
                           std::wstring model_file) {
  offer({std::move(package_name), std::move(part_name), std::move(model_file), std::nullopt,
         std::nullopt});
}

void EdaNameMatchings::add(std::wstring package_name, std::wstring model_file) {
  offer({std::move(package_name), L"*", std::move(model_file), std::nullopt, std::nullopt});
}

void EdaNameMatchings::add(std::wstring package_name, std::wstring model_file,
                           KestMath::Vec3d offset, KestMath::Vec3d rotation) {
  offer({std::move(package_name), L"*", std::move(model_file), offset, rotation});
}

const EdaNameMatching* EdaNameMatchings::lookup(std::wstring_view package_name,
                                                std::wstring_view part_name) const {
  const auto found = m_entries.find(KeyView{package_name, part_name});
  return found == m_entries.end() ? nullptr : &found->second;
}

bool EdaNameMatchings::contains(const std::wstring& package_name,
                                const std::wstring& part_name) const {
  return lookup(package_name, part_name) != nullptr;
}

const EdaNameMatching* EdaNameMatchings::find(const std::wstring& package_name,
                                              const std::wstring& part_name) const {
  // Tested first, so a conflict under one part name hides the package for all its parts and also
  // blocks the fallback to ("*", part).
  if (m_ambiguous_packages.count(package_name) != 0) return nullptr;
  if (const EdaNameMatching* exact = lookup(package_name, part_name)) return exact;
  // A query for part "*" has just been answered by the exact lookup; going on would reach a ("*",
  // "*") entry.
  if (part_name == L"*") return nullptr;
  if (const EdaNameMatching* any_part = lookup(package_name, L"*")) return any_part;
  return lookup(L"*", part_name);
}

std::vector<EdaNameMatching> EdaNameMatchings::sorted_entries() const {
  std::vector<EdaNameMatching> out;
  out.reserve(m_entries.size());
  for (const auto& [key, entry] : m_entries) out.push_back(entry);
  std::sort(out.begin(), out.end(), [](const EdaNameMatching& a, const EdaNameMatching& b) {
    return std::tie(a.package_name, a.part_name) < std::tie(b.package_name, b.part_name);
  });
  return out;
}

EdaNameMatchings read_csv_name_matchings(std::unique_ptr<KestUtil::CsvImport> reader) {
  std::unique_ptr<KestUtil::CsvTable> table;
  try {
    // Thrown inside the try block so that a null reader gets the same message prefix as a failed
    // import.
    if (!reader) throw std::runtime_error("no file");
    table = reader->import();
    reader.reset();
  } catch (const std::runtime_error& e) {
    throw std::runtime_error(std::string("Failed to import CSV file: ") + e.what());
  }

  EdaNameMatchings matchings;
  const std::size_t rows = table->rows().size();
  // An empty file gives an empty table; tested before the column count, which would otherwise
  // refuse it.
  if (rows == 0) return matchings;
  // Rows read as evened out to the widest one.
  const std::size_t columns = table->width();
  const auto cell = [&](std::size_t row, std::size_t column) -> const std::wstring& {
    return table->cell(row, column).text();
  };
  // The widest row decides for the whole file: one row of three cells makes all rows read as
  // package, part and model.
  if (columns == 2) {
    for (std::size_t r = 0; r < rows; ++r) {
      const std::wstring& package = cell(r, 0);
      const std::wstring& model = cell(r, 1);
      // With rows "R0603, a" and "R0603, b" the second is skipped here. Passed on to add, it would
      // mark R0603 ambiguous and find would return neither.
      if (package.empty() || model.empty() || matchings.contains(package, L"*")) continue;
      matchings.add(package, model);
    }
  } else if (columns == 3) {
    for (std::size_t r = 0; r < rows; ++r) {
      std::wstring package = cell(r, 0);
      std::wstring part = cell(r, 1);
      const std::wstring& model = cell(r, 2);
      if (model.empty() || (package.empty() && part.empty())) continue;
      // Replaced before the contains test, so that an empty cell and a written "*" share one key.
      if (package.empty()) package = L"*";
      if (part.empty()) part = L"*";
      if (matchings.contains(package, part)) continue;
      matchings.add(std::move(package), std::move(part), model);
    }
  } else {
    throw std::runtime_error("Failed to parse CSV file: invalid column count");
  }
  return matchings;
}

}  // namespace KestECAD
