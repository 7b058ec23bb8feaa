/*
 * Imitates the part of Word's object model that the report needs, on a document tree held in
 * memory and written out by save_docx. The wrapper objects share ownership of the document and
 * point into its tree, so a change through one of them acts directly on what will be saved. The
 * cursor and the ranges are mark items inside the paragraphs' item lists; they shift along with
 * insertions and are carried into new paragraphs by splits. Typing goes to the cursor, while
 * pictures, fields and tables can go to a range taken earlier. Once a document is closed, calls
 * that need it throw ComError.
 */
#include "QuorlitexGUI/src/Standalone/GUI/documentation/writers/word/WordAutomation.h"

#include <QDesktopServices>
#include <QString>
#include <QUrl>

#include <algorithm>
#include <fstream>
#include <iterator>

#include "QuorlitexGUI/src/Standalone/GUI/documentation/writers/word/WordModel.h"
#include "foundation/spreadsheet/ImageSize.h"
#include "foundation/text/TextUtils.h"

namespace fs = std::filesystem;

namespace quorlitex::word {


namespace {

using model::Anchor;
using model::Item;
using model::Paragraph;

// The check at the start of nearly every call. A wrapper keeps the document's memory alive after
// Close, so the closed flag, not the pointer, tells whether it may still be used.
model::Document& live(const std::shared_ptr<model::Document>& document) {
  if (!document || document->closed) throw ComError(kErrorPointer, "the document is not available");
  return *document;
}

Paragraph& cursor_paragraph(model::Document& document) {
  if (!document.cursor->paragraph) throw ComError(kErrorFail, "no insertion point");
  return *document.cursor->paragraph;
}

std::size_t cursor_index(model::Document& document) {
  return model::index_of(cursor_paragraph(document), document.cursor.get());
}

// Inserts in front of the cursor's own mark, which leaves the cursor behind the new item: [A,
// cursor] with B becomes [A, B, cursor]. Successive calls therefore keep their order.
void insert_at_cursor(model::Document& document, Item item) {
  Paragraph& paragraph = cursor_paragraph(document);
  const std::size_t at = cursor_index(document);
  paragraph.items.insert(paragraph.items.begin() + static_cast<std::ptrdiff_t>(at), std::move(item));
}

// Moves the items from index on into a new paragraph right after this one, which takes the
// same paragraph formatting; anchors move with their items.
Paragraph& split(Paragraph& paragraph, std::size_t index) {
  model::BlockList& list = *paragraph.owner;
  const std::size_t at = model::block_index(paragraph);
  model::Block block;
  block.paragraph = std::make_unique<Paragraph>();
  Paragraph& next = *block.paragraph;
  next.owner = &list;
  next.properties = paragraph.properties;
  next.items.assign(std::make_move_iterator(paragraph.items.begin() + static_cast<std::ptrdiff_t>(index)),
                    std::make_move_iterator(paragraph.items.end()));
  paragraph.items.erase(paragraph.items.begin() + static_cast<std::ptrdiff_t>(index), paragraph.items.end());
  // An anchor holds a plain pointer to its paragraph. Without this update the cursor and the
  // ranges that moved would still name the old paragraph, whose list no longer contains them.
  // Splitting [A, cursor, B] at index 1 leaves [A] and moves the cursor with B.
  for (Item& item : next.items)
    if (item.anchor) item.anchor->paragraph = &next;
  // Paragraphs sit behind unique_ptr, so both references stay valid although the insertion shifts
  // the blocks.
  list.blocks.insert(list.blocks.begin() + static_cast<std::ptrdiff_t>(at + 1), std::move(block));
  return next;
}

// Text as Word takes it from TypeText: carriage returns and line feeds end paragraphs, tabs
// are tab characters, other control characters cannot be stored and are left out.
std::wstring storable(const std::wstring& text) {
  std::wstring out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const wchar_t c = text[i];
    const bool high = c >= 0xD800 && c <= 0xDBFF;
    const bool low = c >= 0xDC00 && c <= 0xDFFF;
    // A high surrogate directly followed by a low one is kept as a pair, and ++i steps over the
    // second half. D83D DE00 passes whole, while D83D followed by "a" leaves just the "a".
    if (high && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      out += c;
      out += text[++i];
      continue;
    }
    // Lone surrogates and the values FFFE and FFFF are not allowed in XML, the format inside a
    // .docx, and would make the saved document unreadable.
    if (high || low || c == 0xFFFE || c == 0xFFFF) continue;
    if (c < 0x20 && c != L'\t') continue;
    out += c;
  }
  return out;
}

std::string read_whole_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw ComError(kErrorFileNotFound, "picture not found: " + path.string());
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) throw ComError(kErrorFail, "picture not readable: " + path.string());
  return bytes;
}

// Reads the whole file into memory, so the picture file may be removed once this returns. Both the
// size reader and the signature check have to accept it. The document's media number is taken
// last, so a rejected picture uses none up.
std::shared_ptr<model::Picture> load_picture(model::Document& document, const std::wstring& file_name) {
  const fs::path path = KestUtil::to_path(file_name);
  auto picture = std::make_shared<model::Picture>();
  picture->bytes = read_whole_file(path);
  const auto size = KestUtil::ExcelLoader::read_image_size(path);
  if (!size || size->width <= 0 || size->height <= 0)
    throw ComError(kErrorFail, "not a picture Word can insert: " + path.string());
  const auto signature = [&](const char* magic, std::size_t length) {
    return picture->bytes.size() >= length && picture->bytes.compare(0, length, magic, length) == 0;
  };
  // The first bytes decide the format, not the file name: PNG data in a file called "a.jpg" is
  // kept as "png".
  if (signature("\x89PNG", 4)) picture->extension = "png";
  else if (signature("\xFF\xD8", 2)) picture->extension = "jpeg";
  else if (signature("GIF8", 4)) picture->extension = "gif";
  else if (signature("BM", 2)) picture->extension = "bmp";
  else throw ComError(kErrorFail, "not a picture Word can insert: " + path.string());
  // Pixels become points at 72 to the inch, with 96 dpi assumed when the file states none: 192
  // pixels give 144 points at 96 dpi and 46.08 at 300 dpi.
  picture->natural_width = static_cast<float>(size->width * 72.0 / (size->x_dpi > 0 ? size->x_dpi : 96.0));
  picture->natural_height = static_cast<float>(size->height * 72.0 / (size->y_dpi > 0 ? size->y_dpi : 96.0));
  picture->width = picture->natural_width;
  picture->height = picture->natural_height;
  picture->media_number = document.next_media_number++;
  return picture;
}

// The place of a range as (paragraph, index); a cell range means the start of the cell.
std::pair<Paragraph*, std::size_t> position_of(const Range& range) {
  // The index is looked up at each call, because items inserted since the range was taken have
  // shifted its mark.
  if (range.anchor_() && range.anchor_()->paragraph) {
    Paragraph* paragraph = range.anchor_()->paragraph;
    return {paragraph, model::index_of(*paragraph, range.anchor_().get())};
  }
  if (model::Cell* cell = range.cell_()) {
    for (auto& block : cell->content.blocks)
      if (block.paragraph) return {block.paragraph.get(), 0};
  }
  throw ComError(kErrorPointer, "the range names no place");
}

// The item lands in front of the range's mark, so several insertions at one marked range keep
// their order. A cell range means index 0 each time, so there a later item comes before an earlier
// one.
void insert_at(const Range& range, Item item) {
  auto [paragraph, index] = position_of(range);
  paragraph->items.insert(paragraph->items.begin() + static_cast<std::ptrdiff_t>(index), std::move(item));
}

model::BlockList& story_of(model::Document& document, long view) {
  switch (view) {
    case wdSeekCurrentPageHeader: return document.header;
    case wdSeekCurrentPageFooter: return document.footer;
    case wdSeekMainDocument: return document.body;
    default: throw ComError(kErrorInvalidArgument, "unsupported view");
  }
}

}  // namespace

// --- Font ---

long Font::Bold() const {
  // Character formatting belongs to the document's typing state, not to existing text: it is
  // copied into each item as it is typed, and changing it leaves earlier text alone. Unset values
  // read as not bold and 11 points.
  const model::Document& d = live(document);
  return d.typing.bold.value_or(false) ? kTrue : kFalse;
}
void Font::put_Bold(long value) { live(document).typing.bold = value != kFalse; }
float Font::Size() const { return live(document).typing.size.value_or(11.0f); }
void Font::put_Size(float points) {
  if (points < 1 || points > 1638) throw ComError(kErrorInvalidArgument, "font size out of range");
  live(document).typing.size = points;
}

// --- Paragraph formatting ---

void TabStops::ClearAll() {
  live(document);
  for (Paragraph* p : paragraphs) p->properties.tabs.clear();
}

// A stop at exactly the same position is replaced and the list is kept sorted: adding 72, then 36,
// then 72 with right alignment leaves 36 and a right-aligned 72. Omitted values mean left
// alignment and a leader of spaces.
void TabStops::Add(float position, std::optional<long> alignment, std::optional<long> leader) {
  live(document);
  for (Paragraph* p : paragraphs) {
    model::TabStop stop{position, alignment.value_or(wdAlignTabLeft), leader.value_or(wdTabLeaderSpaces)};
    auto& tabs = p->properties.tabs;
    tabs.erase(std::remove_if(tabs.begin(), tabs.end(), [&](const model::TabStop& t) { return t.position == position; }),
               tabs.end());
    tabs.push_back(stop);
    std::sort(tabs.begin(), tabs.end(), [](const model::TabStop& a, const model::TabStop& b) { return a.position < b.position; });
  }
}

// Setting a width also makes the line visible, so a side that should stay hidden has to be hidden
// after this call.
void Border::put_LineWidth(long width) {
  for (BorderLine* line : lines) {
    line->width = width;
    line->visible = true;
  }
}
void Border::put_Visible(bool visible) {
  for (BorderLine* line : lines) line->visible = visible;
}

// Switches all four sides of the paragraphs at once. A cell keeps just a bottom line, so for a
// cell that is the only one changed.
void Borders::put_Enable(long enable) {
  live(document);
  for (Paragraph* p : paragraphs)
    for (BorderLine* line : {&p->properties.top, &p->properties.left, &p->properties.bottom, &p->properties.right})
      line->visible = enable != kFalse;
  if (cell) cell->bottom.visible = enable != kFalse;
}

// Collects pointers to the border lines inside the paragraphs or the cell, so the returned Border
// writes straight into the document and must not outlive them. Without any paragraph or cell the
// result holds no lines and its setters do nothing.
Border Borders::Item(long which) {
  live(document);
  std::vector<BorderLine*> lines;
  for (Paragraph* p : paragraphs) {
    switch (which) {
      case wdBorderTop: lines.push_back(&p->properties.top); break;
      case wdBorderLeft: lines.push_back(&p->properties.left); break;
      case wdBorderBottom: lines.push_back(&p->properties.bottom); break;
      case wdBorderRight: lines.push_back(&p->properties.right); break;
      default: throw ComError(kErrorInvalidArgument, "unknown border");
    }
  }
  if (cell) {
    if (which != wdBorderBottom) throw ComError(kErrorInvalidArgument, "only the bottom border of a cell is kept");
    lines.push_back(&cell->bottom);
  }
  return Border(std::move(lines));
}

long ParagraphFormat::Alignment() const {
  live(document);
  // The getters answer for the first target paragraph, while the setters change all of them. The
  // targets are asked for at each call, so a format taken from the selection follows the cursor.
  const auto paragraphs = targets();
  return paragraphs.empty() ? wdAlignParagraphLeft : paragraphs.front()->properties.alignment;
}
void ParagraphFormat::put_Alignment(long alignment) {
  live(document);
  if (alignment < 0 || alignment > 3) throw ComError(kErrorInvalidArgument, "alignment out of range");
  for (Paragraph* p : targets()) p->properties.alignment = alignment;
}
// Call this before setting bold or size: it drops the character formatting chosen so far. Style
// numbers run downwards from normal text to heading 9, which is why the range check has its upper
// limit at wdStyleNormal.
void ParagraphFormat::put_Style(long style) {
  model::Document& d = live(document);
  if (style > wdStyleNormal || style < wd_style_heading(9)) throw ComError(kErrorInvalidArgument, "unknown style");
  for (Paragraph* p : targets()) p->properties.style = style;
  // A style brings its own character formatting for what is typed next.
  d.typing = {};
}
long ParagraphFormat::Style() const {
  live(document);
  const auto paragraphs = targets();
  return paragraphs.empty() ? wdStyleNormal : paragraphs.front()->properties.style;
}
void ParagraphFormat::put_SpaceAfter(float points) {
  live(document);
  for (Paragraph* p : targets()) p->properties.space_after = points;
}
void ParagraphFormat::put_SpaceBefore(float points) {
  live(document);
  for (Paragraph* p : targets()) p->properties.space_before = points;
}
float ParagraphFormat::SpaceAfter() const {
  live(document);
  const auto paragraphs = targets();
  return paragraphs.empty() ? 0.0f : paragraphs.front()->properties.space_after.value_or(0.0f);
}
float ParagraphFormat::SpaceBefore() const {
  live(document);
  const auto paragraphs = targets();
  return paragraphs.empty() ? 0.0f : paragraphs.front()->properties.space_before.value_or(0.0f);
}
// The target paragraphs are fixed when the borders are fetched. Unlike the paragraph format, the
// returned object stays with those paragraphs when the cursor moves on.
Borders ParagraphFormat::Borders_() const { return Borders(document, targets(), nullptr); }
TabStops ParagraphFormat::TabStops_() const { return TabStops(document, targets()); }

// --- Lists ---

void ListLevel::put_NumberFormat(const std::wstring& format) { list->levels.at(level).format = format; }
void ListLevel::put_TrailingCharacter(long trailing) { list->levels.at(level).trailing = trailing; }
void ListLevel::put_NumberStyle(long style) { list->levels.at(level).style = style; }
void ListLevel::put_NumberPosition(float points) { list->levels.at(level).number_position = points; }
void ListLevel::put_Alignment(long alignment) { list->levels.at(level).alignment = alignment; }
void ListLevel::put_TextPosition(float points) { list->levels.at(level).text_position = points; }
void ListLevel::put_TabPosition(float points) { list->levels.at(level).tab_position = points; }
void ListLevel::put_ResetOnHigher(long value) { list->levels.at(level).reset_on_higher = value; }
void ListLevel::put_StartAt(long start) { list->levels.at(level).start = start; }
std::wstring ListLevel::NumberFormat() const { return list->levels.at(level).format; }
long ListLevel::TrailingCharacter() const { return list->levels.at(level).trailing; }

long ListLevels::Count() const {
  live(document);
  return static_cast<long>(list->levels.size());
}
// Callers count levels from 1 and the stored array from 0, so level 1 is entry 0. Values outside 1
// to Count throw.
ListLevel ListLevels::Item(long index) {
  live(document);
  if (index < 1 || index > Count()) throw ComError(kErrorInvalidArgument, "list level out of range");
  return ListLevel(document, list, static_cast<int>(index - 1));
}

ListTemplate ListTemplates::Add(std::optional<bool> outline_numbered, std::optional<std::wstring> name) {
  model::Document& d = live(document);
  auto list = std::make_unique<model::ListDefinition>();
  // Ids start at 1 and follow the number of lists, which stays unique because this call only
  // appends.
  list->id = static_cast<int>(d.lists.size()) + 1;
  list->outline = outline_numbered.value_or(false);
  list->name = name.value_or(L"");
  // Word's new template: "%1." .. "%9." at growing indents.
  for (int i = 0; i < 9; ++i) {
    // Every level starts with a usable default. For i = 1 the format is "%2.", the number stands
    // at 18 points and the text at 36; the setters of ListLevel overwrite these values.
    auto& level = list->levels[static_cast<std::size_t>(i)];
    level.format = L"%" + std::to_wstring(i + 1) + L".";
    level.number_position = 18.0f * static_cast<float>(i);
    level.text_position = 18.0f * static_cast<float>(i + 1);
    level.tab_position = level.text_position;
  }
  d.lists.push_back(std::move(list));
  // The list is held by unique_ptr, so the plain pointer in the template, and in the paragraphs
  // that use it, stays valid when more lists are added.
  return ListTemplate(document, d.lists.back().get());
}

void ListFormat::ApplyListTemplateWithLevel(const ListTemplate& list_template, std::optional<bool>,
                                            std::optional<long>, std::optional<long>,
                                            std::optional<long> apply_level) {
  live(document);
  if (!list_template.definition()) throw ComError(kErrorPointer, "no list template");
  for (Paragraph* p : paragraphs) {
    p->properties.list = list_template.definition();
    // Without an explicit level the heading level decides, with 1 for text that is not a heading.
    // The stored level counts from 0: heading 2 gives 1. The unnamed arguments have no effect.
    int level = apply_level ? static_cast<int>(*apply_level) : std::max(1, p->heading_level());
    p->properties.list_level = std::clamp(level, 1, 9) - 1;
  }
}

// --- Range ---

std::vector<model::Paragraph*> Range::paragraphs_() const {
  std::vector<model::Paragraph*> out;
  // The anchor is asked for its present paragraph, so after a split this is the paragraph the mark
  // moved to. A cell range yields all paragraphs directly in the cell.
  if (anchor && anchor->paragraph) out.push_back(anchor->paragraph);
  else if (cell)
    for (auto& block : cell->content.blocks)
      if (block.paragraph) out.push_back(block.paragraph.get());
  if (out.empty()) throw ComError(kErrorPointer, "the range names no paragraph");
  return out;
}

// Puts the cursor where typing should continue: at the end of a cell's last paragraph, or right
// behind the mark of an ordinary range. The typing format is cleared, so bold or size has to be
// set again afterwards.
void Range::Select() const {
  model::Document& d = live(document);
  if (cell) {
    Paragraph* last = nullptr;
    for (auto& block : cell->content.blocks)
      if (block.paragraph) last = block.paragraph.get();
    if (!last) throw ComError(kErrorPointer, "empty cell");
    model::place_cursor(d, *last, last->items.size());
  } else {
    auto [paragraph, index] = position_of(*this);
    model::place_cursor(d, *paragraph, index + 1);
  }
  d.typing = {};
}

ParagraphFormat Range::Paragraphs_() const {
  // Evaluated once and captured by value: this format keeps to the paragraphs the range named now,
  // whereas the selection's format follows the cursor.
  const std::vector<model::Paragraph*> paragraphs = paragraphs_();
  return ParagraphFormat(document, [paragraphs] { return paragraphs; });
}
ListFormat Range::ListFormat_() const { return ListFormat(document, paragraphs_()); }
Borders Range::Borders_() const {
  if (cell) return Borders(document, {}, cell);
  return Borders(document, paragraphs_(), nullptr);
}

// --- Fields ---

Field Fields::Add(const Range& range, std::optional<long> type, std::optional<std::wstring>, std::optional<bool>) {
  live(document);
  const long kind = type.value_or(-1);
  // A field without a type is refused too, since the fallback of -1 matches neither accepted kind.
  if (kind != wdFieldPage && kind != wdFieldNumPages) throw ComError(kErrorInvalidArgument, "unsupported field");
  Item item;
  item.kind = Item::Field;
  item.field_type = kind;
  // The field takes the typing format of the moment, so the page number looks like the text typed
  // around it.
  item.format = document->typing;
  insert_at(range, std::move(item));
  return Field{kind};
}

// --- Shapes ---

void ColorFormat::put_RGB(long value) { *rgb = static_cast<std::uint32_t>(value) & 0xFFFFFFu; }

void InlineShape::put_LockAspectRatio(long lock) { picture->lock_aspect_ratio = lock != kFalse; }
void InlineShape::put_Width(float points) {
  if (points <= 0) throw ComError(kErrorInvalidArgument, "width must be positive");
  // The height is scaled with the old width, so it has to change before the width is overwritten.
  // A locked picture of 200 by 100 points set to width 50 becomes 50 by 25; an unlocked one
  // becomes 50 by 100.
  if (picture->lock_aspect_ratio && picture->width > 0) picture->height *= points / picture->width;
  picture->width = points;
}
void InlineShape::put_Height(float points) {
  if (points <= 0) throw ComError(kErrorInvalidArgument, "height must be positive");
  // A horizontal line keeps its full width even with a locked ratio, so making it thinner does not
  // shorten it.
  if (picture->lock_aspect_ratio && picture->height > 0 && !picture->horizontal_line)
    picture->width *= points / picture->height;
  picture->height = points;
}
float InlineShape::Width() const { return picture->width; }
float InlineShape::Height() const { return picture->height; }
FillFormat InlineShape::Fill() const { return FillFormat(document, &picture->fill_rgb); }
HorizontalLineFormat InlineShape::HorizontalLineFormat_() const { return HorizontalLineFormat(&picture->no_shade); }

InlineShape InlineShapes::AddPicture(const std::wstring& file_name, std::optional<bool> link_to_file,
                                     std::optional<bool> save_with_document, std::optional<Range> range) {
  model::Document& d = live(document);
  // Pictures are embedded, so a request to link one or not to save it with the document is refused
  // before the file is read.
  if (link_to_file.value_or(false) || !save_with_document.value_or(true))
    throw ComError(kErrorInvalidArgument, "linked pictures are not kept");
  auto picture = load_picture(d, file_name);
  Item item;
  item.kind = Item::Image;
  item.picture = picture;
  if (range) insert_at(*range, std::move(item));
  else insert_at_cursor(d, std::move(item));
  // The returned shape and the item in the text share one picture, so setting the width afterwards
  // changes what is saved.
  return InlineShape(document, picture);
}

InlineShape InlineShapes::AddHorizontalLineStandard(std::optional<Range> range) {
  model::Document& d = live(document);
  auto picture = std::make_shared<model::Picture>();
  picture->horizontal_line = true;
  // As wide as the text area at this moment: a 595-point page with side margins of 57 gives 481.
  // Margins have to be set first, because later changes do not resize the line. It has no image
  // bytes and takes no media number.
  picture->width = (d.page_width - d.left_margin - d.right_margin);
  picture->height = 1.5f;
  Item item;
  item.kind = Item::Image;
  item.picture = picture;
  if (range) insert_at(*range, std::move(item));
  else insert_at_cursor(d, std::move(item));
  return InlineShape(document, picture);
}

void WrapFormat::put_Type(long type) {
  if (type != wdWrapSquare) throw ComError(kErrorInvalidArgument, "only square wrapping is kept");
  picture->wrap_type = type;
}
void WrapFormat::put_Side(long side) { picture->wrap_side = side; }
void WrapFormat::put_DistanceLeft(float points) { picture->distance_left = points; }
void WrapFormat::put_DistanceRight(float points) { picture->distance_right = points; }

void Shape::put_LockAspectRatio(long lock) { picture->lock_aspect_ratio = lock != kFalse; }
// Borrows the inline shape's method, so floating pictures follow the same ratio rule and refuse
// widths of 0 or less.
void Shape::put_Width(float points) { InlineShape(document, picture).put_Width(points); }
void Shape::put_Top(float points) { picture->top = points; }
void Shape::put_Left(float points) { picture->left = points; }
float Shape::Width() const { return picture->width; }
float Shape::Height() const { return picture->height; }

Shape Shapes::AddPicture(const std::wstring& file_name, std::optional<bool> link_to_file,
                         std::optional<bool> save_with_document, std::optional<float> left, std::optional<float> top,
                         std::optional<float> width, std::optional<float> height, std::optional<Range> anchor) {
  model::Document& d = live(document);
  if (link_to_file.value_or(false) || !save_with_document.value_or(true))
    throw ComError(kErrorInvalidArgument, "linked pictures are not kept");
  auto picture = load_picture(d, file_name);
  picture->floating = true;
  picture->left = left.value_or(0);
  picture->top = top.value_or(0);
  // A given width or height is stored as it is and does not scale the other side; without them the
  // natural size stays.
  if (width) picture->width = *width;
  if (height) picture->height = *height;
  Item item;
  item.kind = Item::Image;
  item.picture = picture;
  if (anchor) insert_at(*anchor, std::move(item));
  else insert_at_cursor(d, std::move(item));
  return Shape(document, picture);
}

// --- Tables ---

namespace {

model::Cell& cell_at(model::Table* table, long row, long column) {
  // Rows and columns count from 1, and the column is checked against its own row. Cells merged
  // into a neighbour stay in the row, so later column numbers do not shift after a merge.
  if (!table || row < 1 || column < 1 || row > static_cast<long>(table->rows.size()) ||
      column > static_cast<long>(table->rows[static_cast<std::size_t>(row - 1)].size()))
    throw ComError(kErrorInvalidArgument, "the requested member of the collection does not exist");
  return *table->rows[static_cast<std::size_t>(row - 1)][static_cast<std::size_t>(column - 1)];
}

// Width of a story's widest line in points: about half an em per character, pictures in
// the text at their width.
float content_width(const model::BlockList& list) {
  float widest = 0;
  std::vector<const Paragraph*> paragraphs;
  model::collect_paragraphs(list, paragraphs);
  for (const Paragraph* p : paragraphs) {
    float line = 0;
    for (const Item& item : p->items) {
      // Text without a size of its own counts as 11 points, so ten characters make 0.5 * 11 * 10 =
      // 55 points. A tab counts 36 points, and a field counts as much as its font size.
      const float size = item.format.size.value_or(11.0f);
      if (item.kind == Item::Text) line += 0.5f * size * static_cast<float>(item.text.size());
      if (item.kind == Item::Tab) line += 36.0f;
      if (item.kind == Item::Field) line += size;
      if (item.kind == Item::Image && !item.picture->floating && !item.picture->horizontal_line)
        line += item.picture->width;
    }
    widest = std::max(widest, line);
  }
  return widest;
}

}  // namespace

Range Cell::Range_() const { return Range(document, nullptr, &cell_at(table, row, column)); }

void Cell::put_VerticalAlignment(long alignment) {
  live(document);
  cell_at(table, row, column).vertical_alignment = alignment;
}

void Cell::Merge(const Cell& other) {
  live(document);
  // Only a range within one row of the same table is accepted, with the other cell not to the left
  // of this one. Merging a cell with itself passes and changes nothing.
  if (other.table != table || other.row != row || other.column < column)
    throw ComError(kErrorInvalidArgument, "cells of one row are merged from left to right");
  model::Cell& first = cell_at(table, row, column);
  for (int c = column + 1; c <= other.column; ++c) {
    model::Cell& merged = cell_at(table, row, c);
    // Cells already merged away are skipped, because their span is counted. Merging columns 1 and
    // 2 and then 1 and 3 gives a span of 2 + 1 = 3.
    if (merged.merged_away) continue;
    merged.merged_away = true;
    first.span += merged.span;
    // Contents of the merged cells follow the first cell's, when there are any.
    for (auto& block : merged.content.blocks)
      if (block.paragraph && block.paragraph->has_content()) {
        // The paragraph moves to another block list, and splitting or locating it goes through its
        // owner, so the owner has to change with it. Paragraphs without content stay behind in the
        // merged cell.
        block.paragraph->owner = &first.content;
        for (Item& item : block.paragraph->items)
          if (item.anchor) item.anchor->paragraph = block.paragraph.get();
        first.content.blocks.push_back(std::move(block));
      }
  }
}

float Column::Width() const {
  live(document);
  return table->widths.at(static_cast<std::size_t>(index - 1));
}
void Column::put_Width(float points) {
  live(document);
  if (points < 0) throw ComError(kErrorInvalidArgument, "width must not be negative");
  table->widths.at(static_cast<std::size_t>(index - 1)) = points;
}

long Columns::Count() const {
  live(document);
  return static_cast<long>(table->widths.size());
}
Column Columns::Item(long index) const {
  if (index < 1 || index > Count()) throw ComError(kErrorInvalidArgument, "column out of range");
  return Column(document, table, static_cast<int>(index));
}
// Works from what the cells hold now, so call it after filling them. Each width is the widest cell
// plus 10.8 points of margins, kept between half a centimetre and the text width: content of 55
// points gives 65.8, and an empty column gets about 14.2. Cells that span several columns are left
// out, as their width belongs to no single column.
void Columns::AutoFit() {
  model::Document& d = live(document);
  const float page = d.page_width - d.left_margin - d.right_margin;
  const float margins = 2 * 5.4f;  // default cell margins
  for (std::size_t c = 0; c < table->widths.size(); ++c) {
    float widest = 0;
    for (const auto& row : table->rows)
      if (c < row.size() && row[c]->span == 1 && !row[c]->merged_away)
        widest = std::max(widest, content_width(row[c]->content));
    table->widths[c] = std::clamp(widest + margins, 0.5f * 72.0f / 2.54f, page);
  }
}

void Rows::put_Alignment(long alignment) {
  live(document);
  table->alignment = alignment;
}
long Rows::Count() const {
  live(document);
  return static_cast<long>(table->rows.size());
}

Cell Table::Cell_(long row, long column) const {
  live(document);
  // Called just for its bounds check, so a wrong row or column fails here and not at the first use
  // of the cell.
  cell_at(table, row, column);
  return Cell(document, table, static_cast<int>(row), static_cast<int>(column));
}
void Table::put_AllowAutoFit(bool allow) {
  live(document);
  table->allow_autofit = allow;
}

Table Tables::Add(const Range& range, long rows, long columns, std::optional<std::int16_t> default_table_behavior,
                  std::optional<std::int16_t>) {
  model::Document& d = live(document);
  if (rows < 1 || columns < 1 || columns > 63 || rows > 32767)
    throw ComError(kErrorInvalidArgument, "table size out of range");
  auto [paragraph, index] = position_of(range);
  // The table takes the place of the range's paragraph; text before the range stays in a
  // paragraph of its own before the table.
  Paragraph* place = paragraph;
  bool content_before = false;
  // Marks alone do not count as text before the table. A paragraph holding nothing but marks
  // before the range is replaced whole and leaves no empty line above.
  for (std::size_t i = 0; i < index; ++i) content_before = content_before || paragraph->items[i].is_content();
  if (content_before) place = &split(*paragraph, index);
  model::BlockList& list = *place->owner;
  const std::size_t at = model::block_index(*place);

  model::Block block;
  block.table = std::make_unique<model::Table>();
  model::Table& table = *block.table;
  table.grid_borders = default_table_behavior.value_or(wdWord9TableBehavior) == wdWord9TableBehavior;
  const float page = d.page_width - d.left_margin - d.right_margin;
  // Columns start out equal: a text width of 480 points and four columns give 120 each.
  table.widths.assign(static_cast<std::size_t>(columns), page / static_cast<float>(columns));
  for (long r = 0; r < rows; ++r) {
    std::vector<std::unique_ptr<model::Cell>> row;
    for (long c = 0; c < columns; ++c) {
      auto cell = std::make_unique<model::Cell>();
      // Every cell gets a paragraph at once, because a range on a cell needs one to insert into.
      model::append_paragraph(cell->content);
      row.push_back(std::move(cell));
    }
    table.rows.push_back(std::move(row));
  }
  // What the replaced paragraph held (anchors, the insertion point, text after the range)
  // goes into the first cell.
  Paragraph& first = *table.rows[0][0]->content.blocks[0].paragraph;
  // If the cursor stood in the replaced paragraph, typing therefore continues in the first cell.
  first.items = std::move(place->items);
  for (Item& item : first.items)
    if (item.anchor) item.anchor->paragraph = &first;
  // This destroys the old paragraph, so it has to come after its items have moved and their
  // anchors name the new one.
  list.blocks[at] = std::move(block);
  ++d.table_count;
  return Table(document, list.blocks[at].table.get());
}

long Tables::Count() const { return live(document).table_count; }

// --- Table of contents ---

namespace {

std::wstring plain_text(const Paragraph& paragraph) {
  std::wstring text;
  for (const Item& item : paragraph.items)
    if (item.kind == Item::Text) text += item.text;
  return text;
}

}  // namespace

TableOfContents TablesOfContents::Add(const Range& range, const TableOfContentsOptions& options) {
  live(document);
  auto [paragraph, index] = position_of(range);
  // Splits at the range's mark and puts the contents between the halves. The mark, and a cursor
  // behind it, move to the second half, so typing continues below the table of contents.
  Paragraph& after = split(*paragraph, index);
  model::BlockList& list = *after.owner;
  const std::size_t at = model::block_index(after);
  model::Block block;
  block.toc = std::make_unique<model::TocBlock>();
  model::TocBlock& toc = *block.toc;
  const auto level = [](const std::optional<std::wstring>& text, int fallback) {
    try {
      // The level arrives as text and is limited to 1 to 9: "3" gives 3, "12" gives 9 and "0"
      // gives 1. Text that does not start with a number becomes a ComError.
      return text ? std::clamp(std::stoi(*text), 1, 9) : fallback;
    } catch (const std::exception&) {
      throw ComError(kErrorInvalidArgument, "heading level is not a number");
    }
  };
  toc.upper = level(options.upper_heading_level, 1);
  // A lower level smaller than the upper one is raised to it, so the span is not reversed: 3 and 1
  // become 3 and 3.
  toc.lower = std::max(toc.upper, level(options.lower_heading_level, 9));
  std::wstring code = L"TOC \\o \"" + std::to_wstring(toc.upper) + L"-" + std::to_wstring(toc.lower) + L"\"";
  if (options.use_hyperlinks.value_or(false)) code += L" \\h";
  if (options.hide_page_numbers_in_web.value_or(false)) code += L" \\z";
  if (options.use_outline_levels.value_or(false)) code += L" \\u";
  if (!options.include_page_numbers.value_or(true)) code += L" \\n";
  toc.instruction = L" " + code + L" ";
  list.blocks.insert(list.blocks.begin() + static_cast<std::ptrdiff_t>(at), std::move(block));
  return TableOfContents(document, list.blocks[at].toc.get());
}

void TableOfContents::Update() {
  model::Document& d = live(document);
  if (!toc) throw ComError(kErrorPointer, "no table of contents");
  // The entries are rebuilt from nothing, so a repeated call adds no duplicates. Only paragraphs
  // directly in the main text are read; headings inside table cells are not listed.
  toc->entries.clear();
  std::vector<const Paragraph*> paragraphs;
  for (const model::Block& block : d.body.blocks)
    if (block.paragraph) paragraphs.push_back(block.paragraph.get());
  // Numbers as the outline numbering shows them.
  std::map<const model::ListDefinition*, std::array<long, 9>> counters;
  for (const Paragraph* p : paragraphs) {
    std::wstring number;
    if (const model::ListDefinition* list = p->properties.list) {
      auto& count = counters.try_emplace(list, std::array<long, 9>{}).first->second;
      const int level = p->properties.list_level;
      // Each numbered paragraph advances its own level and sets the deeper ones back. With the
      // formats "%1." and "%1.%2.", headings of levels 1, 2, 2, 1, 2 are numbered 1., 1.1., 1.2.,
      // 2. and 2.1. Paragraphs outside the listed levels are counted too, so the numbers that are
      // shown stay right.
      ++count[static_cast<std::size_t>(level)];
      for (int deeper = level + 1; deeper < 9; ++deeper) count[static_cast<std::size_t>(deeper)] = 0;
      const std::wstring& format = list->levels[static_cast<std::size_t>(level)].format;
      for (std::size_t i = 0; i < format.size(); ++i) {
        if (format[i] == L'%' && i + 1 < format.size() && format[i + 1] >= L'1' && format[i + 1] <= L'9') {
          const std::size_t n = static_cast<std::size_t>(format[i + 1] - L'1');
          // The count is shifted by the level's start value: a first heading with start 5 shows 1
          // + 5 - 1 = 5. A level not used yet has a count of 0, so with a start of 1 it shows 0.
          number += std::to_wstring(count[n] + list->levels[n].start - 1);
          ++i;
        } else {
          number += format[i];
        }
      }
    }
    const int level = p->heading_level();
    if (level >= toc->upper && level <= toc->lower) toc->entries.push_back({level, number, plain_text(*p)});
  }
}

// --- Selection ---

Range Selection::Range_() const {
  model::Document& d = live(document);
  auto anchor = std::make_shared<Anchor>();
  // The range is a mark placed just in front of the cursor, and it stays there while typing goes
  // on. [A, mark, cursor] becomes [A, mark, B, cursor] after typing B, and a picture inserted at
  // the range later lands between A and the mark. Each call adds another mark.
  Item mark;
  mark.kind = Item::Mark;
  mark.anchor = anchor;
  insert_at_cursor(d, std::move(mark));
  anchor->paragraph = &cursor_paragraph(d);
  return Range(document, anchor);
}

void Selection::TypeText(const std::wstring& text) {
  model::Document& d = live(document);
  std::wstring piece;
  // Writes the collected characters as one item in the current format. It has to run before a tab
  // or a paragraph end is handled, or the text in front of it would land behind it.
  const auto flush = [&] {
    if (piece.empty()) return;
    Item item;
    item.kind = Item::Text;
    item.text = storable(piece);
    item.format = d.typing;
    piece.clear();
    if (!item.text.empty()) insert_at_cursor(d, std::move(item));
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    const wchar_t c = text[i];
    if (c == L'\t') {
      flush();
      Item tab;
      tab.kind = Item::Tab;
      tab.format = d.typing;
      insert_at_cursor(d, std::move(tab));
    } else if (c == L'\r' || c == L'\n') {
      flush();
      // A carriage return with a line feed ends one paragraph, not two: "a\r\nb" gives two
      // paragraphs, while "a\n\rb" has an empty one between them.
      if (c == L'\r' && i + 1 < text.size() && text[i + 1] == L'\n') ++i;
      TypeParagraph();
    } else {
      piece += c;
    }
  }
  flush();
}

void Selection::TypeParagraph() {
  model::Document& d = live(document);
  Paragraph& paragraph = cursor_paragraph(d);
  // Determined before the split, which takes the cursor and everything behind it away from this
  // paragraph. Marks behind the cursor do not count as text.
  const bool at_end = [&] {
    for (std::size_t i = cursor_index(d) + 1; i < paragraph.items.size(); ++i)
      if (paragraph.items[i].is_content()) return false;
    return true;
  }();
  Paragraph& next = split(paragraph, cursor_index(d));
  // After a heading the next paragraph is body text, without the heading's numbering.
  if (at_end && paragraph.heading_level() > 0) {
    // Applies when the cursor stood at the end of a heading. Splitting a heading in its middle
    // leaves both halves as headings. Only the alignment is carried over to the body text.
    next.properties = model::ParagraphProperties{};
    next.properties.alignment = paragraph.properties.alignment;
    d.typing = {};
  }
}

void Selection::InsertNewPage() {
  model::Document& d = live(document);
  // Refused in headers, footers and table cells, whose paragraphs belong to other block lists than
  // the main text.
  if (cursor_paragraph(d).owner != &d.body) throw ComError(kErrorFail, "page breaks belong to the main text");
  Item item;
  item.kind = Item::PageBreak;
  insert_at_cursor(d, std::move(item));
  // The break stays at the end of the old paragraph and the cursor moves to a new one. Unlike
  // TypeParagraph, this keeps the paragraph formatting even after a heading.
  split(cursor_paragraph(d), cursor_index(d));
}

ParagraphFormat Selection::ParagraphFormat_() const {
  std::shared_ptr<model::Document> doc = document;
  // The cursor's paragraph is looked up at each use, so one format object can be kept while typing
  // moves on. It holds the document's pointer itself and does not depend on this Selection.
  return ParagraphFormat(document, [doc] { return std::vector<model::Paragraph*>{&cursor_paragraph(live(doc))}; });
}

void Selection::GoTo(std::optional<long> what, std::optional<long> which) {
  model::Document& d = live(document);
  if (what.value_or(wdGoToLine) != wdGoToLine || which.value_or(wdGoToFirst) != wdGoToFirst)
    throw ComError(kErrorInvalidArgument, "only the first line is reached");
  // Searches only the block list that holds the cursor: in a footer it reaches the footer's first
  // paragraph, and in a table cell that of the cell. A table at the very start is passed over.
  model::BlockList& story = *cursor_paragraph(d).owner;
  for (auto& block : story.blocks)
    if (block.paragraph) {
      model::place_cursor(d, *block.paragraph, 0);
      d.typing = {};
      return;
    }
}

// --- Views ---

void View::put_SeekView(long view) {
  model::Document& d = live(document);
  // Resolved first, so an unsupported view throws before anything has changed. Choosing the
  // current view again returns early and keeps both cursor and formatting.
  model::BlockList& story = story_of(d, view);
  if (view == d.seek_view) return;
  // Only leaving the main text stores a position. Going from header to footer keeps the stored
  // one, so the way back still leads to where typing stopped.
  if (d.seek_view == wdSeekMainDocument) {
    // Remember the place in the main text.
    d.main_position = std::make_shared<Anchor>();
    Item mark;
    mark.kind = Item::Mark;
    mark.anchor = d.main_position;
    insert_at_cursor(d, std::move(mark));
    d.main_position->paragraph = &cursor_paragraph(d);
  }
  d.seek_view = view;
  if (view == wdSeekMainDocument && d.main_position && d.main_position->paragraph) {
    Paragraph& paragraph = *d.main_position->paragraph;
    // The cursor goes right behind the remembered mark, so new text follows what was typed before
    // the change of view.
    model::place_cursor(d, paragraph, model::index_of(paragraph, d.main_position.get()) + 1);
    d.typing = {};
    return;
  }
  // A header or footer gets its first paragraph on the first visit; on a later one the cursor goes
  // to the end of what is there.
  if (story.blocks.empty()) model::append_paragraph(story);
  Paragraph* last = nullptr;
  for (auto& block : story.blocks)
    if (block.paragraph) last = block.paragraph.get();
  model::place_cursor(d, *last, last->items.size());
  d.typing = {};
}

long View::SeekView() const { return live(document).seek_view; }

// --- Page set-up ---

void PageSetup::put_TopMargin(float points) { live(document).top_margin = points; }
void PageSetup::put_BottomMargin(float points) { live(document).bottom_margin = points; }
// Horizontal lines, new tables and AutoFit read the side margins when they are called, so margins
// set later do not change widths already worked out.
void PageSetup::put_LeftMargin(float points) { live(document).left_margin = points; }
void PageSetup::put_RightMargin(float points) { live(document).right_margin = points; }
void PageSetup::put_DifferentFirstPageHeaderFooter(long different) {
  live(document).different_first_page = different != kFalse;
}
float PageSetup::PageWidth() const { return live(document).page_width; }
float PageSetup::PageHeight() const { return live(document).page_height; }
float PageSetup::LeftMargin() const { return live(document).left_margin; }
float PageSetup::RightMargin() const { return live(document).right_margin; }

// --- Documents and the application ---

void _Document::SaveAs(const std::wstring& file_name) {
  if (file_name.empty()) throw ComError(kErrorInvalidArgument, "no file name");
  save_docx(live(document), KestUtil::to_path(file_name));
}

// Just marks the document as closed. Nothing is saved, whatever the argument says, and the memory
// stays until the last owner lets go.
void _Document::Close(std::optional<long>) { live(document).closed = true; }

std::wstring _Document::Name() const { return live(document).name; }

_Document Documents::Add(std::optional<std::wstring>, std::optional<bool>, std::optional<long>, std::optional<bool>) {
  if (application->quit) throw ComError(kErrorPointer, "Word has quit");
  auto document = std::make_shared<model::Document>();
  // Closed documents stay in the list and are counted, so a name is not given out twice: the
  // second document is "Document2" even after the first was closed.
  document->name = L"Document" + std::to_wstring(application->documents.size() + 1);
  model::Paragraph& first = model::append_paragraph(document->body);
  // Typing needs an insertion point, so a new document starts with one empty paragraph that holds
  // the cursor.
  model::place_cursor(*document, first, 0);
  application->documents.push_back(document);
  return _Document(document);
}

_Application::_Application()
    : opener([](const fs::path& file) {
        return QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(file.string())));
      }) {}

_Application::~_Application() = default;

Selection _Application::Selection_() const {
  // Searched from the newest back, so the selection belongs to the latest document still open.
  for (auto it = documents.rbegin(); it != documents.rend(); ++it)
    if (!(*it)->closed) return Selection(*it);
  throw ComError(kErrorPointer, "no document is open");
}

void _Application::put_Visible(bool show) {
  if (quit) throw ComError(kErrorPointer, "Word has quit");
  // Hiding only records the flag. Showing works on the newest open document and needs show_folder
  // to be set beforehand; "Document1" is saved there as "Document1.docx". With no open document
  // the call returns without an error.
  visible = show;
  if (!show) return;
  // Showing a document here means handing a saved copy to the desktop's program.
  for (auto it = documents.rbegin(); it != documents.rend(); ++it) {
    if ((*it)->closed) continue;
    if (show_folder.empty()) throw ComError(kErrorFail, "no folder for the shown document");
    const fs::path file = show_folder / KestUtil::to_path((*it)->name + L".docx");
    save_docx(**it, file);
    // Stored before the opener is called, so the path of the saved copy is known even when opening
    // it fails.
    shown = file;
    if (!opener || !opener(file)) throw ComError(kErrorFail, "the document could not be shown");
    return;
  }
}

void _Application::Quit() {
  // The wrappers share these documents, so their later calls throw as well. Adding a document or
  // changing the visibility is refused through the quit flag.
  for (auto& document : documents) document->closed = true;
  quit = true;
}

}  // namespace quorlitex::word
