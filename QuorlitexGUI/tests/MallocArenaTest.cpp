// The program's start-up keeps a worker thread's allocations in the main malloc arena.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>

#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "QuorlitexGUI/src/Standalone/GUI/application/Startup.h"
#include "QuorlitexGUI/tests/MallocArenaChild.h"

namespace quorlitex {

int run_malloc_arena_child(const char* mode) {
  if (std::strcmp(mode, "one") == 0) use_one_malloc_arena();
  std::vector<void*> blocks;
  std::thread worker([&blocks] {
    for (int i = 0; i < 1000; ++i) blocks.push_back(std::malloc(4096));
  });
  worker.join();
  char* text = nullptr;
  std::size_t size = 0;
  FILE* out = open_memstream(&text, &size);
  if (out == nullptr) return 2;
  malloc_info(0, out);
  std::fclose(out);
  int heaps = 0;
  for (const char* at = text; (at = std::strstr(at, "<heap nr=")) != nullptr; ++at) ++heaps;
  std::free(text);
  for (void* block : blocks) std::free(block);
  std::printf("heaps %d\n", heaps);
  return 0;
}

namespace {

TEST(MallocArena, WorkerThreadAllocatesInTheMainArenaAfterStartup) {
  struct Case {
    const char* mode;
    const char* printed;
  };
  // Without the start-up call the worker's own arena shows, so the count tells them apart.
  const Case cases[] = {{"one", "heaps 1"}, {"default", "heaps 2"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QUORLITEX_ARENA_CHILD", c.mode);
    env.remove("GLIBC_TUNABLES");
    env.remove("MALLOC_ARENA_MAX");
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), {});
    ASSERT_TRUE(child.waitForStarted(10000));
    ASSERT_TRUE(child.waitForFinished(30000));
    ASSERT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), 0);
    EXPECT_EQ(child.readAllStandardOutput().trimmed().toStdString(), c.printed);
  }
}

}  // namespace
}  // namespace quorlitex
