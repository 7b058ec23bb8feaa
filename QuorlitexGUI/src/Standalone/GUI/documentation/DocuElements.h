#pragma once
// The report's element tree: chapters own elements, groups are elements and sections at once.
// Each class writes its own record to the layout stream and reads it back; the editors of
// the elements are built by DocuEditors.cpp.

#include <QByteArray>
#include <QImage>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "QuorlitexGUI/src/Standalone/GUI/documentation/DocuTypes.h"
#include "foundation/progress/ProgressObserver.h"

class QFrame;
class QGroupBox;
class QLabel;
class QMenu;
class QStandardItemModel;
class QToolBox;
class QToolButton;
class QTreeView;
class QPushButton;
class QVBoxLayout;
class QWidget;

namespace quorlitex {

class DocuChapter;
class DocuGroup;
class DocuReader;
class DocuSection;
class DocuWriter;
class FileDialog;
class ReportOutput;

using DocuCancel = KestUtil::ProgressObserver::CancelState;

// The row of an element in its chapter page; Qt's parent hierarchy owns the widgets.
struct DocuRowWidgets {
  QPointer<QFrame> frame;
  QPointer<QGroupBox> header;
  QPointer<QGroupBox> content;
  QPointer<QVBoxLayout> content_layout;
  QPointer<QLabel> label;
  QPointer<QToolButton> visibility, up, down, move, rename, tools, remove;
  QPointer<QMenu> move_menu;
};

class DocuAbstract {
 public:
  DocuAbstract(DocuKind kind, QString name, DocuRole role);
  virtual ~DocuAbstract();
  DocuAbstract(const DocuAbstract&) = delete;
  DocuAbstract& operator=(const DocuAbstract&) = delete;

  // Writes the element into the report (writers/ElementWriters.cpp); nothing by default.
  virtual void write(DocuCancel& cancel, ReportOutput& writer, DocumentType output) const;
  // The whole record, class tag first.
  virtual void serialize(DocuWriter& out) const;
  // The record after its class tag; false at the first failed or refused field.
  virtual bool deserialize(DocuReader& in, std::uint32_t version);
  virtual void apply_document_settings(DocumentationMode mode, DocumentType type, bool suppress);
  // True when the element's editor keeps its natural height.
  virtual bool test() const;
  // Builds the element's own editing widgets into the row's content layout (DocuEditors.cpp).
  void create_editor();

  DocuKind kind() const { return kind_; }
  const QString& name() const { return name_; }
  void set_name(const QString& name) { name_ = name; }
  // The name comes from the session or a CAD file, not from the dialog: HTML shows it as
  // text (entities) instead of taking it as mark-up. Not stored.
  bool verbatim_name() const { return verbatim_name_; }
  void set_verbatim_name(bool verbatim) { verbatim_name_ = verbatim; }
  DocuRole role() const { return role_; }
  bool has_role() const { return role_ != DocuRole::None; }
  bool shown() const { return shown_ != 0; }
  void set_shown(bool shown);
  bool included() const { return included_ != 0; }
  void set_included(bool included) { included_ = included ? 1 : 0; }
  DocuSection* parent() const { return parent_; }
  void set_parent(DocuSection* parent) { parent_ = parent; }
  QVBoxLayout* content_layout() const;
  DocuRowWidgets& row() { return row_; }
  const DocuRowWidgets& row() const { return row_; }

  bool no_visibility_toggle() const { return no_visibility_toggle_ != 0; }
  bool no_move_up() const { return no_move_up_ != 0; }
  bool no_move_down() const { return no_move_down_ != 0; }
  bool no_move_menu() const { return no_move_menu_ != 0; }
  bool no_rename() const { return no_rename_ != 0; }
  bool no_tools_menu() const { return no_tools_menu_ != 0; }
  bool no_remove() const { return no_remove_ != 0; }
  void set_no_visibility_toggle() { no_visibility_toggle_ = 1; }
  void set_no_move_up() { no_move_up_ = 1; }
  void set_no_move_down() { no_move_down_ = 1; }
  void set_no_move_menu() { no_move_menu_ = 1; }
  void set_no_rename() { no_rename_ = 1; }
  void set_no_tools_menu() { no_tools_menu_ = 1; }
  void set_no_remove() { no_remove_ = 1; }
  // The editor offers the tools menu of automatic tables.
  void clear_no_tools_menu() { no_tools_menu_ = 0; }

  // The group part of a group element; null for every other kind.
  virtual DocuGroup* as_group() { return nullptr; }

 protected:
  void write_element_part(DocuWriter& out) const;
  bool read_element_part(DocuReader& in);

 private:
  DocuKind kind_;
  DocuKind class_kind_;  // the class's own kind: its record's class tag
  QString name_;
  DocuRole role_;
  std::uint8_t shown_ = 1;
  std::uint8_t included_ = 1;
  DocuSection* parent_ = nullptr;
  std::uint8_t no_visibility_toggle_ = 0;
  std::uint8_t no_move_up_ = 0;
  std::uint8_t no_move_down_ = 0;
  std::uint8_t no_move_menu_ = 0;
  std::uint8_t no_rename_ = 0;
  std::uint8_t no_tools_menu_ = 1;
  std::uint8_t no_remove_ = 0;
  DocuRowWidgets row_;
  bool verbatim_name_ = false;
};

using DocuElementList = std::vector<std::unique_ptr<DocuAbstract>>;
using DocuChapterList = std::vector<std::unique_ptr<DocuChapter>>;

class DocuSection {
 public:
  DocuSection(DocuKind kind, FileDialog* file_dialog);
  virtual ~DocuSection();
  DocuSection(const DocuSection&) = delete;
  DocuSection& operator=(const DocuSection&) = delete;

  virtual void serialize(DocuWriter& out) const = 0;
  virtual bool deserialize(DocuReader& in, std::uint32_t version) = 0;
  virtual QVBoxLayout* content_layout() const = 0;
  virtual DocuGroup* as_group() { return nullptr; }
  virtual DocuChapter* as_chapter() { return nullptr; }

  DocuKind section_kind() const { return kind_; }
  FileDialog* file_dialog() const { return file_dialog_; }
  const DocuElementList& children() const { return children_; }

  DocuAbstract* append(std::unique_ptr<DocuAbstract> element);
  // Destroys `element` when `existing` is not a child.
  DocuAbstract* insert_before(const DocuAbstract* existing, std::unique_ptr<DocuAbstract> element);
  DocuAbstract* insert_at(std::size_t index, std::unique_ptr<DocuAbstract> element);
  void erase(std::size_t index);
  // Takes a child out without destroying it; null when it is not a child.
  std::unique_ptr<DocuAbstract> take(const DocuAbstract* element);
  // -1 when not a child.
  int index_of(const DocuAbstract* element) const;
  void swap_children(std::size_t a, std::size_t b);

  void lock(bool with_children);
  bool is_fixed() const { return fixed_ != 0; }
  bool has_several_included() const;

  // Editor operations (DocuEditors.cpp).
  // 0 subchapter, 1 text, 2 image, 3 table, 4 PDF; any other value does nothing.
  DocuAbstract* add_element(int type);
  // 0 toggle included, 1 move up, 2 move down, 3 rename, 4 remove.
  void element_action(DocuAbstract* element, int action);
  void update_arrows();
  void update_stretch();
  void refresh_move_menus(const DocuChapterList& chapters);

 protected:
  void write_section_part(DocuWriter& out) const;
  bool read_section_part(DocuReader& in, std::uint32_t version);

 private:
  DocuKind kind_;
  DocuElementList children_;
  std::uint8_t fixed_ = 0;
  FileDialog* file_dialog_;
};

class DocuChapter final : public DocuSection {
 public:
  explicit DocuChapter(FileDialog* file_dialog, QString name = {});
  ~DocuChapter() override;

  // The whole chapter record, class tag 1 first.
  void serialize(DocuWriter& out) const override;
  // Reads the whole record, class tag included.
  bool deserialize(DocuReader& in, std::uint32_t version) override;
  QVBoxLayout* content_layout() const override;
  DocuChapter* as_chapter() override { return this; }
  // Heading and elements (writers/ElementWriters.cpp).
  void write(DocuCancel& cancel, ReportOutput& writer, DocumentType output) const;

  const QString& name() const { return name_; }
  void set_name(const QString& name) { name_ = name; }
  // The name comes from the session or a CAD file, not from the dialog: HTML shows it as
  // text (entities) instead of taking it as mark-up. Not stored.
  bool verbatim_name() const { return verbatim_name_; }
  void set_verbatim_name(bool verbatim) { verbatim_name_ = verbatim; }
  bool included() const { return included_ != 0; }
  void set_included(bool included) { included_ = included ? 1 : 0; }
  bool hidden_page() const { return hidden_page_ != 0; }
  // Hidden in Compact mode unless fixed; then every child gets the settings.
  void apply_document_settings(DocumentationMode mode, DocumentType type);
  // Replaces the page and appends it to the tool box unless hidden (DocuEditors.cpp).
  void build_page(QToolBox* tool_box);
  QWidget* page() const;

 private:
  QString name_;
  bool verbatim_name_ = false;
  std::uint8_t included_ = 1;
  std::uint8_t hidden_page_ = 0;
  QPointer<QWidget> page_;
  QPointer<QVBoxLayout> page_layout_;
};

class DocuGroup final : public DocuAbstract, public DocuSection {
 public:
  DocuGroup(FileDialog* file_dialog, QString name, DocuRole role);
  explicit DocuGroup(FileDialog* file_dialog);
  void write(DocuCancel& cancel, ReportOutput& writer, DocumentType output) const override;

  void serialize(DocuWriter& out) const override;
  bool deserialize(DocuReader& in, std::uint32_t version) override;
  QVBoxLayout* content_layout() const override { return DocuAbstract::content_layout(); }
  void apply_document_settings(DocumentationMode mode, DocumentType type, bool suppress) override;
  bool test() const override;
  DocuGroup* as_group() override { return this; }

  bool unnumbered() const { return unnumbered_ != 0; }
  void set_unnumbered() { unnumbered_ = 1; }
  // 1 plus one per enclosing group; a top-level group counts only when its chapter holds
  // several included elements.
  int heading_level() const;

 private:
  std::uint8_t unnumbered_ = 0;
};

class DocuText final : public DocuAbstract {
 public:
  DocuText(QString name, QString text, DocuRole role);
  DocuText();
  void write(DocuCancel& cancel, ReportOutput& writer, DocumentType output) const override;
  void serialize(DocuWriter& out) const override;
  bool deserialize(DocuReader& in, std::uint32_t version) override;
  const QString& text() const { return text_; }
  void set_text(const QString& text) { text_ = text; }

 private:
  QString text_;
};

class DocuCheck final : public DocuAbstract {
 public:
  DocuCheck(QString label, DocuRole role, bool checked);
  DocuCheck();
  void write(DocuCancel& cancel, ReportOutput& writer, DocumentType output) const override;
  void serialize(DocuWriter& out) const override;
  bool deserialize(DocuReader& in, std::uint32_t version) override;
  void apply_document_settings(DocumentationMode mode, DocumentType type, bool suppress) override;
  const QString& label() const { return label_; }
  bool checked() const { return checked_ != 0; }
  void set_checked(bool checked) { checked_ = checked ? 1 : 0; }

 private:
  QString label_;
  std::uint8_t checked_ = 0;
};

class DocuRadio final : public DocuAbstract {
 public:
  struct Option {
    QString text;
    bool enabled = true;
  };
  DocuRadio(QString name, DocuRole role, const QStringList& options, int selected);
  DocuRadio();
  void write(DocuCancel& cancel, ReportOutput& writer, DocumentType output) const override;
  void serialize(DocuWriter& out) const override;
  bool deserialize(DocuReader& in, std::uint32_t version) override;
  void add_option(const QString& text);
  std::vector<Option>& options() { return options_; }
  const std::vector<Option>& options() const { return options_; }
  int selected() const { return selected_; }
  void set_selected(int selected) { selected_ = selected; }

 private:
  std::vector<Option> options_;
  std::int32_t selected_ = 0;
};

class DocuCombo final : public DocuAbstract {
 public:
  DocuCombo(QString name, DocuRole role, QStringList options, int selected);
  DocuCombo();
  void write(DocuCancel& cancel, ReportOutput& writer, DocumentType output) const override;
  void serialize(DocuWriter& out) const override;
  bool deserialize(DocuReader& in, std::uint32_t version) override;
  const QStringList& options() const { return options_; }
  int selected() const { return selected_; }
  void set_selected(int selected) { selected_ = selected; }

 private:
  QStringList options_;
  std::int32_t selected_ = 0;
};

class DocuHidden final : public DocuAbstract {
 public:
  explicit DocuHidden(DocuRole role = DocuRole::None);
  void write(DocuCancel& cancel, ReportOutput& writer, DocumentType output) const override;
};

class DocuImage final : public DocuAbstract {
 public:
  DocuImage(FileDialog* file_dialog, QString name, DocuRole role, int width);
  explicit DocuImage(FileDialog* file_dialog);
  void write(DocuCancel& cancel, ReportOutput& writer, DocumentType output) const override;
  void serialize(DocuWriter& out) const override;
  bool deserialize(DocuReader& in, std::uint32_t version) override;

  FileDialog* file_dialog() const { return file_dialog_; }
  const QString& path() const { return path_; }
  const QImage& image() const { return image_; }
  // Takes the picture over in 32-bit ARGB.
  void set_image(const QString& path, const QImage& image);
  int width() const { return width_; }
  void set_width(int width) { width_ = width; }
  // Asks for a file and loads it (DocuEditors.cpp).
  void load_image();
  // Saves the picture for a report run; the path to refer to, or empty when nothing is written.
  QString save_image(const QString& target, const QString& images_folder) const;

 private:
  FileDialog* file_dialog_;
  QString path_;
  QImage image_;
  std::int32_t width_ = 80;
};

// Resets the numbering of saved custom images (once per report run).
void reset_custom_image_counter();

class DocuPDF final : public DocuAbstract {
 public:
  DocuPDF(FileDialog* file_dialog, QString name, DocuRole role);
  explicit DocuPDF(FileDialog* file_dialog);
  void write(DocuCancel& cancel, ReportOutput& writer, DocumentType output) const override;
  void serialize(DocuWriter& out) const override;
  bool deserialize(DocuReader& in, std::uint32_t version) override;
  FileDialog* file_dialog() const { return file_dialog_; }
  const QString& path() const { return path_; }
  const QString& pages() const { return pages_; }
  const QByteArray& data() const { return data_; }
  void set_pdf(const QString& path, const QByteArray& data) { path_ = path, data_ = data; }
  void set_pages(const QString& pages) { pages_ = pages; }

  // Report side (DocuPdfElement.cpp).
  // Asks for a PDF file and keeps its whole content.
  void load_pdf();
  // The option of LaTeX's \includepdf: "pages={...}", "pages={-}" for all pages (also for a
  // list holding anything but page numbers, ranges and blanks).
  QString latex_pages_option() const;
  // Copies the PDF into the images folder under a free name; false when nothing was loaded,
  // the element is left out, or the copy could not be written (then it counts as a failure).
  bool save_attachment(QString& relative_path, QString& file_name, const QString& images_folder) const;
  // Renders the chosen pages of the copy `file_name` in the images folder to PNG pictures and
  // lists them as "/images/<picture>" in page-list order; false when the copy is missing, no
  // picture prefix is free, or pdftoppm cannot run or fails. `cancelled` is polled while it runs.
  bool render_pages(const QString& file_name, QStringList& pictures, const QString& images_folder,
                    const std::function<bool()>& cancelled = {}) const;

 private:
  FileDialog* file_dialog_;
  QString path_;
  QString pages_;
  QByteArray data_;
};

class DocuSelection final : public DocuAbstract {
 public:
  DocuSelection(QString name, DocuRole role);
  DocuSelection();
  ~DocuSelection() override;
  void apply_document_settings(DocumentationMode mode, DocumentType type, bool suppress) override;

  // Editor and session side (DocuSelectionEditor.cpp).
  void rebuild_list();
  void refresh_part_names();
  void apply_selection_action(int action);
  void checked_names(QStringList& out) const;
  void checked_attributes(bool& include_part_name, QStringList& out) const;
  bool is_part_selected(int part_index) const;

  QStandardItemModel* model() const { return model_.get(); }
  void build_editor(QVBoxLayout* layout);

 private:
  std::unique_ptr<QStandardItemModel> model_;
  QPointer<QTreeView> view_;
  std::vector<QPointer<QPushButton>> buttons_;
};

// The empty element of a class tag, for the layout reader; null for a tag that names no
// element class (DocuTable.cpp).
std::unique_ptr<DocuAbstract> make_docu_element(std::uint8_t class_tag, FileDialog* file_dialog);

}  // namespace quorlitex
