#pragma once
// Keeps the program's windows from laying out and repainting while a worker owns the session.

#include <QEvent>
#include <QObject>
#include <QPointer>
#include <QSize>
#include <QWidget>

#include <map>
#include <set>
#include <vector>

namespace quorlitex {

// While frozen, every visible top-level widget except `keep` (the progress dialog) has its
// updates disabled, and the layout requests sent to it and its children and the resizes of
// the window itself (a window manager may still resize it) are held: item views would
// otherwise ask their models, and the 3D view its scene, which read the session the worker is
// changing. Freezing paints what is due in the windows first (their disabled look), and only
// that; thawing enables the updates again (a full repaint), hands each resized window its
// last resize and sends every held layout request once. A window shown while frozen is not touched. The GUI thread only.
class WindowFreeze : public QObject {
 public:
  explicit WindowFreeze(const QWidget* keep);
  ~WindowFreeze() override;
  WindowFreeze(const WindowFreeze&) = delete;
  WindowFreeze& operator=(const WindowFreeze&) = delete;

  // Both may be called repeatedly: a thawed freeze may freeze again (after a request the
  // worker waited for), and an idle one does nothing.
  void freeze();
  void thaw();
  bool frozen() const { return m_frozen; }
  // The widgets whose layout requests are held now.
  std::size_t held() const { return m_held.size(); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  bool in_frozen_window(const QWidget& widget) const;

  const QWidget* m_keep;
  bool m_frozen = false;
  std::vector<QPointer<QWidget>> m_windows;  // the windows whose updates this freeze disabled
  std::set<const QWidget*> m_window_set;
  // A frozen window's size before the first resize held for it.
  std::map<const QWidget*, QSize> m_resized;
  // Keyed by address: an entry whose widget has gone is taken over by a new one there.
  std::map<const QObject*, QPointer<QWidget>> m_held;
};

}  // namespace quorlitex
