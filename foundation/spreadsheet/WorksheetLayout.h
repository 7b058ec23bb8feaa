#pragma once
// Column widths and row heights of one worksheet while it is written, measured the way a
// spreadsheet shows them in its default font (Calibri 11: 7-pixel digits, 96 pixels per
// inch, 0.75 points per pixel).

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/spreadsheet/ExcelModel.h"

namespace KestUtil::ExcelLoader {

// One column: its width in column-width units (characters) and in points.
class ColumnRange {
 public:
  virtual ~ColumnRange() = default;
  virtual double column_width() const = 0;
  virtual void set_column_width(double width) = 0;
  virtual double width() const = 0;  // points
};

class WorksheetLayout {
 public:
  static constexpr double kDefaultColumnWidth = 8.43;
  static constexpr double kDefaultRowHeight = 15.0;
  static constexpr double kMaxColumnWidth = 255.0;

  // Pixels of a column of the given width.
  static int column_pixels(double width);
  // Estimated pixels of a text in the default font.
  static double text_pixels(const std::wstring& text, bool bold);

  double column_width(int column) const;
  void set_column_width(int column, double width);
  // Every column of the worksheet; earlier widths of single columns are dropped.
  void set_all_column_widths(double width);
  double column_points(int column) const;
  std::unique_ptr<ColumnRange> column(int column);

  double row_height(int row) const;
  void set_row_height(int row, double height);

  // Records the space a written cell's content needs, for autofit.
  void note_content(int column, const ExcelCell& cell);
  // Fits every column that holds content to its widest content so far.
  void autofit();

  // Non-overlapping runs of columns with an explicit width, in column order.
  struct ColumnRun {
    int first;
    int last;
    double width;
  };
  std::vector<ColumnRun> column_runs() const;
  const std::map<int, double>& row_heights() const { return row_heights_; }

 private:
  std::optional<double> all_width_;
  std::map<int, double> column_widths_;
  std::map<int, double> row_heights_;
  std::map<int, double> content_pixels_;
};

}  // namespace KestUtil::ExcelLoader
