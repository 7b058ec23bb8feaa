#pragma once
// The updater's window: title, status page, log, progress bar with byte counter and one
// button that cancels the update or, at the end, closes the window. The state machine
// reaches it only through Progress; log lines arrive through UpdaterLogger.

#include <QMainWindow>

#include "foundation/logging/Logger.h"
#include "updater/src/UpdaterRecords.h"

class QLabel;
class QProgressBar;
class QPushButton;
class QSplitter;
class QTextEdit;

namespace QuorlitexUpdater {

class MainWindow final : public QMainWindow, public Progress {
  Q_OBJECT

 public:
  MainWindow(UpdaterArguments arguments, UpdateData& data);
  ~MainWindow() override;

  void post(std::function<void()> function) override;
  void state_entered(const State& state) override;
  void quit() override;
  void set_progress(const std::wstring& name, std::uint64_t done, std::uint64_t total) override;

  bool confirm_cancel(bool close);
  void append_line(const std::wstring& text);
  void append_error_line(const std::wstring& text);

  // The form's widgets, for the tests.
  QTextEdit* html = nullptr;
  QTextEdit* log = nullptr;
  QProgressBar* progress = nullptr;
  QLabel* progress_label = nullptr;
  QPushButton* cancel_button = nullptr;
  QLabel* title = nullptr;
  QSplitter* splitter = nullptr;
  bool is_finished() const { return finished; }

 Q_SIGNALS:
  void cancel();

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  UpdaterArguments arguments;
  UpdateData& data;
  bool finished = false;
  bool succeeded = false;  // the last state entered is the success state
};

QRect screen_geometry(QWidget* widget);
void center_window(QWidget* window);

class UpdaterLogger final : public KestUtil::Logger {
 public:
  explicit UpdaterLogger(MainWindow& window);
  void write_trace(const std::wstring& message) override { window.append_line(message); }
  void write_debug(const std::wstring& message, bool) override { window.append_line(message); }
  void write_info(const std::wstring& message) override { window.append_line(message); }
  void write_warning(const std::wstring& message) override { window.append_line(message); }
  void write_message(const std::wstring& message) override { window.append_line(message); }
  void write_error(const std::wstring& message) override { window.append_error_line(message); }

 private:
  MainWindow& window;
};

}  // namespace QuorlitexUpdater
