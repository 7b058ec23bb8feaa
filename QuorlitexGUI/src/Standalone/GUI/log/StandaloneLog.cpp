/*
 * Sends log messages to the GUI output pane, a standard stream and a numbered trail file, and
 * queues message boxes for the GUI. Text and boxes go into two queues under queue_mutex, and
 * flush_to_gui drains them; the queueing calls flush at once on the GUI thread, while from other
 * threads the entries wait for a later flush. Stream and file output happen directly on the
 * calling thread. The trail path and its directory sit under a separate trail_mutex, and trace
 * messages go to that file alone.
 */
#include "QuorlitexGUI/src/Standalone/GUI/log/StandaloneLog.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <cstdio>
#include <optional>

#include "QuorlitexGUI/src/Standalone/GUI/Base.h"
#include "foundation/text/QtText.h"

namespace quorlitex {

namespace {

QByteArray to_utf8(const std::wstring& s) { return KestUtil::to_qstring(s).toUtf8(); }

// The returned text leaves its parenthesis open; gl_error_detail adds the location and closes it.
// The same holds for status_prefix.
const char* error_prefix(unsigned error) {
  switch (error) {
    case 0x0500: return "GL_INVALID_ENUM (";
    case 0x0501: return "GL_INVALID_VALUE (";
    case 0x0502: return "GL_INVALID_OPERATION (";
    case 0x0505: return "GL_OUT_OF_MEMORY (";
    case 0x0506: return "GL_INVALID_FRAMEBUFFER_OPERATION (";
    default: return "undefined error (";
  }
}

const char* status_prefix(unsigned status) {
  switch (status) {
    case 0x8219: return "GL_FRAMEBUFFER_UNDEFINED (";
    case 0x8CD6: return "GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT (";
    case 0x8CD7: return "GL_FRAMEBUFFER_INCOMPLETE_MISSING_ATTACHMENT (";
    case 0x8CDB: return "GL_FRAMEBUFFER_INCOMPLETE_DRAW_BUFFER (";
    case 0x8CDC: return "GL_FRAMEBUFFER_INCOMPLETE_READ_BUFFER (";
    case 0x8CDD: return "GL_FRAMEBUFFER_UNSUPPORTED (";
    case 0x8D56: return "GL_FRAMEBUFFER_INCOMPLETE_MULTISAMPLE (";
    case 0x8DA8: return "GL_FRAMEBUFFER_INCOMPLETE_LAYER_TARGETS (";
    default: return "undefined framebuffer error (";
  }
}

constexpr unsigned framebuffer_complete = 0x8CD5;

}  // namespace

std::string gl_error_detail(unsigned error, unsigned framebuffer_status, std::string_view name,
                            int line) {
  std::string detail;
  const std::string where = std::string(name) + " : " + std::to_string(line) + ")\n";
  if (error != 0) detail += error_prefix(error) + where;
  if (framebuffer_status != framebuffer_complete) detail += status_prefix(framebuffer_status) + where;
  return detail;
}

StandaloneLog::StandaloneLog(std::set<Severity> severities, std::set<std::wstring> channels)
    : Logger(std::move(severities), std::move(channels)) {}

StandaloneLog::~StandaloneLog() = default;

// Without an application object this is false, so early messages are queued and not flushed.
bool StandaloneLog::on_gui_thread() {
  QCoreApplication* app = QCoreApplication::instance();
  return app && QThread::currentThread() == app->thread();
}

void StandaloneLog::write_trace(const std::wstring& message) {
  append_to_trail_file(message);
}

void StandaloneLog::write_debug(const std::wstring& message, bool line_break) {
  write_line(message, line_break);
}
void StandaloneLog::write_info(const std::wstring& message) { write_line(message, true); }
void StandaloneLog::write_message(const std::wstring& message) { write_line(message, true); }
void StandaloneLog::write_error(const std::wstring& message) { write_line(message, true); }

// The lock ends before the flush because flush_to_gui takes queue_mutex itself.
void StandaloneLog::queue_line(std::wstring text, int highlight) {
  {
    std::lock_guard lock(queue_mutex);
    pending_lines.push_back(Line{std::move(text), highlight});
  }
  if (on_gui_thread()) flush_to_gui();
}

// With line_break false the text ends without a newline, so the next output on stdout continues
// the same line. "Ready" with a break becomes " Ready" plus a newline.
void StandaloneLog::write_line(const std::wstring& message, bool line_break) {
  std::wstring line = L" " + message;
  if (line_break) line += L"\n";
  queue_line(line, 0);
  const QByteArray bytes = to_utf8(line);
  std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stdout);
  std::fflush(stdout);
  append_to_trail_file(line);
}

// Takes the same route as write_line with a line break, but queues the text with highlight 1
// instead of 0.
void StandaloneLog::write_warning(const std::wstring& message) {
  const std::wstring line = L" " + message + L"\n";
  queue_line(line, 1);
  const QByteArray bytes = to_utf8(line);
  std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stdout);
  std::fflush(stdout);
  append_to_trail_file(line);
}

void StandaloneLog::queue_message_box(QWidget* parent, const std::string& text) {
  {
    std::lock_guard lock(queue_mutex);
    pending_message_boxes.push_back(Box{parent, QString::fromUtf8(text)});
  }
  if (on_gui_thread()) flush_to_gui();
}

void StandaloneLog::queue_message_box_w(QWidget* parent, const std::wstring& text) {
  {
    std::lock_guard lock(queue_mutex);
    pending_message_boxes.push_back(Box{parent, KestUtil::to_qstring(text)});
  }
  if (on_gui_thread()) flush_to_gui();
}

void StandaloneLog::flush_to_gui() {
  // Lines need the Base instance to be shown; until it exists they stay queued in order. Message
  // boxes below do not depend on it.
  if (Base::exists()) {
    for (;;) {
      std::optional<Line> line;
      {
        // One line is taken per lock, so other threads can keep queueing while append_output runs
        // unlocked.
        std::lock_guard lock(queue_mutex);
        if (pending_lines.empty()) break;
        line = std::move(pending_lines.front());
        pending_lines.pop_front();
      }
      Base::instance()->append_output(KestUtil::to_qstring(line->text), line->highlight);
    }
  }
  for (;;) {
    std::optional<Box> box;
    {
      std::lock_guard lock(queue_mutex);
      if (pending_message_boxes.empty()) break;
      box = std::move(pending_message_boxes.front());
      pending_message_boxes.pop_front();
    }
    // Off the queue and unlocked: the box's own event loop may log and flush again.
    if (show_box) {
      show_box(box->parent, box->text);
    } else if (Base::exists()) {
      Base::instance()->getMessage(box->parent, box->text, QMessageBox::Ok, QMessageBox::Ok);
    } else {
      QMessageBox::information(box->parent, QString(), box->text, QMessageBox::Ok,
                               QMessageBox::Ok);
    }
  }
}

void StandaloneLog::open_trail_file() {
  QString directory;
  if (Base::exists()) directory = Base::instance()->trail_directory();
  open_trail_file_in(directory);
}

// Picks the first unused trail_N.txt in the directory. An empty or missing directory leaves no
// trail file, so later appends do nothing.
void StandaloneLog::open_trail_file_in(const QString& directory) {
  bool failed = false;
  {
    std::lock_guard lock(trail_mutex);
    // Repeating the call for the current directory keeps the current file instead of starting a
    // new number. The strings are compared as given, so a trailing slash makes a difference.
    if (!directory.isEmpty() && directory == trail_directory) return;
    trail_directory.clear();
    trail_file.clear();
    if (directory.isEmpty() || !QFileInfo(directory).isDir()) {
      failed = true;
    } else {
      QString dir = directory;
      if (dir.endsWith('/')) dir.chop(1);
      // If trail_1.txt and trail_2.txt exist, n stops at 3. The search gives up after 999999,
      // leaving trail_file empty.
      for (int n = 1; n < 1000000; ++n) {
        const QString candidate = dir + "/trail_" + QString::number(n) + ".txt";
        if (!QFileInfo::exists(candidate)) {
          trail_directory = directory;
          trail_file = candidate;
          break;
        }
      }
      if (trail_file.isEmpty()) {
        failed = true;
      } else {
        // Creating the empty file now takes the number, so a later search skips it.
        QFile file(trail_file);
        if (file.open(QIODevice::WriteOnly)) file.close();
      }
    }
  }
  // Logged after trail_mutex is released, since writing a warning reads the trail path under that
  // same mutex.
  if (failed) log_warning(L"Quorlitex", L"Trail file could not be created.");
}

// Empties the file but keeps its path, so later messages go on in the same file.
void StandaloneLog::truncate_trail_file() {
  std::lock_guard lock(trail_mutex);
  if (trail_file.isEmpty()) return;
  QFile file(trail_file);
  if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) file.close();
}

// The path stays set, so the next append creates the file again under the same name.
void StandaloneLog::remove_trail_file() {
  std::lock_guard lock(trail_mutex);
  if (!trail_file.isEmpty() && QFileInfo::exists(trail_file)) QFile::remove(trail_file);
}

QString StandaloneLog::trail_file_path() const {
  std::lock_guard lock(trail_mutex);
  return trail_file;
}

// Opens and closes the file for each message, so the text is handed to the system before the call
// returns. Without a trail path, or if the file cannot be opened, the message is skipped here.
void StandaloneLog::append_to_trail_file(const std::wstring& text) {
  const QString path = trail_file_path();
  if (path.isEmpty()) return;
  QByteArray bytes = to_utf8(text);
  bytes.append('\n');
  std::FILE* f = std::fopen(path.toUtf8().constData(), "ab");
  if (!f) return;
  std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), f);
  std::fclose(f);
}

// Must run with a current OpenGL context before check_gl_error makes its first GL call.
void StandaloneLog::initialize_gl() { initializeOpenGLFunctions(); }

void StandaloneLog::check_gl_error(std::string_view source_file, int line) {
  // Only the first problem is reported; after that the check returns before any GL call, so a
  // check in a drawing loop cannot flood the log.
  if (gl_error_reported) return;
  const unsigned error = glGetError();
  const unsigned status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
  if (error == GL_NO_ERROR && status == framebuffer_complete) return;
  // Cuts the path to its file name, accepting both slash kinds: "src/gl/View.cpp" has its last
  // slash at 6, so the name starts at 7.
  const std::size_t slash = source_file.find_last_of("/\\");
  const std::string_view name =
      slash == std::string_view::npos ? source_file : source_file.substr(slash + 1);
  const QString message = "An OpenGL Error occurred: " +
                          QString::fromUtf8(gl_error_detail(error, status, name, line)) +
                          ". This may cause errors.";
  const std::u16string units = message.toStdU16String();
  std::wstring wide(units.begin(), units.end());
  queue_line(wide, 1);
  const QByteArray bytes = message.toUtf8();
  std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stderr);
  std::fflush(stderr);
  append_to_trail_file(wide);
  gl_error_reported = true;
}

std::size_t StandaloneLog::pending_line_count() const {
  std::lock_guard lock(queue_mutex);
  return pending_lines.size();
}

std::size_t StandaloneLog::pending_message_box_count() const {
  std::lock_guard lock(queue_mutex);
  return pending_message_boxes.size();
}

}  // namespace quorlitex
