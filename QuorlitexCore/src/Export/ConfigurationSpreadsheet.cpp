/*
 * Exchanges a context's distance values with a workbook holding one square matrix per value, named
 * by entity along the first row and column, plus a groove width. Writing fills the cells below the
 * diagonal, one for each pair of entities. Reading recognises two layouts, validates the sheets,
 * then matches their columns to the context's entities by name. It works on a copy of the context,
 * makes the creepage values monotonic there and assigns the copy back only on success. Problems
 * are collected as messages for the caller. A separate function fills the two ECAD values from
 * board rules.
 */
#include "QuorlitexCore/src/Export/ConfigurationSpreadsheet.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cwchar>
#include <optional>

#include "electrics/src/Entities/ElectricEntity.h"
#include "electrics/src/Materials/MaterialGroups.h"
#include "foundation/spreadsheet/SpreadsheetReader.h"
#include "foundation/spreadsheet/SpreadsheetWriter.h"
#include "foundation/text/TextUtils.h"

namespace QuorlitexCore {

namespace {

using KestElectrics::Context;
using KestUtil::ExcelLoader::Sheet;

// text() returns a reference, so its fallback must be an object that outlives the call.
const std::wstring kEmpty;
const wchar_t kGrooveWidth[] = L"Groove Width";

// Each entry ties a sheet position and name to a value index of the context. write() appends
// sheets in this order while reading looks them up by position, so the order of the list and the
// positions must agree.
const std::vector<SheetBinding>& current_bindings() {
  static const std::vector<SheetBinding> bindings = {{0, L"Clearance", Context::Clearance},
                                                     {1, L"Creepage I", Context::CreepageI},
                                                     {2, L"Creepage II", Context::CreepageII},
                                                     {3, L"Creepage IIIa", Context::CreepageIIIa},
                                                     {4, L"Creepage IIIb", Context::CreepageIIIb}};
  return bindings;
}

// One creepage sheet feeds all four creepage values, so they start out equal after an old workbook
// is read.
const std::vector<SheetBinding>& older_bindings() {
  static const std::vector<SheetBinding> bindings = {{0, L"Clearance", Context::Clearance},
                                                     {1, L"Creepage", Context::CreepageI},
                                                     {1, L"Creepage", Context::CreepageII},
                                                     {1, L"Creepage", Context::CreepageIIIa},
                                                     {1, L"Creepage", Context::CreepageIIIb}};
  return bindings;
}

std::wstring percent_f(double value) {
  // Large enough for any double: the greatest has 309 digits before the point, and %f adds the
  // point and six decimals. A value of 0.5 becomes "0.500000".
  char buffer[512];
  std::snprintf(buffer, sizeof buffer, "%f", value);
  return KestUtil::utf8_to_wide(buffer);
}

// Leading white space skipped, trailing characters ignored, exponents accepted; none when
// the text does not begin with a number, it is out of range or it is no finite number
// ("inf", "nan").
std::optional<double> leading_number(const std::wstring& text) {
  const wchar_t* begin = text.c_str();
  wchar_t* end = nullptr;
  // wcstod sets errno on overflow but does not reset it on success, so an old ERANGE would
  // otherwise reject a good number.
  errno = 0;
  const double value = std::wcstod(begin, &end);
  // "3.5 mm" yields 3.5, while "mm" leaves end at the beginning and yields nothing.
  if (end == begin || errno == ERANGE || !std::isfinite(value)) return std::nullopt;
  return value;
}

std::wstring lower(std::wstring text) {
  // Folding A to Z is enough here, because the sheet names compared against contain only ASCII
  // letters and a space.
  for (wchar_t& c : text)
    if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
  return text;
}

bool is_older_format(const std::vector<Sheet>& sheets) {
  // The current layout needs at least six sheets, so no workbook can fit both layouts.
  if (sheets.size() != 3) return false;
  const std::wstring groove = lower(sheets[2].name);
  return lower(sheets[0].name) == L"clearance" && lower(sheets[1].name) == L"creepage" &&
         (groove == L"groove width" || groove == L"groovewidth");
}

std::wstring in_quotes(const std::wstring& name) { return L"\"" + name + L"\""; }

}  // namespace

// Takes the row first, as the matrix code here does, and swaps the two for cell_reference(), which
// wants the column first.
std::wstring cell_name(std::size_t row, std::size_t column) {
  return KestUtil::ExcelLoader::cell_reference(static_cast<std::int32_t>(column), static_cast<std::int32_t>(row));
}

// Sets no target, so an object made this way is for write() only; read_workbook() dereferences the
// target, which the other constructor sets.
ConfigurationSpreadsheet::ConfigurationSpreadsheet(std::wstring path, const Context& context)
    : m_path(std::move(path)), m_source(&context), m_entities(context.target_entities()) {}

ConfigurationSpreadsheet::ConfigurationSpreadsheet(std::wstring path, Context& context)
    : m_path(std::move(path)), m_source(&context), m_target(&context), m_entities(context.target_entities()) {}

const std::wstring& ConfigurationSpreadsheet::text(std::size_t sheet, std::size_t row, std::size_t column) const {
  if (sheet >= m_sheets.size()) return kEmpty;
  return m_sheets[sheet].cell(row, column).text;
}

bool ConfigurationSpreadsheet::write() {
  const Context& context = *m_source;
  m_sheets.clear();
  const std::size_t n = m_entities.size();
  for (const SheetBinding& binding : current_bindings()) {
    Sheet& sheet = m_sheets.emplace_back(binding.name);
    // One extra row and column hold the names: three entities give a 4 by 4 sheet. Cell A1 stays
    // empty, which read_current() insists on.
    sheet.rows.assign(n + 1, std::vector<KestUtil::ExcelCell>(n + 1));
    for (std::size_t i = 0; i < n; ++i) {
      sheet.rows[0][i + 1].text = m_entities[i].get().name();
      sheet.rows[i + 1][0].text = m_entities[i].get().name();
    }
    // Visits each unordered pair once, below the diagonal: for three entities the cells (2,1),
    // (3,1) and (3,2). Sheet index r belongs to entity r - 1 because of the heading.
    for (std::size_t r = 2; r <= n; ++r) {
      for (std::size_t c = 1; c < r; ++c) {
        const KestElectrics::ElectricEntityId a = m_entities[r - 1].get().id();
        const KestElectrics::ElectricEntityId b = m_entities[c - 1].get().id();
        double value = 0.0;
        // Values are looked up from a source to its partner, so the pair is tried in both
        // directions. If neither entity is a source, the cell gets 0.
        if (context.is_source(a)) value = context.value(binding.value_index, a, b);
        else if (context.is_source(b)) value = context.value(binding.value_index, b, a);
        // A negative value is written as 0.
        sheet.rows[r][c].text = percent_f(std::max(value, 0.0));
      }
    }
  }
  // Appended after the five matrices, which puts it at index 5, where read_current() looks for it.
  Sheet& groove = m_sheets.emplace_back(kGrooveWidth);
  groove.rows.push_back({KestUtil::ExcelCell()});
  groove.rows[0][0].text = percent_f(context.groove_width());
  KestUtil::ExcelLoader::SpreadSheet book{m_path, m_sheets};
  return KestUtil::ExcelLoader::write_spreadsheet(book) == KestUtil::ExcelLoader::ResultCode::Success;
}

bool ConfigurationSpreadsheet::read() {
  std::optional<KestUtil::ExcelLoader::SpreadSheet> book = KestUtil::ExcelLoader::load_spreadsheet_file(m_path);
  // The one failure that leaves no message: the file could not be loaded at all.
  if (!book) return false;
  // A workbook reader hands an empty worksheet on without rows, where the used range of an
  // empty sheet is its one empty cell A1.
  for (Sheet& sheet : book->sheets)
    if (sheet.rows.empty()) sheet.rows.push_back({KestUtil::ExcelCell()});
  return read_workbook(std::move(*book));
}

bool ConfigurationSpreadsheet::read_workbook(KestUtil::ExcelLoader::SpreadSheet workbook) {
  m_sheets = std::move(workbook.sheets);
  m_entities = m_target->target_entities();
  // Into a copy: a read that fails half-way leaves the context as it was.
  Context copy = *m_target;
  const bool ok = is_older_format(m_sheets) ? read_older(copy) : read_current(copy);
  if (!ok) return false;
  // Done on the copy as well, so the target never holds values that have not been made monotonic.
  make_creepage_values_monotonic(copy);
  *m_target = std::move(copy);
  return true;
}

// The first sheet must carry the same names in the same order along its first row and first
// column, and sheets 1 to last_sheet must repeat them. That symmetry lets apply_binding() use one
// column index for both rows and columns. Stops at the first problem.
bool ConfigurationSpreadsheet::check_entity_names(std::size_t last_sheet) {
  const auto missing = [&](std::size_t sheet, std::size_t r, std::size_t c) {
    m_messages.push_back(L"Missing entity name in cell " + cell_name(r, c) + L" of sheet " +
                         in_quotes(m_sheets[sheet].name));
    return false;
  };
  // Needs at least one sheet, which both callers ensure: read_current() by its sheet checks,
  // read_older() by being chosen only for three sheets.
  const std::size_t rows = m_sheets[0].rows.size();
  for (std::size_t i = 1; i < rows; ++i) {
    if (text(0, 0, i).empty()) return missing(0, 0, i);
    if (text(0, i, 0).empty()) return missing(0, i, 0);
    if (text(0, 0, i) != text(0, i, 0)) {
      m_messages.push_back(L"Mismatch of entity names in cell " + cell_name(0, i) + L" and " + cell_name(i, 0) +
                           L" of sheet " + in_quotes(m_sheets[0].name));
      return false;
    }
  }
  for (std::size_t s = 1; s <= last_sheet && s < m_sheets.size(); ++s) {
    for (std::size_t j = 1; j < rows; ++j) {
      const std::wstring& name = text(0, 0, j);
      if (text(s, 0, j).empty()) return missing(s, 0, j);
      if (text(s, 0, j) != name) {
        m_messages.push_back(L"Mismatch of entity name in cell " + cell_name(0, j) + L" of sheet " +
                             in_quotes(m_sheets[s].name));
        return false;
      }
      if (text(s, j, 0).empty()) return missing(s, j, 0);
      if (text(s, j, 0) != name) {
        m_messages.push_back(L"Mismatch of entity name in cell " + cell_name(j, 0) + L" of sheet " +
                             in_quotes(m_sheets[s].name));
        return false;
      }
    }
  }
  return true;
}

bool ConfigurationSpreadsheet::read_current(Context& target) {
  // Sheet names.
  bool names_ok = true;
  // Missing sheets are all reported before giving up, whereas the later checks stop at the first
  // problem. A sheet has to be at its expected position as well as carry the right name.
  for (const SheetBinding& b : current_bindings()) {
    if (b.sheet >= m_sheets.size() || m_sheets[b.sheet].name != b.name) {
      m_messages.push_back(L"Could not find sheet with name " + in_quotes(b.name));
      names_ok = false;
    }
  }
  if (m_sheets.size() <= 5 || m_sheets[5].name != kGrooveWidth) {
    m_messages.push_back(L"Could not find sheet with name " + in_quotes(kGrooveWidth));
    names_ok = false;
  }
  if (!names_ok) return false;

  // Matrix shapes.
  for (std::size_t s = 0; s < 5; ++s) {
    const Sheet& sheet = m_sheets[s];
    const std::wstring name = in_quotes(sheet.name);
    if (sheet.rows.empty()) {
      m_messages.push_back(L"Sheet " + name + L" is empty");
      return false;
    }
    // Each row must have as many cells as there are rows, so the first row has a first cell and
    // the A1 test below can index it directly.
    for (const auto& row : sheet.rows) {
      if (row.size() != sheet.rows.size()) {
        m_messages.push_back(L"Content in sheet " + name + L" is not a quadratic matrix");
        return false;
      }
    }
    if (sheet.rows.size() != m_sheets[0].rows.size()) {
      m_messages.push_back(L"Dimension of matrix in sheet " + name + L" doesn't match");
      return false;
    }
    if (!sheet.rows[0][0].text.empty()) {
      m_messages.push_back(L"Cell A1 is not empty in sheet " + name);
      return false;
    }
  }

  // Runs after the shape checks, when the five matrices are known to have equal size. Sheet 4 is
  // the last one with names; the groove sheet has none.
  if (!check_entity_names(4)) return false;

  // Entries: numbers below the diagonal, nothing on or above it.
  for (std::size_t s = 0; s < 5; ++s) {
    const Sheet& sheet = m_sheets[s];
    for (std::size_t r = 1; r < sheet.rows.size(); ++r) {
      for (std::size_t c = 1; c < sheet.rows[r].size(); ++c) {
        const std::wstring& t = sheet.rows[r][c].text;
        // A filled cell on or above the diagonal is refused instead of ignored, since
        // apply_binding() would never read it.
        const bool ok = r > c ? leading_number(t).has_value() : t.empty();
        if (!ok) {
          m_messages.push_back(L"Could not parse entry in cell " + cell_name(r, c) + L" of sheet " + in_quotes(sheet.name));
          return false;
        }
      }
    }
  }

  const Sheet& groove = m_sheets[5];
  std::optional<double> width;
  // The sheet must consist of exactly one filled cell.
  if (groove.rows.size() == 1 && groove.rows[0].size() == 1 && !groove.rows[0][0].text.empty())
    width = leading_number(groove.rows[0][0].text);
  // A width below zero is no width.
  if (!width || *width < 0.0) {
    m_messages.push_back(L"Could not parse groove width in cell A1 of sheet " + in_quotes(groove.name));
    return false;
  }

  // The target is first touched here, after all sheets and the width have been accepted.
  for (const SheetBinding& b : current_bindings()) apply_binding(b, target);
  target.set_groove_width(*width);
  return true;
}

bool ConfigurationSpreadsheet::read_older(Context& target) {
  // The third sheet is included, because in this layout the groove widths form a matrix with names
  // too.
  if (!check_entity_names(2)) return false;
  for (const SheetBinding& b : older_bindings()) apply_binding(b, target);
  double width = 0.0;
  const Sheet& groove = m_sheets[2];
  for (std::size_t r = 1; r < groove.rows.size(); ++r) {
    for (std::size_t c = 1; c < r; ++c) {
      const std::optional<double> v = leading_number(groove.cell(r, c).text);
      if (!v) {
        m_messages.push_back(L"Could not parse entry in " + cell_name(r, c));
        // An unreadable width is reported but does not end the read; the remaining entries still
        // count.
        continue;
      }
      // The context has a single groove width, so the largest entry wins: 0.5, 1.2 and 0.8 give
      // 1.2. Starting from 0 means negative entries have no effect.
      width = std::max(width, *v);
    }
  }
  target.set_groove_width(width);
  return true;
}

// Copies one matrix into one value of the context. Entities are found by name, so the sheet may
// list them in another order than the context. Pairs with an entity that is absent from the sheet,
// or listed twice, keep their values.
void ConfigurationSpreadsheet::apply_binding(const SheetBinding& binding, Context& target) {
  const Sheet& sheet = m_sheets[binding.sheet];
  struct Found {
    const KestElectrics::ElectricEntity* entity;
    std::size_t column;
  };
  std::vector<Found> found;
  const std::size_t width = sheet.rows.empty() ? 0 : sheet.rows[0].size();
  for (const auto& ref : m_entities) {
    const std::wstring& name = ref.get().name();
    std::optional<std::size_t> first;
    bool duplicated = false;
    for (std::size_t c = 0; c < width; ++c) {
      if (sheet.rows[0][c].text != name) continue;
      if (!first) {
        first = c;
        continue;
      }
      m_messages.push_back(L"Entity " + in_quotes(name) + L" is duplicated in cells " + cell_name(0, *first) + L" and " +
                           cell_name(0, c) + L" and will be ignored");
      duplicated = true;
      // One repetition is enough to drop the entity, so further ones are not reported.
      break;
    }
    if (first && !duplicated) found.push_back({&ref.get(), *first});
  }
  for (const Found& a : found) {
    for (const Found& b : found) {
      // Different entities that share a name find the same column. Their common cell lies on the
      // diagonal, which holds no value.
      if (a.entity == b.entity || a.column == b.column) continue;
      const KestElectrics::ElectricEntityId ia = a.entity->id(), ib = b.entity->id();
      // The loops visit each pair in both orders, so a value is stored for every direction in
      // which the first is a source and the second a target.
      if (!target.is_source(ia) || !target.is_target(ib)) continue;
      // Only cells below the diagonal are filled, so the larger index is the row: columns 2 and 5
      // meet in row 5, column 2. Unreadable text counts as 0, which can happen only in the older
      // layout, as read_current() has checked every entry.
      const double value =
          leading_number(sheet.cell(std::max(a.column, b.column), std::min(a.column, b.column)).text).value_or(0.0);
      target.set_value(binding.value_index, ia, ib, value);
    }
  }
}

bool write_configuration_sheet(const std::wstring& path, const Context& context) {
  return ConfigurationSpreadsheet(path, context).write();
}

bool read_configuration_sheet(const std::wstring& path, Context& context, std::vector<std::wstring>* messages) {
  ConfigurationSpreadsheet sheet(path, context);
  const bool ok = sheet.read();
  // Appended on success too, because ignored duplicates and unreadable old groove entries are
  // reported without failing the read.
  if (messages) messages->insert(messages->end(), sheet.messages().begin(), sheet.messages().end());
  return ok;
}

void make_creepage_values_monotonic(Context& context) {
  // The order of this list is the order in which values may not decrease.
  static const int kGroups[] = {Context::CreepageI, Context::CreepageII, Context::CreepageIIIa, Context::CreepageIIIb};
  for (const Context::EntityPair& pair : context.entity_pairs()) {
    const KestElectrics::ElectricEntityId a = pair.first.get().id(), b = pair.second.get().id();
    double highest = 0.0;
    for (const int index : kGroups) {
      // A class the context does not use is skipped, neither changed nor counted in the maximum.
      // With 2.0, 1.5, an unused class and 3.0, the used values become 2.0, 2.0 and 3.0.
      if (!context.cti_classes().count(KestElectrics::value_index_to_cti_class(index))) continue;
      highest = std::max(highest, context.value(index, a, b));
      context.set_value(index, a, b, highest);
    }
  }
}

std::pair<int, int> apply_eda_distances_to_context(const EdaDistanceLookup& inner_rules,
                                                   const EdaDistanceLookup& outer_rules, Context& context) {
  int inner_count = 0, outer_count = 0;
  for (const Context::EntityPair& pair : context.entity_pairs()) {
    const KestElectrics::ElectricEntity& a = pair.first.get();
    const KestElectrics::ElectricEntity& b = pair.second.get();
    // A lookup that is not set counts as 0, which means no rule.
    const double inner = inner_rules ? inner_rules(a.name(), b.name()) : 0.0;
    double outer = outer_rules ? outer_rules(a.name(), b.name()) : 0.0;
    // The outer distance is never below the inner one: inner 0.3 and outer 0.2 store 0.3 for both.
    // A pair with only an inner rule therefore also gets an outer value and is counted in both
    // totals.
    if (inner > outer) outer = inner;
    // Without a positive distance, the value already in the context stays and the pair is not
    // counted.
    if (inner > 0) {
      context.set_value(Context::EcadInner, a.id(), b.id(), inner);
      ++inner_count;
    }
    if (outer > 0) {
      context.set_value(Context::EcadOuter, a.id(), b.id(), outer);
      ++outer_count;
    }
  }
  return {inner_count, outer_count};
}

}  // namespace QuorlitexCore
