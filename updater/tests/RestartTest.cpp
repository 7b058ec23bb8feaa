// The product's start after the updater's window was closed: only for a shown run with a
// valid command line, never in silent mode and never as root through pkexec.
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdlib>

#include "foundation/tests/QtTestChecks.h"
#include "updater/src/UpdaterMain.h"
#include "updater/tests/support/TempTree.h"

namespace fs = std::filesystem;
using namespace QuorlitexUpdater;

namespace {

// Sets an environment variable while it lives.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, const char* value) : name(name) {
    if (value) ::setenv(name, value, 1);
  }
  ~ScopedVariable() { ::unsetenv(name); }

 private:
  const char* name;
};

}  // namespace

TEST(RestartProduct, StartsTheProductOnlyForAShownValidRun) {
  struct Case {
    const char* name;
    int product_id;
    bool silent;
    bool executable_present;
    bool trailing_separator;
    const char* pkexec_uid;
    bool started;
  };
  const Case cases[] = {
      {"a shown run", 4, false, true, false, nullptr, true},
      {"a folder ending in a separator", 4, false, true, true, nullptr, true},
      {"silent", 4, true, true, false, nullptr, false},
      {"a rejected command line (no product)", 0, false, true, false, nullptr, false},
      {"no executable", 4, false, false, false, nullptr, false},
      {"through pkexec", 4, false, true, false, "1000", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QTemporaryDir dir;
    const fs::path app = dir.path().toStdString();
    if (c.executable_present) {
      // The test product notes its working folder.
      UpdaterTesting::write_file(app / "QuorlitexViewer", "#!/bin/sh\npwd > started.txt\n");
      fs::permissions(app / "QuorlitexViewer", fs::perms::owner_all);
    }
    UpdaterArguments arguments;
    arguments.valid = c.product_id != 0;
    arguments.product_id = c.product_id;
    arguments.silent = c.silent;
    arguments.application_directory = c.trailing_separator ? fs::path(app.string() + "/") : app;
    ScopedVariable pkexec("PKEXEC_UID", c.pkexec_uid);
    EXPECT_EQ(restart_product(arguments), c.started);
    const fs::path marker = app / "started.txt";
    if (c.started) {
      QTRY_VERIFY_WITH_TIMEOUT(fs::exists(marker) && fs::file_size(marker) > 0, 10000);
      EXPECT_EQ(UpdaterTesting::read_file(marker), app.string() + "\n");
    } else {
      QTest::qWait(200);
      EXPECT_FALSE(fs::exists(marker));
    }
  }
}
