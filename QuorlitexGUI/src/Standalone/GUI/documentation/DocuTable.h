#pragma once
// Report tables and their cells.

#include <QPointer>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <set>
#include <vector>

#include "QuorlitexGUI/src/Standalone/GUI/documentation/DocuElements.h"
#include "foundation/progress/ProgressObserver.h"

class QStandardItemModel;
class QTreeView;
class QAction;

namespace quorlitex {

class ReportOutput;

// Column kinds of the table writer: 0 none, 1 a stretching LaTeX column, 2 left, 3 centred,
// 4 right.
enum DocuColumnKind : int { kColumnNone = 0, kColumnStretch = 1, kColumnLeft = 2, kColumnCentre = 3, kColumnRight = 4 };

class DocuTableElement {
 public:
  using CancelState = KestUtil::ProgressObserver::CancelState;

  DocuTableElement(DocuKind kind, QString key, bool read_only);
  virtual ~DocuTableElement();
  DocuTableElement(const DocuTableElement&) = delete;
  DocuTableElement& operator=(const DocuTableElement&) = delete;

  // Writes the cell into the report (writers/DocuCellWriters.cpp); a line cell writes nothing.
  virtual void write(CancelState& cancel, ReportOutput& writer, DocumentType output, int column_kind) const;

  // The whole cell record, class tag first.
  virtual void serialize(DocuWriter& out) const;
  // The record after its class tag.
  virtual bool deserialize(DocuReader& in, std::uint32_t version);

  DocuKind kind() const { return kind_; }
  const QString& key() const { return key_; }
  bool read_only() const { return read_only_ != 0; }
  int column_span() const { return column_span_; }
  void set_column_span(int span) { column_span_ = span; }
  // The cell's text and captions come from the session or a CAD file, not from the dialog:
  // HTML shows them as text (entities) instead of taking them as mark-up. Not stored.
  bool verbatim() const { return verbatim_; }
  void set_verbatim(bool verbatim) { verbatim_ = verbatim; }

 protected:
  void write_cell_part(DocuWriter& out) const;
  bool read_cell_part(DocuReader& in);
  std::int32_t column_span_ = -1;

 private:
  DocuKind kind_;
  QString key_;
  std::uint8_t read_only_ = 0;
  bool verbatim_ = false;
};

class DocuTableString final : public DocuTableElement {
 public:
  DocuTableString(QString text, QString key, bool read_only);
  DocuTableString();
  void write(CancelState& cancel, ReportOutput& writer, DocumentType output, int column_kind) const override;
  void serialize(DocuWriter& out) const override;
  bool deserialize(DocuReader& in, std::uint32_t version) override;
  const QString& text() const { return text_; }
  void set_text(const QString& text) { text_ = text; }
  int box_width() const { return box_width_; }
  void set_box_width(int width) { box_width_ = width; }

 private:
  QString text_;
  std::int32_t box_width_ = -1;
};

// A string cell of generated text: names and comments from the session or a CAD file, shown
// as they are (verbatim); empty key, not read-only. The report builders make their cells so.
std::unique_ptr<DocuTableString> make_session_text_cell(const QString& text);

class DocuTableImage final : public DocuTableElement {
 public:
  DocuTableImage(int width, QString key, bool read_only);
  DocuTableImage();
  void write(CancelState& cancel, ReportOutput& writer, DocumentType output, int column_kind) const override;
  void serialize(DocuWriter& out) const override;
  bool deserialize(DocuReader& in, std::uint32_t version) override;
  bool foldable() const { return foldable_ != 0; }
  void set_foldable(bool f) { foldable_ = f ? 1 : 0; }
  QStringList& images() { return images_; }
  const QStringList& images() const { return images_; }
  int width() const { return width_; }
  void set_width(int width) { width_ = width; }
  bool caption_below() const { return caption_below_ != 0; }
  void set_caption_below(bool below) { caption_below_ = below ? 1 : 0; }
  void set_caption(const QString& caption) { caption_ = caption; }
  void set_caption(const QString& caption, bool below) { caption_ = caption, caption_below_ = below ? 1 : 0; }
  const QString& caption() const { return caption_; }

 private:
  std::uint8_t foldable_ = 0;
  QStringList images_;
  std::int32_t width_ = 100;
  std::uint8_t caption_below_ = 0;
  QString caption_;
};

class DocuTableVImages final : public DocuTableElement {
 public:
  DocuTableVImages(int total_width, QString key, bool read_only);
  // Empty key, not read-only.
  explicit DocuTableVImages(int total_width);
  DocuTableVImages();
  void write(CancelState& cancel, ReportOutput& writer, DocumentType output, int column_kind) const override;
  void serialize(DocuWriter& out) const override;
  bool deserialize(DocuReader& in, std::uint32_t version) override;
  // The three lists grow together.
  void add_image(const QString& path, const QString& caption, int width);
  int total_width() const { return total_width_; }
  const QStringList& images() const { return images_; }
  const QStringList& captions() const { return captions_; }
  const std::vector<std::int32_t>& widths() const { return widths_; }

 private:
  std::int32_t total_width_ = 0;
  QStringList images_;
  QStringList captions_;
  std::vector<std::int32_t> widths_;
};

class DocuTableLine final : public DocuTableElement {
 public:
  DocuTableLine(QString key, bool read_only);
  DocuTableLine();
};

// The empty cell of a class tag, for the layout reader; null for a tag that names no cell.
std::unique_ptr<DocuTableElement> make_docu_cell(std::uint8_t class_tag);

using DocuTableRow = std::vector<std::unique_ptr<DocuTableElement>>;

// Editor widgets of a table (DocuTableEditor.cpp).
struct DocuTableWidgets {
  QPointer<QTreeView> view;
  QPointer<QStandardItemModel> model;
  QPointer<QToolButton> columns, header, alignment, up, down, add, remove;
  std::vector<QPointer<QAction>> column_actions;     // 2 to 5 columns
  std::vector<QPointer<QAction>> alignment_actions;  // by menu position, the separator included
};

class DocuTable final : public DocuAbstract {
 public:
  DocuTable(int columns, QString name, DocuRole role);
  DocuTable();
  ~DocuTable() override;
  // The rows as a table of the report (writers/DocuTableWriter.cpp).
  void write(DocuCancel& cancel, ReportOutput& writer, DocumentType output) const override;
  void serialize(DocuWriter& out) const override;
  bool deserialize(DocuReader& in, std::uint32_t version) override;
  void apply_document_settings(DocumentationMode mode, DocumentType type, bool suppress) override;

  int columns() const { return columns_; }
  bool use_header() const { return use_header_ != 0; }
  void set_use_header(bool h) { use_header_ = h ? 1 : 0; }
  int cell_alignment() const { return cell_alignment_; }
  void set_cell_alignment(int a) { cell_alignment_ = a; }
  int table_alignment() const { return table_alignment_; }
  void set_table_alignment(int a) { table_alignment_ = a; }
  const std::set<int>& stretched_columns() const { return stretched_columns_; }
  void set_stretched_columns(const std::set<int>& columns) { stretched_columns_ = columns; }
  std::vector<DocuTableRow>& rows() { return rows_; }
  const std::vector<DocuTableRow>& rows() const { return rows_; }
  void add_row(DocuTableRow cells);
  void add_row(std::unique_ptr<DocuTableElement> a, std::unique_ptr<DocuTableElement> b);
  void add_row(std::unique_ptr<DocuTableElement> cell);
  int selected_row() const { return selected_row_; }

  // 0 set columns to `value`, 1 header from the button, 2 row up, 3 row down, 4 add a row,
  // 5 remove the selected row, 6 alignment menu entry `value`.
  void table_action(int action, int value);
  // Selects a row as the view would (-1 none); runs the selection handler.
  void select_row(int row);
  void refresh_editor();
  void build_editor(QVBoxLayout* layout);
  DocuTableWidgets& widgets() { return editor_; }

 private:
  void build_model();
  void on_selection_changed();
  void update_alignment_menu();
  QString alignment_tool_tip() const;

  std::int32_t columns_ = 2;
  std::uint8_t use_header_ = 0;
  std::int32_t cell_alignment_ = 0;
  std::int32_t table_alignment_ = -2;
  std::set<int> stretched_columns_;
  std::vector<DocuTableRow> rows_;
  int selected_row_ = -1;
  DocuTableWidgets editor_;
};

}  // namespace quorlitex
