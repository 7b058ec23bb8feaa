#include "QuorlitexGUI/src/Standalone/GUI/qt/CellSizeDelegate.h"

#include <QApplication>
#include <QHashFunctions>
#include <QStyle>
#include <QWidget>

namespace quorlitex {

QSize CellSizeDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
  if (m_measures == 0) return QStyledItemDelegate::sizeHint(option, index);
  // As QStyledItemDelegate: the model's own hint, else the style's size of the cell's option.
  const QVariant hint = index.data(Qt::SizeHintRole);
  if (hint.isValid()) return qvariant_cast<QSize>(hint);
  Look look{option};
  initStyleOption(&look.option, index);
  const auto found = m_sizes.find(look);
  if (found != m_sizes.end()) return found->second;
  const QWidget* widget = option.widget;
  const QStyle* style = widget ? widget->style() : QApplication::style();
  const QSize size = style->sizeFromContents(QStyle::CT_ItemViewItem, &look.option, QSize(), widget);
  ++m_styled;
  m_sizes.emplace(std::move(look), size);
  return size;
}

CellSizeDelegate::Measure::Measure(const CellSizeDelegate* delegate) : m_delegate(delegate) {
  if (m_delegate) ++m_delegate->m_measures;
}

CellSizeDelegate::Measure::~Measure() {
  if (!m_delegate) return;
  if (--m_delegate->m_measures == 0) m_delegate->m_sizes.clear();
}

std::size_t CellSizeDelegate::LookHash::operator()(const Look& look) const {
  const QStyleOptionViewItem& o = look.option;
  return qHashMulti(0, o.text, o.rect.width(), o.rect.height(), o.features.toInt(), o.icon.cacheKey(), o.font);
}

// The font metrics are left out: initStyleOption makes them of the cell's font, and the
// view's own are those of its font, so equal fonts have equal metrics (metrics made anew for
// a cell never compare equal).
bool CellSizeDelegate::Look::operator==(const Look& other) const {
  const QStyleOptionViewItem& a = option;
  const QStyleOptionViewItem& b = other.option;
  return a.version == b.version && a.type == b.type && a.state == b.state && a.direction == b.direction &&
         a.rect == b.rect && a.palette == b.palette &&
         a.styleObject == b.styleObject && a.displayAlignment == b.displayAlignment &&
         a.decorationAlignment == b.decorationAlignment && a.textElideMode == b.textElideMode &&
         a.decorationPosition == b.decorationPosition && a.decorationSize == b.decorationSize &&
         a.font == b.font && a.showDecorationSelected == b.showDecorationSelected && a.features == b.features &&
         a.locale == b.locale && a.widget == b.widget && a.checkState == b.checkState &&
         a.icon.cacheKey() == b.icon.cacheKey() && a.text == b.text && a.viewItemPosition == b.viewItemPosition &&
         a.backgroundBrush == b.backgroundBrush;
}

}  // namespace quorlitex
