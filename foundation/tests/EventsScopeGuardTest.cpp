/*
 * Checks a guard that runs its action when it is destroyed, unless it was dismissed or moved from.
 * The actions change local variables captured by reference, and inner blocks end a guard's life so
 * that the effect can be read right after. A move hands over the action together with the
 * dismissed state.
 */
#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

#include "foundation/events/ScopeGuard.h"

using KestUtil::ScopeGuard;

TEST(EventsScopeGuard, RunsItsActionOnceAtTheEndOfTheScope) {
  int runs = 0;
  {
    ScopeGuard guard([&] { ++runs; });
  }
  EXPECT_EQ(runs, 1);
}

TEST(EventsScopeGuard, EmptyOrDismissedGuardsDoNothing) {
  { ScopeGuard empty{std::function<void()>()}; }
  int runs = 0;
  {
    ScopeGuard guard([&] { ++runs; });
    guard.dismiss();
  }
  EXPECT_EQ(runs, 0);
}

TEST(EventsScopeGuard, MovedGuardRunsExactlyOnceAndTheSourceNothing) {
  int runs = 0;
  auto make = [&] { return ScopeGuard([&] { ++runs; }); };
  {
    ScopeGuard first = make();
    {
      ScopeGuard second(std::move(first));
      EXPECT_EQ(runs, 0);
    }
    // The second guard ran the action when its block ended. The first is still alive here but has
    // nothing left to run.
    EXPECT_EQ(runs, 1);
  }
  EXPECT_EQ(runs, 1);

  // Moved into a pair and into an optional member, as results are handed around.
  {
    std::pair<ScopeGuard, int> result(make(), 7);
    std::optional<ScopeGuard> held;
    held.emplace(std::move(result.first));
  }
  EXPECT_EQ(runs, 2);
}

TEST(EventsScopeGuard, MoveKeepsTheDismissal) {
  int runs = 0;
  {
    ScopeGuard first([&] { ++runs; });
    first.dismiss();
    ScopeGuard second(std::move(first));
  }
  EXPECT_EQ(runs, 0);
}

TEST(EventsScopeGuard, GuardsRunInReverseOrderOfConstruction) {
  std::string order;
  {
    ScopeGuard a([&] { order += 'a'; });
    ScopeGuard b([&] { order += 'b'; });
  }
  EXPECT_EQ(order, "ba");
}

TEST(EventsScopeGuard, RollbackRestoresOnExceptionAndIsDismissedOnSuccess) {
  struct Case {
    bool fail;
    int expected;
  };
  for (const Case c : {Case{true, 1}, Case{false, 2}}) {
    int value = 1;
    try {
      const int previous = value;
      ScopeGuard rollback([&] { value = previous; });
      value = 2;
      if (c.fail) throw std::runtime_error("replacement failed");
      // On failure the throw skips this line, and unwinding puts 1 back before the handler runs.
      // On success the dismissal keeps the 2.
      rollback.dismiss();
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(value, c.expected) << "fail=" << c.fail;
  }
}
