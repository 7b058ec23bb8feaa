/*
 * Checks signals and slots: emit calls the connected slots by ascending key, and slots with equal
 * keys in order of connection. A signal that returns a value works as a query and is answered by
 * exactly one slot. A Slot object belongs to the caller, while a callable given to connect is kept
 * in a slot that the signal owns. Connections are known at both ends, so destroying either end
 * removes them from the other. Many tests change connections during an emission, when removed
 * slots must be passed over and a running callable must stay alive.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "foundation/events/Signal.h"

using namespace KestEventSystem;

// Every member compiles for the kinds of signatures in use: several and by-reference
// parameters, results by value, by reference and as a scope guard.
template class KestEventSystem::Signal<void()>;
template class KestEventSystem::Signal<void(float, float)>;
template class KestEventSystem::Signal<void(std::optional<int>)>;
template class KestEventSystem::Signal<void(const std::filesystem::path&)>;
template class KestEventSystem::Signal<void(int, const std::set<int>&)>;
template class KestEventSystem::Signal<bool(const std::string&, bool, std::pair<int, int>, double)>;
template class KestEventSystem::Signal<std::optional<std::wstring>(const std::filesystem::path&)>;
template class KestEventSystem::Signal<KestUtil::ScopeGuard(int)>;
template class KestEventSystem::Signal<std::vector<int>&()>;
template class KestEventSystem::Slot<void(std::vector<int>&, std::uint64_t)>;

namespace {

// The key of a slot that is given none. A smaller key puts a slot ahead of those.
constexpr std::uint64_t kLast = Slot<void()>::default_order;

// Appends its name to a shared log when called.
struct Recorder {
  std::string log;
  std::function<void()> append(char name) {
    // Captures the recorder by address, so it must outlive every slot that can still call it. The
    // tests declare it before their slots and signals for that reason.
    return [this, name] { log += name; };
  }
};

// Counts copies of itself, to see how arguments travel.
struct CopyCounter {
  int* copies;
  explicit CopyCounter(int* copies) : copies(copies) {}
  CopyCounter(const CopyCounter& other) : copies(other.copies) { ++*copies; }
  // Moves are not counted, so the number shows real copies only.
  CopyCounter(CopyCounter&& other) noexcept : copies(other.copies) {}
};

}  // namespace

TEST(EventsSignal, EmittingWithoutSlots) {
  Signal<void(int)> notification;
  // A notification without listeners is normal, but a query has no result to return and must
  // throw.
  EXPECT_NO_THROW(notification.emit(1));

  Signal<int()> query;
  try {
    query.emit();
    FAIL() << "no exception";
  } catch (const NoSlotConnected& e) {
    EXPECT_STREQ(e.what(), "No Slot Connected.");
  }
  query.connect([] { return 42; });
  EXPECT_EQ(query.emit(), 42);
}

TEST(EventsSignal, SlotsAreCalledByKeyThenInOrderOfConnection) {
  struct Case {
    std::vector<std::uint64_t> keys;  // slot i is named 'a' + i
    std::string expected;
  };
  // In the third case a to e have the keys 5, last, 3, 5 and 0. Sorted, that gives e (0), c (3), a
  // and d (both 5, in order of connection) and then b.
  const Case cases[] = {
      {{kLast, kLast}, "ab"},
      {{kLast, kLast, 5}, "cab"},
      {{5, kLast, 3, 5, 0}, "ecadb"},
      {{7, 7, 7}, "abc"},
  };
  for (const Case& c : cases) {
    Recorder recorder;
    // The slots belong to the test and must live through the emission, since a destroyed slot
    // leaves its signal.
    std::vector<std::unique_ptr<Slot<void()>>> slots;
    Signal<void()> signal;
    for (std::size_t i = 0; i < c.keys.size(); ++i) {
      slots.push_back(
          std::make_unique<Slot<void()>>(recorder.append(static_cast<char>('a' + i)), c.keys[i]));
      signal.connect(*slots.back());
    }
    signal.emit();
    EXPECT_EQ(recorder.log, c.expected);
  }
}

TEST(EventsSignal, ArgumentsTravelAsTheSignatureSays) {
  // By value: one copy per slot; by reference: the caller's object itself.
  int copies = 0;
  Signal<void(CopyCounter)> by_value;
  by_value.connect([](CopyCounter) {});
  by_value.connect([](CopyCounter) {});
  by_value.emit(CopyCounter(&copies));
  EXPECT_EQ(copies, 2);

  copies = 0;
  Signal<void(const CopyCounter&)> by_const_reference;
  by_const_reference.connect([](const CopyCounter&) {});
  by_const_reference.connect([](const CopyCounter&) {});
  by_const_reference.emit(CopyCounter(&copies));
  EXPECT_EQ(copies, 0);

  Signal<void(int&, std::optional<int>)> by_reference;
  by_reference.connect([](int& out, std::optional<int> add) { out += add.value_or(100); });
  by_reference.connect([](int& out, std::optional<int> add) { out *= 2; });
  int value = 1;
  // The first slot makes 1 + 4 = 5 and the second doubles it to 10, so the order of the calls
  // shows in the result.
  by_reference.emit(value, 4);
  EXPECT_EQ(value, 10);

  // Results: a reference, and a move-only guard.
  int target = 0;
  Signal<int&()> reference_query;
  reference_query.connect([&]() -> int& { return target; });
  // The slot's own reference comes back through emit, so the assignment writes to target.
  reference_query.emit() = 9;
  EXPECT_EQ(target, 9);

  Signal<KestUtil::ScopeGuard(int)> guard_query;
  int released = 0;
  // The amount is captured by value because the returned guard outlives the call whose parameter
  // it is.
  guard_query.connect(
      [&](int amount) { return KestUtil::ScopeGuard([&, amount] { released += amount; }); });
  { KestUtil::ScopeGuard guard = guard_query.emit(3); }
  EXPECT_EQ(released, 3);

  // A move-only argument reaches the one slot of a query.
  Signal<int(std::unique_ptr<int>)> move_only;
  move_only.connect([](std::unique_ptr<int> p) { return *p; });
  EXPECT_EQ(move_only.emit(std::make_unique<int>(5)), 5);
}

TEST(EventsSignal, BlockedSlotIsSkippedByNotificationsButAnswersQueries) {
  Recorder recorder;
  Slot<void()> a(recorder.append('a'));
  Slot<void()> b(recorder.append('b'));
  Signal<void()> notification;
  notification.connect(a);
  notification.connect(b);
  {
    auto guard = a.block_in_scope();
    notification.emit();
  }
  notification.emit();
  // Only b runs while the guard lives, then a and b both run.
  EXPECT_EQ(recorder.log, "bab");

  Slot<int()> answer([] { return 7; });
  Signal<int()> query;
  query.connect(answer);
  // A query has to return something, so the block has no effect on it.
  auto guard = answer.block_in_scope();
  EXPECT_EQ(query.emit(), 7);
}

TEST(EventsSignal, NestedBlockGuardsUnblockAtTheFirstEnd) {
  Slot<void()> slot([] {});
  // The optional lets the test end the outer guard by hand, after the inner one.
  auto outer = std::make_optional(slot.block_in_scope());
  {
    auto inner = slot.block_in_scope();
    EXPECT_TRUE(slot.blocked);
  }
  EXPECT_FALSE(slot.blocked);  // unblocked although the outer guard is alive
  // The block is a single flag and not a count, so the outer guard clears it at its end even
  // though it was set again in between.
  slot.blocked = true;
  outer.reset();
  EXPECT_FALSE(slot.blocked);
}

TEST(EventsSignal, QueryAcceptsOnlyOneSlot) {
  Slot<int()> first([] { return 1; });
  Slot<int()> second([] { return 2; });
  Signal<int()> query;
  query.connect(first);

  const std::string message =
      "A signal with a return type can only be connected to exactly one slot.";
  // Checks the type and the text of the exception. The expected message is a std::string, so the
  // comparison is by content and not by pointer.
  auto expect_refused = [&](auto&& connect) {
    try {
      connect();
      ADD_FAILURE() << "connection accepted";
    } catch (const AlreadyConnected& e) {
      EXPECT_EQ(e.what(), message);
    }
  };
  expect_refused([&] { query.connect(second); });
  // The slot that is already connected is refused as well; being the same one makes no exception.
  expect_refused([&] { query.connect(first); });
  expect_refused([&] { query.connect([] { return 3; }); });

  EXPECT_EQ(query.emit(), 1);
  // A refused connect must leave no trace at either end: the first slot keeps its one connection
  // and the second has none.
  EXPECT_EQ(first.connections.size(), 1u);
  EXPECT_TRUE(second.connections.empty());
  EXPECT_EQ(query.slots.size(), 1u);
  EXPECT_EQ(query.owned_slots.size(), 1u);  // the refused callable stays owned, unconnected

  // Once the slot has left, another one may answer.
  first.connections.front().disconnect();
  query.connect(second);
  // The answer is 2 and not 3: the callable refused earlier does not move up when the place
  // becomes free.
  EXPECT_EQ(query.emit(), 2);
}

TEST(EventsSignal, SignalConnectedToSignalRunsAtItsPlace) {
  Recorder recorder;
  Signal<void()> a;
  Signal<void()> b;
  Slot<void()> a1(recorder.append('1'));
  Slot<void()> a2(recorder.append('2'));
  Slot<void()> b1(recorder.append('x'));
  Slot<void()> b2(recorder.append('y'));
  a.connect(a1);
  // The whole of b takes one place in the order of a, so its slots x and y run between 1 and 2.
  a.connect(b);
  a.connect(a2);
  b.connect(b1);
  b.connect(b2);

  a.emit();
  EXPECT_EQ(recorder.log, "1xy2");

  recorder.log.clear();
  {
    // The block cuts only the link from a to b. Emitting a gives "12", while emitting b directly
    // still gives "xy".
    auto guard = b.block_in_scope();
    a.emit();
    b.emit();
  }
  EXPECT_EQ(recorder.log, "12xy");

  // Queries chain as well.
  Signal<int(int)> outer_query;
  Signal<int(int)> inner_query;
  // The inner query has no slot yet. That is allowed, because an answer is needed only when the
  // outer one is emitted.
  outer_query.connect(inner_query);
  inner_query.connect([](int x) { return x + 1; });
  EXPECT_EQ(outer_query.emit(1), 2);
}

TEST(EventsSignal, ConnectionsMadeDuringEmission) {
  struct Case {
    std::uint64_t key;  // of the slot connected by the first callback
    std::string expected_first_emission;
  };
  // With the default key the new slot comes after the running one and runs at once; with a
  // smaller key it comes before and waits for the next emission.
  for (const Case& c : {Case{kLast, "abn"}, Case{0, "ab"}}) {
    Recorder recorder;
    Signal<void()> signal;
    Slot<void()> late(recorder.append('n'), c.key);
    // Limits the callback to one connect. Without it the second emission would connect the same
    // slot again, and it would be called twice.
    bool connected = false;
    signal.connect([&] {
      recorder.log += 'a';
      if (!connected) signal.connect(late);
      connected = true;
    });
    signal.connect(recorder.append('b'));
    signal.emit();
    EXPECT_EQ(recorder.log, c.expected_first_emission) << "key " << c.key;
    recorder.log.clear();
    signal.emit();
    // By the second emission the new slot is an ordinary member: key 0 puts it first, the default
    // key last.
    EXPECT_EQ(recorder.log, c.key == 0 ? "nab" : "abn");
  }
}

TEST(EventsSignal, SlotsRemovedDuringEmissionAreNotCalled) {
  Recorder recorder;
  Signal<void()> signal;
  auto later = std::make_unique<Slot<void()>>(recorder.append('c'));
  // Declared empty, because the callback captures it by reference before the slot it will refer to
  // is connected.
  Connection<void()> owned_later{};
  signal.connect([&] {
    recorder.log += 'a';
    later.reset();             // destroyed
    owned_later.disconnect();  // owned: destroyed after the emission
  });
  owned_later = signal.connect(recorder.append('b'));
  signal.connect(*later);
  signal.connect(recorder.append('d'));
  signal.emit();
  // Both b and c are gone before their turn, and the emission still reaches d behind them.
  EXPECT_EQ(recorder.log, "ad");
  EXPECT_EQ(signal.slots.size(), 2u);
  // The owned slots left are those of a and d. The slot for c belonged to the test and was never
  // among them.
  EXPECT_EQ(signal.owned_slots.size(), 2u);
}

TEST(EventsSignal, RunningSlotMayLeaveOrDestroyItsSignal) {
  // The running owned slot disconnects itself: its callable lives until the emission ends.
  {
    Recorder recorder;
    Signal<void()> signal;
    // The use count tells whether the captures are alive: one for this pointer and one for the
    // copy inside the slot.
    auto token = std::make_shared<int>(0);
    Connection<void()> self{};
    self = signal.connect([&recorder, &self, token] {
      self.disconnect();
      recorder.log += static_cast<char>('0' + token.use_count());  // captures still alive
    });
    signal.connect(recorder.append('b'));
    signal.emit();
    signal.emit();
    // The first emission writes "2b", and the second only "b", since the first slot has left.
    EXPECT_EQ(recorder.log, "2bb");
    EXPECT_EQ(token.use_count(), 1);
  }
  // A listener destroys the signal it is called from; later slots are not called.
  {
    Recorder recorder;
    auto signal = std::make_unique<Signal<void()>>();
    Slot<void()> later(recorder.append('c'));
    auto token = std::make_shared<int>(0);
    signal->connect([&recorder, &signal, token] {
      // The signal dies inside its own emit. The callable goes on to use its captures, so it has
      // to outlast the signal, and emit must not touch the signal's members afterwards.
      signal.reset();
      recorder.log += static_cast<char>('0' + token.use_count());
    });
    signal->connect(later);
    signal->emit();
    EXPECT_EQ(recorder.log, "2");
    EXPECT_EQ(token.use_count(), 1);
    // The dying signal also removed itself from a slot that it does not own.
    EXPECT_TRUE(later.connections.empty());
  }
}

TEST(EventsSignal, RecursiveEmissionSeesRemovalsOfTheInnerOne) {
  Recorder recorder;
  Signal<void(int)> signal;
  auto victim = std::make_unique<Slot<void(int)>>([&](int depth) { recorder.log += 'v'; });
  signal.connect([&](int depth) {
    recorder.log += static_cast<char>('0' + depth);
    if (depth == 0) signal.emit(1);
    if (depth == 1) victim.reset();
  });
  signal.connect(*victim);
  signal.connect([&](int depth) { recorder.log += 'z'; });
  // The outer call writes 0 and emits again. The inner call writes 1, destroys the victim and goes
  // on to z. Back in the outer call the victim's turn comes, but it is gone, so only z follows:
  // "01zz".
  signal.emit(0);
  EXPECT_EQ(recorder.log, "01zz");
  EXPECT_EQ(signal.slots.size(), 2u);

  // The inner emission destroys the signal: neither level goes on.
  recorder.log.clear();
  auto owned = std::make_unique<Signal<void(int)>>();
  owned->connect([&](int depth) {
    recorder.log += static_cast<char>('0' + depth);
    if (depth == 0) owned->emit(1);
    // Two emit calls of the same signal are on the stack here, and each has to notice that the
    // signal is gone.
    if (depth == 1) owned.reset();
  });
  owned->connect([&](int depth) { recorder.log += 'z'; });
  owned->emit(0);
  EXPECT_EQ(recorder.log, "01");
}

TEST(EventsSignal, DestructionLeavesNoDanglingConnection) {
  Recorder recorder;
  Signal<void()> signal;
  {
    Slot<void()> temporary(recorder.append('t'));
    signal.connect(temporary);
  }
  signal.emit();
  EXPECT_EQ(recorder.log, "");
  EXPECT_TRUE(signal.slots.empty());

  Slot<void()> survivor(recorder.append('s'));
  {
    Signal<void()> first;
    Signal<void()> chained;
    first.connect(survivor);
    signal.connect(chained);
    // The survivor is now connected to two signals, and one of them is itself connected to the
    // outer signal. When the block ends, all three connections must disappear from the ends that
    // live on.
    chained.connect(survivor);
    EXPECT_EQ(survivor.connections.size(), 2u);
  }
  EXPECT_TRUE(survivor.connections.empty());
  EXPECT_TRUE(signal.slots.empty());
  signal.connect(survivor);  // usable again
  signal.emit();
  EXPECT_EQ(recorder.log, "s");
}

TEST(EventsSignal, DisconnectingAnOwnedSlotDestroysIt) {
  auto token = std::make_shared<int>(0);
  Signal<void()> signal;
  Connection<void()> connection = signal.connect([token] {});
  // The callable holds the second reference, so the count shows when its slot is destroyed.
  EXPECT_EQ(token.use_count(), 2);
  connection.disconnect();
  // No emission is running, so the slot is destroyed at once and not kept for later.
  EXPECT_EQ(token.use_count(), 1);
  EXPECT_TRUE(signal.owned_slots.empty());
  EXPECT_TRUE(signal.slots.empty());
  connection.disconnect();  // a second time does nothing
}

TEST(EventsSignal, SameSlotTwiceIsCalledTwiceAndLeavesCompletely) {
  Recorder recorder;
  Signal<void()> signal;
  {
    Slot<void()> twice(recorder.append('t'));
    signal.connect(twice);
    signal.connect(twice);
    signal.emit();
    EXPECT_EQ(recorder.log, "tt");
    // Disconnecting through one of the two connections removes both, because the slot leaves the
    // signal as a whole.
    twice.connections.front().disconnect();
    EXPECT_TRUE(twice.connections.empty());
    // Connected twice once more, so that the destructor also has two entries to remove.
    signal.connect(twice);
    signal.connect(twice);
  }
  EXPECT_TRUE(signal.slots.empty());
  signal.emit();
  EXPECT_EQ(recorder.log, "tt");
}

TEST(EventsSignal, FailingSlotStopsTheEmission) {
  struct Case {
    const char* name;
    std::function<void()> middle;
  };
  const Case cases[] = {
      {"empty callback", nullptr},
      {"throwing callback", [] { throw std::runtime_error("listener failed"); }},
  };
  for (const Case& c : cases) {
    Recorder recorder;
    Signal<void()> signal;
    Slot<void()> first(recorder.append('a'));
    // For the first case the null pointer becomes an empty std::function, which throws
    // std::bad_function_call when it is called.
    Slot<void()> middle(c.middle);
    Slot<void()> last(recorder.append('c'));
    signal.connect(first);
    signal.connect(middle);
    signal.connect(last);
    if (c.middle) {
      EXPECT_THROW(signal.emit(), std::runtime_error) << c.name;
    } else {
      EXPECT_THROW(signal.emit(), std::bad_function_call) << c.name;
    }
    // The exception keeps the last slot from being called, but it disconnects nothing, so all
    // three slots remain.
    EXPECT_EQ(recorder.log, "a") << c.name;
    EXPECT_EQ(signal.slots.size(), 3u) << c.name;
    EXPECT_FALSE(middle.blocked) << c.name;

    // A later emission works normally; removals after the failure are immediate again.
    auto guard = middle.block_in_scope();
    signal.emit();
    // With the failing slot blocked, the second emission adds "ac" to the "a" of the first.
    EXPECT_EQ(recorder.log, "aac") << c.name;
    middle.connections.front().disconnect();
    EXPECT_EQ(signal.slots.size(), 2u) << c.name;
  }
}

TEST(EventsSignal, MovedSlotKeepsItsConnections) {
  Recorder recorder;
  Signal<void()> signal;
  Slot<void()> original(recorder.append('m'));
  signal.connect(original);
  Slot<void()> moved(std::move(original));
  EXPECT_TRUE(original.connections.empty());
  ASSERT_EQ(moved.connections.size(), 1u);
  // The connection must point at the new object, or the signal would go on calling the old
  // address.
  EXPECT_EQ(moved.connections.front().slot, &moved);
  signal.emit();
  EXPECT_EQ(recorder.log, "m");
  { Slot<void()> gone(std::move(moved)); }
  // The slot moved once more and was destroyed in the block above, so this emission finds no slot
  // to call.
  signal.emit();
  EXPECT_EQ(recorder.log, "m");
}

namespace {

// A model whose state changes are announced.
class Counter : public Notifier {
 public:
  void increment() {
    ++value;
    // Emits after the value has changed, so a listener that reads the counter gets the new number.
    changed.emit();
  }
  int value = 0;
};

// A global selection and a list view that mirrors it and pushes its own choice back.
struct Selection {
  Signal<void(int, const std::set<int>&)> selection_changed;
  int mode = 0;
  std::set<int> ids;
  void set(int new_mode, const std::set<int>& new_ids) {
    mode = new_mode;
    ids = new_ids;
    // The new state is stored first, so a listener may read it from the selection as well as from
    // the arguments. The ids are passed as a reference to the stored set.
    selection_changed.emit(mode, ids);
  }
};

struct ListView {
  explicit ListView(Selection& selection) : selection(selection) {
    // Members are initialised before the constructor body runs, so the slot already has its
    // callback when it is connected, although it is declared last.
    selection.selection_changed.connect(on_selection);
  }
  void push(int mode, const std::set<int>& ids) {
    // Blocks only this view's slot while the change is announced; other listeners still hear it.
    // The guard ends with the function, also when a listener throws.
    auto guard = on_selection.block_in_scope();
    selection.set(mode, ids);
  }
  // Only a reference is held, so the selection must still exist whenever push is called.
  Selection& selection;
  int echoes = 0;
  // The callback holds this view's address. A slot taken over by another view would go on counting
  // in the old one.
  Slot<void(int, const std::set<int>&)> on_selection{
      [this](int, const std::set<int>&) { ++echoes; }};
};

}  // namespace

TEST(EventsSignal, NotifierAnnouncesChanges) {
  Counter counter;
  int seen = 0;
  Slot<void()> listener([&] { seen = counter.value; });
  counter.changed.connect(listener);
  counter.increment();
  counter.increment();
  EXPECT_EQ(seen, 2);
  {
    Counter short_lived;
    short_lived.changed.connect(listener);
  }
  // The listener was connected to two counters, and the end of the short-lived one must take only
  // its own connection away.
  EXPECT_EQ(listener.connections.size(), 1u);
}

TEST(EventsSignal, ListenerBlocksTheEchoOfItsOwnChange) {
  Selection selection;
  ListView view(selection);
  std::vector<int> others;
  selection.selection_changed.connect(
      [&](int mode, const std::set<int>&) { others.push_back(mode); });

  view.push(3, {4, 5});
  EXPECT_EQ(view.echoes, 0);
  EXPECT_EQ(selection.mode, 3);
  EXPECT_EQ(selection.ids, (std::set<int>{4, 5}));
  selection.set(5, {1});  // a change from elsewhere reaches the view again
  EXPECT_EQ(view.echoes, 1);
  // The other listener hears both changes, the pushed 3 and the outside 5, while the view counted
  // only the second.
  EXPECT_EQ(others, (std::vector<int>{3, 5}));
}
