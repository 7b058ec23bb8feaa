/*
 * Builds the updater's window and turns the calls of the state machine into changes to its
 * widgets. Each state entered sets the button, the progress area and the status page, and leaves
 * behind two flags. One decides whether closing needs a question, the other which exit code the
 * process returns. Cancelling only emits a signal here, and the window stays open until a final
 * state has been entered.
 */
#include "updater/src/UpdaterWindow.h"

#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QSplitter>
#include <QStyle>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>

#include "foundation/text/QtText.h"
#include "foundation/text/TextUtils.h"
#include "updater/src/ProductTable.h"
#include "updater/src/UpdateManifest.h"

namespace QuorlitexUpdater {

namespace {

QString byte_size(std::uint64_t bytes) { return KestUtil::to_qstring(KestUtil::format_byte_size(bytes)); }

}  // namespace

// Keeps a reference to data, which must outlive the window. Inside the body, arguments names the
// moved-from parameter, not the member.
MainWindow::MainWindow(UpdaterArguments arguments, UpdateData& data)
    : arguments(std::move(arguments)), data(data) {
  if (objectName().isEmpty()) setObjectName(QStringLiteral("UpdaterUI"));
  resize(550, 700);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  setWindowTitle(QStringLiteral("Quorlitex Updater"));
  auto* central = new QWidget(this);
  central->setObjectName(QStringLiteral("central_widget"));
  auto* layout = new QVBoxLayout(central);
  layout->setObjectName(QStringLiteral("verticalLayout"));
  layout->setSpacing(8);
  layout->setContentsMargins(12, 12, 12, 12);

  title = new QLabel(QStringLiteral("Quorlitex Updater"), central);
  title->setObjectName(QStringLiteral("title"));
  QFont title_font = title->font();
  title_font.setPointSize(12);
  title->setFont(title_font);
  title->setAlignment(Qt::AlignCenter);
  layout->addWidget(title);

  splitter = new QSplitter(Qt::Vertical, central);
  splitter->setObjectName(QStringLiteral("splitter"));
  html = new QTextEdit(splitter);
  html->setObjectName(QStringLiteral("html"));
  html->setReadOnly(true);
  log = new QTextEdit(splitter);
  log->setObjectName(QStringLiteral("log"));
  log->setReadOnly(true);
  layout->addWidget(splitter);

  progress = new QProgressBar(central);
  progress->setObjectName(QStringLiteral("progress"));
  progress->setAlignment(Qt::AlignCenter);
  layout->addWidget(progress);

  progress_label = new QLabel(QStringLiteral("Progress: 0 Bytes / 0 Bytes"), central);
  progress_label->setObjectName(QStringLiteral("progress_label"));
  QFont label_font = progress_label->font();
  label_font.setPointSize(6);
  progress_label->setFont(label_font);
  progress_label->setStyleSheet(QStringLiteral("color: rgb(64, 64, 64)"));
  progress_label->setAlignment(Qt::AlignCenter);
  layout->addWidget(progress_label);

  cancel_button = new QPushButton(QStringLiteral("Cancel"), central);
  cancel_button->setObjectName(QStringLiteral("cancel"));
  layout->addWidget(cancel_button);
  setCentralWidget(central);

  // The sizes act as weights, so the status page gets about 70 percent of the height and the log
  // 30.
  splitter->setSizes({350, 150});
  connect(cancel_button, &QPushButton::clicked, this, [this] { confirm_cancel(true); });
}

MainWindow::~MainWindow() = default;

// A zero timer runs the function from the event loop after the caller has returned, so chained
// states don't nest on the stack. Whatever the function captures must live until then.
void MainWindow::post(std::function<void()> function) { QTimer::singleShot(0, std::move(function)); }

void MainWindow::state_entered(const State& state) {
  const StateKind kind = state.kind();
  // Overwritten on every entry, so only the last state entered decides the exit code.
  succeeded = state.name() == L"SuccessState";
  cancel_button->setEnabled(kind != StateKind::Busy);
  if (kind == StateKind::Final) {
    const std::optional<QString> display = product_display_name(arguments.product_id);
    cancel_button->setText(display ? QStringLiteral("Close and go back to ") + *display : QStringLiteral("Close"));
    // Never reset: from here on the window closes without asking.
    finished = true;
  } else {
    cancel_button->setText(QStringLiteral("Cancel"));
  }
  if (state.shows_progress()) {
    progress->setVisible(true);
  } else {
    // Also ends the busy animation that a 0 to 0 range from set_progress would leave running.
    progress->setRange(0, 100);
    progress->setValue(0);
    progress->setVisible(false);
    progress_label->clear();
  }
  progress_label->setVisible(state.shows_progress());
  // Set again on each entry because the manifest can be loaded between two states.
  if (data.manifest_loaded) html->setHtml(update_error_page(arguments.version_number, data.update_info));
  else html->clear();
}

void MainWindow::quit() {
  close();
  // A silent run tells its caller whether the update was installed.
  QCoreApplication::exit(succeeded ? 0 : 1);
}

void MainWindow::set_progress(const std::wstring& name, std::uint64_t done, std::uint64_t total) {
  // Counts beyond the bar's range are scaled down together.
  std::uint64_t bar_done = done, bar_total = total;
  // QProgressBar takes int. A total of 6,000,000,000 is halved twice to 1,500,000,000 and a done
  // of 3,000,000,000 to 750,000,000, so the bar still shows 50 percent. The label keeps the
  // unscaled counts.
  while (bar_total > 0x7fffffffu) {
    bar_total >>= 1;
    bar_done >>= 1;
  }
  progress->setRange(0, static_cast<int>(bar_total));
  // QProgressBar ignores a value above its maximum, so a done count beyond the total is capped to
  // show a full bar.
  progress->setValue(static_cast<int>(std::min(bar_done, bar_total)));
  progress_label->setText(KestUtil::to_qstring(name) + QStringLiteral(": ") + byte_size(done) +
                          QStringLiteral(" / ") + byte_size(total));
}

// Returns true only if the window may close now. closeEvent passes false because a close is
// already under way; the button passes true.
bool MainWindow::confirm_cancel(bool close_window) {
  if (finished) {
    if (close_window) close();
    return true;
  }
  // The dialog runs its own event loop, so posted functions go on running while it is open.
  const QMessageBox::StandardButton answer =
      QMessageBox::question(this, QStringLiteral(" "), QStringLiteral("Do you want to cancel the update process?"),
                            QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
  if (answer == QMessageBox::Yes) Q_EMIT cancel();
  return false;
}

void MainWindow::closeEvent(QCloseEvent* event) {
  if (confirm_cancel(false)) event->accept();
  else event->ignore();
}

// Lines may carry texts of the server or a package: they are escaped, never markup.
void MainWindow::append_line(const std::wstring& text) {
  // Only the text is escaped; the surrounding tag has to stay markup for the colour to apply.
  log->append(QStringLiteral("<p style='margin: 0px; color: #404040;'>") + KestUtil::to_qstring(text).toHtmlEscaped() +
              QStringLiteral("</p>"));
}

void MainWindow::append_error_line(const std::wstring& text) {
  log->append(QStringLiteral("<p style='margin: 0px; color: #E55235;'>") + KestUtil::to_qstring(text).toHtmlEscaped() +
              QStringLiteral("</p>"));
}

// Falls back to the first screen if the window's centre lies on none, and to an empty rectangle
// without screens.
QRect screen_geometry(QWidget* widget) {
  QWidget* window = widget->window();
  const QPoint centre = window->mapToGlobal(window->rect().center());
  if (QScreen* screen = QGuiApplication::screenAt(centre)) return screen->availableGeometry();
  const QList<QScreen*> screens = QGuiApplication::screens();
  if (!screens.isEmpty()) return screens.first()->availableGeometry();
  return {};
}

void center_window(QWidget* window) {
  // Keeps the size: 550 x 700 in an area of 1920 x 1040 at the origin lands at 685, 170.
  window->setGeometry(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, window->size(), screen_geometry(window)));
}

// The logger holds a reference, so the window must outlive it.
UpdaterLogger::UpdaterLogger(MainWindow& window)
    : KestUtil::Logger({Info, Warning, Message, Error}, {L"Updater"}), window(window) {}

}  // namespace QuorlitexUpdater
