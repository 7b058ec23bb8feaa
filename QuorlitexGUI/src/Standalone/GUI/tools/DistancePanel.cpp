// The "Distance Mode:" panel of the measuring mode: kind menus, element buttons, the distance
// label and, for a polyline, the point list popup with its edit buttons.

#include <QFont>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMenu>
#include <QSpacerItem>
#include <QStandardItemModel>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>
#include <QWidgetAction>

#include <algorithm>

#include "QuorlitexGUI/src/Standalone/GUI/tools/DistanceManager.h"
#include "QuorlitexGUI/src/Standalone/GUI/controls/CustomWidgets.h"
#include "foundation/math/IndexRange.h"
#include "ui_Window.h"

namespace quorlitex {

using QuorlitexCore::DistanceElement;
using QuorlitexCore::kMeasureNoDistance;

namespace {

// Item data role holding a point's index in m.polyline; selected_point_rows reads it back, so the
// handlers work with polyline indices and not with view rows.
constexpr int kDpPointIndexRole = Qt::UserRole + 1;

// One kind entry shared by both menus. The data value is stored in the menu action and turned back
// into a kind by dp_kind_of_data.
struct DpKindEntry {
  const char* text;
  const char* icon;
  int data;
};

// The order matters: UpdatePanel enables and disables Surface, Component and Electric Net by their
// positions 3, 4 and 5, so an entry moved or inserted here must be matched there.
constexpr DpKindEntry kDpKinds[] = {
    {"Point", "surface_sphere", 0},         {"Edge", "distance_edge", 1},
    {"Line", "distance_line", 2},           {"Surface", "selection_surface", 3},
    {"Component", "selection_component", 4}, {"Electric Net", "selection_net", 5},
};

// Translates an action's data into a kind. The values equal the positions in the first menu, where
// the separator takes 6, so Polyline is 7. 0 and any unlisted value give Point.
QuorlitexCore::DistanceElementKind dp_kind_of_data(int data) {
  using K = QuorlitexCore::DistanceElementKind;
  switch (data) {
    case 1: return K::Edge;
    case 2: return K::Line;
    case 3: return K::Surface;
    case 4: return K::Component;
    case 5: return K::ElectricNet;
    case 7: return K::Polyline;
    default: return K::Point;
  }
}

// A point not yet placed. The checks in this panel look at x alone to recognise one, so x must
// hold kUnset.
DistanceManager::Vec3 dp_placeholder() {
  return {DistanceElement::kUnset, DistanceElement::kUnset, DistanceElement::kUnset};
}

}  // namespace

// The no-result value is matched exactly, before any formatting. In the C locale 1.5 becomes
// "1.500000 mm".
QString DistanceManager::FormatDistance(double distance, const QLocale& locale) {
  if (distance == kMeasureNoDistance) return QStringLiteral("-");
  return locale.toString(distance, 'f', 6) + QStringLiteral(" mm");
}

// Fills one kind menu and wires its two buttons. The button pointers must be set already, and the
// icon hook is read here once, so an icon hook installed later does not reach these actions.
QMenu* DistanceManager::build_kind_menu(bool first) {
  QToolButton* button = first ? first_menu_button : second_menu_button;
  auto* menu = new QMenu(button);
  for (const DpKindEntry& k : kDpKinds) {
    QAction* a = menu->addAction(hooks.icon ? hooks.icon(k.icon) : QIcon(), QString::fromLatin1(k.text));
    a->setCheckable(true);
    a->setData(k.data);
  }
  // Only the first element offers Polyline, because a chain of points takes up the whole
  // measurement and leaves no second kind to choose.
  if (first) {
    menu->addSeparator();
    QAction* a = menu->addAction(hooks.icon ? hooks.icon("context_content") : QIcon(), QStringLiteral("Polyline"));
    a->setCheckable(true);
    a->setData(7);
  }
  button->setMenu(menu);
  menu->actions().at(0)->setChecked(true);
  (first ? first_button : second_button)->setIcon(menu->actions().at(0)->icon());
  // The connection is on the button and not on the menu, so it also fires for whatever menu
  // UpdatePanel swaps in; OnKindChosen filters out the point list popup.
  QObject::connect(button, &QToolButton::triggered, [this, first](QAction* a) { OnKindChosen(first ? 0 : 1, a); });
  QObject::connect(first ? first_button : second_button, &QToolButton::clicked,
                   [this, first] { OnElementButton(first ? 0 : 1); });
  return menu;
}

// Meant to run once, since each call connects the signals again. Without a form the widget
// pointers stay null, and UpdatePanel and the point list methods that test them return early.
void DistanceManager::BuildPanel() {
  if (form == nullptr) return;
  label = form->distanceLabel;
  first_button = form->distanceFirst;
  second_button = form->distanceSecond;
  first_menu_button = form->distanceFirstMenu;
  second_menu_button = form->distanceSecondMenu;
  QObject::connect(form->distanceCancel, &QToolButton::clicked, [this] { ToggleMode(); });

  // Takes the distance label's place while nothing is picked. Its width is ignored by the
  // layout, so the panel and the tool strip keep the width the buttons give them; a longer
  // text is the tool tip of the label and of the panel.
  const QString hint_text = QStringLiteral("Press \"Set First Element\" to start measuring.");
  hint = new QLabel(QStringLiteral("Press \"Set First Element\" first."), form->widgetDistance);
  hint->setObjectName(QStringLiteral("distanceHint"));
  hint->setWordWrap(true);
  hint->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  hint->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  // A font is sized either in points or in pixels, and the unused measure reads as -1, so both
  // cases are handled. The pixel size has a floor of 8: 16 becomes 12, but 10 gives 8 and not 7.
  QFont small = hint->font();
  if (small.pointSizeF() > 0)
    small.setPointSizeF(small.pointSizeF() * 0.75);
  else if (small.pixelSize() > 0)
    small.setPixelSize(std::max(8, small.pixelSize() * 3 / 4));
  hint->setFont(small);
  hint->setToolTip(hint_text);
  hint->hide();
  form->distanceLayout1->insertWidget(form->distanceLayout1->indexOf(label) + 1, hint);
  form->widgetDistance->setToolTip(hint_text);
  // Read before UpdatePanel first sets the spacing to 0 for the hint, so that the form's own value
  // can be put back.
  label_spacing = form->distanceLayout1->spacing();
  first_menu = build_kind_menu(true);
  second_menu = build_kind_menu(false);

  // The popup has no parent widget, so the unique_ptr is its sole owner.
  point_popup = std::make_unique<QMenu>();
  point_view = new QTreeView;
  point_model = new QStandardItemModel(point_view);
  point_model->setColumnCount(1);
  point_model->setHorizontalHeaderLabels({QStringLiteral("Point")});
  point_view->setModel(point_model);
  point_view->setHeaderHidden(true);
  point_view->setSelectionMode(QAbstractItemView::ExtendedSelection);
  point_view->setUniformRowHeights(true);
  point_view->setIndentation(5);
  point_view->header()->setStretchLastSection(false);
  point_view->header()->setSectionResizeMode(0, QHeaderView::Stretch);

  // The position in these arrays is the n passed to OnPointButton: 0 edits, 1 removes, 2 inserts
  // before and 3 inserts after.
  static const char* const icons[4] = {"button_edit", "button_remove", "insert_before", "insert_after"};
  static const char* const tips[4] = {"Edit", "Remove Point", "Insert Before", "Insert After"};
  auto* holder = new QWidget;
  auto* row = new QHBoxLayout(holder);
  row->setSpacing(8);
  row->addWidget(point_view);
  auto* column = new QVBoxLayout;
  auto* box = new QGroupBox;
  auto* buttons = new QVBoxLayout(box);
  buttons->setSpacing(4);
  buttons->setContentsMargins(4, 4, 4, 4);
  for (int n = 0; n < 4; ++n) {
    auto* b = new InfoTool(box);
    b->setFixedSize(25, 25);
    b->setIconSize(QSize(20, 20));
    b->setFocusPolicy(Qt::StrongFocus);
    b->setPopupMode(QToolButton::InstantPopup);
    b->setAutoRaise(true);
    if (hooks.icon) b->setIcon(hooks.icon(icons[n]));
    set_tool_tip(b, QString::fromLatin1(tips[n]), true);
    buttons->addWidget(b);
    QObject::connect(b, &QToolButton::clicked, [this, n] { OnPointButton(n); });
    point_buttons[n] = b;
  }
  column->addWidget(box);
  column->addItem(new QSpacerItem(0, 0, QSizePolicy::Minimum, QSizePolicy::Expanding));
  row->addLayout(column);
  auto* action = new QWidgetAction(point_popup.get());
  // The action takes ownership of the holder and is itself a child of the popup, so the view, its
  // model and the buttons are destroyed with the popup.
  action->setDefaultWidget(holder);
  point_popup->addAction(action);

  // Connected after setModel, because setting a model gives the view a new selection model and a
  // connection to the earlier one would be lost.
  QObject::connect(point_view->selectionModel(), &QItemSelectionModel::selectionChanged,
                   [this] { ApplyPointSelection(); });
  QObject::connect(point_popup.get(), &QMenu::aboutToShow, [this] { OnPointListShown(); });
  QObject::connect(point_popup.get(), &QMenu::aboutToHide, [this] { OnPointListHidden(); });
  // Nothing is selected yet, so this disables all four point buttons from the start.
  ApplyPointSelection();
}

// Brings the widgets in line with the measurement and the state. It changes neither of them, so
// handlers call it after their own changes.
void DistanceManager::UpdatePanel() {
  if (first_button == nullptr) return;
  const int first_index = QuorlitexCore::MenuIndexOfKind(static_cast<int>(m.first.kind));
  const int second_index = QuorlitexCore::MenuIndexOfKind(static_cast<int>(m.second.kind));
  const bool polyline = m.first.kind == Kind::Polyline;
  // The points of a polyline are picked through the second button, so the first has nothing to
  // select.
  first_button->setEnabled(!polyline);
  const QList<QAction*> fa = first_menu->actions();
  const QList<QAction*> sa = second_menu->actions();
  if (KestUtil::in_range(first_index, static_cast<std::size_t>(fa.size()))) first_button->setIcon(fa[first_index]->icon());
  if (KestUtil::in_range(second_index, static_cast<std::size_t>(sa.size())))
    second_button->setIcon(sa[second_index]->icon());
  for (int i = 0; i < fa.size(); ++i) fa[i]->setChecked(i == first_index);
  if (!polyline) {
    second_menu_button->setMenu(second_menu);
    for (int i = 0; i < sa.size(); ++i) sa[i]->setChecked(i == second_index);
  } else {
    // For a polyline the second menu button opens the point list in place of the kinds.
    // OnKindChosen recognises this mode by comparing the menu pointer.
    second_menu_button->setMenu(point_popup.get());
  }
  first_button->setChecked(state == DistanceSelectionState::SelectingFirst);
  second_button->setChecked(state == DistanceSelectionState::SelectingSecond);
  const int step = workflow();
  // Limits one menu by the kind chosen in the other, so that a net is not paired with a surface or
  // component. With Surface as the first kind, the second menu loses Electric Net; with Electric
  // Net as the second, the first loses Surface and Component. Nets also need workflow step 3 or
  // later.
  auto allow = [step](const QList<QAction*>& actions, Kind other) {
    const bool other_net = other == Kind::ElectricNet;
    const bool other_body = other == Kind::Surface || other == Kind::Component;
    actions[3]->setEnabled(!other_net);
    actions[4]->setEnabled(!other_net);
    actions[5]->setEnabled(step >= 3 && !other_body);
  };
  allow(fa, m.second.kind);
  allow(sa, m.first.kind);
  // A polyline shows the length of its chain, computed afresh here, and not the stored distance
  // between two elements.
  const double shown = polyline ? QuorlitexCore::polyline_length(m.polyline) : m.distance;
  label->setText(FormatDistance(shown, hooks.locale ? hooks.locale() : QLocale::c()));
  // The hint replaces the label only when the mode is on, no pick is running, neither element has
  // an id, no polyline point exists and there is no distance to show.
  const bool waiting = state == DistanceSelectionState::Idle && m.first.id == -1 &&
                       m.second.id == -1 && m.polyline.empty() && shown == kMeasureNoDistance;
  label->setVisible(!waiting);
  hint->setVisible(waiting);
  form->distanceLayout1->setSpacing(waiting ? 0 : label_spacing);
}

// Starts picking an element of the chosen kind. A pick already running is rolled back first, so
// that the snapshot taken next is of the state before that pick and not of a half-finished one.
void DistanceManager::OnKindChosen(int element, QAction* action) {
  QToolButton* menu_button = element == 0 ? first_menu_button : second_menu_button;
  if (action == nullptr || menu_button->menu() == point_popup.get()) return;
  const int data = action->data().toInt();
  // The step is tested again at the moment of choice, since the enabled state dates from the last
  // UpdatePanel. The click has already checked the action, so the check is taken back and the
  // earlier kind stays marked.
  if (data == 5 && workflow() < 3) {
    action->setChecked(false);
    return;
  }
  QMenu* menu = element == 0 ? first_menu : second_menu;
  // The actions are not in an exclusive group, and clicking the current kind toggles it off, so
  // all are cleared and the chosen one is set explicitly.
  for (QAction* a : menu->actions()) a->setChecked(false);
  action->setChecked(true);
  (element == 0 ? first_button : second_button)->setIcon(action->icon());
  if (state != DistanceSelectionState::Idle) {
    restore_saved();
    current_point = -1;
    edit_mode = PolylineEditMode::None;
  }
  save_current();
  const Kind kind = dp_kind_of_data(data);
  DistanceElement& e = element == 0 ? m.first : m.second;
  // Changing the kind drops the chain, while choosing Polyline again keeps its points and
  // continues from the end.
  if (kind != e.kind) m.polyline.clear();
  e.kind = kind;
  e.clear();
  state = element == 0 ? DistanceSelectionState::SelectingFirst : DistanceSelectionState::SelectingSecond;
  // A chain is always picked as the second element, whichever state was set above, and starts in
  // Append mode with a pending point at its end.
  if (kind == Kind::Polyline) {
    m.second = DistanceElement{};
    append_placeholder();
    edit_mode = PolylineEditMode::Append;
    state = DistanceSelectionState::SelectingSecond;
    RebuildPointList();
  }
  computeDistance(false);
  UpdatePanel();
}

// A polyline ended on empty space keeps its pending point at the end; continuing reuses it,
// so that no unplaced point is left inside the polyline.
void DistanceManager::append_placeholder() {
  // With A, B the chain becomes A, B, unset; with A, B, unset it stays as it is. In both cases
  // current_point is 2.
  if (m.polyline.empty() || m.polyline.back().x != DistanceElement::kUnset) m.polyline.push_back(dp_placeholder());
  current_point = static_cast<int>(m.polyline.size()) - 1;
}

// Pressing the button of the element being picked cancels that pick; otherwise picking starts for
// this element, unless the mode is off.
void DistanceManager::OnElementButton(int element) {
  const DistanceSelectionState own =
      element == 0 ? DistanceSelectionState::SelectingFirst : DistanceSelectionState::SelectingSecond;
  if (state == own) {
    StepBack();
    return;
  }
  if (state == DistanceSelectionState::Inactive) return;
  // The snapshot must come before clear, which discards the element it is meant to preserve.
  save_current();
  (element == 0 ? m.first : m.second).clear();
  state = own;
  if (m.first.kind == Kind::Polyline) {
    append_placeholder();
    edit_mode = PolylineEditMode::Append;
    RebuildPointList();
  }
  UpdatePanel();
}

// Returns polyline indices in ascending order. OnPointButton relies on that order when it erases
// from the back.
std::vector<int> DistanceManager::selected_point_rows() const {
  std::vector<int> rows;
  if (point_view == nullptr) return rows;
  for (const QModelIndex& i : point_view->selectionModel()->selectedRows())
    rows.push_back(i.data(kDpPointIndexRole).toInt());
  std::sort(rows.begin(), rows.end());
  return rows;
}

void DistanceManager::RebuildPointList() {
  if (point_view == nullptr) return;
  QItemSelectionModel* selection = point_view->selectionModel();
  // Clearing and refilling would otherwise fire selectionChanged on a half-built list, and
  // ApplyPointSelection would then change m.second from it.
  const bool b1 = point_view->blockSignals(true);
  const bool b2 = selection->blockSignals(true);
  const bool b3 = point_model->blockSignals(true);
  // Must be read before the rows are removed, because the indices are stored in the items.
  const std::vector<int> before = selected_point_rows();
  point_model->removeRows(0, point_model->rowCount());
  const QLocale locale = hooks.locale ? hooks.locale() : QLocale::c();
  int number = 0;
  for (std::size_t i = 0; i < m.polyline.size(); ++i) {
    const Vec3& p = m.polyline[i];
    // Leaves out only the pending point at the end of the chain, which has no coordinates to show
    // yet.
    if (p.x == DistanceElement::kUnset && i + 1 == m.polyline.size()) continue;
    ++number;
    auto* item = new QStandardItem(QStringLiteral("Point %1: (%2, %3, %4)")
                                       .arg(number)
                                       .arg(locale.toString(p.x, 'f', 2), locale.toString(p.y, 'f', 2),
                                            locale.toString(p.z, 'f', 2)));
    item->setEditable(false);
    item->setData(static_cast<int>(i), kDpPointIndexRole);
    point_model->appendRow(item);
  }
  QModelIndex current;
  int reselected = 0;
  for (int r = 0; r < point_model->rowCount(); ++r) {
    const QModelIndex index = point_model->index(r, 0);
    // Points are matched by index and not by position in space, so a caller that shifts the
    // indices has to clear the selection first, as removal does.
    if (std::find(before.begin(), before.end(), index.data(kDpPointIndexRole).toInt()) == before.end()) continue;
    selection->select(index, QItemSelectionModel::Select | QItemSelectionModel::Rows);
    current = index;
    ++reselected;
  }
  // NoUpdate moves the current index without touching the selection. With several rows selected
  // the current index is left alone.
  if (before.size() == 1 && reselected == 1)
    selection->setCurrentIndex(current, QItemSelectionModel::NoUpdate);
  else if (before.empty())
    selection->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
  point_view->blockSignals(b1);
  selection->blockSignals(b2);
  point_model->blockSignals(b3);
  // The view heard nothing of the row changes while signals were blocked, so it is told to lay
  // itself out again.
  Q_EMIT point_model->layoutChanged();
  // Makes up for the blocked selectionChanged signals.
  ApplyPointSelection();
}

// A single selected row puts its point into m.second; none or several clear it. The range test
// covers a row whose index no longer exists in the chain.
void DistanceManager::ApplyPointSelection() {
  if (point_view == nullptr) return;
  const std::vector<int> rows = selected_point_rows();
  if (rows.size() == 1 && KestUtil::in_range(rows[0], m.polyline.size())) {
    m.second.point = m.polyline[static_cast<std::size_t>(rows[0])];
  } else {
    m.second.clear();
  }
  // Edit and both inserts need exactly one point, while Remove accepts any number of them.
  for (int n : {0, 2, 3}) point_buttons[n]->setEnabled(rows.size() == 1);
  point_buttons[1]->setEnabled(!rows.empty());
}

void DistanceManager::OnPointButton(int n) {
  const std::vector<int> rows = selected_point_rows();
  if (n == 1) {
    // Erasing from the highest index down keeps the remaining ones valid: with 1 and 3 selected, 3
    // goes first and 1 still names the same point.
    for (auto it = rows.rbegin(); it != rows.rend(); ++it)
      if (KestUtil::in_range(*it, m.polyline.size())) m.polyline.erase(m.polyline.begin() + *it);
    // Done before the rebuild, which would otherwise reselect whichever points moved up into the
    // removed indices.
    point_view->clearSelection();
    computeDistance(false);
    UpdatePanel();
    RebuildPointList();
    return;
  }
  if (rows.size() != 1 || !KestUtil::in_range(rows[0], m.polyline.size())) return;
  const int a = rows[0];
  // With point 2 selected, Insert Before puts the new point at 2 and moves the old one to 3;
  // Insert After puts it at 3.
  current_point = n == 3 ? a + 1 : a;
  // Taken before the placeholder is inserted, so the snapshot holds the chain without it.
  save_current();
  if (n == 2 || n == 3) {
    m.second.clear();
    m.polyline.insert(m.polyline.begin() + current_point, dp_placeholder());
    edit_mode = PolylineEditMode::Insert;
  } else {
    m.second.point = m.polyline[static_cast<std::size_t>(a)];
    edit_mode = PolylineEditMode::Edit;
  }
  state = DistanceSelectionState::SelectingSecond;
  // Hiding runs OnPointListHidden at once, which clears the row selection and m.second before the
  // distance is computed.
  if (point_popup) point_popup->hide();
  computeDistance(false);
  UpdatePanel();
  RebuildPointList();
}

// Opening the list ends a running pick but keeps the points placed so far: the snapshot is emptied
// and not restored, and the state returns to Idle.
void DistanceManager::OnPointListShown() {
  if (state == DistanceSelectionState::SelectingSecond) {
    saved.first = DistanceElement{};
    saved.second = DistanceElement{};
    saved.polyline.clear();
    // Drops the point still waiting to be placed, so A, B, unset with current_point 2 becomes A,
    // B. In Edit mode current_point names an existing point of the chain, so nothing is erased.
    if (m.first.kind == Kind::Polyline && KestUtil::in_range(current_point, m.polyline.size()) &&
        m.polyline[static_cast<std::size_t>(current_point)].x == DistanceElement::kUnset &&
        edit_mode != PolylineEditMode::Edit)
      m.polyline.erase(m.polyline.begin() + current_point);
    current_point = -1;
    saved.distance = kMeasureNoDistance;
    state = DistanceSelectionState::Idle;
  }
  m.second.clear();
  RebuildPointList();
  computeDistance(false);
  UpdatePanel();
}

void DistanceManager::OnPointListHidden() {
  m.second.clear();
  if (point_view != nullptr) point_view->clearSelection();
  // Clearing an empty selection emits no signal, so the buttons are updated explicitly here.
  ApplyPointSelection();
}

}  // namespace quorlitex
