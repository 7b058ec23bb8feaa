/*
 * Draws a table header whose captions form a tree: each section belongs to one leaf of a header
 * model, and the leaf's ancestors are painted as captions spanning neighbouring sections. The leaf
 * number, counted depth first, equals the logical section number, and painting, sizing and mouse
 * handling all start by looking that leaf up. Painting then goes through the chain from the
 * top-level cell to the leaf, stacking cells by their measured sizes. Hit testing uses the same
 * measurements to tell leaves from captions, and the hovered and pressed sections it yields feed
 * back into painting.
 */
#include "QuorlitexGUI/src/Standalone/GUI/controls/HierarchicalHeaderView.h"

#include <QEvent>
#include <QFontMetrics>
#include <QHoverEvent>
#include <QItemSelectionModel>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QStandardItemModel>
#include <QStyleOptionHeader>

#include <optional>

namespace quorlitex {

namespace {

// Depth-first walk over the cells below `parent`, counting leaves; the leaf number `wanted`.
QModelIndex find_leaf(const QAbstractItemModel* model, const QModelIndex& parent, int wanted, int& count) {
  const int columns = model->columnCount(parent);
  for (int c = 0; c < columns; ++c) {
    const QModelIndex cell = model->index(0, c, parent);
    if (!cell.isValid()) continue;
    // A cell with no columns below it is a leaf; only row 0 is read at each level.
    if (model->columnCount(cell) == 0) {
      if (count == wanted) return cell;
      ++count;
    } else {
      // The count is shared by reference, so leaves passed in this subtree stay counted when the
      // walk moves on. With A holding a1 and a2, followed by a childless B, the leaves are a1 = 0,
      // a2 = 1 and B = 2.
      const QModelIndex found = find_leaf(model, cell, wanted, count);
      if (found.isValid()) return found;
    }
  }
  return {};
}

void collect_leaves(const QModelIndex& cell, QModelIndexList& out) {
  const QAbstractItemModel* model = cell.model();
  const int columns = model->columnCount(cell);
  for (int c = 0; c < columns; ++c) {
    const QModelIndex child = model->index(0, c, cell);
    if (model->columnCount(child) == 0)
      out.append(child);
    else
      collect_leaves(child, out);
  }
}

// Gives an empty list for a leaf, which is not listed below itself. cell_start and cell_extent
// take that as the sign to use the plain section geometry.
QModelIndexList leaves_below(const QModelIndex& cell) {
  QModelIndexList out;
  if (cell.isValid()) collect_leaves(cell, out);
  return out;
}

// From the top-level cell down to the cell itself.
QModelIndexList ancestor_chain(const QModelIndex& cell) {
  QModelIndexList chain;
  for (QModelIndex i = cell; i.isValid(); i = i.parent()) chain.prepend(i);
  return chain;
}

QModelIndex top_level(const QModelIndex& cell) {
  QModelIndex i = cell;
  while (i.parent().isValid()) i = i.parent();
  return i;
}

}  // namespace

// State and geometry helpers of the view. The hovered and pressed values are logical sections,
// with -1 for none.
struct HierarchicalHeaderView::Private {
  int hovered = -1;
  int pressed = -1;
  HierarchicalHeaderView* view = nullptr;
  // Not owned. The QPointer turns null when the model is destroyed, so model() gives null both
  // before a model is set and after it has gone, and painting falls back to the plain header.
  std::optional<QPointer<QStandardItemModel>> header;

  const QStandardItemModel* model() const { return header ? header->data() : nullptr; }

  QModelIndex leaf(int section) const {
    const QStandardItemModel* m = model();
    if (!m || section < 0) return {};
    int count = 0;
    return find_leaf(m, QModelIndex(), section, count);
  }

  // The size a cell needs: its size hint acts as a minimum, since expandedTo takes the larger
  // value in each direction.
  QSize cell_size(const QModelIndex& cell, const QStyleOptionHeader& option) const {
    QSize result;
    const QVariant hint = cell.data(Qt::SizeHintRole);
    if (hint.isValid() && hint.canConvert<QSize>()) result = hint.value<QSize>();
    QFont font = view->font();
    const QVariant f = cell.data(Qt::FontRole);
    if (f.isValid() && f.canConvert<QFont>()) font = f.value<QFont>();
    // Measured in bold, so a caption the style draws bold still fits.
    font.setBold(true);
    const QFontMetrics metrics(font);
    QSize text = metrics.size(0, cell.data(Qt::DisplayRole).toString());
    // A valid UserRole value marks a caption drawn rotated, so its width and height change places.
    if (cell.data(Qt::UserRole).isValid()) text.transpose();
    const QSize decorations = view->style()->sizeFromContents(QStyle::CT_HeaderSection, &option, QSize(), view);
    const QSize empty = metrics.size(0, QString());
    // The option carries no text here, so the size of an empty text is taken off before the real
    // one is added. With decorations 8x20, text 60x14 and empty text 0x14 the result is 68x20;
    // rotated, the text counts as 14x60 and the result is 22x66.
    return result.expandedTo(decorations + text - empty);
  }

  QStyleOptionHeader style_option(int section) const {
    QStyleOptionHeader opt;
    view->initStyleOption(&opt);
    if (view->window()->isActiveWindow()) opt.state |= QStyle::State_Active;
    opt.textAlignment = Qt::AlignVCenter;
    opt.iconAlignment = Qt::AlignVCenter;
    opt.section = section;
    // Position and neighbours follow the order on screen, while selection is asked by logical
    // number, hence the conversions through logicalIndex below.
    const int visual = view->visualIndex(section);
    if (view->count() == 1)
      opt.position = QStyleOptionHeader::OnlyOneSection;
    else if (visual == 0)
      opt.position = QStyleOptionHeader::Beginning;
    else if (visual == view->count() - 1)
      opt.position = QStyleOptionHeader::End;
    else
      opt.position = QStyleOptionHeader::Middle;
    const QItemSelectionModel* selection = view->selectionModel();
    const bool horizontal = view->orientation() == Qt::Horizontal;
    // Both lambdas dereference the selection model, so they may be called only after the null
    // checks below.
    auto intersects = [&](int s) {
      return horizontal ? selection->columnIntersectsSelection(s, view->rootIndex())
                        : selection->rowIntersectsSelection(s, view->rootIndex());
    };
    auto selected = [&](int s) {
      return horizontal ? selection->isColumnSelected(s, view->rootIndex())
                        : selection->isRowSelected(s, view->rootIndex());
    };
    if (view->sectionsClickable() && view->highlightSections() && selection) {
      if (selected(section))
        opt.state |= QStyle::State_Sunken;
      else if (intersects(section))
        opt.state |= QStyle::State_On;
    }
    if (selection) {
      const bool previous = visual > 0 && selected(view->logicalIndex(visual - 1));
      const bool next = visual < view->count() - 1 && selected(view->logicalIndex(visual + 1));
      if (previous && next)
        opt.selectedPosition = QStyleOptionHeader::NextAndPreviousAreSelected;
      else if (previous)
        opt.selectedPosition = QStyleOptionHeader::PreviousIsSelected;
      else if (next)
        opt.selectedPosition = QStyleOptionHeader::NextIsSelected;
      else
        opt.selectedPosition = QStyleOptionHeader::NotAdjacent;
    }
    return opt;
  }

  // Start of a cell along the header, given the start of the leaf's section. It steps back over
  // the sections before the leaf in the same group, relying on them standing on screen in logical
  // order. For a group over sections 3 to 5, each 50 wide, section 5 at 200 gives 200 - 50 - 50 =
  // 100.
  int cell_start(const QModelIndex& cell, int section, const QModelIndex& leaf, int position) const {
    const QModelIndexList leaves = leaves_below(cell);
    if (leaves.isEmpty()) return position;
    const int i = int(leaves.indexOf(leaf));
    for (int k = 1; k <= i; ++k) position -= view->sectionSize(section - k);
    return position;
  }

  // Sum of the section sizes under the cell. In the same example the leaf has index 2, so sections
  // 3 to 5 add up to 150 whichever of them is being painted.
  int cell_extent(const QModelIndex& cell, int section, const QModelIndex& leaf) const {
    const QModelIndexList leaves = leaves_below(cell);
    if (leaves.isEmpty()) return view->sectionSize(section);
    const int i = int(leaves.indexOf(leaf));
    int extent = 0;
    for (int k = section - i; k < section - i + int(leaves.size()); ++k) extent += view->sectionSize(k);
    return extent;
  }

  // Paints one cell of the chain. A parent cell is drawn at its full extent for each leaf section
  // painted, so repainting a single section still puts the caption in the right place.
  void paint_cell(QPainter* painter, const QModelIndex& cell, const QModelIndex& leaf, int section,
                  const QStyleOptionHeader& base, const QRect& rect, int running) const {
    QStyleOptionHeader opt(base);
    const QVariant fg = cell.data(Qt::ForegroundRole);
    if (fg.canConvert<QBrush>()) opt.palette.setBrush(QPalette::ButtonText, fg.value<QBrush>());
    const QVariant bg = cell.data(Qt::BackgroundRole);
    if (bg.canConvert<QBrush>()) {
      opt.palette.setBrush(QPalette::Button, bg.value<QBrush>());
      opt.palette.setBrush(QPalette::Window, bg.value<QBrush>());
    }
    const bool horizontal = view->orientation() == Qt::Horizontal;
    const QSize size = cell_size(cell, base);
    QRect r;
    if (horizontal) {
      // The leaf takes what is left below its ancestors, so branches of different depth all reach
      // the header's edge.
      const int height = cell == leaf ? rect.height() - running : size.height();
      r = QRect(cell_start(cell, section, leaf, rect.left()), running, cell_extent(cell, section, leaf), height);
    } else {
      const int width = cell == leaf ? rect.width() - running : size.width();
      r = QRect(running, cell_start(cell, section, leaf, rect.top()), width, cell_extent(cell, section, leaf));
    }
    opt.text = cell.data(Qt::DisplayRole).toString();
    const QVariant alignment = cell.data(Qt::TextAlignmentRole);
    if (alignment.isValid()) opt.textAlignment = Qt::Alignment(alignment.toInt());
    painter->save();
    opt.rect = r;
    if (cell.data(Qt::UserRole).isValid()) {
      view->style()->drawControl(QStyle::CE_HeaderSection, &opt, painter, view);
      // Only the label is rotated; the section background above is drawn upright. After a turn of
      // -90 degrees a point (x, y) has the coordinates (-y, x), so a centre at (100, 40) becomes
      // (-40, 100), and the rectangle swaps width and height.
      painter->rotate(-90);
      const QPoint centre = r.center();
      QRect rotated(0, 0, r.height(), r.width());
      rotated.moveCenter(QPoint(-centre.y(), centre.x()));
      opt.rect = rotated;
      view->style()->drawControl(QStyle::CE_HeaderLabel, &opt, painter, view);
    } else {
      view->style()->drawControl(QStyle::CE_Header, &opt, painter, view);
    }
    painter->restore();
  }
};

HierarchicalHeaderView::HierarchicalHeaderView(Qt::Orientation orientation, QWidget* parent)
    : QHeaderView(orientation, parent), d(std::make_unique<Private>()) {
  d->view = this;
  connect(this, &QHeaderView::sectionResized, this, [this](int s, int, int) { OnSectionResized(s); });
  setProperty("DesignGuideline", QStringLiteral("HierarchicalHeader"));
}

// Defined here because destroying Private needs its complete type.
HierarchicalHeaderView::~HierarchicalHeaderView() = default;

void HierarchicalHeaderView::set_header_model(QStandardItemModel* model) { d->header = QPointer(model); }

QStandardItemModel* HierarchicalHeaderView::header_model() const { return d->header ? d->header->data() : nullptr; }

int HierarchicalHeaderView::hovered_section() const { return d->hovered; }

int HierarchicalHeaderView::pressed_section() const { return d->pressed; }

// Section whose leaf cell lies under the position, or -1 over a parent caption, outside the
// sections or without a header model. With two parent levels 20 high, y = 35 is below the first
// sum of 20 but above the second of 40, so it gives -1; y = 45 gives the section.
int HierarchicalHeaderView::hit_test(const QPoint& position) const {
  const int section = logicalIndexAt(position);
  const QModelIndex leaf = d->leaf(section);
  if (!leaf.isValid()) return -1;
  const QModelIndexList chain = ancestor_chain(leaf);
  const QStyleOptionHeader opt = d->style_option(section);
  int sum = 0;
  for (int k = 0; k + 1 < int(chain.size()); ++k) {
    sum += d->cell_size(chain[k], opt).height();
    if (position.y() < sum) return -1;
  }
  return section;
}

// A resize changes the extent of the captions shared with earlier sections, so those are repainted
// too. A leaf at top level has index -1 in the empty list, and the loop does not run.
void HierarchicalHeaderView::OnSectionResized(int section) {
  if (isSectionHidden(section)) return;
  const QModelIndex leaf = d->leaf(section);
  if (!leaf.isValid()) return;
  const int i = int(leaves_below(top_level(leaf)).indexOf(leaf));
  const int w = viewport()->width();
  const int h = viewport()->height();
  for (int k = 1; k <= i; ++k) {
    const int s = section - k;
    const int p = sectionViewportPosition(s);
    if (orientation() == Qt::Horizontal) {
      if (isRightToLeft())
        viewport()->update(QRect(0, 0, sectionSize(s) + p, h));
      else
        viewport()->update(QRect(p, 0, w - p, h));
    } else {
      viewport()->update(QRect(0, p, w, h - p));
    }
  }
}

bool HierarchicalHeaderView::event(QEvent* e) {
  auto repaint_section = [this](int s) {
    if (s != -1) updateSection(s);
  };
  switch (e->type()) {
    case QEvent::Leave:
    case QEvent::HoverLeave:
      // The old section is repainted before its number is overwritten; the update is only
      // scheduled, so painting sees the new state.
      repaint_section(d->hovered);
      d->hovered = -1;
      break;
    case QEvent::HoverEnter:
      d->hovered = hit_test(static_cast<QHoverEvent*>(e)->position().toPoint());
      repaint_section(d->hovered);
      break;
    case QEvent::HoverMove: {
      const int s = hit_test(static_cast<QHoverEvent*>(e)->position().toPoint());
      if (s != d->hovered) {
        repaint_section(d->hovered);
        d->hovered = s;
        repaint_section(s);
      }
      break;
    }
    default:
      break;
  }
  // Calls QAbstractItemView directly, so QHeaderView's own event handling does not run; hover is
  // tracked above.
  return QAbstractItemView::event(e);
}

void HierarchicalHeaderView::mousePressEvent(QMouseEvent* e) {
  d->pressed = hit_test(e->position().toPoint());
  // A press on a parent caption never reaches QHeaderView, so it cannot start sorting, resizing or
  // selecting there.
  if (d->pressed == -1) {
    e->ignore();
    return;
  }
  QHeaderView::mousePressEvent(e);
}

void HierarchicalHeaderView::mouseMoveEvent(QMouseEvent* e) {
  // Followed only while a press is in progress; otherwise plain mouse movement would mark sections
  // as pressed.
  if (d->pressed != -1) d->pressed = hit_test(e->position().toPoint());
  QHeaderView::mouseMoveEvent(e);
}

void HierarchicalHeaderView::mouseReleaseEvent(QMouseEvent* e) {
  if (d->pressed == -1) {
    e->ignore();
    return;
  }
  // Cleared before the base class runs, so anything it triggers on release already finds no
  // pressed section.
  d->pressed = -1;
  QHeaderView::mouseReleaseEvent(e);
}

void HierarchicalHeaderView::paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const {
  const QModelIndex leaf = d->leaf(logicalIndex);
  if (!rect.isValid() || !leaf.isValid()) {
    QHeaderView::paintSection(painter, rect, logicalIndex);
    return;
  }
  const QStyleOptionHeader base = d->style_option(logicalIndex);
  const QPointF origin = painter->brushOrigin();
  const bool horizontal = orientation() == Qt::Horizontal;
  int running = horizontal ? rect.top() : rect.left();
  const QModelIndexList chain = ancestor_chain(leaf);
  for (const QModelIndex& cell : chain) {
    QStyleOptionHeader opt(base);
    if (cell == leaf) {
      if (isSortIndicatorShown() && sortIndicatorSection() == logicalIndex)
        opt.sortIndicator = sortIndicatorOrder() == Qt::AscendingOrder ? QStyleOptionHeader::SortDown
                                                                        : QStyleOptionHeader::SortUp;
      if (logicalIndex == d->hovered) opt.state |= QStyle::State_MouseOver;
      if (logicalIndex == d->pressed) opt.state |= QStyle::State_Sunken;
    } else {
      // These states describe a single section, while a parent caption spans several.
      opt.state &= ~(QStyle::State_On | QStyle::State_Sunken);
    }
    d->paint_cell(painter, cell, leaf, logicalIndex, opt, rect, running);
    // Must be measured with the same option as in paint_cell, or the cells would overlap or leave
    // gaps. With parents 20 and 20 high in a header of 70, the leaf starts at 40 and gets 30.
    const QSize size = d->cell_size(cell, base);
    running += horizontal ? size.height() : size.width();
  }
  painter->setBrushOrigin(origin);
}

// Adds up the chain across the header only; along it the leaf alone decides. In a horizontal
// header a leaf of 60x22 under a parent of 90x20 gives 60x42.
QSize HierarchicalHeaderView::sectionSizeFromContents(int logicalIndex) const {
  const QModelIndex leaf = d->leaf(logicalIndex);
  if (!d->model() || !leaf.isValid()) return QHeaderView::sectionSizeFromContents(logicalIndex);
  const QStyleOptionHeader opt = d->style_option(logicalIndex);
  QSize size = d->cell_size(leaf, opt);
  for (QModelIndex a = leaf.parent(); a.isValid(); a = a.parent()) {
    const QSize s = d->cell_size(a, opt);
    if (orientation() == Qt::Horizontal)
      size.rheight() += s.height();
    else
      size.rwidth() += s.width();
  }
  return size;
}

HierarchicalHeaderView* HierarchicalHeaderViewFactory::create(Qt::Orientation orientation, QWidget* parent) const {
  // A given parent owns the new view; without one the caller does.
  return new HierarchicalHeaderView(orientation, parent);
}

void install_hierarchical_header(QHeaderView* view, QAbstractItemModel* table_model,
                                 QStandardItemModel* header_model) {
  // Any other kind of header is left untouched.
  auto* header = dynamic_cast<HierarchicalHeaderView*>(view);
  if (!header) return;
  header->setModel(table_model);
  header->set_header_model(header_model);
  // The sections are the table model's: initialising only as many as the header model has
  // top-level cells would drop every section past them.
  const int count =
      header->orientation() == Qt::Horizontal ? table_model->columnCount() : table_model->rowCount();
  // The range is inclusive, so five columns give 0 to 4, and an empty table initialises nothing.
  if (count >= 1) header->initialise_sections(0, count - 1);
}

}  // namespace quorlitex
