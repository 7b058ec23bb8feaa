#pragma once
// A Progress that records what the state machine reports, for tests without the window.

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <string>
#include <vector>

#include "updater/src/UpdaterRecords.h"

namespace UpdaterTesting {

class RecordingProgress final : public QuorlitexUpdater::Progress {
 public:
  void post(std::function<void()> function) override { QTimer::singleShot(0, std::move(function)); }
  void state_entered(const QuorlitexUpdater::State& state) override {
    states.emplace_back(state.name());
    if (state.kind() == QuorlitexUpdater::StateKind::Final) {
      final_entered = true;
      loop.quit();
    }
  }
  void quit() override {
    quit_called = true;
    loop.quit();
  }
  void set_progress(const std::wstring& name, std::uint64_t done, std::uint64_t total) override {
    progress.push_back({name, done, total});
  }

  // Runs the event loop until a final state was entered (and its posted work has run) or
  // the limit passed.
  bool wait_for_final(int milliseconds = 60000) {
    if (!final_entered) {
      QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
      loop.exec();
    }
    QCoreApplication::processEvents();
    return final_entered;
  }

  struct Report {
    std::wstring name;
    std::uint64_t done, total;
  };
  std::vector<std::wstring> states;
  std::vector<Report> progress;
  bool final_entered = false;
  bool quit_called = false;
  QEventLoop loop;
};

}  // namespace UpdaterTesting
