// The reader's two questions asked through a factory of dialogs without widgets.

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "KestECAD/src/OdbImport/OdbImportDialogs.h"
#include "KestECAD/src/OdbImport/OdbJobLoader.h"
#include "KestECAD/tests/OdbSupport/OdbWholeJob.h"

using namespace KestECAD;

namespace {

// Answers from a script; counts the dialogs made and alive, and what each was shown.
class ScriptedFactory final : public OdbImportOptionsDialogFactory {
 public:
  // Empty stands for a cancelled question, otherwise this is the index of the chosen step.
  std::optional<std::uint32_t> step_answer;
  bool confirm = true;
  // `made` only grows, while `alive` falls again in the dialogs' destructors. A dialog that
  // outlives its question therefore shows as a nonzero `alive`.
  int made = 0, alive = 0;
  std::vector<std::vector<std::wstring>> steps_shown;
  std::vector<std::wstring> options_shown;  // the PCB name each options dialog saw

  // The dialog reports to the factory through a reference, even from its destructor, so the
  // factory has to outlive it.
  class Step final : public OdbImportOptionsStepDialog {
   public:
    Step(ScriptedFactory& f, const std::vector<std::wstring>& names) : OdbImportOptionsStepDialog(names), f(f) {
      ++f.made;
      ++f.alive;
    }
    ~Step() override { --f.alive; }
    std::optional<std::uint32_t> run() override {
      if (step_names.empty()) return std::nullopt;  // nothing to offer, nothing shown
      // Recorded after the empty check, so the list counts questions really shown, not dialogs
      // made.
      f.steps_shown.push_back(step_names);
      return f.step_answer;
    }
    ScriptedFactory& f;
  };
  // Works on the caller's options by reference; what `run` changes is visible to the caller
  // without being handed back.
  class Options final : public OdbImportOptionsDialog {
   public:
    Options(ScriptedFactory& f, OdbImportOptions& o) : OdbImportOptionsDialog(o), f(f) {
      ++f.made;
      ++f.alive;
    }
    ~Options() override { --f.alive; }
    bool run() override {
      // Noted before the edit below, so it holds what the user would have seen on opening.
      f.options_shown.push_back(options.pcb_name);
      options.curve_error = 0.25;  // edited in place
      return f.confirm;
    }
    ScriptedFactory& f;
  };

  // The dialog gets this factory by reference, so its counters and scripted answers are the ones
  // the test reads and sets.
  std::unique_ptr<OdbImportOptionsStepDialog> create_step_dialog(const std::vector<std::wstring>& names) override {
    return std::make_unique<Step>(*this, names);
  }
  std::unique_ptr<OdbImportOptionsDialog> create_options_dialog(OdbImportOptions& options) override {
    return std::make_unique<Options>(*this, options);
  }
};

class NoUnzipper final : public KestUtil::Unzipper {
 public:
  std::optional<std::filesystem::path> unzip(const std::filesystem::path&) override { return std::nullopt; }
};

}  // namespace

// For the empty list the script holds answer 0, yet nothing is expected: the dialog returns before
// it looks at the script, so a 0 coming back would mean a step was picked from no steps.
TEST(OdbImportDialogs, StepCallbackRunsOneDialogPerQuestion) {
  struct Case {
    const char* name;
    std::vector<std::wstring> steps;
    std::optional<std::uint32_t> answer;
    std::optional<std::uint32_t> expected;
    // Number of lists recorded as shown, which differs from the number of dialogs made: 0 against
    // 1 for the empty list.
    std::size_t shown;
  } cases[] = {
      {"empty list answers nothing unseen", {}, 0, std::nullopt, 0},
      {"second of two", {L"pcb", L"panel"}, 1, 1, 1},
      {"cancelled", {L"pcb", L"panel"}, std::nullopt, std::nullopt, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedFactory factory;
    factory.step_answer = c.answer;
    const StepCallback callback = make_step_dialog_callback(factory);
    OdbImportOptions options;
    options.step_names = c.steps;
    EXPECT_EQ(callback(options), c.expected);
    // Holds for the empty list too, because the dialog is made first and decides itself that it
    // has nothing to show.
    EXPECT_EQ(factory.made, 1);
    EXPECT_EQ(factory.alive, 0);  // dropped after its run
    // Stops here on a wrong count, since the next line reads the first entry.
    ASSERT_EQ(factory.steps_shown.size(), c.shown);
    if (c.shown) EXPECT_EQ(factory.steps_shown[0], c.steps);
  }
}

TEST(OdbImportDialogs, OptionsCallbackEditsInPlaceAndAnswersTheChoice) {
  for (bool confirm : {true, false}) {
    SCOPED_TRACE(confirm);
    ScriptedFactory factory;
    factory.confirm = confirm;
    OdbImportOptions options;
    options.pcb_name = L"Board";
    EXPECT_EQ(make_options_dialog_callback(factory)(options), confirm);
    EXPECT_EQ(factory.options_shown, std::vector<std::wstring>{L"Board"});
    // Expected after a declined dialog as well: declining does not undo edits, it only changes the
    // answer. 0.25 has an exact binary form, so plain equality is enough.
    EXPECT_EQ(options.curve_error, 0.25);
    EXPECT_EQ(factory.alive, 0);
  }
}

// Through the reader: a one-step job asks no step; a declined options dialog ends the load
// without an error text.
TEST(OdbImportDialogs, ReaderAsksThroughTheFactory) {
  // One tree serves both rounds, each with a fresh factory so the counts start at zero.
  KestECADTest::OdbJobWriter writer;
  KestECADTest::write_whole_job(writer);
  for (bool confirm : {true, false}) {
    SCOPED_TRACE(confirm);
    ScriptedFactory factory;
    factory.confirm = confirm;
    NoUnzipper unzipper;
    PreparedOdbJob prepared =
        load_odb_job(writer.root(), make_step_dialog_callback(factory), make_options_dialog_callback(factory),
                     make_odb_unzipper(unzipper), false);
    // Checked for both answers, because a declined load must be told from a failed one: it is
    // incomplete but carries no error text.
    EXPECT_EQ(prepared.job.error, L"");
    EXPECT_EQ(prepared.is_complete(), confirm);
    EXPECT_TRUE(factory.steps_shown.empty());
    EXPECT_EQ(factory.options_shown.size(), 1u);
    EXPECT_EQ(factory.alive, 0);
  }
}
