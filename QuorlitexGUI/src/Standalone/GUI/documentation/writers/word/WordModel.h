#pragma once
// The in-memory document behind the Word automation layer: stories of paragraphs and
// tables, paragraphs of items (text, tabs, fields, pictures, page breaks and invisible
// anchors that keep the places ranges were taken).

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "QuorlitexGUI/src/Standalone/GUI/documentation/writers/word/WordTypes.h"

namespace quorlitex::word::model {

struct Paragraph;
struct BlockList;

struct Anchor {
  Paragraph* paragraph = nullptr;
};

struct CharFormat {
  std::optional<bool> bold;
  std::optional<float> size;  // points
};

struct Picture {
  bool floating = false;
  bool horizontal_line = false;
  std::string bytes;      // the embedded file
  std::string extension;  // "png", "jpeg", ...
  int media_number = 0;   // image<N> in word/media
  float natural_width = 0;   // points
  float natural_height = 0;  // points
  float width = 0;
  float height = 0;
  bool lock_aspect_ratio = false;
  // Floating pictures: square wrapping on one side, offsets from the paragraph.
  long wrap_type = wdWrapSquare;
  long wrap_side = 0;  // wdWrapBoth
  float top = 0;
  float left = 0;
  float distance_left = 0;
  float distance_right = 0;
  // Horizontal lines.
  std::uint32_t fill_rgb = 0x808080;
  bool no_shade = false;
};

struct Item {
  enum Kind { Text, Tab, Field, Image, PageBreak, Mark };
  Kind kind = Text;
  std::wstring text;
  CharFormat format;
  long field_type = 0;
  std::shared_ptr<Picture> picture;
  std::shared_ptr<Anchor> anchor;

  bool is_content() const { return kind != Mark; }
};

struct TabStop {
  float position = 0;  // points from the left margin
  long alignment = wdAlignTabLeft;
  long leader = wdTabLeaderSpaces;
};

struct ListDefinition;

struct ParagraphProperties {
  long alignment = wdAlignParagraphLeft;
  long style = wdStyleNormal;
  std::optional<float> space_after;
  std::optional<float> space_before;
  ListDefinition* list = nullptr;
  int list_level = 0;  // 0-based
  std::vector<TabStop> tabs;
  BorderLine top, left, bottom, right;
};

struct Paragraph {
  ParagraphProperties properties;
  std::vector<Item> items;
  BlockList* owner = nullptr;

  // 1 .. 9 for a heading style, 0 otherwise.
  int heading_level() const {
    const long level = -1 - properties.style;
    return level >= 1 && level <= 9 ? static_cast<int>(level) : 0;
  }
  bool has_content() const {
    for (const Item& item : items)
      if (item.is_content()) return true;
    return false;
  }
};

struct Table;
struct TocBlock;
struct Cell;

struct Block {
  std::unique_ptr<Paragraph> paragraph;
  std::unique_ptr<Table> table;
  std::unique_ptr<TocBlock> toc;
};

struct BlockList {
  std::vector<Block> blocks;
};

struct Cell {
  BlockList content;
  long vertical_alignment = wdCellAlignVerticalTop;
  BorderLine bottom;
  int span = 1;
  bool merged_away = false;
};

struct Table {
  std::vector<std::vector<std::unique_ptr<Cell>>> rows;
  std::vector<float> widths;  // points per column
  long alignment = wdAlignParagraphLeft;
  bool allow_autofit = true;
  bool grid_borders = true;
};

struct TocEntry {
  int level = 1;
  std::wstring number;  // "1.", "1.2." or empty
  std::wstring text;
};

struct TocBlock {
  int upper = 1;
  int lower = 3;
  std::wstring instruction;  // the field code
  std::vector<TocEntry> entries;
};

struct ListLevelDefinition {
  std::wstring format;
  long trailing = wdTrailingTab;
  long style = wdListNumberStyleArabic;
  float number_position = 0;
  long alignment = wdListLevelAlignLeft;
  float text_position = 0;
  float tab_position = 0;
  long reset_on_higher = kTrue;
  long start = 1;
};

struct ListDefinition {
  int id = 0;  // 1-based
  std::wstring name;
  bool outline = false;
  std::array<ListLevelDefinition, 9> levels;
};

struct Document {
  std::wstring name;
  BlockList body, header, footer, first_header, first_footer;
  float page_width = 21.0f * 72.0f / 2.54f;  // A4, points
  float page_height = 29.7f * 72.0f / 2.54f;
  float top_margin = 72, bottom_margin = 72, left_margin = 72, right_margin = 72;
  bool different_first_page = false;
  std::vector<std::unique_ptr<ListDefinition>> lists;
  int next_media_number = 1;
  int table_count = 0;
  bool closed = false;

  // The insertion point and the formatting of what is typed next.
  std::shared_ptr<Anchor> cursor = std::make_shared<Anchor>();
  CharFormat typing;
  long seek_view = wdSeekMainDocument;
  // Where the insertion point was in the main text while a header or footer is edited.
  std::shared_ptr<Anchor> main_position;
};

// Editing helpers shared by the automation objects.
Paragraph& append_paragraph(BlockList& list, const ParagraphProperties& properties = {});
std::size_t index_of(const Paragraph& paragraph, const Anchor* anchor);
std::size_t block_index(const Paragraph& paragraph);
void place_cursor(Document& document, Paragraph& paragraph, std::size_t index);
// Every paragraph of a story in order (tables and their cells included).
void collect_paragraphs(const BlockList& list, std::vector<const Paragraph*>& out);

}  // namespace quorlitex::word::model
