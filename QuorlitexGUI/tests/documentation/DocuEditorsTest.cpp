// The element rows of the documentation dialog (buttons, arrows, move menus, stretch), the
// selection lists built from the session, and the table editor's widgets.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QGroupBox>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTimer>
#include <QToolBox>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>
#include <QWidget>

#include <memory>

#include "KestGeometry/src/Core/KestMesh.h"
#include "KestGeometry/src/Core/KestPart.h"
#include "QuorlitexCore/src/Session/ActiveSession.h"
#include "QuorlitexCore/src/Session/OptionsAccess.h"
#include "QuorlitexCore/src/Session/Session.h"
#include "QuorlitexGUI/src/Standalone/GUI/documentation/DocuHost.h"
#include "QuorlitexGUI/src/Standalone/GUI/documentation/DocuLayout.h"
#include "QuorlitexGUI/src/Standalone/GUI/documentation/DocuTable.h"

namespace quorlitex {
namespace {

// A documentation host over a session, for editors that need one.
class TestHost final : public DocuHost {
 public:
  // Registers this object as the one host the editors reach through set_docu_host, so each test
  // creates it before it builds pages. The session pointer is only borrowed and may be null for
  // tests that never list session data.
  explicit TestHost(const QuorlitexCore::ActiveSession* session = nullptr) : session_(session) {
    set_docu_host(this);
  }
  // Clears the registration instead of restoring an earlier host, so two hosts with overlapping
  // lifetimes would leave the survivor unregistered.
  ~TestHost() override { set_docu_host(nullptr); }
  QString default_section_name(DocuKind) const override { return {}; }
  bool is_name_available(DocuKind, const QString&) const override { return true; }
  // Only records the request. The element stays in its section, so a test can still compare the
  // recorded pointers with its own and no menu is rebuilt while an action is running.
  void move_element(DocuSection* source, DocuAbstract* element, DocuSection* target) override {
    moves.push_back({source, element, target});
  }
  void update_move_menus() override {}
  void apply_document_setting(DocuRole, int) override {}
  // Any role other than None counts as predefined here, so a test controls the answer through the
  // role it gives the table.
  bool is_predefined_table(const DocuTable* table) const override { return table->role() != DocuRole::None; }
  void reset_table(DocuTable*) override {}
  QString images_folder() const override { return {}; }
  QWidget* dialog() override { return nullptr; }
  std::optional<QString> ask_text(const QString&, const QString&) override { return std::nullopt; }
  void refuse(const QString&) override {}
  const QuorlitexCore::ActiveSession* session() const override { return session_; }

  // One recorded move. The pointers do not own anything and are meaningful only while the chapters
  // of the test are alive.
  struct Move {
    DocuSection* source;
    DocuAbstract* element;
    DocuSection* target;
  };
  std::vector<Move> moves;

 private:
  const QuorlitexCore::ActiveSession* session_;
};

// ---- rows ----

TEST(DocuRows, ArrowsFollowPositionsAndTheLocksOfNeighbours) {
  // The host comes first in the test so that it is destroyed last, after the chapter and the tool
  // box that may still use it.
  TestHost host;
  struct Case {
    const char* what;
    std::vector<bool> no_move_up;  // per child
    // per child: 0 no arrows, 1 up only, 2 down only, 3 both, 4 neither enabled
    std::vector<int> arrows;
  };
  // The up arrow needs a row above that is not locked, and the down arrow only needs a row below.
  // In the third case row 0 may move down although row 1 is locked, row 2 cannot move up past row
  // 1, and row 3 can only move up. In the last case row 1 has a lock above and nothing below, so
  // both its arrows exist but are disabled.
  const Case cases[] = {
      {"three free rows", {false, false, false}, {2, 3, 1}},
      {"one row", {false}, {4}},
      {"below a locked row", {false, true, false, false}, {2, 0, 2, 1}},
      {"locked first row", {true, false}, {0, 4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DocuChapter chapter(nullptr, QStringLiteral("C"));
    // The locks are set before build_page, because a locked row is expected to get no arrow
    // widgets at all rather than disabled ones.
    for (bool locked : c.no_move_up) {
      DocuAbstract* e = chapter.append(std::make_unique<DocuText>(QStringLiteral("t"), QString(), DocuRole::None));
      if (locked) e->set_no_move_up();
    }
    QToolBox box;
    chapter.build_page(&box);
    // Expectations are matched to children by position, so both lists of a case must have the same
    // length.
    for (std::size_t i = 0; i < c.arrows.size(); ++i) {
      const DocuRowWidgets& row = chapter.children()[i]->row();
      if (c.arrows[i] == 0) {
        EXPECT_TRUE(row.up.isNull() && row.down.isNull()) << i;
        continue;
      }
      // Stops the test before a missing arrow is dereferenced below.
      ASSERT_TRUE(row.up && row.down) << i;
      const int expected = c.arrows[i];
      // Value 4 matches neither comparison here nor in the next line, so it demands two arrows
      // that are both disabled.
      EXPECT_EQ(row.up->isEnabled(), expected == 1 || expected == 3) << i;
      EXPECT_EQ(row.down->isEnabled(), expected == 2 || expected == 3) << i;
    }
  }
}

TEST(DocuRows, LockedRowsHaveNoButtons) {
  TestHost host;
  DocuChapterList chapters;
  // The callback returns each key unchanged, so the layout is built without any translation and
  // the names in the trace output are the plain keys.
  build_default_layout(chapters, nullptr, [](const QString& key) { return key; });
  // A text added later to the automatic "Part List" group gets no buttons either.
  DocuGroup* part_list = nullptr;
  for (const auto& c : chapters)
    for (const auto& e : c->children())
      if (e->role() == DocuRole::PartList) part_list = e->as_group();
  ASSERT_NE(part_list, nullptr);
  // Appended before the pages are built, so its row is created by the same pass as the predefined
  // ones and the lock must come from the group, not from the element.
  DocuAbstract* late = part_list->append(std::make_unique<DocuText>(QStringLiteral("late"), QString(), DocuRole::None));
  QToolBox box;
  for (const auto& c : chapters) c->build_page(&box);

  struct Case {
    const char* what;
    const DocuAbstract* element;
  };
  // Collects borrowed pointers from several places so that one loop can make the same checks. The
  // chapters own the elements and outlive this list.
  std::vector<Case> cases;
  for (const auto& e : chapters[0]->children()) cases.push_back({"General", e.get()});
  for (const auto& e : chapters[1]->children())
    if (e->kind() != DocuKind::Hidden) cases.push_back({"Title Page", e.get()});
  cases.push_back({"late child of Part List", late});
  cases.push_back({"check of Part List", part_list->children()[0].get()});
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.what) + ": " + c.element->name().toStdString());
    const DocuRowWidgets& row = c.element->row();
    // Proves that the row was really built. Without this check the null tests below would also
    // pass for an element that never got any widgets.
    ASSERT_TRUE(row.frame);
    EXPECT_TRUE(row.up.isNull());
    EXPECT_TRUE(row.down.isNull());
    EXPECT_TRUE(row.move.isNull());
    EXPECT_TRUE(row.rename.isNull());
    EXPECT_TRUE(row.remove.isNull());
  }
  // Hidden markers never get a row.
  for (const auto& e : chapters[1]->children())
    if (e->kind() == DocuKind::Hidden) {
      EXPECT_TRUE(e->row().frame.isNull());
    }
}

TEST(DocuRows, LabelsAndTheVisibilityButton) {
  TestHost host;
  DocuChapter chapter(nullptr, QStringLiteral("C"));
  // Owns its element only until the element is appended to the chapter. After that only the label
  // is still used.
  struct Case {
    std::unique_ptr<DocuAbstract> element;
    const char* label;
  };
  // A label is a prefix for the kind followed by the name, or the prefix alone when there is no
  // name, as for the table and the PDF. For groups the prefix depends on the role: None gives
  // "Subchapter", PartList gives "Group". The order matters, because later checks pick the text by
  // index 4 and the selection by index 7.
  Case cases[] = {
      {std::make_unique<DocuCheck>(QStringLiteral("Include Types"), DocuRole::None, true), ""},  // the box has the text
      {std::make_unique<DocuGroup>(nullptr, QStringLiteral("G"), DocuRole::None), "Subchapter: G"},
      {std::make_unique<DocuGroup>(nullptr, QStringLiteral("Part List"), DocuRole::PartList), "Group: Part List"},
      {std::make_unique<DocuTable>(2, QString(), DocuRole::None), "Table"},
      {std::make_unique<DocuText>(QStringLiteral("Intro"), QString(), DocuRole::None), "Text: Intro"},
      {std::make_unique<DocuImage>(nullptr, QStringLiteral("Logo"), DocuRole::None, 80), "Image: Logo"},
      {std::make_unique<DocuPDF>(nullptr), "PDF"},
      {std::make_unique<DocuSelection>(QStringLiteral("Parts"), DocuRole::None), "Selection: Parts"},
  };
  // Keeps the raw pointers returned by append, since the cases give up their elements in the next
  // line. The chapter owns them from then on.
  std::vector<std::pair<DocuAbstract*, const char*>> added;
  for (Case& c : cases) added.emplace_back(chapter.append(std::move(c.element)), c.label);
  QToolBox box;
  chapter.build_page(&box);
  for (const auto& [e, label] : added) {
    ASSERT_TRUE(e->row().label);
    EXPECT_EQ(e->row().label->text(), QString::fromLatin1(label));
  }
  // The visibility button toggles inclusion and the content box with it.
  DocuAbstract* text = added[4].first;
  ASSERT_TRUE(text->row().visibility);
  EXPECT_TRUE(text->row().visibility->isChecked());
  text->row().visibility->click();
  EXPECT_FALSE(text->included());
  // Excluding an element disables its content box. The second click below must undo both effects,
  // which shows that the button and the inclusion flag stay in step.
  EXPECT_FALSE(text->row().content->isEnabled());
  text->row().visibility->click();
  EXPECT_TRUE(text->included());
  EXPECT_TRUE(text->row().content->isEnabled());
  // Selections have no visibility button.
  EXPECT_TRUE(added[7].first->row().visibility.isNull());
}

// Tells whether the last item of the page layout is a spacer, which is how Qt stores a stretch.
// The layout must exist, so build_page has to run first. An empty layout gives false, and the
// count is tested before itemAt is asked for index n - 1.
bool ends_with_stretch(const DocuChapter& chapter) {
  QVBoxLayout* layout = chapter.content_layout();
  const int n = layout->count();
  return n > 0 && layout->itemAt(n - 1)->spacerItem() != nullptr;
}

TEST(DocuRows, PagesOfCompactRowsEndWithAStretch) {
  TestHost host;
  DocuChapter chapter(nullptr, QStringLiteral("C"));
  // None of the elements appended here should take up spare height, so the page needs a stretch to
  // keep its rows at the top.
  chapter.append(std::make_unique<DocuImage>(nullptr, QStringLiteral("I"), DocuRole::None, 80));
  chapter.append(std::make_unique<DocuCheck>(QStringLiteral("c"), DocuRole::None, false));
  chapter.append(std::make_unique<DocuRadio>(QStringLiteral("r"), DocuRole::None, QStringList{QStringLiteral("a")}, 0));
  chapter.append(std::make_unique<DocuCombo>(QStringLiteral("k"), DocuRole::None, QStringList{QStringLiteral("a")}, 0));
  chapter.append(std::make_unique<DocuPDF>(nullptr));
  chapter.append(std::make_unique<DocuHidden>(DocuRole::None));
  auto* hidden_text = chapter.append(std::make_unique<DocuText>(QStringLiteral("h"), QString(), DocuRole::None));
  // A text would normally fill the page and make the stretch unnecessary. Being not shown, it must
  // not count, otherwise the first expectation below fails.
  hidden_text->set_shown(false);
  QToolBox box;
  chapter.build_page(&box);
  EXPECT_TRUE(ends_with_stretch(chapter));
  // Adds an element to a page that is already built. The stretch must go away at once, without
  // another build_page.
  DocuAbstract* text = chapter.add_element(1);
  ASSERT_NE(text, nullptr);
  EXPECT_FALSE(ends_with_stretch(chapter));
  // After this action the stretch has to be back. The pointer is not used again below, so the test
  // does not depend on the element still existing.
  chapter.element_action(text, 4);
  EXPECT_TRUE(ends_with_stretch(chapter));
  // Only one stretch however often it is asked for.
  chapter.update_stretch();
  chapter.update_stretch();
  QVBoxLayout* layout = chapter.content_layout();
  // Makes index count - 2 valid for the next line.
  ASSERT_GE(layout->count(), 2);
  // A second stretch would sit directly before the last item, so finding no spacer there shows
  // that repeated calls did not pile up.
  EXPECT_EQ(layout->itemAt(layout->count() - 2)->spacerItem(), nullptr);
}

// Returns the entry texts in menu order, so comparisons also check the order. Separators are
// skipped, and a row without a move menu gives an empty list.
QStringList menu_texts(const DocuAbstract& e) {
  QStringList texts;
  if (e.row().move_menu)
    for (QAction* a : e.row().move_menu->actions())
      if (!a->isSeparator()) texts << a->text();
  return texts;
}

TEST(DocuRows, MoveMenusOfferFreeChaptersAndUserSubchapters) {
  TestHost host;
  // Describes which targets exist and what the text and the group may be offered. The group fields
  // are only read when subchapter is true.
  struct Case {
    const char* what;
    bool other_chapter_fixed;
    bool subchapter;
    bool text_enabled;
    QStringList text_entries;
    bool group_enabled;
    QStringList group_entries;
  };
  // A fixed chapter is not offered as a target, and neither is an element's own chapter. A text
  // may also go into a subchapter of its chapter. The group is not offered itself, so with only a
  // fixed chapter besides, its button is disabled, and with a free one it has the single entry for
  // "Other". Chapters are listed before subchapters.
  const Case cases[] = {
      {"only a fixed chapter besides", true, false, false, {}, false, {}},
      {"a fixed chapter and a subchapter", true, true, true, {QStringLiteral("Move to subchapter 'Sub'")}, false, {}},
      {"a free chapter and a subchapter", false, true, true,
       {QStringLiteral("Move to Chapter 'Other'"), QStringLiteral("Move to subchapter 'Sub'")}, true,
       {QStringLiteral("Move to Chapter 'Other'")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DocuChapterList chapters;
    chapters.push_back(std::make_unique<DocuChapter>(nullptr, QStringLiteral("Own")));
    chapters.push_back(std::make_unique<DocuChapter>(nullptr, QStringLiteral("Other")));
    // Must happen before the menus are refreshed, since the lock decides whether this chapter is
    // offered.
    if (c.other_chapter_fixed) chapters[1]->lock(false);
    DocuChapter& own = *chapters[0];
    DocuAbstract* text = own.append(std::make_unique<DocuText>(QStringLiteral("t"), QString(), DocuRole::None));
    DocuAbstract* group = nullptr;
    if (c.subchapter) group = own.append(std::make_unique<DocuGroup>(nullptr, QStringLiteral("Sub"), DocuRole::None));
    QToolBox box;
    // Builds every page before the next loop fills the menus, so all rows and their move buttons
    // exist when the chapters are looked at as targets.
    for (const auto& ch : chapters) ch->build_page(&box);
    for (const auto& ch : chapters) ch->refresh_move_menus(chapters);
    ASSERT_TRUE(text->row().move);
    EXPECT_EQ(text->row().move->isEnabled(), c.text_enabled);
    EXPECT_EQ(menu_texts(*text), c.text_entries);
    if (group != nullptr) {
      ASSERT_TRUE(group->row().move);
      EXPECT_EQ(group->row().move->isEnabled(), c.group_enabled);
      EXPECT_EQ(menu_texts(*group), c.group_entries);
    }
    // An entry hands the move to the manager.
    if (!c.text_entries.isEmpty()) {
      // Drops anything recorded earlier, so the size check below counts only the move triggered
      // here.
      host.moves.clear();
      // Triggers the last expected entry, which is the subchapter in both cases that have entries.
      // The source is therefore the text's own chapter.
      for (QAction* a : text->row().move_menu->actions())
        if (a->text() == c.text_entries.back()) a->trigger();
      ASSERT_EQ(host.moves.size(), 1u);
      EXPECT_EQ(host.moves[0].element, text);
      EXPECT_EQ(host.moves[0].source, &own);
    }
  }
}

// ---- selections ----

KestGeometry::KestPart make_part(const char* name, int cti, std::vector<int> face_cti, std::vector<int> components,
                                 std::vector<std::pair<std::wstring, std::wstring>> attributes,
                                 KestGeometry::KestPartType type = KestGeometry::KestPartType::Default) {
  // Builds a part without any geometry. The lists only need its name, type, attributes, components
  // and CTI values.
  KestGeometry::KestPart part;
  part.name = name;
  // The part's own CTI value is kept in the tag, while each face carries its value in the surface
  // attribute filled below.
  part.tag = cti;
  part.type = type;
  part.component_indices = std::move(components);
  for (int f : face_cti) {
    KestGeometry::BrepSurfaceData s;
    s.attribute = f;
    part.mesh.m_surfaces.push_back(s);
  }
  for (auto& [k, v] : attributes) part.attributes.push_back({k, v});
  return part;
}

// Gives the selection tests a session with seven parts, four of which belong in a part selection.
// Each of the others is left out for its own reason: Board for its type, Excluded for its excluded
// component, Unplaced for having no component.
class DocuSelectionTest : public ::testing::Test {
 protected:
  DocuSelectionTest()
      : active(QuorlitexCore::create_session(), std::make_unique<QuorlitexCore::OptionsAccess>()), host(&active) {
    // The write handle lives until the end of the constructor, so it is gone before a test builds
    // a page that reads the session.
    auto w = active.write();
    KestGeometry::KestMesh& m = w->m_model;
    // The faces cover three situations at once: values that differ from the part's own 600, one
    // equal to it, and a -1. Only 175 and 400 show up in the text "600 (Surfaces: 175 - 400)". The
    // attribute "Empty" has no value and must not be listed.
    m.m_parts.push_back(make_part("Alpha", 600, {175, 400, 600, -1}, {0}, {{L"Color", L"red"}, {L"Empty", L""}}));
    // Shares "Color" with Alpha, so the attribute lists have to merge duplicates. "Weight" has no
    // value in any part and is therefore not listed.
    m.m_parts.push_back(make_part("Beta", 0, {100}, {1}, {{L"Color", L"blue"}, {L"Weight", L""}}));
    m.m_parts.push_back(make_part("Gamma", 0, {}, {2}, {{L"Mass", L"1"}}));
    // The type keeps Board out of the part selection, but its "Layer" attribute still appears in
    // the attribute lists.
    m.m_parts.push_back(make_part("Board", 500, {}, {3}, {{L"Layer", L"top"}}, static_cast<KestGeometry::KestPartType>(5)));
    m.m_parts.push_back(make_part("Excluded", 175, {}, {4}, {}));
    m.m_parts.push_back(make_part("Unplaced", 175, {}, {}, {}));
    // Both faces have the same value as the part, so the CTI column shows just "250" without a
    // surface range.
    m.m_parts.push_back(make_part("Delta", 250, {250, 250}, {5}, {}));
    m.m_components.resize(6);
    // Components 0 to 4 belong to the parts with the same index. Component 5 belongs to part 6,
    // Delta, because part 5 is the one without a component. These indices must agree with the
    // component lists given to make_part above.
    for (int i = 0; i < 6; ++i) m.m_components[static_cast<std::size_t>(i)].part_index = i < 5 ? i : 6;
    m.m_excluded_components = {4};
  }

  // The rows' texts, column by column, and their check states.
  static std::vector<QStringList> rows(const DocuSelection& s) {
    std::vector<QStringList> out;
    // The model is null until the page is built. The loop condition tests for that, so the result
    // is then an empty list.
    QStandardItemModel* m = s.model();
    for (int r = 0; m != nullptr && r < m->rowCount(); ++r) {
      QStringList row;
      // Column 0 holds only the check box, so its state is written as "x" or "-" in place of a
      // text.
      row << (m->item(r, 0)->checkState() == Qt::Checked ? QStringLiteral("x") : QStringLiteral("-"));
      for (int c = 1; c < m->columnCount(); ++c) row << m->item(r, c)->text();
      out.push_back(row);
    }
    return out;
  }
  // Takes one column out of rows(). The index must be below the model's column count, because it
  // is not checked.
  static QStringList column(const DocuSelection& s, int c) {
    QStringList out;
    for (const QStringList& r : rows(s)) out << r[c];
    return out;
  }

  // Has to be declared before host, which receives its address. Members are created in this order
  // and destroyed in reverse, so the session outlives the host.
  QuorlitexCore::ActiveSession active;
  TestHost host;
};

TEST_F(DocuSelectionTest, ListsByRole) {
  struct Case {
    DocuRole role;
    QStringList headers;
    QStringList names;
  };
  // Part names keep the order of the session. Attribute names come once each and in alphabetical
  // order, with "Part Name" put in front for the involved components. The last role reads
  // assemblies, and the fixture has none, so its list has headers but no rows.
  const Case cases[] = {
      {DocuRole::PartSelection,
       {QStringLiteral("Include"), QStringLiteral("Part"), QStringLiteral("CTI Value")},
       {QStringLiteral("Alpha"), QStringLiteral("Beta"), QStringLiteral("Gamma"), QStringLiteral("Delta")}},
      {DocuRole::PartAttributes,
       {QStringLiteral("Include"), QStringLiteral("Attribute")},
       {QStringLiteral("Color"), QStringLiteral("Layer"), QStringLiteral("Mass")}},
      {DocuRole::InvolvedComponentAttributes,
       {QStringLiteral("Include"), QStringLiteral("Attribute")},
       {QStringLiteral("Part Name"), QStringLiteral("Color"), QStringLiteral("Layer"), QStringLiteral("Mass")}},
      {DocuRole::AssemblyAttributeSelection, {QStringLiteral("Include"), QStringLiteral("Attribute")}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.role));
    DocuChapter chapter(nullptr, QStringLiteral("C"));
    auto* s = static_cast<DocuSelection*>(chapter.append(std::make_unique<DocuSelection>(QStringLiteral("S"), c.role)));
    QToolBox box;
    chapter.build_page(&box);
    ASSERT_NE(s->model(), nullptr);
    QStringList headers;
    for (int i = 0; i < s->model()->columnCount(); ++i) headers << s->model()->headerData(i, Qt::Horizontal).toString();
    EXPECT_EQ(headers, c.headers);
    EXPECT_EQ(column(*s, 1), c.names);
    for (const QStringList& r : rows(*s)) EXPECT_EQ(r[0], QStringLiteral("x"));
    // Items cannot be edited.
    for (int r = 0; r < s->model()->rowCount(); ++r) EXPECT_FALSE(s->model()->item(r, 1)->isEditable());
    EXPECT_EQ(s->row().visibility.isNull(), true);
  }
}

TEST_F(DocuSelectionTest, AssemblyAttributesComeFromTheFirstAssembly) {
  {
    // The inner block ends the write access before the page is built and reads the session.
    auto w = active.write();
    w->m_model.m_assemblies.resize(2);
    // "Owner" stands before "Approved" here, while the list is expected in alphabetical order.
    // "Blank" has no value and drops out.
    w->m_model.m_assemblies[0].m_attributes = {{L"Owner", L"me"}, {L"Blank", L""}, {L"Approved", L"yes"}};
    w->m_model.m_assemblies[1].m_attributes = {{L"Other", L"x"}};
  }
  DocuChapter chapter(nullptr, QStringLiteral("C"));
  auto* s = static_cast<DocuSelection*>(
      chapter.append(std::make_unique<DocuSelection>(QStringLiteral("S"), DocuRole::AssemblyAttributeSelection)));
  QToolBox box;
  chapter.build_page(&box);
  EXPECT_EQ(column(*s, 1), (QStringList{QStringLiteral("Approved"), QStringLiteral("Owner")}));
}

TEST_F(DocuSelectionTest, PartRowsActionsAndReaders) {
  DocuChapter chapter(nullptr, QStringLiteral("C"));
  auto* s = static_cast<DocuSelection*>(
      chapter.append(std::make_unique<DocuSelection>(QStringLiteral("S"), DocuRole::PartSelection)));
  // Before the editor exists the readers give their defaults and nothing is built.
  s->rebuild_list();
  // Neither this call nor the rebuild before it may create a model, which the null check further
  // down confirms.
  s->refresh_part_names();
  QStringList names;
  s->checked_names(names);
  EXPECT_TRUE(names.isEmpty());
  // Without a list there is nothing to deselect a part, so every part counts as selected. Code
  // that asks before the dialog was opened depends on this default.
  EXPECT_TRUE(s->is_part_selected(2));
  EXPECT_EQ(s->model(), nullptr);

  QToolBox box;
  chapter.build_page(&box);
  EXPECT_EQ(column(*s, 2), (QStringList{QStringLiteral("600 (Surfaces: 175 - 400)"), QStringLiteral("0 (Surfaces: 100)"),
                                        QStringLiteral("0"), QStringLiteral("250")}));
  // The side buttons in their order.
  QStringList buttons;
  // The texts are sorted before the comparison, so the result does not depend on the order in
  // which findChildren returns the buttons.
  for (QPushButton* b : s->row().content->findChildren<QPushButton*>()) buttons << b->text();
  buttons.sort();
  EXPECT_EQ(buttons, (QStringList{QStringLiteral("Deselect All"), QStringLiteral("Deselect Fully Conductive Parts"),
                                  QStringLiteral("Select All"), QStringLiteral("Select from Visibility State")}));

  struct Case {
    int action;
    QStringList checks;  // Alpha, Beta, Gamma, Delta
  };
  // The actions run one after another on the same list. Action 2 starts with all rows checked, so
  // the single "-" is its own effect: Gamma has the value 0 and no faces. Beta also has 0, but its
  // face value of 100 keeps it checked.
  const Case cases[] = {
      {1, {"-", "-", "-", "-"}},
      {0, {"x", "x", "x", "x"}},
      {2, {"x", "x", "-", "x"}},  // Beta has a face with CTI 100
  };
  for (const Case& c : cases) {
    s->apply_selection_action(c.action);
    EXPECT_EQ(column(*s, 0), c.checks) << c.action;
  }
  // Starts from an empty list, so the result is right whether the reader appends or replaces.
  names.clear();
  s->checked_names(names);
  EXPECT_EQ(names, (QStringList{QStringLiteral("Alpha"), QStringLiteral("Beta"), QStringLiteral("Delta")}));
  // The argument is the index of the part in the session, not the row in the list. The two differ
  // from Board onwards: part 3 is Board, while row 3 shows Delta.
  EXPECT_FALSE(s->is_part_selected(2));
  EXPECT_TRUE(s->is_part_selected(0));
  EXPECT_TRUE(s->is_part_selected(3));  // the board is not listed

  // A rebuild of the pages keeps the checks; renamed parts show their new names.
  active.write()->m_model.m_parts[0].name = "Alpha 2";
  // Builds the page a second time into the same tool box. The checks live on in the selection, so
  // they must not return to the initial state in which everything is checked.
  chapter.build_page(&box);
  // Updates only the name column. This is the gentle way to follow a renamed part, in contrast to
  // rebuild_list, which throws the checks away.
  s->refresh_part_names();
  EXPECT_EQ(column(*s, 0), (QStringList{"x", "x", "-", "x"}));
  EXPECT_EQ(column(*s, 1).front(), QStringLiteral("Alpha 2"));
  // A new list checks every row again.
  s->rebuild_list();
  EXPECT_EQ(column(*s, 0), (QStringList{"x", "x", "x", "x"}));
}

TEST_F(DocuSelectionTest, SelectFromAVisibilityState) {
  {
    auto w = active.write();
    QuorlitexCore::VisibilityState state;
    state.name = L"Only Beta";
    // The first number of an entry is a component index and the flag after it decides the check.
    // Only component 1, Beta's, has it set. Delta's component 5 is missing from the state and ends
    // up unchecked.
    state.components = {{0, false, false}, {1, true, false}, {2, false, false}};  // Delta has no entry
    w->m_visibility_states.push_back(state);
  }
  DocuChapter chapter(nullptr, QStringLiteral("C"));
  auto* s = static_cast<DocuSelection*>(
      chapter.append(std::make_unique<DocuSelection>(QStringLiteral("S"), DocuRole::PartSelection)));
  QToolBox box;
  chapter.build_page(&box);
  QStringList offered;
  // Queued before the action, because action 3 opens a modal dialog and does not return until it
  // is closed. The timer fires inside the dialog's event loop. Capturing offered by reference is
  // fine for the same reason: the variable is still in scope at that time.
  QTimer::singleShot(0, [&offered] {
    auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    auto* combo = dialog->findChild<QComboBox*>();
    ASSERT_NE(combo, nullptr);
    for (int i = 0; i < combo->count(); ++i) offered << combo->itemText(i);
    // Chooses the last entry, which is the state added by this test. Other entries may stand
    // before it, so its index is not fixed.
    combo->setCurrentIndex(combo->count() - 1);
    dialog->accept();
  });
  s->apply_selection_action(3);
  EXPECT_TRUE(offered.endsWith(QStringLiteral("Only Beta")));
  EXPECT_EQ(column(*s, 0), (QStringList{"-", "x", "-", "-"}));
}

TEST_F(DocuSelectionTest, ContextMenuIncludesAndExcludesTheSelectedRows) {
  DocuChapter chapter(nullptr, QStringLiteral("C"));
  auto* s = static_cast<DocuSelection*>(
      chapter.append(std::make_unique<DocuSelection>(QStringLiteral("S"), DocuRole::PartSelection)));
  QToolBox box;
  chapter.build_page(&box);
  auto* view = s->row().content->findChild<QTreeView*>();
  ASSERT_NE(view, nullptr);
  // Unchecks Beta, so the cases below start from checked, unchecked, checked, checked.
  s->model()->item(1, 0)->setCheckState(Qt::Unchecked);
  struct Case {
    std::vector<int> rows;
    QStringList entries;
    const char* choose;
    QStringList checks;  // Alpha, Beta, Gamma, Delta afterwards
  };
  // Each case continues with the checks left by the one before. "Exclude" is offered when a
  // selected row is checked and "Include" when one is unchecked. In the last case Alpha is checked
  // and Beta is not, so both entries appear, and choosing "Include" turns x - - x into x x - x.
  const Case cases[] = {
      {{0}, {QStringLiteral("Exclude")}, "Exclude", {"-", "-", "x", "x"}},
      {{0, 1}, {QStringLiteral("Include")}, "Include", {"x", "x", "x", "x"}},
      {{1, 2}, {QStringLiteral("Exclude")}, "Exclude", {"x", "-", "-", "x"}},
      {{0, 1}, {QStringLiteral("Exclude"), QStringLiteral("Include")}, "Include", {"x", "x", "-", "x"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.choose);
    // Removes the rows of the previous case, since the selection calls below only add to what is
    // already selected.
    view->selectionModel()->clearSelection();
    for (int r : c.rows)
      view->selectionModel()->select(s->model()->index(r, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    QStringList entries;
    // Has to be queued first, because the menu opened by the signal blocks in its own event loop.
    // The wanted text is captured as a copy, the collected entries by reference.
    QTimer::singleShot(0, [&entries, choose = QString::fromLatin1(c.choose)] {
      auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
      ASSERT_NE(menu, nullptr);
      for (QAction* a : menu->actions()) entries << a->text();
      for (QAction* a : menu->actions())
        if (a->text() == choose) a->trigger();
      // Triggering an action from code does not close the popup. Closing it ends the menu's event
      // loop, so that the emit below can return.
      menu->close();
    });
    // Sends the signal directly instead of simulating a mouse click. The rows concerned come from
    // the selection, so the position does not matter.
    Q_EMIT view->customContextMenuRequested(QPoint(5, 5));
    EXPECT_EQ(entries, c.entries);
    EXPECT_EQ(column(*s, 0), c.checks);
  }
}

// ---- tables ----

struct TableControls {
  // Each flag says whether the control is created at all, not whether it is enabled.
  bool columns, header, alignment, rows;
};

TEST(DocuTableEditor, ControlsByRole) {
  TestHost host;
  struct Case {
    DocuRole role;
    TableControls controls;
  };
  // A free table gets all controls, and the title and page header tables get none. An option table
  // has a fixed column layout but still allows its rows and alignment to be changed.
  const Case cases[] = {
      {DocuRole::None, {true, true, true, true}},
      {DocuRole::Title, {false, false, false, false}},
      {DocuRole::PageHeader, {false, false, false, false}},
      {DocuRole::Option, {false, false, true, true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.role));
    DocuChapter chapter(nullptr, QStringLiteral("C"));
    auto* t = static_cast<DocuTable*>(chapter.append(std::make_unique<DocuTable>(3, QStringLiteral("T"), c.role)));
    QToolBox box;
    chapter.build_page(&box);
    DocuTableWidgets& w = t->widgets();
    EXPECT_EQ(!w.columns.isNull(), c.controls.columns);
    EXPECT_EQ(!w.header.isNull(), c.controls.header);
    EXPECT_EQ(!w.alignment.isNull(), c.controls.alignment);
    // The four row buttons are expected as a set. If only one were missing, the left side would be
    // false.
    EXPECT_EQ(!w.up.isNull() && !w.down.isNull() && !w.add.isNull() && !w.remove.isNull(), c.controls.rows);
    ASSERT_TRUE(w.view && w.model);
    EXPECT_EQ(w.model->columnCount(), 3);
    // Column captions count from 1, so the model column 2 is "Column 3".
    EXPECT_EQ(w.model->headerData(2, Qt::Horizontal).toString(), QStringLiteral("Column 3"));
  }
}

// Returns the texts of the column entries that can be chosen. The entry for the current column
// count is disabled, so the missing one shows which count is set.
QStringList enabled_column_entries(DocuTable& t) {
  QStringList out;
  for (const auto& a : t.widgets().column_actions)
    if (a && a->isEnabled()) out << a->text();
  return out;
}

TEST(DocuTableEditor, ColumnsMenuKeepsCellsEditable) {
  TestHost host;
  DocuChapter chapter(nullptr, QStringLiteral("C"));
  auto* t = static_cast<DocuTable*>(chapter.append(std::make_unique<DocuTable>(2, QStringLiteral("T"), DocuRole::None)));
  QToolBox box;
  chapter.build_page(&box);
  DocuTableWidgets& w = t->widgets();
  // A new table: the two-column entry is the disabled one.
  EXPECT_EQ(enabled_column_entries(*t), (QStringList{QStringLiteral("Set Three Columns"), QStringLiteral("Set Four Columns"),
                                                     QStringLiteral("Set Five Columns")}));
  // Entry i sets i + 2 columns, so index 2 gives four.
  w.column_actions[2]->trigger();  // four columns
  w.add->click();
  w.add->click();
  ASSERT_EQ(w.model->rowCount(), 2);
  // Only row 0 gets texts. Row 1 stays empty and is used to test that its cells can be edited
  // after every change.
  for (int c = 0; c < 4; ++c) w.model->item(0, c)->setText(QStringLiteral("r0c") + QString::number(c));

  struct Case {
    int action;  // index of the columns menu entry
    int columns;
    QStringList first_row;
  };
  // The cases build on one another. Going from four to two columns drops the texts "r0c2" and
  // "r0c3" for good, so widening to four and then to five brings empty cells, not the old texts.
  const Case cases[] = {
      {0, 2, {QStringLiteral("r0c0"), QStringLiteral("r0c1")}},
      {2, 4, {QStringLiteral("r0c0"), QStringLiteral("r0c1"), QString(), QString()}},
      {3, 5, {QStringLiteral("r0c0"), QStringLiteral("r0c1"), QString(), QString(), QString()}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.columns);
    w.column_actions[static_cast<std::size_t>(c.action)]->trigger();
    EXPECT_EQ(t->columns(), c.columns);
    ASSERT_EQ(w.model->columnCount(), c.columns);
    // The view's model and the stored rows are separate, so both have to follow the new column
    // count.
    for (const DocuTableRow& row : t->rows()) EXPECT_EQ(static_cast<int>(row.size()), c.columns);
    QStringList first;
    for (int col = 0; col < c.columns; ++col) {
      first << w.model->item(0, col)->text();
      EXPECT_TRUE(w.model->item(1, col)->isEditable());
    }
    EXPECT_EQ(first, c.first_row);
    EXPECT_FALSE(w.column_actions[static_cast<std::size_t>(c.action)]->isEnabled());
    // One of the four entries is disabled after each change, which leaves three.
    EXPECT_EQ(enabled_column_entries(*t).size(), 3);
    // Stretch-column entries exist up to the column count.
    for (int k = 1; k <= 5; ++k)
      EXPECT_EQ(w.alignment_actions[static_cast<std::size_t>(k + 6)]->isVisible(), k <= c.columns) << k;
  }
  // Cells added by the columns menu take edits.
  w.model->item(1, 4)->setText(QStringLiteral("new"));
  // Reads the stored cell instead of the model, which proves that the edit reached the table's
  // data. The cast relies on the columns menu having created the new cell as a DocuTableString.
  EXPECT_EQ(static_cast<const DocuTableString&>(*t->rows()[1][4]).text(), QStringLiteral("new"));
}

TEST(DocuTableEditor, AlignmentMenuChecksAndToolTip) {
  TestHost host;
  DocuChapter chapter(nullptr, QStringLiteral("C"));
  auto* t = static_cast<DocuTable*>(chapter.append(std::make_unique<DocuTable>(4, QStringLiteral("T"), DocuRole::None)));
  QToolBox box;
  chapter.build_page(&box);
  DocuTableWidgets& w = t->widgets();
  // Entries 0 to 2 set the cell alignment, 3 is the separator, and 4 to 11 set the table
  // alignment. A table alignment value v belongs to entry v + 7, so -3 is entry 4 and column index
  // 3 is entry 10.
  ASSERT_EQ(w.alignment_actions.size(), 12u);
  EXPECT_TRUE(w.alignment_actions[3]->isSeparator());
  struct Case {
    int entry;
    int cell;
    int table;
    std::set<int> stretched;
    const char* tip;
  };
  // The cases run in sequence, and each changes one of the two alignments while the other keeps
  // its value. Entry 2 therefore changes the cells to right and leaves the table centred. A value
  // of 0 or more is the index of the stretched column, and -3 stretches all of them, here 0 to 3.
  const Case cases[] = {
      {1, 1, -2, {}, "Cell Alignment: Center<br />Table Alignment: Left"},
      {4, 1, -3, {0, 1, 2, 3}, "Cell Alignment: Center<br />Table Alignment: Stretch"},
      {6, 1, -1, {}, "Cell Alignment: Center<br />Table Alignment: Center"},
      {2, 2, -1, {}, "Cell Alignment: Right<br />Table Alignment: Center"},
      {10, 2, 3, {3}, "Cell Alignment: Right<br />Table Alignment: Stretch Column 4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry);
    w.alignment_actions[static_cast<std::size_t>(c.entry)]->trigger();
    EXPECT_EQ(t->cell_alignment(), c.cell);
    EXPECT_EQ(t->table_alignment(), c.table);
    EXPECT_EQ(t->stretched_columns(), c.stretched);
    EXPECT_EQ(w.alignment->toolTip(), QString::fromLatin1(c.tip));
    std::vector<int> checked;
    for (int p = 0; p < 12; ++p)
      if (w.alignment_actions[static_cast<std::size_t>(p)]->isChecked()) checked.push_back(p);
    // Exactly two entries may be checked, one in each group. The cell entry comes first because
    // its index is always the lower one.
    EXPECT_EQ(checked, (std::vector<int>{c.cell, c.table + 7}));
  }
  // Three columns while column 4 is stretched: column 3 is stretched and its entry checked.
  w.column_actions[1]->trigger();
  // The stretched column index 3 no longer exists with three columns, so it is moved to the new
  // last index 2. Its entry is 2 + 7 = 9, and entry 10 is hidden.
  EXPECT_EQ(t->table_alignment(), 2);
  EXPECT_EQ(t->stretched_columns(), std::set<int>{2});
  EXPECT_TRUE(w.alignment_actions[9]->isChecked());
  EXPECT_FALSE(w.alignment_actions[10]->isVisible());
}

TEST(DocuTableEditor, RowButtonsFollowTheSelection) {
  TestHost host;
  DocuChapter chapter(nullptr, QStringLiteral("C"));
  auto* t = static_cast<DocuTable*>(chapter.append(std::make_unique<DocuTable>(2, QStringLiteral("T"), DocuRole::Option)));
  // The rows are added before the page exists, so build_page has to fill the model from the stored
  // rows. Only the middle row's value is given a non-empty second argument, which makes it differ
  // from its neighbours in the remove check below.
  for (int r = 0; r < 3; ++r)
    t->add_row(std::make_unique<DocuTableString>(QStringLiteral("label") + QString::number(r), QString(), true),
               std::make_unique<DocuTableString>(QStringLiteral("v"), r == 1 ? QStringLiteral("HeaderAuthor") : QString(), false));
  QToolBox box;
  chapter.build_page(&box);
  DocuTableWidgets& w = t->widgets();
  // Labels cannot be edited, values can.
  EXPECT_FALSE(w.model->item(0, 0)->isEditable());
  EXPECT_TRUE(w.model->item(0, 1)->isEditable());
  struct Case {
    int row;
    bool up, down, remove;
  };
  // The first row cannot go up and the last cannot go down. Row 1 can move both ways but cannot be
  // removed, because its value carries "HeaderAuthor". Without a selection all three buttons are
  // off.
  const Case cases[] = {
      {-1, false, false, false}, {0, false, true, true}, {1, true, true, false}, {2, true, false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.row);
    if (c.row < 0)
      w.view->selectionModel()->clearSelection();
    else
      w.view->selectionModel()->select(w.model->index(c.row, 0),
                                       QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    EXPECT_EQ(t->selected_row(), c.row);
    EXPECT_EQ(w.up->isEnabled(), c.up);
    EXPECT_EQ(w.down->isEnabled(), c.down);
    EXPECT_EQ(w.remove->isEnabled(), c.remove);
  }
  // Down moves the selected row and the selection with it.
  w.view->selectionModel()->select(w.model->index(0, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  // Turns the order into label1, label0, label2, with the selection following label0 to row 1.
  w.down->click();
  EXPECT_EQ(t->selected_row(), 1);
  EXPECT_EQ(w.model->item(1, 0)->text(), QStringLiteral("label0"));
  EXPECT_EQ(w.view->selectionModel()->selectedRows().front().row(), 1);
  // Removing the middle row selects the row that took its place; removing the last clears it.
  w.remove->click();
  EXPECT_EQ(t->rows().size(), 2u);
  // The row number stays the same while its content changes from label0 to label2.
  EXPECT_EQ(t->selected_row(), 1);
  EXPECT_EQ(w.model->item(1, 0)->text(), QStringLiteral("label2"));
  // Row 1 is now the last row, so nothing moves into its place and the selection becomes -1. Only
  // the row that cannot be removed is left.
  w.remove->click();
  EXPECT_EQ(t->selected_row(), -1);
  EXPECT_FALSE(w.remove->isEnabled());
}

TEST(DocuTableEditor, PageHeaderIsShownForPrintedOutputsOnly) {
  // Pairs an output type with whether the page header is expected to be shown for it.
  struct Case {
    DocumentType type;
    bool shown;
  };
  const Case cases[] = {{DocumentType::Html, false}, {DocumentType::Pdf, true}, {DocumentType::Word, true},
                        {DocumentType::PdfLarge, true}};
  for (const Case& c : cases) {
    // The tables are used without a chapter, a page or a host, since the shown state does not
    // depend on widgets.
    DocuTable header(3, QStringLiteral("Page Header"), DocuRole::PageHeader);
    DocuTable other(3, QStringLiteral("T"), DocuRole::None);
    other.set_shown(true);
    header.apply_document_settings(DocumentationMode::Custom, c.type, false);
    // Always gets Html, the type that hides the page header, to show that the rule applies to the
    // role and not to tables in general.
    other.apply_document_settings(DocumentationMode::Custom, DocumentType::Html, false);
    EXPECT_EQ(header.shown(), c.shown) << static_cast<int>(c.type);
    EXPECT_TRUE(other.shown());
  }
}

}  // namespace
}  // namespace quorlitex
