/*
 * Adapts stock Qt widgets, trees, a sortable model and an item delegate by overriding a few of
 * their handlers. Some overrides emit a signal and then pass the event to the Qt base class;
 * others replace the base behaviour and accept or ignore the event themselves. Hover tips share
 * one path: a mouse move stores the position and restarts a timer, whose timeout shows the tip.
 * Sorting runs from the header's indicator signal through cycle_sort_indicator into sort, whose
 * item comparisons go back to the model.
 */
#include "QuorlitexGUI/src/Standalone/GUI/controls/CustomWidgets.h"

#include <QAction>
#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFocusEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QRegularExpression>
#include <QSignalBlocker>
#include <QStyle>
#include <QTextDocument>
#include <QToolTip>
#include <QUrl>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace {

// Rounds to the nearest pixel, where a plain cast would cut off the fraction: 10.6 becomes 11 and
// not 10.
QPoint rounded(const QPointF& p) {
  return QPoint(static_cast<int>(std::round(p.x())), static_cast<int>(std::round(p.y())));
}

// The position (0, 0) means that no tip is wanted. While another tip is visible the timer is left
// running, so a later timeout can try again; it stops once this tip is shown.
void show_tip_at(QWidget* widget, QPoint& position, QTimer& timer) {
  if (position == QPoint(0, 0) || QToolTip::isVisible()) return;
  // No widget and an empty rectangle leave the tip untied to an area, and -1 lets Qt choose how
  // long it stays.
  QToolTip::showText(position, widget->toolTip(), nullptr, QRect(), -1);
  timer.stop();
}

}  // namespace

// Translates the pattern into an anchored regular expression, so the whole text must match and
// case counts: "*.txt" matches "dir/a.txt" but neither "a.txt.bak" nor "a.TXT". A pattern that
// gives an invalid expression matches nothing.
bool wildcard_match(const QString& pattern, const QString& text) {
  // "*" and "?" match any characters, "/" included; "[...]" is a character set.
  QString re;
  for (qsizetype i = 0; i < pattern.size(); ++i) {
    const QChar c = pattern[i];
    if (c == '*') {
      re += ".*";
    } else if (c == '?') {
      re += '.';
    } else if (c == '[') {
      const qsizetype close = pattern.indexOf(']', i + 1);
      // Without a closing bracket, the opening one is an ordinary character.
      if (close < 0) {
        re += "\\[";
      } else {
        QString set = pattern.mid(i + 1, close - i - 1);
        // A leading "!" negates the set, so "[!a-c]" becomes "[^a-c]". Backslashes are doubled to
        // stand for themselves and not start an escape.
        if (set.startsWith('!')) set[0] = '^';
        re += '[' + set.replace("\\", "\\\\") + ']';
        // Moves to the closing bracket; the loop's increment then steps past it.
        i = close;
      }
    } else {
      re += QRegularExpression::escape(QString(c));
    }
  }
  return QRegularExpression(QRegularExpression::anchoredPattern(re)).match(text).hasMatch();
}

// Reacts to the press of any mouse button, not to the release.
void ClickableLabel::mousePressEvent(QMouseEvent* event) {
  Q_EMIT clicked();
  QLabel::mousePressEvent(event);
}

void CommentEdit::focusOutEvent(QFocusEvent* event) {
  Q_EMIT focusOut();
  QPlainTextEdit::focusOutEvent(event);
}

// Up and Down are reported through clicked() and go no further: the line edit does not handle
// them, and accepting the event keeps it from the parent.
void CompleterEdit::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Up || event->key() == Qt::Key_Down) {
    event->accept();
    Q_EMIT clicked();
    return;
  }
  QLineEdit::keyPressEvent(event);
}

// ---- FileLineEdit ----

FileLineEdit::FileLineEdit(QWidget* parent) : QLineEdit(parent) { setAcceptDrops(true); }

void FileLineEdit::setAcceptedFiles(const QStringList& accepted, int most) {
  patterns = accepted;
  maximum = most;
}

// One file that matches no pattern rejects the whole drop, as does a count above the maximum. An
// empty pattern list accepts any URLs within that count.
bool FileLineEdit::accepts(const QMimeData* data) const {
  if (!data || !data->hasUrls()) return false;
  const QList<QUrl> urls = data->urls();
  if (urls.isEmpty() || urls.size() > maximum) return false;
  if (patterns.isEmpty()) return true;
  for (const QUrl& url : urls) {
    // Empty for a URL that is not a local file, which a pattern such as "*.txt" does not match.
    const QString path = url.toLocalFile();
    const bool matched = std::any_of(patterns.begin(), patterns.end(), [&](const QString& p) {
      return wildcard_match(p, path);
    });
    if (!matched) return false;
  }
  return true;
}

void FileLineEdit::dragEnterEvent(QDragEnterEvent* event) {
  if (!accepts(event->mimeData())) {
    event->ignore();
    return;
  }
  event->setDropAction(event->proposedAction());
  event->accept();
}

void FileLineEdit::dropEvent(QDropEvent* event) {
  if (!accepts(event->mimeData())) return;
  QStringList paths;
  for (const QUrl& url : event->mimeData()->urls()) paths << url.toLocalFile();
  // Two files give "a.txt; b.txt". setText does not emit textEdited, so drop() is what tells
  // listeners of the user's action, and it comes afterwards so that they read the new text.
  setText(paths.join("; "));
  Q_EMIT drop();
}

// ---- delayed tool tips ----

InfoLabel::InfoLabel(QWidget* parent) : QLabel(parent) {
  // Without tracking, moves arrive only while a button is held, and hovering would not start the
  // timer.
  setMouseTracking(true);
  timer.setInterval(250);
  connect(&timer, &QTimer::timeout, this, &InfoLabel::show_tip);
}

bool InfoLabel::event(QEvent* event) {
  // Qt's own tip request is swallowed, so that the tip comes only from the timer.
  if (event->type() == QEvent::ToolTip) {
    event->accept();
    return true;
  }
  return QLabel::event(event);
}

void InfoLabel::mouseMoveEvent(QMouseEvent* event) {
  position = rounded(event->globalPosition());
  // Starting a running timer restarts it, so the tip appears only after the mouse has rested for
  // 250 ms.
  timer.start();
  QLabel::mouseMoveEvent(event);
}

void InfoLabel::leaveEvent(QEvent* event) {
  // Clears the position as well as the timer, so a call of show_tip after leaving shows nothing.
  position = QPoint(0, 0);
  timer.stop();
  QLabel::leaveEvent(event);
}

void InfoLabel::show_tip() { show_tip_at(this, position, timer); }

InfoTool::InfoTool(QWidget* parent) : QToolButton(parent) {
  setMouseTracking(true);
  timer.setInterval(250);
  connect(&timer, &QTimer::timeout, this, &InfoTool::show_tip);
}

bool InfoTool::event(QEvent* event) {
  if (event->type() == QEvent::ToolTip) {
    event->accept();
    return true;
  }
  return QToolButton::event(event);
}

void InfoTool::mouseMoveEvent(QMouseEvent* event) {
  position = rounded(event->globalPosition());
  timer.start();
  QToolButton::mouseMoveEvent(event);
}

// A press drops the pending tip; the next mouse move starts the wait again.
void InfoTool::mousePressEvent(QMouseEvent* event) {
  position = QPoint(0, 0);
  timer.stop();
  QToolButton::mousePressEvent(event);
}

void InfoTool::leaveEvent(QEvent* event) {
  position = QPoint(0, 0);
  timer.stop();
  QToolButton::leaveEvent(event);
}

void InfoTool::show_tip() { show_tip_at(this, position, timer); }

// ---- trees ----

void TabulatorTree::setModel(QAbstractItemModel* model) {
  // Null for any model that is not a QStandardItemModel; moveCursor then leaves everything to
  // QTreeView.
  items = qobject_cast<QStandardItemModel*>(model);
  QTreeView::setModel(model);
}

// A stop is a visible cell with an editable item. A cell without an item is not a stop.
bool TabulatorTree::is_stop(int row, int column) const {
  if (isColumnHidden(column)) return false;
  const QStandardItem* item = items->item(row, column);
  return item && item->isEditable();
}

// Searches rightwards, including the starting column. A start past the last column finds nothing,
// so callers may pass current column + 1 unchecked; last_stop accepts -1 in the same way.
std::optional<int> TabulatorTree::first_stop(int row, int from) const {
  for (int c = from; c < items->columnCount(); ++c) {
    if (is_stop(row, c)) return c;
  }
  return std::nullopt;
}

std::optional<int> TabulatorTree::last_stop(int row, int from) const {
  for (int c = from; c >= 0; --c) {
    if (is_stop(row, c)) return c;
  }
  return std::nullopt;
}

// Moves between editable cells for Tab, Backtab, Home and End. If only columns 1 and 2 are
// editable, MoveNext goes from row 0, column 2 to row 1, column 1, and MovePrevious goes back the
// same way. Just one neighbouring row is searched; if it has no stop, the cursor stays where it
// is. Home and End look only at the first and the last row and fall back to QTreeView when there
// is no stop.
QModelIndex TabulatorTree::moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) {
  if (!items) return QTreeView::moveCursor(action, modifiers);
  const QModelIndex current = currentIndex();
  const int rows = items->rowCount();
  const int columns = items->columnCount();
  switch (action) {
    case MoveNext: {
      if (!current.isValid()) break;
      const int row = current.row();
      if (auto c = first_stop(row, current.column() + 1)) return items->index(row, *c);
      if (row + 1 < rows) {
        if (auto c = first_stop(row + 1, 0)) return items->index(row + 1, *c);
      }
      return current;
    }
    case MovePrevious: {
      if (!current.isValid()) break;
      const int row = current.row();
      if (auto c = last_stop(row, current.column() - 1)) return items->index(row, *c);
      if (row > 0) {
        if (auto c = last_stop(row - 1, columns - 1)) return items->index(row - 1, *c);
      }
      return current;
    }
    case MoveHome:
      if (rows > 0) {
        if (auto c = first_stop(0, 0)) return items->index(0, *c);
      }
      break;
    case MoveEnd:
      if (rows > 0) {
        if (auto c = last_stop(rows - 1, columns - 1)) return items->index(rows - 1, *c);
      }
      break;
    default: break;
  }
  return QTreeView::moveCursor(action, modifiers);
}

// Accepts a drag whatever it carries. None of the four drag handlers calls QTreeView, so its drop
// indicator, automatic scrolling and insertion into the model do not take place.
void NetTree::dragEnterEvent(QDragEnterEvent* event) {
  event->setDropAction(event->proposedAction());
  event->accept();
}

void NetTree::dragMoveEvent(QDragMoveEvent* event) {
  event->setDropAction(event->proposedAction());
  event->accept();
}

void NetTree::dragLeaveEvent(QDragLeaveEvent* event) { event->accept(); }

void NetTree::dropEvent(QDropEvent* event) {
  event->setDropAction(event->proposedAction());
  event->accept();
}

void PartsTree::keyPressEvent(QKeyEvent* event) {
  // Needs Ctrl alone, so Ctrl+Shift+A still reaches QTreeView. The signal replaces the view's own
  // select-all, and ignoring the event lets it travel on to the parent.
  if (event->key() == Qt::Key_A && event->modifiers() == Qt::ControlModifier) {
    event->ignore();
    Q_EMIT doSelectAll();
    return;
  }
  QTreeView::keyPressEvent(event);
}

void RightDock::resizeEvent(QResizeEvent* event) {
  // The dock already has its new size when this event arrives, so slots can read it.
  Q_EMIT resizeDock();
  QDockWidget::resizeEvent(event);
}

// Keeps Left, Right, Tab and Backtab inside the current row, one column per step. At column 0 or
// the last column the current index is returned, so the cursor does not jump to another row. Other
// actions, or a missing current cell, go to QTreeView.
QModelIndex RowTree::moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) {
  const QModelIndex current = currentIndex();
  QAbstractItemModel* m = model();
  if (m && current.isValid()) {
    if (action == MoveLeft || action == MovePrevious) {
      return current.column() == 0 ? current : m->index(current.row(), current.column() - 1);
    }
    if (action == MoveRight || action == MoveNext) {
      const int last = m->columnCount() - 1;
      return current.column() >= last ? current
                                      : m->index(current.row(), current.column() + 1);
    }
  }
  return QTreeView::moveCursor(action, modifiers);
}

// An ignored event passes to the parent, so the wheel can scroll the surrounding area and leaves
// the selection alone. Keys are handed on in the same way.
void StrongSelectionCombo::wheelEvent(QWheelEvent* event) { event->ignore(); }
void StrongSelectionCombo::keyPressEvent(QKeyEvent* event) { event->ignore(); }
void StrongSelectionCombo::keyReleaseEvent(QKeyEvent* event) { event->ignore(); }

// ---- sorting ----

bool SortableItem::operator<(const QStandardItem& other) const {
  // An item outside a model has a null model(), for which the cast gives null, and the standard
  // comparison is used.
  if (const auto* m = dynamic_cast<const SortableModel*>(model())) return m->less(*this, other);
  return QStandardItem::operator<(other);
}

SortableModel::SortableModel(QHeaderView* header, Comparator comparator)
    : header(header), comparator(std::move(comparator)) {
  // The header is optional; without one, sorting is started only by calling cycle_sort_indicator
  // directly.
  if (header) {
    QObject::connect(header, &QHeaderView::sortIndicatorChanged, this,
                     [this](int section, Qt::SortOrder) {
                       // cycle_sort_indicator sets the header's indicator, which would emit this
                       // same signal again and advance the state twice for one click.
                       const QSignalBlocker block_header(this->header);
                       const QSignalBlocker block_model(this);
                       cycle_sort_indicator(section);
                     });
  }
}

// Steps through three states per column: 1 ascending, 2 descending, 0 ascending with the indicator
// hidden. Repeated clicks on a newly chosen column give 1, 2, 0, 1, and another column starts
// again at 1. Passing -1 repeats the current sort without a step.
void SortableModel::cycle_sort_indicator(int c) {
  if (c != -1) {
    if (c == column) {
      state = (state + 1) % 3;
    } else {
      column = c;
      state = 1;
    }
  }
  if (state == 0) {
    sort(column, Qt::AscendingOrder);
    if (header) header->setSortIndicatorShown(false);
  } else {
    const Qt::SortOrder order = state == 1 ? Qt::AscendingOrder : Qt::DescendingOrder;
    sort(column, order);
    if (header) {
      header->setSortIndicator(column, order);
      header->setSortIndicatorShown(true);
    }
  }
}

// ---- colour delegate ----

QColor ColorStyleDelegate::scale_brightness(const QColor& color, double factor) {
  int h, s, v;
  color.getHsv(&h, &s, &v);
  // The product is cut to a whole number and limited: a value of 200 gives 150 with factor 0.75,
  // and 280, limited to 255, with 1.4.
  const int scaled = std::clamp(static_cast<int>(v * factor), 0, 255);
  // The result is fully opaque, whatever the alpha of the input.
  return QColor::fromHsv(h, s, scaled, 255);
}

// Takes the colour from the foreground role in mode 2 and from the background role otherwise. Mode
// 1 fills the cell with it; other modes write the text in it. An item without that colour is
// painted the standard way, before the painter state is saved.
void ColorStyleDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                               const QModelIndex& index) const {
  const QVariant data = index.data(mode == 2 ? Qt::ForegroundRole : Qt::BackgroundRole);
  if (!data.isValid()) {
    QStyledItemDelegate::paint(painter, option, index);
    return;
  }
  painter->save();
  QStyleOptionViewItem opt = option;
  initStyleOption(&opt, index);
  QColor color = data.value<QColor>();
  QStyle* style = opt.widget ? opt.widget->style() : QApplication::style();
  const bool enabled = opt.state & QStyle::State_Enabled;
  const bool selected = opt.state & QStyle::State_Selected;
  const bool hovered = opt.state & QStyle::State_MouseOver;
  const bool left = opt.displayAlignment & Qt::AlignLeft;
  const bool has_icon = !opt.icon.isNull() && opt.decorationSize.isValid();
  if (mode == 1) {
    // The factors multiply: an enabled cell that is selected and hovered gets 0.8 * 0.9 = 0.72, so
    // a brightness of 200 becomes 144.
    double factor = enabled ? 1.0 : 0.75;
    if (selected) factor *= 0.8;
    if (hovered) factor *= 0.9;
    color = scale_brightness(color, factor);
    if (selected || hovered) {
      // Styles paint a selected item with the highlight brush, so it is replaced by the darkened
      // cell colour to keep that colour visible.
      opt.palette.setBrush(QPalette::Highlight, color);
      opt.palette.setBrush(QPalette::HighlightedText, opt.palette.brush(QPalette::Text));
    }
    opt.backgroundBrush = color;
    const Qt::Alignment alignment = opt.displayAlignment;
    opt.displayAlignment = Qt::AlignLeft | Qt::AlignVCenter;
    style->drawPrimitive(QStyle::PE_PanelItemViewItem, &opt, painter, opt.widget);
    // The item's own alignment is needed again for the text rectangle and the text itself.
    opt.displayAlignment = alignment;
    QRect text_rect = style->subElementRect(QStyle::SE_ItemViewItemText, &opt, opt.widget);
    if (left) text_rect.setLeft(text_rect.left() + 3);
    if (!enabled) {
      // Scaling brightens dark grey text, but pure black has brightness 0 and stays black.
      const QColor text = scale_brightness(opt.palette.color(QPalette::Text), 1.4);
      opt.palette.setColor(QPalette::Text, text);
    }
    if (has_icon) {
      const QPixmap pixmap = opt.icon.pixmap(opt.decorationSize);
      // The panel primitive draws only the background, so icon and text are placed by hand. With
      // an icon 16 pixels wide, the text starts 21 pixels further in.
      const QRect icon_rect = QStyle::alignedRect(opt.direction, Qt::AlignLeft | Qt::AlignVCenter,
                                                  opt.decorationSize, text_rect);
      painter->drawPixmap(icon_rect.topLeft(), pixmap);
      text_rect.setLeft(text_rect.left() + opt.decorationSize.width() + 5);
    }
    style->drawItemText(painter, text_rect, static_cast<int>(opt.displayAlignment), opt.palette,
                        enabled, opt.text, QPalette::Text);
  } else {
    const QString text = opt.text;
    // The style draws the background and the icon from an option without text; otherwise the text
    // would appear twice, once in the standard colour.
    opt.text.clear();
    style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, opt.widget);
    if (!enabled) color = scale_brightness(color, 0.6);
    // drawItemText takes its pen from a palette role, so the colour is lent to Highlight. This has
    // to follow drawControl, or a selected row would get it as its background.
    opt.palette.setBrush(QPalette::Highlight, color);
    int shift = left ? 3 : 0;
    // An icon 16 pixels wide shifts left-aligned text by 25 pixels and other text by 23; without
    // an icon the shift is 3 or 0.
    if (has_icon) shift = opt.decorationSize.width() + (left ? 9 : 7);
    const QRect text_rect = opt.rect.adjusted(shift, 0, 0, 0);
    style->drawItemText(painter, text_rect, static_cast<int>(opt.displayAlignment), opt.palette,
                        enabled, text, QPalette::Highlight);
  }
  painter->restore();
}

namespace quorlitex {

// Text that already looks rich is returned unchanged. Plain text is escaped before it is wrapped,
// so a "<" in it is displayed and not read as a tag. Qt breaks long lines in rich tips, which it
// does not do in plain ones.
QString to_rich_tool_tip(const QString& text) {
  if (Qt::mightBeRichText(text)) return text;
  return "<qt>" + text.toHtmlEscaped() + "</qt>";
}

// With rich false the text is set as it stands, and Qt decides from its content how to show it.
void set_tool_tip(QWidget* widget, const QString& text, bool rich) {
  widget->setToolTip(rich ? to_rich_tool_tip(text) : text);
}

void set_tool_tip(QAction* action, const QString& text, bool rich) {
  action->setToolTip(rich ? to_rich_tool_tip(text) : text);
}

void set_tool_tip(QStandardItem* item, const QString& text) { item->setToolTip(text); }

}  // namespace quorlitex
