#pragma once
// Reads a Mentor clearance rule export (CSV) into outer and inner rule tables.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "KestECAD/src/RuleSets/EcadRuleModel.h"

namespace KestUtil {
class CsvImport;
class CsvTable;
}  // namespace KestUtil

namespace KestECAD {

// Takes ownership of the importer and releases it before returning or throwing. Errors:
// "unknown content", "unknown content in line <zero-based row>", and those of the import.
EcadRuleContext read_mentor_csv_rules(std::unique_ptr<KestUtil::CsvImport> importer,
                                      std::wstring scheme);

class MentorCsvRuleParser {
 public:
  MentorCsvRuleParser(std::unique_ptr<KestUtil::CsvTable> table, std::wstring scheme);
  ~MentorCsvRuleParser();

  EcadRuleContext parse();

  // Trimmed and upper-cased, the cell equals the upper-cased keyword.
  static bool keyword_equals(const std::wstring& cell, const std::wstring& keyword);
  // Stream extraction of an unsigned 32-bit number; 0 when the cell starts with none.
  static std::uint32_t read_unsigned(const std::wstring& cell);

 private:
  static constexpr std::size_t unset = static_cast<std::size_t>(-1);
  enum class TableKind { Class, Rules, Other };
  struct Rule {
    std::wstring name;
    std::set<ClassPair> pairs;
  };

  const std::wstring& cell(std::size_t row, std::size_t column) const;
  std::size_t used_width(std::size_t row) const;
  [[noreturn]] static void fail_at(std::size_t row);
  void check_table_width(std::size_t row, std::size_t width) const;

  void scan_tables();
  void read_class_clearances();
  void read_rule_columns();
  bool is_layer_rule_row(std::size_t row) const;
  void find_layer_range();
  void read_rule_rows();
  Rule* find_rule(const std::wstring& name);

  std::unique_ptr<KestUtil::CsvTable> m_table;
  std::size_t m_row_count = 0;
  std::size_t m_cell_count = 0;  // every row as evened out to the widest one
  std::wstring m_scheme;
  std::size_t m_class_header = unset, m_class_end = unset;
  std::size_t m_rules_header = unset, m_rules_end = unset;
  std::size_t m_rules_width = 0;
  bool m_micrometres = false;
  std::vector<Rule> m_rules;
  std::optional<std::size_t> m_name_column, m_level_column, m_scheme_column, m_rule_column,
      m_index_column;
  std::set<std::size_t> m_distance_columns;
  std::uint32_t m_first_layer = 4294967295u;
  std::uint32_t m_last_layer = 0;
  EcadRuleContext m_context{false};
};

}  // namespace KestECAD
