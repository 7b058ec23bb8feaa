#pragma once
// The start-up stages run inside the event loop: the controller's start-up step (stage 0),
// then the news state and the update check (stage 2), whose answer is evaluated by stage 3
// or stage 4, whichever finds the check finished.

#include <functional>

namespace quorlitex {

// Posts `step` with a zero-delay timer without context object; it runs once.
void executeInEventLoop(std::function<void()> step);

// The news state: shown once stage 2 has run.
struct News {
  bool shown = false;
};

// An update check that finishes at once with nothing pending (tests of the sequence).
class ImmediateUpdate {
 public:
  void check_at_startup(const std::function<void()>& continuation) { continuation(); }
  bool is_check_finished() const { return true; }
  void evaluate_pending_reply() {}
};

template <class NewsT, class UpdateT, class BaseT>
class StartupSequenceT {
 public:
  enum Stage : int { Base = 0, NewsAndUpdate = 2, AfterNews = 3, AfterUpdate = 4 };

  StartupSequenceT(NewsT& news, UpdateT& update, BaseT& base)
      : news(news), update(update), base(base) {}

  void continueAt(Stage stage) {
    switch (stage) {
      case Base:
        base.run_startup_step();
        base_step_done = true;
        [[fallthrough]];
      case NewsAndUpdate:
        news.shown = true;
        executeInEventLoop([this] { continueAt(AfterNews); });
        update.check_at_startup([this] { executeInEventLoop([this] { continueAt(AfterUpdate); }); });
        return;
      case AfterNews:
        if (!news.shown) return;
        [[fallthrough]];
      case AfterUpdate:
        if (update.is_check_finished() && news.shown) update.evaluate_pending_reply();
        return;
    }
  }

  bool is_base_step_done() const { return base_step_done; }

 private:
  NewsT& news;
  UpdateT& update;
  BaseT& base;
  bool base_step_done = false;
};

}  // namespace quorlitex
