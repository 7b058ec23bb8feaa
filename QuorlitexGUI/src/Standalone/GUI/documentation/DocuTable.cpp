/*
 * Holds the cells and rows of report tables together with their stored form, and the factories
 * that the layout reader uses. A record begins with a class tag; the reader takes the tag, has a
 * factory create an empty object for it, and lets that object's deserialize read the rest. Each
 * deserialize therefore has to read the fields in exactly the order in which serialize wrote them
 * after the tag. A failed read returns false and can leave the object partly filled.
 */
#include "QuorlitexGUI/src/Standalone/GUI/documentation/DocuTable.h"

#include <QAction>
#include <QStandardItemModel>
#include <QToolButton>
#include <QTreeView>

#include "QuorlitexGUI/src/Standalone/GUI/documentation/DocuStream.h"

namespace quorlitex {
namespace {

// The smallest cell record: class tag, empty key and the read-only flag.
constexpr std::uint64_t kMinCellRecord = 6;
// A row record is at least its cell count.
constexpr std::uint64_t kMinRowRecord = 8;

}  // namespace

DocuTableElement::DocuTableElement(DocuKind kind, QString key, bool read_only)
    : kind_(kind), key_(std::move(key)), read_only_(read_only ? 1 : 0) {}

DocuTableElement::~DocuTableElement() = default;

// The fields common to all cells, without the class tag: serialize writes the tag just before,
// whereas the reader has consumed it already in order to choose the class.
void DocuTableElement::write_cell_part(DocuWriter& out) const {
  out.string(key_);
  out.flag(read_only_ != 0);
}

bool DocuTableElement::read_cell_part(DocuReader& in) { return in.string(key_) && in.flag(read_only_); }

// Derived cells call this first and append their own fields. A line cell has none, so it uses this
// and the base deserialize unchanged.
void DocuTableElement::serialize(DocuWriter& out) const {
  out.u8(docu_tag_from_kind(kind_));
  write_cell_part(out);
}

bool DocuTableElement::deserialize(DocuReader& in, std::uint32_t) { return read_cell_part(in); }

DocuTableString::DocuTableString(QString text, QString key, bool read_only)
    : DocuTableElement(DocuKind::TableString, std::move(key), read_only), text_(std::move(text)) {}
DocuTableString::DocuTableString() : DocuTableString(QString(), QString(), false) {}

std::unique_ptr<DocuTableString> make_session_text_cell(const QString& text) {
  auto cell = std::make_unique<DocuTableString>(text, QString(), false);
  cell->set_verbatim(true);
  return cell;
}

void DocuTableString::serialize(DocuWriter& out) const {
  DocuTableElement::serialize(out);
  out.string(text_);
}

// The box width is not part of the record, so a cell created by the factory keeps its default of
// -1.
bool DocuTableString::deserialize(DocuReader& in, std::uint32_t) { return read_cell_part(in) && in.string(text_); }

DocuTableImage::DocuTableImage(int width, QString key, bool read_only)
    : DocuTableElement(DocuKind::TableImage, std::move(key), read_only), width_(width) {}
DocuTableImage::DocuTableImage() : DocuTableImage(100, QString(), false) {}

void DocuTableImage::serialize(DocuWriter& out) const {
  DocuTableElement::serialize(out);
  // The image cell is the only one here that stores its column span; the other kinds lose theirs
  // when written and read back.
  out.i32(column_span_);
  out.flag(foldable_ != 0);
  out.strings(images_);
  out.i32(width_);
  out.flag(caption_below_ != 0);
  out.string(caption_);
}

bool DocuTableImage::deserialize(DocuReader& in, std::uint32_t) {
  return read_cell_part(in) && in.i32(column_span_) && in.flag(foldable_) && in.strings(images_) &&
         in.i32(width_) && in.flag(caption_below_) && in.string(caption_);
}

DocuTableVImages::DocuTableVImages(int total_width, QString key, bool read_only)
    : DocuTableElement(DocuKind::TableVImages, std::move(key), read_only), total_width_(total_width) {}
DocuTableVImages::DocuTableVImages(int total_width) : DocuTableVImages(total_width, QString(), false) {}
DocuTableVImages::DocuTableVImages() : DocuTableVImages(0, QString(), false) {}

// Position i in each of the three lists describes the same picture, and serialize relies on their
// equal length.
void DocuTableVImages::add_image(const QString& path, const QString& caption, int width) {
  images_.append(path);
  captions_.append(caption);
  widths_.push_back(width);
}

// One count serves all three lists, which follow one after another and not picture by picture: two
// pictures are stored as both paths, both captions, then both widths.
void DocuTableVImages::serialize(DocuWriter& out) const {
  DocuTableElement::serialize(out);
  out.u64(static_cast<std::uint64_t>(images_.size()));
  out.i32(total_width_);
  for (const QString& s : images_) out.string(s);
  for (const QString& s : captions_) out.string(s);
  for (std::int32_t w : widths_) out.i32(w);
}

bool DocuTableVImages::deserialize(DocuReader& in, std::uint32_t) {
  std::uint64_t n;
  if (!read_cell_part(in) || !in.u64(n) || !in.i32(total_width_)) return false;
  // Each picture takes two string counts and a width.
  if (!in.can_hold(n, 12)) return in.fail();
  // Reading replaces earlier pictures, whereas DocuTable::deserialize appends its rows.
  images_.clear();
  captions_.clear();
  widths_.clear();
  images_.reserve(static_cast<qsizetype>(n));
  captions_.reserve(static_cast<qsizetype>(n));
  widths_.reserve(static_cast<std::size_t>(n));
  for (QStringList* list : {&images_, &captions_})
    for (std::uint64_t i = 0; i < n; ++i) {
      QString s;
      if (!in.string(s)) return false;
      list->append(std::move(s));
    }
  for (std::uint64_t i = 0; i < n; ++i) {
    std::int32_t w;
    if (!in.i32(w)) return false;
    widths_.push_back(w);
  }
  return true;
}

DocuTableLine::DocuTableLine(QString key, bool read_only)
    : DocuTableElement(DocuKind::TableLine, std::move(key), read_only) {}
DocuTableLine::DocuTableLine() : DocuTableLine(QString(), false) {}

// These numbers must agree with what docu_tag_from_kind gives for each cell's kind, or written
// tables could not be read back.
std::unique_ptr<DocuTableElement> make_docu_cell(std::uint8_t class_tag) {
  switch (class_tag) {
    case 50: return std::make_unique<DocuTableString>();
    case 51: return std::make_unique<DocuTableImage>();
    case 52: return std::make_unique<DocuTableLine>();
    case 59: return std::make_unique<DocuTableVImages>();
    default: return nullptr;
  }
}

DocuTable::DocuTable(int columns, QString name, DocuRole role)
    : DocuAbstract(DocuKind::Table, std::move(name), role), columns_(columns) {}
DocuTable::DocuTable() : DocuTable(2, QString(), DocuRole::None) {}
DocuTable::~DocuTable() = default;

// The number of cells is not compared with columns_, so a row may be shorter or longer than the
// table is wide.
void DocuTable::add_row(DocuTableRow cells) { rows_.push_back(std::move(cells)); }

void DocuTable::add_row(std::unique_ptr<DocuTableElement> a, std::unique_ptr<DocuTableElement> b) {
  // The cells are moved in one at a time because a braced list would have to copy them, which
  // unique_ptr forbids.
  DocuTableRow row;
  row.push_back(std::move(a));
  row.push_back(std::move(b));
  rows_.push_back(std::move(row));
}

void DocuTable::add_row(std::unique_ptr<DocuTableElement> cell) {
  DocuTableRow row;
  row.push_back(std::move(cell));
  rows_.push_back(std::move(row));
}

// Every row stores its own cell count. The stretched columns and the selected row are not written.
void DocuTable::serialize(DocuWriter& out) const {
  DocuAbstract::serialize(out);
  out.i32(columns_);
  out.flag(use_header_ != 0);
  out.i32(cell_alignment_);
  out.i32(table_alignment_);
  out.u64(rows_.size());
  for (const DocuTableRow& row : rows_) {
    out.u64(row.size());
    // Cells are dereferenced without a test, so a row must not contain a null cell.
    for (const auto& cell : row) cell->serialize(out);
  }
}

// Overwrites the table's settings but adds the rows to those already present, so it is meant for a
// table without rows, such as the factory creates.
bool DocuTable::deserialize(DocuReader& in, std::uint32_t version) {
  std::uint64_t row_count;
  if (!read_element_part(in) || !in.i32(columns_) || !in.flag(use_header_) || !in.i32(cell_alignment_) ||
      !in.i32(table_alignment_) || !in.u64(row_count))
    return false;
  if (!in.can_hold(row_count, kMinRowRecord)) return in.fail();
  rows_.reserve(rows_.size() + static_cast<std::size_t>(row_count));
  for (std::uint64_t r = 0; r < row_count; ++r) {
    rows_.emplace_back();
    DocuTableRow& row = rows_.back();
    std::uint64_t cells;
    if (!in.u64(cells)) return false;
    // Every cell takes at least 6 bytes, so with 13 bytes left a row can claim no more than 2
    // cells.
    if (!in.can_hold(cells, kMinCellRecord)) return in.fail();
    row.reserve(static_cast<std::size_t>(cells));
    for (std::uint64_t c = 0; c < cells; ++c) {
      std::uint8_t tag;
      if (!in.u8(tag)) return false;
      std::unique_ptr<DocuTableElement> cell = make_docu_cell(tag);
      // A cell's length is not stored, so an unknown tag cannot be skipped and ends the whole
      // read.
      if (!cell) return in.fail();
      // The row owns the cell before its fields are read, so after a failure the last cell may be
      // half filled and the caller should drop the table.
      row.push_back(std::move(cell));
      if (!row.back()->deserialize(in, version)) return false;
    }
  }
  return true;
}

// Only a page header table reacts: it is hidden for HTML and shown for every other document type.
// The mode and the last argument have no effect here.
void DocuTable::apply_document_settings(DocumentationMode, DocumentType type, bool) {
  if (role() == DocuRole::PageHeader) set_shown(type != DocumentType::Html);
}

// ---- reader factory ----

std::unique_ptr<DocuAbstract> make_docu_element(std::uint8_t class_tag, FileDialog* file_dialog) {
  // Element tags and the cell tags of make_docu_cell do not overlap, so a cell tag arriving here
  // yields null. The caller owns the new element and has to test for null before reading into it.
  switch (class_tag) {
    case 2: return std::make_unique<DocuGroup>(file_dialog);
    case 10: return std::make_unique<DocuTable>();
    case 11: return std::make_unique<DocuText>();
    case 12: return std::make_unique<DocuImage>(file_dialog);
    case 13: return std::make_unique<DocuCheck>();
    case 14: return std::make_unique<DocuRadio>();
    case 15: return std::make_unique<DocuHidden>();
    case 16: return std::make_unique<DocuCombo>();
    case 17: return std::make_unique<DocuPDF>(file_dialog);
    case 18: return std::make_unique<DocuSelection>();
    default: return nullptr;
  }
}

}  // namespace quorlitex
