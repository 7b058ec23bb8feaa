/*
 * Turns a SpreadSheet into a file, either semicolon-separated text or a workbook built with
 * libxlsxwriter. The workbook route counts the rows for progress, looks at the target, then names
 * and adds the worksheets and fills them cell by cell. While cells are written, a FormatCache
 * shares formats across the workbook and a WorksheetLayout per sheet gathers widths and heights,
 * which go to the library after the sheet's last cell. A saved workbook is built under a temporary
 * name and then replaces the target; a shown one goes to a process-wide opener guarded by a mutex.
 * Failures inside the build travel as exceptions and become result codes in write_with_excel.
 */
#include "foundation/spreadsheet/SpreadsheetWriter.h"

#include <xlsxwriter.h>

#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <stdexcept>
#include <system_error>
#include <tuple>

#include "foundation/fileformats/FileReplace.h"
#include "foundation/progress/ProgressObserver.h"
#include "foundation/spreadsheet/ImageSize.h"
#include "foundation/spreadsheet/SheetNaming.h"
#include "foundation/spreadsheet/SpreadsheetReader.h"
#include "foundation/text/TextUtils.h"

namespace KestUtil::ExcelLoader {

namespace {

namespace fs = std::filesystem;

// Failure codes of the writers.
constexpr std::int32_t kWriterException = 172;
constexpr std::int32_t kNoWorkbook = 639;
constexpr std::int32_t kCancelled = 673;
constexpr std::int32_t kTooManyRows = 681;
constexpr std::int32_t kTooManyColumns = 688;
// Given both when the library cannot finish the file and when the finished file cannot take the
// target's place.
constexpr std::int32_t kSaveFailed = 806;
constexpr std::int32_t kLibraryFailure = 822;
constexpr std::int32_t kStandardException = 826;
constexpr std::int32_t kOtherException = 830;
constexpr std::int32_t kNotOneSheet = 881;
constexpr std::int32_t kCannotCreate = 887;
constexpr std::int32_t kStreamFailed = 893;

// Compared with zero-based indexes, so the highest row index that passes is 1048575 and the
// highest column index 16383.
constexpr std::size_t kMaxRows = 1048576;
constexpr std::size_t kMaxColumns = 16384;
constexpr double kMaxColumnWidth = 255.0;
// Half the weight of a thin cell border, in points: the margin around a picture.
constexpr int kHalfBorder = 1;
// 72 points and 96 pixels both make an inch, so 30 points are 40 pixels.
constexpr double kPixelsPerPoint = 96.0 / 72.0;

// A call of the workbook library failed.
class LibraryError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Turns the library's error returns into exceptions, so that one failed call ends the whole build;
// write_with_excel maps them to 822.
void check(lxw_error error, const char* what) {
  if (error != LXW_NO_ERROR) {
    throw LibraryError(std::string(what) + ": " + lxw_strerror(error));
  }
}

// Frees a workbook whose building was broken off by an exception. On the normal path
// build_workbook releases the handle before closing, so this does not run.
struct WorkbookDeleter {
  void operator()(lxw_workbook* workbook) const { lxw_workbook_free(workbook); }
};
using WorkbookHandle = std::unique_ptr<lxw_workbook, WorkbookDeleter>;

// ---------------------------------------------------------------------------------------
// Progress

class Progress {
 public:
  // The observer may be null: reports then do nothing and the work counts as not cancelled. It is
  // borrowed, so it must outlive this object.
  explicit Progress(ProgressObserver* observer) : observer_(observer) {}
  void start(std::int32_t maximum) {
    if (observer_) observer_->start_level(std::wstring(), maximum);
  }
  bool finished() const { return observer_ && observer_->is_finished(); }
  void set(std::int32_t value) {
    if (observer_) observer_->set_progress(value);
  }
  void complete() {
    if (observer_) observer_->complete_level();
  }

 private:
  ProgressObserver* observer_;
};

// A count above 2147483647 stays at that value instead of wrapping to a negative number.
std::int32_t clamp_to_int32(std::size_t value) {
  return static_cast<std::int32_t>(std::min<std::size_t>(
      value, static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())));
}

// ---------------------------------------------------------------------------------------
// Cell formats

std::uint32_t palette_rgb(std::int32_t colour) {
  // Palette values are red + 256 * green + 65536 * blue.
  const auto value = static_cast<std::uint32_t>(colour);
  // Swaps the red and blue bytes, because the library wants red in the highest of the three: 255,
  // pure red, becomes 0xFF0000, while green keeps its place.
  return ((value & 0xFF) << 16) | (value & 0xFF00) | ((value >> 16) & 0xFF);
}

// Keeps one library format per distinct look, so that a sheet with thousands of equal cells does
// not add thousands of formats to the file. The workbook owns the formats; the pointers here are
// valid only as long as it lives.
class FormatCache {
 public:
  explicit FormatCache(lxw_workbook* workbook) : workbook_(workbook) {}

  lxw_format* get(const ExcelCell& cell) {
    // Values outside the known ones are folded into the default, here 2 for bottom and below 0 for
    // left. This happens before the key is made, so cells that look alike share a format:
    // alignments 2 and 7 give the same key.
    const int vertical =
        cell.vertical_alignment == 0 || cell.vertical_alignment == 1 ? cell.vertical_alignment : 2;
    const int horizontal = cell.horizontal_alignment == 1 || cell.horizontal_alignment == 2
                               ? cell.horizontal_alignment
                               : 0;
    const std::optional<std::int32_t> colour = background_colour(cell.background);
    // The key must hold each property that is set on the format below; one left out would give a
    // cell the look of another. -1 stands for no background colour.
    const Key key{cell.bold,      cell.wrap_text,      vertical,   horizontal,
                  cell.rotate_up, colour.value_or(-1), cell.border};
    const auto found = formats_.find(key);
    if (found != formats_.end()) return found->second;

    lxw_format* format = workbook_add_format(workbook_);
    if (!format) throw LibraryError("cell format cannot be created");
    if (cell.bold) format_set_bold(format);
    if (cell.wrap_text) format_set_text_wrap(format);
    format_set_align(format, vertical == 0   ? LXW_ALIGN_VERTICAL_TOP
                             : vertical == 1 ? LXW_ALIGN_VERTICAL_CENTER
                                             : LXW_ALIGN_VERTICAL_BOTTOM);
    format_set_align(format, horizontal == 1   ? LXW_ALIGN_CENTER
                             : horizontal == 2 ? LXW_ALIGN_RIGHT
                                               : LXW_ALIGN_LEFT);
    // Positive angles turn the text anticlockwise, so 90 makes it read from bottom to top.
    if (cell.rotate_up) format_set_rotation(format, 90);
    if (colour) {
      format_set_pattern(format, LXW_PATTERN_SOLID);
      format_set_bg_color(format, palette_rgb(*colour));
    }
    if (cell.border) format_set_border(format, LXW_BORDER_THIN);
    formats_.emplace(key, format);
    return format;
  }

 private:
  using Key = std::tuple<bool, bool, int, int, bool, std::int32_t, bool>;
  lxw_workbook* workbook_;
  std::map<Key, lxw_format*> formats_;
};

// ---------------------------------------------------------------------------------------
// Workbook building

void place_picture(lxw_worksheet* worksheet, WorksheetLayout& layout, int row, int column,
                   const ExcelPicture& picture) {
  // Picture sizes and row heights are in points here. Row and column are first made large enough
  // for the picture, then its offsets and scales are converted to the pixels the library expects.
  const fs::path file = to_path(picture.path);
  const auto image = read_image_size(file);
  // One unreadable picture fails the whole workbook with 822 rather than leaving a gap.
  if (!image) throw LibraryError("picture cannot be read");

  const int half = kHalfBorder;
  double top_offset = half;
  // The margin counts on both sides, so a picture 40 points high needs 42.
  const int needed_height = 2 * half + picture.height;
  const double row_height = layout.row_height(row);
  // In a default row of 15 points a height of 13 just fits, while 14 needs 16 and raises the row
  // to 16. A raised row leaves the picture at the one-point margin; in a row of 60 points a
  // picture of 40 starts at 30 - 20 = 10.
  if (needed_height > static_cast<int>(row_height)) {
    layout.set_row_height(row, needed_height);
  } else {
    // Centred vertically in the row.
    top_offset = static_cast<float>(row_height) / 2.0f - static_cast<float>(picture.height) / 2.0f;
  }

  // Columns are sized in character units, not points, so the conversion is measured on this very
  // column. That changes the column's width for a moment and puts it back.
  const auto column_range = layout.column(column);
  const auto to_column_width = get_point_width_to_column_width_conversion(*column_range);
  const int needed_width = 2 * half + picture.width;
  if (needed_width > static_cast<int>(layout.column_points(column))) {
    layout.set_column_width(column, to_column_width(needed_width));
  }

  // The library scales pictures from their pixel size at their resolution.
  const double shown_width = image->width * 96.0 / image->x_dpi;
  const double shown_height = image->height * 96.0 / image->y_dpi;
  lxw_image_options options{};
  // Offsets are whole pixels: the margin of one point is 1.33 pixels and becomes 1, an offset of
  // 10 points becomes 13.
  options.x_offset = static_cast<std::int32_t>(std::lround(half * kPixelsPerPoint));
  options.y_offset = static_cast<std::int32_t>(std::lround(top_offset * kPixelsPerPoint));
  // The scale is the wanted pixels over the pixels shown unscaled. An image 200 pixels wide at 96
  // dpi that should take 75 points, or 100 pixels, gets 0.5. A width or height below 1 is taken as
  // 1, so the scale does not drop to zero or below.
  options.x_scale = std::max(picture.width, 1) * kPixelsPerPoint / shown_width;
  options.y_scale = std::max(picture.height, 1) * kPixelsPerPoint / shown_height;
  const std::string name = file.string();
  check(worksheet_insert_image_opt(worksheet, static_cast<lxw_row_t>(row),
                                   static_cast<lxw_col_t>(column), name.c_str(), &options),
        "picture cannot be inserted");
}

void write_cell(lxw_worksheet* worksheet, WorksheetLayout& layout, FormatCache& formats, int row,
                int column, const ExcelCell& cell) {
  lxw_format* format = formats.get(cell);
  const auto r = static_cast<lxw_row_t>(row);
  const auto c = static_cast<lxw_col_t>(column);
  // A cell without text is still written, as a blank with a format, so that its border and
  // background appear.
  if (cell.text.empty()) {
    check(worksheet_write_blank(worksheet, r, c, format), "cell cannot be written");
  } else {
    const std::string text = wide_to_utf8(cell.text);
    check(worksheet_write_string(worksheet, r, c, text.c_str(), format), "cell cannot be written");
  }
  // Records the text for the autofit that follows at the end of the row.
  layout.note_content(column, cell);
  if (cell.picture) place_picture(worksheet, layout, row, column, *cell.picture);
}

// Runs after the last cell of the sheet, because pictures and autofit may change widths and
// heights until then. The null formats leave the look to the cells themselves.
void apply_layout(lxw_worksheet* worksheet, const WorksheetLayout& layout) {
  for (const auto& run : layout.column_runs()) {
    check(worksheet_set_column(worksheet, static_cast<lxw_col_t>(run.first),
                               static_cast<lxw_col_t>(run.last), run.width, nullptr),
          "column width cannot be set");
  }
  for (const auto& [row, height] : layout.row_heights()) {
    check(worksheet_set_row(worksheet, static_cast<lxw_row_t>(row), height, nullptr),
          "row height cannot be set");
  }
}

// rows_written runs on from sheet to sheet, so progress covers the whole workbook and not one
// sheet at a time.
void write_sheet(lxw_worksheet* worksheet, FormatCache& formats, const Sheet& sheet,
                 Progress& progress, std::size_t& rows_written) {
  WorksheetLayout layout;
  // -1 means that the sheet sets no common width. The layout would silently clamp a value outside
  // 0 to 255, so it is refused here first.
  if (sheet.column_width != -1) {
    if (sheet.column_width < 0 || sheet.column_width > kMaxColumnWidth) {
      throw LibraryError("column width out of range");
    }
    layout.set_all_column_widths(sheet.column_width);
  }
  for (std::size_t r = 0; r < sheet.rows.size(); ++r) {
    // A cancel is noticed between rows, not within one. The exception unwinds through
    // build_workbook, whose handle frees the unfinished workbook.
    if (progress.finished()) throw ExcelError(kCancelled);
    // Reported before the count goes up, so the first row shows 0 and the last one the total minus
    // one.
    progress.set(clamp_to_int32(rows_written));
    ++rows_written;
    // The check stands before the row is written; index 1048576 would be one row more than a
    // worksheet has.
    if (r >= kMaxRows) throw ExcelError(kTooManyRows);
    const auto& row = sheet.rows[r];
    for (std::size_t c = 0; c < row.size(); ++c) {
      if (c >= kMaxColumns) throw ExcelError(kTooManyColumns);
      write_cell(worksheet, layout, formats, static_cast<int>(r), static_cast<int>(c), row[c]);
    }
    // Fitting after every row, not once at the end, means that a picture in a later row is
    // measured against the width its column has by then.
    if (sheet.autofit) layout.autofit();
  }
  apply_layout(worksheet, layout);
}

// Writes the workbook file; throws on every failure.
void build_workbook(const SpreadSheet& spreadsheet, const fs::path& output, Progress& progress) {
  const std::string output_name = output.string();
  lxw_workbook_options options{};
  WorkbookHandle workbook(workbook_new_opt(output_name.c_str(), &options));
  if (!workbook) throw ExcelError(kNoWorkbook);

  // Names are given from the last sheet to the first, so the last sheet keeps a name
  // that several sheets share.
  const std::size_t count = spreadsheet.sheets.size();
  std::vector<std::string> names(count);
  SheetNameRegistry registry;
  // The test reads i before lowering it, so the body sees count - 1 down to 0 and an empty
  // spreadsheet skips the loop. The naming function gets the one-based position.
  for (std::size_t i = count; i-- > 0;) {
    names[i] = wide_to_utf8(unique_sheet_name(registry, spreadsheet.sheets[i].name, i + 1));
  }

  std::vector<lxw_worksheet*> worksheets;
  // A workbook needs at least one worksheet, so an empty spreadsheet gets one under the library's
  // default name.
  if (count == 0 && !workbook_add_worksheet(workbook.get(), nullptr)) {
    throw LibraryError("worksheet cannot be added");
  }
  // Worksheets are added first to last, which fixes the order of the tabs, although the names were
  // given from the end.
  for (const auto& name : names) {
    lxw_worksheet* worksheet = workbook_add_worksheet(workbook.get(), name.c_str());
    if (!worksheet) throw LibraryError("worksheet name refused: " + name);
    worksheets.push_back(worksheet);
  }

  // One cache serves all sheets, since formats belong to the workbook and not to a worksheet.
  FormatCache formats(workbook.get());
  std::size_t rows_written = 0;
  for (std::size_t i = count; i-- > 0;) {
    write_sheet(worksheets[i], formats, spreadsheet.sheets[i], progress, rows_written);
  }

  // Closing writes the file and frees the workbook even when it fails. The handle must let go
  // first, or its deleter would free the workbook a second time.
  if (workbook_close(workbook.release()) != LXW_NO_ERROR) throw ExcelError(kSaveFailed);
}

// Gives 64 random bits as 16 hexadecimal digits, leading zeros included; the buffer has one place
// more for the terminator. The generator is shared by all threads and changes with each draw,
// hence the lock.
std::string random_suffix() {
  static std::mutex mutex;
  static std::mt19937_64 generator{std::random_device{}()};
  std::lock_guard lock(mutex);
  char buffer[17];
  std::snprintf(buffer, sizeof buffer, "%016llx", static_cast<unsigned long long>(generator()));
  return buffer;
}

// A fresh folder under the temporary directory with a workbook file named after the path.
fs::path shown_workbook_file(const std::wstring& path) {
  // A folder of its own for each workbook lets the file keep a readable name even when two with
  // the same name are shown at once.
  fs::path folder = fs::temp_directory_path() / ("quorlitex-workbook-" + random_suffix());
  fs::create_directories(folder);
  const fs::path stem = path.empty() ? fs::path() : to_path(path).stem();
  // The extension is appended rather than replaced, so a stem with a dot survives: "a.b.csv" gives
  // "a.b.xlsx". An empty path gives "Workbook.xlsx".
  return folder / (stem.empty() ? fs::path("Workbook.xlsx") : fs::path(stem.string() + ".xlsx"));
}

// Errors are dropped because this runs after a failure whose code must reach the caller. The
// folder goes second, as it can be removed only once it is empty.
void remove_quietly(const fs::path& file, bool with_folder) {
  std::error_code ignored;
  fs::remove(file, ignored);
  if (with_folder) fs::remove(file.parent_path(), ignored);
}

// ---------------------------------------------------------------------------------------
// Opening a shown workbook

bool open_with_desktop(const fs::path& file) {
  if (qEnvironmentVariable("QUORLITEX_TESTING") == QLatin1String("1")) return true;
  const QString program = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
  if (program.isEmpty()) return false;
  // The program is started and not waited for, so the workbook must stay on disk after a
  // successful return.
  return QProcess::startDetached(program, {QString::fromStdString(file.string())});
}

// A function-local static is created on first use, so the opener can be set during the start-up of
// other static objects too.
std::mutex& opener_mutex() {
  static std::mutex mutex;
  return mutex;
}

// Callers must hold opener_mutex while they use the reference.
WorkbookOpener& opener_slot() {
  static WorkbookOpener opener = open_with_desktop;
  return opener;
}

// Returns a copy, so the opener runs after the lock is gone and may itself call
// set_workbook_opener without a deadlock.
WorkbookOpener current_opener() {
  std::lock_guard lock(opener_mutex());
  return opener_slot();
}

// The text a"b;c becomes "a""b;c". Searching bytes is enough, because in UTF-8 these ASCII
// characters do not occur inside the bytes of another character.
std::string quoted_csv_text(const std::wstring& text) {
  const std::string utf8 = wide_to_utf8(text);
  if (utf8.find_first_of(";\"\r\n") == std::string::npos) return utf8;
  std::string quoted = "\"";
  for (const char c : utf8) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  quoted += '"';
  return quoted;
}

}  // namespace

// The slot is never left empty: an empty argument puts the desktop opener back, so
// write_with_excel can call what it gets without a test.
WorkbookOpener set_workbook_opener(WorkbookOpener opener) {
  std::lock_guard lock(opener_mutex());
  WorkbookOpener previous = std::move(opener_slot());
  opener_slot() = opener ? std::move(opener) : WorkbookOpener(open_with_desktop);
  return previous;
}

std::int32_t write_spreadsheet(const SpreadSheet& spreadsheet, ProgressObserver* observer) {
  if (has_text_extension(spreadsheet.path)) return write_csv(spreadsheet);
  try {
    // Codes pass through unchanged. The catch is for what leaves write_with_excel as an exception,
    // such as an error found while looking at the target.
    return write_with_excel(spreadsheet, false, observer);
  } catch (...) {
    return kWriterException;
  }
}

std::int32_t write_csv(const SpreadSheet& spreadsheet) {
  // Delimited text has no notion of sheets, so none or several are refused before the target is
  // touched.
  if (spreadsheet.sheets.size() != 1) return kNotOneSheet;
  const auto write_rows = [&spreadsheet](ReplacementFile& file) {
    constexpr std::size_t kChunk = 1 << 16;
    // Spreadsheet programs such as Excel take the separator from this first line, whatever the
    // user's regional settings say.
    std::string text = "sep=;\r\n";
    for (const auto& row : spreadsheet.sheets.front().rows) {
      for (std::size_t c = 0; c < row.size(); ++c) {
        if (c > 0) text += ';';
        text += quoted_csv_text(row[c].text);
      }
      text += "\r\n";
      // Text goes out in pieces of about 64 KiB, so memory stays small for long sheets; a piece
      // grows beyond that only by the row that crosses the mark.
      if (text.size() >= kChunk) {
        if (!file.write(text)) return false;
        text.clear();
      }
    }
    return file.write(text);
  };
  ReplaceResult result;
  try {
    result = write_file_replacing(to_path(spreadsheet.path), write_rows);
  } catch (const std::exception&) {
    return kStreamFailed;  // a text that is no UTF-16; the file stays as it was
  }
  switch (result.failure) {
    case ReplaceFailure::None:
      return ResultCode::Success;
    case ReplaceFailure::WriteFailed:
    case ReplaceFailure::SyncFailed:
      // A write that did not reach the file is a failure, not a success.
      return kStreamFailed;
    default:
      return kCannotCreate;
  }
}

std::int32_t write_with_excel(const SpreadSheet& spreadsheet, bool show,
                              ProgressObserver* observer) {
  Progress progress(observer);
  std::size_t total_rows = 0;
  // The total over all sheets is the maximum that write_sheet's running count works towards.
  for (const auto& sheet : spreadsheet.sheets) total_rows += sheet.rows.size();
  progress.start(clamp_to_int32(total_rows));

  // The length counts the path with "\" separators, which has the same length.
  if (spreadsheet.path.size() > kMaxPathLength) return ResultCode::PathTooLong;

  fs::path target;
  if (!show) {
    // An existing target stays until the new workbook is complete; one that could not be
    // replaced fails here, before anything is written.
    target = to_path(spreadsheet.path);
    std::error_code error;
    const fs::file_status status = fs::status(target, error);
    // A missing target is the usual case, so an error that comes with the type not_found is passed
    // over.
    if (error && status.type() != fs::file_type::not_found) {
      throw fs::filesystem_error("exists", target, error);
    }
    // An empty folder at the target is accepted here and removed later; one with content is
    // refused. This throw lies outside the try block below, so it reaches the caller as an
    // exception and not as a code.
    if (fs::is_directory(status) && !fs::is_empty(target)) {
      throw fs::filesystem_error("remove", target,
                                 std::make_error_code(std::errc::directory_not_empty));
    }
  }

  std::int32_t code = ResultCode::Success;
  // Set only for a shown workbook, so the cleanup at the end cannot touch the caller's own target.
  fs::path output;
  try {
    if (show) {
      // Assigned before the build starts, so that a failed build leaves the cleanup a path to
      // remove.
      output = shown_workbook_file(spreadsheet.path);
      build_workbook(spreadsheet, output, progress);
      if (!current_opener()(output)) code = ResultCode::ExcelNotFound;
    } else {
      // The library writes the workbook by the temporary file's path.
      const auto save = [&](ReplacementFile& file) {
        build_workbook(spreadsheet, file.path(), progress);
        std::error_code error;
        // Looks at the entry itself without following links, so a link to a folder is not taken
        // for a folder. The build is finished by now; had it failed, the empty folder would still
        // be there.
        const bool is_folder = fs::is_directory(fs::symlink_status(target, error));
        // Forgets an error from the look itself, such as a missing target, so that only a failed
        // removal counts below.
        error.clear();
        if (is_folder) fs::remove(target, error);  // an empty folder gives way to the workbook
        return !error;
      };
      if (!write_file_replacing(target, save)) code = kSaveFailed;
    }
  } catch (const ExcelError& failure) {
    code = failure.code;
  } catch (const LibraryError&) {
    code = kLibraryFailure;
  } catch (const std::exception&) {
    code = kStandardException;
  } catch (...) {
    code = kOtherException;
  }
  // Also covers the case that the opener could not start a program: the workbook is then of no use
  // and goes together with its folder.
  if (code != ResultCode::Success && !output.empty()) remove_quietly(output, show);

  progress.complete();
  return code;
}

// Tries the widths 1 and 2 and draws a straight line through the results. With the layout of this
// module they give 9 and 14.25 points, so d is 5.25 and offset 3.75, and 48 points map to 44.25 /
// 5.25, about 8.43. The returned function holds just these two numbers and may outlive the range.
std::function<double(double)> get_point_width_to_column_width_conversion(ColumnRange& range) {
  const double noted = range.column_width();
  range.set_column_width(1);
  const double w1 = range.width();
  range.set_column_width(2);
  const double w2 = range.width();
  range.set_column_width(noted);
  const double d = w2 - w1;
  const double offset = w1 - d;
  return [offset, d](double x) { return (x - offset) / d; };
}

// Column letters have no zero digit, so each step to the left takes one off. Column 27 gives B,
// then 27 / 26 - 1 = 0 gives A: AB. Column 702 gives AAA. The column must not be negative.
std::wstring cell_reference(std::int32_t column, std::int32_t row) {
  std::wstring letters;
  while (true) {
    letters.insert(letters.begin(), static_cast<wchar_t>(L'A' + column % 26));
    if (column / 26 == 0) break;
    column = column / 26 - 1;
  }
  // Widened to 64 bits first, so that adding one to the largest 32-bit row does not overflow.
  return letters + std::to_wstring(static_cast<std::int64_t>(row) + 1);
}

}  // namespace KestUtil::ExcelLoader
