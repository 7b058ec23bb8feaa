#pragma once
// Holds back restyling while a panel is assembled.

#include <QEvent>
#include <QObject>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <map>
#include <utility>
#include <vector>

class QAbstractItemModel;
class QAbstractItemView;
class QStyle;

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

  // The number of the replay now sending held events on this thread (each replay has its own),
  // 0 while none runs.
  static std::uint64_t replay_running();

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

// An item view's column widths measured while a replay runs, answered again for the rest of
// it. A replay sends the view, its viewport and its header each kind of event it was held,
// and each of them makes the view measure its resize-to-contents columns anew over its rows
// (up to the header's precision), with nothing in between that changes what they measure.
// Outside a replay, after any change of the view's model (follow(), forget()) and when
// the view's font, style, icon size, viewport height or scroll position differ, the view
// measures as ever.
class ReplayColumnWidths {
 public:
  ReplayColumnWidths() = default;
  ~ReplayColumnWidths();
  ReplayColumnWidths(const ReplayColumnWidths&) = delete;
  ReplayColumnWidths& operator=(const ReplayColumnWidths&) = delete;

  int width(const QAbstractItemView& view, int column, const std::function<int(int)>& measure);
  void forget() { m_widths.clear(); }
  // forget() on every change of the model's rows, columns, data or layout, for as long as
  // both this and context live (a model may still signal while its view's members go).
  void follow(const QAbstractItemModel& model, const QObject* context);

  // The measures taken, all and those while a replay ran, for checks.
  std::size_t measured() const { return m_measured; }
  std::size_t replay_measured() const { return m_replay_measured; }

 private:
  struct State {
    std::uint64_t replay = 0;
    QString font;
    const QStyle* style = nullptr;
    QSize icons;
    int viewport_height = 0;
    int scroll = 0;
    bool operator==(const State&) const = default;
  };
  State m_state;
  std::map<int, int> m_widths;
  std::size_t m_measured = 0;
  std::size_t m_replay_measured = 0;
  std::vector<QMetaObject::Connection> m_follows;
};

}  // namespace quorlitex
