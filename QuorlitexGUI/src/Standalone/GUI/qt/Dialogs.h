/*
 * Declares the dialogs, the factory that assembles them and the replaceable factory that supplies
 * their widgets. A caller gets a dialog from DialogFactory, runs exec() and then reads accepted()
 * or result() while the dialog object is still alive, because the answers come from its widgets.
 * Dialog<T> holds the shared part: the window, the layout, the clicked index and the predicate.
 * The subclasses add an input widget and say how to read it.
 */
#pragma once
// Small modal questions built from standard elements: message, choice, number, text and
// custom dialogs, each with a typed result and a caller's acceptance predicate.

#include <QDialog>
#include <QString>

#include <any>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "QuorlitexGUI/src/Standalone/GUI/qt/DesignGuideline.h"

class QBoxLayout;
class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QIcon;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QSpacerItem;
class QSpinBox;
class QVBoxLayout;

namespace quorlitex {

class QtFactory;

// Escape does not close it.
class NonDiscardableDialog : public QDialog {
 public:
  using QDialog::QDialog;
  ~NonDiscardableDialog() override;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
};

// Text of a standard dialog button (QDialogButtonBox::StandardButton value); empty for any
// other value, combinations included.
QString standard_button_text(int button);

// Describes the bottom row of a dialog. The widgets named here are not owned by the spec.
struct ButtonRowSpec {
  // Placed left of the spacer; the trailing ones stand between the spacer and the standard
  // buttons.
  std::vector<QWidget*> leading;
  std::vector<QWidget*> trailing;
  std::vector<int> standard_buttons;  // in display order
  // Index into standard_buttons, not a button value.
  std::size_t default_button = 0;
  LayoutMargins margins = LayoutMargins::None;
};

struct ButtonRow {
  QBoxLayout* layout = nullptr;  // null when there are no buttons
  // Standard buttons in display order; a position here is the index that the acceptance predicate
  // receives.
  std::vector<QPushButton*> buttons;
};

// Base of the dialogs, with T as the type of the answer. Subclasses fill the layout in their
// constructors, content first and add_buttons() last, as the layout stacks from top to bottom.
// Copying is ruled out because the click handlers hold a pointer to this object.
template <typename T>
class Dialog {
 public:
  virtual ~Dialog();
  Dialog(const Dialog&) = delete;
  Dialog& operator=(const Dialog&) = delete;

  // Meant to be read after exec(). It evaluates the predicate and the widgets anew on each call,
  // so nothing is cached.
  virtual T result() = 0;

  // Runs the dialog modally.
  void exec();
  // Empty until a button is clicked, so closing the window by other means can be told from a
  // click.
  std::optional<int> clicked_button() const { return clicked; }
  // The predicate for the clicked button, or for -1 when none was clicked.
  bool accepted() const { return accept(clicked.value_or(-1)); }
  QDialog& widget() { return *dialog; }

 protected:
  Dialog(QWidget* parent, std::function<bool(int)> accept, bool discardable);
  // Connects each button to its index and adds the row's layout, if there is one.
  void add_buttons(const ButtonRow& row);

  // Owns the window and, through Qt's parent relation, the layout and the widgets placed in it.
  std::unique_ptr<QDialog> dialog;
  // Belongs to the dialog; not deleted here.
  QVBoxLayout* layout;
  std::optional<int> clicked;
  // Must hold a callable: accepted() calls it without a check, and an empty std::function throws.
  // It also has to cope with -1.
  std::function<bool(int)> accept;
};

// Has no value to return; callers learn the answer from accepted() or clicked_button().
class MessageDialog final : public Dialog<void> {
 public:
  MessageDialog(QWidget* parent, QWidget* content, QSpacerItem* stretch, const ButtonRow& row,
                std::function<bool(int)> accept, bool discardable);
  void result() override {}
};

class IconMessageDialog final : public Dialog<void> {
 public:
  IconMessageDialog(QWidget* parent, QWidget* content, QSpacerItem* stretch, const ButtonRow& row,
                    std::function<bool(int)> accept, bool discardable);
  void result() override {}
};

// Gives the index of the chosen item, or -1 when refused.
class ComboBoxDialog final : public Dialog<int> {
 public:
  ComboBoxDialog(QWidget* parent, QWidget* label, QComboBox* combo, const ButtonRow& row,
                 std::function<bool(int)> accept);
  int result() override;

 private:
  QComboBox* combo;
};

class RadioButtonsDialog final : public Dialog<int> {
 public:
  RadioButtonsDialog(QWidget* parent, QWidget* label, QWidget* group,
                     std::vector<QRadioButton*> options, const ButtonRow& row,
                     std::function<bool(int)> accept);
  int result() override;

 private:
  // In the order of the options passed in, since the result is an index into this list.
  std::vector<QRadioButton*> options;
};

class DoubleNumberInputDialog final : public Dialog<double> {
 public:
  DoubleNumberInputDialog(QWidget* parent, QWidget* label, QDoubleSpinBox* box,
                          const ButtonRow& row, std::function<bool(int)> accept);
  double result() override;

 private:
  QDoubleSpinBox* box;
};

class TextInputDialog final : public Dialog<QString> {
 public:
  TextInputDialog(QWidget* parent, QWidget* label, QPlainTextEdit* edit, const ButtonRow& row,
                  std::function<bool(int)> accept);
  QString result() override;

 private:
  QPlainTextEdit* edit;
};

// Stacks the caller's widgets and leaves the result to a callback, so the type inside the std::any
// is a matter between that callback and the reader of result().
class CustomDialog final : public Dialog<std::any> {
 public:
  CustomDialog(QWidget* parent, const std::vector<QWidget*>& widgets, const ButtonRow& row,
               std::function<bool(int)> accept, std::function<std::any()> compute);
  std::any result() override;

 private:
  std::function<std::any()> compute;
};

// Makes the parts of a dialog. DialogFactory goes through this interface alone, so another
// implementation can supply different widgets. No method takes a parent: the parts get theirs when
// a dialog puts them into its layout.
class DialogElementsFactory {
 public:
  virtual ~DialogElementsFactory() = default;
  virtual QWidget* CreateLabel(const QString& text) = 0;
  virtual QWidget* CreateIconText(const QIcon& icon, const QString& text) = 0;
  virtual QSpacerItem* CreateVerticalStretch() = 0;
  virtual ButtonRow CreateButtonRow(const ButtonRowSpec& spec) = 0;
  virtual QSpinBox* CreateSpinBox(int minimum, int maximum, int value) = 0;
  virtual QDoubleSpinBox* CreateDoubleSpinBox(double minimum, double maximum, double value,
                                              int decimals) = 0;
  virtual QCheckBox* CreateCheckBox(const QString& text) = 0;
  virtual QLineEdit* CreateLineEdit(const QString& text) = 0;
  virtual QPlainTextEdit* CreatePlainTextEdit(const QString& text, bool read_only) = 0;
  virtual QComboBox* CreateComboBox(const std::vector<QString>& items) = 0;
  // The returned widget must have a layout, which DialogFactory uses to add radio buttons.
  virtual QWidget* CreateGroup() = 0;
  virtual QRadioButton* CreateRadioButton(const QString& text) = 0;
};

class DialogElementsFactoryImpl final : public DialogElementsFactory {
 public:
  // Keeps a reference, so the QtFactory must outlive this object.
  explicit DialogElementsFactoryImpl(QtFactory& factory) : factory(factory) {}
  QWidget* CreateLabel(const QString& text) override;
  QWidget* CreateIconText(const QIcon& icon, const QString& text) override;
  QSpacerItem* CreateVerticalStretch() override;
  ButtonRow CreateButtonRow(const ButtonRowSpec& spec) override;
  QSpinBox* CreateSpinBox(int minimum, int maximum, int value) override;
  QDoubleSpinBox* CreateDoubleSpinBox(double minimum, double maximum, double value,
                                      int decimals) override;
  QCheckBox* CreateCheckBox(const QString& text) override;
  QLineEdit* CreateLineEdit(const QString& text) override;
  QPlainTextEdit* CreatePlainTextEdit(const QString& text, bool read_only) override;
  QComboBox* CreateComboBox(const std::vector<QString>& items) override;
  QWidget* CreateGroup() override;
  QRadioButton* CreateRadioButton(const QString& text) override;

 private:
  QtFactory& factory;
};

// Keeps a plain-text edit at no more than `limit` UTF-16 units: an over-long change is cut
// back before the cursor in one step.
void limit_plain_text(QPlainTextEdit* edit, int limit);

// Builds each dialog's elements first and then the dialog around them. The choice, number and text
// dialogs use a fixed OK/Cancel row and accept on OK; message and custom dialogs take both the
// buttons and the predicate from the caller.
class DialogFactory {
 public:
  explicit DialogFactory(std::unique_ptr<DialogElementsFactory> elements);
  ~DialogFactory();

  // Lets callers make widgets for CreateCustomDialog from the same source. The reference is valid
  // as long as this factory lives.
  DialogElementsFactory& elements() { return *elements_; }

  std::unique_ptr<MessageDialog> CreateMessageDialog(QWidget* parent, const QString& text,
                                                     const ButtonRowSpec& buttons,
                                                     std::function<bool(int)> accept,
                                                     bool discardable);
  std::unique_ptr<IconMessageDialog> CreateIconMessageDialog(QWidget* parent, const QIcon& icon,
                                                             const QString& text,
                                                             const ButtonRowSpec& buttons,
                                                             std::function<bool(int)> accept,
                                                             bool discardable);
  std::unique_ptr<ComboBoxDialog> CreateComboBoxDialog(QWidget* parent, const QString& text,
                                                       const std::vector<QString>& items);
  std::unique_ptr<RadioButtonsDialog> CreateRadioButtonsDialog(
      QWidget* parent, const QString& text, const std::vector<QString>& options);
  std::unique_ptr<DoubleNumberInputDialog> CreateDoubleNumberInputDialog(
      QWidget* parent, const QString& text, double minimum, double maximum, double value,
      int decimals);
  // With read_only there is no Cancel button.
  std::unique_ptr<TextInputDialog> CreateTextInputDialog(QWidget* parent, const QString& text,
                                                         const QString& initial_text,
                                                         bool read_only);
  std::unique_ptr<CustomDialog> CreateCustomDialog(QWidget* parent,
                                                   const std::vector<QWidget*>& widgets,
                                                   const ButtonRowSpec& buttons,
                                                   std::function<bool(int)> accept,
                                                   std::function<std::any()> result);

 private:
  ButtonRow ok_cancel(bool with_cancel);
  std::unique_ptr<DialogElementsFactory> elements_;
};

// Tells including files not to instantiate these themselves; the source file does it once for each
// type.
extern template class Dialog<void>;
extern template class Dialog<int>;
extern template class Dialog<double>;
extern template class Dialog<QString>;
extern template class Dialog<std::any>;

}  // namespace quorlitex
