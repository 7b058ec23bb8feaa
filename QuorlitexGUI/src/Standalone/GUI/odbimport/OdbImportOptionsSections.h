#pragma once
// The small sections of the board import options dialog — name, thresholds, materials,
// colours — and the fold controller of its groups. Each section writes a widget change into
// the caller's options at once; `refresh` writes the options back into the widgets.

#include <QIcon>
#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>

#include "KestECAD/src/OdbImport/Parser/OdbJob.h"

class QColor;
class QFrame;
class QGroupBox;
class QPushButton;
class QToolButton;
class QWidget;
class Ui_OdbImportOptionsUI;

namespace quorlitex {

// Colour components of 0..255 as the options store them; std::invalid_argument
// "color component not in range [0, 255]" for any other component.
KestECAD::OdbImportOptions::Rgba rgba_from_components(int red, int green, int blue);
// "background-color: rgb(R, G, B);" with the components times 255, truncated.
QString color_button_style(const KestECAD::OdbImportOptions::Rgba& color);

class OdbImportOptionsDialogQtFolding {
 public:
  OdbImportOptionsDialogQtFolding(Ui_OdbImportOptionsUI& form, const std::int32_t* representation,
                                  QIcon arrow_right, QIcon arrow_down);

  // Collapses an expanded group or expands a collapsed one.
  void toggle(QGroupBox* group, QFrame* frame, QToolButton* button);
  // The bottom spacer takes the free space only while no table is shown.
  void update_spacer();
  // The style properties of a foldable group and its button, the group expanded.
  static void set_foldable(QGroupBox* group, QToolButton* button);
  static bool is_folded(const QGroupBox* group);

 private:
  Ui_OdbImportOptionsUI& form;
  const std::int32_t* representation;
  QIcon arrow_right;
  QIcon arrow_down;
};

class OdbImportOptionsDialogQtNameSection {
 public:
  OdbImportOptionsDialogQtNameSection(KestECAD::OdbImportOptions& options, Ui_OdbImportOptionsUI& form,
                                      QWidget* dialog);
  void refresh();

 private:
  Ui_OdbImportOptionsUI& form;
  QWidget* dialog;
  KestECAD::OdbImportOptions& options;
  QObject context;  // owns the connections
};

class OdbImportOptionsDialogQtThresholdSection {
 public:
  OdbImportOptionsDialogQtThresholdSection(KestECAD::OdbImportOptions& options, Ui_OdbImportOptionsUI& form,
                                           OdbImportOptionsDialogQtFolding& folding);
  void refresh();

 private:
  Ui_OdbImportOptionsUI& form;
  OdbImportOptionsDialogQtFolding& folding;
  KestECAD::OdbImportOptions& options;
  QObject context;
};

class OdbImportOptionsDialogQtMaterialSection {
 public:
  OdbImportOptionsDialogQtMaterialSection(KestECAD::OdbImportOptions& options, Ui_OdbImportOptionsUI& form,
                                          OdbImportOptionsDialogQtFolding& folding);
  void refresh();

 private:
  Ui_OdbImportOptionsUI& form;
  OdbImportOptionsDialogQtFolding& folding;
  KestECAD::OdbImportOptions& options;
  QObject context;
};

class OdbImportOptionsDialogQtColorSection {
 public:
  // Asks for a colour: initial colour, parent, title; an invalid colour when cancelled.
  using ColorChooser = std::function<QColor(const QColor&, QWidget*, const QString&)>;

  OdbImportOptionsDialogQtColorSection(KestECAD::OdbImportOptions& options, Ui_OdbImportOptionsUI& form,
                                       OdbImportOptionsDialogQtFolding& folding, QWidget* dialog);
  void refresh();
  // The standard colour dialog unless replaced.
  void set_color_chooser(ColorChooser chooser) { choose = std::move(chooser); }

 private:
  void choose_color(const QString& title, KestECAD::OdbImportOptions::Rgba& field, QPushButton* button);

  Ui_OdbImportOptionsUI& form;
  OdbImportOptionsDialogQtFolding& folding;
  KestECAD::OdbImportOptions& options;
  QWidget* dialog;
  ColorChooser choose;
  QObject context;
};

}  // namespace quorlitex
