/*
 * Lets an ODB++ import run from start to end with no user present. The dialog factory hands out
 * dialogs whose run() returns an answer without showing anything, message boxes are dropped, and
 * tasks given to the observer run on the spot. The classes share no state with each other, and
 * only the logger writes output.
 */
#pragma once
// The board import's dialogs, messages, unpacker, progress and log, answered at once, for the
// benchmarks that run the program's own ODB++ import.

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "KestECAD/src/OdbImport/OdbImportDialogs.h"
#include "QuorlitexGUI/src/Standalone/GUI/odbimport/ODBImporterImpl.h"
#include "foundation/fileformats/Unzipper.h"
#include "foundation/logging/Logger.h"
#include "foundation/progress/ProgressObserver.h"
#include "foundation/text/TextUtils.h"

namespace bench_odb {

// Every layer taken, the first step chosen.
class TakeAll final : public KestECAD::OdbImportOptionsDialogFactory {
  struct Step final : KestECAD::OdbImportOptionsStepDialog {
    using OdbImportOptionsStepDialog::OdbImportOptionsStepDialog;
    // The index is returned without a look at the names, so an empty list also gets 0.
    std::optional<std::uint32_t> run() override { return 0; }
  };
  struct Options final : KestECAD::OdbImportOptionsDialog {
    using OdbImportOptionsDialog::OdbImportOptionsDialog;
    bool run() override { return take_all(options); }
  };

 public:
  // Static, so that a caller without a dialog can apply the same choice to its own options. Only
  // layers already listed are changed; with none listed it still returns true.
  static bool take_all(KestECAD::OdbImportOptions& options) {
    for (auto& layer : options.layer_options) layer.include = true;
    return true;
  }
  std::unique_ptr<KestECAD::OdbImportOptionsStepDialog> create_step_dialog(
      const std::vector<std::wstring>& names) override {
    return std::make_unique<Step>(names);
  }
  std::unique_ptr<KestECAD::OdbImportOptionsDialog> create_options_dialog(KestECAD::OdbImportOptions& o) override {
    return std::make_unique<Options>(o);
  }
};

struct NoBoxes final : quorlitex::OdbImportMessages {
  void queue_message_box(const std::string&) override {}
};

// No archive yields a folder, so a job has to be given in a form that needs no unpacking.
class NoUnzipper final : public KestUtil::Unzipper {
 public:
  std::optional<std::filesystem::path> unzip(const std::filesystem::path&) override { return std::nullopt; }
};

class InPlaceObserver final : public KestUtil::ProgressObserver {
 public:
  InPlaceObserver() : ProgressObserver(1, nullptr, nullptr) {}
  KestUtil::FinishState execute() override { return KestUtil::FinishState::Ok; }
  // The task finishes on the caller's thread before this returns, so its effects are visible to
  // the next statement and an exception it throws reaches the caller.
  void interrupt(Task f) override { f(); }
  void interrupt_with_3d_view(Task f) override { f(); }
  void notify_progress(ProgressIndex) override {}
};

// The chosen severities and channels on standard error, so that a job that does not import
// says why.
class StderrLogger final : public KestUtil::Logger {
 public:
  // Both sets go to the base class; the write functions below do no filtering of their own.
  StderrLogger(std::set<Severity> severities, std::set<std::wstring> channels)
      : Logger(std::move(severities), std::move(channels)) {}
  void write_trace(const std::wstring&) override {}
  void write_debug(const std::wstring& m, bool) override { std::fprintf(stderr, "%ls\n", m.c_str()); }
  void write_info(const std::wstring&) override {}
  void write_warning(const std::wstring& m) override { std::fprintf(stderr, "%s\n", KestUtil::wide_to_utf8(m).c_str()); }
  void write_message(const std::wstring&) override {}
  // Errors take the path of warnings, so the output does not tell the two apart.
  void write_error(const std::wstring& m) override { write_warning(m); }
};

}  // namespace bench_odb
