/*
 * Shows the rules model through a sorting proxy, with a delegate that paints and edits cells and a
 * view that owns and wires them together. A header click reaches the proxy's sort, which steps its
 * own state, reorders the rows and signals the state back to the header. An edit runs from the
 * spin box through the delegate into the model, whose dataChanged the view passes on as
 * rules_changed. Selections travel both ways between the view and its listeners, with signals or
 * slots blocked so that one side's change does not echo back.
 */
#include "QuorlitexGUI/src/Standalone/GUI/analysis/ContextDistanceRulesView.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QDoubleSpinBox>
#include <QHeaderView>
#include <QIcon>
#include <QPainter>

#include <algorithm>
#include <any>

#include "QuorlitexGUI/src/Standalone/GUI/analysis/ContextDistanceRulesHelpers.h"
#include "QuorlitexGUI/src/Standalone/GUI/analysis/ContextDistanceRulesMenu.h"
#include "QuorlitexGUI/src/Standalone/GUI/analysis/ContextDistanceRulesModel.h"
#include "QuorlitexGUI/src/Standalone/GUI/controls/HierarchicalHeaderView.h"
#include "QuorlitexGUI/src/Standalone/GUI/qt/QtResources.h"

namespace quorlitex {

using Rules = ContextDistanceRulesModel;

// ---------------------------------------------------------------- proxy

ContextDistanceRulesProxyModel::ContextDistanceRulesProxyModel(ContextDistanceRulesModel& source, QObject* parent)
    : QSortFilterProxyModel(parent), m_source(source) {
  m_state.set_column(0);
  m_state.reset();
  // m_source and sourceModel() are the same object; the reference keeps the concrete type, which
  // lessThan needs for column_kind. The source has to outlive the proxy.
  setSourceModel(&source);
}

// Turns the state into a Qt sort. Without an order it sorts by column -1, which puts
// QSortFilterProxyModel back to the source order. The base class is named because this class's own
// sort() would step the cycle again.
void ContextDistanceRulesProxyModel::apply() {
  if (m_hold) return;
  const auto order = m_state.order();
  if (order) ++m_sorted;
  QSortFilterProxyModel::sort(order ? m_state.column() : -1, order.value_or(Qt::AscendingOrder));
}

// Sets the state outright where sort() steps it. The signal goes out even while sorting is held,
// so the header stays in step.
void ContextDistanceRulesProxyModel::set_sort_indicator(const SortIndicator& state) {
  m_state = state;
  apply();
  sort_indicator_changed.emit(m_state);
}

// Column -1 clears the order, the current column toggles and another column becomes the current
// one. With the state on column 0, sort(2) moves to column 2 and a second sort(2) toggles it
// there.
void ContextDistanceRulesProxyModel::sort(int column, Qt::SortOrder) {
  if (column == -1)
    m_state.reset();
  else if (column == m_state.column())
    m_state.toggle();
  else
    m_state.set_column(column);
  apply();
  sort_indicator_changed.emit(m_state);
}

void ContextDistanceRulesProxyModel::multiData(const QModelIndex& index, QModelRoleDataSpan roles) const {
  // As QSortFilterProxyModel::data: nothing for a row that maps to no source row.
  const QModelIndex source = mapToSource(index);
  // An invalid index also maps to an invalid source index but is passed on to the model; only a
  // valid index without a source row is answered here.
  if (index.isValid() && !source.isValid()) {
    // The span is the caller's storage and may still hold another cell's values, so the roles are
    // cleared and not just skipped.
    for (QModelRoleData& r : roles) r.clearData();
    return;
  }
  m_source.multiData(source, roles);
}

// Targets sort by the number of their voltage kind first and by name within a kind, so a "Z" of
// kind 0 comes before an "A" of kind 1. Other columns compare as numbers, which puts 9.5 before
// 10; text order would reverse them. A value that does not convert counts as 0.
bool ContextDistanceRulesProxyModel::lessThan(const QModelIndex& left, const QModelIndex& right) const {
  if (m_source.column_kind(left.column()) == RuleColumnKind::Target) {
    const int a = left.data(Rules::VoltageKindRole).toInt();
    const int b = right.data(Rules::VoltageKindRole).toInt();
    if (a != b) return a < b;
    // Code unit order, case-sensitive.
    return left.data(Qt::DisplayRole).toString() < right.data(Qt::DisplayRole).toString();
  }
  return left.data(Rules::ValueRole).toDouble() < right.data(Rules::ValueRole).toDouble();
}

// ---------------------------------------------------------------- delegate

ContextDistanceRulesItemDelegate::ContextDistanceRulesItemDelegate(const QtResources& resources,
                                                                   std::unique_ptr<SpinBoxFactory> spin_boxes,
                                                                   QObject* parent)
    : CellSizeDelegate(parent), m_resources(resources), m_spin_boxes(std::move(spin_boxes)) {}

// Defined here because the header only declares SpinBoxFactory, and the unique_ptr needs the
// complete type to delete it.
ContextDistanceRulesItemDelegate::~ContextDistanceRulesItemDelegate() = default;

namespace {

// Scales only the brightness and keeps hue, saturation and alpha. White (255) times 0.902 gives
// 230.01, cut to 230. The clamp matters for factors above 1, which could pass 255.
QColor scaled_value(QColor c, double factor) {
  int h, s, v, a;
  c.getHsv(&h, &s, &v, &a);
  const int scaled = std::clamp(int(v * factor), 0, 255);
  return QColor::fromHsv(h, s, scaled, a).toRgb();
}

void set_all_groups(QPalette& palette, QPalette::ColorRole role, const QColor& color) {
  for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) palette.setColor(group, role, color);
}

}  // namespace

// Column 0 and highlighted cells get their colours worked out here; the rest go to Qt's painting.
// The cell is still drawn by the style, from an option changed beforehand.
void ContextDistanceRulesItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                             const QModelIndex& index) const {
  if (!index.isValid() || !index.model() ||
      (index.column() != 0 && !index.data(Rules::HighlightRole).toBool())) {
    QStyledItemDelegate::paint(painter, option, index);
    return;
  }
  QStyleOptionViewItem opt(option);
  initStyleOption(&opt, index);
  painter->save();
  const bool enabled = opt.state & QStyle::State_Enabled;
  const bool selected = opt.state & QStyle::State_Selected;
  const bool hover = opt.state & QStyle::State_MouseOver;

  // A foreground from the model is already in the palette after initStyleOption, so it is read
  // back from there; otherwise the text is dark grey.
  QColor text = index.data(Qt::ForegroundRole).isValid() ? opt.palette.color(QPalette::Text) : QColor(40, 40, 40);
  // Disabled text is lightened: the default 40 becomes 139.
  if (!enabled) text = scaled_value(text, 3.4968154);
  set_all_groups(opt.palette, QPalette::Text, text);
  set_all_groups(opt.palette, QPalette::HighlightedText, text);

  QColor background = index.data(Qt::BackgroundRole).isValid() ? opt.backgroundBrush.color() : QColor(Qt::white);
  double factor = 1.0;
  // Order matters, as the first test takes the combined states. On white, a selected cell comes to
  // 220, a selected one under the mouse or disabled to 230, and one merely hovered to 239.
  if (selected && (hover || !enabled))
    factor = 0.902;
  else if (selected)
    factor = 0.863;
  else if (hover)
    factor = 0.941;
  background = scaled_value(background, factor);
  opt.backgroundBrush = QBrush(background);
  if (selected || hover) {
    set_all_groups(opt.palette, QPalette::Window, background);
    set_all_groups(opt.palette, QPalette::Highlight, background);
  }

  bool comment_mark = false;
  if (index.column() == 0) {
    if (index.data(Rules::GalopTagRole).toBool()) {
      opt.icon = m_resources.icon(QStringLiteral("galop_tag"));
      opt.decorationSize = QSize(18, 18);
      opt.decorationPosition = QStyleOptionViewItem::Right;
      opt.decorationAlignment = Qt::AlignHCenter | Qt::AlignVCenter;
      opt.features |= QStyleOptionViewItem::HasDecoration;
    }
    // Makes room for the comment mark, which is drawn from 4 pixels left of the shifted edge. With
    // a cell starting at 100 the content starts at 105 and the mark at 101.
    opt.rect.setLeft(opt.rect.left() + 5);
    comment_mark = !index.data(Rules::CommentRole).toString().isEmpty();
  }
  // The state flags are already in the colours, so they are removed to keep the style from drawing
  // its own selection, hover or focus on top. This has to follow the reads of selected and hover
  // above.
  opt.state &= ~(QStyle::State_Selected | QStyle::State_MouseOver | QStyle::State_HasFocus);
  QStyle* style = opt.widget ? opt.widget->style() : QApplication::style();
  style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, nullptr);
  // Drawn after the control, whose background would otherwise cover the mark.
  if (comment_mark) {
    m_resources.icon(QStringLiteral("target_commented"))
        .paint(painter, opt.rect.adjusted(-4, 1, 0, -1), Qt::AlignLeft | Qt::AlignVCenter, QIcon::Normal, QIcon::Off);
  }
  painter->restore();
}

QWidget* ContextDistanceRulesItemDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                                                        const QModelIndex& index) const {
  if (!index.isValid() || index.column() == 0) return QStyledItemDelegate::createEditor(parent, option, index);
  // The factory receives the column number as an int in the std::any, through a pointer that is
  // good only during the call.
  const std::any cell = index.column();
  return m_spin_boxes->create_spin_box(parent, &cell);
}

// Loads the number from ValueRole, not the displayed text. A cell without a numeric value leaves
// the box as the factory made it.
void ContextDistanceRulesItemDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const {
  if (!index.isValid() || index.column() == 0) return QStyledItemDelegate::setEditorData(editor, index);
  const QVariant v = index.data(Rules::ValueRole);
  bool ok = false;
  const double d = v.toDouble(&ok);
  if (auto* box = qobject_cast<QDoubleSpinBox*>(editor); box && v.isValid() && ok) box->setValue(d);
}

void ContextDistanceRulesItemDelegate::setModelData(QWidget* editor, QAbstractItemModel* model,
                                                    const QModelIndex& index) const {
  if (!index.isValid() || index.column() == 0) return QStyledItemDelegate::setModelData(editor, model, index);
  auto* box = qobject_cast<QDoubleSpinBox*>(editor);
  if (!box) return;
  // Takes in text that was typed but not yet committed, so that value() below returns what the
  // user sees.
  box->interpretText();
  const double value = box->value();
  // The edit ends here when it fails: logged, the session unchanged.
  run_user_action("Editing a rule value", [&] { model->setData(index, value, Rules::ValueRole); });
}

void ContextDistanceRulesItemDelegate::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                                                            const QModelIndex&) const {
  editor->setGeometry(option.rect);
}

// ---------------------------------------------------------------- view

ContextDistanceRulesTreeView::ContextDistanceRulesTreeView(
    std::unique_ptr<ContextDistanceRulesModel> model, std::unique_ptr<ContextDistanceRulesProxyModel> proxy,
    std::unique_ptr<ContextDistanceRulesItemDelegate> delegate,
    std::unique_ptr<HierarchicalHeaderViewFactory> header_factory, std::unique_ptr<ContextDistanceRulesMenu> menu,
    std::uint64_t refresh_order)
    : QTreeView(nullptr),
      select_entities_slot([this](const std::unordered_set<KestElectrics::ElectricEntityId>& ids) {
        // The ids come from outside, so the selection model is silenced; otherwise
        // selection_changed would announce them again.
        const QItemSelection selection = m_proxy->mapSelectionFromSource(m_model->selection_for(ids));
        QItemSelectionModel* sm = selectionModel();
        const QSignalBlocker blocker(sm);
        sm->select(selection, QItemSelectionModel::ClearAndSelect);
      }),
      refresh_slot([this] { m_model->reset(); }, refresh_order),
      sort_indicator_slot([this](const SortIndicator& state) {
        // The header is fetched on each call because the constructor replaces it. Its signals are
        // blocked since setSortIndicator would otherwise trigger another sort and step the proxy's
        // cycle once more.
        QHeaderView* h = header();
        const QSignalBlocker blocker(h);
        if (state.order()) {
          h->setSortIndicator(state.column(), *state.order());
          h->setSortIndicatorShown(true);
        } else {
          h->setSortIndicatorShown(false);
        }
        h->viewport()->update();
      }),
      m_model(std::move(model)),
      m_proxy(std::move(proxy)),
      m_delegate(std::move(delegate)),
      m_header_factory(std::move(header_factory)),
      m_menu(std::move(menu)) {
  m_proxy->sort_indicator_changed.connect(sort_indicator_slot);
  setModel(m_proxy.get());
  // setModel creates a selection model, and Qt does not delete it when another is set. It is
  // therefore remembered, replaced and then deleted, while the new one is parented to the view.
  QItemSelectionModel* old = selectionModel();
  setSelectionModel(new ContextDistanceRulesSelectionModel(*m_model, m_proxy.get()));
  selectionModel()->setParent(this);
  delete old;
  setItemDelegate(m_delegate.get());
  if (m_header_factory) {
    m_header = m_header_factory->create(Qt::Horizontal, this);
    setHeader(m_header);
    install_hierarchical_header(m_header, m_proxy.get(), m_model->header_model());
  }
  setRootIsDecorated(false);
  setUniformRowHeights(true);
  setTabKeyNavigation(true);
  setSelectionMode(QAbstractItemView::ExtendedSelection);
  setSelectionBehavior(QAbstractItemView::SelectItems);
  setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);
  header()->setSectionsMovable(false);
  header()->setStretchLastSection(false);
  // Switching sorting on sorts by the header's column, which the model order set next undoes
  // at once: the rows are left as they are until then.
  m_proxy->hold_sorting(true);
  setSortingEnabled(true);
  m_proxy->hold_sorting(false);
  // Switching sorting on may have stepped the state, so it is put back to column 0 without an
  // order. Going through set_sort_indicator also signals the header to hide its arrow.
  SortIndicator unsorted;
  unsorted.set_column(0);
  unsorted.reset();
  m_proxy->set_sort_indicator(unsorted);
  size_sections();
  connect(m_model.get(), &QAbstractItemModel::modelReset, this, [this] { size_sections(); });
  setContextMenuPolicy(Qt::CustomContextMenu);
  connect(this, &QWidget::customContextMenuRequested, this, &ContextDistanceRulesTreeView::show_menu);
  // Has to follow the replacement of the selection model above, or it would be tied to the deleted
  // one.
  connect(selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { selection_changed(); });
  connect(m_model.get(), &QAbstractItemModel::dataChanged, this, [this] { rules_changed.emit(); });
  m_replay_widths.follow(*m_proxy, this);
  // Comes last so that the connections and the width tracking are in place when the model loads.
  m_model->reset();
}

int ContextDistanceRulesTreeView::sizeHintForColumn(int column) const {
  // The measuring function names the base class; calling the override would recurse.
  return m_replay_widths.width(*this, column, [this](int c) {
    const CellSizeDelegate::Measure measure(m_delegate.get());
    return QTreeView::sizeHintForColumn(c);
  });
}

// The members are destroyed before the QTreeView base, so the view lets go of the proxy first.
// Their reverse order then destroys the proxy before the model it reads.
ContextDistanceRulesTreeView::~ContextDistanceRulesTreeView() {
  m_menu.reset();
  setModel(nullptr);
}

void ContextDistanceRulesTreeView::size_sections() {
  if (!m_header) return;
  // A reset of the table model reaches the header after this: keep its sections in step.
  install_hierarchical_header(m_header, m_proxy.get(), m_model->header_model());
  m_header->setMinimumSectionSize(m_model->minimum_section_width());
  // Model and header can disagree for a moment, and Qt requires an existing section. With 6
  // columns but 5 sections, section 0 stretches and 1 to 4 fit their contents.
  const int count = std::min(m_model->columnCount(), m_header->count());
  if (count > 0) m_header->setSectionResizeMode(0, QHeaderView::Stretch);
  for (int c = 1; c < count; ++c) m_header->setSectionResizeMode(c, QHeaderView::ResizeToContents);
}

// The menu works on the rules model, so it gets source indexes, not proxy ones. The position is
// relative to the viewport, which is how Qt reports it for scroll areas.
void ContextDistanceRulesTreeView::show_menu(const QPoint& position) {
  const QItemSelection selection = m_proxy->mapSelectionToSource(selectionModel()->selection());
  const QModelIndexList indexes = selection.indexes();
  if (indexes.isEmpty() || !m_menu) return;
  m_menu->show(viewport()->mapToGlobal(position), indexes);
}

void ContextDistanceRulesTreeView::selection_changed() {
  // A listener may change the session while it handles the selection. Both guards last until the
  // method returns, so such a change neither reloads the model under the loop or the listeners nor
  // sets the selection from outside.
  const auto refresh_blocked = refresh_slot.block_in_scope();
  std::vector<KestElectrics::ElectricEntityId> ids;
  for (const QModelIndex& index : selectionModel()->selectedIndexes()) {
    if (m_model->column_kind(index.column()) == RuleColumnKind::Target)
      ids.push_back(index.data(Rules::EntityIdRole).toInt());
  }
  const auto select_blocked = select_entities_slot.block_in_scope();
  // Also sent with an empty list, which tells listeners that no target is selected any more.
  entities_selected.emit(ids);
}

}  // namespace quorlitex
