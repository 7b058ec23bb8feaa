/*
 * Catches style, font and palette changes with a filter on the application object and sends them
 * again when the scope ends. The filter appends each first arrival to m_held and uses m_index to
 * spot repeats; the destructor walks that list under a fresh replay number. ReplayColumnWidths
 * reads the number through replay_running() and answers from its stored widths while neither the
 * number nor the view's look has changed.
 */
#include "QuorlitexGUI/src/Standalone/GUI/qt/DeferredRestyle.h"

#include <QAbstractItemView>
#include <QCoreApplication>
#include <QScrollBar>
#include <QThread>

namespace quorlitex {

namespace {
bool is_restyle(QEvent::Type type) {
  return type == QEvent::StyleChange || type == QEvent::FontChange || type == QEvent::PaletteChange;
}

thread_local std::uint64_t t_replays = 0;
thread_local std::uint64_t t_running = 0;
}  // namespace

std::uint64_t DeferredRestyle::replay_running() { return t_running; }

DeferredRestyle::DeferredRestyle() {
  if (QCoreApplication* app = QCoreApplication::instance()) app->installEventFilter(this);
}

DeferredRestyle::~DeferredRestyle() {
  // The filter goes first: events sent below pass through the application's filters again, and
  // this object would otherwise swallow its own replay. An outer scope's filter still catches
  // them.
  if (QCoreApplication* app = QCoreApplication::instance()) app->removeEventFilter(this);
  const std::vector<Held> held = std::move(m_held);
  m_index.clear();
  // A handler run by this replay may end another scope. If replay 4 sets off replay 5, the saved
  // number puts 4 back afterwards.
  const std::uint64_t outer = t_running;
  t_running = ++t_replays;
  for (const Held& h : held) {
    // Null once the widget is destroyed, which an earlier event in this loop may have caused.
    if (!h.widget) continue;
    QEvent event(h.type);
    QCoreApplication::sendEvent(h.widget, &event);
  }
  t_running = outer;
}

bool DeferredRestyle::eventFilter(QObject* watched, QEvent* event) {
  if (!is_restyle(event->type()) || !watched->isWidgetType() || watched->thread() != thread())
    return QObject::eventFilter(watched, event);
  auto* widget = static_cast<QWidget*>(watched);
  const auto key = std::make_pair(static_cast<const QObject*>(watched), static_cast<int>(event->type()));
  const auto found = m_index.find(key);
  // Comparing the pointer as well as the address matters: QPointer clears itself on destruction,
  // so a new widget at a reused address does not match.
  if (found != m_index.end() && m_held[found->second].widget == widget) return true;
  if (found != m_index.end()) {
    // The widget held before at this address has gone: this is a new one, sent after the rest.
    m_held[found->second].widget = nullptr;
  }
  m_index[key] = m_held.size();
  m_held.push_back({widget, event->type()});
  return true;
}

ReplayColumnWidths::~ReplayColumnWidths() {
  // The connected lambdas capture this, while their context object may live longer.
  for (const QMetaObject::Connection& c : m_follows) QObject::disconnect(c);
}

void ReplayColumnWidths::follow(const QAbstractItemModel& model, const QObject* context) {
  const auto forget = [this] { m_widths.clear(); };
  using M = QAbstractItemModel;
  m_follows.push_back(QObject::connect(&model, &M::dataChanged, context, forget));
  m_follows.push_back(QObject::connect(&model, &M::layoutChanged, context, forget));
  m_follows.push_back(QObject::connect(&model, &M::modelReset, context, forget));
  m_follows.push_back(QObject::connect(&model, &M::rowsInserted, context, forget));
  m_follows.push_back(QObject::connect(&model, &M::rowsRemoved, context, forget));
  m_follows.push_back(QObject::connect(&model, &M::rowsMoved, context, forget));
  m_follows.push_back(QObject::connect(&model, &M::columnsInserted, context, forget));
  m_follows.push_back(QObject::connect(&model, &M::columnsRemoved, context, forget));
  m_follows.push_back(QObject::connect(&model, &M::columnsMoved, context, forget));
}

int ReplayColumnWidths::width(const QAbstractItemView& view, int column, const std::function<int(int)>& measure) {
  const std::uint64_t replay = DeferredRestyle::replay_running();
  if (replay == 0) {
    m_widths.clear();
    ++m_measured;
    return measure(column);
  }
  const QScrollBar* bar = view.verticalScrollBar();
  // The replay number is part of the state, so widths from an earlier replay are dropped even when
  // the view looks the same.
  State now{replay, view.font().key(), view.style(), view.iconSize(), view.viewport()->height(),
            bar ? bar->value() : 0};
  if (!(now == m_state)) {
    m_widths.clear();
    m_state = std::move(now);
  }
  const auto found = m_widths.find(column);
  if (found != m_widths.end()) return found->second;
  ++m_measured;
  ++m_replay_measured;
  const int width = measure(column);
  m_widths.emplace(column, width);
  return width;
}

}  // namespace quorlitex
