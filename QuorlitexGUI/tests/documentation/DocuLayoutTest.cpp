// The default layout, the naming rules, the upgrade of older layouts and the tree rules.
#include <gtest/gtest.h>

#include <sstream>

#include "QuorlitexGUI/src/Standalone/GUI/documentation/DocuLayout.h"
#include "QuorlitexGUI/src/Standalone/GUI/documentation/DocuTable.h"

namespace quorlitex {
namespace {

// Serialises a chapter list into memory so that two layouts can be compared as strings. Binary
// mode keeps line ends untranslated, and std::string compares by length and content, so one
// differing byte, even a zero, shows up.
std::string write(const DocuChapterList& chapters) {
  std::ostringstream out(std::ios::binary);
  write_chapters(out, &chapters);
  return out.str();
}

// Builds the layout that several tests start from. The callback answers each key with "v:" plus
// the key, so a cell's text reveals which key filled it: HeaderAuthor becomes "v:HeaderAuthor".
DocuChapterList default_layout() {
  DocuChapterList chapters;
  build_default_layout(chapters, nullptr, [](const QString& key) { return QStringLiteral("v:") + key; });
  return chapters;
}

// Comparing the two written forms catches whatever reading drops or alters without walking both
// trees. It can't catch something that is never written, so a few names, roles and flags are also
// checked on the list that was read back.
TEST(DocuDefaultLayout, WrittenReadAndWrittenAgainIsByteIdentical) {
  const DocuChapterList chapters = default_layout();
  const std::string first = write(chapters);
  std::istringstream in(first, std::ios::binary);
  DocuChapterList back;
  ASSERT_TRUE(read_layout_file(in, back, nullptr));
  EXPECT_EQ(write(back), first);
  // Has to stop the test on failure, because front(), back() and the indices below are undefined
  // on a shorter list.
  ASSERT_EQ(back.size(), 6u);
  EXPECT_EQ(back.front()->name(), QStringLiteral("General"));
  EXPECT_EQ(back.front()->children().front()->role(), DocuRole::DocumentationMode);
  EXPECT_EQ(back.back()->name(), QStringLiteral("Creepage and Clearance Paths"));
  EXPECT_TRUE(back[0]->is_fixed());
  EXPECT_TRUE(back[1]->is_fixed());
  EXPECT_FALSE(back[2]->is_fixed());
}

// Elements are found by position and cast without a check, so the order of the default layout is
// part of what is tested. An element inserted in front of others shifts these indices, and a
// static_cast to the wrong type is undefined behaviour; adjust them together.
TEST(DocuDefaultLayout, LocksAndDefaultsOfItsElements) {
  const DocuChapterList chapters = default_layout();
  const auto& general = chapters[0]->children();
  const auto& title = chapters[1]->children();
  // Document type: four options, PDF chosen; image quality item 4.
  const auto& type = static_cast<const DocuRadio&>(*general[1]);
  EXPECT_EQ(type.options().size(), 4u);
  EXPECT_EQ(type.selected(), 0);
  EXPECT_EQ(static_cast<const DocuCombo&>(*general[5]).selected(), 4);
  // Every element of the first chapter is locked in all respects: it can't be hidden, moved,
  // renamed or removed.
  for (const auto& e : general) {
    EXPECT_TRUE(e->no_visibility_toggle());
    EXPECT_TRUE(e->no_move_up() && e->no_move_down() && e->no_move_menu() && e->no_rename() && e->no_remove());
  }
  // "Document Info", the two images, the abstract can be left out; "Title" cannot.
  EXPECT_TRUE(title[1]->no_visibility_toggle());
  for (int i : {0, 2, 3, 4}) EXPECT_FALSE(title[static_cast<std::size_t>(i)]->no_visibility_toggle()) << i;
  // Value cells carry the values of their keys.
  const auto& info = static_cast<const DocuTable&>(*title[2]);
  EXPECT_EQ(info.table_alignment(), -1);
  // Row 1, column 1 holds the value next to its label; the "v:" prefix proves the text came from
  // the callback.
  EXPECT_EQ(static_cast<const DocuTableString&>(*info.rows()[1][1]).text(), QStringLiteral("v:HeaderAuthor"));
  EXPECT_TRUE(info.rows()[2][1]->read_only());
  // A check of the default layout has no rename, remove or visibility button.
  const DocuAbstract& check = *chapters[2]->children()[1]->as_group()->children()[0];
  EXPECT_TRUE(check.no_rename() && check.no_remove() && check.no_visibility_toggle());
  // The paths group has its twelve options.
  EXPECT_EQ(chapters[5]->children()[0]->as_group()->children().size(), 12u);
}

// The proposed name takes the lowest free number from 1 upwards. Existing names count regardless
// of case: with 1, "new chapter 3" and 2 in use the answer is 4, not 3. Number 0 and a non-numeric
// ending block nothing. For a subchapter the chapter names count as well, but just those with the
// subchapter prefix. A kind that is neither chapter nor group gets an empty name.
TEST(DocuNaming, NewChapterAndSubchapterNames) {
  struct Case {
    std::vector<const char*> chapters;
    std::vector<const char*> groups;  // direct groups of the first chapter
    DocuKind kind;
    const char* expected;
  };
  const Case cases[] = {
      {{"New Chapter 1", "new chapter 3"}, {}, DocuKind::Chapter, "New Chapter 2"},
      {{"New Chapter 1", "new chapter 3", "New Chapter 2"}, {}, DocuKind::Chapter, "New Chapter 4"},
      {{"New Chapter 0", "New Chapter x"}, {}, DocuKind::Chapter, "New Chapter 1"},
      {{"A"}, {"New Subchapter 1", "New Subchapter 3"}, DocuKind::Group, "New Subchapter 2"},
      {{"New Subchapter 1"}, {}, DocuKind::Group, "New Subchapter 2"},
      {{"New Chapter 1"}, {}, DocuKind::Group, "New Subchapter 1"},
      {{"A"}, {}, DocuKind::Text, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    DocuChapterList chapters;
    // Chapters go in first, since the groups of a case are appended to chapters[0], which must
    // exist by then.
    for (const char* n : c.chapters) chapters.push_back(std::make_unique<DocuChapter>(nullptr, QString::fromUtf8(n)));
    for (const char* g : c.groups)
      chapters[0]->append(std::make_unique<DocuGroup>(nullptr, QString::fromUtf8(g), DocuRole::None));
    EXPECT_EQ(default_section_name(chapters, c.kind), QString::fromUtf8(c.expected));
  }
}

// Chapters and their direct groups share one set of names, so "Top" blocks a chapter and
// "Analysis" blocks a group. Unlike the numbering of new names, the comparison here respects case.
// A group nested deeper blocks nothing, and a text may take a name already in use.
TEST(DocuNaming, NamesInUse) {
  DocuChapterList chapters;
  chapters.push_back(std::make_unique<DocuChapter>(nullptr, QStringLiteral("Analysis")));
  // append takes ownership and hands back a plain pointer to the stored element, which stays
  // usable while the tree holds it.
  auto* top = static_cast<DocuGroup*>(
      chapters[0]->append(std::make_unique<DocuGroup>(nullptr, QStringLiteral("Top"), DocuRole::None)));
  top->append(std::make_unique<DocuGroup>(nullptr, QStringLiteral("Nested"), DocuRole::None));
  struct Case {
    DocuKind kind;
    const char* name;
    bool available;
  };
  const Case cases[] = {
      {DocuKind::Chapter, "Analysis", false}, {DocuKind::Chapter, "analysis", true},
      {DocuKind::Chapter, "Top", false},      {DocuKind::Group, "Analysis", false},
      {DocuKind::Group, "Nested", true},      {DocuKind::Text, "Analysis", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(is_name_available(chapters, c.kind, QString::fromUtf8(c.name)), c.available);
  }
}

// Builds an old layout by hand: seven path options, four net options, an obsolete group and a
// document type with two choices. The upgrade works in place, and the pointers taken before it are
// read afterwards, so these groups must remain the same objects.
TEST(DocuUpgrade, OlderLayoutsGetTheNewElements) {
  DocuChapterList chapters;
  chapters.push_back(std::make_unique<DocuChapter>(nullptr, QStringLiteral("Old")));
  DocuChapter& c = *chapters[0];
  auto* paths =
      static_cast<DocuGroup*>(c.append(std::make_unique<DocuGroup>(nullptr, QStringLiteral("P"), DocuRole::Paths)));
  // The labels 0 to 6 record each option's old position, which makes the places of the insertions
  // visible afterwards.
  for (int i = 0; i < 7; ++i) paths->append(std::make_unique<DocuCheck>(QString::number(i), DocuRole::Option, true));
  auto* nets = static_cast<DocuGroup*>(
      c.append(std::make_unique<DocuGroup>(nullptr, QStringLiteral("Electric Nets"), DocuRole::ElectricNets)));
  for (int i = 0; i < 4; ++i) nets->append(std::make_unique<DocuCheck>(QString::number(i), DocuRole::Option, true));
  auto* old = static_cast<DocuGroup*>(
      c.append(std::make_unique<DocuGroup>(nullptr, QStringLiteral("Old22"), DocuRole::ObsoleteGroup22)));
  c.append(std::make_unique<DocuRadio>(QStringLiteral("Document Type"), DocuRole::DocumentType,
                                       QStringList{QStringLiteral("PDF"), QStringLiteral("HTML")}, 0));

  upgrade_layout(chapters, nullptr);

  ASSERT_EQ(paths->children().size(), 12u);
  // Five elements join the seven old ones, at positions 0, 1, 5, 8 and 9, and the old ones keep
  // their relative order. For example, old option "3" moves from position 3 to 6, behind three
  // insertions.
  const char* expected[] = {"Compact (Shortest Paths only)", "List Net Groups", "0", "1", "2",
                            "Exclude Paths tagged as OK", "3", "4", "List Involved Components", "", "5", "6"};
  for (std::size_t i = 0; i < 12; ++i) {
    const DocuAbstract& e = *paths->children()[i];
    // Only a check has a label to read; another kind yields a null QString, which compares equal
    // to the empty text expected at position 9.
    const QString label = e.kind() == DocuKind::Check ? static_cast<const DocuCheck&>(e).label() : QString();
    EXPECT_EQ(label, QString::fromUtf8(expected[i])) << i;
  }
  EXPECT_EQ(paths->children()[9]->role(), DocuRole::InvolvedComponentAttributes);
  // Electric nets: the first of four children replaced by the listing combo.
  ASSERT_EQ(nets->children().size(), 4u);
  EXPECT_EQ(nets->children()[0]->kind(), DocuKind::Combo);
  // A "Net Groups" group before "Electric Nets", a "Settings" group before the old group.
  const auto& kids = c.children();
  // Four children become six: paths, the new net groups, electric nets, the new settings, the old
  // group, document type. The indices below follow this order.
  ASSERT_EQ(kids.size(), 6u);
  EXPECT_EQ(kids[1]->role(), DocuRole::NetGroups);
  EXPECT_EQ(kids[3]->role(), DocuRole::Settings);
  // The obsolete group is hidden and stays in the tree; it is not removed.
  EXPECT_FALSE(old->shown());
  EXPECT_EQ(static_cast<const DocuRadio&>(*kids[5]).options().size(), 4u);
}

// A group's level depends on its surroundings. While the top group is the chapter's sole child,
// the inner group shares its level 1; a second child in the chapter moves the inner group to 2.
// Ask for levels once the tree is complete.
TEST(DocuTree, HeadingLevels) {
  DocuChapter chapter(nullptr, QStringLiteral("C"));
  auto* top = static_cast<DocuGroup*>(chapter.append(std::make_unique<DocuGroup>(nullptr, QStringLiteral("T"), DocuRole::None)));
  auto* inner = static_cast<DocuGroup*>(top->append(std::make_unique<DocuGroup>(nullptr, QStringLiteral("I"), DocuRole::None)));
  EXPECT_EQ(top->heading_level(), 1);
  EXPECT_EQ(inner->heading_level(), 1);
  chapter.append(std::make_unique<DocuText>());
  EXPECT_EQ(inner->heading_level(), 2);
}

// All cases run on the same tree, so applying settings must also show again what an earlier case
// hid: the HTML case hides element 3 of the first chapter, and the PDF case after it has to bring
// it back.
TEST(DocuTree, DocumentSettingsShowAndHide) {
  DocuChapterList chapters = default_layout();
  struct Case {
    DocumentationMode mode;
    DocumentType type;
    bool toc;
    bool foldable;
    bool page_header;
    bool hidden_assembly_page;
  };
  const Case cases[] = {
      {DocumentationMode::Custom, DocumentType::Html, false, true, false, false},
      {DocumentationMode::Custom, DocumentType::Pdf, true, false, true, false},
      {DocumentationMode::Custom, DocumentType::Word, true, false, true, false},
      {DocumentationMode::Compact, DocumentType::Pdf, false, false, true, true},
  };
  for (const Case& c : cases) {
    // Packs type and mode into one number, the type in the tens, to identify the failing case.
    SCOPED_TRACE(static_cast<int>(c.type) * 10 + static_cast<int>(c.mode));
    for (auto& ch : chapters) ch->apply_document_settings(c.mode, c.type);
    EXPECT_EQ(chapters[0]->children()[3]->shown(), c.toc);
    EXPECT_EQ(chapters[2]->children()[1]->as_group()->children()[4]->shown(), c.foldable);
    EXPECT_EQ(chapters[0]->children()[6]->shown(), c.page_header);
    // Compact mode hides the page of the third chapter, while the first two keep theirs in every
    // case.
    EXPECT_EQ(chapters[2]->hidden_page(), c.hidden_assembly_page);
    EXPECT_FALSE(chapters[0]->hidden_page());
    EXPECT_FALSE(chapters[1]->hidden_page());
  }
  // "Use Clusters" is never shown; the compact check hides the other path options.
  DocuGroup* paths = chapters[5]->children()[0]->as_group();
  EXPECT_FALSE(paths->children()[2]->shown());
  // Settings are applied again after checking, so that visibility is worked out from the new
  // state. The compact check itself stays shown.
  static_cast<DocuCheck&>(*paths->children()[0]).set_checked(true);
  paths->apply_document_settings(DocumentationMode::Custom, DocumentType::Html, false);
  EXPECT_TRUE(paths->children()[0]->shown());
  EXPECT_FALSE(paths->children()[1]->shown());
  EXPECT_FALSE(paths->children()[9]->shown());
}

// test() is true for a hidden table, an empty group and a new image, but false for a new text and
// for a shown table that has no rows yet.
TEST(DocuTree, TestAndSectionOperations) {
  DocuChapter chapter(nullptr, QStringLiteral("C"));
  auto* table = static_cast<DocuTable*>(chapter.append(std::make_unique<DocuTable>(2, QString(), DocuRole::None)));
  EXPECT_FALSE(table->test());
  table->set_shown(false);
  EXPECT_TRUE(table->test());
  EXPECT_TRUE(DocuGroup(nullptr).test());
  EXPECT_TRUE(DocuImage(nullptr).test());
  EXPECT_FALSE(DocuText().test());
  // insert_before an element that is not a child inserts nothing.
  DocuText stranger;
  // The new element is a temporary, so it is destroyed when the insertion fails; the null result
  // is the caller's only sign of that.
  EXPECT_EQ(chapter.insert_before(&stranger, std::make_unique<DocuText>()), nullptr);
  EXPECT_EQ(chapter.children().size(), 1u);
  // Inserting moves the table to index 1 but leaves the pointer to it valid. The new element must
  // also get its parent set, just as with append.
  chapter.insert_before(table, std::make_unique<DocuText>(QStringLiteral("first"), QString(), DocuRole::None));
  EXPECT_EQ(chapter.children()[0]->name(), QStringLiteral("first"));
  EXPECT_EQ(chapter.children()[0]->parent(), &chapter);
  // A new user table: 2 columns, left alignments, no header.
  EXPECT_EQ(table->columns(), 2);
  EXPECT_EQ(table->table_alignment(), -2);
  EXPECT_EQ(table->cell_alignment(), 0);
  EXPECT_FALSE(table->use_header());
}

// Cell texts are row times ten plus column, so "11" is row 1, column 1. Action 0 sets the column
// count for all rows: going to 2 drops the cells on the right, and going back to 4 adds empty,
// editable ones instead of restoring "12" and "13".
TEST(DocuTable, ColumnsAndAlignmentActions) {
  DocuTable table(4, QString(), DocuRole::None);
  for (int r = 0; r < 2; ++r) {
    DocuTableRow row;
    for (int c = 0; c < 4; ++c)
      row.push_back(std::make_unique<DocuTableString>(QString::number(r * 10 + c), QString(), false));
    table.add_row(std::move(row));
  }
  table.table_action(0, 2);
  ASSERT_EQ(table.rows()[0].size(), 2u);
  table.table_action(0, 4);
  ASSERT_EQ(table.rows()[1].size(), 4u);
  const auto& kept = static_cast<const DocuTableString&>(*table.rows()[1][1]);
  const auto& fresh = static_cast<const DocuTableString&>(*table.rows()[1][3]);
  EXPECT_EQ(kept.text(), QStringLiteral("11"));
  EXPECT_TRUE(fresh.text().isEmpty());
  EXPECT_FALSE(fresh.read_only());
  EXPECT_EQ(table.columns(), 4);

  struct Case {
    int entry;
    int table_alignment;
    std::set<int> stretched;
  };
  // In action 6 the alignment is the entry minus 7: entry 10 gives 3 and stretches the column with
  // index 3, entry 4 gives -3 and stretches all. The other negative values stretch none, and each
  // choice replaces the previous set.
  const Case cases[] = {{4, -3, {0, 1, 2, 3}}, {6, -1, {}}, {10, 3, {3}}, {5, -2, {}}};
  for (const Case& c : cases) {
    table.table_action(6, c.entry);
    EXPECT_EQ(table.table_alignment(), c.table_alignment) << c.entry;
    EXPECT_EQ(table.stretched_columns(), c.stretched) << c.entry;
  }
  // Stretch column 4, then three columns: column 3 is stretched.
  table.table_action(6, 10);
  // The stretched index 3 no longer exists with three columns, so it falls back to the last one,
  // 2.
  table.table_action(0, 3);
  EXPECT_EQ(table.table_alignment(), 2);
  EXPECT_EQ(table.stretched_columns(), std::set<int>{2});
}

// Action 4 adds a row and action 5 removes the selected one. After three adds the selection is at
// 2, the newest row.
TEST(DocuTable, RowActions) {
  DocuTable table(2, QString(), DocuRole::None);
  table.table_action(4, 0);
  table.table_action(4, 0);
  table.table_action(4, 0);
  ASSERT_EQ(table.rows().size(), 3u);
  EXPECT_EQ(table.selected_row(), 2);
  table.table_action(5, 0);  // the last row: no selection left
  EXPECT_EQ(table.selected_row(), -1);
  // The previous removal cleared the selection, so a row has to be selected before the next one.
  // Removing row 0 of two leaves the selection at 0, now on the former row 1.
  table.select_row(0);
  table.table_action(5, 0);  // a row before another: the next row takes its place
  EXPECT_EQ(table.selected_row(), 0);
  EXPECT_EQ(table.rows().size(), 1u);
}

}  // namespace
}  // namespace quorlitex
