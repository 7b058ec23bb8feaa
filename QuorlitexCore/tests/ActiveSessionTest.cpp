// The active session: write handles notify on release, blocking is a flag, a listener
// failure never escapes a handle's release, and sessions are replaced quietly.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "QuorlitexCore/src/Session/ActiveSession.h"
#include "QuorlitexCore/src/Session/Session.h"
#include "QuorlitexCore/tests/WarningRecorder.h"
#include "foundation/events/ScopeGuard.h"
#include "foundation/logging/Logger.h"

using namespace QuorlitexCore;

namespace {

class Options final : public OptionsAccess {};

// Warnings of the QuorlitexCore channel.
struct ChannelWarnings : QuorlitexCoreTest::WarningRecorder {
  ChannelWarnings() : WarningRecorder(L"QuorlitexCore") {}
};

struct ActiveFixture {
  ActiveSession active{create_session(), std::make_unique<Options>()};
  int count = 0;
  KestEventSystem::Slot<void()> counter{[this] { ++count; }, 10};

  ActiveFixture() { active.changed.connect(counter); }
};

}  // namespace

TEST(ActiveSession, ReadersAndOptions) {
  auto session = create_session();
  Session* raw = session.get();
  auto options = std::make_unique<Options>();
  OptionsAccess* raw_options = options.get();
  ActiveSession active(std::move(session), std::move(options));
  EXPECT_EQ(&active.read(), raw);
  EXPECT_EQ(&active.get_session(), raw);
  EXPECT_EQ(&active.get_options(), raw_options);
  EXPECT_EQ(&active.read_options(), raw_options);
  EXPECT_TRUE(active.get_standard_tables().entries.empty());
  EXPECT_FALSE(active.notifications_blocked());
  EXPECT_EQ(active.write().get(), raw);
  EXPECT_THROW(ActiveSession(nullptr, std::make_unique<Options>()), std::invalid_argument);
}

TEST(ActiveSession, HandleReleaseNotifiesOnce) {
  ActiveFixture f;
  { auto handle = f.active.write(); }
  EXPECT_EQ(f.count, 1);
  {
    auto handle = f.active.write();
    handle->m_documentation_report.push_back(7);
    (*handle).m_session_version = 81;
    EXPECT_EQ(f.count, 1);  // nothing before the release
  }
  EXPECT_EQ(f.count, 2);
  EXPECT_EQ(f.active.read().m_session_version, 81);
}

// A handle opened inside another on the same thread (a listener's reaction, a helper that
// writes through its own handle) does not notify; the outermost release notifies once.
TEST(ActiveSession, NestedHandlesNotifyOncePerOutermostRelease) {
  ActiveFixture f;
  {
    auto outer = f.active.write();
    {
      auto inner = f.active.write();
      { auto innermost = f.active.write(); }
    }
    { auto second = f.active.write(); }
    EXPECT_EQ(f.count, 0);
  }
  EXPECT_EQ(f.count, 1);

  // Another session's handle nested inside stays independent.
  ActiveFixture g;
  {
    auto outer = f.active.write();
    { auto other = g.active.write(); }
    EXPECT_EQ(g.count, 1);
    EXPECT_EQ(f.count, 1);
  }
  EXPECT_EQ(f.count, 2);

  // A handle opened on another thread while this one holds one is not nested.
  {
    auto outer = f.active.write();
    std::thread([&] { auto handle = f.active.write(); }).join();
    EXPECT_EQ(f.count, 3);
  }
  EXPECT_EQ(f.count, 4);
}

// A listener that writes during the notification of a release opens an outermost handle.
TEST(ActiveSession, ListenerWritingDuringNotificationNotifiesAgain) {
  ActiveFixture f;
  int reactions = 0;
  KestEventSystem::Slot<void()> reaction{[&] {
    if (reactions++ == 0) auto w = f.active.write();
  }, 5};
  f.active.changed.connect(reaction);
  { auto w = f.active.write(); }
  EXPECT_EQ(reactions, 2);
  EXPECT_EQ(f.count, 2);
}

TEST(ActiveSession, BlockingIsAFlag) {
  struct Case {
    int blocks;
    int handles;
  };
  const Case cases[] = {{1, 1}, {1, 3}, {2, 1}, {3, 5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.blocks << " blocks, " << c.handles << " handles");
    ActiveFixture f;
    for (int i = 0; i < c.blocks; ++i) f.active.block_notifications();
    for (int i = 0; i < c.handles; ++i) {
      auto handle = f.active.write();
    }
    f.active.notify();
    EXPECT_EQ(f.count, 0);
    f.active.unblock_notifications();
    EXPECT_FALSE(f.active.notifications_blocked());
    f.active.notify();
    EXPECT_EQ(f.count, 1);
  }
}

TEST(ActiveSession, NotificationBlockerScope) {
  ActiveFixture f;
  {
    NotificationBlocker blocker(f.active);
    auto handle = f.active.write();
  }
  EXPECT_EQ(f.count, 0);
  f.active.notify();
  EXPECT_EQ(f.count, 1);
}

// An inner blocker (or one made while a worker operation holds the notifications) must not end the
// outer block: the worker's own handle releases would then reach the listeners on its thread.
TEST(ActiveSession, NestedNotificationBlockersKeepTheOuterBlock) {
  {
    ActiveFixture f;
    {
      NotificationBlocker outer(f.active);
      {
        NotificationBlocker inner(f.active);
      }
      EXPECT_TRUE(f.active.notifications_blocked());
      auto handle = f.active.write();
    }
    EXPECT_EQ(f.count, 0);
    EXPECT_FALSE(f.active.notifications_blocked());
  }
  {
    ActiveFixture f;
    f.active.block_notifications();
    {
      NotificationBlocker blocker(f.active);
    }
    EXPECT_TRUE(f.active.notifications_blocked());
    { auto handle = f.active.write(); }
    EXPECT_EQ(f.count, 0);
    f.active.unblock_notifications();
    f.active.notify();
    EXPECT_EQ(f.count, 1);
  }
}

TEST(ActiveSession, NoSlotConnectedEndsOnlyThatNotification) {
  ActiveFixture f;  // counter at key 10
  int before = 0, after = 0;
  KestEventSystem::Slot<void()> first{[&] { ++before; }, 1};
  KestEventSystem::Signal<int()> unanswered;
  KestEventSystem::Slot<void()> thrower{[&] { unanswered.emit(); }, 5};
  KestEventSystem::Slot<void()> last{[&] { ++after; }, 20};
  f.active.changed.connect(first);
  f.active.changed.connect(thrower);
  f.active.changed.connect(last);

  EXPECT_NO_THROW(f.active.notify());
  EXPECT_EQ(before, 1);
  EXPECT_EQ(f.count, 0);
  EXPECT_EQ(after, 0);
  EXPECT_NO_THROW(f.active.notify());
  EXPECT_EQ(before, 2);  // the next notification starts with the first listener again

  thrower.blocked = true;
  f.active.notify();
  EXPECT_EQ(f.count, 1);
  EXPECT_EQ(after, 1);
}

TEST(ActiveSession, OtherListenerExceptionsLeaveNotify) {
  ActiveFixture f;
  KestEventSystem::Slot<void()> thrower{[] { throw std::logic_error("listener"); }, 1};
  f.active.changed.connect(thrower);
  EXPECT_THROW(f.active.notify(), std::logic_error);
  EXPECT_EQ(f.count, 0);
}

TEST(ActiveSession, ListenerFailureNeverEscapesAHandleRelease) {
  struct Case {
    const char* what;
    std::function<void()> listener;
    const wchar_t* logged;
  };
  const Case cases[] = {
      {"out of range from a visibility accessor",
       [] { VisibilityState().is_component_visible(3); },
       L"invalid vector subscript"},
      {"runtime error", [] { throw std::runtime_error("broken panel"); }, L"broken panel"},
      {"not a standard exception", [] { throw 42; }, L"listener failed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ChannelWarnings recorder;
    ActiveFixture f;
    KestEventSystem::Slot<void()> thrower{c.listener, 1};
    f.active.changed.connect(thrower);
    auto change = [&] {
      auto handle = f.active.write();
      handle->m_documentation_report = std::vector<std::uint8_t>{1, 2, 3};
    };
    EXPECT_NO_THROW(change());
    // The change made through the handle is kept, and the program goes on.
    EXPECT_EQ(f.active.read().m_documentation_report, (std::vector<std::uint8_t>{1, 2, 3}));
    ASSERT_EQ(recorder.warnings.size(), 1u);
    EXPECT_NE(recorder.warnings[0].find(c.logged), std::wstring::npos) << std::string(
        recorder.warnings[0].begin(), recorder.warnings[0].end());
    // Once the listener is gone, releases notify again.
    thrower.blocked = true;
    { auto handle = f.active.write(); }
    EXPECT_EQ(f.count, 1);
  }
}

TEST(ActiveSession, HandleReleasedByAnExceptionStillNotifies) {
  ActiveFixture f;
  try {
    auto handle = f.active.write();
    throw std::runtime_error("operation failed");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(f.count, 1);
}

TEST(ActiveSession, ReplaceSessionIsQuiet) {
  ActiveFixture f;
  // The old session's destruction is seen through an object only that session keeps alive.
  struct Probe {
    bool* destroyed;
    ~Probe() { *destroyed = true; }
  };
  bool destroyed = false;
  {
    auto probe = std::make_shared<Probe>(Probe{&destroyed});
    f.active.write()->m_path_filter_state.specifications.components.components_of_path =
        [probe](const std::vector<KestElectrics::PathSegment>&) {
          return PathFilterSpecificationComponents::ComponentSet{};
        };
  }
  f.count = 0;
  auto next = create_session();
  Session* next_raw = next.get();
  f.active.replace_session(std::move(next));
  EXPECT_TRUE(destroyed);
  EXPECT_EQ(&f.active.read(), next_raw);
  EXPECT_EQ(f.count, 0);
  // A null session is refused; the current one stays.
  EXPECT_THROW(f.active.replace_session(nullptr), std::invalid_argument);
  EXPECT_EQ(&f.active.read(), next_raw);
}

// With the listeners' thread fixed, a worker's release notifies nobody on the worker: the
// notification is posted (once, however many releases) and reaches the listeners on their
// own thread; the steps kept for that thread run, in order and quietly, right before its
// next notification; a claim holds the posting back until the worker lets go.
TEST(ActiveSession, WorkersReachTheListenersOnlyOnTheirOwnThread) {
  ActiveFixture f;
  std::vector<std::function<void()>> posted;
  f.active.keep_listeners_on_this_thread([&posted](std::function<void()> run) { posted.push_back(std::move(run)); });
  std::thread::id listener_thread;
  KestEventSystem::Slot<void()> where{[&] { listener_thread = std::this_thread::get_id(); }, 20};
  f.active.changed.connect(where);

  std::thread([&] {
    { auto handle = f.active.write(); }
    { auto handle = f.active.write(); }
  }).join();
  EXPECT_EQ(f.count, 0);
  EXPECT_TRUE(f.active.notification_deferred());
  ASSERT_EQ(posted.size(), 1u);
  posted[0]();
  EXPECT_EQ(f.count, 1);
  EXPECT_EQ(listener_thread, std::this_thread::get_id());
  EXPECT_FALSE(f.active.notification_deferred());
  posted[0]();  // nothing left to deliver
  EXPECT_EQ(f.count, 1);

  // Kept steps: run before the next notification, their own handles quiet.
  std::vector<int> order;
  std::thread([&] {
    f.active.run_on_listeners_thread([&] {
      order.push_back(1);
      auto handle = f.active.write();
    });
    f.active.run_on_listeners_thread([&] { order.push_back(2); });
  }).join();
  EXPECT_TRUE(order.empty());
  KestEventSystem::Slot<void()> seen{[&] { order.push_back(3); }, 30};
  f.active.changed.connect(seen);
  f.active.notify();
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(f.count, 2);
  EXPECT_FALSE(f.active.notifications_blocked());
  f.active.run_on_listeners_thread([&] { order.push_back(4); });  // here: at once
  EXPECT_EQ(order.back(), 4);

  // A claim: the worker's notification is posted only once the claim ends.
  posted.clear();
  std::thread([&] {
    const ActiveSession::WorkerClaim claim(f.active);
    { auto handle = f.active.write(); }
    EXPECT_TRUE(posted.empty());
  }).join();
  ASSERT_EQ(posted.size(), 1u);
  posted[0]();
  EXPECT_EQ(f.count, 3);
}

// Reads and writes racing with a worker's claim reach the access hook; the worker's own,
// those served while it waits (a pause) and those after the claim do not.
TEST(ActiveSession, AccessesRacingWithAClaimAreReported) {
  ActiveFixture f;
  std::vector<std::string> reports;
  ActiveSession::set_access_hook([&reports](const char* what) { reports.emplace_back(what); });
  KestUtil::ScopeGuard unhook([] { ActiveSession::set_access_hook(nullptr); });
  std::atomic<int> phase{0};
  std::thread worker([&] {
    const ActiveSession::WorkerClaim claim(f.active);
    (void)f.active.read();
    phase = 1;
    while (phase != 2) std::this_thread::yield();
  });
  while (phase != 1) std::this_thread::yield();
  (void)f.active.read();
  { auto handle = f.active.write(); }
  // The standard tables are the worker's too.
  const ActiveSession& reading = f.active;
  (void)reading.get_standard_tables();
  (void)f.active.get_standard_tables();
  {
    const ActiveSession::ClaimPause pause;
    (void)f.active.read();
    (void)f.active.get_standard_tables();
  }
  phase = 2;
  worker.join();
  (void)f.active.read();
  (void)f.active.get_standard_tables();
  EXPECT_EQ(reports, (std::vector<std::string>{"read", "write", "read", "write"}));
}

// A claim taken on another thread while a gate is closed waits until the gate opens (by its
// open() or by its end); one taken on the gate's own thread passes at once.
TEST(ActiveSession, ClaimsOfOtherThreadsWaitForAClosedGate) {
  for (const bool by_open : {true, false}) {
    SCOPED_TRACE(by_open ? "opened" : "ended");
    ActiveFixture f;
    std::optional<ActiveSession::ClaimGate> gate(std::in_place);
    { const ActiveSession::WorkerClaim own(f.active); }
    std::atomic<bool> trying{false}, claimed{false};
    std::thread worker([&] {
      trying = true;
      const ActiveSession::WorkerClaim claim(f.active);
      claimed = true;
    });
    while (!trying) std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(claimed);
    if (by_open) {
      gate->open();
      gate->open();  // once only
    } else {
      gate.reset();
    }
    worker.join();
    EXPECT_TRUE(claimed);
    gate.reset();
    // No gate left: a claim passes at once.
    std::thread([&] { const ActiveSession::WorkerClaim claim(f.active); }).join();
  }
}
