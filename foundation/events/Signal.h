#pragma once
// Signals and slots: synchronous notifications and single-answer queries.
//
// Every type is a template on one function type F = R(Args...). A signal is itself a slot,
// so it can be connected to another signal of the same signature. A signal with R = void
// calls every connected, unblocked slot in order of their keys (equal keys: in order of
// connection). A signal with a return type has at most one slot and returns its result.
//
// Nothing is locked: a signal and its slots belong to one thread at a time.
//
// Removing entries while the signal is emitting is deferred: the entry is cleared at once
// (so the slot is never called again) and dropped when the outermost emission ends. Owned
// slots that are disconnected, or whose signal is destroyed, during an emission are kept
// alive until that emission ends, so a running callback is never destroyed under itself
// by the signal.

#include <cstdint>
#include <functional>
#include <limits>
#include <list>
#include <set>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "foundation/events/ScopeGuard.h"

namespace KestEventSystem {

// A second connection to a signal with a return type.
class AlreadyConnected : public std::runtime_error {
 public:
  explicit AlreadyConnected(const std::string& message) : std::runtime_error(message) {}
};

// Emission of a signal with a return type that has no slot.
class NoSlotConnected : public std::runtime_error {
 public:
  NoSlotConnected() : std::runtime_error("No Slot Connected.") {}
};

template <class F>
class Slot;
template <class F>
class Signal;

// One connection of a slot to a signal. It is recorded both in the signal and in the slot.
template <class F>
struct Connection {
  Signal<F>* signal = nullptr;
  Slot<F>* slot = nullptr;

  // Throws AlreadyConnected when the signal has a return type and already has a slot.
  void connect() const;
  // Removes the slot from the signal; an owned slot is destroyed. Disconnecting a pair that
  // is no longer connected does nothing (the signal must still exist).
  void disconnect() const;
};

template <class R, class... Args>
class Slot<R(Args...)> {
 public:
  using Signature = R(Args...);
  static constexpr std::uint64_t default_order = std::numeric_limits<std::uint64_t>::max();

  Slot(std::function<Signature> callback, std::uint64_t order = default_order)
      : callback(std::move(callback)), order(order) {}

  // Takes the connections and the callback over; the signals are repointed to this slot.
  Slot(Slot&& other)
      : connections(std::move(other.connections)),
        callback(std::move(other.callback)),
        order(other.order),
        blocked(other.blocked) {
    other.connections.clear();
    other.callback = nullptr;
    for (auto& connection : connections) {
      connection.slot = this;
      connection.signal->replace_slot(&other, this);
    }
  }

  Slot(const Slot&) = delete;
  Slot& operator=(const Slot&) = delete;
  Slot& operator=(Slot&&) = delete;

  virtual ~Slot() {
    while (!connections.empty()) {
      const Connection<Signature> first = connections.front();
      first.signal->detach(first.slot);
    }
  }

  // Blocks the slot for signals without a return type until the guard ends; the guard then
  // unblocks it (also when it was blocked before). The slot must outlive the guard.
  KestUtil::ScopeGuard block_in_scope() {
    blocked = true;
    return KestUtil::ScopeGuard([this] { blocked = false; });
  }

  std::vector<Connection<Signature>> connections;  // in order of connection
  std::function<Signature> callback;               // may be empty: emission then throws
  std::uint64_t order;  // smaller keys are called first; fixed while connected
  bool blocked = false;
};

template <class R, class... Args>
class Signal<R(Args...)> : public Slot<R(Args...)> {
 public:
  using Signature = R(Args...);
  using SlotType = Slot<Signature>;

  // One connection in the signal. The key is copied from the slot when it is connected; an
  // entry whose slot is null was removed during an emission and is skipped.
  struct Entry {
    std::uint64_t order;
    mutable SlotType* slot;
  };
  struct EntryOrder {
    bool operator()(const Entry& a, const Entry& b) const { return a.order < b.order; }
  };

  Signal()
      : SlotType([this](Args... args) -> R { return this->emit(static_cast<Args&&>(args)...); }) {}

  Signal(const Signal&) = delete;
  Signal& operator=(const Signal&) = delete;

  ~Signal() override {
    EmitFrame* outermost = nullptr;
    for (EmitFrame* frame = innermost_frame; frame; frame = frame->outer) {
      frame->signal_destroyed = true;
      outermost = frame;
    }
    innermost_frame = nullptr;
    while (!slots.empty()) {
      SlotType* slot = slots.begin()->slot;
      if (!slot) {
        slots.erase(slots.begin());
        continue;
      }
      std::erase_if(slots, [slot](const Entry& e) { return e.slot == slot; });
      drop_records(slot);
      auto owned = find_owned(slot);
      if (owned != owned_slots.end()) {
        if (outermost) {
          outermost->retired.splice(outermost->retired.end(), owned_slots, owned);
        } else {
          owned_slots.erase(owned);
        }
      }
    }
    if (outermost) {
      outermost->retired.splice(outermost->retired.end(), owned_slots);
    } else {
      while (!owned_slots.empty()) owned_slots.pop_front();
    }
    // The slot part then leaves every signal this one is connected to.
  }

  // Connects a slot, or another signal of the same signature (emitting this one then emits
  // that one). Throws AlreadyConnected for a second slot of a signal with a return type.
  Connection<Signature> connect(SlotType& slot) {
    Connection<Signature> connection{this, &slot};
    connection.connect();
    return connection;
  }

  // Connects a slot that this signal makes from the callable and owns. If the connection is
  // refused, the new slot stays owned, unconnected, until the signal is destroyed.
  Connection<Signature> connect(std::function<Signature> callback) {
    owned_slots.emplace_back(std::move(callback));
    return connect(owned_slots.back());
  }

  // R = void: calls each unblocked slot in order. Otherwise: returns the result of the one
  // slot (blocked or not), or throws NoSlotConnected.
  R emit(Args... args) {
    EmitFrame frame(this);
    if constexpr (std::is_void_v<R>) {
      for (auto it = slots.begin(); it != slots.end(); ++it) {
        SlotType* slot = it->slot;
        if (!slot || slot->blocked) continue;
        slot->callback(static_cast<PassAs<Args>>(args)...);
        if (frame.signal_destroyed) return;
      }
    } else {
      for (const Entry& entry : slots) {
        if (entry.slot) return entry.slot->callback(static_cast<Args&&>(args)...);
      }
      throw NoSlotConnected();
    }
  }

  std::multiset<Entry, EntryOrder> slots;  // equal keys keep the order of insertion
  std::list<SlotType> owned_slots;

 private:
  friend struct Connection<Signature>;
  friend class Slot<Signature>;

  // A by-value parameter is passed as an lvalue so that every slot gets its own copy.
  template <class A>
  using PassAs = std::conditional_t<std::is_rvalue_reference_v<A>, A, A&>;

  // One running emission of this signal, on the emitter's stack.
  struct EmitFrame {
    explicit EmitFrame(Signal* signal) : signal(signal), outer(signal->innermost_frame) {
      signal->innermost_frame = this;
    }
    EmitFrame(const EmitFrame&) = delete;
    EmitFrame& operator=(const EmitFrame&) = delete;
    ~EmitFrame() {
      if (signal_destroyed) return;
      signal->innermost_frame = outer;
      if (!outer) signal->drop_removed_entries();
    }

    Signal* signal;
    EmitFrame* outer;
    bool signal_destroyed = false;
    std::list<SlotType> retired;  // owned slots to destroy when the emission ends
  };

  bool has_connected_slot() const {
    for (const Entry& entry : slots) {
      if (entry.slot) return true;
    }
    return false;
  }

  void add(SlotType* slot) {
    if constexpr (!std::is_void_v<R>) {
      if (has_connected_slot()) {
        throw AlreadyConnected(
            "A signal with a return type can only be connected to exactly one slot.");
      }
    }
    auto& records = slot->connections;
    if (records.size() == records.capacity())
      records.reserve(records.empty() ? 4 : 2 * records.size());
    slots.insert(Entry{slot->order, slot});  // after every entry with a key not greater
    records.push_back(Connection<Signature>{this, slot});
  }

  // Removes every entry of the slot; returns whether there was one.
  bool remove_entries(SlotType* slot) {
    bool found = false;
    for (auto it = slots.begin(); it != slots.end();) {
      if (it->slot != slot) {
        ++it;
        continue;
      }
      found = true;
      if (innermost_frame) {
        it->slot = nullptr;
        has_removed_entries = true;
        ++it;
      } else {
        it = slots.erase(it);
      }
    }
    return found;
  }

  void drop_removed_entries() {
    if (!has_removed_entries) return;
    std::erase_if(slots, [](const Entry& e) { return e.slot == nullptr; });
    has_removed_entries = false;
  }

  void drop_records(SlotType* slot) {
    std::erase_if(slot->connections,
                  [this](const Connection<Signature>& c) { return c.signal == this; });
  }

  typename std::list<SlotType>::iterator find_owned(const SlotType* slot) {
    for (auto it = owned_slots.begin(); it != owned_slots.end(); ++it) {
      if (&*it == slot) return it;
    }
    return owned_slots.end();
  }

  // Disconnects the slot from this signal; an owned slot is destroyed (after the running
  // emission, if there is one).
  void detach(SlotType* slot) {
    remove_entries(slot);
    drop_records(slot);
    auto owned = find_owned(slot);
    if (owned == owned_slots.end()) return;
    if (innermost_frame) {
      EmitFrame* outermost = innermost_frame;
      while (outermost->outer) outermost = outermost->outer;
      outermost->retired.splice(outermost->retired.end(), owned_slots, owned);
    } else {
      owned_slots.erase(owned);
    }
  }

  void replace_slot(SlotType* from, SlotType* to) {
    for (const Entry& entry : slots) {
      if (entry.slot == from) entry.slot = to;
    }
  }

  EmitFrame* innermost_frame = nullptr;
  bool has_removed_entries = false;
};

template <class F>
void Connection<F>::connect() const {
  signal->add(slot);
}

template <class F>
void Connection<F>::disconnect() const {
  Signal<F>* const s = signal;
  Slot<F>* const x = slot;
  // Without an entry the slot holds no record of this signal and may no longer exist.
  if (!s->remove_entries(x)) return;
  s->detach(x);
}

// Base of objects that announce that they have changed.
class Notifier {
 public:
  Notifier() = default;
  Notifier(const Notifier&) = delete;
  Notifier& operator=(const Notifier&) = delete;
  virtual ~Notifier() = default;

  Signal<void()> changed;  // emitted by the derived class after each change
};

}  // namespace KestEventSystem
