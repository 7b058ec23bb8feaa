#pragma once
// An item delegate whose size hints are worked out once per look of a cell while a view
// measures its rows.

#include <QStyledItemDelegate>

#include <cstddef>
#include <unordered_map>

namespace quorlitex {

// Sizes its cells as QStyledItemDelegate does. While a Measure of it is alive, cells that
// look alike (the same style option after initStyleOption: text, font, icon, alignment,
// features, state, rect, palette and the rest, all but the index) are sized by the style
// once and answered again: a column measure over a thousand rows of a few distinct values
// lays out a few texts instead of a thousand. Outside a Measure nothing is kept.
class CellSizeDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

  // Keeps sizes for its lifetime; nests (the outermost one's end forgets them).
  class Measure {
   public:
    explicit Measure(const CellSizeDelegate* delegate);
    ~Measure();
    Measure(const Measure&) = delete;
    Measure& operator=(const Measure&) = delete;

   private:
    const CellSizeDelegate* m_delegate;
  };

  // The style's sizings while measures ran, for checks.
  std::size_t styled() const { return m_styled; }

 private:
  struct Look;
  struct LookHash {
    std::size_t operator()(const Look& look) const;
  };
  struct Look {
    QStyleOptionViewItem option;
    bool operator==(const Look& other) const;
  };

  mutable int m_measures = 0;
  mutable std::unordered_map<Look, QSize, LookHash> m_sizes;
  mutable std::size_t m_styled = 0;
};

}  // namespace quorlitex
