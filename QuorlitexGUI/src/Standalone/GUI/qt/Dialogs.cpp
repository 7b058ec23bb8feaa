/*
 * Builds modal dialogs in two stages: DialogFactory has an elements factory make the widgets and
 * the button row, then passes them to a dialog class that stacks them in its layout. A click
 * stores the button's index and closes the window. After exec() returns, result() asks the
 * acceptance predicate about that index and reads the input widget, or gives a fallback value when
 * the predicate refuses. The order of the standard buttons therefore decides what an index means
 * to the predicate.
 */
#include "QuorlitexGUI/src/Standalone/GUI/qt/Dialogs.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpacerItem>
#include <QSpinBox>
#include <QTextCursor>
#include <QVBoxLayout>

#include "QuorlitexGUI/src/Standalone/GUI/controls/LocaleDoubleSpinBox.h"
#include "QuorlitexGUI/src/Standalone/GUI/qt/QtFactory.h"
#include "QuorlitexGUI/src/Standalone/GUI/qt/QtMemoryChecker.h"

namespace quorlitex {

NonDiscardableDialog::~NonDiscardableDialog() = default;

// QDialog answers Escape by rejecting the dialog. Accepting the event here and returning skips
// that and keeps the key from travelling on to the parent widget.
void NonDiscardableDialog::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    event->accept();
    return;
  }
  QDialog::keyPressEvent(event);
}

QString standard_button_text(int button) {
  // The labels are fixed English text, not taken from Qt's own translated buttons. A value with
  // several flags set matches no case and falls through to the null string.
  switch (button) {
    case QDialogButtonBox::Ok: return "OK";
    case QDialogButtonBox::Save: return "Save";
    case QDialogButtonBox::SaveAll: return "Save All";
    case QDialogButtonBox::Open: return "Open";
    case QDialogButtonBox::Yes: return "Yes";
    case QDialogButtonBox::YesToAll: return "Yes To All";
    case QDialogButtonBox::No: return "No";
    case QDialogButtonBox::NoToAll: return "No To All";
    case QDialogButtonBox::Abort: return "Abort";
    case QDialogButtonBox::Retry: return "Retry";
    case QDialogButtonBox::Ignore: return "Ignore";
    case QDialogButtonBox::Close: return "Close";
    case QDialogButtonBox::Cancel: return "Cancel";
    case QDialogButtonBox::Discard: return "Discard";
    case QDialogButtonBox::Help: return "Help";
    case QDialogButtonBox::Apply: return "Apply";
    case QDialogButtonBox::Reset: return "Reset";
    case QDialogButtonBox::RestoreDefaults: return "Restore Defaults";
    default: return QString();
  }
}

// ---- Dialog<T> ----

template <typename T>
Dialog<T>::Dialog(QWidget* parent, std::function<bool(int)> accept, bool discardable)
    : layout(new QVBoxLayout()), accept(std::move(accept)) {
  // Both kinds of dialog get the same window flags; they differ just in how they treat Escape.
  const Qt::WindowFlags flags =
      Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint;
  if (discardable) {
    dialog = std::make_unique<QDialog>(parent, flags);
  } else {
    dialog = std::make_unique<NonDiscardableDialog>(parent, flags);
  }
  dialog->setWindowTitle(" ");
  // From here the dialog owns the layout, and widgets added to the layout become the dialog's
  // children. That is why the raw pointers kept by the subclasses need no delete.
  dialog->setLayout(layout);
  dialog->setMinimumWidth(200);
  // The window follows the layout's size hint and cannot be resized by the user.
  layout->setSizeConstraint(QLayout::SetFixedSize);
}

template <typename T>
Dialog<T>::~Dialog() = default;

template <typename T>
void Dialog<T>::exec() {
  // QDialog's return code is dropped. What the user chose is read from clicked, which stays empty
  // when the window is closed without a button.
  dialog->exec();
}

template <typename T>
void Dialog<T>::add_buttons(const ButtonRow& row) {
  if (row.layout) layout->addLayout(row.layout);
  // The index is the button's place in the row: with OK and Cancel, a click on Cancel stores 1.
  // The button is the connection's context, so the connection ends with it, and the button ends
  // with the dialog that this object owns.
  for (std::size_t i = 0; i < row.buttons.size(); ++i) {
    QPushButton* button = row.buttons[i];
    QObject::connect(
        button, &QPushButton::clicked, button,
        [this, i] {
          // Stored before close(), since closing ends the modal loop and the caller may then ask
          // for the result. Every button closes the same way, OK included; the meaning comes from
          // the predicate alone.
          clicked = static_cast<int>(i);
          dialog->close();
        },
        Qt::DirectConnection);
  }
}

// The member bodies are in this source file, so each result type has to be instantiated here. A
// dialog with a new result type needs a line here and a matching extern line in the header.
template class Dialog<void>;
template class Dialog<int>;
template class Dialog<double>;
template class Dialog<QString>;
template class Dialog<std::any>;

namespace {

// Lets callers leave out an element by passing null.
void add_widget(QVBoxLayout* layout, QWidget* widget) {
  if (widget) layout->addWidget(widget);
}

}  // namespace

MessageDialog::MessageDialog(QWidget* parent, QWidget* content, QSpacerItem* stretch,
                             const ButtonRow& row, std::function<bool(int)> accept,
                             bool discardable)
    : Dialog<void>(parent, std::move(accept), discardable) {
  add_widget(layout, content);
  // The layout takes ownership of the spacer. It sits between content and buttons.
  if (stretch) layout->addItem(stretch);
  add_buttons(row);
}

IconMessageDialog::IconMessageDialog(QWidget* parent, QWidget* content, QSpacerItem* stretch,
                                     const ButtonRow& row, std::function<bool(int)> accept,
                                     bool discardable)
    : Dialog<void>(parent, std::move(accept), discardable) {
  add_widget(layout, content);
  if (stretch) layout->addItem(stretch);
  add_buttons(row);
}

// The parameter hides the member of the same name, so the body works on the parameter; both point
// to the same box.
ComboBoxDialog::ComboBoxDialog(QWidget* parent, QWidget* label, QComboBox* combo,
                               const ButtonRow& row, std::function<bool(int)> accept)
    : Dialog<int>(parent, std::move(accept), true), combo(combo) {
  add_widget(layout, label);
  add_widget(layout, combo);
  add_buttons(row);
}

// An accepted dialog can give -1 too, when the box has no current item. Ask accepted() where the
// two cases must be told apart.
int ComboBoxDialog::result() { return accepted() ? combo->currentIndex() : -1; }

RadioButtonsDialog::RadioButtonsDialog(QWidget* parent, QWidget* label, QWidget* group,
                                       std::vector<QRadioButton*> options, const ButtonRow& row,
                                       std::function<bool(int)> accept)
    : Dialog<int>(parent, std::move(accept), true), options(std::move(options)) {
  // Just the group goes into the layout, because the radio buttons already sit inside it. The
  // options vector is kept for reading the choice.
  add_widget(layout, label);
  add_widget(layout, group);
  add_buttons(row);
}

// Gives the position of the checked button in the order the options were passed: with the third
// one checked the result is 2. No checked button gives -1, as a refused dialog does.
int RadioButtonsDialog::result() {
  if (!accepted()) return -1;
  for (std::size_t i = 0; i < options.size(); ++i) {
    if (options[i]->isChecked()) return static_cast<int>(i);
  }
  return -1;
}

DoubleNumberInputDialog::DoubleNumberInputDialog(QWidget* parent, QWidget* label,
                                                 QDoubleSpinBox* box, const ButtonRow& row,
                                                 std::function<bool(int)> accept)
    : Dialog<double>(parent, std::move(accept), true), box(box) {
  add_widget(layout, label);
  add_widget(layout, box);
  add_buttons(row);
}

// A refused dialog gives 0.0, which may also be a valid entry; accepted() tells them apart.
double DoubleNumberInputDialog::result() { return accepted() ? box->value() : 0.0; }

TextInputDialog::TextInputDialog(QWidget* parent, QWidget* label, QPlainTextEdit* edit,
                                 const ButtonRow& row, std::function<bool(int)> accept)
    : Dialog<QString>(parent, std::move(accept), true), edit(edit) {
  add_widget(layout, label);
  add_widget(layout, edit);
  add_buttons(row);
}

// A refused dialog and an accepted one with nothing typed both give an empty string.
QString TextInputDialog::result() { return accepted() ? edit->toPlainText() : QString(); }

CustomDialog::CustomDialog(QWidget* parent, const std::vector<QWidget*>& widgets,
                           const ButtonRow& row, std::function<bool(int)> accept,
                           std::function<std::any()> compute)
    : Dialog<std::any>(parent, std::move(accept), true), compute(std::move(compute)) {
  for (QWidget* w : widgets) add_widget(layout, w);
  if (!row.buttons.empty()) add_buttons(row);
}

// The callback runs here, not at the click, and again on each call of an accepted dialog. The
// widgets still exist at that point, so it may read them. A refused dialog gives an empty std::any
// and does not run it.
std::any CustomDialog::result() { return accepted() ? compute() : std::any(); }

// ---- elements ----

QWidget* DialogElementsFactoryImpl::CreateLabel(const QString& text) {
  QLabel* label = factory.CreateLabel(text, LabelType::Default);
  // The spin boxes below use the same minimum width.
  label->setMinimumWidth(175);
  return label;
}

QWidget* DialogElementsFactoryImpl::CreateIconText(const QIcon& icon, const QString& text) {
  QFrame* frame = factory.CreateFrame();
  QHBoxLayout* row = factory.CreateHBoxLayout(LayoutMargins::Normal, LayoutSpacing::Normal);
  frame->setLayout(row);
  QLabel* image = factory.CreateLabel(QString(), LabelType::Default);
  // The size is an upper bound: an icon that has just smaller images gives a smaller pixmap.
  image->setPixmap(icon.pixmap(QSize(30, 30), QIcon::Normal, QIcon::Off));
  row->addWidget(image);
  row->addWidget(CreateLabel(text));
  return frame;
}

QSpacerItem* DialogElementsFactoryImpl::CreateVerticalStretch() { return factory.CreateSpacer2(-1); }

// Lays out leading widgets, a spacer, trailing widgets and then the standard buttons. Just the
// standard buttons enter row.buttons, so click indices do not count the other widgets.
ButtonRow DialogElementsFactoryImpl::CreateButtonRow(const ButtonRowSpec& spec) {
  ButtonRow row;
  // Without standard buttons the layout stays null and the leading and trailing widgets are left
  // as they are. The early return also guarantees that front() below has an element.
  if (spec.standard_buttons.empty()) return row;
  QHBoxLayout* layout = factory.CreateHBoxLayout(spec.margins, LayoutSpacing::Normal);
  for (QWidget* w : spec.leading) layout->addWidget(w);
  layout->addItem(factory.CreateSpacer(-1));
  for (QWidget* w : spec.trailing) layout->addWidget(w);
  for (int value : spec.standard_buttons) {
    QPushButton* button = factory.CreatePushButton(standard_button_text(value), ButtonType::Default);
    row.buttons.push_back(button);
    layout->addWidget(button);
  }
  row.buttons.front()->setDefault(true);
  // An index past the end is ignored and leaves the first button as the default.
  if (spec.default_button < row.buttons.size()) row.buttons[spec.default_button]->setDefault(true);
  row.layout = layout;
  return row;
}

QSpinBox* DialogElementsFactoryImpl::CreateSpinBox(int minimum, int maximum, int value) {
  QSpinBox* box = factory.CreateSpinBox(minimum, maximum);
  // setValue clamps to the box's range, so the range has to be there first.
  box->setValue(value);
  box->setMinimumWidth(175);
  return box;
}

QDoubleSpinBox* DialogElementsFactoryImpl::CreateDoubleSpinBox(double minimum, double maximum,
                                                               double value, int decimals) {
  LocaleDoubleSpinBox* box = factory.CreateLocaleDoubleSpinBox(minimum, maximum, decimals);
  // Range and decimals come before the value, because the box rounds and clamps what it is given.
  box->setValue(value);
  box->setMinimumWidth(175);
  return box;
}

QCheckBox* DialogElementsFactoryImpl::CreateCheckBox(const QString& text) {
  return factory.CreateCheckBox(text, false);
}

QLineEdit* DialogElementsFactoryImpl::CreateLineEdit(const QString& text) {
  QLineEdit* edit = factory.CreateLineEdit(text, 175);
  edit->setEchoMode(QLineEdit::Normal);
  return edit;
}

// Runs on each text change and undoes the excess by cutting what lies just before the cursor,
// where typed or pasted text ends. Its own cuts change the text and call it again.
void limit_plain_text(QPlainTextEdit* edit, int limit) {
  QObject::connect(
      edit, &QPlainTextEdit::textChanged, edit,
      [edit, limit] {
        const QString text = edit->toPlainText();
        // String length and cursor positions both count UTF-16 units, so they can be mixed in the
        // arithmetic below.
        const int excess = static_cast<int>(text.size()) - limit;
        if (excess <= 0) return;
        QTextCursor cursor = edit->textCursor();
        const int end = cursor.position();
        // With limit 1000, 1010 units and the cursor at 1005, this removes 995 to 1005. With the
        // cursor at 4, start is held at 0: the first cut takes 4 units and the other 6 come off
        // the end.
        const int start = std::max(0, end - excess);
        cursor.setPosition(start);
        cursor.setPosition(end, QTextCursor::KeepAnchor);
        // One removal: the text is at the limit afterwards, so the nested notification
        // returns at once.
        cursor.removeSelectedText();
        // The cursor was a copy, so the edit's own caret has to be set to the place of the cut.
        edit->setTextCursor(cursor);
        // Cursor too near the start to cut enough before it: cut the rest after it.
        const int left = static_cast<int>(edit->toPlainText().size()) - limit;
        if (left > 0) {
          QTextCursor tail = edit->textCursor();
          tail.movePosition(QTextCursor::End);
          tail.movePosition(QTextCursor::Left, QTextCursor::KeepAnchor, left);
          tail.removeSelectedText();
        }
      },
      Qt::DirectConnection);
}

QPlainTextEdit* DialogElementsFactoryImpl::CreatePlainTextEdit(const QString& text,
                                                               bool read_only) {
  QPlainTextEdit* edit = factory.CreatePlainTextEdit(text);
  // Acts on changes from here on; the text passed in above is not cut by this call.
  limit_plain_text(edit, 1000);
  if (read_only) {
    edit->setReadOnly(true);
    // setReadOnly chooses its own interaction flags, so keyboard selection is added after it.
    edit->setTextInteractionFlags(edit->textInteractionFlags() | Qt::TextSelectableByKeyboard);
  }
  return edit;
}

QComboBox* DialogElementsFactoryImpl::CreateComboBox(const std::vector<QString>& items) {
  QComboBox* box = factory.CreateComboBox(nullptr, ComboBoxType::Default);
  for (const QString& item : items) box->addItem(QIcon(), item, QVariant());
  return box;
}

QWidget* DialogElementsFactoryImpl::CreateGroup() {
  QGroupBox* group = factory.CreateGroupBox(QString(), false);
  // CreateRadioButtonsDialog adds its buttons through group->layout(), so the group must come with
  // one.
  group->setLayout(factory.CreateVBoxLayout(LayoutMargins::Normal, LayoutSpacing::Normal));
  return group;
}

QRadioButton* DialogElementsFactoryImpl::CreateRadioButton(const QString& text) {
  return factory.CreateRadioButton(text);
}

// ---- DialogFactory ----

DialogFactory::DialogFactory(std::unique_ptr<DialogElementsFactory> elements)
    : elements_(std::move(elements)) {}

DialogFactory::~DialogFactory() = default;

// OK has index 0 and Cancel, if present, index 1. first_button relies on that order.
ButtonRow DialogFactory::ok_cancel(bool with_cancel) {
  ButtonRowSpec spec;
  spec.standard_buttons = {QDialogButtonBox::Ok};
  if (with_cancel) spec.standard_buttons.push_back(QDialogButtonBox::Cancel);
  return elements_->CreateButtonRow(spec);
}

namespace {
// Accepts OK alone in the rows made by ok_cancel; Cancel (1) and a window closed without a click
// (-1) are refused.
bool first_button(int index) { return index == 0; }
}  // namespace

std::unique_ptr<MessageDialog> DialogFactory::CreateMessageDialog(
    QWidget* parent, const QString& text, const ButtonRowSpec& buttons,
    std::function<bool(int)> accept, bool discardable) {
  QWidget* label = elements_->CreateLabel(text);
  QSpacerItem* stretch = elements_->CreateVerticalStretch();
  const ButtonRow row = elements_->CreateButtonRow(buttons);
  return std::make_unique<MessageDialog>(parent, label, stretch, row, std::move(accept),
                                         discardable);
}

std::unique_ptr<IconMessageDialog> DialogFactory::CreateIconMessageDialog(
    QWidget* parent, const QIcon& icon, const QString& text, const ButtonRowSpec& buttons,
    std::function<bool(int)> accept, bool discardable) {
  QWidget* content = elements_->CreateIconText(icon, text);
  QSpacerItem* stretch = elements_->CreateVerticalStretch();
  const ButtonRow row = elements_->CreateButtonRow(buttons);
  return std::make_unique<IconMessageDialog>(parent, content, stretch, row, std::move(accept),
                                             discardable);
}

std::unique_ptr<ComboBoxDialog> DialogFactory::CreateComboBoxDialog(
    QWidget* parent, const QString& text, const std::vector<QString>& items) {
  QWidget* label = elements_->CreateLabel(text);
  QComboBox* combo = elements_->CreateComboBox(items);
  return std::make_unique<ComboBoxDialog>(parent, label, combo, ok_cancel(true), first_button);
}

std::unique_ptr<RadioButtonsDialog> DialogFactory::CreateRadioButtonsDialog(
    QWidget* parent, const QString& text, const std::vector<QString>& options) {
  QWidget* label = elements_->CreateLabel(text);
  QWidget* group = elements_->CreateGroup();
  std::vector<QRadioButton*> buttons;
  for (const QString& option : options) {
    QRadioButton* button = elements_->CreateRadioButton(option);
    // Adding through the group's layout makes the buttons siblings under one parent, which is what
    // makes Qt keep them mutually exclusive.
    group->layout()->addWidget(button);
    buttons.push_back(button);
  }
  return std::make_unique<RadioButtonsDialog>(parent, label, group, std::move(buttons),
                                              ok_cancel(true), first_button);
}

std::unique_ptr<DoubleNumberInputDialog> DialogFactory::CreateDoubleNumberInputDialog(
    QWidget* parent, const QString& text, double minimum, double maximum, double value,
    int decimals) {
  QWidget* label = elements_->CreateLabel(text);
  QDoubleSpinBox* box = elements_->CreateDoubleSpinBox(minimum, maximum, value, decimals);
  return std::make_unique<DoubleNumberInputDialog>(parent, label, box, ok_cancel(true),
                                                   first_button);
}

std::unique_ptr<TextInputDialog> DialogFactory::CreateTextInputDialog(QWidget* parent,
                                                                      const QString& text,
                                                                      const QString& initial_text,
                                                                      bool read_only) {
  QWidget* label = elements_->CreateLabel(text);
  QPlainTextEdit* edit = elements_->CreatePlainTextEdit(initial_text, read_only);
  // A read-only text has nothing to cancel, so it gets OK alone; OK still returns the text.
  return std::make_unique<TextInputDialog>(parent, label, edit, ok_cancel(!read_only),
                                           first_button);
}

std::unique_ptr<CustomDialog> DialogFactory::CreateCustomDialog(
    QWidget* parent, const std::vector<QWidget*>& widgets, const ButtonRowSpec& buttons,
    std::function<bool(int)> accept, std::function<std::any()> result) {
  // The caller's own widgets go into the dialog's layout and so pass to the dialog, while the
  // predicate must fit the order of the buttons in the spec.
  const ButtonRow row = elements_->CreateButtonRow(buttons);
  return std::make_unique<CustomDialog>(parent, widgets, row, std::move(accept),
                                        std::move(result));
}

}  // namespace quorlitex
