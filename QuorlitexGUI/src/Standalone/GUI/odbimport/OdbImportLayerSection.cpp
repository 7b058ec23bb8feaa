/*
 * Shows the board's layers as rows of a tree and writes edits straight into the shared import
 * options. fill() builds the rows from the options; cell edits, include boxes and header menu
 * presets then go the other way, and update_counters() renews the labels when an include flag or
 * thickness changes. Some layer types get no row, so cells carry their layer index, and code has
 * to use that instead of the row number. The constructor leaves the table empty, so refresh() must
 * run before rows appear. A copy of the options taken at construction supplies the header menu's
 * default names and thicknesses.
 */
#include "QuorlitexGUI/src/Standalone/GUI/odbimport/OdbImportLayerSection.h"

#include <QCheckBox>
#include <QHeaderView>
#include <QLocale>
#include <QMenu>
#include <QStandardItemModel>

#include "KestECAD/src/OdbImport/OdbCommon.h"
#include "QuorlitexGUI/src/Standalone/GUI/odbimport/OdbImportOptionsSections.h"
#include "QuorlitexGUI/src/Standalone/GUI/qt/QtFactory.h"
#include "QuorlitexGUI/src/Standalone/GUI/qt/QtResources.h"
#include "QuorlitexGUI/src/Standalone/GUI/controls/CustomWidgets.h"
#include "foundation/math/Geometry.h"
#include "ui_OdbImportOptionsUI.h"

namespace quorlitex {
namespace {

using KestECAD::OdbLayerType;
using LayerOptions = KestECAD::OdbImportOptions::LayerOptions;

// Position in options.layer_options, stored on the cells because rows and layers do not line up:
// solder mask, signal, dielectric, signal give rows 0 to 2 with indexes 1 to 3.
constexpr int kLayerIndexRole = Qt::UserRole + 1;
constexpr int kIncludeBoxRole = Qt::UserRole + 2;

// Shared by fill() and update_counters(), so the listed count agrees with the rows. A type refused
// here has no include box, and apply() therefore leaves its include flag alone.
bool has_row(OdbLayerType type) {
  return type != OdbLayerType::SilkScreen && type != OdbLayerType::SolderPaste && type != OdbLayerType::SolderMask;
}

// Six significant digits in the default locale, which on_item_changed() also parses with. The text
// can hold less than the stored value: 0.12345678 is shown as 0.123457.
QString locale_thickness(double value) { return QLocale().toString(value, 'g', 6); }

}  // namespace

OdbImportOptionsDialogQtLayerSection::OdbImportOptionsDialogQtLayerSection(
    Options* option_store, KestECAD::OdbImportOptions& options, Ui_OdbImportOptionsUI& form, QtFactory& factory,
    const QtResources& resources, OdbImportOptionsDialogQtFolding& folding)
    : option_store(option_store), form(form), factory(factory), resources(resources), folding(folding),
      table(std::make_unique<QStandardItemModel>()), options(options), opening_options(options) {
  const auto& layers = options.layer_options;
  for (unsigned int i = 0; i < layers.size(); ++i) {
    // Both signal and dielectric layers count, so the two indexes mark the first and last layer of
    // either type: solder mask, signal, dielectric, signal, solder mask gives 1 and 3. Without
    // such a layer both stay empty.
    if (layers[i].type != OdbLayerType::Signal && layers[i].type != OdbLayerType::Dielectric) continue;
    // Tests whether an index was stored, not its value, so a first match at index 0 is kept.
    if (!top_signal) top_signal = i;
    bottom_signal = i;
  }

  // The columns and the model have to be in place before the per-section header calls below, which
  // need sections 0 to 3 to exist.
  table->setColumnCount(4);
  table->setHorizontalHeaderLabels({"Layer", "Type", "Include", "Thickness"});
  QTreeView* view = form.layers_tree;
  view->setModel(table.get());
  QHeaderView* header = view->header();
  header->setContextMenuPolicy(Qt::CustomContextMenu);
  header->setSectionResizeMode(0, QHeaderView::Stretch);
  header->setSectionResizeMode(1, QHeaderView::ResizeToContents);
  header->setSectionResizeMode(2, QHeaderView::Fixed);
  header->setSectionResizeMode(3, QHeaderView::Fixed);
  header->resizeSection(2, 70);
  header->resizeSection(3, 120);
  // The view does not delete a delegate it is given a replacement for, so the old one is fetched
  // first and deleted once the view no longer points to it.
  QAbstractItemDelegate* previous = view->itemDelegate();
  view->setItemDelegate(new ColorStyleDelegate(view, 1));
  delete previous;
  OdbImportOptionsDialogQtFolding::set_foldable(form.group_layers, form.fold_layers);

  // The lambdas capture this, so they are tied to the context member: when the section is
  // destroyed, context goes too and the connections end, even if the sender lives on. It is
  // declared last and so destroyed first, before the table.
  QObject::connect(table.get(), &QStandardItemModel::itemChanged, &context,
                   [this](QStandardItem* item) { on_item_changed(item); });
  QObject::connect(header, &QHeaderView::customContextMenuRequested, &context,
                   [this](const QPoint& at) { header_menu(at); });
  QObject::connect(form.fold_layers, &QToolButton::clicked, &context, [this] {
    this->folding.toggle(this->form.group_layers, this->form.frame_layers, this->form.fold_layers);
  });
}

OdbImportOptionsDialogQtLayerSection::~OdbImportOptionsDialogQtLayerSection() {
  // The tree belongs to the form and can outlive this section, whereas the table is deleted with
  // it. The check leaves a model set by someone else in place.
  if (form.layers_tree->model() == table.get()) form.layers_tree->setModel(nullptr);
}

void OdbImportOptionsDialogQtLayerSection::refresh() { fill(); }

// Also null for a row out of range. A cell without a stored box yields a null QObject pointer,
// which the cast passes through, so callers just skip the row.
QCheckBox* OdbImportOptionsDialogQtLayerSection::include_box(int row) const {
  const QStandardItem* cell = table->item(row, 2);
  return cell != nullptr ? qobject_cast<QCheckBox*>(cell->data(kIncludeBoxRole).value<QObject*>()) : nullptr;
}

void OdbImportOptionsDialogQtLayerSection::fill() {
  if (table->rowCount() > 0) {
    const bool blocked = table->blockSignals(true);
    // Takes the boxes out of the view while their indexes are still valid; once the rows are
    // removed there is no index left to reach them by.
    for (int row = 0; row < table->rowCount(); ++row)
      form.layers_tree->setIndexWidget(table->index(row, 2), nullptr);
    table->removeRows(0, table->rowCount());
    table->blockSignals(blocked);
  }
  const auto& layers = options.layer_options;
  for (unsigned int i = 0; i < layers.size(); ++i) {
    const LayerOptions& layer = layers[i];
    if (!has_row(layer.type)) continue;
    const bool dielectric = layer.type == OdbLayerType::Dielectric;
    auto* name = new QStandardItem(dielectric ? QString() : QString::fromStdWString(layer.name));
    // The editable flag does double duty: the "Set Default Name" action resets just the rows whose
    // name cell is editable, so a type added here is reset as well.
    name->setEditable(layer.type == OdbLayerType::Signal || layer.type == OdbLayerType::Components);
    auto* type = new QStandardItem(QString::fromStdWString(KestECAD::layer_type_display_name(layer.type)));
    type->setEditable(false);
    auto* include = new QStandardItem();
    include->setEditable(false);
    auto* thickness = new QStandardItem(dielectric ? locale_thickness(layer.thickness) : QString());
    thickness->setEditable(dielectric);
    QList<QStandardItem*> cells{name, type, include, thickness};
    QVariant background;
    if (dielectric)
      background = QColor(140, 255, 140);
    else if (layer.type == OdbLayerType::Drill || layer.type == OdbLayerType::Rout)
      background = QColor(200, 200, 200);
    QCheckBox* box = nullptr;
    if (!dielectric) {
      box = factory.CreateCheckBox(QString(), layer.include);
      box->setParent(form.layers_tree);
      include->setData(QVariant::fromValue<QObject*>(box), kIncludeBoxRole);
      // Connected after the box got its initial state, so building the row does not write back.
      // The lambda keeps the layer index, which relies on layer_options not shrinking before the
      // next refresh().
      QObject::connect(box, &QCheckBox::stateChanged, &context, [this, i](int state) {
        options.layer_options[i].include = state == Qt::Checked;
        update_counters();
      });
    }
    for (QStandardItem* cell : cells) {
      // All four cells get the index, since on_item_changed() receives just the edited item. The
      // cells are not in the model yet, so setting data here raises no itemChanged.
      cell->setData(i, kLayerIndexRole);
      if (background.isValid()) cell->setData(background, Qt::BackgroundRole);
    }
    const bool blocked = table->blockSignals(true);
    table->appendRow(cells);
    table->blockSignals(blocked);
    if (box != nullptr) form.layers_tree->setIndexWidget(table->index(table->rowCount() - 1, 2), box);
  }
  update_counters();
}

// Counts from the options, not the table. Dielectrics add to the thickness whether included or not
// and stay out of the layer count: an included signal, a 1.5 dielectric and an excluded signal
// give "1 / 2" and 1.5, shown as "1.5 / 1.6 mm" when the board thickness is 1.6.
void OdbImportOptionsDialogQtLayerSection::update_counters() {
  double stack = 0.0;
  int listed = 0, included = 0;
  for (const LayerOptions& layer : options.layer_options) {
    if (!has_row(layer.type)) continue;
    if (layer.type == OdbLayerType::Dielectric) {
      stack += layer.thickness;
      continue;
    }
    ++listed;
    if (layer.include) ++included;
  }
  const QLocale locale;
  form.label_layers->setText("Imported Layers: " + locale.toString(included) + " / " + locale.toString(listed));
  const QString sum = QString::number(stack, 'g', 6);
  if (options.board_thickness)
    form.label_thickness->setText("PCB Thickness: " + sum + " / " + QString::number(*options.board_thickness, 'g', 6) +
                                  " mm");
  else
    form.label_thickness->setText("PCB Thickness: " + sum + " mm" + " (not found)");
  form.label_thickness->setVisible(true);
}

void OdbImportOptionsDialogQtLayerSection::on_item_changed(QStandardItem* item) {
  const unsigned int index = item->data(kLayerIndexRole).toUInt();
  if (index >= options.layer_options.size()) return;
  LayerOptions& layer = options.layer_options[index];
  // The handler rewrites the cell text itself; with signals on, that would call it again.
  const bool blocked = table->blockSignals(true);
  if (item->column() == 0) {
    // An empty name is refused and the cell gets the stored one back.
    if (!item->text().isEmpty())
      layer.name = item->text().toStdWString();
    else
      item->setText(QString::fromStdWString(layer.name));
  } else if (item->column() == 3) {
    bool ok = false;
    const double value = QLocale().toDouble(item->text(), &ok);
    // Both limits are allowed, and they are checked before rounding. Text that is no number or
    // lies out of range leaves the thickness unchanged, and the setText() below then restores the
    // old value in the cell.
    if (ok && value >= options.min_layer_thickness && value <= options.max_layer_thickness)
      layer.thickness = KestMath::round_to_decimals(value, 6);
    item->setText(locale_thickness(layer.thickness));
    table->blockSignals(blocked);
    update_counters();
    return;
  }
  table->blockSignals(blocked);
}

void OdbImportOptionsDialogQtLayerSection::header_menu(const QPoint& at) {
  const QModelIndex index = form.layers_tree->indexAt(at);
  QMenu menu;
  // With no cell at the point, as in an empty table, the column is -1, no action is added and no
  // menu opens.
  fill_header_menu(menu, index.isValid() ? index.column() : -1);
  if (!menu.actions().isEmpty()) menu.exec(form.layers_tree->header()->viewport()->mapToGlobal(at));
  for (QAction* action : menu.actions()) delete action;
}

void OdbImportOptionsDialogQtLayerSection::fill_header_menu(QMenu& menu, int column) {
  if (column == 0) {
    QAction* action = menu.addAction(resources.icon("button_undo"), "Set Default Name");
    QObject::connect(action, &QAction::triggered, &context, [this] {
      for (int row = 0; row < table->rowCount(); ++row) {
        QStandardItem* cell = table->item(row, 0);
        if (!cell->isEditable()) continue;
        const unsigned int i = cell->data(kLayerIndexRole).toUInt();
        if (i >= options.layer_options.size() || i >= opening_options.layer_options.size()) continue;
        options.layer_options[i].name = opening_options.layer_options[i].name;
        const bool blocked = table->blockSignals(true);
        cell->setText(QString::fromStdWString(options.layer_options[i].name));
        table->blockSignals(blocked);
      }
    });
  } else if (column == 2) {
    add_include_all_layers_action(menu);
    add_exclude_all_layers_action(menu);
    add_show_top_bottom_signals_and_components_action(menu);
    add_show_top_bottom_signals_and_solder_masks_action(menu);
    add_reset_include_to_defaults_action(menu);
  } else if (column == 3) {
    QAction* action = menu.addAction(resources.icon("button_undo"), "Set Default Thickness");
    QObject::connect(action, &QAction::triggered, &context, [this] {
      for (int row = 0; row < table->rowCount(); ++row) {
        QStandardItem* cell = table->item(row, 3);
        const unsigned int i = cell->data(kLayerIndexRole).toUInt();
        if (i >= options.layer_options.size() || i >= opening_options.layer_options.size()) continue;
        options.layer_options[i].thickness = opening_options.layer_options[i].thickness;
        // Layers of other types get their thickness back in the options too, but their cell stays
        // blank.
        if (options.layer_options[i].type != OdbLayerType::Dielectric) continue;
        // Without the block, on_item_changed() would parse the shortened text and replace the
        // exact default: 0.12345678 would end up as 0.123457.
        const bool blocked = table->blockSignals(true);
        cell->setText(locale_thickness(options.layer_options[i].thickness));
        table->blockSignals(blocked);
      }
      update_counters();
    });
  }
}

bool OdbImportOptionsDialogQtLayerSection::is_top_or_bottom(unsigned int index) const {
  return (top_signal && *top_signal == index) || (bottom_signal && *bottom_signal == index);
}

// Compares the predicate with the boxes on screen and stops at the first mismatch. The menu
// methods use it to offer a preset only when it would change something; with no boxes it is false.
bool OdbImportOptionsDialogQtLayerSection::differs_from(const LayerPredicate& predicate) const {
  for (int row = 0; row < table->rowCount(); ++row) {
    const QCheckBox* box = include_box(row);
    if (box == nullptr) continue;
    const unsigned int i = table->item(row, 2)->data(kLayerIndexRole).toUInt();
    if (i < options.layer_options.size() && predicate(options.layer_options[i], i) != box->isChecked()) return true;
  }
  return false;
}

void OdbImportOptionsDialogQtLayerSection::apply(const LayerPredicate& predicate) {
  for (int row = 0; row < table->rowCount(); ++row) {
    QCheckBox* box = include_box(row);
    if (box == nullptr) continue;
    const unsigned int i = table->item(row, 2)->data(kLayerIndexRole).toUInt();
    if (i >= options.layer_options.size()) continue;
    const bool include = predicate(options.layer_options[i], i);
    // Stored before the box changes, because setCheckState() runs the box's handler, which writes
    // the same flag again and updates the counters.
    options.layer_options[i].include = include;
    box->setCheckState(include ? Qt::Checked : Qt::Unchecked);
  }
  update_counters();
}

void OdbImportOptionsDialogQtLayerSection::add_include_all_layers_action(QMenu& menu) {
  const LayerPredicate all = [](const LayerOptions&, unsigned int) { return true; };
  if (!differs_from(all)) return;  // no box unchecked
  QAction* action = menu.addAction(resources.icon("button_add"), "Include All");
  QObject::connect(action, &QAction::triggered, &context, [this, all] { apply(all); });
}

void OdbImportOptionsDialogQtLayerSection::add_exclude_all_layers_action(QMenu& menu) {
  const LayerPredicate none = [](const LayerOptions&, unsigned int) { return false; };
  if (!differs_from(none)) return;  // no box checked
  QAction* action = menu.addAction(resources.icon("visibility_excluded"), "Exclude All");
  QObject::connect(action, &QAction::triggered, &context, [this, none] { apply(none); });
}

void OdbImportOptionsDialogQtLayerSection::add_show_top_bottom_signals_and_components_action(QMenu& menu) {
  const LayerPredicate components = [this](const LayerOptions& layer, unsigned int i) {
    return is_top_or_bottom(i) || layer.type == OdbLayerType::Components || layer.type == OdbLayerType::Drill ||
           layer.type == OdbLayerType::Rout;
  };
  // Must stay equal to the predicate in the solder mask method. It is tested here so that the
  // separator also appears when just that second preset will be offered, which requires that
  // method to be called right after this one.
  const LayerPredicate masks = [this](const LayerOptions& layer, unsigned int i) {
    return is_top_or_bottom(i) || layer.type == OdbLayerType::SolderMask || layer.type == OdbLayerType::Drill ||
           layer.type == OdbLayerType::Rout;
  };
  const bool c = differs_from(components);
  if (!c && !differs_from(masks)) return;
  menu.addSeparator();  // before the first of the two presets
  if (!c) return;
  QAction* action = menu.addAction("Top / Bottom Signal and Components Only");
  QObject::connect(action, &QAction::triggered, &context, [this, components] { apply(components); });
}

void OdbImportOptionsDialogQtLayerSection::add_show_top_bottom_signals_and_solder_masks_action(QMenu& menu) {
  const LayerPredicate masks = [this](const LayerOptions& layer, unsigned int i) {
    return is_top_or_bottom(i) || layer.type == OdbLayerType::SolderMask || layer.type == OdbLayerType::Drill ||
           layer.type == OdbLayerType::Rout;
  };
  if (!differs_from(masks)) return;
  QAction* action = menu.addAction("Top / Bottom Signal and Solder Mask Only");
  QObject::connect(action, &QAction::triggered, &context, [this, masks] { apply(masks); });
}

void OdbImportOptionsDialogQtLayerSection::add_reset_include_to_defaults_action(QMenu& menu) {
  // Built, never offered: the condition that would show it is always reported false.
  const bool differs_from_opening = false;
  if (!differs_from_opening) return;
  menu.addSeparator();
  QAction* action = menu.addAction(resources.icon("button_undo"), "Set Default");
  QObject::connect(action, &QAction::triggered, &context, [this] {
    apply([this](const LayerOptions&, unsigned int i) {
      return i < opening_options.layer_options.size() && opening_options.layer_options[i].include;
    });
  });
}

}  // namespace quorlitex
