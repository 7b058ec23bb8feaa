// The filter combo box: summary of checked entries, placeholder, wildcard typing, Escape and
// focus handling.

#include <gtest/gtest.h>

#include <QApplication>
#include <QFocusEvent>
#include <QImage>
#include <QLineEdit>
#include <QListView>
#include <QSortFilterProxyModel>
#include <QStandardItemModel>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTest>
#include <QWindow>

#include <functional>

#include "QuorlitexGUI/src/Standalone/GUI/controls/FilterComboBox.h"
#include "QuorlitexGUI/src/Standalone/GUI/qt/DesignGuideline.h"

namespace quorlitex {
namespace {

struct Entry {
  QString text;
  Qt::CheckState state = Qt::Unchecked;
  bool selectable = false;
};

// A combo box over a proxy of checkable entries, not selectable unless asked.
struct ComboFixture {
  QStandardItemModel source;
  QSortFilterProxyModel proxy;
  std::unique_ptr<FilterComboBox> combo;

  explicit ComboFixture(const std::vector<Entry>& entries) {
    for (const Entry& e : entries) {
      auto* item = new QStandardItem(e.text);
      Qt::ItemFlags flags = Qt::ItemIsUserCheckable | Qt::ItemIsEnabled;
      if (e.selectable) flags |= Qt::ItemIsSelectable;
      item->setFlags(flags);
      item->setCheckState(e.state);
      source.appendRow(item);
    }
    proxy.setSourceModel(&source);
    combo = std::make_unique<FilterComboBox>(nullptr, &proxy);
  }
  QString placeholder() const { return combo->filter_line_edit()->placeholderText(); }
};

TEST(FilterComboBoxTest, SummaryOfCheckedEntries) {
  const auto C = Qt::Checked;
  const auto P = Qt::PartiallyChecked;
  const auto U = Qt::Unchecked;
  struct Case {
    std::vector<Entry> entries;
    std::int64_t maximum;
    QString summary;
  } cases[] = {
      {{{"alpha", C}, {"bravo", C}, {"charly", C}}, 20, "alpha, bravo, ... (+1 more)"},
      {{{"eighteen_characters"}, {"x", U}}, 20, ""},
      {{{"eighteen_character", C}}, 20, "... (+1 more)"},
      {{{"eighteen_characte", C}}, 20, "eighteen_characte"},
      // Once one text is left out, later short ones are left out too.
      {{{"abc", C}, {"a_long_long_text", C}, {"x", C}}, 20, "abc, ... (+2 more)"},
      {{{"one", P}, {"two", U}, {"six", C}}, 20, "one, six"},
      {{{"one", C}, {"two", C}}, 8, "one, ... (+1 more)"},
      {{}, 20, ""},
  };
  for (const Case& c : cases) {
    ComboFixture f(c.entries);
    f.combo->set_summary_length(c.maximum);
    EXPECT_EQ(f.combo->summary_text(), c.summary) << c.summary.toStdString();
  }
}

TEST(FilterComboBoxTest, SelectableCurrentEntryIsTheSummary) {
  ComboFixture f({{"All", Qt::Unchecked, true}, {"beta", Qt::Checked}});
  f.combo->setCurrentIndex(0);
  EXPECT_EQ(f.combo->summary_text(), "All");
  f.combo->setCurrentIndex(1);  // not selectable: the checked entries again
  EXPECT_EQ(f.combo->summary_text(), "beta");
}

TEST(FilterComboBoxTest, PlaceholderFollowsTheChecks) {
  ComboFixture f({{"alpha"}, {"bravo"}});
  f.combo->set_default_placeholder("Any context");
  EXPECT_EQ(f.placeholder(), "Any context");
  f.combo->refresh_placeholder();
  EXPECT_EQ(f.placeholder(), "Any context");
  // Ticking updates the placeholder at once and keeps the typed filter text.
  QTest::keyClicks(f.combo.get(), "br");
  f.source.item(1)->setCheckState(Qt::Checked);
  EXPECT_EQ(f.placeholder(), "bravo");
  EXPECT_EQ(f.combo->currentText(), "br");
  f.source.item(1)->setCheckState(Qt::Unchecked);
  EXPECT_EQ(f.placeholder(), "Any context");
  f.combo->hidePopup();
}

TEST(FilterComboBoxTest, TypingFiltersAndEscapeClears) {
  ComboFixture f({{"alpha"}, {"beta"}, {"gamma"}, {"tab"}});
  f.combo->show();
  EXPECT_EQ(f.combo->currentText(), "");  // a search field, not the first entry's text
  QTest::keyClicks(f.combo.get(), "ta");
  EXPECT_EQ(f.combo->filter_line_edit()->filter_text(), "ta");
  EXPECT_EQ(f.proxy.rowCount(), 2);  // beta, tab
  EXPECT_TRUE(f.combo->view()->isVisible());
  // Typing while the list has the focus reaches the field too.
  QTest::keyClicks(f.combo->filter_view(), "b");
  EXPECT_EQ(f.combo->filter_line_edit()->filter_text(), "tab");
  EXPECT_EQ(f.proxy.rowCount(), 1);
  QTest::keyClick(f.combo->filter_view(), Qt::Key_Escape);
  EXPECT_FALSE(f.combo->view()->isVisible());
  EXPECT_EQ(f.combo->filter_line_edit()->filter_text(), "");
  EXPECT_EQ(f.combo->currentText(), "");
  EXPECT_EQ(f.proxy.rowCount(), 4);
}

TEST(FilterComboBoxTest, FocusLossClearsTheFilterUnlessAPopupOpens) {
  ComboFixture f({{"alpha"}, {"beta"}});
  QTest::keyClicks(f.combo.get(), "al");
  f.combo->hidePopup();
  ASSERT_EQ(f.proxy.rowCount(), 1);
  struct Case {
    Qt::FocusReason reason;
    int rows;
  } cases[] = {{Qt::PopupFocusReason, 1}, {Qt::TabFocusReason, 2}};
  for (const Case& c : cases) {
    QFocusEvent out(QEvent::FocusOut, c.reason);
    QApplication::sendEvent(f.combo->filter_line_edit(), &out);
    EXPECT_EQ(f.proxy.rowCount(), c.rows) << c.reason;
  }
  EXPECT_EQ(f.combo->filter_line_edit()->text(), "");
}

// The list lays its entries out as rows of the first one's height; an entry much longer than
// the first still gets a row as wide as its text in the open list.
TEST(FilterComboBoxTest, OpenListShowsLongEntriesWhole) {
  std::vector<Entry> entries{{"A"}};
  for (int i = 0; i < 300; ++i) entries.push_back({QStringLiteral("Net %1").arg(i)});
  const QString long_text = QStringLiteral("Überspannungsschutz <Schutzleiter> PE-Anschluss der Baugruppe 17");
  entries.push_back({long_text, Qt::Checked});
  ComboFixture f(entries);
  f.combo->resize(120, f.combo->sizeHint().height());
  f.combo->show();
  f.combo->showPopup();
  QListView* view = qobject_cast<QListView*>(f.combo->view());
  ASSERT_NE(view, nullptr);
  ASSERT_TRUE(view->isVisible());
  const QModelIndex first = f.proxy.index(0, 0);
  const QModelIndex last = f.proxy.index(f.proxy.rowCount() - 1, 0);
  view->scrollTo(last);
  const QRect row = view->visualRect(last);
  EXPECT_EQ(row.height(), view->visualRect(first).height());
  EXPECT_GT(row.height(), 0);
  const int text_width = view->fontMetrics().horizontalAdvance(long_text);
  EXPECT_GE(row.width(), text_width);
  EXPECT_EQ(view->model()->data(last, Qt::DisplayRole).toString(), long_text);
  f.combo->hidePopup();
}

// Tells whether the focus has arrived at a widget's window, and whether the application was
// deactivated meanwhile.
struct FocusArrivals : QObject {
  QWidget* widget = nullptr;
  bool arrived = false;
  bool deactivated = false;
  explicit FocusArrivals(QWidget* w) : widget(w) { qApp->installEventFilter(this); }
  ~FocusArrivals() override { qApp->removeEventFilter(this); }
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::FocusIn && watched == widget->window()->windowHandle()) arrived = true;
    if (event->type() == QEvent::ApplicationDeactivate) deactivated = true;
    return false;
  }
};

// The open list is the box's own popup list, set up to lay out and paint its entries as the
// plain list view the box once made in its place did: under the program's style sheet both
// show the same rows, rectangles and pixels, also after the entries change and after a typed
// search is cleared.
TEST(FilterComboBoxTest, OpenListLooksAsAPlainListViewInItsPlace) {
  const QString saved_sheet = qApp->styleSheet();
  qApp->setStyleSheet(application_style_sheet());
  // Lists open at once, without the sliding effect a grab could catch half way.
  const bool animated = QApplication::isEffectEnabled(Qt::UI_AnimateCombo);
  QApplication::setEffectEnabled(Qt::UI_AnimateCombo, false);
  const auto fill = [](QStandardItemModel& model, int rows, const QString& prefix) {
    model.clear();
    for (int i = 0; i < rows; ++i) {
      QString text = QStringLiteral("%1 %2").arg(prefix).arg(i);
      if (i == 3) text = QStringLiteral("Überspannungsschutz <b>PE</b> & Anschluss der Baugruppe 17 – links");
      auto* item = new QStandardItem(text);
      item->setFlags(Qt::ItemIsUserCheckable | Qt::ItemIsEnabled);
      item->setCheckState(i % 3 == 0 ? Qt::Checked : Qt::Unchecked);
      model.appendRow(item);
    }
  };
  QStandardItemModel source;
  fill(source, 40, QStringLiteral("Net"));
  QSortFilterProxyModel ours_proxy, plain_proxy;
  for (QSortFilterProxyModel* p : {&ours_proxy, &plain_proxy}) {
    p->setSourceModel(&source);
    p->setFilterCaseSensitivity(Qt::CaseInsensitive);
  }
  QWidget window;
  // The boxes' font differs from the one the sheet gives list views.
  QFont font = window.font();
  font.setPointSize(13);
  window.setFont(font);
  FilterComboBox ours(&window, &ours_proxy);
  // The box as it was built before: an editable box given a plain list view of uniform rows.
  QComboBox plain(&window);
  plain.setModel(&plain_proxy);
  plain.setLineEdit(new QLineEdit);
  plain.lineEdit()->setCompleter(nullptr);
  auto* plain_list = new QListView;
  plain_list->setUniformItemSizes(true);
  plain.setView(plain_list);
  ours.setGeometry(0, 0, 180, 26);
  plain.setGeometry(0, 40, 180, 26);
  window.resize(400, 100);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

  struct Case {
    const char* name;
    std::function<void()> change;
  } cases[] = {
      {"as built", [] {}},
      {"entries changed", [&] { fill(source, 25, QStringLiteral("Quelle")); }},
      {"search typed and cleared",
       [&] {
         QTest::keyClicks(&ours, "quelle 1");
         plain_proxy.setFilterWildcard(QStringLiteral("quelle 1"));
         ours.hidePopup();
         EXPECT_EQ(ours_proxy.rowCount(), plain_proxy.rowCount());
         ours.filter_line_edit()->clear_filter();
         plain_proxy.setFilterWildcard(QString());
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.change();
    ASSERT_EQ(ours_proxy.rowCount(), plain_proxy.rowCount());
    ASSERT_GT(ours_proxy.rowCount(), 3);
    struct Shown {
      QImage image;
      std::vector<QRect> rows;
      QStringList texts;
    };
    const auto open = [&window](QComboBox& box, QAbstractItemView* list, bool click) {
      Shown shown;
      // The pointer beside the boxes, where no open list reaches.
      QTest::mouseMove(&window, QPoint(window.width() - 5, window.height() - 5));
      QApplication::processEvents();
      // An opened list grabs the keyboard and the display server moves the focus to it. The
      // platform plugin takes a focus that leaves a window and does not arrive at another within
      // 100 ms for the application's deactivation, which closes every open list, a plain box's
      // as well: a stall of this process (a loaded machine) between the two does so. A list
      // closed that way is opened once more; one closed for any other reason is not.
      for (int attempt = 0; attempt < 5; ++attempt) {
        FocusArrivals focus(list);
        if (click) {
          // As a user opens it: a click on the arrow.
          QStyleOptionComboBox option;
          option.initFrom(&box);
          option.editable = true;
          option.subControls = QStyle::SC_All;
          const QRect arrow =
              box.style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxArrow, &box);
          QTest::mouseClick(&box, Qt::LeftButton, {}, arrow.center());
        } else {
          box.showPopup();
        }
        // Once the focus has arrived, no deactivation is pending. A list whose window has the
        // focus already (opened again soon after it closed) hears of no arrival; it is given a
        // second instead.
        (void)QTest::qWaitFor(
            [&] {
              const QWindow* opened = list->window()->windowHandle();
              return !list->isVisible() || focus.deactivated ||
                     (opened != nullptr && opened->isExposed() && focus.arrived);
            },
            1000);
        QApplication::processEvents();
        if (list->isVisible() || !focus.deactivated) break;
      }
      EXPECT_TRUE(QTest::qWaitForWindowExposed(list->window()));
      EXPECT_TRUE(list->isVisible());
      // One row current and selected. The pointer stays off the list: a loaded display server
      // delivers the hover late for one list and not the other, and no grab can wait for it.
      list->setCurrentIndex(list->model()->index(3, 0));
      list->selectionModel()->select(list->model()->index(3, 0), QItemSelectionModel::ClearAndSelect);
      QApplication::processEvents();
      for (int r = 0; r < list->model()->rowCount(); ++r) {
        const QModelIndex index = list->model()->index(r, 0);
        shown.rows.push_back(list->visualRect(index));
        shown.texts << index.data().toString();
      }
      // The list as it stands once painting has settled: two grabs in a row alike.
      shown.image = list->viewport()->grab().toImage();
      for (int settle = 0; settle < 50; ++settle) {
        QTest::qWait(10);
        const QImage again = list->viewport()->grab().toImage();
        if (again == shown.image) break;
        shown.image = again;
      }
      box.hidePopup();
      QApplication::processEvents();
      return shown;
    };
    const Shown a = open(ours, ours.view(), true);
    const Shown b = open(plain, plain.view(), false);
    EXPECT_EQ(a.texts, b.texts);
    EXPECT_EQ(a.rows, b.rows);
    EXPECT_EQ(a.image.size(), b.image.size());
    EXPECT_TRUE(a.image == b.image);
    EXPECT_EQ(ours.view()->font(), plain.view()->font());
  }
  QApplication::setEffectEnabled(Qt::UI_AnimateCombo, animated);
  qApp->setStyleSheet(saved_sheet);
}

}  // namespace
}  // namespace quorlitex
