#pragma once
// The "Layers" group of the board import options dialog: one row per listed layer with its
// name, type, include box and dielectric thickness, quick include choices on the header,
// and the counters of included layers and stack thickness.

#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "KestECAD/src/OdbImport/Parser/OdbJob.h"

class QCheckBox;
class QMenu;
class QPoint;
class QStandardItem;
class QStandardItemModel;
class Ui_OdbImportOptionsUI;

namespace quorlitex {

class Options;
class QtFactory;
class QtResources;
class OdbImportOptionsDialogQtFolding;

class OdbImportOptionsDialogQtLayerSection {
 public:
  using LayerPredicate = std::function<bool(const KestECAD::OdbImportOptions::LayerOptions&, unsigned int)>;

  OdbImportOptionsDialogQtLayerSection(Options* option_store, KestECAD::OdbImportOptions& options,
                                       Ui_OdbImportOptionsUI& form, QtFactory& factory, const QtResources& resources,
                                       OdbImportOptionsDialogQtFolding& folding);
  ~OdbImportOptionsDialogQtLayerSection();

  // Rebuilds the rows from the options.
  void refresh();
  // The header menu's actions for a column (-1: none); executed by the header's context menu.
  void fill_header_menu(QMenu& menu, int column);
  QStandardItemModel& model() { return *table; }
  std::optional<unsigned int> top_signal_index() const { return top_signal; }
  std::optional<unsigned int> bottom_signal_index() const { return bottom_signal; }
  // The include box of a row; null for dielectric rows.
  QCheckBox* include_box(int row) const;

 private:
  void fill();
  void update_counters();
  void on_item_changed(QStandardItem* item);
  void header_menu(const QPoint& at);
  void add_include_all_layers_action(QMenu& menu);
  void add_exclude_all_layers_action(QMenu& menu);
  void add_show_top_bottom_signals_and_components_action(QMenu& menu);
  void add_show_top_bottom_signals_and_solder_masks_action(QMenu& menu);
  void add_reset_include_to_defaults_action(QMenu& menu);
  void apply(const LayerPredicate& predicate);
  bool differs_from(const LayerPredicate& predicate) const;
  bool is_top_or_bottom(unsigned int index) const;

  Options* option_store;
  Ui_OdbImportOptionsUI& form;
  QtFactory& factory;
  const QtResources& resources;
  OdbImportOptionsDialogQtFolding& folding;
  std::unique_ptr<QStandardItemModel> table;
  KestECAD::OdbImportOptions& options;
  KestECAD::OdbImportOptions opening_options;
  std::optional<unsigned int> top_signal;
  std::optional<unsigned int> bottom_signal;
  QObject context;
};

}  // namespace quorlitex
