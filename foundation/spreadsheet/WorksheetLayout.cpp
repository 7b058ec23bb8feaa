/*
 * Models the column widths and row heights of a worksheet before they are written to a file.
 * Widths are kept in character units and turned into pixels and points on request, while text is
 * measured with a table of character widths. A column's width comes from its own entry, then the
 * common width, then the default. The writer notes each cell's content, fits the columns to it and
 * at the end asks for runs of equal columns.
 */
#include "foundation/spreadsheet/WorksheetLayout.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace KestUtil::ExcelLoader {

namespace {

constexpr int kMaxDigitPixels = 7;
constexpr int kColumnPadding = 5;
constexpr int kLastColumn = 16383;
constexpr double kPointsPerPixel = 0.75;
constexpr double kAutofitMargin = 7.0;       // pixels around the widest content
constexpr double kRotatedTextPixels = 20.0;  // one line of upward text
constexpr double kBoldFactor = 1.1;

// Pixel widths of the printable ASCII characters (32..126) in the default font.
constexpr std::array<std::uint8_t, 95> kAsciiPixels = {
    3,  3, 5, 7, 7, 10, 10, 3, 4, 4, 7, 7, 3,  4, 3,  5,  // space .. /
    7,  7, 7, 7, 7, 7,  7,  7, 7, 7,                      // 0 .. 9
    3,  3, 7, 7, 7, 6,  12,                               // : .. @
    8,  8, 8, 9, 7, 7,  9,  9, 3, 4, 8, 6, 12, 9, 10, 7,  // A .. P
    10, 8, 6, 7, 9, 8,  13, 7, 7, 6,                      // Q .. Z
    4,  5, 4, 7, 7, 4,                                    // [ .. `
    7,  7, 6, 7, 7, 4,  6,  7, 3, 3, 6, 3, 11, 7, 7,  7,  // a .. p
    7,  5, 5, 4, 7, 6,  10, 6, 6, 5,                      // q .. z
    4,  6, 4, 7};                                         // { .. ~
constexpr double kOtherCharacterPixels = 8.0;

// A view of one column that reads and writes straight through to the layout, which must outlive
// it.
class LayoutColumn : public ColumnRange {
 public:
  LayoutColumn(WorksheetLayout& layout, int column) : layout_(layout), column_(column) {}
  double column_width() const override { return layout_.column_width(column_); }
  void set_column_width(double width) override { layout_.set_column_width(column_, width); }
  double width() const override { return layout_.column_points(column_); }

 private:
  WorksheetLayout& layout_;
  int column_;
};

}  // namespace

// From width 1 on, a column has 7 pixels per character and 5 of padding: 8.43 gives 59 + 5 = 64.
// Below 1 the 12 pixels of a one-character column are shared out in proportion, so 0.5 gives 6 and
// both rules meet at width 1.
int WorksheetLayout::column_pixels(double width) {
  if (width <= 0) return 0;
  if (width < 1) return static_cast<int>(width * (kMaxDigitPixels + kColumnPadding) + 0.5);
  return static_cast<int>(width * kMaxDigitPixels + 0.5) + kColumnPadding;
}

// A text is as wide as its longest line, since a line feed starts the count anew. Characters
// outside printable ASCII count 8 pixels, and bold adds a tenth.
double WorksheetLayout::text_pixels(const std::wstring& text, bool bold) {
  double widest = 0;
  double line = 0;
  for (const wchar_t c : text) {
    if (c == L'\n') {
      widest = std::max(widest, line);
      line = 0;
      continue;
    }
    line += (c >= 32 && c <= 126) ? kAsciiPixels[static_cast<std::size_t>(c - 32)]
                                  : kOtherCharacterPixels;
  }
  widest = std::max(widest, line);
  return bold ? widest * kBoldFactor : widest;
}

double WorksheetLayout::column_width(int column) const {
  const auto it = column_widths_.find(column);
  if (it != column_widths_.end()) return it->second;
  return all_width_.value_or(kDefaultColumnWidth);
}

void WorksheetLayout::set_column_width(int column, double width) {
  width = std::clamp(width, 0.0, kMaxColumnWidth);
  // Compared after clamping, so that the value tested is the value that would be stored.
  if (width == all_width_.value_or(kDefaultColumnWidth)) {
    column_widths_.erase(column);  // as wide as every other column: nothing to record
  } else {
    column_widths_[column] = width;
  }
}

void WorksheetLayout::set_all_column_widths(double width) {
  all_width_ = std::clamp(width, 0.0, kMaxColumnWidth);
  column_widths_.clear();
}

double WorksheetLayout::column_points(int column) const {
  return column_pixels(column_width(column)) * kPointsPerPixel;
}

std::unique_ptr<ColumnRange> WorksheetLayout::column(int column) {
  return std::make_unique<LayoutColumn>(*this, column);
}

double WorksheetLayout::row_height(int row) const {
  const auto it = row_heights_.find(row);
  return it == row_heights_.end() ? kDefaultRowHeight : it->second;
}

void WorksheetLayout::set_row_height(int row, double height) { row_heights_[row] = height; }

// Upward text takes the width of one line, however long it is. The widest value so far is kept,
// which is why a later short text does not narrow a column.
void WorksheetLayout::note_content(int column, const ExcelCell& cell) {
  if (cell.text.empty()) return;
  const double pixels = cell.rotate_up ? kRotatedTextPixels : text_pixels(cell.text, cell.bold);
  double& widest = content_pixels_[column];
  widest = std::max(widest, pixels);
}

// Inverts column_pixels: content of 63 pixels plus 7 makes 70, and (70 - 5) / 7 is about 9.29,
// which gives 70 pixels again. Totals under 12 use the rule for widths below 1. Very long content
// ends at 255 through set_column_width.
void WorksheetLayout::autofit() {
  for (const auto& [column, pixels] : content_pixels_) {
    const double total = pixels + kAutofitMargin;
    const double width = total >= kMaxDigitPixels + kColumnPadding
                             ? (total - kColumnPadding) / kMaxDigitPixels
                             : total / (kMaxDigitPixels + kColumnPadding);
    set_column_width(column, width);
  }
}

// With a common width of 10 and column 2 at 20, this gives columns 0 to 1 at 10, column 2 at 20
// and columns 3 to 16383 at 10. Without a common width, gaps are left out and keep the program's
// default.
std::vector<WorksheetLayout::ColumnRun> WorksheetLayout::column_runs() const {
  std::vector<ColumnRun> runs;
  const auto add = [&runs](int first, int last, double width) {
    if (first > last) return;
    // Joins neighbours of equal width; this relies on runs being added from left to right, in the
    // order of the map.
    if (!runs.empty() && runs.back().last + 1 == first && runs.back().width == width) {
      runs.back().last = last;
    } else {
      runs.push_back({first, last, width});
    }
  };
  int next = 0;
  for (const auto& [column, width] : column_widths_) {
    if (all_width_) add(next, column - 1, *all_width_);
    add(column, column, width);
    next = column + 1;
  }
  if (all_width_) add(next, kLastColumn, *all_width_);
  return runs;
}

}  // namespace KestUtil::ExcelLoader
