/*
 * Shows the current domain's electric nets and net groups in four trees, one per kind, and writes
 * edits, drops and menu choices back to the session. refresh() rebuilds the rows, and each cell
 * carries an id that leads back to its net or group. Methods that change groups copy their
 * settings to the member nets, and changes are reported through the domain hook. Tree signals are
 * blocked while code alters rows or selections, so handlers do not run on their own changes. Auto
 * merge spans two dialogs: openAutoMergeDialog() opens the candidate list and finishAutoMerge()
 * closes it. initialize() must come first.
 */
#include "QuorlitexGUI/src/Standalone/GUI/preparation/UiNets.h"

#include <QAction>
#include <QDialog>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QRadioButton>
#include <QSpacerItem>
#include <QVBoxLayout>
#include <QGuiApplication>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpression>
#include <QStandardItemModel>
#include <QToolButton>

#include <algorithm>
#include <map>
#include <optional>

#include "KestGeometry/src/Core/KestMesh.h"
#include "KestGeometry/src/Core/KestPart.h"
#include "QuorlitexCore/src/Meta/NetMergeSearch.h"
#include "QuorlitexCore/src/Meta/ConductiveElementData.h"
#include "QuorlitexCore/src/Meta/NetVoltageText.h"
#include "QuorlitexGUI/src/Standalone/GUI/qt/QtFactory.h"
#include "QuorlitexGUI/src/Standalone/GUI/qt/DesignGuideline.h"
#include "foundation/math/IndexRange.h"
#include "QuorlitexCore/src/Session/ActiveSession.h"
#include "QuorlitexCore/src/Session/Session.h"
#include "QuorlitexGUI/src/Standalone/GUI/Base.h"
#include "QuorlitexGUI/src/Standalone/GUI/analysis/ElectricEntityFormat.h"
#include "QuorlitexGUI/src/Standalone/GUI/options/Options.h"
#include "QuorlitexGUI/src/Standalone/GUI/picking/Picking.h"
#include "QuorlitexGUI/src/Standalone/GUI/qt/QtResources.h"
#include "QuorlitexGUI/src/Standalone/GUI/tools/ComponentVisibilityUI.h"
#include "QuorlitexGUI/src/Standalone/GUI/tools/DomainManager.h"
#include "QuorlitexGUI/src/Standalone/GUI/controls/CustomWidgets.h"
#include "QuorlitexGUI/src/Standalone/Tools/Undo.h"
#include "electrics/src/Domains/Domain.h"
#include "electrics/src/Entities/DomainElectricNets.h"
#include "electrics/src/Entities/ElectricNet.h"
#include "foundation/logging/Logger.h"
#include "foundation/text/TextUtils.h"
#include "KestECAD/src/Board/EdaMeshData.h"
#include "ui_Window.h"

namespace quorlitex {

namespace {

using KestElectrics::ElectricNet;
using KestElectrics::kUnsetVoltage;
using KestElectrics::NetGroup;

// Voltage-type menu: text, icon, value, in menu order.
struct UiNetsTypeEntry {
  // refresh() picks the menu actions by their position in this table, so reordering the entries
  // means changing it too. Position and value differ: value 3 is at position 2 and value 2 at
  // position 3.
  const char* text;
  const char* icon;
  int value;
};
constexpr UiNetsTypeEntry kUiNetsTypes[] = {
    {"DC", "voltage_dc", 0},
    {"AC (Min / Max)", "voltage_ac", 1},
    {"Nominal / Rated Voltage", "voltage_nr", 3},
    {"None", "voltage_none", 2},
};

// Tree of an entity by its type flag.
int uinets_tree_of_flag(std::uint8_t flag) {
  // The voltage bit is tested first, so any flag that contains it goes to tree 1 whatever its
  // other bits. Flags that match nothing go to tree 0.
  if (flag & KestElectrics::kHasVoltageBit) return 1;
  if (flag == KestElectrics::Grounded) return 2;
  if (flag == KestElectrics::TouchablePotentialFree) return 3;
  return 0;
}

// 0.8 times the group colour, or none when a component lies outside 0..255.
std::optional<QColor> uinets_row_color(const NetGroup& group) {
  const auto c = group.color_components();
  for (int v : c) {
    // The cast turns a negative component into a very large number, so one comparison covers both
    // ends of the range. A component of 200 becomes 160 below, while -1 gives no colour at all.
    if (unsigned(v) > 255u) return std::nullopt;
  }
  return QColor(int(c[0] * 0.8), int(c[1] * 0.8), int(c[2] * 0.8), 255);
}

// The cell text of a stored voltage: empty when unset.
QString uinets_voltage_text(int raw) { return FormatGroupVoltage(raw); }

std::wstring uinets_wide(const QString& text) { return text.toStdWString(); }

void uinets_warn(const std::wstring& text) { KestUtil::get_logger()->log_warning(L"Quorlitex", text); }

}  // namespace

// The first net speaks for the whole domain, because setVoltageType() gives all nets the same
// type. Without nets the answer is 0, the DC entry of the menu.
int GetVoltageType(const QuorlitexCore::Session& session) {
  const auto& nets = session.current_domain().electric_nets_const().nets();
  if (nets.empty()) return 0;
  return int(nets.front().voltage_current_type());
}

UiNets::UiNets(Ui::Window* ui, std::shared_ptr<UndoManager> undo_manager, QuorlitexCore::ActiveSession& session,
               const QtResources& resources)
    : ui(ui), undo_manager(std::move(undo_manager)), session(session), resources(resources) {}

UiNets::~UiNets() {
  for (std::size_t i = 0; i < models.size(); ++i) {
    // The tree lets go of its model before the model is deleted.
    if (trees[i]) trees[i]->setModel(nullptr);
    delete models[i];
  }
}

// The hook has priority; without it the application object is used if there is one, and otherwise
// nothing happens.
void UiNets::update_workflow_ui() {
  if (hooks.update_workflow_ui) hooks.update_workflow_ui();
  else if (Base::exists()) Base::instance()->update_workflow_ui();
}

bool UiNets::control_held() const {
  // queryKeyboardModifiers() asks for the present state of the keys, so the answer does not depend
  // on the last event processed.
  const Qt::KeyboardModifiers keys = hooks.modifiers ? hooks.modifiers() : QGuiApplication::queryKeyboardModifiers();
  return keys.testFlag(Qt::ControlModifier);
}

// Sets up the four trees with their models and the two tool button menus, and connects them to the
// handlers. Rows are left to refresh().
void UiNets::initialize() {
  // This order defines the tree numbers: uinets_tree_of_flag() returns them and onTreeDrop()
  // switches on them, so all three must agree.
  NetTree* const forms[kTreeCount] = {ui->treeNetsPotentialfree, ui->treeNetsPotential, ui->treeNetsGrounded,
                                      ui->treeNetsTouchable};
  for (int i = 0; i < kTreeCount; ++i) {
    NetTree* tree = forms[i];
    trees[std::size_t(i)] = tree;
    tree->setItemDelegate(new ColorStyleDelegate(tree, 2));
    QStandardItemModel* model = nullptr;
    // Only the tree for nets with a voltage can be sorted. refresh() casts this slot to
    // SortableModel, so it must keep that type.
    if (i == 1) {
      model = new SortableModel(tree->header(), [this](bool sorted, const QStandardItem& l, const QStandardItem& r) {
        return compareItems(sorted, l, r);
      });
    } else {
      model = new QStandardItemModel();
    }
    // The old model is deleted after the tree has received the new one, so the tree at no time
    // holds a deleted model.
    QStandardItemModel* old = models[std::size_t(i)];
    models[std::size_t(i)] = model;
    tree->setModel(model);
    delete old;
    QHeaderView* header = tree->header();
    if (i == 1) {
      header->show();
      model->setColumnCount(4);
      model->setHorizontalHeaderLabels({"Name", "Min", "Voltage", "Rated"});
      header->setMinimumSectionSize(65);
      header->setSectionResizeMode(0, QHeaderView::Stretch);
      for (int c = 1; c <= 3; ++c) {
        header->setSectionResizeMode(c, QHeaderView::ResizeToContents);
        tree->setColumnWidth(c, 75);
      }
      // Columns 1 and 3 start hidden; refresh() shows them according to the voltage type.
      tree->setColumnHidden(1, true);
      tree->setColumnHidden(3, true);
    } else {
      header->hide();
      model->setColumnCount(1);
      model->setHorizontalHeaderLabels({"Name"});
      header->setSectionResizeMode(0, QHeaderView::Stretch);
    }
    tree->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(tree, &QWidget::customContextMenuRequested, this,
            [this, i](const QPoint& position) { showTreeContextMenu(position, i); });
    // The selection model comes into being with setModel(), so this must follow it.
    connect(tree->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this, i] { onTreeSelectionChanged(i); });
    connect(model, &QStandardItemModel::itemChanged, this, [this](QStandardItem* item) { onItemChanged(item); });
    connect(tree, &NetTree::drop, this, [this, i](std::vector<int> ids) { onTreeDrop(i, ids); });
  }

  type_menu = new QMenu(hooks.main_window);
  for (const UiNetsTypeEntry& entry : kUiNetsTypes) {
    QAction* action = type_menu->addAction(resources.icon(entry.icon), QString::fromLatin1(entry.text));
    action->setCheckable(true);
    action->setChecked(entry.value == 0);
    const int value = entry.value;
    // The action's own signal changes the session, while the tool button's signal, connected
    // below, only updates check marks and icon. This lets refresh() emit the latter to show the
    // stored type without writing anything.
    connect(action, &QAction::triggered, this, [this, value] { setVoltageType(value); });
  }
  connect(ui->toolCurrentType, &QToolButton::triggered, this, [this](QAction* a) { selectVoltageTypeAction(a); });
  ui->toolCurrentType->setMenu(type_menu);
  ui->toolCurrentType->setIcon(type_menu->actions().front()->icon());

  groups_menu = new QMenu(hooks.main_window);
  // This has to stay the first action of the menu, since refresh() reads the group mode from
  // actions().front().
  QAction* in_groups = groups_menu->addAction(QStringLiteral("Show Nets in Groups"));
  in_groups->setCheckable(true);
  in_groups->setChecked(true);
  connect(in_groups, &QAction::triggered, this, [this] { refresh(); });
  QAction* show_groups = groups_menu->addAction(QStringLiteral("Show Net Groups"));
  connect(show_groups, &QAction::triggered, this, [this] { showNetGroups(); });
  ui->toolNetGroups->setMenu(groups_menu);
  connect(ui->buttonAutoMerge, &QPushButton::clicked, this, [this] { openAutoMergeDialog(); });
}

// Sets or clears the block on trees, selection models and models together. The calls do not nest:
// the first call with false ends the block, however many calls with true came before, so a method
// that blocks must not call another that unblocks midway.
void UiNets::blockTreeSignals(bool block) {
  for (std::size_t i = 0; i < trees.size(); ++i) {
    if (!trees[i]) continue;
    trees[i]->blockSignals(block);
    if (trees[i]->selectionModel()) trees[i]->selectionModel()->blockSignals(block);
    if (models[i]) models[i]->blockSignals(block);
  }
}

// Rebuilds all four trees from the session: rows first, then the selection taken from picking, and
// last the buttons. Before initialize() it returns at once.
void UiNets::refresh() {
  if (!trees[0]) return;
  const QuorlitexCore::Session& s = session.read();
  const auto& domain_nets = s.current_domain().electric_nets_const();
  const std::vector<ElectricNet>& nets = domain_nets.nets();
  const std::vector<NetGroup>& groups = domain_nets.net_groups();

  // Per tree, the row that is to become current; it stays invalid unless exactly one net is
  // picked.
  std::array<QModelIndex, kTreeCount> current{};
  for (std::size_t i = 0; i < models.size(); ++i) {
    QStandardItemModel* m = models[i];
    for (int r = 0; r < m->rowCount(); ++r) {
      // Open editors are closed while their rows still exist and signals still pass.
      for (int c = 0; c < m->columnCount(); ++c) trees[i]->closePersistentEditor(m->index(r, c));
    }
  }
  blockTreeSignals(true);

  bool touchable = hooks.touchable_option ? hooks.touchable_option()
                                          : Base::exists() && Base::instance()->options().getExtensionTouchableNets();
  // Even with the option off the touchable tree is shown when a net of that kind exists, as its
  // row would otherwise be out of sight.
  if (!touchable) {
    touchable = std::any_of(nets.begin(), nets.end(),
                            [](const ElectricNet& n) { return n.type_flag() == KestElectrics::TouchablePotentialFree; });
  }
  // Equality means the widget's state is the opposite of what is wanted, so visibility is touched
  // only when it has to change.
  if (touchable == ui->widgetTouchable->isHidden()) {
    ui->widgetTouchable->setVisible(touchable);
  }
  ui->toolNetGroups->setVisible(!groups.empty());
  // In group mode a group's row stands for its members. Without groups the mode is off whatever
  // the menu says.
  const bool group_mode = !groups.empty() && groups_menu->actions().front()->isChecked();

  for (QStandardItemModel* m : models) {
    // Removing rows keeps the column headers, which clear() would drop as well.
    if (m->rowCount() > 0) m->removeRows(0, m->rowCount());
  }

  const int type = GetVoltageType(s);
  const QList<QAction*> type_actions = type_menu->actions();
  // Starts with the None entry, which therefore also covers any type value the chain below does
  // not list.
  QAction* chosen = type_actions[3];
  if (type == 1) chosen = type_actions[1];
  else if (type == 3) chosen = type_actions[2];
  else if (type == 0) chosen = type_actions[0];
  Q_EMIT ui->toolCurrentType->triggered(chosen);
  QTreeView* potential = trees[1];
  // Type 0 shows column 2 alone, type 1 columns 1 and 2, type 3 all three voltage columns, and
  // type 2 none of them.
  potential->setColumnHidden(1, type == 0 || type == 2);
  potential->setColumnHidden(2, type == 2);
  models[1]->setHorizontalHeaderItem(2, new QStandardItem(type == 1 || type == 3 ? "Max" : "Voltage"));
  potential->setColumnHidden(3, type != 3);
  potential->header()->setMinimumSectionSize(type == 3 ? 50 : 65);

  // Builds one row for a net or a group. The three voltages fill columns 1, 2 and 3 in the order
  // they are passed. Entities without the voltage bit get just the name cell, which fits the
  // single-column trees.
  const auto make_row = [&](const KestElectrics::ElectricEntity& entity, const QString& name, int id,
                            std::optional<QColor> color, int min, int max, int rated) {
    QList<QStandardItem*> row;
    auto* name_item = new SortableItem(name);
    row << name_item;
    const bool voltage = entity.type_flag() & KestElectrics::kHasVoltageBit;
    if (voltage) {
      if (const QIcon* icon = GetVoltageKindIcon(entity, resources)) name_item->setIcon(*icon);
      name_item->setData(GetVoltageKind(entity), kKindRole);
      row << new SortableItem(uinets_voltage_text(min)) << new SortableItem(uinets_voltage_text(max))
          << new SortableItem(uinets_voltage_text(rated));
    }
    for (QStandardItem* item : row) {
      // Each cell carries the id, so onItemChanged() can find the entity from whichever column was
      // edited.
      item->setData(id, kIdRole);
      item->setEditable(false);
      if (color) item->setForeground(*color);
    }
    return row;
  };

  if (group_mode) {
    // Groups get the complement of their position as id: group 0 becomes -1 and group 2 becomes
    // -3. Ids below zero are therefore groups and the rest nets, and applying ~ again gives back
    // the position.
    for (std::size_t o = 0; o < groups.size(); ++o) {
      const NetGroup& g = groups[o];
      // Column 2 shows the single (rated) value, column 3 the upper bound.
      QList<QStandardItem*> row =
          make_row(g, QStringLiteral("Group: ") + EntityNameToQString(g), ~int(o), uinets_row_color(g),
                   g.min_voltage_raw(), g.rated_voltage_raw(), g.max_voltage_raw());
      models[std::size_t(uinets_tree_of_flag(g.type_flag()))]->appendRow(row);
    }
  }
  bool potential_nets = false;
  for (std::size_t k = 0; k < nets.size(); ++k) {
    const ElectricNet& n = nets[k];
    // Group members have no row of their own in group mode. Outside it they are listed singly and
    // take the group's colour to show that they belong together.
    if (group_mode && n.group_index() != -1) continue;
    std::optional<QColor> color;
    if (!group_mode && KestUtil::in_range(n.group_index(), groups.size())) {
      color = uinets_row_color(groups[std::size_t(n.group_index())]);
    }
    QList<QStandardItem*> row = make_row(n, EntityNameToQString(n), int(k), color, n.min_voltage_raw(),
                                         n.rated_voltage_raw(), n.max_voltage_raw());
    if (n.type_flag() != KestElectrics::PotentialFree && n.is_permanent_voltage()) {
      row.front()->setToolTip(GetVoltageKindText(n));
    }
    const int tree = uinets_tree_of_flag(n.type_flag());
    models[std::size_t(tree)]->appendRow(row);
    potential_nets = potential_nets || tree == 1;
  }
  // The potential tree's sort state applied again once for all appended nets (the same order
  // as after each row).
  if (potential_nets) static_cast<SortableModel*>(models[1])->cycle_sort_indicator(-1);

  // The rows take over the 3D selection only while picking works on nets; in other modes the
  // rebuilt trees start without one.
  const bool net_mode = hooks.picking && hooks.picking->IsMode(SelectionMode::ElectricNet);
  std::set<int> picked;
  if (net_mode) {
    picked = hooks.picking->GetSelectedNets();
    for (std::size_t i = 0; i < models.size(); ++i) {
      QStandardItemModel* m = models[i];
      QItemSelectionModel* selection = trees[i]->selectionModel();
      for (int r = 0; r < m->rowCount(); ++r) {
        const QModelIndex index = m->index(r, 0);
        const int id = index.data(kIdRole).toInt();
        // Counts the picked nets this row stands for. A group with members 4 and 7 and a pick of
        // {7} gives 1, so one picked member is enough to mark the group's row.
        int hits = 0;
        if (id < 0) {
          const int g = ~id;
          if (KestUtil::in_range(g, groups.size())) {
            for (int member : groups[std::size_t(g)].member_nets()) hits += int(picked.count(member));
          }
        } else {
          hits = int(picked.count(id));
        }
        for (int h = 0; h < hits; ++h) {
          selection->select(index, QItemSelectionModel::Select | QItemSelectionModel::Rows);
        }
        // A single picked net has one obvious row to move to; with several, no row is made
        // current.
        if (hits > 0 && picked.size() == 1) current[i] = index;
      }
    }
  }
  blockTreeSignals(false);
  // The current row is set once signals pass again. With Ctrl held the tree merely scrolls to it,
  // so its current index does not move. An empty pick in net mode clears the current index.
  for (std::size_t i = 0; i < trees.size(); ++i) {
    if (current[i].isValid()) {
      if (control_held()) trees[i]->scrollTo(current[i]);
      else trees[i]->setCurrentIndex(current[i]);
    }
    if (net_mode && picked.empty()) trees[i]->setCurrentIndex(QModelIndex());
    // The row changes above were made with signals blocked, so each view is now told to lay itself
    // out again.
    Q_EMIT models[i]->layoutChanged();
  }
  updateButtons();
}

// Order of two cells in the potential tree, true when left comes first. With sorted false it
// restores the order of creation, groups before nets. Otherwise voltage columns compare as parsed
// numbers, and names by kind first and then without regard to case.
bool UiNets::compareItems(bool sorted, const QStandardItem& left, const QStandardItem& right) const {
  if (!sorted) {
    const int l = left.data(kIdRole).toInt();
    const int r = right.data(kIdRole).toInt();
    // Nets follow their index and never precede a group. Among groups the larger id comes first:
    // group 0 has -1 and group 1 has -2, and -2 < -1 puts group 0 ahead.
    if (l >= 0) return r >= 0 && l < r;
    return r >= 0 || r < l;
  }
  if (left.column() != 0) {
    return ParseVoltage(left.text().toStdString()) < ParseVoltage(right.text().toStdString());
  }
  const int lk = left.data(kKindRole).toInt();
  const int rk = right.data(kKindRole).toInt();
  if (lk != rk) return lk < rk;
  return left.text().compare(right.text(), Qt::CaseInsensitive) < 0;
}

// Copies kind and voltages from a group to its member nets, so that net and group agree after
// either has changed. An index of -1 means all groups; any other index outside the list does
// nothing.
void UiNets::applyGroupSettings(QuorlitexCore::Session& s, int index) {
  auto& domain_nets = s.current_domain().electric_nets();
  std::vector<ElectricNet>& nets = domain_nets.nets();
  std::vector<NetGroup>& groups = domain_nets.net_groups();
  // The voltage type comes from the domain's first net and not from the group, so setVoltageType()
  // has to update the nets before it calls this.
  const auto type = static_cast<KestElectrics::VoltageCurrentType>(GetVoltageType(s));
  const auto apply = [&](const NetGroup& g) {
    for (int k : g.member_nets()) {
      if (!KestUtil::in_range(k, nets.size())) continue;
      ElectricNet& n = nets[std::size_t(k)];
      n.set_type_flag(g.type_flag());
      n.set_voltage_current_type(type);
      n.set_min_voltage_raw(g.min_voltage_raw());
      n.set_rated_voltage_raw(g.rated_voltage_raw());
      n.set_max_voltage_raw(g.max_voltage_raw());
    }
  };
  if (index == -1) {
    for (const NetGroup& g : groups) apply(g);
  } else if (KestUtil::in_range(index, groups.size())) {
    apply(groups[std::size_t(index)]);
  }
}

// Takes an edited cell into the session. The cell's id selects net or group and its column the
// property. A voltage cell gets the stored value written back in the end, so rejected input
// disappears and accepted input appears in the normal format.
void UiNets::onItemChanged(QStandardItem* item) {
  if (!item) return;
  // setText() below would emit itemChanged again and re-enter this method if signals were not
  // blocked.
  blockTreeSignals(true);
  {
    auto handle = session.write();
    QuorlitexCore::Session& s = *handle;
    auto& domain_nets = s.current_domain().electric_nets();
    std::vector<ElectricNet>& nets = domain_nets.nets();
    std::vector<NetGroup>& groups = domain_nets.net_groups();
    const int id = item->data(kIdRole).toInt();
    const int column = item->column();
    const bool is_group = id < 0;
    const int g = ~id;
    const bool valid = is_group ? KestUtil::in_range(g, groups.size()) : KestUtil::in_range(id, nets.size());
    // Voltage edits pass true here and a new name passes false.
    const auto modify = [&](bool reset) {
      if (hooks.domains) hooks.domains->modifyGlobalNets(reset);
    };
    if (valid && column >= 1 && column <= 3) {
      const int v = ParseVoltage(item->text().toStdString());
      NetGroup* group = is_group ? &groups[std::size_t(g)] : nullptr;
      ElectricNet* net = is_group ? nullptr : &nets[std::size_t(id)];
      const auto changed = [&] {
        if (group) applyGroupSettings(s, g);
        modify(true);
      };
      // Column 1 the minimum, 2 the single (rated) value, 3 the upper bound.
      if (column == 1) {
        const int single = group ? group->rated_voltage_raw() : net->rated_voltage_raw();
        // A minimum may be cleared, but if given it must lie below the single value. With a raw
        // single value of 500, 400 is taken while 500 is refused.
        if (v != kInvalidVoltage && (v == kUnsetVoltage || v < single)) {
          if (group) group->set_min_voltage_raw(v);
          else net->set_min_voltage_raw(v);
          changed();
        }
        item->setText(uinets_voltage_text(group ? group->min_voltage_raw() : net->min_voltage_raw()));
      } else if (column == 2) {
        // Unlike the two bounds, this value cannot be cleared by editing: empty and unreadable
        // input both bring back the old text.
        if (v != kUnsetVoltage && v != kInvalidVoltage) {
          if (group) {
            group->set_rated_voltage_raw(v);
            // For a group the new value wins and a bound that contradicts it is cleared. With a
            // minimum of 300 and a maximum of 600, entering 700 keeps the minimum and unsets the
            // maximum. A bound equal to the value stays.
            if (group->min_voltage_raw() != kUnsetVoltage && group->min_voltage_raw() > v) {
              group->set_min_voltage_raw(kUnsetVoltage);
            }
            if (group->max_voltage_raw() != kUnsetVoltage && group->max_voltage_raw() < v) {
              group->set_max_voltage_raw(kUnsetVoltage);
            }
            changed();
          } else {
            const int type = int(net->voltage_current_type());
            // For a net the existing bounds win instead. With types 0 and 2 any value is accepted;
            // with the others it must lie strictly between the bounds that are set, so a net with
            // a maximum of 600 refuses 700.
            const bool free_order = type == 0 || type == 2;
            const bool ordered = (net->min_voltage_raw() == kUnsetVoltage || net->min_voltage_raw() < v) &&
                                 (net->max_voltage_raw() == kUnsetVoltage || net->max_voltage_raw() > v);
            if (free_order || ordered) {
              net->set_rated_voltage_raw(v);
              changed();
            }
          }
        }
        item->setText(uinets_voltage_text(group ? group->rated_voltage_raw() : net->rated_voltage_raw()));
      } else {
        const int single = group ? group->rated_voltage_raw() : net->rated_voltage_raw();
        // Mirror image of the minimum: clearing is allowed, otherwise the value must lie above the
        // single one.
        if (v != kInvalidVoltage && (v == kUnsetVoltage || v > single)) {
          if (group) group->set_max_voltage_raw(v);
          else net->set_max_voltage_raw(v);
          changed();
        }
        item->setText(uinets_voltage_text(group ? group->max_voltage_raw() : net->max_voltage_raw()));
      }
    } else if (valid && column == 0 && !is_group) {
      ElectricNet& net = nets[std::size_t(id)];
      const QString text = item->text();
      const std::wstring name = uinets_wide(text);
      // Allows the printable ASCII range from space to tilde. The object is static, so the pattern
      // is not built anew for each edit.
      static const QRegularExpression ascii(QStringLiteral("(^[\\x20-\\x7E]*$)"));
      bool taken = false;
      for (std::size_t k = 0; k < nets.size(); ++k) {
        // The net itself is left out, so that confirming an unchanged name is no conflict. The
        // comparison is exact, so names that differ in case count as different.
        if (int(k) != id && nets[k].name() == name) taken = true;
      }
      if (!ascii.match(text).hasMatch()) {
        uinets_warn(L"Net name '" + name + L"' is invalid: only ASCII characters are allowed!");
        item->setText(EntityNameToQString(net));
      } else if (taken) {
        uinets_warn(L"Net name '" + name + L"' is already in use!");
        item->setText(EntityNameToQString(net));
      } else {
        net.set_name(name);
        modify(false);
      }
    }
    blockTreeSignals(false);
  }
}

// Gives the dropped nets and groups the kind of the tree they were dropped on. Entries that may
// not change are skipped one by one, and the rest of the drop still goes through.
void UiNets::onTreeDrop(int tree, const std::vector<int>& ids) {
  auto handle = session.write();
  QuorlitexCore::Session& s = *handle;
  auto& domain_nets = s.current_domain().electric_nets();
  std::vector<ElectricNet>& nets = domain_nets.nets();
  std::vector<NetGroup>& groups = domain_nets.net_groups();
  bool group_changed = false;
  for (int id : ids) {
    if (id < 0) {
      const int g = ~id;
      if (!KestUtil::in_range(g, groups.size())) continue;
      NetGroup& group = groups[std::size_t(g)];
      switch (tree) {
        case 0: group.set_kind_potential_free(); break;
        case 1:
          // A group that already has a voltage keeps its exact kind, which set_kind_potential()
          // would otherwise overwrite. Nets are treated the same way below.
          if (!(group.type_flag() & KestElectrics::kHasVoltageBit)) group.set_kind_potential();
          break;
        case 2: group.set_kind_grounded(); break;
        case 3: group.set_kind_touchable(); break;
        default: break;
      }
      group_changed = true;
    } else {
      if (!KestUtil::in_range(id, nets.size())) continue;
      ElectricNet& net = nets[std::size_t(id)];
      // A net in a group gets its kind from the group, so it cannot be moved on its own.
      if (net.group_index() != -1) continue;
      // Nets with virtual nets are refused by the potential-free and touchable trees.
      if ((tree == 0 || tree == 3) && net.has_virtual_nets()) continue;
      switch (tree) {
        case 0: net.set_kind_potential_free(); break;
        case 2: net.set_kind_grounded(); break;
        case 3: net.set_kind_touchable(); break;
        case 1:
          if (!(net.type_flag() & KestElectrics::kHasVoltageBit) &&
              (!net.has_virtual_nets() || net.first_virtual_net_type() == KestElectrics::VirtualNetType(1))) {
            net.set_kind_potential();
          }
          break;
        default: break;
      }
    }
  }
  // Done once after the loop, so that the members of all moved groups receive the new kind
  // together.
  if (group_changed) applyGroupSettings(s, -1);
  if (hooks.domains) hooks.domains->modifyGlobalNets(true);
  update_workflow_ui();
}

// ---- selection, menus and buttons ----

void UiNets::updateButtons() {
  // Enables the buttons by workflow step and selection. There are three cases: step 3 with a
  // domain that uses the global nets, step 3 with nets of its own, and all other steps, in which
  // the editing buttons are off.
  const int step = hooks.workflow_step ? hooks.workflow_step() : Base::exists() ? Base::instance()->workflow_step() : 0;
  const QuorlitexCore::Session& s = session.read();
  const int domain_index = s.get_current_domain_index();
  // Domain index 0 does not count as following the global nets, whatever its flag says.
  const bool follows_global = domain_index > 0 && s.current_domain().uses_global_nets();
  bool drag = false;
  if (step == 3 && follows_global) {
    for (QWidget* w : std::initializer_list<QWidget*>{ui->buttonNetsApply, ui->buttonNetsModify, ui->toolCurrentType,
                                                      ui->virtual_net_add, ui->virtual_net_edit,
                                                      ui->virtual_net_remove, ui->buttonAutoMerge, ui->buttonResetNets}) {
      w->setEnabled(false);
    }
    drag = true;
  } else if (step == 3) {
    ui->buttonNetsApply->setEnabled(true);
    ui->buttonNetsModify->setEnabled(false);
    ui->toolCurrentType->setEnabled(false);
    ui->virtual_net_add->setEnabled(true);
    const auto& nets = s.current_domain().electric_nets_const().nets();
    int selected_nets = 0;
    bool any_group = false;
    bool all_virtual = true;
    // Becomes false once a selected net has more than one virtual net. Editing needs exactly one
    // selected net with exactly one virtual net, while removing accepts several nets as long as
    // each has virtual ones.
    bool one_each = true;
    for (std::size_t i = 0; i < trees.size(); ++i) {
      for (const QModelIndex& index : trees[i]->selectionModel()->selectedRows(0)) {
        const int id = index.data(kIdRole).toInt();
        if (id < 0) {
          // One selected group is enough to switch off both editing and removing virtual nets.
          any_group = true;
          continue;
        }
        ++selected_nets;
        if (!KestUtil::in_range(id, nets.size())) continue;
        const ElectricNet& n = nets[std::size_t(id)];
        if (!n.has_virtual_nets()) all_virtual = false;
        else if (n.virtual_net_list().size() != 1) one_each = false;
      }
    }
    ui->virtual_net_edit->setEnabled(selected_nets == 1 && all_virtual && one_each && !any_group);
    ui->virtual_net_remove->setEnabled(selected_nets >= 1 && all_virtual && !any_group);
    const KestGeometry::KestMesh& mesh = s.m_model;
    int with_plain_component = 0;
    for (const ElectricNet& n : nets) {
      // A net's components come from two sources, its own list and the owners of its surfaces; the
      // set merges them so each is looked at once.
      std::set<unsigned> components = n.components();
      for (int b : n.global_breps()) {
        if (KestUtil::in_range(b, mesh.m_global_surfaces.size())) {
          components.insert(unsigned(mesh.m_global_surfaces[std::size_t(b)].first));
        }
      }
      const bool plain = std::any_of(components.begin(), components.end(), [&](unsigned c) {
        // A negative component number became a huge unsigned one when it was inserted, so this
        // single test rejects it as well.
        if (c >= mesh.m_components.size()) return false;
        const int part = mesh.m_components[c].part_index;
        return KestUtil::in_range(part, mesh.m_parts.size()) &&
               !mesh.m_parts[std::size_t(part)].is_ecad_or_ecad_component();
      });
      if (plain) ++with_plain_component;
    }
    // Automatic merging needs at least two nets that touch a component outside the ECAD data.
    ui->buttonAutoMerge->setEnabled(with_plain_component >= 2);
    ui->buttonResetNets->setEnabled(true);
    drag = true;
  } else {
    ui->buttonNetsApply->setEnabled(false);
    // Outside step 3 nets can be reopened for editing unless the domain merely uses the global
    // ones.
    ui->buttonNetsModify->setEnabled(domain_index < 1 || !s.current_domain().uses_global_nets());
    for (QWidget* w : std::initializer_list<QWidget*>{ui->toolCurrentType, ui->virtual_net_add, ui->virtual_net_edit,
                                                      ui->virtual_net_remove, ui->buttonAutoMerge,
                                                      ui->buttonResetNets}) {
      w->setEnabled(false);
    }
  }
  for (QTreeView* tree : trees) {
    if (tree) tree->setDragEnabled(drag);
  }
  ui->labelDomainDisabled->hide();
}

// Sorts the selected rows of all trees into net and group positions, with ~id turning a group's id
// back into its position. Each column of a row reports its own index, and the sets reduce them to
// one entry.
void UiNets::collectSelection(std::set<int>& nets, std::set<int>& groups) const {
  for (std::size_t i = 0; i < trees.size(); ++i) {
    if (!trees[i]) continue;
    for (const QModelIndex& index : trees[i]->selectionModel()->selectedIndexes()) {
      const int id = index.data(kIdRole).toInt();
      if (id >= 0) nets.insert(id);
      else groups.insert(~id);
    }
  }
}

// Passes the tree selection on to picking. Without Ctrl the other trees are cleared, so the
// selection lives in the tree just used; with Ctrl the rows of all four trees are added up.
void UiNets::onTreeSelectionChanged(int tree) {
  blockTreeSignals(true);
  std::set<int> picked;
  const bool control = control_held();
  const auto& groups = session.read().current_domain().electric_nets_const().net_groups();
  for (int j = 0; j < kTreeCount; ++j) {
    QTreeView* view = trees[std::size_t(j)];
    QStandardItemModel* m = models[std::size_t(j)];
    if (control || j == tree) {
      for (int r = 0; r < m->rowCount(); ++r) {
        const QModelIndex index = m->index(r, 0);
        if (!view->selectionModel()->isSelected(index)) continue;
        const int id = index.data(kIdRole).toInt();
        if (id < 0) {
          if (KestUtil::in_range(~id, groups.size())) {
            const auto& members = groups[std::size_t(~id)].member_nets();
            // A group row picks all its member nets, so the 3D view shows the whole group.
            picked.insert(members.begin(), members.end());
          }
        } else {
          picked.insert(id);
        }
      }
    } else {
      // Signals are blocked here, otherwise clearing another tree would call this method again for
      // that tree.
      view->selectionModel()->clearSelection();
    }
  }
  blockTreeSignals(false);
  // The selection models were silent during the change, so the views are asked to update
  // themselves.
  for (QStandardItemModel* m : models) Q_EMIT m->layoutChanged();
  if (hooks.picking) hooks.picking->SetSelection(SelectionMode::ElectricNet, picked, 0);
  updateButtons();
}

void UiNets::showTreeContextMenu(const QPoint& position, int tree) {
  std::set<int> nets, groups;
  collectSelection(nets, groups);
  // The menu acts on the selection and not on the row under the cursor, so without a selection
  // there is none.
  if (nets.empty() && groups.empty()) return;
  QMenu menu(hooks.main_window);
  if (hooks.visibility) hooks.visibility->ShowTreeContextMenu(menu);
  addShowContentAction(menu);
  if (menu.actions().isEmpty()) return;
  if (hooks.stop_camera) hooks.stop_camera();
  // For a scrolling view the requested position is relative to the viewport, so the viewport has
  // to convert it.
  menu.exec(trees[std::size_t(tree)]->viewport()->mapToGlobal(position));
}

// Adds the entry if the selection is exactly one group, or exactly one net without virtual nets
// while the face id hook does not report true. Any mix of the two adds nothing, not even the
// separator. The 3D view's context menu uses it as well.
void UiNets::addShowContentAction(QMenu& menu) {
  std::set<int> nets, groups;
  collectSelection(nets, groups);
  bool single_net = false;
  if (nets.size() == 1 && groups.empty() && !(hooks.uses_face_ids && hooks.uses_face_ids())) {
    const auto& list = session.read().current_domain().electric_nets_const().nets();
    const int k = *nets.begin();
    single_net = KestUtil::in_range(k, list.size()) && !list[std::size_t(k)].has_virtual_nets();
  }
  const bool single_group = groups.size() == 1 && nets.empty();
  if (!single_net && !single_group) return;
  menu.addSeparator();
  QAction* action = menu.addAction(resources.icon("context_content"), QStringLiteral("Show Content"));
  const int index = single_group ? *groups.begin() : *nets.begin();
  // Position and kind are fixed when the menu is built, so a later change of selection does not
  // redirect the action.
  connect(action, &QAction::triggered, this, [this, single_group, index] {
    if (undo_manager) undo_manager->SetBlocked(true);
    if (hooks.show_content) hooks.show_content(false, single_group, index);
    if (undo_manager) {
      undo_manager->SetBlocked(false);
      // Undo is blocked while the content is shown and its history is emptied afterwards, so no
      // step from before can be undone past it.
      undo_manager->Clear();
    }
  });
}

void UiNets::selectVoltageTypeAction(QAction* action) {
  if (!type_menu || !action) return;
  // The actions are in no exclusive group, so the other check marks are removed by hand. The
  // session is not touched here.
  for (QAction* a : type_menu->actions()) a->setChecked(false);
  action->setChecked(true);
  ui->toolCurrentType->setIcon(action->icon());
}

// Gives all nets of the current domain the same voltage type, the property that GetVoltageType()
// relies on. Choosing the type already in use reports no change.
void UiNets::setVoltageType(int type) {
  auto handle = session.write();
  QuorlitexCore::Session& s = *handle;
  bool changed = false;
  const auto value = static_cast<KestElectrics::VoltageCurrentType>(type);
  for (ElectricNet& n : s.current_domain().electric_nets().nets()) {
    if (n.voltage_current_type() != value) {
      n.set_voltage_current_type(value);
      changed = true;
    }
  }
  // Must follow the loop: the type that is copied to the members is read from the first net.
  applyGroupSettings(s, -1);
  if (changed) {
    if (hooks.domains) hooks.domains->modifyGlobalNets(true);
    update_workflow_ui();
  }
}

void UiNets::showNetGroups() {
  // Nothing is applied when the hook is not set or returns false.
  if (!hooks.run_net_groups || !hooks.run_net_groups()) return;
  {
    auto handle = session.write();
    // The inner block closes the write handle before the domain hook and refresh() work with the
    // session.
    applyGroupSettings(*handle, -1);
  }
  if (hooks.domains) hooks.domains->modifyGlobalNets(true);
  refresh();
}

// ---- default net groups ----

void UiNets::createDefaultNetGroups(QuorlitexCore::Session& s) {
  // Sorts nets into default groups: by the net class of their ECAD net or, for ECAD copper that
  // belongs to no listed net, by assembly. Nets that fit neither rule, or that join two ECAD nets,
  // stay ungrouped.
  const KestGeometry::KestMesh& mesh = s.m_model;
  const KestECAD::EdaMeshData& eda = s.m_eda_mesh_data;
  auto& domain_nets = s.current_domain().electric_nets();
  std::vector<ElectricNet>& nets = domain_nets.nets();
  std::vector<NetGroup>& groups = domain_nets.net_groups();

  // The first slots belong to the net classes, and one more follows for each assembly with ECAD
  // components. With 3 classes and assemblies 0 and 4 qualifying, those two get slots 3 and 4.
  std::vector<std::set<int>> slots(eda.net_classes.size());
  std::map<int, std::size_t> slot_of_assembly;
  std::map<std::size_t, int> assembly_of_slot;
  for (std::size_t a = 0; a < mesh.m_assemblies.size(); ++a) {
    if (!mesh.m_assemblies[a].has_ecad_child_component(mesh)) continue;
    slot_of_assembly[int(a)] = slots.size();
    assembly_of_slot[slots.size()] = int(a);
    slots.emplace_back();
  }
  // The first ECAD net (in list order) holding each copper pair.
  std::map<std::pair<int, int>, int> first_holder;
  for (std::size_t e = 0; e < eda.nets.size(); ++e) {
    // emplace() does not overwrite, so a pair listed under several ECAD nets stays with the first.
    for (const auto& pair : eda.nets[e].pairs) first_holder.emplace(pair, int(e));
  }
  for (std::size_t k = 0; k < nets.size(); ++k) {
    const ElectricNet& net = nets[k];
    if (net.global_breps().empty()) continue;
    int ecad = -1;
    int assembly = -1;  // -1 none yet, -2 mixed
    bool all_ecad = true;
    bool spans_two = false;
    for (int b : net.global_breps()) {
      if (!KestUtil::in_range(b, mesh.m_global_surfaces.size())) continue;
      const auto& pair = mesh.m_global_surfaces[std::size_t(b)];
      if (pair.first < 0 || std::size_t(pair.first) >= mesh.m_components.size()) continue;
      const KestGeometry::KestComponent& component = mesh.m_components[std::size_t(pair.first)];
      const int p = component.part_index;
      if (!KestUtil::in_range(p, mesh.m_parts.size()) || !mesh.m_parts[std::size_t(p)].is_ecad_or_ecad_component()) {
        // A surface outside the ECAD data rules out the assembly slot but not a net class, which
        // one ECAD surface of the net can still supply.
        all_ecad = false;
        continue;
      }
      const auto holder = first_holder.find(pair);
      if (holder != first_holder.end()) {
        // Copper of two different ECAD nets means the net joins them, so no single class would be
        // right and the net is skipped.
        if (ecad != -1 && ecad != holder->second) spans_two = true;
        else ecad = holder->second;
      }
      if (spans_two) break;
      if (assembly == -1) assembly = component.parent_assembly;
      else if (assembly != component.parent_assembly) assembly = -2;
    }
    if (spans_two) continue;
    if (ecad != -1) {
      // A known ECAD net whose class is outside the list leaves the net without a group; the
      // assembly is not tried instead.
      const int cls = eda.nets[std::size_t(ecad)].net_class;
      if (KestUtil::in_range(cls, eda.net_classes.size())) slots[std::size_t(cls)].insert(int(k));
    } else if (all_ecad && assembly >= 0) {
      const auto it = slot_of_assembly.find(assembly);
      if (it != slot_of_assembly.end()) slots[it->second].insert(int(k));
    }
  }
  for (std::size_t i = 0; i < slots.size(); ++i) {
    // Classes and assemblies without matching nets produce no group.
    if (slots[i].empty()) continue;
    const bool board = i >= eda.net_classes.size();
    std::wstring base;
    if (!board) {
      base = eda.net_classes[i].name;
    } else {
      const std::string& second = mesh.m_assemblies[std::size_t(assembly_of_slot[i])].second_name();
      base = second.empty() ? std::wstring(L"$NONE$") : KestUtil::utf8_to_wide(second) + L"_$NONE$";
    }
    std::wstring name = base;
    const auto taken = [&](const std::wstring& candidate) {
      return std::any_of(groups.begin(), groups.end(), [&](const NetGroup& g) { return g.name() == candidate; });
    };
    // Appends a counter until the name is free among all groups, including those made in earlier
    // rounds: if "Power" and "Power_1" exist, the new group becomes "Power_2".
    for (int counter = 1; taken(name); ++counter) name = base + L"_" + std::to_wstring(counter);
    // Read before the group is appended, so this is the position the new group will have.
    const int n = int(groups.size());
    NetGroup& group = groups.emplace_back(name);
    if (board) group.set_kind_potential_free();
    group.assign_default_color(n, false);
    for (int k : slots[i]) nets[std::size_t(k)].set_group_index(n);
  }
  domain_nets.sort_net_groups(-1);
  applyGroupSettings(s, -1);
  // Default colours go by position, which sorting may have changed, so they are handed out again.
  for (std::size_t g = 0; g < groups.size(); ++g) groups[g].assign_default_color(int(g), false);
}

// ---- auto merge ----

void UiNets::openAutoMergeDialog() {
  // First asks for the search options in a blocking dialog, then searches and shows the candidates
  // in a second dialog that stays open after this method returns. finishAutoMerge() takes over
  // from there.
  std::set<int> start;
  if (hooks.picking && hooks.picking->IsMode(SelectionMode::ElectricNet)) start = hooks.picking->GetSelectedNets();
  bool possible = !start.empty();
  {
    const auto& nets = session.read().current_domain().electric_nets_const().nets();
    for (int k : start) {
      // The current selection can be merged only if each picked net exists, has no virtual nets
      // and belongs to no group. One exception disables the choice and preselects all nets.
      if (!KestUtil::in_range(k, nets.size()) || nets[std::size_t(k)].has_virtual_nets() ||
          nets[std::size_t(k)].group_index() != -1) {
        possible = false;
      }
    }
  }
  const Qt::WindowFlags flags = Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint;
  auto* options = new QDialog(hooks.main_window, flags);
  QVBoxLayout* layout = hooks.factory ? hooks.factory->CreateVBoxLayout(LayoutMargins::Normal, LayoutSpacing::Small)
                                      : new QVBoxLayout();
  QFormLayout* form = hooks.factory ? hooks.factory->CreateFormLayout(LayoutMargins::Normal, LayoutSpacing::Small)
                                    : new QFormLayout();
  const auto label = [this](const QString& text) -> QWidget* {
    return hooks.factory ? static_cast<QWidget*>(hooks.factory->CreateLabel(text, LabelType::Default))
                         : new QLabel(text);
  };
  const auto pair_frame = [this](QRadioButton* first, QRadioButton* second) {
    auto* frame = new QFrame();
    QVBoxLayout* box = hooks.factory ? hooks.factory->CreateVBoxLayout(LayoutMargins::None, LayoutSpacing::None)
                                     : new QVBoxLayout();
    box->addWidget(first);
    box->addWidget(second);
    frame->setLayout(box);
    return frame;
  };
  auto* current = new QRadioButton(QStringLiteral("Current Selection"));
  current->setObjectName(QStringLiteral("mergeCurrentSelection"));
  auto* all = new QRadioButton(QStringLiteral("All Nets"));
  all->setObjectName(QStringLiteral("mergeAllNets"));
  current->setEnabled(possible);
  if (possible && merge_current_selection) current->setChecked(true);
  else all->setChecked(true);
  form->addRow(label(QStringLiteral("Merge:")), pair_frame(current, all));
  auto* threshold = new QDoubleSpinBox();
  threshold->setObjectName(QStringLiteral("mergeThreshold"));
  threshold->setDecimals(2);
  threshold->setMinimum(0.0);
  threshold->setMaximum(1.0);
  threshold->setSingleStep(0.1);
  threshold->setValue(merge_threshold);
  form->addRow(label(QStringLiteral("Threshold:")), threshold);
  auto* nearest = new QRadioButton(QStringLiteral("Nearest Neighbor only"));
  nearest->setObjectName(QStringLiteral("mergeNearestOnly"));
  auto* inside = new QRadioButton(QStringLiteral("All Nets inside Distance"));
  inside->setObjectName(QStringLiteral("mergeAllInside"));
  if (merge_nearest_only) nearest->setChecked(true);
  else inside->setChecked(true);
  form->addRow(label(QStringLiteral("Merge each Net with:")), pair_frame(nearest, inside));
  layout->addLayout(form);
  layout->addItem(new QSpacerItem(0, 0, QSizePolicy::Minimum, QSizePolicy::Expanding));
  auto* buttons = new QHBoxLayout();
  buttons->setContentsMargins(0, 0, 0, 0);
  buttons->setSpacing(8);
  buttons->addItem(new QSpacerItem(0, 0, QSizePolicy::Expanding, QSizePolicy::Minimum));
  auto* search = new QPushButton(QStringLiteral("Search"));
  search->setObjectName(QStringLiteral("mergeSearch"));
  auto* cancel = new QPushButton(QStringLiteral("Cancel"));
  cancel->setObjectName(QStringLiteral("mergeCancel"));
  search->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  cancel->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  buttons->addWidget(search);
  buttons->addWidget(cancel);
  layout->addLayout(buttons);
  options->setLayout(layout);
  // Set by the Search button alone, so Cancel and closing the window both end the method below.
  // The handler may hold this local by reference because the dialog is deleted before the method
  // returns.
  bool searching = false;
  connect(search, &QPushButton::clicked, options, [&searching, options] {
    searching = true;
    options->close();
  });
  connect(cancel, &QPushButton::clicked, options, [options] { options->close(); });
  options->setWindowTitle(QStringLiteral("Auto Merge Nets"));
  options->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  options->adjustSize();
  options->setFixedSize(options->size());
  options->setWindowIcon(resources.icon(QStringLiteral("icon")));
  options->setWindowFlags(options->windowFlags() & ~Qt::WindowContextHelpButtonHint);
  // A top left corner of (0, 0) stands for no stored position, as in a default rectangle.
  if (merge_options_geometry.topLeft() != QPoint(0, 0)) options->setGeometry(merge_options_geometry);
  if (hooks.run_merge_options) hooks.run_merge_options(*options);
  else options->exec();
  // The settings are read before the dialog deletes its widgets, and they are remembered for next
  // time even after Cancel.
  merge_current_selection = current->isChecked();
  merge_threshold = threshold->value();
  merge_nearest_only = nearest->isChecked();
  merge_options_geometry = options->geometry();
  delete options;
  if (!searching) return;

  std::vector<std::set<int>> candidates;
  {
    const QuorlitexCore::Session& s = session.read();
    // The last argument is the reverse of the stored option: true asks for all nets inside the
    // distance, false for the nearest neighbour alone.
    QuorlitexCore::Meta::find_nets_to_merge(s.m_conductive_element_data, candidates,
                                            s.current_domain().electric_nets_const(), merge_current_selection, start,
                                            merge_threshold, !merge_nearest_only);
  }
  if (candidates.empty()) {
    const QString text = QStringLiteral("No nets found to merge!");
    KestUtil::get_logger()->log_info(L"Quorlitex", text.toStdWString());
    if (hooks.message_box) hooks.message_box(text);
    return;
  }
  // Undo stays blocked for as long as the candidate dialog is open; finishAutoMerge() releases it.
  if (undo_manager) undo_manager->SetBlocked(true);
  merge_dialog_open = true;

  auto* dialog = new QDialog(hooks.main_window, flags);
  merge_dialog = dialog;
  auto* view = new QTreeView(dialog);
  view->setObjectName(QStringLiteral("mergeCandidates"));
  view->setItemDelegate(new ColorStyleDelegate(view, 2));
  // The model has no parent, so closing the dialog does not free it; finishAutoMerge() deletes it
  // explicitly.
  auto* model = new QStandardItemModel(0, 2);
  model->setHorizontalHeaderLabels({QStringLiteral("Include"), QStringLiteral("Net")});
  view->setModel(model);
  view->header()->hide();
  view->setIndentation(5);
  view->setUniformRowHeights(true);
  view->setSelectionBehavior(QAbstractItemView::SelectRows);
  view->setSelectionMode(QAbstractItemView::ExtendedSelection);
  view->header()->setSectionResizeMode(0, QHeaderView::Fixed);
  view->setColumnWidth(0, 70);
  view->header()->setSectionResizeMode(1, QHeaderView::Stretch);
  {
    const auto& nets = session.read().current_domain().electric_nets_const().nets();
    for (std::size_t i = 0; i < candidates.size(); ++i) {
      // The nets of one set are added as neighbouring rows, which finishAutoMerge() relies on when
      // it rebuilds the sets. Every second set is coloured to show where one ends.
      for (int k : candidates[i]) {
        auto* include = new StandardItem(QString());
        include->setCheckable(true);
        include->setCheckState(Qt::Checked);
        include->setEditable(false);
        auto* name = new StandardItem(KestUtil::in_range(k, nets.size()) ? EntityNameToQString(nets[std::size_t(k)]) : QString());
        name->setEditable(false);
        if (i % 2 == 1) name->setForeground(QColor(52, 160, 229));
        for (QStandardItem* item : std::initializer_list<QStandardItem*>{include, name}) {
          // The first role holds the set number and the second the net's position in the domain's
          // list. These positions must stay valid until the dialog is finished.
          item->setData(int(i), Qt::UserRole + 1);
          item->setData(k, Qt::UserRole + 2);
        }
        model->appendRow(QList<QStandardItem*>{include, name});
      }
    }
  }
  connect(view->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          [this, view] { selectMergeCandidates(view); });
  auto* layout2 = new QVBoxLayout(dialog);
  layout2->addWidget(view);
  auto* row = new QHBoxLayout();
  row->addItem(new QSpacerItem(0, 0, QSizePolicy::Expanding, QSizePolicy::Minimum));
  auto* merge = new QPushButton(QStringLiteral("Merge"));
  merge->setObjectName(QStringLiteral("mergeMerge"));
  auto* cancel2 = new QPushButton(QStringLiteral("Cancel"));
  cancel2->setObjectName(QStringLiteral("mergeCancelCandidates"));
  merge->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  cancel2->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  row->addWidget(merge);
  row->addWidget(cancel2);
  layout2->addLayout(row);
  connect(merge, &QPushButton::clicked, this, [this, dialog, model] { finishAutoMerge(true, dialog, model); });
  connect(cancel2, &QPushButton::clicked, this, [this, dialog, model] { finishAutoMerge(false, dialog, model); });
  // Covers Escape and the window's close button, and also the reject() call inside
  // finishAutoMerge().
  connect(dialog, &QDialog::rejected, this, [this, dialog, model] { finishAutoMerge(false, dialog, model); });
  dialog->setWindowTitle(QStringLiteral("Auto Merge Nets"));
  dialog->setMinimumSize(300, 400);
  dialog->setWindowIcon(resources.icon(QStringLiteral("icon")));
  dialog->setWindowFlags(dialog->windowFlags() & ~Qt::WindowContextHelpButtonHint);
  if (hooks.picking) hooks.picking->SetSelection(SelectionMode::ElectricNet, {}, 0);
  update_workflow_ui();
  if (merge_candidates_geometry.topLeft() != QPoint(0, 0)) dialog->setGeometry(merge_candidates_geometry);
  // show() does not block, so the candidates can be inspected in the 3D view while the dialog is
  // open.
  dialog->show();
}

void UiNets::selectMergeCandidates(QTreeView* view) {
  std::set<int> nets;
  // The selected rows decide what is highlighted; the check marks decide what is merged.
  for (const QModelIndex& index : view->selectionModel()->selectedRows(0)) nets.insert(index.data(Qt::UserRole + 2).toInt());
  if (hooks.picking) hooks.picking->SetSelection(SelectionMode::ElectricNet, nets, 0);
}

// Ends the candidate dialog and, if accepted, merges the checked nets. It runs twice for a button
// click: the outer call rejects the visible dialog, whose signal starts an inner call that cleans
// up, and the outer call then continues only for Merge.
void UiNets::finishAutoMerge(bool accepted, QDialog* dialog, QStandardItemModel* model) {
  if (!merge_dialog_open) return;
  merge_candidates_geometry = dialog->geometry();
  // Rejecting runs this once more (not accepted), which frees the dialog and unblocks undo.
  if (dialog->isVisible()) dialog->reject();
  // The inner call has done the cleanup and the interface update, so a cancelled outer call has
  // nothing left to do.
  if (!merge_dialog_open) {
    if (!accepted) return;
  }
  std::vector<std::set<int>> sets;
  if (accepted) {
    int previous = -1;
    std::set<int> current;
    // The inner call has already scheduled the model for deletion, but deleteLater() waits for the
    // event loop, so the rows can still be read here.
    for (int r = 0; r < model->rowCount(); ++r) {
      QStandardItem* include = model->item(r, 0);
      if (include->checkState() != Qt::Checked) continue;
      const int set_number = include->data(Qt::UserRole + 1).toInt();
      const int net = include->data(Qt::UserRole + 2).toInt();
      if (set_number == previous) {
        current.insert(net);
      } else {
        // A set needs two checked nets to be merged. If set 0 has one of its two rows unchecked
        // and set 1 keeps all three, only set 1 is passed on.
        if (current.size() >= 2) sets.push_back(current);
        current = {net};
        previous = set_number;
      }
    }
    // No change of set number follows the last rows, so the final set is added here.
    if (current.size() >= 2) sets.push_back(current);
  }
  // True when the dialog was already hidden on entry, as in the inner call. Clearing the flag
  // makes any further call return at the top.
  if (merge_dialog_open) {
    model->deleteLater();
    dialog->deleteLater();
    merge_dialog = nullptr;
    merge_dialog_open = false;
    if (undo_manager) undo_manager->SetBlocked(false);
  }
  if (!accepted) {
    update_workflow_ui();
    return;
  }
  // The recorded undo steps belong to the nets as they were before merging, so they are discarded
  // first.
  if (undo_manager) undo_manager->Clear();
  auto handle = session.write();
  handle->current_domain().electric_nets().merge_net_sets(sets);
  // Merging alters the net list, so the domain's contexts are bound again before the hooks look at
  // it.
  handle->current_domain().rebind_contexts();
  if (hooks.domains) hooks.domains->modifyGlobalNets(true);
  if (hooks.picking) hooks.picking->ClearSelection();
  // Colours are assigned anew only when the hook reports a colour mode other than the default.
  if (hooks.is_default_color_mode && !hooks.is_default_color_mode() && hooks.assign_colors) hooks.assign_colors();
  update_workflow_ui();
}

}  // namespace quorlitex
