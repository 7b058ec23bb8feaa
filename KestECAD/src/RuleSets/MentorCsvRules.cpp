/*
 * Turns a CSV table sheet into clearances for outer and inner layers. A first pass over the rows
 * locates the class table, which says which class pairs use which named rule, and the rules table,
 * which gives distances per rule and layer. The class table is read first and collects the pairs
 * of one scheme by rule name; the rows of the rules table then look up those names and write their
 * distance for each collected pair. The passes share row ranges and column indices held in
 * members, so they work only in the order parse() gives them.
 */
#include "KestECAD/src/RuleSets/MentorCsvRules.h"

#include <algorithm>
#include <locale>
#include <sstream>
#include <stdexcept>

#include "KestECAD/src/EcadText/EcadTextSupport.h"
#include "foundation/fileformats/CsvImport.h"
#include "foundation/text/TextUtils.h"

namespace KestECAD {

namespace {

const wchar_t* const mentor_distance_objects[] = {
    L"TRACE TO TRACE", L"TRACE TO PAD", L"TRACE TO VIA", L"TRACE TO PLANE",
    L"TRACE TO SMD PAD", L"PAD TO PAD", L"PAD TO VIA", L"PAD TO PLANE",
    L"VIA TO VIA", L"VIA TO PLANE", L"VIA TO SMD PAD", L"PLANE TO PLANE"};
const wchar_t* const mentor_ignored_objects[] = {L"EMBEDDED RESISTOR", L"EP MASK", L"RESISTOR",
                                                 L"BOND PAD", L"BOND FINGER"};

// "A TO B" in its plain, "(TH)" and "(MM)" forms.
bool is_mentor_distance_column(const std::wstring& name) {
  // Example: the entry "TRACE TO PAD" also accepts "TRACE TO (TH):PAD (TH)" and "TRACE TO (MM):PAD
  // (MM)". The comparison is exact, so the caller has to pass an upper-cased name.
  for (const wchar_t* object : mentor_distance_objects) {
    const std::wstring plain(object);
    if (name == plain) return true;
    const size_t to = plain.find(L" TO ");
    const std::wstring from = plain.substr(0, to), target = plain.substr(to + 4);
    for (const wchar_t* tag : {L"(TH)", L"(MM)"}) {
      if (name == from + L" TO " + tag + L":" + target + L" " + tag) return true;
    }
  }
  return false;
}

}  // namespace

// The table must not be null, since its size is read here at once.
MentorCsvRuleParser::MentorCsvRuleParser(std::unique_ptr<KestUtil::CsvTable> table,
                                         std::wstring scheme)
    : m_table(std::move(table)), m_scheme(std::move(scheme)) {
  m_row_count = m_table->rows().size();
  m_cell_count = m_table->width();
}

MentorCsvRuleParser::~MentorCsvRuleParser() = default;

bool MentorCsvRuleParser::keyword_equals(const std::wstring& cell, const std::wstring& keyword) {
  return KestUtil::to_upper(KestUtil::trim(cell)) == KestUtil::to_upper(keyword);
}

std::uint32_t MentorCsvRuleParser::read_unsigned(const std::wstring& cell) {
  // The classic locale keeps digit grouping of the global locale out of the parse. Text after the
  // digits is ignored, so "3 x" gives 3; a number too large for 32 bits gives 4294967295.
  std::wistringstream in(cell);
  in.imbue(std::locale::classic());
  std::uint32_t value = 0;
  in >> value;
  return value;
}

const std::wstring& MentorCsvRuleParser::cell(std::size_t row, std::size_t column) const {
  return m_table->cell(row, column).text();
}

// Position after the last non-empty cell. Rows are padded to the widest one, so the raw cell count
// says nothing about a single row: cells "A", "", "B", "", "" give 3, and a blank row gives 0.
std::size_t MentorCsvRuleParser::used_width(std::size_t row) const {
  const auto& cells = m_table->rows()[row].cells();
  std::size_t width = cells.size();
  while (width > 0 && cells[width - 1].text().empty()) --width;
  return width;
}

void MentorCsvRuleParser::fail_at(std::size_t row) {
  throw std::runtime_error("unknown content in line " + std::to_string(row));
}

// Guarantees that cells up to the width can be read and that no content stands to the right of the
// header's columns. Empty cells inside the width are accepted.
void MentorCsvRuleParser::check_table_width(std::size_t row, std::size_t width) const {
  if (m_cell_count < width || used_width(row) > width) fail_at(row);
}

// Walks the sheet as a sequence of tables: a title row, property rows, a blank row, a header row,
// data rows, and a blank row that ends the table. Extra blank rows before a title or a header are
// skipped. Tables of other kinds go through the same layout checks, but their position is not
// kept.
void MentorCsvRuleParser::scan_tables() {
  enum class State { Title, Properties, Header, Data };
  State state = State::Title;
  TableKind kind = TableKind::Other;
  std::size_t width = 0;
  // The end is exclusive: the row of the closing blank line, or the row count for a table that
  // reaches the end of the sheet.
  const auto end_table = [&](std::size_t end) {
    if (kind == TableKind::Class) m_class_end = end;
    if (kind == TableKind::Rules) m_rules_end = end;
  };
  for (std::size_t row = 0; row < m_row_count; ++row) {
    const std::size_t used = used_width(row);
    switch (state) {
      case State::Title:
        if (used == 0) break;
        if (!keyword_equals(cell(row, 0), L"TABLE") || used != 2) fail_at(row);
        if (keyword_equals(cell(row, 1), L"CLASS TO CLASS CLEARANCES")) {
          kind = TableKind::Class;
        } else if (keyword_equals(cell(row, 1), L"CLEARANCE RULES")) {
          kind = TableKind::Rules;
        } else {
          kind = TableKind::Other;
        }
        state = State::Properties;
        break;
      case State::Properties:
        if (used == 0) {
          state = State::Header;
          break;
        }
        if (used > 2) fail_at(row);
        // Distances count as millimetres when this property is absent. A unit other than MM or UM
        // fails, as the numbers could not be scaled.
        if (kind == TableKind::Rules && used == 2 && keyword_equals(cell(row, 0), L"DISPLAY UNITS")) {
          if (keyword_equals(cell(row, 1), L"MM")) {
            m_micrometres = false;
          } else if (keyword_equals(cell(row, 1), L"UM")) {
            m_micrometres = true;
          } else {
            fail_at(row);
          }
        }
        break;
      case State::Header:
        if (used == 0) break;
        if (kind == TableKind::Class) {
          // A second table of the same kind is refused, because there is room for one row range
          // per kind.
          if (m_class_header != unset) fail_at(row);
          m_class_header = row;
        } else if (kind == TableKind::Rules) {
          if (m_rules_header != unset) fail_at(row);
          m_rules_header = row;
          m_rules_width = used;
        }
        // Columns are identified by their header text, so a gap between headers is an error in
        // every kind of table.
        for (std::size_t c = 0; c < used; ++c) {
          if (cell(row, c).empty()) fail_at(row);
        }
        width = used;
        state = State::Data;
        break;
      case State::Data:
        if (used == 0) {
          end_table(row);
          state = State::Title;
          break;
        }
        check_table_width(row, width);
        break;
    }
  }
  // The last table need not be followed by a blank row.
  if (state == State::Data) end_table(m_row_count);
}

// The pointer refers into m_rules and is valid only until the next push_back there.
MentorCsvRuleParser::Rule* MentorCsvRuleParser::find_rule(const std::wstring& name) {
  for (Rule& rule : m_rules) {
    if (keyword_equals(name, rule.name)) return &rule;
  }
  return nullptr;
}

void MentorCsvRuleParser::read_class_clearances() {
  if (m_class_header == unset || m_class_end == unset) throw std::runtime_error("unknown content");
  const std::size_t header = m_class_header;
  const std::size_t width = used_width(header);
  std::optional<std::size_t> scheme, from, to, rule;
  for (std::size_t c = 0; c < width; ++c) {
    const std::wstring& name = cell(header, c);
    if (name.empty()) fail_at(header);
    if (keyword_equals(name, L"SCHEME")) scheme = c;
    if (keyword_equals(name, L"FROM NET CLASS")) from = c;
    if (keyword_equals(name, L"TO NET CLASS")) to = c;
    if (keyword_equals(name, L"CLEARANCE RULE")) rule = c;
  }
  // fail_at does not return, so all four columns are set from here on. If a heading occurs twice,
  // the later column is the one used.
  if (!scheme || !from || !to || !rule) fail_at(header);
  for (std::size_t row = header + 1; row < m_class_end; ++row) {
    check_table_width(row, width);
    const std::wstring& scheme_cell = cell(row, *scheme);
    const std::wstring& from_cell = cell(row, *from);
    const std::wstring& to_cell = cell(row, *to);
    const std::wstring& rule_cell = cell(row, *rule);
    // A row with one of these four cells empty is skipped without an error, as are rows of other
    // schemes below.
    if (scheme_cell.empty() || from_cell.empty() || to_cell.empty() || rule_cell.empty()) continue;
    if (!keyword_equals(scheme_cell, m_scheme)) continue;
    Rule* entry = find_rule(rule_cell);
    if (!entry) {
      m_rules.push_back({rule_cell, {}});
      entry = &m_rules.back();
    }
    // The set drops repeated pairs, and since ClassPair sorts its names, a row from A to B and one
    // from B to A count as one.
    entry->pairs.insert(ClassPair(from_cell, to_cell));
  }
}

// Assigns a role to each column by its heading. TYPE and headings that contain one of the ignored
// object names are passed over; any other unknown heading stops the import instead of being
// dropped. Distance headings are tested before the ignored ones.
void MentorCsvRuleParser::read_rule_columns() {
  const std::size_t header = m_rules_header;
  for (std::size_t c = 0; c < m_rules_width; ++c) {
    const std::wstring name = KestUtil::to_upper(cell(header, c));
    if (name.empty()) fail_at(header);
    if (name == L"NAME") {
      m_name_column = c;
    } else if (name == L"LEVEL") {
      m_level_column = c;
    } else if (name == L"SCHEME") {
      m_scheme_column = c;
    } else if (name == L"CLEARANCE RULE") {
      m_rule_column = c;
    } else if (name == L"INDEX") {
      m_index_column = c;
    } else if (name == L"TYPE") {
    } else if (is_mentor_distance_column(name)) {
      m_distance_columns.insert(c);
    } else if (std::none_of(std::begin(mentor_ignored_objects), std::end(mentor_ignored_objects),
                            [&](const wchar_t* object) { return name.find(object) != std::wstring::npos; })) {
      fail_at(header);
    }
  }
  if (!m_name_column || !m_level_column || !m_scheme_column || !m_rule_column || !m_index_column ||
      m_distance_columns.empty())
    fail_at(header);
}

// Needs the columns found by read_rule_columns. An index that is 0 or not a number excludes the
// row.
bool MentorCsvRuleParser::is_layer_rule_row(std::size_t row) const {
  return keyword_equals(cell(row, *m_scheme_column), m_scheme) &&
         keyword_equals(cell(row, *m_level_column), L"LAYER") &&
         read_unsigned(cell(row, *m_index_column)) != 0;
}

// Must run before read_rule_rows, which treats the two ends of this range as outer layers: with
// indexes 1 to 4, layers 1 and 4 are outer, 2 and 3 inner. Rows count here even if no class pair
// uses their rule.
void MentorCsvRuleParser::find_layer_range() {
  for (std::size_t row = m_rules_header + 1; row < m_rules_end; ++row) {
    if (!is_layer_rule_row(row)) continue;
    const std::uint32_t index = read_unsigned(cell(row, *m_index_column));
    m_first_layer = std::min(m_first_layer, index);
    m_last_layer = std::max(m_last_layer, index);
  }
  // Without a matching row the first layer keeps its start value 4294967295 and fails this test
  // too.
  if (m_first_layer != 1 || m_last_layer == 0) throw std::runtime_error("unknown content");
}

void MentorCsvRuleParser::read_rule_rows() {
  for (std::size_t row = m_rules_header + 1; row < m_rules_end; ++row) {
    if (!is_layer_rule_row(row)) continue;
    const Rule* rule = find_rule(cell(row, *m_rule_column));
    // No class pair of the scheme refers to this rule, so its distances have nowhere to go.
    if (!rule) continue;
    const std::uint32_t index = read_unsigned(cell(row, *m_index_column));
    EcadDistanceRules& target =
        index == m_first_layer || index == m_last_layer ? m_context.outer : m_context.inner;

    // The largest of the row's distance cells stands for the whole rule. Empty cells are skipped,
    // and a row with nothing but empty ones yields 0.0.
    double distance = 0.0;
    for (const std::size_t column : m_distance_columns) {
      const std::wstring& text = cell(row, column);
      if (text.empty()) continue;
      std::optional<double> value = finite_number(text, KestUtil::PointGrouped);
      if (!value) fail_at(row);
      // Converted before the range check, so the limit of 1000 is in millimetres for both units:
      // 150 um becomes 0.15.
      if (m_micrometres) *value *= 0.001;
      if (*value < 0.0 || *value > 1000.0) fail_at(row);
      distance = std::max(distance, *value);
    }

    // All values share one priority, so rows that meet in the same table keep the larger distance:
    // 0.1 on layer 2 and 0.15 on layer 3 give 0.15 for the inner table.
    const EcadRuleDistance value{distance, no_rule_priority};
    for (const ClassPair& pair : rule->pairs) {
      // Both positions are tested because ClassPair has sorted the names and "(ALL)" may have
      // ended up in either.
      const bool first_all = keyword_equals(pair.first(), L"(ALL)");
      const bool second_all = keyword_equals(pair.second(), L"(ALL)");
      if (first_all && second_all) {
        target.set_default_distance(value);
      } else if (first_all) {
        target.add_class_distance(pair.second(), value);
      } else if (second_all) {
        target.add_class_distance(pair.first(), value);
      } else {
        target.add_class_pair_distance(pair.first(), pair.second(), value);
      }
    }
  }
}

EcadRuleContext MentorCsvRuleParser::parse() {
  scan_tables();
  read_class_clearances();
  if (m_rules.empty() || m_rules_header == unset || m_rules_end == unset ||
      m_rules_header >= m_rules_end)
    throw std::runtime_error("unknown content");
  read_rule_columns();
  find_layer_range();
  read_rule_rows();
  // The result is moved out, so a parser object serves for one call.
  return std::move(m_context);
}

EcadRuleContext read_mentor_csv_rules(std::unique_ptr<KestUtil::CsvImport> importer,
                                      std::wstring scheme) {
  if (!importer) throw std::runtime_error("unknown content");
  std::unique_ptr<KestUtil::CsvTable> table = importer->import();
  importer.reset();
  return MentorCsvRuleParser(std::move(table), std::move(scheme)).parse();
}

}  // namespace KestECAD
