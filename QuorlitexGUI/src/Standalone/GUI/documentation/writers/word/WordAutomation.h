#pragma once
// The part of Word's automation object model that the report writer uses, as a layer of our
// own: the same objects and members (_Application, Documents, _Document, Selection, Range,
// Font, ParagraphFormat, ListTemplate, InlineShapes, Shapes, Tables, TablesOfContents,
// Fields ...), typing into an in-memory document that SaveAs writes as an Office Open XML
// word-processing file (.docx). Word lays out nothing here: page numbers and the table of
// contents are fields that the reading program updates when it opens the file.
//
// Objects are light handles to the document model. A call that Word would refuse (a missing
// object, an index out of range, an unreadable picture) throws ComError with its HRESULT.
// Positions are kept as anchors inside the paragraphs, so a Range taken while typing still
// names the same place after more text, paragraphs or pictures were inserted.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "QuorlitexGUI/src/Standalone/GUI/documentation/writers/word/WordTypes.h"

namespace quorlitex::word {

namespace model {
struct Document;
struct Paragraph;
struct Anchor;
struct Table;
struct Cell;
struct ListDefinition;
struct TocBlock;
}  // namespace model

class Range;
class Selection;
class _Document;
class _Application;

// Character formatting of the insertion point.
class Font {
 public:
  explicit Font(std::shared_ptr<model::Document> document) : document(std::move(document)) {}
  long Bold() const;
  void put_Bold(long value);
  float Size() const;
  void put_Size(float points);

 private:
  std::shared_ptr<model::Document> document;
};

class TabStops {
 public:
  TabStops(std::shared_ptr<model::Document> document, std::vector<model::Paragraph*> paragraphs)
      : document(std::move(document)), paragraphs(std::move(paragraphs)) {}
  void ClearAll();
  void Add(float position, std::optional<long> alignment = {}, std::optional<long> leader = {});

 private:
  std::shared_ptr<model::Document> document;
  std::vector<model::Paragraph*> paragraphs;
};


// One side of the borders of several paragraphs or of a cell.
class Border {
 public:
  explicit Border(std::vector<BorderLine*> lines) : lines(std::move(lines)) {}
  void put_LineWidth(long width);
  void put_Visible(bool visible);

 private:
  std::vector<BorderLine*> lines;
};

// The four borders of paragraphs or of a table cell.
class Borders {
 public:
  Borders(std::shared_ptr<model::Document> document, std::vector<model::Paragraph*> paragraphs, model::Cell* cell)
      : document(std::move(document)), paragraphs(std::move(paragraphs)), cell(cell) {}
  void put_Enable(long enable);
  Border Item(long which);

 private:
  std::shared_ptr<model::Document> document;
  std::vector<model::Paragraph*> paragraphs;
  model::Cell* cell;
};

// Paragraph formatting of the selection's paragraphs (or of a range's).
class ParagraphFormat {
 public:
  ParagraphFormat(std::shared_ptr<model::Document> document, std::function<std::vector<model::Paragraph*>()> targets)
      : document(std::move(document)), targets(std::move(targets)) {}
  long Alignment() const;
  void put_Alignment(long alignment);
  // A built-in style number (wdStyleNormal, wd_style_heading(n)).
  void put_Style(long style);
  long Style() const;
  void put_SpaceAfter(float points);
  void put_SpaceBefore(float points);
  float SpaceAfter() const;
  float SpaceBefore() const;
  Borders Borders_() const;
  TabStops TabStops_() const;

 private:
  std::shared_ptr<model::Document> document;
  std::function<std::vector<model::Paragraph*>()> targets;
};

using Paragraphs = ParagraphFormat;

class ListLevel {
 public:
  ListLevel(std::shared_ptr<model::Document> document, model::ListDefinition* list, int level)
      : document(std::move(document)), list(list), level(level) {}
  void put_NumberFormat(const std::wstring& format);
  void put_TrailingCharacter(long trailing);
  void put_NumberStyle(long style);
  void put_NumberPosition(float points);
  void put_Alignment(long alignment);
  void put_TextPosition(float points);
  void put_TabPosition(float points);
  void put_ResetOnHigher(long level);
  void put_StartAt(long start);
  std::wstring NumberFormat() const;
  long TrailingCharacter() const;

 private:
  std::shared_ptr<model::Document> document;
  model::ListDefinition* list;
  int level;
};

class ListLevels {
 public:
  ListLevels(std::shared_ptr<model::Document> document, model::ListDefinition* list)
      : document(std::move(document)), list(list) {}
  long Count() const;
  ListLevel Item(long index);

 private:
  std::shared_ptr<model::Document> document;
  model::ListDefinition* list;
};

class ListTemplate {
 public:
  ListTemplate(std::shared_ptr<model::Document> document, model::ListDefinition* list)
      : document(std::move(document)), list(list) {}
  ListLevels ListLevels_() const { return ListLevels(document, list); }
  model::ListDefinition* definition() const { return list; }

 private:
  std::shared_ptr<model::Document> document;
  model::ListDefinition* list;
};

class ListTemplates {
 public:
  explicit ListTemplates(std::shared_ptr<model::Document> document) : document(std::move(document)) {}
  ListTemplate Add(std::optional<bool> outline_numbered = {}, std::optional<std::wstring> name = {});

 private:
  std::shared_ptr<model::Document> document;
};

class ListFormat {
 public:
  ListFormat(std::shared_ptr<model::Document> document, std::vector<model::Paragraph*> paragraphs)
      : document(std::move(document)), paragraphs(std::move(paragraphs)) {}
  // Without apply_level each paragraph takes the level of its heading style (level 1 else).
  void ApplyListTemplateWithLevel(const ListTemplate& list_template, std::optional<bool> continue_previous = {},
                                  std::optional<long> apply_to = {}, std::optional<long> default_behavior = {},
                                  std::optional<long> apply_level = {});

 private:
  std::shared_ptr<model::Document> document;
  std::vector<model::Paragraph*> paragraphs;
};

// A place in a story (collapsed), or a table cell.
class Range {
 public:
  Range(std::shared_ptr<model::Document> document, std::shared_ptr<model::Anchor> anchor, model::Cell* cell = nullptr)
      : document(std::move(document)), anchor(std::move(anchor)), cell(cell) {}
  void Select() const;
  ParagraphFormat Paragraphs_() const;
  ListFormat ListFormat_() const;
  Borders Borders_() const;

  const std::shared_ptr<model::Anchor>& anchor_() const { return anchor; }
  model::Cell* cell_() const { return cell; }
  std::vector<model::Paragraph*> paragraphs_() const;

 private:
  std::shared_ptr<model::Document> document;
  std::shared_ptr<model::Anchor> anchor;
  model::Cell* cell;
};

class Field {
 public:
  long Type() const { return type; }
  long type = 0;
};

class Fields {
 public:
  explicit Fields(std::shared_ptr<model::Document> document) : document(std::move(document)) {}
  Field Add(const Range& range, std::optional<long> type = {}, std::optional<std::wstring> text = {},
            std::optional<bool> preserve_formatting = {});

 private:
  std::shared_ptr<model::Document> document;
};

class ColorFormat {
 public:
  ColorFormat(std::shared_ptr<model::Document> document, std::uint32_t* rgb) : document(std::move(document)), rgb(rgb) {}
  void put_RGB(long value);

 private:
  std::shared_ptr<model::Document> document;
  std::uint32_t* rgb;
};

class FillFormat {
 public:
  FillFormat(std::shared_ptr<model::Document> document, std::uint32_t* rgb) : document(std::move(document)), rgb(rgb) {}
  void Solid() {}
  ColorFormat ForeColor() const { return ColorFormat(document, rgb); }

 private:
  std::shared_ptr<model::Document> document;
  std::uint32_t* rgb;
};

class HorizontalLineFormat {
 public:
  explicit HorizontalLineFormat(bool* no_shade) : no_shade(no_shade) {}
  void put_NoShade(bool value) { *no_shade = value; }

 private:
  bool* no_shade;
};

namespace model {
struct Picture;
}

// A picture in the text, or a horizontal line.
class InlineShape {
 public:
  InlineShape(std::shared_ptr<model::Document> document, std::shared_ptr<model::Picture> picture)
      : document(std::move(document)), picture(std::move(picture)) {}
  void put_LockAspectRatio(long lock);
  void put_Width(float points);
  void put_Height(float points);
  float Width() const;
  float Height() const;
  FillFormat Fill() const;
  HorizontalLineFormat HorizontalLineFormat_() const;

 private:
  std::shared_ptr<model::Document> document;
  std::shared_ptr<model::Picture> picture;
};

class InlineShapes {
 public:
  explicit InlineShapes(std::shared_ptr<model::Document> document) : document(std::move(document)) {}
  InlineShape AddPicture(const std::wstring& file_name, std::optional<bool> link_to_file = {},
                         std::optional<bool> save_with_document = {}, std::optional<Range> range = {});
  InlineShape AddHorizontalLineStandard(std::optional<Range> range = {});

 private:
  std::shared_ptr<model::Document> document;
};

class WrapFormat {
 public:
  explicit WrapFormat(std::shared_ptr<model::Picture> picture) : picture(std::move(picture)) {}
  void put_Type(long type);
  void put_Side(long side);
  void put_DistanceLeft(float points);
  void put_DistanceRight(float points);

 private:
  std::shared_ptr<model::Picture> picture;
};

// A floating picture anchored to a paragraph.
class Shape {
 public:
  Shape(std::shared_ptr<model::Document> document, std::shared_ptr<model::Picture> picture)
      : document(std::move(document)), picture(std::move(picture)) {}
  void put_LockAspectRatio(long lock);
  void put_Width(float points);
  void put_Top(float points);
  void put_Left(float points);
  float Width() const;
  float Height() const;
  WrapFormat WrapFormat_() const { return WrapFormat(picture); }

 private:
  std::shared_ptr<model::Document> document;
  std::shared_ptr<model::Picture> picture;
};

class Shapes {
 public:
  explicit Shapes(std::shared_ptr<model::Document> document) : document(std::move(document)) {}
  Shape AddPicture(const std::wstring& file_name, std::optional<bool> link_to_file = {},
                   std::optional<bool> save_with_document = {}, std::optional<float> left = {},
                   std::optional<float> top = {}, std::optional<float> width = {}, std::optional<float> height = {},
                   std::optional<Range> anchor = {});

 private:
  std::shared_ptr<model::Document> document;
};

class Cell {
 public:
  Cell(std::shared_ptr<model::Document> document, model::Table* table, int row, int column)
      : document(std::move(document)), table(table), row(row), column(column) {}
  Range Range_() const;
  void put_VerticalAlignment(long alignment);
  // Merges this cell with the cells up to other in the same row.
  void Merge(const Cell& other);

 private:
  std::shared_ptr<model::Document> document;
  model::Table* table;
  int row;
  int column;
};

class Column {
 public:
  Column(std::shared_ptr<model::Document> document, model::Table* table, int index)
      : document(std::move(document)), table(table), index(index) {}
  float Width() const;
  void put_Width(float points);

 private:
  std::shared_ptr<model::Document> document;
  model::Table* table;
  int index;
};

class Columns {
 public:
  Columns(std::shared_ptr<model::Document> document, model::Table* table) : document(std::move(document)), table(table) {}
  long Count() const;
  Column Item(long index) const;
  // Widths from the contents: the widest text line and picture of each column.
  void AutoFit();

 private:
  std::shared_ptr<model::Document> document;
  model::Table* table;
};

class Rows {
 public:
  Rows(std::shared_ptr<model::Document> document, model::Table* table) : document(std::move(document)), table(table) {}
  void put_Alignment(long alignment);
  long Count() const;

 private:
  std::shared_ptr<model::Document> document;
  model::Table* table;
};

class Table {
 public:
  Table(std::shared_ptr<model::Document> document, model::Table* table) : document(std::move(document)), table(table) {}
  Cell Cell_(long row, long column) const;
  Columns Columns_() const { return Columns(document, table); }
  Rows Rows_() const { return Rows(document, table); }
  void put_AllowAutoFit(bool allow);

 private:
  std::shared_ptr<model::Document> document;
  model::Table* table;
};

class Tables {
 public:
  explicit Tables(std::shared_ptr<model::Document> document) : document(std::move(document)) {}
  Table Add(const Range& range, long rows, long columns, std::optional<std::int16_t> default_table_behavior = {},
            std::optional<std::int16_t> auto_fit_behavior = {});
  long Count() const;

 private:
  std::shared_ptr<model::Document> document;
};

class TableOfContents {
 public:
  TableOfContents(std::shared_ptr<model::Document> document, model::TocBlock* toc)
      : document(std::move(document)), toc(toc) {}
  // Lists the current headings of the chosen levels as the field's result.
  void Update();

 private:
  std::shared_ptr<model::Document> document;
  model::TocBlock* toc;
};

struct TableOfContentsOptions {
  std::optional<bool> use_heading_styles;
  std::optional<std::wstring> upper_heading_level;
  std::optional<std::wstring> lower_heading_level;
  std::optional<bool> use_fields;
  std::optional<std::wstring> table_id;
  std::optional<bool> right_align_page_numbers;
  std::optional<bool> include_page_numbers;
  std::optional<std::wstring> added_styles;
  std::optional<bool> use_hyperlinks;
  std::optional<bool> hide_page_numbers_in_web;
  std::optional<bool> use_outline_levels;
};

class TablesOfContents {
 public:
  explicit TablesOfContents(std::shared_ptr<model::Document> document) : document(std::move(document)) {}
  TableOfContents Add(const Range& range, const TableOfContentsOptions& options);

 private:
  std::shared_ptr<model::Document> document;
};

class Selection {
 public:
  explicit Selection(std::shared_ptr<model::Document> document) : document(std::move(document)) {}
  void TypeText(const std::wstring& text);
  void TypeParagraph();
  void InsertNewPage();
  Range Range_() const;
  Font Font_() const { return Font(document); }
  ParagraphFormat ParagraphFormat_() const;
  ParagraphFormat Paragraphs_() const { return ParagraphFormat_(); }
  InlineShapes InlineShapes_() const { return InlineShapes(document); }
  Fields Fields_() const { return Fields(document); }
  void GoTo(std::optional<long> what = {}, std::optional<long> which = {});

 private:
  std::shared_ptr<model::Document> document;
};

class View {
 public:
  explicit View(std::shared_ptr<model::Document> document) : document(std::move(document)) {}
  void put_SeekView(long view);
  long SeekView() const;

 private:
  std::shared_ptr<model::Document> document;
};

class Pane {
 public:
  explicit Pane(std::shared_ptr<model::Document> document) : document(std::move(document)) {}
  View View_() const { return View(document); }
  Selection Selection_() const { return Selection(document); }

 private:
  std::shared_ptr<model::Document> document;
};

class Window {
 public:
  explicit Window(std::shared_ptr<model::Document> document) : document(std::move(document)) {}
  Pane ActivePane() const { return Pane(document); }

 private:
  std::shared_ptr<model::Document> document;
};

class PageSetup {
 public:
  explicit PageSetup(std::shared_ptr<model::Document> document) : document(std::move(document)) {}
  void put_TopMargin(float points);
  void put_BottomMargin(float points);
  void put_LeftMargin(float points);
  void put_RightMargin(float points);
  void put_DifferentFirstPageHeaderFooter(long different);
  float PageWidth() const;
  float PageHeight() const;
  float LeftMargin() const;
  float RightMargin() const;

 private:
  std::shared_ptr<model::Document> document;
};

class _Document {
 public:
  explicit _Document(std::shared_ptr<model::Document> document) : document(std::move(document)) {}
  PageSetup PageSetup_() const { return PageSetup(document); }
  ListTemplates ListTemplates_() const { return ListTemplates(document); }
  Window ActiveWindow() const { return Window(document); }
  InlineShapes InlineShapes_() const { return InlineShapes(document); }
  Shapes Shapes_() const { return Shapes(document); }
  Tables Tables_() const { return Tables(document); }
  TablesOfContents TablesOfContents_() const { return TablesOfContents(document); }
  // Writes the .docx (the complete file replaces an existing one).
  void SaveAs(const std::wstring& file_name);
  void Close(std::optional<long> save_changes = {});
  std::wstring Name() const;

  const std::shared_ptr<model::Document>& model_() const { return document; }

 private:
  std::shared_ptr<model::Document> document;
};

class _Application;

class Documents {
 public:
  explicit Documents(_Application* application) : application(application) {}
  _Document Add(std::optional<std::wstring> template_name = {}, std::optional<bool> new_template = {},
                std::optional<long> document_type = {}, std::optional<bool> visible = {});

 private:
  _Application* application;
};

// Opens a saved document with the desktop's program; true when it could be started.
using DocumentOpener = std::function<bool(const std::filesystem::path&)>;

class _Application {
 public:
  _Application();
  ~_Application();

  Documents Documents_() { return Documents(this); }
  // The selection of the active document.
  Selection Selection_() const;
  void put_Visible(bool visible);
  bool Visible() const { return visible; }
  void put_DisplayAlerts(long alerts) { display_alerts = alerts; }
  long DisplayAlerts() const { return display_alerts; }
  float CentimetersToPoints(float centimetres) const { return centimetres * 72.0f / 2.54f; }
  float PointsToCentimeters(float points) const { return points * 2.54f / 72.0f; }
  void Quit();

  // Where a document that is shown goes (made visible without a file of its own), and the
  // program that opens it (by default the desktop's, through QDesktopServices).
  std::filesystem::path show_folder;
  DocumentOpener opener;

  // The document made visible, once saved for showing.
  std::optional<std::filesystem::path> shown_file() const { return shown; }

 private:
  friend class Documents;
  std::vector<std::shared_ptr<model::Document>> documents;
  bool visible = false;
  long display_alerts = wdAlertsAll;
  bool quit = false;
  std::optional<std::filesystem::path> shown;
};

// The .docx bytes of a document (for tests and SaveAs).
std::string write_docx_package(const model::Document& document);
void save_docx(const model::Document& document, const std::filesystem::path& path);

}  // namespace quorlitex::word
