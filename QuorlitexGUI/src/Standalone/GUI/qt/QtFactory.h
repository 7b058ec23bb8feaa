#pragma once
// The one source of the user interface's standard widgets, layouts, dialogs, actions and
// menus with the program's styling, each registered with the leak checker; plus the screen
// placement of windows and a few helpers every panel uses.

#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QListView>
#include <QRect>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>

#include "QuorlitexGUI/src/Standalone/GUI/qt/DesignGuideline.h"
#include "electrics/src/Materials/MaterialGroups.h"

class QAbstractButton;
class QAbstractItemModel;
class QAction;
class QCheckBox;
class QComboBox;
class QDialog;
class QDoubleSpinBox;
class QFormLayout;
class QFrame;
class QGridLayout;
class QGroupBox;
class QHBoxLayout;
class QIcon;
class QLabel;
class QLayout;
class QLineEdit;
class QListWidget;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QSpacerItem;
class QSpinBox;
class QTextEdit;
class QToolButton;
class QVBoxLayout;
class QWidget;

class InfoLabel;

namespace quorlitex {

class QtResources;
class QtMemoryChecker;
class DialogFactory;
class CollapsableGroupBox;
class SliderWithTicks;
class LocaleDoubleSpinBox;

class QtFactory {
 public:
  QtFactory(QWidget* parent, const QtResources& resources, QtMemoryChecker& checker);
  ~QtFactory();
  QtFactory(const QtFactory&) = delete;
  QtFactory& operator=(const QtFactory&) = delete;

  QWidget* parent_widget() const { return parent; }
  // Registers a widget made elsewhere with the memory checker.
  void register_widget(QWidget* widget);
  const QtResources& images() const { return resources; }
  QtMemoryChecker& memory_checker() { return checker; }
  // The generic modal dialogs.
  DialogFactory& dialog_elements_factory() { return *dialogs; }

  // Layouts and spacers, without parent.
  QHBoxLayout* CreateHBoxLayout(LayoutMargins margins, LayoutSpacing spacing);
  QVBoxLayout* CreateVBoxLayout(LayoutMargins margins, LayoutSpacing spacing);
  QGridLayout* CreateGridLayout(LayoutMargins margins, LayoutSpacing spacing);
  QFormLayout* CreateFormLayout(LayoutMargins margins, LayoutSpacing spacing);
  // Horizontal: -1 expands, any other size is a fixed width.
  QSpacerItem* CreateSpacer(int size);
  // Vertical: -1 expands, any other size is a fixed height.
  QSpacerItem* CreateSpacer2(int size);

  QFrame* CreateFrame(QWidget* parent = nullptr);
  QFrame* CreateLine(bool vertical);
  QLabel* CreateLabel(const QString& text, LabelType type);
  InfoLabel* CreateInfoLabel(const QString& tip);
  QFrame* CreateLabelWithInfo(const QString& text, const QString& tip);
  QLabel* CreateIconLabel(const QString& name);
  QFrame* CreateTitledFrame(QWidget* widget, const QString& tip, LayoutSpacing spacing,
                            bool stretch);
  QGroupBox* CreateGroupBox(const QString& title, bool highlight);
  CollapsableGroupBox* CreateCollapsableGroupBox(const QString& title, QFrame& content);
  QPushButton* CreatePushButton(const QString& text, ButtonType type);
  QToolButton* CreateToolButton(const QIcon& icon, ToolButtonType type);
  QCheckBox* CreateCheckBox(const QString& text, bool checked);
  QRadioButton* CreateRadioButton(const QString& text);
  QComboBox* CreateComboBox(QAbstractItemModel* model, ComboBoxType type);
  QSpinBox* CreateSpinBox(int minimum, int maximum);
  QDoubleSpinBox* CreateDoubleSpinBox(double minimum, double maximum, int decimals);
  // A spin box that takes both decimal separators, with the factory's parent widget.
  LocaleDoubleSpinBox* CreateLocaleDoubleSpinBox(double minimum, double maximum, int decimals);
  QLineEdit* CreateLineEdit(const QString& text, std::optional<int> minimum_width);
  QPlainTextEdit* CreatePlainTextEdit(const QString& text);
  QTextEdit* CreateTextEdit();
  QListWidget* CreateListWidget(QAbstractScrollArea::SizeAdjustPolicy adjust,
                                QListView::ResizeMode resize,
                                QAbstractItemView::SelectionMode selection);
  SliderWithTicks* CreateSliderWithTicks(Qt::Orientation orientation);
  std::unique_ptr<QDialog> CreateDialog(const QString& title);
  // Takes a frame made elsewhere (such as the value frames of the prompts) under the
  // factory's parent, without margins, registered like the factory's own.
  template <typename Frame>
  Frame* AdoptFrame(Frame* frame) {
    adopt_frame(frame);
    return frame;
  }
  QAction* CreateAction(const char* text, QWidget* parent);
  QMenu* CreateMenu(QWidget* parent);

  // Available geometry of the screen the widget's window would appear on.
  QRect ParentRect(QWidget* widget) const;
  void CenterOnParent(QWidget* widget) const;
  // Centre of the widget at the given percentages of ParentRect, kept inside it.
  void PlaceWidget(QWidget* widget, int x_percent, int y_percent) const;

 private:
  template <typename T>
  T* registered(T* object);
  void adopt_frame(QFrame* frame);

  QWidget* parent;
  const QtResources& resources;
  QtMemoryChecker& checker;
  std::unique_ptr<DialogFactory> dialogs;
};

// Takes every item out of the layout, recursively, and destroys the widgets.
void clear_layout(QLayout* layout);
// Read-only: transparent for the mouse and without focus; otherwise strong focus.
void set_widget_interactive(QWidget* widget, bool read_only);
// Calls handler on every click while the button lives.
void connect_clicked(QAbstractButton* button, std::function<void()> handler);

// The placement rule of PlaceWidget along one axis: the new near edge for an item of `size`
// in an area starting at `start` of length `length`.
int place_on_axis(int start, int length, int size, int percent);

}  // namespace quorlitex
