#pragma once
// Holds back restyling while a panel is assembled.

#include <QEvent>
#include <QObject>
#include <QPointer>
#include <QWidget>

#include <map>
#include <utility>
#include <vector>

namespace quorlitex {

// While alive, the style, font and palette change events sent to widgets of the GUI thread are
// held, and on its end each widget that is still there gets each kind it was sent once, in the
// order they first came. Under the program's style sheet every move of a widget into a new
// parent restyles its whole subtree, and an item view or combo box then measures all of its
// rows: a panel built from the inside out would measure them once per level. The widgets end
// as if every event had reached them. Scopes nest: an inner one's events are held by the outer.
class DeferredRestyle : public QObject {
 public:
  DeferredRestyle();
  ~DeferredRestyle() override;
  DeferredRestyle(const DeferredRestyle&) = delete;
  DeferredRestyle& operator=(const DeferredRestyle&) = delete;

  // The events held so far (each widget and kind counted once).
  std::size_t held() const { return m_held.size(); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  struct Held {
    QPointer<QWidget> widget;
    QEvent::Type type;
  };
  std::vector<Held> m_held;
  // Where a widget's kind is in m_held; an entry whose widget has gone is taken over.
  std::map<std::pair<const QObject*, int>, std::size_t> m_index;
};

}  // namespace quorlitex
