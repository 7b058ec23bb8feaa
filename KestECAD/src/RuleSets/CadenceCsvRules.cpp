/*
 * Turns the rows of a Cadence rule CSV into distance rules for outer and inner layers. The keyword
 * in a row's first cell decides whether its distances become the default, those of one net class
 * or those of a pair of classes, and each such row feeds both rule sets. Unknown keywords and
 * malformed cells throw with the row's number, so no partial result is returned. If both sets turn
 * out equal, only the outer one is returned.
 */
#include "KestECAD/src/RuleSets/CadenceCsvRules.h"

#include <algorithm>
#include <stdexcept>

#include "KestECAD/src/EcadText/EcadTextSupport.h"
#include "foundation/fileformats/CsvImport.h"
#include "foundation/text/TextUtils.h"

namespace KestECAD {

// Returns the largest inner and outer distance from the fourth cell on, as (inner, outer). A plain
// number counts for both. In a list the first and last pieces are outer and those between are
// inner: 5:4:4:6 gives inner 4 and outer 6. Both start at 0, so a row with only empty or *** cells
// yields 0 and 0.
std::optional<std::pair<double, double>> cadence_row_distances(const KestUtil::CsvRow& row) {
  const auto& cells = row.cells();
  double inner = 0.0, outer = 0.0;
  for (std::size_t c = 3; c < cells.size(); ++c) {
    const std::wstring& text = cells[c].text();
    if (text.empty() || text == L"***") continue;
    if (const std::optional<double> value = finite_number(text, KestUtil::Point)) {
      inner = std::max(inner, *value);
      outer = std::max(outer, *value);
      continue;
    }
    const std::vector<std::wstring> pieces = KestUtil::split(text, L':');
    if (pieces.size() < 2) return std::nullopt;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
      const std::optional<double> value = finite_number(pieces[i], KestUtil::Point);
      if (!value) return std::nullopt;
      // With just two pieces both are outer, and inner stays as it was.
      double& target = i == 0 || i + 1 == pieces.size() ? outer : inner;
      target = std::max(target, *value);
    }
  }
  return std::make_pair(inner, outer);
}

// The cell must have exactly the form N:A:N:B with both names filled; N:POWER:N:CLOCK gives POWER
// and CLOCK.
std::optional<std::pair<std::wstring, std::wstring>> cadence_class_pair(const std::wstring& cell) {
  const std::vector<std::wstring> pieces = KestUtil::split(cell, L':');
  if (pieces.size() != 4 || pieces[0] != L"N" || pieces[2] != L"N" || pieces[1].empty() ||
      pieces[3].empty())
    return std::nullopt;
  return std::make_pair(pieces[1], pieces[3]);
}

std::vector<EcadDistanceRules> read_cadence_csv_rules(std::unique_ptr<KestUtil::CsvImport> reader) {
  if (!reader) throw std::runtime_error("unknown content");
  std::unique_ptr<KestUtil::CsvTable> table = reader->import({L"Version:"});
  reader.reset();

  EcadDistanceRules outer(L"Outer", false), inner(L"Inner", false);
  // Rows read as evened out to the widest one.
  const std::size_t width = table->width();
  const auto& rows = table->rows();
  for (std::size_t r = 0; r < rows.size(); ++r) {
    const std::size_t i = r + 1;
    // Always throws, which is why the code after a call to it may rely on the tested value being
    // there.
    const auto fail = [i]() -> void {
      throw std::runtime_error("unknown content in line " + std::to_string(i));
    };
    // A column within the table's width is allowed even if this row is shorter; one beyond the
    // width throws.
    const auto cell = [&](std::size_t column) -> const std::wstring& {
      if (column >= width) fail();
      return table->cell(r, column).text();
    };
    const auto distances = [&]() {
      const std::optional<std::pair<double, double>> d = cadence_row_distances(rows[r]);
      if (!d) fail();
      return *d;
    };
    const std::wstring keyword = KestUtil::to_upper(cell(0));
    if (keyword == L"VERSION:" || keyword == L"COMMENT:" || keyword == L"STATES:" ||
        keyword == L"COLUMNS:")
      continue;
    if (keyword == L"DESIGN:") {
      const auto [in, out] = distances();
      outer.set_default_distance({out});
      inner.set_default_distance({in});
    } else if (keyword == L"NET CLASS:") {
      const std::wstring& name = cell(1);
      const auto [in, out] = distances();
      outer.add_class_distance(name, {out});
      inner.add_class_distance(name, {in});
    } else if (keyword == L"CLASSCLASS:") {
      const auto pair = cadence_class_pair(cell(1));
      if (!pair) fail();
      const auto [in, out] = distances();
      outer.add_class_pair_distance(pair->first, pair->second, {out});
      inner.add_class_pair_distance(pair->first, pair->second, {in});
    } else {
      fail();
    }
  }

  std::vector<EcadDistanceRules> result;
  // Compared before the move below, which leaves outer unusable for it.
  const bool same = outer == inner;
  result.push_back(std::move(outer));
  if (!same) result.push_back(std::move(inner));
  return result;
}

}  // namespace KestECAD
