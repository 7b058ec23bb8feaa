// The program's start-up heap settings: freed memory stays for the next load, and every
// thread keeps a heap arena of its own.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>

#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "QuorlitexGUI/tests/MallocArenaChild.h"
#include "foundation/memory/HeapSettings.h"

namespace quorlitex {

namespace {

// 96 blocks of 1 MiB, written and freed; prints whether the heap still holds them.
int run_reuse_child(bool keep) {
  if (keep) KestUtil::keep_freed_memory_for_reuse();
  constexpr std::size_t kBlock = std::size_t{1} << 20;
  std::vector<char*> blocks;
  for (int i = 0; i < 96; ++i) {
    char* b = static_cast<char*>(std::malloc(kBlock));
    if (b == nullptr) return 2;
    std::memset(b, 1, kBlock);
    blocks.push_back(b);
  }
  for (auto it = blocks.rbegin(); it != blocks.rend(); ++it) std::free(*it);
  const struct mallinfo2 info = mallinfo2();
  std::printf("heap %s\n", info.arena >= 96 * kBlock ? "kept" : "given back");
  return 0;
}

}  // namespace

int run_malloc_arena_child(const char* mode) {
  if (std::strcmp(mode, "keep") == 0) return run_reuse_child(true);
  if (std::strcmp(mode, "give_back") == 0) return run_reuse_child(false);
  if (std::strcmp(mode, "startup") == 0) KestUtil::keep_freed_memory_for_reuse();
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

struct ChildCase {
  const char* mode;
  const char* printed;
};

void expect_child_prints(const ChildCase* cases, std::size_t count) {
  for (const ChildCase& c : std::span(cases, count)) {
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

TEST(MallocArena, WorkerThreadKeepsAnArenaOfItsOwnAfterStartup) {
  // One arena for every thread would make the engines' parallel loops queue on its lock.
  const ChildCase cases[] = {{"startup", "heaps 2"}, {"default", "heaps 2"}};
  expect_child_prints(cases, std::size(cases));
}

TEST(MallocArena, FreedMemoryStaysForTheNextLoadAfterStartup) {
  // Without the start-up call, blocks of 1 MiB are mapped on their own and go back when freed.
  const ChildCase cases[] = {{"keep", "heap kept"}, {"give_back", "heap given back"}};
  expect_child_prints(cases, std::size(cases));
}

}  // namespace
}  // namespace quorlitex
