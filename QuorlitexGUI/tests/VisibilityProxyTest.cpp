// The visibility proxy (search words, filter modes, three-state sort), the selection model
// that keeps components and virtual nets apart, and the delegate's check boxes and names.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPainter>
#include <QProxyStyle>
#include <QStyleOptionButton>
#include <QTreeView>

#include "QuorlitexCore/src/Meta/ComponentMembership.h"
#include "QuorlitexGUI/src/Standalone/GUI/tools/VisibilityProxy.h"
#include "QuorlitexGUI/tests/RecordingLogger.h"
#include "QuorlitexGUI/tests/VisibilityFixture.h"

namespace quorlitex {
namespace {

// The proxy takes ownership of its model, so this fixture cannot reuse the one that holds the
// model itself. The model reference is taken from the proxy and must be declared after it.
struct ProxyFixture : testing::VisibilitySession {
  std::unique_ptr<QtResources> resources = make_qt_resources();
  UndoManager undo{[](bool, bool) {}};
  VisibilitySortFilterProxyModel proxy{std::make_unique<VisibilityModel>(*active, undo, *resources)};
  VisibilityModel& model = proxy.Model();

  // Display texts of the proxy's rows, depth first, children indented by "> ".
  QStringList rows(const QModelIndex& parent = {}, const QString& indent = {}) const {
    QStringList out;
    for (int r = 0; r < proxy.rowCount(parent); ++r) {
      const QModelIndex i = proxy.index(r, 0, parent);
      out << indent + i.data().toString();
      out << rows(i, indent + "> ");
    }
    return out;
  }
};

// The rows in model order, expected both when the search is off and when no sort is active.
const QStringList kAllFlat = {"Bolt", "M3 Nut", "aa-aa", "aaa", "V1", "V3"};

TEST(VisibilitySearch, WordsNeedThreeBytesAndMatchInAnyOrderWithoutSharingCharacters) {
  ProxyFixture f;
  f.model.Rebuild(false);
  struct Case {
    const char* text;
    QStringList shown;
  };
  // Blanks around the text do not count: "  a  " has five bytes but only one that matters, so the
  // search stays off. "aa aa" needs four separate characters and so rejects "aaa". The literal
  // with the accented letter is split because the hex escape would otherwise take the following
  // "a" as another digit.
  const Case cases[] = {
      {"ab", kAllFlat},                                    // two bytes: search off
      {"bol", {"Bolt"}},                                   // three bytes filter
      {"\xc3\xa9", kAllFlat},                              // "é" is two UTF-8 bytes
      {"\xc3\xa9" "a", {}},                                // "éa" three bytes: nothing matches
      {"nut m3", {"M3 Nut"}},                              // any order, any case
      {"aa aa", {"aa-aa"}},                                // two separate occurrences
      {"\"m3 nut\"", {"M3 Nut"}},                          // quoted: one word with the blank
      {"\"nut m3\"", {}},
      {"  a  ", kAllFlat},
      {"nut", {"M3 Nut"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // All cases run on one proxy, so each call has to replace the previous words completely.
    f.proxy.SetSearchText(c.text);
    EXPECT_EQ(f.rows(), c.shown);
  }
  f.proxy.SetSearchText("");
  EXPECT_EQ(f.rows(), kAllFlat);
  // Without active words any text matches.
  EXPECT_TRUE(f.proxy.MatchesSearch("anything"));
}

TEST(VisibilityFilterModes, LeavesPassByTheirCheckColumnAndAssembliesByTheirChildren) {
  ProxyFixture f;
  {
    auto w = f.active->write();
    QuorlitexCore::exclude_components(*w, {3}, true);  // not in the hierarchy anyway
    // Makes c1 the only hidden component with a row in the hierarchy, so modes 2 and 3 give
    // different rows.
    w->m_session_view.get_visibility_state().set_component_visible(1, false);
  }
  f.model.Rebuild(true);
  struct Case {
    int mode;
    const char* search;
    QStringList shown;
  };
  // A leaf must pass both the mode and the words. Mode 1 takes all rows, 2 the visible and 3 the
  // hidden ones. Nothing is transparent here, so mode 4 keeps every row and mode 5 none. An
  // assembly or the group row stays only while something below it does: in mode 3 the sole hit is
  // "M3 Nut", so R remains while S and "Virtual Nets" go.
  const Case cases[] = {
      {1, "", {"R", "> Bolt", "> M3 Nut", "> S", "> > aa-aa", "Virtual Nets", "> V1", "> V3"}},
      {2, "", {"R", "> Bolt", "> S", "> > aa-aa", "Virtual Nets", "> V1", "> V3"}},
      {3, "", {"R", "> M3 Nut"}},  // S has only visible components: gone with them
      {4, "", {"R", "> Bolt", "> M3 Nut", "> S", "> > aa-aa", "Virtual Nets", "> V1", "> V3"}},
      {5, "", {}},
      {3, "S", {"R", "> M3 Nut"}},  // search off (one byte)
      {3, "aa-", {}},               // S's child matches but is not hidden
      {1, "nut", {"R", "> M3 Nut"}},
      {2, "v3", {"R", "> Bolt", "> S", "> > aa-aa", "Virtual Nets", "> V1", "> V3"}},  // two bytes
      {2, "bol", {"R", "> Bolt"}},
      {3, "bol", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.mode << " '" << c.search << "'");
    f.proxy.SetFilterMode(c.mode);
    f.proxy.SetSearchText(c.search);
    EXPECT_EQ(f.rows(), c.shown);
  }
  // An assembly whose name matches but none of whose components passes the mode.
  {
    auto w = f.active->write();
    // The child of this assembly is visible, so in mode 3 the matching name alone must not keep
    // the row.
    w->m_model.m_assemblies[1].set_name("Shield");
  }
  f.proxy.SetFilterMode(3);
  f.proxy.SetSearchText("shield");
  EXPECT_EQ(f.rows(), QStringList());
  // Mode and words survive a rebuild.
  f.proxy.SetFilterMode(2);
  f.proxy.SetSearchText("bolt");
  // Switches to the flat form, where R is gone but "Bolt" still passes both the mode and the
  // words.
  f.model.Rebuild(false);
  EXPECT_EQ(f.rows(), QStringList({"Bolt"}));
  EXPECT_EQ(f.proxy.FilterMode(), 2);
}

TEST(VisibilitySort, SameColumnCyclesAscendingDescendingAndModelOrder) {
  ProxyFixture f;
  f.model.Rebuild(false);
  // An empty order stands for model order.
  std::vector<std::pair<int, std::optional<Qt::SortOrder>>> emitted;
  f.proxy.SortIndicatorChanged.connect([&](const SortIndicator& s) { emitted.emplace_back(s.column(), s.order()); });
  f.proxy.sort(0, Qt::DescendingOrder);  // the order argument is ignored
  // The comparison goes by character code: capitals come before small letters, so "V3" precedes
  // "aa-aa", and the hyphen sorts before "a", so "aa-aa" precedes "aaa".
  EXPECT_EQ(f.rows(), QStringList({"Bolt", "M3 Nut", "V1", "V3", "aa-aa", "aaa"}));
  f.proxy.sort(0);
  EXPECT_EQ(f.rows(), QStringList({"aaa", "aa-aa", "V3", "V1", "M3 Nut", "Bolt"}));
  // The third call on the same column drops the sorting.
  f.proxy.sort(0);
  EXPECT_EQ(f.rows(), kAllFlat);
  ASSERT_EQ(emitted.size(), 3u);
  EXPECT_EQ(emitted[0].second, Qt::AscendingOrder);
  EXPECT_EQ(emitted[1].second, Qt::DescendingOrder);
  EXPECT_FALSE(emitted[2].second.has_value());
  // Check columns put checked rows first.
  {
    auto w = f.active->write();
    w->m_session_view.get_visibility_state().set_component_visible(2, false);
  }
  // A different column starts its own cycle. Column 1 is the hidden box, so c2, the only hidden
  // row, comes first.
  f.proxy.sort(1);
  EXPECT_EQ(f.rows().front(), "aa-aa");
  EXPECT_EQ(emitted.back().first, 1);
  // Leaves the cycle at once and also emits, with no order.
  f.proxy.ResetSort();
  EXPECT_EQ(f.rows(), kAllFlat);
  EXPECT_FALSE(emitted.back().second.has_value());
}

TEST(VisibilitySelection, ComponentsAndVirtualNetsAreNeverSelectedTogether) {
  ProxyFixture f;
  f.model.Rebuild(false);
  VisibilitySelectionModel selection(&f.proxy);
  // Nothing is sorted or filtered, so proxy rows equal model rows: 0 and 1 are components, 4 is
  // the first net.
  const QModelIndex bolt = f.proxy.index(0, 0), nut = f.proxy.index(1, 0), v1 = f.proxy.index(4, 0);
  selection.select(bolt, QItemSelectionModel::Select | QItemSelectionModel::Rows);
  selection.select(nut, QItemSelectionModel::Select | QItemSelectionModel::Rows);
  // Ctrl+click on a virtual net: refused, the last selected row becomes current.
  selection.select(v1, QItemSelectionModel::Select | QItemSelectionModel::Rows);
  // Whole rows are selected, so each component appears with several cells; the returned set lists
  // it once.
  EXPECT_EQ(f.proxy.GetSelectedComponents(selection.selectedIndexes()), (std::set<int>{0, 1}));
  EXPECT_TRUE(f.proxy.GetSelectedVirtualNets(selection.selectedIndexes()).empty());
  EXPECT_EQ(selection.currentIndex().row(), 1);
  // A plain click clears first and is taken.
  selection.select(v1, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  EXPECT_EQ(f.proxy.GetSelectedVirtualNets(selection.selectedIndexes()), (std::set<int>{1}));
  EXPECT_TRUE(f.proxy.GetSelectedComponents(selection.selectedIndexes()).empty());
  // And the other way round.
  selection.select(bolt, QItemSelectionModel::Select | QItemSelectionModel::Rows);
  EXPECT_TRUE(f.proxy.GetSelectedComponents(selection.selectedIndexes()).empty());
}

// Records the check boxes the delegate draws.
class CheckBoxRecorder final : public QProxyStyle {
 public:
  struct Box {
    bool enabled;
    bool on;
  };
  void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                   const QWidget* widget) const override {
    // Only looks at the option and then lets the base class draw as usual, so the delegate's
    // painting is unchanged.
    if (element == CE_CheckBox && qstyleoption_cast<const QStyleOptionButton*>(option))
      boxes.push_back({bool(option->state & State_Enabled), bool(option->state & State_On)});
    QProxyStyle::drawControl(element, option, painter, widget);
  }
  // Mutable because drawControl is const and still has to record.
  mutable std::vector<Box> boxes;
};

TEST(VisibilityDelegate, ExcludedRowsDrawTheirBoxesDisabled) {
  ProxyFixture f;
  {
    auto w = f.active->write();
    QuorlitexCore::exclude_components(*w, {3}, true);
  }
  f.model.Rebuild(false);
  auto* recorder = new CheckBoxRecorder;
  QStyle* previous = QApplication::style();
  // QApplication::setStyle deletes the style it replaces, so the name is copied first and previous
  // must not be used afterwards.
  const QString previous_name = previous->objectName();
  QApplication::setStyle(recorder);
  VisibilityItemDelegate delegate(*f.active);
  // Only gives the painter something to draw on; the pixels are not examined.
  QImage image(200, 20, QImage::Format_ARGB32);
  QPainter painter(&image);
  struct Case {
    int row;
    int column;
    bool enabled;
    bool on;
  };
  // Excluded c3 is also hidden, so its boxes in columns 1 and 3 are on, and all three are
  // disabled. For c0 only the exclusion box is disabled.
  for (const Case& c : {Case{3, 1, false, true}, Case{3, 2, false, false}, Case{3, 3, false, true},
                        Case{0, 1, true, false}, Case{0, 3, false, false}}) {
    SCOPED_TRACE(::testing::Message() << c.row << "," << c.column);
    // Emptied for each case, so the last box belongs to the cell just painted.
    recorder->boxes.clear();
    QStyleOptionViewItem option;
    option.rect = QRect(0, 0, 200, 20);
    delegate.paint(&painter, option, f.proxy.index(c.row, c.column));
    ASSERT_FALSE(recorder->boxes.empty());
    EXPECT_EQ(recorder->boxes.back().enabled, c.enabled);
    EXPECT_EQ(recorder->boxes.back().on, c.on);
  }
  recorder->boxes.clear();
  QStyleOptionViewItem option;
  delegate.paint(&painter, option, f.proxy.index(0, 0));  // the name: no box
  EXPECT_TRUE(recorder->boxes.empty());
  painter.end();
  // Creates a new style by name, with Fusion as the fallback for a style without one. The
  // application owns the recorder and deletes it here, so it must not be used after this call.
  QApplication::setStyle(previous_name.isEmpty() ? QStringLiteral("Fusion") : previous_name);
}

TEST(VisibilityDelegate, NamesAreCheckedBeforeTheyReachTheModel) {
  ProxyFixture f;
  f.model.Rebuild(true);
  testing::ScopedRecordingLogger log({L"Quorlitex"});
  VisibilityItemDelegate delegate(*f.active);
  QLineEdit editor;
  // The indices are kept through all cases, which works because a rename does not rebuild the
  // rows.
  const QModelIndex r = f.proxy.index(0, 0);
  const QModelIndex bolt = f.proxy.index(0, 0, r);
  const QModelIndex v1 = f.proxy.index(0, 0, f.proxy.index(1, 0));
  delegate.setEditorData(&editor, bolt);
  EXPECT_EQ(editor.text(), "Bolt");
  struct Case {
    QModelIndex index;
    QString text;
    const wchar_t* warning;  // null: accepted or silently ignored
    QString shown;
  };
  // The cases build on each other: the refused names must leave "Bolt", "R" and "V1" in place for
  // the later ones. "N2" belongs to a net without a virtual net and thus without a row, so the
  // check covers more than the names shown.
  const Case cases[] = {
      {bolt, "Bolt", nullptr, "Bolt"},  // unchanged: nothing, no log line
      {bolt, QString::fromUtf8("B\xc3\xb6lt"), L"Name 'B\u00f6lt' is invalid: only ASCII characters are allowed!", "Bolt"},
      {bolt, "M3 Nut", L"Part name 'M3 Nut' is already in use!", "Bolt"},
      {r, "S", L"Assembly name 'S' is already in use!", "R"},
      {v1, "N2", L"Net name 'N2' is already in use!", "V1"},
      {bolt, "Bolt 2", nullptr, "Bolt 2"},
      {r, "Top", nullptr, "Top"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.toStdString());
    // Counted before the edit, so that each case is judged by the lines it adds itself.
    const std::size_t lines = log->texts().size();
    editor.setText(c.text);
    // Reads the editor's text, checks it and passes it on through the proxy; a refused name adds
    // one warning and leaves the model alone.
    delegate.setModelData(&editor, &f.proxy, c.index);
    const auto texts = log->texts();
    if (c.warning) {
      ASSERT_EQ(texts.size(), lines + 1);
      EXPECT_EQ(texts.back(), c.warning);
      EXPECT_EQ(log->lines().back().severity, KestUtil::Logger::Warning);
    } else {
      EXPECT_EQ(texts.size(), lines);
    }
    // Read back through the proxy, so an accepted name must have reached the model and a refused
    // one must not.
    EXPECT_EQ(c.index.data().toString(), c.shown);
  }
  EXPECT_TRUE(f.undo.GetHistory().IsUndoEmpty());
}

}  // namespace
}  // namespace quorlitex
