// main() of the GUI tests: GoogleTest inside a QApplication (run under Xvfb). With
// QUORLITEX_AUTOSAVE_CHILD set, the program is the child run of the autosave road test; with
// QUORLITEX_ARENA_CHILD set, the child run of the malloc arena test (before any thread starts).
// QUORLITEX_SUITE_SHARDS and QUORLITEX_SUITE_SHARD run a share of the suites (SuiteShards.h).
#include <gtest/gtest.h>

#include <QApplication>

#include <cstdlib>

#include "QuorlitexGUI/tests/AutoSaveRoad.h"
#include "QuorlitexGUI/tests/MallocArenaChild.h"
#include "QuorlitexGUI/tests/SuiteShards.h"

int main(int argc, char** argv) {
  if (const char* mode = std::getenv("QUORLITEX_ARENA_CHILD")) return quorlitex::run_malloc_arena_child(mode);
  ::testing::InitGoogleTest(&argc, argv);
  if (!quorlitex::testing::apply_suite_shard()) return 2;
  QApplication app(argc, argv);
  if (const char* session = std::getenv("QUORLITEX_AUTOSAVE_CHILD"))
    return quorlitex::run_autosave_child(QString::fromUtf8(session));
  return RUN_ALL_TESTS();
}
