/*
 * Drives the threaded observer from outside: execute() starts the job on a worker thread, and the
 * calling thread meanwhile serves interrupt functions, level notices and periodic refreshes. When
 * the job is over, the continuation runs on the calling thread and execute() returns a result
 * derived from the recorded state, the cancel flag and a possible exception. The fixture supplies
 * a log hook that collects messages under a mutex, and the last case omits it to reach the global
 * logger. Jobs write to locals of the test, which are read after execute() has returned. Where a
 * cancel must hit a running job, an atomic flag set by the job tells the requester when to act.
 */
#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "foundation/logging/Logger.h"
#include "foundation/progress/ThreadProgressObserver.h"

using namespace KestUtil;
using Index = ProgressObserver::ProgressIndex;
using Job = ProgressObserver::Job;

namespace {

// sleep_for may last longer than asked but not shorter, so the time checks below are lower bounds
// on what has passed.
void sleep_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

std::string current_thread_name() {
  // Linux limits a thread name to 15 characters and a terminator, so 32 bytes are enough; the zero
  // fill leaves an empty name if the call fails.
  char name[32] = {};
  pthread_getname_np(pthread_self(), name, sizeof name);
  return name;
}

// Waits (bounded) until `done` holds; the jobs below poll like the engines do.
template <typename Pred>
bool wait_for(Pred done, int timeout_ms = 5000) {
  // The steady clock is not moved by changes of the system time, so the limit stays a true
  // duration.
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  // The condition is tested before the clock, so one that already holds returns true without a
  // sleep.
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    sleep_ms(1);
  }
  return true;
}

// Builds observers whose messages end up in two lists, one for warnings and one for the other
// levels. The lists span the whole test, so a test with several observers sees the messages of all
// of them together.
class ProgressThreadObserverTest : public ::testing::Test {
 protected:
  ThreadProgressPresentation presentation() {
    ThreadProgressPresentation p;
    // Captures the fixture itself, which therefore has to outlive the observers; they are locals
    // of the test bodies and are gone before the fixture is.
    p.log = [this](ProgressLogLevel level, const std::string& message) {
      // Guards both lists, because a message may be logged on a different thread than the one
      // reading them.
      std::lock_guard lock(log_mutex_);
      (level == ProgressLogLevel::Warning ? warnings_ : infos_).push_back(message);
    };
    return p;
  }

  std::unique_ptr<ThreadProgressObserver> make(Job job, Job on_finished = nullptr,
                                               bool cancellable = true) {
    return make_with(presentation(), std::move(job), std::move(on_finished), cancellable);
  }
  std::unique_ptr<ThreadProgressObserver> make_with(ThreadProgressPresentation p, Job job,
                                                    Job on_finished = nullptr,
                                                    bool cancellable = true) {
    // Title, three levels and mode 3 are fixed here; tests vary the job, the continuation, the
    // presentation and whether a cancel is offered.
    return std::make_unique<ThreadProgressObserver>(L"Computing", 3, 3, cancellable, std::move(job),
                                                    std::move(on_finished), std::move(p));
  }

  std::vector<std::string> infos() {
    std::lock_guard lock(log_mutex_);
    // Returns a copy made under the lock, so the caller can inspect it without holding the mutex.
    return infos_;
  }
  std::vector<std::string> warnings() {
    std::lock_guard lock(log_mutex_);
    return warnings_;
  }

 private:
  std::mutex log_mutex_;
  std::vector<std::string> infos_;
  std::vector<std::string> warnings_;
};

}  // namespace

TEST_F(ProgressThreadObserverTest, JobRunsOnANamedWorkerAndContinuationOnTheCallingThread) {
  const auto caller = std::this_thread::get_id();
  // These locals are plain, not atomic: the worker writes them, and the test reads them after
  // execute() has returned and the job is over.
  std::thread::id job_thread;
  std::thread::id continuation_thread;
  std::string worker_name;
  std::vector<std::string> order;
  int job_runs = 0;
  auto observer = make(
      [&](ProgressObserver& o) {
        ++job_runs;
        job_thread = std::this_thread::get_id();
        worker_name = current_thread_name();
        order.push_back("job");
        o.finish(FinishState::Ok);
      },
      [&](ProgressObserver& o) {
        continuation_thread = std::this_thread::get_id();
        order.push_back("on_finished");
        EXPECT_EQ(o.finish_state(), FinishState::Ok);
      });
  EXPECT_EQ(observer->execute(), FinishState::Ok);
  EXPECT_EQ(job_runs, 1);
  EXPECT_NE(job_thread, caller);
  EXPECT_EQ(continuation_thread, caller);
  // The name is longer than the system keeps or may become so; the comparison uses its first 15
  // characters, the Linux limit.
  EXPECT_EQ(worker_name, std::string(ThreadProgressObserver::worker_thread_name).substr(0, 15));
  // The continuation must come after the job, not beside it.
  EXPECT_EQ(order, (std::vector<std::string>{"job", "on_finished"}));
  EXPECT_TRUE(infos().empty());
  EXPECT_TRUE(warnings().empty());
}

TEST_F(ProgressThreadObserverTest, ResultFollowsRecordedStateCancelFlagAndJobFailures) {
  struct Case {
    const char* name;
    Job job;
    FinishState expected;
    bool warns;
  };
  const Case cases[] = {
      {"ok", [](ProgressObserver& o) { o.finish(FinishState::Ok); }, FinishState::Ok, false},
      {"failed", [](ProgressObserver& o) { o.finish(FinishState::Failed); }, FinishState::Failed,
       false},
      {"cancelled by the job's state",
       [](ProgressObserver& o) { o.finish(FinishState::Cancelled); }, FinishState::Cancelled,
       false},
      {"no state recorded", [](ProgressObserver&) {}, FinishState::Failed, false},
      {"empty job", nullptr, FinishState::Failed, false},
      {"unknown state reads as failed",
       [](ProgressObserver& o) { o.finish(static_cast<FinishState>(9)); }, FinishState::Failed,
       false},
      {"last finish wins",
       [](ProgressObserver& o) {
         // The second call replaces the first, so Failed leaves no trace in the result.
         o.finish(FinishState::Failed);
         o.finish(FinishState::Ok);
       },
       FinishState::Ok, false},
      {"job sets the cancel flag itself and records ok",
       [](ProgressObserver& o) {
         // The flag outranks the recorded state: Ok is stored, yet execute() returns Cancelled.
         o.cancel_state().set_cancelled();
         o.finish(FinishState::Ok);
       },
       FinishState::Cancelled, false},
      {"exception leaving the job",
       [](ProgressObserver& o) {
         // Recorded before the throw to show that an exception leaving the job outranks even a
         // stored Ok.
         o.finish(FinishState::Ok);
         throw std::runtime_error("disk full");
       },
       FinishState::Failed, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    bool continued = false;
    // The continuation is expected in each case, including the empty job and the one that throws.
    auto observer = make(c.job, [&](ProgressObserver&) { continued = true; });
    EXPECT_EQ(observer->execute(), c.expected);
    EXPECT_TRUE(continued);
  }
  const auto warned = warnings();
  // The fixture has collected over all nine cases; just the thrown exception warns, while an
  // ordinary Failed or Cancelled does not.
  ASSERT_EQ(warned.size(), 1u);
  EXPECT_NE(warned[0].find("disk full"), std::string::npos);
}

TEST_F(ProgressThreadObserverTest, EmptyJobRecordsNothing) {
  auto observer = make(nullptr);
  EXPECT_EQ(observer->execute(), FinishState::Failed);
  // The Failed returned above is derived by execute() and is not stored as a finish state.
  EXPECT_FALSE(observer->is_finished());
}

TEST_F(ProgressThreadObserverTest, CancelRequestWinsOverALaterOk) {
  std::atomic<bool> started{false};
  auto observer = make([&](ProgressObserver& o) {
    // Tells the user thread that the job is running, so the request meets a running job and not
    // one yet to start.
    started = true;
    // A failing ASSERT leaves this lambda, not the test; the job would then end without recording
    // Ok.
    ASSERT_TRUE(wait_for([&] { return o.cancel_state().is_cancelled(); }));
    // Whoever sees the cancel flag must already find Cancelled recorded, so the request has to
    // store the state before it raises the flag.
    EXPECT_EQ(o.finish_state(), FinishState::Cancelled);
    EXPECT_TRUE(o.is_finished());
    o.finish(FinishState::Ok);
  });
  std::thread user([&] {
    ASSERT_TRUE(wait_for([&] { return started.load(); }));
    EXPECT_TRUE(observer->request_cancel());
    EXPECT_FALSE(observer->request_cancel());  // the offer is withdrawn after the first
  });
  // The calling thread is busy in here while the user thread makes its requests; the flag turns
  // the job's later Ok into Cancelled.
  EXPECT_EQ(observer->execute(), FinishState::Cancelled);
  user.join();
  EXPECT_EQ(observer->finish_state(), FinishState::Ok);  // overwritten by the job
  // The refused second request adds no message.
  EXPECT_EQ(infos(), std::vector<std::string>{"Canceling..."});
  EXPECT_FALSE(observer->is_cancel_offered());
  EXPECT_FALSE(observer->request_cancel());
}

TEST_F(ProgressThreadObserverTest, CancelFinishTimeIsTakenAtTheRequest) {
  auto p = presentation();
  // A short period, so that the hook gets a chance to cancel soon after the job has started.
  p.refresh_period = std::chrono::milliseconds(5);
  std::atomic<bool> started{false};
  ThreadProgressObserver* self = nullptr;
  std::thread::id cancelling_thread;
  p.refresh = [&](ThreadProgressObserver& o) {
    // refresh comes again every few milliseconds; the first request withdraws the offer, and this
    // test keeps later calls from asking again.
    if (started && o.is_cancel_offered()) {
      cancelling_thread = std::this_thread::get_id();
      o.request_cancel();  // on the serving thread: applied at once
    }
  };
  auto observer = make_with(std::move(p), [&](ProgressObserver& o) {
    started = true;
    // Waits for the state recorded by the request, since this job records none.
    ASSERT_TRUE(wait_for([&] { return o.is_finished(); }));
    sleep_ms(60);  // the job notices late and records nothing itself
  });
  self = observer.get();
  EXPECT_EQ(self->execute(), FinishState::Cancelled);
  EXPECT_EQ(cancelling_thread, std::this_thread::get_id());
  EXPECT_TRUE(self->cancel_state().is_cancelled());
  EXPECT_EQ(self->finish_state(), FinishState::Cancelled);
  // The finish time belongs to the request, not to the end of the job. With a request at 12 ms the
  // job ends at 72 or later, and 12 + 50 = 62 is still below that; a time taken at the end would
  // fail.
  EXPECT_LE(self->elapsed_at_finish() + 50, self->elapsed());
  EXPECT_EQ(infos(), std::vector<std::string>{"Canceling..."});
}

TEST_F(ProgressThreadObserverTest, CancelRequestIsRefusedWhenNotCancellable) {
  auto observer = make([](ProgressObserver& o) { o.finish(FinishState::Ok); }, nullptr, false);
  // The offer is missing from the start, so the request changes neither the flag nor the result
  // and logs nothing.
  EXPECT_FALSE(observer->is_cancel_offered());
  EXPECT_FALSE(observer->request_cancel());
  EXPECT_EQ(observer->execute(), FinishState::Ok);
  EXPECT_FALSE(observer->cancel_state().is_cancelled());
  EXPECT_TRUE(infos().empty());
}

TEST_F(ProgressThreadObserverTest, InterruptRunsOnTheCallingThreadAndWaitsForTheFunction) {
  const auto caller = std::this_thread::get_id();
  struct Case {
    const char* name;
    // Points to the base class member, but a call through it is still virtual and reaches the
    // override of the threaded observer.
    void (ProgressObserver::*request)(ProgressObserver::Task);
  };
  const Case cases[] = {{"interrupt", &ProgressObserver::interrupt},
                        {"interrupt_with_3d_view", &ProgressObserver::interrupt_with_3d_view}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::thread::id ran_on;
    auto observer = make([&](ProgressObserver& o) {
      // A local on the worker's stack, captured by reference: this works because interrupt returns
      // after the function has run.
      bool answered = false;
      (o.*c.request)([&] {
        // Gives an interrupt that did not wait enough time to return early, with answered still
        // false.
        sleep_ms(20);
        ran_on = std::this_thread::get_id();
        answered = true;
      });
      EXPECT_TRUE(answered);    // returned only after the function did
      (o.*c.request)(nullptr);  // nothing to run
      o.finish(answered ? FinishState::Ok : FinishState::Failed);
    });
    EXPECT_EQ(observer->execute(), FinishState::Ok);
    // Read from the test thread once the job is over, this shows that the function ran there and
    // not on the worker.
    EXPECT_EQ(ran_on, caller);
  }
}

TEST_F(ProgressThreadObserverTest, InterruptRequestsFromTwoThreadsAreServedOneAtATime) {
  const auto caller = std::this_thread::get_id();
  std::atomic<int> in_flight{0};
  std::atomic<int> most_in_flight{0};
  std::atomic<int> served{0};
  std::atomic<bool> all_on_caller{true};
  const auto request = [&](ProgressObserver& o) {
    for (int i = 0; i < 20; ++i) {
      o.interrupt([&] {
        // With one function at a time this yields 1; a second function running beside it would
        // yield 2.
        const int now = ++in_flight;
        if (now > most_in_flight) most_in_flight = now;
        if (std::this_thread::get_id() != caller) all_on_caller = false;
        // Offers the processor to the other requester while in_flight is raised, which makes an
        // overlap more likely to show.
        std::this_thread::yield();
        --in_flight;
        ++served;
      });
    }
  };
  auto observer = make([&](ProgressObserver& o) {
    std::thread second([&] { request(o); });  // like a second computation thread
    request(o);
    // The second thread uses o and the lambda's surroundings, so it has to end before the job
    // does.
    second.join();
    o.finish(FinishState::Ok);
  });
  EXPECT_EQ(observer->execute(), FinishState::Ok);
  // Two threads with 20 requests each; fewer would mean that a request was lost.
  EXPECT_EQ(served, 40);
  EXPECT_EQ(most_in_flight, 1);
  EXPECT_TRUE(all_on_caller);
}

TEST_F(ProgressThreadObserverTest, ExceptionOfAnInterruptFunctionReachesTheRequester) {
  std::string caught;
  auto observer = make([&](ProgressObserver& o) {
    try {
      // Thrown on the serving thread and rethrown in the worker with its type kept, so the handler
      // for std::runtime_error matches.
      o.interrupt([] { throw std::runtime_error("dialog failed"); });
    } catch (const std::runtime_error& e) {
      caught = e.what();
    }
    bool later = false;
    o.interrupt([&] { later = true; });  // the serving thread goes on
    o.finish(later ? FinishState::Ok : FinishState::Failed);
  });
  EXPECT_EQ(observer->execute(), FinishState::Ok);
  EXPECT_EQ(caught, "dialog failed");
}

TEST_F(ProgressThreadObserverTest, InterruptOutsideTheWorkerRunsAtOnce) {
  // Before execute, and from the continuation on the serving thread itself: nobody else could
  // serve the request, so waiting would never end.
  auto observer = make([](ProgressObserver& o) { o.finish(FinishState::Ok); },
                       [](ProgressObserver& o) {
                         bool ran = false;
                         o.interrupt([&] { ran = true; });
                         EXPECT_TRUE(ran);
                       });
  bool ran_before = false;
  observer->interrupt([&] { ran_before = true; });
  EXPECT_TRUE(ran_before);
  EXPECT_EQ(observer->execute(), FinishState::Ok);
  // The worker is gone by now, so the function again has to run in place.
  bool ran_after = false;
  observer->interrupt([&] { ran_after = true; });
  EXPECT_TRUE(ran_after);
}

TEST_F(ProgressThreadObserverTest, LevelStartsReachThePresentationOnTheCallingThreadInOrder) {
  const auto caller = std::this_thread::get_id();
  auto p = presentation();
  std::vector<std::int32_t> started;
  std::vector<std::wstring> texts;
  bool all_on_caller = true;
  p.level_started = [&](ThreadProgressObserver& o, Index index) {
    started.push_back(static_cast<std::int32_t>(index));
    // The hook receives just an index and reads the text from the level, so it sees the text of
    // the moment, not that of the start.
    texts.push_back(o.copy_level(index).text);
    if (std::this_thread::get_id() != caller) all_on_caller = false;
  };
  auto observer = make_with(std::move(p), [](ProgressObserver& o) {
    o.start_level(Index::First, L"Creepage", 0);
    o.interrupt([] {});  // lets the presentation catch up before the text changes
    o.start_level(Index::Second, L"Clearance", 4);
    // Same hand-over for the second level: its notice is served before the job goes on.
    o.interrupt([] {});
    // Index 7 shares the first level, so it replaces the text Creepage. No interrupt follows, yet
    // the notice still has to be presented before execute() returns.
    o.start_level(static_cast<Index>(7), L"Computing", 2);
    o.set_progress(1);  // no notification
    o.complete_level(Index::Second);
    o.finish(FinishState::Ok);
  });
  // The level is changed, but no notice is kept for later: the list below has three entries, not
  // four.
  observer->start_level(L"before", 1);  // nothing presents yet
  EXPECT_EQ(observer->execute(), FinishState::Ok);
  EXPECT_EQ(started, (std::vector<std::int32_t>{0, 1, 7}));
  EXPECT_EQ(texts, (std::vector<std::wstring>{L"Creepage", L"Clearance", L"Computing"}));
  EXPECT_TRUE(all_on_caller);
  // The start with index 7 set 0 of 2 on the first level, and set_progress(1) followed.
  EXPECT_EQ(observer->level(Index::First).current, 1);
  // complete_level raised it to its maximum of 4.
  EXPECT_EQ(observer->level(Index::Second).current, 4);
}

TEST_F(ProgressThreadObserverTest, RefreshRunsPeriodicallyOnTheCallingThread) {
  const auto caller = std::this_thread::get_id();
  auto p = presentation();
  p.refresh_period = std::chrono::milliseconds(10);
  std::vector<std::int32_t> seen_progress;
  bool all_on_caller = true;
  p.refresh = [&](ThreadProgressObserver& o) {
    // Reads a snapshot, because the job keeps changing the level on the worker at the same time.
    seen_progress.push_back(o.copy_level(Index::First).current);
    if (std::this_thread::get_id() != caller) all_on_caller = false;
  };
  auto observer = make_with(std::move(p), [](ProgressObserver& o) {
    o.start_level(L"Creepage", 10);
    // Ten steps of at least 8 ms make 80 ms, room for about eight refreshes at a period of 10 ms;
    // the test asks for three, so a loaded machine does not fail it.
    for (int i = 1; i <= 10; ++i) {
      o.set_progress(i);
      sleep_ms(8);
    }
    o.finish(FinishState::Ok);
  });
  EXPECT_EQ(observer->execute(), FinishState::Ok);
  EXPECT_GE(seen_progress.size(), 3u);
  EXPECT_TRUE(all_on_caller);
  // Polled values never run backwards while the job counts up.
  for (std::size_t i = 1; i < seen_progress.size(); ++i) {
    EXPECT_LE(seen_progress[i - 1], seen_progress[i]);
  }
}

TEST_F(ProgressThreadObserverTest, FailingPresentationIsLoggedAndTheJobCompletes) {
  auto p = presentation();
  // Keeps the default refresh period although the job ends at once: the warning expected below
  // means that refresh runs at least once per execute().
  p.refresh = [](ThreadProgressObserver&) { throw std::runtime_error("no display"); };
  auto observer = make_with(std::move(p), [](ProgressObserver& o) { o.finish(FinishState::Ok); });
  EXPECT_EQ(observer->execute(), FinishState::Ok);
  const auto warned = warnings();
  // The number of warnings is left open, since it depends on how often refresh was called.
  ASSERT_FALSE(warned.empty());
  EXPECT_NE(warned[0].find("no display"), std::string::npos);
}

TEST_F(ProgressThreadObserverTest, ElapsedTimeCountsFromConstruction) {
  auto observer = make([](ProgressObserver& o) { o.finish(FinishState::Ok); });
  // The wait lies before execute(), so a clock started there would show almost 0 instead of at
  // least 35.
  sleep_ms(40);
  EXPECT_EQ(observer->execute(), FinishState::Ok);
  EXPECT_GE(observer->elapsed_at_finish(), 35);
}

TEST_F(ProgressThreadObserverTest, SecondExecuteIsRefused) {
  int runs = 0;
  auto observer = make([&](ProgressObserver& o) {
    ++runs;
    o.finish(FinishState::Ok);
  });
  EXPECT_EQ(observer->execute(), FinishState::Ok);
  // The refusal reaches the caller as an exception, and runs stays at 1 because the job is not
  // started again.
  EXPECT_THROW(observer->execute(), std::logic_error);
  EXPECT_EQ(runs, 1);
}

TEST_F(ProgressThreadObserverTest, FactoryBuildsObserversWithItsPresentation) {
  auto p = presentation();
  int level_notes = 0;
  p.level_started = [&](ThreadProgressObserver&, Index) { ++level_notes; };
  // Used through the base interface from here on, as a caller would who knows nothing of the
  // threaded kind.
  std::shared_ptr<ProgressObserverFactory> factory =
      std::make_shared<ThreadProgressObserverFactory>(std::move(p));
  bool continued = false;
  std::unique_ptr<ProgressObserver> observer = factory->create(
      L"Exporting", 1, 3, false,
      [](ProgressObserver& o) {
        o.start_level(L"Rows", 3);
        o.finish(FinishState::Ok);
      },
      [&](ProgressObserver&) { continued = true; });
  // Needed for title, mode and cancellability, which are read from the concrete type; observer
  // keeps the ownership.
  auto* concrete = dynamic_cast<ThreadProgressObserver*>(observer.get());
  ASSERT_NE(concrete, nullptr);
  EXPECT_EQ(concrete->title(), L"Exporting");
  EXPECT_EQ(concrete->used_levels(), 1);
  EXPECT_EQ(concrete->mode(), 3);
  EXPECT_FALSE(concrete->is_cancellable());
  EXPECT_EQ(observer->execute(), FinishState::Ok);
  EXPECT_TRUE(continued);
  // The hook moved into the factory above reached the observer it built: one start_level, one
  // notice.
  EXPECT_EQ(level_notes, 1);
}

namespace {

// Keeps what reaches the global logger.
class KeepingLogger : public Logger {
 public:
  // Stores info and warning lines with a prefix for their kind and drops the rest. Both access
  // paths take the mutex, so lines may arrive from other threads.
  KeepingLogger() : Logger({Info, Warning}, {L"Quorlitex"}) {}
  void write_trace(const std::wstring&) override {}
  void write_debug(const std::wstring&, bool) override {}
  void write_info(const std::wstring& m) override { add(L"I:" + m); }
  void write_warning(const std::wstring& m) override { add(L"W:" + m); }
  void write_message(const std::wstring&) override {}
  void write_error(const std::wstring&) override {}
  std::vector<std::wstring> lines() {
    std::lock_guard lock(mutex_);
    return lines_;
  }

 private:
  void add(std::wstring line) {
    std::lock_guard lock(mutex_);
    lines_.push_back(std::move(line));
  }
  std::mutex mutex_;
  std::vector<std::wstring> lines_;
};

}  // namespace

TEST_F(ProgressThreadObserverTest, WithoutALogHookMessagesReachTheGlobalLogger) {
  auto owned = std::make_unique<KeepingLogger>();
  // Kept because set_logger takes the unique_ptr; the pointer may be used until another logger is
  // set.
  KeepingLogger* logger = owned.get();
  set_logger(std::move(owned));

  // An exception text that is not UTF-8 is still logged, and execute() still returns.
  ThreadProgressObserver failing(L"Loading", 1, 3, true, [](ProgressObserver&) {
    // A lone 0xFF byte cannot occur in UTF-8. The log line is expected to carry it as the
    // character 0xFF, with the text around it intact.
    throw std::runtime_error("bad byte \xFF in path");
  }, nullptr);
  EXPECT_EQ(failing.execute(), FinishState::Failed);

  std::atomic<bool> started{false};
  ThreadProgressObserver cancelled(L"Loading", 1, 3, true, [&](ProgressObserver& o) {
    started = true;
    while (!o.cancel_state().is_cancelled()) sleep_ms(1);
  }, nullptr);
  // The cancelled job polls without a time limit, so this request is what ends it.
  std::thread user([&] {
    wait_for([&] { return started.load(); });
    cancelled.request_cancel();
  });
  EXPECT_EQ(cancelled.execute(), FinishState::Cancelled);
  user.join();

  // Copied before the next call replaces the logger that owns the lines.
  const std::vector<std::wstring> lines = logger->lines();
  set_logger(std::make_unique<NullLogger>());
  ASSERT_EQ(lines.size(), 2u);
  // rfind with position 0 can match at the start alone, so a result of 0 means that the line
  // begins with the prefix.
  EXPECT_EQ(lines[0].rfind(L"W:", 0), 0u);
  EXPECT_NE(lines[0].find(std::wstring(L"bad byte ") + wchar_t(0xFF) + L" in path"),
            std::wstring::npos);
  EXPECT_EQ(lines[1], L"I:Canceling...");
}
