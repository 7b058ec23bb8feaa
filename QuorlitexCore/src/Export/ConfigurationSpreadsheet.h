#pragma once
// Requirement matrices of one context as a workbook, and back; EDA rule distances into the
// ECAD rule values of a context.

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "electrics/src/Requirements/Context.h"
#include "foundation/spreadsheet/ExcelModel.h"

namespace QuorlitexCore {

// Ties a matrix sheet to a rule value.
struct SheetBinding {
  std::size_t sheet = 0;
  std::wstring name;
  int value_index = 0;
};

// A1 notation of a 0-based cell: row 0, column 1 is B1; column 26 is AA.
std::wstring cell_name(std::size_t row, std::size_t column);

class ConfigurationSpreadsheet {
 public:
  // Writing from a context.
  ConfigurationSpreadsheet(std::wstring path, const KestElectrics::Context& context);
  // Reading into a context.
  ConfigurationSpreadsheet(std::wstring path, KestElectrics::Context& context);

  // Five matrix sheets and the groove width; true when the writer reports success.
  bool write();
  // Loads the workbook (commas read as points) and reads it; false when it cannot be loaded.
  bool read();
  // Checks the workbook and applies its values. The context changes only when the whole read
  // succeeds; then its creepage values are also raised to be monotonic over the groups.
  bool read_workbook(KestUtil::ExcelLoader::SpreadSheet workbook);

  const std::vector<std::wstring>& messages() const { return m_messages; }
  const std::vector<KestUtil::ExcelLoader::Sheet>& sheets() const { return m_sheets; }

 private:
  bool read_current(KestElectrics::Context& target);
  bool read_older(KestElectrics::Context& target);
  bool check_entity_names(std::size_t last_sheet);
  void apply_binding(const SheetBinding& binding, KestElectrics::Context& target);
  const std::wstring& text(std::size_t sheet, std::size_t row, std::size_t column) const;

  std::wstring m_path;
  std::vector<KestUtil::ExcelLoader::Sheet> m_sheets;
  const KestElectrics::Context* m_source = nullptr;
  KestElectrics::Context* m_target = nullptr;
  std::vector<KestElectrics::Context::EntityRef> m_entities;
  std::vector<std::wstring> m_messages;
};

bool write_configuration_sheet(const std::wstring& path, const KestElectrics::Context& context);
// The reasons of a failure (and the notes of a success) are appended to `messages`.
bool read_configuration_sheet(const std::wstring& path, KestElectrics::Context& context,
                              std::vector<std::wstring>* messages = nullptr);

// Raises the creepage values of every pair so that they do not fall from one evaluated
// material group to the next (I, II, IIIa, IIIb).
void make_creepage_values_monotonic(KestElectrics::Context& context);

// A rule set's distance between two net names; 0 when it has none.
using EdaDistanceLookup = std::function<double(const std::wstring&, const std::wstring&)>;
// Sets the ECAD inner and outer rule values of every pair from the rule sets "Inner" and
// "Outer" (outer raised to inner); returns the numbers of inner and outer values set.
std::pair<int, int> apply_eda_distances_to_context(const EdaDistanceLookup& inner, const EdaDistanceLookup& outer,
                                                   KestElectrics::Context& context);

}  // namespace QuorlitexCore
