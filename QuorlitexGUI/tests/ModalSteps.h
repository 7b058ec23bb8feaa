#pragma once
// Modal dialogs answered as they open: each step runs once on the next modal widget, plus the
// usual steps (choose a file, click a button by its text).

#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <functional>
#include <vector>

namespace quorlitex::testing {

class ModalSteps {
 public:
  explicit ModalSteps(std::vector<std::function<void(QWidget&)>> steps) : steps(std::move(steps)) {
    QObject::connect(&timer, &QTimer::timeout, [this] {
      QWidget* modal = QApplication::activeModalWidget();
      if (!modal || modal == last || next >= this->steps.size()) return;
      last = modal;
      this->steps[next++](*modal);
    });
    timer.start(20);
  }
  std::size_t done() const { return next; }

 private:
  std::vector<std::function<void(QWidget&)>> steps;
  QTimer timer;
  QWidget* last = nullptr;
  std::size_t next = 0;
};

// A file dialog step: chooses `path`, or cancels for an empty one.
inline std::function<void(QWidget&)> choose_file(const QString& path) {
  return [path](QWidget& modal) {
    auto* dialog = qobject_cast<QFileDialog*>(&modal);
    ASSERT_NE(dialog, nullptr);
    if (path.isEmpty()) {
      dialog->reject();
      return;
    }
    dialog->selectFile(path);
    // Typed as a user would: selectFile() leaves a focused name field as it is, and "accept"
    // would then find only the folder and keep the dialog open.
    if (auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))) name->setText(path);
    QMetaObject::invokeMethod(dialog, "accept", Qt::QueuedConnection);
  };
}

inline QPushButton* button_with_text(QWidget& dialog, const QString& text) {
  for (QPushButton* b : dialog.findChildren<QPushButton*>())
    if (b->text() == text) return b;
  return nullptr;
}

inline std::function<void(QWidget&)> click_button(const QString& text) {
  return [text](QWidget& modal) {
    QPushButton* b = button_with_text(modal, text);
    ASSERT_NE(b, nullptr) << text.toStdString();
    QMetaObject::invokeMethod(b, "click", Qt::QueuedConnection);
  };
}

}  // namespace quorlitex::testing
