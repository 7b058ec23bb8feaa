#pragma once
// Report tables as text for the content builder tests: one string per cell, one list per row.

#include <QString>
#include <QStringList>

#include <vector>

#include "QuorlitexGUI/src/Standalone/GUI/documentation/DocuElements.h"
#include "QuorlitexGUI/src/Standalone/GUI/documentation/DocuTable.h"

namespace quorlitex::testing {

// Text cells give their text, lines "---", picture rows "pictures N" (" fold" when foldable)
// and icon cells "icon <caption>".
inline QString cell_text(const DocuTableElement& cell) {
  if (const auto* text = dynamic_cast<const DocuTableString*>(&cell)) return text->text();
  if (dynamic_cast<const DocuTableLine*>(&cell)) return QStringLiteral("---");
  if (const auto* image = dynamic_cast<const DocuTableImage*>(&cell)) {
    if (image->width() == -1)
      return QStringLiteral("pictures ") + QString::number(image->images().size()) +
             (image->foldable() ? QStringLiteral(" fold") : QString());
    return QStringLiteral("icon ") + image->caption();
  }
  return QStringLiteral("?");
}

inline std::vector<QStringList> table_text(const DocuTable& table) {
  std::vector<QStringList> rows;
  for (const DocuTableRow& row : table.rows()) {
    QStringList cells;
    for (const auto& cell : row) cells << cell_text(*cell);
    rows.push_back(cells);
  }
  return rows;
}

inline const DocuTable& only_table(const DocuSection& section) {
  return dynamic_cast<const DocuTable&>(*section.children().at(0));
}

// Every row holds as many cells as the header, unless it is one cell spanning the table or a
// line.
inline bool rows_match_header(const DocuTable& table) {
  if (table.rows().empty()) return true;
  const std::size_t columns = table.rows().front().size();
  for (const DocuTableRow& row : table.rows()) {
    if (row.size() == columns) continue;
    if (row.size() != 1) return false;
    const auto* image = dynamic_cast<const DocuTableImage*>(row.front().get());
    const bool spans = image != nullptr && image->column_span() == static_cast<int>(columns);
    if (!spans && !dynamic_cast<const DocuTableLine*>(row.front().get())) return false;
  }
  return static_cast<int>(columns) == table.columns();
}

}  // namespace quorlitex::testing
