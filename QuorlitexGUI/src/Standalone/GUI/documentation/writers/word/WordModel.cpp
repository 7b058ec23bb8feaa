/*
 * Finds and moves places inside the in-memory document, where a position is a Mark item among a
 * paragraph's text. Lookups are linear searches by pointer identity and throw ComError when
 * nothing matches. append_paragraph sets the owner that block_index later relies on, and
 * place_cursor relies on index_of to take the old mark out first.
 */
#include "QuorlitexGUI/src/Standalone/GUI/documentation/writers/word/WordModel.h"

#include <algorithm>

namespace quorlitex::word {

namespace model {

Paragraph& append_paragraph(BlockList& list, const ParagraphProperties& properties) {
  Block block;
  block.paragraph = std::make_unique<Paragraph>();
  block.paragraph->properties = properties;
  // Anchors may point at this heap object, whose address survives growth of the blocks vector; the
  // list itself must not move.
  block.paragraph->owner = &list;
  list.blocks.push_back(std::move(block));
  return *list.blocks.back().paragraph;
}

std::size_t index_of(const Paragraph& paragraph, const Anchor* anchor) {
  for (std::size_t i = 0; i < paragraph.items.size(); ++i)
    if (paragraph.items[i].kind == Item::Mark && paragraph.items[i].anchor.get() == anchor) return i;
  throw ComError(kErrorFail, "anchor not found in its paragraph");
}

std::size_t block_index(const Paragraph& paragraph) {
  const BlockList& list = *paragraph.owner;
  for (std::size_t i = 0; i < list.blocks.size(); ++i)
    if (list.blocks[i].paragraph.get() == &paragraph) return i;
  throw ComError(kErrorFail, "paragraph not found in its story");
}

void place_cursor(Document& document, Paragraph& paragraph, std::size_t index) {
  if (Paragraph* old = document.cursor->paragraph) {
    const std::size_t was = index_of(*old, document.cursor.get());
    // With the mark at 1 and a requested index of 3, this erase moves the target to 2.
    old->items.erase(old->items.begin() + static_cast<std::ptrdiff_t>(was));
    // The index was counted with the insertion point still in place.
    if (old == &paragraph && was < index) --index;
  }
  Item mark;
  mark.kind = Item::Mark;
  mark.anchor = document.cursor;
  index = std::min(index, paragraph.items.size());
  paragraph.items.insert(paragraph.items.begin() + static_cast<std::ptrdiff_t>(index), std::move(mark));
  document.cursor->paragraph = &paragraph;
}

void collect_paragraphs(const BlockList& list, std::vector<const Paragraph*>& out) {
  for (const Block& block : list.blocks) {
    // Merged-away cells are visited too, and a table of contents contributes nothing.
    if (block.paragraph) out.push_back(block.paragraph.get());
    if (block.table)
      for (const auto& row : block.table->rows)
        for (const auto& cell : row) collect_paragraphs(cell->content, out);
  }
}

}  // namespace model

}  // namespace quorlitex::word
