/*
 * Lets the user view or edit the net groups of the current domain in a modal dialog. Edits go
 * straight into the session, while run keeps a copy of the groups and of each net's group index,
 * and cancelling or declining to save writes that copy back. FillGroupsModel must come before the
 * first run, since it creates the model and connects the signals. After a change the handlers set
 * the modified flag, rebuild the rows from the session through RefreshRows and update the buttons.
 * The boolean that run returns tells whether changes were kept.
 */
#include "QuorlitexGUI/src/Standalone/GUI/preparation/NetGroupsManager.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QColorDialog>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpacerItem>
#include <QStandardItemModel>
#include <QVBoxLayout>

#include <algorithm>

#include "QuorlitexCore/src/Meta/NetVoltageText.h"
#include "QuorlitexCore/src/Session/ActiveSession.h"
#include "QuorlitexCore/src/Session/Session.h"
#include "QuorlitexGUI/src/Standalone/GUI/Base.h"
#include "QuorlitexGUI/src/Standalone/GUI/qt/QtFactory.h"
#include "QuorlitexGUI/src/Standalone/GUI/controls/CustomWidgets.h"
#include "electrics/src/Domains/Domain.h"
#include "electrics/src/Entities/DomainElectricNets.h"
#include "electrics/src/Entities/ElectricNet.h"
#include "foundation/math/IndexRange.h"
#include "foundation/logging/Logger.h"

// Builds the widget tree by hand. Every widget gets the dialog, or a widget inside it, as parent,
// so Qt deletes them together with the dialog and this struct frees nothing. The translated texts
// are set last because retranslateUi uses the group box, the tool button and the three push
// buttons.
void Ui_NetGroupsUI::setupUi(QDialog* dialog) {
  if (dialog->objectName().isEmpty()) dialog->setObjectName("NetGroupsUI");
  dialog->resize(650, 500);
  dialog->setMinimumSize(400, 300);
  verticalLayout = new QVBoxLayout(dialog);
  verticalLayout->setObjectName("verticalLayout");
  verticalLayout->setSpacing(8);
  verticalLayout->setContentsMargins(10, 10, 10, 10);
  groupNets = new QGroupBox(dialog);
  groupNets->setObjectName("groupNets");
  horizontalLayout = new QHBoxLayout(groupNets);
  horizontalLayout->setObjectName("horizontalLayout");
  horizontalLayout->setSpacing(8);
  horizontalLayout->setContentsMargins(10, 10, 10, 10);
  netGroupsView = new RowTree(groupNets);
  netGroupsView->setObjectName("netGroupsView");
  netGroupsView->setIndentation(5);
  netGroupsView->setUniformRowHeights(true);
  // Without this the header would widen the last section, the narrow colour column, beyond the
  // fixed width FillGroupsModel gives it.
  netGroupsView->header()->setStretchLastSection(false);
  horizontalLayout->addWidget(netGroupsView);
  frameButtons = new QFrame(groupNets);
  frameButtons->setObjectName("frameButtons");
  layoutButtons = new QVBoxLayout(frameButtons);
  layoutButtons->setObjectName("layoutButtons");
  layoutButtons->setSpacing(4);
  layoutButtons->setContentsMargins(0, 0, 0, 0);
  toolColors = new InfoTool(frameButtons);
  toolColors->setObjectName("toolColors");
  toolColors->setMinimumSize(30, 30);
  toolColors->setMaximumSize(30, 30);
  toolColors->setFocusPolicy(Qt::StrongFocus);
  toolColors->setIcon(QIcon(QStringLiteral(":/Images/display_original_colors.png")));
  toolColors->setIconSize(QSize(28, 28));
  toolColors->setPopupMode(QToolButton::InstantPopup);
  toolColors->setAutoRaise(true);
  layoutButtons->addWidget(toolColors);
  // The expanding spacer takes the free height below the colour button and so holds it at the top;
  // the one in buttonLayout pushes the three buttons to the right in the same way.
  layoutButtons->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding));
  horizontalLayout->addWidget(frameButtons);
  verticalLayout->addWidget(groupNets);
  buttonLayout = new QHBoxLayout();
  buttonLayout->setObjectName("buttonLayout");
  buttonLayout->setSpacing(8);
  buttonLayout->setContentsMargins(-1, 0, -1, -1);
  buttonLayout->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
  buttonSave = new QPushButton(dialog);
  buttonSave->setObjectName("buttonSave");
  // Push buttons in a QDialog are auto-default unless told otherwise, so Enter pressed in the
  // dialog could trigger Save without this.
  buttonSave->setAutoDefault(false);
  buttonLayout->addWidget(buttonSave);
  buttonReload = new QPushButton(dialog);
  buttonReload->setObjectName("buttonReload");
  buttonLayout->addWidget(buttonReload);
  buttonCancel = new QPushButton(dialog);
  buttonCancel->setObjectName("buttonCancel");
  buttonLayout->addWidget(buttonCancel);
  // buttonLayout was created without a parent; this call hands it to the dialog's layout, which
  // owns it from here on.
  verticalLayout->addLayout(buttonLayout);
  QWidget::setTabOrder(netGroupsView, toolColors);
  QWidget::setTabOrder(toolColors, buttonSave);
  QWidget::setTabOrder(buttonSave, buttonReload);
  QWidget::setTabOrder(buttonReload, buttonCancel);
  retranslateUi(dialog);
  QMetaObject::connectSlotsByName(dialog);
}

void Ui_NetGroupsUI::retranslateUi(QDialog* dialog) {
  dialog->setWindowTitle(QCoreApplication::translate("NetGroupsUI", "Default Net Groups"));
  groupNets->setTitle(QString());
  toolColors->setToolTip(QCoreApplication::translate("NetGroupsUI", "Assign colors"));
  toolColors->setText(QString());
  buttonSave->setText(QCoreApplication::translate("NetGroupsUI", "Save"));
  buttonReload->setText(QCoreApplication::translate("NetGroupsUI", "Reload"));
  buttonCancel->setText(QCoreApplication::translate("NetGroupsUI", "Cancel"));
}

namespace quorlitex {

namespace {

using KestElectrics::kUnsetVoltage;
using KestElectrics::NetGroup;

void net_groups_warn(const std::wstring& text) { KestUtil::get_logger()->log_warning(L"Quorlitex", text); }

// A group has a colour when all three components lie in 0 to 255. One value outside is enough to
// say no, for example (-1, 0, 0), and this must be checked before the components go into a QColor.
bool net_groups_has_color(const NetGroup& g) {
  const auto c = g.color_components();
  return std::all_of(c.begin(), c.end(), [](int v) { return v >= 0 && v <= 255; });
}

}  // namespace

// Creates the widgets and nothing more: rows, model and button handlers need FillGroupsModel, and
// the session is held by reference, so it has to outlive the dialog.
NetGroupsManager::NetGroupsManager(QWidget* parent, QuorlitexCore::ActiveSession& session)
    : QDialog(parent), ui(std::make_unique<Ui::NetGroupsUI>()), session(session) {
  ui->setupUi(this);
}

// The model has no Qt parent and is deleted here. The view is a child of the dialog and is still
// alive at this point, so it is detached first and keeps no pointer to the deleted model.
NetGroupsManager::~NetGroupsManager() {
  if (view) view->setModel(nullptr);
  delete model;
}

// Meant to be called once. A second call would replace the model pointer without deleting the old
// model and connect the buttons again, so each click would run its handler twice.
void NetGroupsManager::FillGroupsModel() {
  view = ui->netGroupsView;
  model = new QStandardItemModel(0, 5);
  // The header has its five sections only once the model is attached, so this must come before the
  // resize modes and column widths are set.
  view->setModel(model);
  QHeaderView* header = view->header();
  header->show();
  header->setMinimumSectionSize(50);
  const char* titles[] = {"Group Name", "Min. Voltage", "Max. Voltage", "Rated Voltage", "Color"};
  for (int c = 0; c < 5; ++c) model->setHeaderData(c, Qt::Horizontal, QString::fromLatin1(titles[c]), Qt::EditRole);
  header->setSectionResizeMode(0, QHeaderView::Stretch);
  for (int c = 1; c <= 4; ++c) {
    header->setSectionResizeMode(c, QHeaderView::Fixed);
    view->setColumnWidth(c, c == 4 ? 50 : 100);
  }
  view->setItemDelegateForColumn(4, new ColorStyleDelegate(view, 1));
  // OnItemChanged itself writes to items, so it has to block the model's signals or it would call
  // itself again through this connection.
  connect(model, &QStandardItemModel::itemChanged, this, [this](QStandardItem* item) { OnItemChanged(item); });
  connect(view, &QAbstractItemView::clicked, this, [this](const QModelIndex& index) { ChooseColor(index); });
  connect(ui->toolColors, &QToolButton::clicked, this, [this] { OnAssignColors(); });
  connect(ui->buttonSave, &QPushButton::clicked, this, [this] { OnSave(); });
  connect(ui->buttonReload, &QPushButton::clicked, this, [this] { OnReload(); });
  connect(ui->buttonCancel, &QPushButton::clicked, this, [this] { OnCancel(); });
  header->setSectionsMovable(false);
}

bool NetGroupsManager::Run() { return run(false); }

bool NetGroupsManager::RunEditable() { return run(true); }

// Shared body of Run and RunEditable. It resets the flags and takes a new backup each time, so one
// dialog object can be run repeatedly, and edits of an earlier run cannot be undone by a later
// Cancel.
bool NetGroupsManager::run(bool edit) {
  editable = edit;
  accepted = false;
  modified = false;
  {
    const auto& dn = session.read().current_domain().electric_nets_const();
    backup = dn.net_groups();
    backup_group_indices.clear();
    // Stored in net order; restore_backup pairs the entries with the nets by position, so the list
    // of nets must keep its order while the dialog is open.
    for (const auto& n : dn.nets()) backup_group_indices.push_back(n.group_index());
  }
  setWindowTitle(QStringLiteral("Net Groups"));
  ui->frameButtons->setVisible(editable);
  RefreshRows(-1, -1);
  UpdateButtons();
  // Flags and position are set for the first run only, so a later run keeps the place the user
  // moved the dialog to. The flags must change before the dialog is shown, because setWindowFlags
  // hides a visible window.
  if (first_show) {
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    if (Base::exists() && Base::instance()->factory()) {
      Base::instance()->factory()->CenterOnParent(this);
    } else if (parentWidget()) {
      const QRect p = parentWidget()->window()->geometry();
      // Puts the two centres on top of each other. With the parent's centre at (500, 400) and a
      // dialog of 650 by 500, whose own centre is (324, 249), the dialog moves to (176, 151).
      move(p.center() - rect().center());
    }
    first_show = false;
  }
  // A runner that is set takes the place of the modal loop and has to trigger the handlers itself.
  if (runner) runner(*this);
  else exec();
  // The flag is returned rather than the result of exec, because answering Yes on Escape keeps the
  // changes although the dialog ends through QDialog::reject.
  return accepted;
}

// Rebuilds all rows from the session and then selects the given cell; (-1, -1) leaves nothing
// selected. The old items are deleted on the way, so callers must not use an item pointer from
// before the call.
void NetGroupsManager::RefreshRows(int row, int column) {
  if (!model) return;
  // Editors are closed while the old indexes still exist; after removeRows there would be no index
  // left to close them by.
  for (int r = 0; r < model->rowCount(); ++r) {
    for (int c = 0; c < model->columnCount(); ++c) view->closePersistentEditor(model->index(r, c));
  }
  view->blockSignals(true);
  view->selectionModel()->blockSignals(true);
  // With the model silent, filling the cells does not reach OnItemChanged, which would take it for
  // user input.
  model->blockSignals(true);
  model->removeRows(0, model->rowCount());
  const auto& groups = session.read().current_domain().electric_nets_const().net_groups();
  for (std::size_t i = 0; i < groups.size(); ++i) {
    const NetGroup& g = groups[i];
    // Columns: name, minimum, the single (rated) value, the upper bound, colour.
    QList<QStandardItem*> cells;
    cells << new StandardItem(QString::fromStdWString(g.name()))
          << new StandardItem(FormatGroupVoltage(g.min_voltage_raw()))
          << new StandardItem(FormatGroupVoltage(g.rated_voltage_raw()))
          << new StandardItem(FormatGroupVoltage(g.max_voltage_raw()));
    auto* color = new StandardItem(QString());
    if (net_groups_has_color(g)) {
      const auto c = g.color_components();
      color->setData(QColor(c[0], c[1], c[2]), Qt::BackgroundRole);
    } else {
      // A group without a valid colour shows a dash on white, which tells it apart from a group
      // whose colour really is white.
      color->setData(QColor(Qt::white), Qt::BackgroundRole);
      color->setText(QStringLiteral("-"));
    }
    color->setTextAlignment(Qt::AlignCenter);
    color->setEditable(false);
    cells << color;
    for (int c = 0; c < 4; ++c) cells[c]->setEditable(editable);
    // Each cell carries its group's index, which OnItemChanged and ChooseColor read back. Rows are
    // appended in group order, so row number and group index are the same, and the selection below
    // relies on that.
    for (QStandardItem* cell : cells) cell->setData(int(i), kGroupRole);
    model->appendRow(cells);
  }
  const QModelIndex target =
      KestUtil::in_range(row, groups.size()) && column >= 0 && column <= 4 ? model->index(row, column)
                                                                                 : QModelIndex();
  if (target.isValid()) {
    view->selectionModel()->select(target, QItemSelectionModel::Select | QItemSelectionModel::Rows);
    view->setCurrentIndex(target);
  } else {
    view->setCurrentIndex(QModelIndex());
  }
  view->blockSignals(false);
  view->selectionModel()->blockSignals(false);
  model->blockSignals(false);
  // The view heard nothing of the removed and added rows while signals were blocked; this makes it
  // lay out its items anew.
  Q_EMIT model->layoutChanged();
}

// Save and Reload show up in edit mode and become active with the first change. Call this after
// each change of modified or of the number of groups.
void NetGroupsManager::UpdateButtons() {
  ui->buttonSave->setVisible(editable);
  ui->buttonReload->setVisible(editable);
  ui->buttonSave->setEnabled(editable && modified);
  ui->buttonReload->setEnabled(editable && modified);
  ui->toolColors->setEnabled(!session.read().current_domain().electric_nets_const().net_groups().empty());
}

// The name must be one or more characters from space to tilde, so an empty name fails too. The
// comparison is case-sensitive: "HV" and "hv" can exist side by side. The group being renamed is
// still in the list, so its present name counts as taken.
bool NetGroupsManager::ValidateGroupName(const std::wstring& name, const std::vector<NetGroup>& groups) {
  static const QRegularExpression ascii(QStringLiteral("(^[\\x20-\\x7E]+$)"));
  if (!ascii.match(QString::fromStdWString(name)).hasMatch()) {
    net_groups_warn(L"Net name '" + name + L"' is invalid: only ASCII characters are allowed!");
    return false;
  }
  for (const NetGroup& g : groups) {
    if (g.name() == name) {
      net_groups_warn(L"Net name '" + name + L"' is already in use!");
      return false;
    }
  }
  return true;
}

// Takes over one edited cell. Input that fails its check leaves the group as it was, and the cell
// text is written back from the group. The rows are rebuilt in either case.
void NetGroupsManager::OnItemChanged(QStandardItem* item) {
  if (!item) return;
  view->blockSignals(true);
  view->selectionModel()->blockSignals(true);
  model->blockSignals(true);
  const int i = item->data(kGroupRole).toInt();
  const int column = item->column();
  int select_row = i;
  {
    auto handle = session.write();
    auto& dn = handle->current_domain().electric_nets();
    auto& groups = dn.net_groups();
    if (KestUtil::in_range(i, groups.size())) {
      NetGroup& g = groups[std::size_t(i)];
      if (column == 0) {
        const std::wstring name = item->text().toStdWString();
        if (ValidateGroupName(name, groups)) {
          g.set_name(name);
          // Groups are kept sorted by name without regard to case. If "Gnd", "HV", "LV" has its
          // first entry renamed to "Supply", order becomes 1, 2, 0 and new_index becomes 2, 0, 1,
          // so a net in group 0 moves to 2 and one in group 1 moves to 0.
          std::vector<int> order(groups.size());
          for (std::size_t k = 0; k < order.size(); ++k) order[k] = int(k);
          std::sort(order.begin(), order.end(), [&](int a, int b) {
            return QString::fromStdWString(groups[std::size_t(a)].name()).toUpper() <
                   QString::fromStdWString(groups[std::size_t(b)].name()).toUpper();
          });
          std::vector<NetGroup> sorted;
          std::vector<int> new_index(groups.size());
          for (int old : order) {
            new_index[std::size_t(old)] = int(sorted.size());
            sorted.push_back(groups[std::size_t(old)]);
          }
          // g refers to an element of the old list and must not be used after this assignment.
          groups = std::move(sorted);
          int p = i;
          // Finds the row to select after sorting. The first match is the renamed group, since
          // ValidateGroupName has ruled out another group with this exact name.
          for (std::size_t k = 0; k < groups.size(); ++k) {
            if (groups[k].name() == name) {
              p = int(k);
              break;
            }
          }
          modified = true;
          // Nets keep their groups under the new order.
          for (auto& n : dn.nets()) {
            const int b = n.group_index();
            // An index outside the list belongs to no group and stays as it is.
            if (KestUtil::in_range(b, new_index.size())) n.set_group_index(new_index[std::size_t(b)]);
          }
          select_row = p;
        } else {
          item->setText(QString::fromStdWString(g.name()));
        }
      } else if (column >= 1 && column <= 3) {
        // The three voltages keep the strict order minimum, rated, maximum, each edit being
        // checked against its neighbours. With 10, 20 and 30, a rated value of 25 is taken, while
        // 10 or 30 is refused. Minimum and maximum may be unset and then set no limit; the rated
        // value cannot be cleared here.
        const int v = ParseGroupVoltage(item->text().toStdString());
        const int single = g.rated_voltage_raw();
        if (column == 1) {
          if (v != kInvalidVoltage && (v == kUnsetVoltage || v < single)) {
            g.set_min_voltage_raw(v);
            modified = true;
          }
          item->setText(FormatGroupVoltage(g.min_voltage_raw()));
        } else if (column == 2) {
          const bool above_min = g.min_voltage_raw() == kUnsetVoltage || v > g.min_voltage_raw();
          const bool below_rated = g.max_voltage_raw() == kUnsetVoltage || v < g.max_voltage_raw();
          if (v != kInvalidVoltage && v != kUnsetVoltage && above_min && below_rated) {
            g.set_rated_voltage_raw(v);
            modified = true;
          }
          item->setText(FormatGroupVoltage(g.rated_voltage_raw()));
        } else {
          if (v != kInvalidVoltage && (v == kUnsetVoltage || v > single)) {
            g.set_max_voltage_raw(v);
            modified = true;
          }
          item->setText(FormatGroupVoltage(g.max_voltage_raw()));
        }
      }
    }
    view->blockSignals(false);
    view->selectionModel()->blockSignals(false);
    model->blockSignals(false);
    // This deletes the item that was passed in, so it has to stay behind the last use of item.
    RefreshRows(select_row, column);
    UpdateButtons();
  }
}

// Reacts to clicks in the colour column in edit mode; other clicks return at once. The picker
// starts with the group's colour, or white if it has none.
void NetGroupsManager::ChooseColor(const QModelIndex& index) {
  if (!index.isValid() || index.row() < 0 || index.column() < 0 || !model || !editable || index.column() != 4) return;
  const int i = index.data(kGroupRole).toInt();
  auto handle = session.write();
  auto& groups = handle->current_domain().electric_nets().net_groups();
  if (!KestUtil::in_range(i, groups.size())) return;
  NetGroup& g = groups[std::size_t(i)];
  QColor initial(255, 255, 255);
  if (net_groups_has_color(g)) {
    const auto c = g.color_components();
    initial = QColor(c[0], c[1], c[2]);
  }
  const QColor chosen =
      choose_color ? choose_color(initial) : QColorDialog::getColor(initial, this, QStringLiteral("Choose Color"));
  // Cancelling the picker yields an invalid colour; the group and the modified flag then stay
  // untouched.
  if (!chosen.isValid()) return;
  g.set_color_components(chosen.red(), chosen.green(), chosen.blue());
  modified = true;
  RefreshRows(i, index.column());
  UpdateButtons();
}

void NetGroupsManager::OnAssignColors() {
  if (!editable) return;
  {
    auto handle = session.write();
    auto& groups = handle->current_domain().electric_nets().net_groups();
    // The position in the list is passed along, so once a rename has re-sorted the groups, the
    // same group may be given a different index here.
    for (std::size_t i = 0; i < groups.size(); ++i) groups[i].assign_default_color(int(i), true);
  }
  modified = true;
  RefreshRows(-1, -1);
  UpdateButtons();
}

// The edits are already in the session, so saving just drops the backup and reports the change.
// Without any modification accepted stays false and run tells its caller that nothing changed.
void NetGroupsManager::OnSave() {
  if (!editable) return;
  accepted = modified;
  modified = false;
  backup.clear();
  backup_group_indices.clear();
  QDialog::done(QDialog::Accepted);
}

// Writes back the groups together with the nets' indices; both are needed because a rename
// re-sorts the groups and renumbers the nets. It must run before the backup is cleared, as an
// empty backup would remove all groups.
void NetGroupsManager::restore_backup() {
  auto handle = session.write();
  auto& dn = handle->current_domain().electric_nets();
  dn.net_groups() = backup;
  auto& nets = dn.nets();
  for (std::size_t k = 0; k < nets.size() && k < backup_group_indices.size(); ++k) {
    nets[k].set_group_index(backup_group_indices[k]);
  }
}

// Returns to the state at the start of this run. The backup is kept, so later edits can be undone
// again by Reload or Cancel.
void NetGroupsManager::OnReload() {
  if (!editable) return;
  restore_backup();
  modified = false;
  RefreshRows(-1, -1);
  UpdateButtons();
}

// Goes to QDialog::done directly and so bypasses reject with its question: Cancel drops the edits
// without asking.
void NetGroupsManager::OnCancel() {
  restore_backup();
  modified = false;
  backup.clear();
  backup_group_indices.clear();
  QDialog::done(QDialog::Rejected);
}

// Returns whether the dialog may close. Yes keeps the edits that are already in the session, No
// puts the backup back, and any other answer leaves the dialog open with its backup intact.
// Without unsaved edits, or in the read-only view, nothing is asked.
bool NetGroupsManager::confirm_close() {
  if (editable && modified) {
    // Cancel is the starting value, so if there is neither an ask callback nor a Base instance to
    // show the question, the dialog stays open and the edits are not lost.
    QMessageBox::StandardButton answer = QMessageBox::Cancel;
    const QString question = QStringLiteral("Save changes?");
    if (ask) answer = ask(question);
    else if (Base::instance())
      answer = Base::instance()->getMessage(this, question, QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel,
                                            QMessageBox::Cancel);
    if (answer == QMessageBox::Yes) {
      accepted = true;
    } else if (answer == QMessageBox::No) {
      restore_backup();
    } else {
      return false;
    }
  }
  backup.clear();
  backup_group_indices.clear();
  return true;
}

// Handles closing by the window frame. QDialog's own closeEvent is not called, because it would go
// through reject and ask the question a second time.
void NetGroupsManager::closeEvent(QCloseEvent* event) {
  if (!confirm_close()) {
    event->ignore();
    return;
  }
  event->accept();
}

// QDialog calls this for the Escape key, which therefore gets the same question as the window's
// close button.
void NetGroupsManager::reject() {
  if (!confirm_close()) return;
  QDialog::reject();
}

}  // namespace quorlitex
