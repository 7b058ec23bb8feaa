/*
 * Checks where log lines, message boxes and OpenGL errors end up: the output pane, the numbered
 * trail file, or a queue. Lines and boxes from worker threads wait in queues until flush_to_gui,
 * while lines written on the GUI thread reach the pane at once if a controller exists. A
 * HarnessBase plays that controller and collects the pane's lines in `output`; tests without one
 * show what happens in its absence. The trail file is written directly from whichever thread logs.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <thread>

#include "QuorlitexGUI/src/Standalone/GUI/log/StandaloneLog.h"
#include "QuorlitexGUI/tests/GuiHarness.h"

namespace quorlitex {
namespace {

using testing::HarnessBase;

// The marker keeps a file that cannot be opened apart from an empty one.
QByteArray contents(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

class StandaloneLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Replaces the real box, which would block the test. The text is recorded before on_box runs,
    // so `shown` keeps the order of opening even when boxes nest.
    log.show_box = [this](QWidget*, const QString& text) {
      shown.push_back(text);
      if (on_box) on_box();
    };
  }
  // Clears the global instance so that the next test does not start with this one's controller.
  void TearDown() override { Base::set_instance(nullptr); }

  StandaloneLog log{{KestUtil::Logger::Warning, KestUtil::Logger::Error},
                    {L"Quorlitex"}};
  std::vector<QString> shown;
  // Optional; stands in for what happens while a box is open.
  std::function<void()> on_box;
};

TEST_F(StandaloneLogTest, WorkerLinesWaitForTheGuiFlushWithTheirHighlight) {
  HarnessBase h;
  std::thread worker([&] {
    log.write_warning(L"careful");
    log.write_error(L"broken");
  });
  // Joined before anything is read, so both lines are certain to be queued.
  worker.join();
  EXPECT_TRUE(h.output.empty());
  EXPECT_EQ(log.pending_line_count(), 2u);
  log.flush_to_gui();
  ASSERT_EQ(h.output.size(), 2u);
  EXPECT_EQ(h.output[0].text, " careful\n");
  EXPECT_EQ(h.output[0].highlight, 1);
  EXPECT_EQ(h.output[1].text, " broken\n");
  EXPECT_EQ(h.output[1].highlight, 0);
  // On the GUI thread a line goes out at once.
  log.write_info(L"now");
  EXPECT_EQ(h.output.size(), 3u);
}

TEST_F(StandaloneLogTest, TrailFileLinesPerOperation) {
  QTemporaryDir dir;
  log.open_trail_file_in(dir.path() + "/");
  struct Case {
    std::function<void()> write;
    QByteArray trail;
  } cases[] = {
      {[&] { log.write_debug(L"d", false); }, " d\n"},
      {[&] { log.write_debug(L"d", true); }, " d\n\n"},
      {[&] { log.write_info(L"i"); }, " i\n\n"},
      {[&] { log.write_warning(L"w"); }, " w\n\n"},
      {[&] { log.write_error(L"e"); }, " e\n\n"},
      {[&] { log.write_message(L"m"); }, " m\n\n"},
      {[&] { log.write_trace(L"t"); }, "t\n"},
      {[&] { log.write_info(L"\u00e4"); }, " \xc3\xa4\n\n"},
  };
  for (const Case& c : cases) {
    // Emptied each time, so the comparison sees the bytes of one call only.
    log.truncate_trail_file();
    c.write();
    EXPECT_EQ(contents(log.trail_file_path()), c.trail);
  }
  log.write_trace(L"t");
  log.remove_trail_file();
  EXPECT_FALSE(QFileInfo::exists(dir.path() + "/trail_1.txt"));
}

// Existing files are left alone: with 1 and 2 taken the log gets 3. Once 1 is deleted the next log
// gets 1, so gaps are filled rather than counting on from the highest number.
TEST_F(StandaloneLogTest, TrailFileTakesTheLowestFreeNumber) {
  QTemporaryDir dir;
  const QString d = dir.path() + "/";
  for (const char* name : {"trail_1.txt", "trail_2.txt"}) {
    QFile f(d + name);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  }
  log.open_trail_file_in(d);
  EXPECT_EQ(log.trail_file_path(), d + "trail_3.txt");
  EXPECT_TRUE(QFileInfo::exists(d + "trail_3.txt"));
  QFile::remove(d + "trail_1.txt");
  StandaloneLog next({}, {});
  next.open_trail_file_in(d);
  EXPECT_EQ(next.trail_file_path(), d + "trail_1.txt");
}

TEST_F(StandaloneLogTest, SameDirectoryKeepsTheFileAndItsContents) {
  QTemporaryDir dir;
  const QString d = dir.path() + "/";
  log.open_trail_file_in(d);
  log.write_trace(L"kept");
  // Without the check for the same directory this would move on to trail_2.txt, as trail_1.txt is
  // already taken.
  log.open_trail_file_in(d);
  EXPECT_EQ(log.trail_file_path(), d + "trail_1.txt");
  EXPECT_EQ(contents(d + "trail_1.txt"), "kept\n");
}

TEST_F(StandaloneLogTest, NoUsableDirectorySwitchesTheTrailOffWithAWarning) {
  HarnessBase h;
  QTemporaryDir dir;
  for (const QString& d : {QString(), dir.path() + "/missing/"}) {
    // A working trail is opened first, so the empty path below shows that the failed call also
    // gave up the earlier file.
    log.open_trail_file_in(dir.path() + "/");
    h.output.clear();
    log.open_trail_file_in(d);
    EXPECT_TRUE(log.trail_file_path().isEmpty());
    ASSERT_EQ(h.output.size(), 1u);
    EXPECT_EQ(h.output[0].text, " Trail file could not be created.\n");
    EXPECT_EQ(h.output[0].highlight, 1);
    log.write_trace(L"nowhere");  // no file, no failure
  }
}

TEST_F(StandaloneLogTest, OptionsChooseTheTrailDirectory) {
  HarnessBase h;
  log.open_trail_file();
  EXPECT_EQ(log.trail_file_path(), h.dataRoot() + "Trail Files/trail_1.txt");
}

// No HarnessBase here: the box needs no controller and is shown, but the pane line has nowhere to
// go and stays queued. The narrow text is read as UTF-8.
TEST_F(StandaloneLogTest, BoxesShowWithoutControllerWhileLinesWait) {
  std::thread worker([&] {
    log.write_warning(L"held");
    log.queue_message_box(nullptr, "Import failed: \xc3\xa4");
  });
  worker.join();
  log.flush_to_gui();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0], QString::fromUtf8("Import failed: \xc3\xa4"));
  EXPECT_EQ(log.pending_line_count(), 1u);
  EXPECT_EQ(log.pending_message_box_count(), 0u);
}

TEST_F(StandaloneLogTest, NestedFlushInsideABoxShowsEveryBoxOnce) {
  HarnessBase h;
  int depth = 0;
  on_box = [&] {
    // Only the first box queues more; otherwise each new box would queue another without end.
    if (depth++ > 0) return;
    // The box's event loop logs and queues more, which flushes on the GUI thread.
    log.write_warning(L"inside");
    log.queue_message_box_w(nullptr, L"second");
  };
  std::thread worker([&] {
    log.queue_message_box_w(nullptr, L"first");
    log.queue_message_box_w(nullptr, L"third");
  });
  worker.join();
  log.flush_to_gui();
  // "second" was queued behind "third" while "first" showed.
  EXPECT_EQ(shown, (std::vector<QString>{"first", "third", "second"}));
  ASSERT_EQ(h.output.size(), 1u);
  EXPECT_EQ(h.output[0].text, " inside\n");
}

TEST_F(StandaloneLogTest, ManyThreadsLoseNoLine) {
  QTemporaryDir dir;
  log.open_trail_file_in(dir.path() + "/");
  constexpr int threads = 4, lines = 200;
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t)
    pool.emplace_back([&] {
      for (int i = 0; i < lines; ++i) log.write_trace(L"x");
    });
  for (auto& t : pool) t.join();
  EXPECT_EQ(log.pending_line_count(), 0u);  // trace lines never reach the pane
  // Each trace call ends in one line end, so 4 threads of 200 lines must give 800; a lost line
  // would lower the count.
  EXPECT_EQ(contents(log.trail_file_path()).count('\n'), threads * lines);
}

// The error and the framebuffer status each add a line of their own, the error first. Error 0 and
// status 0x8CD5 add nothing, and unknown codes still give an "undefined" line instead of being
// dropped.
TEST(GlErrorDetailTest, PrefixesByCodeAndStatus) {
  struct Case {
    unsigned error, status;
    std::string expected;
  } cases[] = {
      {0, 0x8CD5, ""},
      {0x0500, 0x8CD5, "GL_INVALID_ENUM (View.cpp : 12)\n"},
      {0x0501, 0x8CD5, "GL_INVALID_VALUE (View.cpp : 12)\n"},
      {0x0502, 0x8CD5, "GL_INVALID_OPERATION (View.cpp : 12)\n"},
      {0x0505, 0x8CD5, "GL_OUT_OF_MEMORY (View.cpp : 12)\n"},
      {0x0506, 0x8CD5, "GL_INVALID_FRAMEBUFFER_OPERATION (View.cpp : 12)\n"},
      {0x9999, 0x8CD5, "undefined error (View.cpp : 12)\n"},
      {0, 0x8219, "GL_FRAMEBUFFER_UNDEFINED (View.cpp : 12)\n"},
      {0, 0x8CD6, "GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT (View.cpp : 12)\n"},
      {0, 0x8CD7, "GL_FRAMEBUFFER_INCOMPLETE_MISSING_ATTACHMENT (View.cpp : 12)\n"},
      {0, 0x8CDB, "GL_FRAMEBUFFER_INCOMPLETE_DRAW_BUFFER (View.cpp : 12)\n"},
      {0, 0x8CDC, "GL_FRAMEBUFFER_INCOMPLETE_READ_BUFFER (View.cpp : 12)\n"},
      {0, 0x8CDD, "GL_FRAMEBUFFER_UNSUPPORTED (View.cpp : 12)\n"},
      {0, 0x8D56, "GL_FRAMEBUFFER_INCOMPLETE_MULTISAMPLE (View.cpp : 12)\n"},
      {0, 0x8DA8, "GL_FRAMEBUFFER_INCOMPLETE_LAYER_TARGETS (View.cpp : 12)\n"},
      {0, 0x1234, "undefined framebuffer error (View.cpp : 12)\n"},
      {0x0502, 0x8CDD,
       "GL_INVALID_OPERATION (View.cpp : 12)\nGL_FRAMEBUFFER_UNSUPPORTED (View.cpp : 12)\n"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(gl_error_detail(c.error, c.status, "View.cpp", 12), c.expected);
}

}  // namespace
}  // namespace quorlitex

#include "QuorlitexGUI/tests/GlContext.h"

namespace quorlitex {
namespace {

TEST(StandaloneLogGlTest, OnlyTheFirstOpenGlErrorIsReportedAndLaterOnesStayInTheQueue) {
  testing::GlContext gl;
  ASSERT_TRUE(gl.ok);
  HarnessBase h;
  StandaloneLog log({}, {});
  log.initialize_gl();
  // A check that finds no error must not use up the single report.
  log.check_gl_error("/src/widget/View.cpp", 5);  // nothing wrong yet
  EXPECT_TRUE(h.output.empty());
  gl.functions()->glEnable(0xFFFF);  // GL_INVALID_ENUM
  // Runs on the GUI thread, so the line is in the pane without a flush. The path is cut to its
  // file name: "/src/widget/View.cpp" is reported as "View.cpp".
  log.check_gl_error("/src/widget/View.cpp", 12);
  ASSERT_EQ(h.output.size(), 1u);
  EXPECT_TRUE(h.output[0].text.startsWith(
      "An OpenGL Error occurred: GL_INVALID_ENUM (View.cpp : 12)\n"))
      << h.output[0].text.toStdString();
  EXPECT_TRUE(h.output[0].text.endsWith(". This may cause errors."));
  EXPECT_EQ(h.output[0].highlight, 1);
  EXPECT_TRUE(log.gl_error_was_reported());
  gl.functions()->glEnable(0xFFFF);
  log.check_gl_error("/src/widget/View.cpp", 13);
  EXPECT_EQ(h.output.size(), 1u);
  // glGetError clears the flag it returns, so finding the error here proves that the second check
  // did not read it.
  EXPECT_EQ(gl.functions()->glGetError(), GLenum(GL_INVALID_ENUM));  // left for its owner
}

}  // namespace
}  // namespace quorlitex
