#pragma once
// The program's logger: console, numbered trail file and output pane, message boxes from any
// thread, and the one-shot OpenGL error check of the 3D view.

#include <QOpenGLFunctions>
#include <QString>

#include <deque>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <string_view>

#include "foundation/logging/Logger.h"

class QWidget;

namespace quorlitex {

class StandaloneLog : public KestUtil::Logger, protected QOpenGLFunctions {
 public:
  StandaloneLog(std::set<Severity> severities, std::set<std::wstring> channels);
  ~StandaloneLog() override;

  void write_trace(const std::wstring& message) override;
  void write_debug(const std::wstring& message, bool line_break) override;
  void write_info(const std::wstring& message) override;
  void write_warning(const std::wstring& message) override;
  void write_message(const std::wstring& message) override;
  void write_error(const std::wstring& message) override;

  void write_line(const std::wstring& message, bool line_break);
  // Shown on the GUI thread at the next flush (at once when called there). Text in UTF-8.
  void queue_message_box(QWidget* parent, const std::string& text);
  void queue_message_box_w(QWidget* parent, const std::wstring& text);
  // GUI thread only: lines to the output pane (once the controller exists), then the boxes.
  void flush_to_gui();

  // Chooses the trail file in the options' trail directory.
  void open_trail_file();
  // The same for a given directory ('/' terminated); an empty text switches the file off.
  void open_trail_file_in(const QString& directory);
  void truncate_trail_file();
  void remove_trail_file();
  QString trail_file_path() const;

  void initialize_gl();
  void check_gl_error(std::string_view source_file, int line);
  bool gl_error_was_reported() const { return gl_error_reported; }

  void append_to_trail_file(const std::wstring& text);

  // Replaces the message box of flush_to_gui (tests, batch runs); empty: the controller's box.
  std::function<void(QWidget*, const QString&)> show_box;

  std::size_t pending_line_count() const;
  std::size_t pending_message_box_count() const;

 private:
  struct Line {
    std::wstring text;
    int highlight;
  };
  struct Box {
    QWidget* parent;
    QString text;
  };

  void queue_line(std::wstring text, int highlight);
  static bool on_gui_thread();

  mutable std::mutex queue_mutex;  // held for each push and each pop, never while showing
  std::deque<Line> pending_lines;
  std::deque<Box> pending_message_boxes;
  bool gl_error_reported = false;
  mutable std::mutex trail_mutex;  // guards the two paths
  QString trail_directory;
  QString trail_file;
};

// Text of the OpenGL error report (empty when there is nothing to report).
std::string gl_error_detail(unsigned error, unsigned framebuffer_status, std::string_view name,
                            int line);

}  // namespace quorlitex
