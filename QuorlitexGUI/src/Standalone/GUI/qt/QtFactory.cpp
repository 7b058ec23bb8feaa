/*
 * Builds the interface's Qt widgets, layouts, actions and menus, gives them common sizes and
 * styles, and places windows on a screen. A Create method sets up its object and then reports it
 * to the leak checker, through registered() or, for spacers, directly. Many widgets start as
 * children of the factory's parent, and Qt moves them to another owner when they join a layout
 * installed there. Placement runs from ParentRect, which picks a screen, through place_on_axis,
 * which works out one coordinate at a time. The free functions at the end work on widgets and
 * layouts from any source.
 */
#include "QuorlitexGUI/src/Standalone/GUI/qt/QtFactory.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDoubleSpinBox>
#include <QFontMetrics>
#include <QFormLayout>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSpacerItem>
#include <QSpinBox>
#include <QStyle>
#include <QTextEdit>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

#include "QuorlitexGUI/src/Standalone/GUI/controls/CustomWidgets.h"
#include "QuorlitexGUI/src/Standalone/GUI/qt/Dialogs.h"
#include "QuorlitexGUI/src/Standalone/GUI/qt/FoldingWidgets.h"
#include "QuorlitexGUI/src/Standalone/GUI/controls/LocaleDoubleSpinBox.h"
#include "QuorlitexGUI/src/Standalone/GUI/qt/QtMemoryChecker.h"
#include "QuorlitexGUI/src/Standalone/GUI/qt/QtResources.h"

namespace quorlitex {

namespace {

int margin_of(LayoutMargins kind) {
  switch (kind) {
    case LayoutMargins::Normal: return 6;
    case LayoutMargins::Wide: return 8;
    default: return 0;
  }
}

int spacing_of(LayoutSpacing kind) {
  switch (kind) {
    case LayoutSpacing::Small: return 2;
    case LayoutSpacing::Normal: return 6;
    case LayoutSpacing::Wide: return 8;
    default: return 0;
  }
}

// One margin value goes to all four sides: Wide margins with Small spacing give 8 pixels around
// the edge and 2 between items.
void set_metrics(QLayout* layout, LayoutMargins margins, LayoutSpacing spacing) {
  const int m = margin_of(margins);
  layout->setContentsMargins(m, m, m, m);
  layout->setSpacing(spacing_of(spacing));
}

}  // namespace

// The dialog factory receives *this while the constructor is still running. The dialogs member is
// declared last, so parent, resources and checker are already set by then; keep that order.
QtFactory::QtFactory(QWidget* parent, const QtResources& resources, QtMemoryChecker& checker)
    : parent(parent),
      resources(resources),
      checker(checker),
      dialogs(std::make_unique<DialogFactory>(std::make_unique<DialogElementsFactoryImpl>(*this))) {}

// Defaulted here because the header only forward-declares DialogFactory, and unique_ptr needs the
// complete type to delete it.
QtFactory::~QtFactory() = default;

// Returns its argument so that creation can end in one expression. A QLayout is both a QObject and
// a QLayoutItem, so layouts are reported to the checker twice, once in each role. The template is
// defined only in this source file, so code elsewhere has to go through register_widget or
// adopt_frame.
template <typename T>
T* QtFactory::registered(T* object) {
  checker.register_object(object);
  if constexpr (std::is_base_of_v<QLayout, T>) checker.register_layout_item(object);
  return object;
}

void QtFactory::register_widget(QWidget* widget) { registered(widget); }

QHBoxLayout* QtFactory::CreateHBoxLayout(LayoutMargins margins, LayoutSpacing spacing) {
  auto* layout = new QHBoxLayout();
  set_metrics(layout, margins, spacing);
  return registered(layout);
}

QVBoxLayout* QtFactory::CreateVBoxLayout(LayoutMargins margins, LayoutSpacing spacing) {
  auto* layout = new QVBoxLayout();
  set_metrics(layout, margins, spacing);
  return registered(layout);
}

QGridLayout* QtFactory::CreateGridLayout(LayoutMargins margins, LayoutSpacing spacing) {
  auto* layout = new QGridLayout();
  set_metrics(layout, margins, spacing);
  return registered(layout);
}

QFormLayout* QtFactory::CreateFormLayout(LayoutMargins margins, LayoutSpacing spacing) {
  auto* layout = new QFormLayout();
  set_metrics(layout, margins, spacing);
  return registered(layout);
}

// A spacer is a QLayoutItem but not a QObject, so it skips registered() and is reported as a
// layout item only.
QSpacerItem* QtFactory::CreateSpacer(int size) {
  auto* spacer = size == -1
                     ? new QSpacerItem(0, 0, QSizePolicy::Expanding, QSizePolicy::Fixed)
                     : new QSpacerItem(size, 0, QSizePolicy::Fixed, QSizePolicy::Fixed);
  checker.register_layout_item(spacer);
  return spacer;
}

QSpacerItem* QtFactory::CreateSpacer2(int size) {
  auto* spacer = size == -1
                     ? new QSpacerItem(0, 0, QSizePolicy::Fixed, QSizePolicy::Expanding)
                     : new QSpacerItem(0, size, QSizePolicy::Fixed, QSizePolicy::Fixed);
  checker.register_layout_item(spacer);
  return spacer;
}

QFrame* QtFactory::CreateFrame(QWidget* owner) {
  auto* frame = new QFrame(owner ? owner : parent);
  frame->setParent(parent);
  frame->setContentsMargins(0, 0, 0, 0);
  return registered(frame);
}

QFrame* QtFactory::CreateLine(bool vertical) {
  auto* line = new QFrame(parent);
  line->setFrameShape(vertical ? QFrame::VLine : QFrame::HLine);
  line->setFrameShadow(QFrame::Sunken);
  line->setProperty(vertical ? "verticalLine" : "horizontalLine", true);
  return registered(line);
}

QLabel* QtFactory::CreateLabel(const QString& text, LabelType type) {
  auto* label = new QLabel(text, parent);
  if (type == LabelType::Fixed) {
    // Only the horizontal policy is pinned; the vertical one stays as the label had it.
    label->setSizePolicy(QSizePolicy::Fixed, label->sizePolicy().verticalPolicy());
  } else if (type == LabelType::HintTextWrapped) {
    label->setWordWrap(true);
  }
  set_label_style(label, type);
  return registered(label);
}

InfoLabel* QtFactory::CreateInfoLabel(const QString& tip) {
  auto* label = new InfoLabel(parent);
  label->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
  label->setPixmap(resources.pixmap("info16"));
  label->setToolTip(tip);
  return registered(label);
}

// The parts read as text, info icon, colon. They are created under the factory's parent and move
// into the frame as the row, already installed on it, takes them in.
QFrame* QtFactory::CreateLabelWithInfo(const QString& text, const QString& tip) {
  auto* frame = new QFrame(parent);
  frame->setContentsMargins(0, 0, 0, 0);
  frame->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
  auto* row = new QHBoxLayout(frame);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  // The row has no spacing, so the added blank is what separates the text from the icon.
  row->addWidget(CreateLabel(text + " ", LabelType::Fixed));
  row->addWidget(CreateInfoLabel(tip));
  QLabel* colon = CreateLabel(":", LabelType::Default);
  colon->setSizePolicy(QSizePolicy::Fixed, colon->sizePolicy().verticalPolicy());
  row->addWidget(colon);
  return registered(frame);
}

// The widget becomes a child of the new frame once it is added to the row, so the frame then owns
// it.
QFrame* QtFactory::CreateTitledFrame(QWidget* widget, const QString& tip, LayoutSpacing spacing,
                                     bool stretch) {
  auto* frame = new QFrame(parent);
  frame->setContentsMargins(0, 0, 0, 0);
  QHBoxLayout* row = CreateHBoxLayout(LayoutMargins::None, spacing);
  frame->setLayout(row);
  row->addWidget(widget);
  row->addWidget(CreateInfoLabel(tip));
  // The expanding spacer takes the spare width, which keeps the widget and its icon together at
  // the left.
  if (stretch) row->addItem(new QSpacerItem(0, 0, QSizePolicy::Expanding, QSizePolicy::Fixed));
  return registered(frame);
}

LocaleDoubleSpinBox* QtFactory::CreateLocaleDoubleSpinBox(double minimum, double maximum,
                                                          int decimals) {
  auto* box = new LocaleDoubleSpinBox();
  box->setParent(parent);
  box->setDecimals(decimals);
  box->setRange(minimum, maximum);
  return registered(box);
}

QLabel* QtFactory::CreateIconLabel(const QString& name) {
  auto* label = new QLabel(parent);
  label->setSizePolicy(QSizePolicy::Fixed, label->sizePolicy().verticalPolicy());
  label->setFixedSize(16, 16);
  // Scaling keeps the proportions, so a 32 by 16 image becomes 16 by 8 inside the fixed 16 by 16
  // label.
  label->setPixmap(
      resources.pixmap(name).scaled(16, 16, Qt::KeepAspectRatio, Qt::SmoothTransformation));
  return registered(label);
}

QGroupBox* QtFactory::CreateGroupBox(const QString& title, bool highlight) {
  auto* box = new QGroupBox(parent);
  box->setTitle(title);
  // The property is set only for a title given here; calling setTitle on the box later does not
  // update it.
  if (!title.isEmpty()) box->setProperty("hasTitle", true);
  if (highlight) set_highlight_style(box, 1);
  return registered(box);
}

CollapsableGroupBox* QtFactory::CreateCollapsableGroupBox(const QString& title, QFrame& content) {
  auto* box = new CollapsableGroupBox(*this, resources, title, content);
  box->setTitle(QString());
  // setParent hides a widget, so it is called only when the parent really differs.
  if (box->parentWidget() != parent) box->setParent(parent);
  return registered(box);
}

QPushButton* QtFactory::CreatePushButton(const QString& text, ButtonType type) {
  auto* button = new QPushButton(text, parent);
  set_button_style(button, type);
  if (type == ButtonType::Narrow) {
    button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // The width is measured once, after styling: a text 30 pixels wide gives a 38 pixel button.
    // Changing the text later does not resize it.
    button->setFixedWidth(QFontMetrics(button->font()).horizontalAdvance(text) + 8);
  }
  return registered(button);
}

QToolButton* QtFactory::CreateToolButton(const QIcon& icon, ToolButtonType type) {
  auto* button = new QToolButton(parent);
  // A 16 pixel icon in a 20 pixel button leaves 2 pixels on each side.
  button->setFixedSize(20, 20);
  button->setIconSize(QSize(16, 16));
  button->setFocusPolicy(Qt::StrongFocus);
  set_background_style(button, type);
  registered(button);
  if (!icon.isNull()) button->setIcon(icon);
  return button;
}

QCheckBox* QtFactory::CreateCheckBox(const QString& text, bool checked) {
  auto* box = new QCheckBox(text, parent);
  // Set before the caller can connect anything, so no handler sees the initial state as a change.
  box->setChecked(checked);
  return registered(box);
}

// Qt makes radio buttons with the same parent exclusive, so separate groups need separate
// containers.
QRadioButton* QtFactory::CreateRadioButton(const QString& text) {
  return registered(new QRadioButton(text, parent));
}

QComboBox* QtFactory::CreateComboBox(QAbstractItemModel* model, ComboBoxType type) {
  QComboBox* box = type == ComboBoxType::StrongSelection ? new StrongSelectionCombo(parent)
                                                         : new QComboBox(parent);
  if (type != ComboBoxType::Default) {
    // With Ignored, the width hint from the entries no longer counts, so long entries cannot widen
    // the panel. This covers StrongSelection as well.
    box->setSizePolicy(QSizePolicy::Ignored, box->sizePolicy().verticalPolicy());
  }
  // QComboBox does not take ownership of the model; without one it keeps its built-in model.
  if (model) box->setModel(model);
  return registered(box);
}

QSpinBox* QtFactory::CreateSpinBox(int minimum, int maximum) {
  auto* box = new QSpinBox(parent);
  box->setRange(minimum, maximum);
  return registered(box);
}

QDoubleSpinBox* QtFactory::CreateDoubleSpinBox(double minimum, double maximum, int decimals) {
  auto* box = new QDoubleSpinBox(parent);
  // Decimals come before the range because Qt rounds the bounds to the current decimals: at the
  // default of two, a minimum of 0.001 would be stored as 0.
  box->setDecimals(decimals);
  box->setRange(minimum, maximum);
  return registered(box);
}

// Created without a parent, like the two text editors below, so the caller owns it until a layout
// or parent takes it.
QLineEdit* QtFactory::CreateLineEdit(const QString& text, std::optional<int> minimum_width) {
  auto* edit = new QLineEdit(text);
  if (minimum_width) edit->setMinimumWidth(*minimum_width);
  return registered(edit);
}

QPlainTextEdit* QtFactory::CreatePlainTextEdit(const QString& text) {
  auto* edit = new QPlainTextEdit();
  edit->insertPlainText(text);
  return registered(edit);
}

QTextEdit* QtFactory::CreateTextEdit() { return registered(new QTextEdit()); }

QListWidget* QtFactory::CreateListWidget(QAbstractScrollArea::SizeAdjustPolicy adjust,
                                         QListView::ResizeMode resize,
                                         QAbstractItemView::SelectionMode selection) {
  auto* list = new QListWidget(parent);
  list->setSizeAdjustPolicy(adjust);
  list->setResizeMode(resize);
  list->setSelectionMode(selection);
  return registered(list);
}

SliderWithTicks* QtFactory::CreateSliderWithTicks(Qt::Orientation orientation) {
  return registered(new SliderWithTicks(orientation, parent));
}

// The dialog has no Qt parent; the returned pointer is its sole owner. The flags replace the
// default set, leaving a title and a close button.
std::unique_ptr<QDialog> QtFactory::CreateDialog(const QString& title) {
  auto dialog = std::make_unique<QDialog>();
  dialog->setWindowTitle(title);
  dialog->setWindowFlags(Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                         Qt::MSWindowsFixedSizeDialogHint);
  registered(dialog.get());
  return dialog;
}

// The non-template half of AdoptFrame, which lets the header's template reach registered().
// setParent hides a frame that was already visible.
void QtFactory::adopt_frame(QFrame* frame) {
  frame->setParent(parent);
  frame->setContentsMargins(0, 0, 0, 0);
  registered(frame);
}

QAction* QtFactory::CreateAction(const char* text, QWidget* owner) {
  return registered(new QAction(QString::fromUtf8(text), owner));
}

QMenu* QtFactory::CreateMenu(QWidget* owner) { return registered(new QMenu(owner)); }

// The widget's parent decides the screen, or the factory's parent if the widget is null or has
// none. The screen is the one under the centre of that parent's window; if there is none, the
// first screen is used. With no screens at all the result is an empty rectangle.
QRect QtFactory::ParentRect(QWidget* widget) const {
  QWidget* base = widget ? widget->parentWidget() : nullptr;
  if (!base) base = parent;
  QWidget* window = base ? base->window() : nullptr;
  QScreen* screen = nullptr;
  if (window) screen = QGuiApplication::screenAt(window->mapToGlobal(window->rect().center()));
  if (!screen) {
    const auto screens = QGuiApplication::screens();
    if (screens.isEmpty()) return {};
    screen = screens.first();
  }
  return screen->availableGeometry();
}

// Centres within the available area of the screen, not over the parent window itself.
void QtFactory::CenterOnParent(QWidget* widget) const {
  const QRect area = ParentRect(widget);
  QRect geometry(QPoint(0, 0), widget->size());
  geometry.moveCenter(area.center());
  widget->setGeometry(geometry);
}

// For start 0, length 1000 and size 200, 30 percent gives 300 - 100 = 200. At 95 percent the room
// to the nearer edge is 50, less than the half size of 100, so the item is set flush with the far
// edge at 800; at 5 percent it goes to 0. An item that does not fit starts at the near edge,
// keeping its beginning visible.
int place_on_axis(int start, int length, int size, int percent) {
  if (size >= length) return start;
  const int half = size / 2;
  const int room = length * std::min(percent, 100 - percent) / 100;
  if (half <= room) return start + length * percent / 100 - half;
  return percent > 50 ? start + length - size : start;
}

void QtFactory::PlaceWidget(QWidget* widget, int x_percent, int y_percent) const {
  const QRect area = ParentRect(widget);
  const int title = QApplication::style()->pixelMetric(QStyle::PM_TitleBarHeight);
  const int x = place_on_axis(area.x(), area.width(), widget->width(), x_percent);
  // The title bar counts as part of the height, and setGeometry positions the area below it, hence
  // y + title. With an area of 1000 from 0, a 270 high widget and a 30 high title bar, 50 percent
  // gives y = 350 and the content starts at 380.
  const int y = place_on_axis(area.y(), area.height(), widget->height() + title, y_percent);
  widget->setGeometry(x, y + title, widget->width(), widget->height());
}

// The layout itself survives and can be filled again. Widgets are deleted at once, not deferred,
// so do not call this from a signal handler of a widget inside the layout.
void clear_layout(QLayout* layout) {
  if (!layout) return;
  while (QLayoutItem* item = layout->takeAt(0)) {
    // A nested layout is its own item: it is emptied first, then destroyed by the delete of item
    // below.
    if (QLayout* inner = item->layout()) clear_layout(inner);
    if (QWidget* widget = item->widget()) delete widget;
    delete item;
  }
}

void set_widget_interactive(QWidget* widget, bool read_only) {
  // The attribute also covers the widget's children, while the focus policy changes on this widget
  // alone.
  widget->setAttribute(Qt::WA_TransparentForMouseEvents, read_only);
  widget->setFocusPolicy(read_only ? Qt::NoFocus : Qt::StrongFocus);
}

// The button is also the connection's context, so Qt drops the handler when the button dies. Each
// call adds another handler and replaces none. The handler must not be empty, as calling an empty
// std::function throws.
void connect_clicked(QAbstractButton* button, std::function<void()> handler) {
  QObject::connect(
      button, &QAbstractButton::clicked, button, [handler = std::move(handler)] { handler(); },
      Qt::DirectConnection);
}

}  // namespace quorlitex
