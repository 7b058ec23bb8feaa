/*
 * Shows, orders and edits tables of altitude correction factors, either as a manager of the
 * databases in the director's store or as a read-only view of one correction. The director must be
 * set before anything can be listed or saved, and each showing is reset first, so no selection or
 * edit carries over from the last one. Editing works on a private copy of one database: cell
 * changes and menu commands alter the copy, and only a successful save hands it to the store. The
 * table is redrawn when the selected row differs from the remembered one, and the remembered row
 * is set to -2, which no list row has, to force that.
 */
#include "QuorlitexGUI/src/Standalone/GUI/reference/AltitudeCorrectionDialogQt.h"

#include <QCloseEvent>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QStandardItemModel>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "QuorlitexGUI/src/Standalone/GUI/log/StandaloneLog.h"
#include "QuorlitexGUI/src/Standalone/GUI/options/Options.h"
#include "QuorlitexGUI/src/Standalone/GUI/qt/FileDialog.h"
#include "QuorlitexGUI/src/Standalone/GUI/reference/AltitudeCorrectionIOQt.h"
#include "QuorlitexGUI/src/Standalone/GUI/controls/CustomWidgets.h"
#include "foundation/logging/Logger.h"
#include "foundation/math/Geometry.h"
#include "foundation/text/QtText.h"

namespace quorlitex {

namespace {

using KestElectrics::Altitude;
using KestElectrics::AltitudeCorrection;

// Items carry their own index under this role: the database's place in the store for the list, the
// altitude's place in the table for each of its three cells. Selections are read back through it.
constexpr int kRowRole = Qt::UserRole + 1;
// At this count update_ui() turns the create button off.
constexpr int kMaxDatabases = 10;
// The largest factor a row may hold: the file reader refuses 1000.
constexpr double kLargestFactor = 999.999;

const QString kDatabaseFilter =
    QStringLiteral("Supported (*.xlsx *.xls *.csv);;Excel Spreadsheet (*.xlsx *.xls);;Comma-separated values (*.csv)");

// These texts are both the labels of the context menu and the keys trigger_menu_entry() compares
// with, so a label changed in only one of the two places would do nothing when chosen.
const QString kAddNew = QStringLiteral("Add New Altitude");
const QString kInsertBefore = QStringLiteral("Insert before");
const QString kInsertAfter = QStringLiteral("Insert after");
const QString kRemove = QStringLiteral("Remove Altitude");

QToolButton* altitude_tool(QWidget* parent, const char* name, const QString& tip, const QString& icon, int size) {
  auto* button = new InfoTool(parent);
  button->setObjectName(QString::fromLatin1(name));
  button->setToolTip(tip);
  button->setIcon(QIcon(icon));
  button->setFixedSize(size, size);
  button->setPopupMode(QToolButton::InstantPopup);
  button->setAutoRaise(true);
  return button;
}

// Without a logger the text is dropped.
void log_info(const std::wstring& text) {
  if (KestUtil::Logger* logger = KestUtil::get_logger()) logger->log_info(L"Quorlitex", text);
}

}  // namespace

// Proposes a row that keeps altitudes and factors apart from both neighbours, or nothing when
// there is no room. The menu asks it whether to offer an insertion and then calls it again to make
// the row, so the two agree. A null pointer means there is no neighbour on that side; with none at
// all the table starts at 0 m and factor 1.
std::optional<Altitude> altitude_between(const Altitude* before, const Altitude* after) {
  if (!before && !after) return Altitude(0, 101.3, 1.0);
  long long altitude = 0;
  double factor = 0.0;
  if (before && after) {
    // Whole metres need a gap of at least two: 1000 and 1002 give 1001, but nothing fits between
    // 1000 and 1001. Widening to long long keeps the difference and the sum from overflowing.
    if (std::llabs(static_cast<long long>(after->altitude) - before->altitude) < 2) return std::nullopt;
    altitude = (static_cast<long long>(before->altitude) + after->altitude) / 2;
    factor = KestMath::round_to_decimals((before->factor + after->factor) / 2.0, 3);
    // The middle factor is kept to three decimals and may round onto a neighbour, which would
    // break the strict order. Factors 1.0 and 1.25 give 1.125; two factors about 0.001 apart leave
    // nothing between them and are refused.
    if (!(std::abs(after->factor - before->factor) > 0.001) || factor == before->factor || factor == after->factor)
      return std::nullopt;
  } else if (before) {
    // Past the last row the step is 1000 m and 1.0, cut at the upper limits: 1000 m with 1.25
    // leads to 2000 m with 2.25, while 999500 m leads to 999999 m. A row already at either limit
    // can have nothing after it.
    if (before->altitude > 999998 || !(before->factor < kLargestFactor)) return std::nullopt;
    altitude = std::min<long long>(before->altitude + 1000LL, 999999);
    factor = std::min(before->factor + 1.0, kLargestFactor);
  } else {
    // The mirror case before the first row: 0 m with 1.25 leads to -1000 m with 0.25. A factor of
    // 0.5 would fall to -0.5 and is raised to 0.001, since a factor must stay above zero.
    if (after->altitude <= -999999 || !(after->factor > 0.001)) return std::nullopt;
    altitude = std::max<long long>(after->altitude - 1000LL, -999999);
    factor = std::max(after->factor - 1.0, 0.001);
  }
  return Altitude(static_cast<int>(altitude), 101.3, factor);
}

// Builds the widgets only; models, connections and the choice of what is visible belong to the
// dialog. The widgets are owned through their Qt parents, so the plain pointers kept here need no
// deletion.
void AltitudeUI::setup(QDialog* dialog) {
  dialog->setObjectName(QStringLiteral("AltitudeUI"));
  dialog->setWindowTitle(QStringLiteral("Altitude Correction Factors"));
  dialog->resize(800, 640);
  dialog->setMinimumSize(800, 600);
  auto* layout = new QVBoxLayout(dialog);

  groupFiles = new QGroupBox(dialog);
  groupFiles->setObjectName(QStringLiteral("groupFiles"));
  auto* files_layout = new QHBoxLayout(groupFiles);
  files = new QTreeView(groupFiles);
  files->setObjectName(QStringLiteral("files"));
  files->header()->setStretchLastSection(true);
  files->header()->setSectionsMovable(false);
  files->setRootIsDecorated(false);
  files_layout->addWidget(files);
  auto* tools = new QVBoxLayout;
  load = altitude_tool(groupFiles, "load", QStringLiteral("Load Database"), QStringLiteral(":/Images/menu_load.png"), 30);
  create = altitude_tool(groupFiles, "create", QStringLiteral("Create New Database"), QStringLiteral(":/Images/button_add.png"), 30);
  create->setText(QStringLiteral("create"));
  up = altitude_tool(groupFiles, "up", QStringLiteral("Move Up"), QStringLiteral(":/Images/arrow_up.png"), 30);
  down = altitude_tool(groupFiles, "down", QStringLiteral("Move Down"), QStringLiteral(":/Images/arrow_down.png"), 30);
  edit = altitude_tool(groupFiles, "edit", QStringLiteral("Edit Database"), QStringLiteral(":/Images/button_edit.png"), 30);
  remove = altitude_tool(groupFiles, "remove", QStringLiteral("Remove Database"), QStringLiteral(":/Images/button_trash.png"), 30);
  tools->addWidget(load);
  tools->addWidget(create);
  tools->addSpacing(10);
  tools->addWidget(up);
  tools->addWidget(down);
  tools->addSpacing(10);
  tools->addWidget(edit);
  tools->addWidget(remove);
  tools->addStretch();
  files_layout->addLayout(tools);
  // These four act on a selected database, and none is selected yet; update_ui() enables them when
  // the selection allows.
  for (QToolButton* b : {up, down, edit, remove}) b->setEnabled(false);
  layout->addWidget(groupFiles);

  groupAltitude = new QGroupBox(QStringLiteral("Altitude Correction Factors"), dialog);
  groupAltitude->setObjectName(QStringLiteral("groupAltitude"));
  groupAltitude->setProperty("hasTitle", true);
  auto* table_layout = new QVBoxLayout(groupAltitude);
  pathFrame = new QFrame(groupAltitude);
  pathFrame->setObjectName(QStringLiteral("pathFrame"));
  auto* path_row = new QHBoxLayout(pathFrame);
  pathLabel = new QLabel(QStringLiteral("Database Path:"), pathFrame);
  pathLabel->setObjectName(QStringLiteral("pathLabel"));
  path = new QLabel(QStringLiteral("-"), pathFrame);
  path->setObjectName(QStringLiteral("path"));
  path->setWordWrap(true);
  editFrame = new QFrame(pathFrame);
  editFrame->setObjectName(QStringLiteral("editFrame"));
  editFrame->setFrameShape(QFrame::StyledPanel);
  auto* edit_row = new QHBoxLayout(editFrame);
  labelEdit = new QLabel(QStringLiteral("Edit Mode:"), editFrame);
  labelEdit->setObjectName(QStringLiteral("labelEdit"));
  labelEdit->setProperty("EditLabel", true);
  save = altitude_tool(editFrame, "save", QStringLiteral("Save Changes"), QStringLiteral(":/Images/check.png"), 26);
  cancel = altitude_tool(editFrame, "cancel", QStringLiteral("Cancel"), QStringLiteral(":/Images/menu_close.png"), 26);
  edit_row->addWidget(labelEdit);
  edit_row->addWidget(save);
  edit_row->addWidget(cancel);
  path_row->addWidget(pathLabel);
  // The stretch gives the path all the spare width, and long paths wrap, so the edit buttons keep
  // their place at the right.
  path_row->addWidget(path, 1);
  path_row->addWidget(editFrame);
  table_layout->addWidget(pathFrame);
  altitudes = new QTreeView(groupAltitude);
  altitudes->setObjectName(QStringLiteral("altitudes"));
  // With this policy the view emits customContextMenuRequested instead of handling the menu
  // itself; the constructor connects that signal.
  altitudes->setContextMenuPolicy(Qt::CustomContextMenu);
  altitudes->setIndentation(5);
  altitudes->setUniformRowHeights(true);
  altitudes->setRootIsDecorated(false);
  altitudes->header()->setSectionsMovable(false);
  table_layout->addWidget(altitudes);
  Export = new QPushButton(QStringLiteral("Export"), groupAltitude);
  Export->setObjectName(QStringLiteral("Export"));
  auto* export_row = new QHBoxLayout;
  export_row->addStretch();
  export_row->addWidget(Export);
  table_layout->addLayout(export_row);
  layout->addWidget(groupAltitude, 1);

  OK = new QPushButton(QStringLiteral("OK"), dialog);
  OK->setObjectName(QStringLiteral("OK"));
  auto* ok_row = new QHBoxLayout;
  ok_row->addStretch();
  ok_row->addWidget(OK);
  layout->addLayout(ok_row);
}

AltitudeCorrectionDialogQt::AltitudeCorrectionDialogQt(QWidget* parent, const Options& options, FileDialog& file_dialog)
    : QDialog(parent),
      options(options),
      file_dialog(file_dialog),
      files_model(new QStandardItemModel(this)),
      table_model(new QStandardItemModel(this)) {
  ui.setup(this);
  files_model->setHorizontalHeaderLabels({QStringLiteral("Altitude Correction Databases")});
  table_model->setHorizontalHeaderLabels({QStringLiteral("Altitude (m)"), QStringLiteral("Normal Barometric Pressure (kPa)"),
                                          QStringLiteral("Multiplication Factor for Clearances")});
  // setModel() gives a view its selection model, so this has to come before the connection to
  // ui.files->selectionModel() below.
  ui.files->setModel(files_model);
  ui.altitudes->setModel(table_model);
  QHeaderView* header = ui.altitudes->header();
  header->setStretchLastSection(false);
  header->setSectionResizeMode(0, QHeaderView::Stretch);
  // The pressure and factor columns keep 280 pixels each and the altitude column takes what is
  // left.
  for (int c : {1, 2}) {
    header->setSectionResizeMode(c, QHeaderView::Fixed);
    header->resizeSection(c, 280);
  }
  ui.editFrame->hide();

  QObject::connect(ui.OK, &QPushButton::clicked, this, [this] { close(); });
  QObject::connect(ui.files->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { update_ui(); });
  QObject::connect(ui.altitudes, &QWidget::customContextMenuRequested, this,
                   [this](const QPoint& p) { show_context_menu(p); });
  // This signal comes from changes made in code as well as from the user's typing, which is why
  // the code that writes cells blocks the model's signals meanwhile.
  QObject::connect(table_model, &QStandardItemModel::itemChanged, this, [this](QStandardItem* item) { on_item_changed(item); });
  QObject::connect(ui.create, &QToolButton::clicked, this, [this] { create_database(); });
  QObject::connect(ui.load, &QToolButton::clicked, this, [this] { load_database(); });
  QObject::connect(ui.remove, &QToolButton::clicked, this, [this] { remove_database(); });
  QObject::connect(ui.up, &QToolButton::clicked, this, [this] { move_database(-1); });
  QObject::connect(ui.down, &QToolButton::clicked, this, [this] { move_database(1); });
  QObject::connect(ui.edit, &QToolButton::clicked, this, [this] { start_edit(selected_database); });
  QObject::connect(ui.save, &QToolButton::clicked, this, [this] { save_edit(); });
  QObject::connect(ui.cancel, &QToolButton::clicked, this, [this] { cancel_edit(); });
  QObject::connect(ui.Export, &QPushButton::clicked, this, [this] { export_correction(); });
}

AltitudeCorrectionDialogQt::~AltitudeCorrectionDialogQt() = default;

// Assembles the edit's separate parts into one correction for the store; the edit itself is left
// as it is.
AltitudeCorrection AltitudeCorrectionDialogQt::edited_copy() const {
  AltitudeCorrection copy(edited_name, edited_rows);
  copy.set_valid(edited_valid);
  return copy;
}

// Keeps a pointer, not a copy, so the store has to live as long as the dialog uses it. A failed
// load is only logged, and the dialog keeps working with the store.
void AltitudeCorrectionDialogQt::set_director(Director& store) {
  director = &store;
  try {
    director->load_all();
  } catch (const QuorlitexCore::WorkingDirectoryException& e) {
    if (KestUtil::Logger* logger = KestUtil::get_logger()) logger->log_warning(L"Quorlitex", e.text());
  }
}

// Resets the dialog for one showing. The mode and the viewed correction are set before the list
// and table are rebuilt, because both depend on them; cancel_edit() then drops the remains of an
// earlier edit and enables OK again.
void AltitudeCorrectionDialogQt::prepare(bool manage, const AltitudeCorrection* correction, bool export_allowed) {
  selected_database = -2;
  manage_mode = manage;
  editing = false;
  // Only the pointer is held, so the caller keeps the correction alive until exec_dialog()
  // returns. In manage mode it is null, and export_correction() does nothing then.
  viewed = manage ? nullptr : correction;
  rebuild_list();
  update_ui();
  cancel_edit();
  // Changing window flags hides a window that is showing, so this is done before exec().
  setWindowFlag(Qt::WindowContextHelpButtonHint, false);
  for (QWidget* w : std::initializer_list<QWidget*>{ui.groupFiles, ui.pathFrame, ui.pathLabel, ui.path})
    w->setVisible(manage_mode);
  ui.editFrame->hide();
  ui.Export->setVisible(export_allowed);
  exported_path.clear();
}

// Runs one modal showing, centred on the parent's window when there is a parent. The result is the
// path exported to, empty when nothing was exported or the export failed.
std::wstring AltitudeCorrectionDialogQt::exec_dialog(bool manage, const AltitudeCorrection* correction,
                                                     bool export_allowed) {
  prepare(manage, correction, export_allowed);
  if (parentWidget()) {
    QRect geometry(QPoint(0, 0), size());
    geometry.moveCenter(parentWidget()->window()->geometry().center());
    move(geometry.topLeft());
  }
  exec();
  // The correction belongs to the caller and may be gone after the return, so the pointer is not
  // kept.
  viewed = nullptr;
  return exported_path;
}

// Opens the manager when a selection is asked for or there is no store; otherwise shows the
// correction with the given name read-only. A name the store doesn't hold gives an empty table
// under that name.
std::wstring AltitudeCorrectionDialogQt::show(bool selection, const std::wstring& preselected, bool display) {
  if (selection || !director) return exec_dialog(true, nullptr, display);
  const std::vector<AltitudeCorrection>& items = director->items();
  const auto found = std::find_if(items.begin(), items.end(), [&](const AltitudeCorrection& c) { return c.name() == preselected; });
  // The local copy outlives the modal loop below, so the viewed pointer stays good whatever
  // happens to the store's list.
  const AltitudeCorrection copy = found != items.end() ? *found : AltitudeCorrection(preselected, {});
  return exec_dialog(false, &copy, display);
}

void AltitudeCorrectionDialogQt::rebuild_list() {
  if (!manage_mode || !director) return;
  {
    // The rows are replaced silently and the view is told once at the end, so no handler sees a
    // half-filled list.
    const QSignalBlocker block(files_model);
    files_model->removeRows(0, files_model->rowCount());
    const std::vector<AltitudeCorrection>& items = director->items();
    for (std::size_t i = 0; i < items.size(); ++i) {
      const QFileInfo file(KestUtil::to_qstring(items[i].name()));
      // A valid database is listed without its last extension, an invalid one with its full file
      // name in red: "site.v2.csv" appears as "site.v2" or as "site.v2.csv".
      auto* item = new QStandardItem(items[i].valid() ? file.completeBaseName() : file.fileName());
      if (!items[i].valid()) item->setForeground(QColor(0xC3, 0x00, 0x42));
      item->setEditable(false);
      item->setData(static_cast<int>(i), kRowRole);
      files_model->appendRow(item);
    }
  }
  Q_EMIT files_model->layoutChanged();
}

// Returns -1 when nothing is selected, which differs from the -2 used to force a redraw.
int AltitudeCorrectionDialogQt::selected_list_row() const {
  const QModelIndexList rows = ui.files->selectionModel()->selectedIndexes();
  return rows.isEmpty() ? -1 : rows.first().data(kRowRole).toInt();
}

// While editing, single cells can be selected, so one row may appear several times. Cells in rows
// 2, 2 and 0 give {0, 2}; the ascending order is what removal relies on.
std::vector<int> AltitudeCorrectionDialogQt::selected_table_rows() const {
  std::vector<int> rows;
  for (const QModelIndex& index : ui.altitudes->selectionModel()->selectedIndexes()) {
    const int row = index.data(kRowRole).toInt();
    if (std::find(rows.begin(), rows.end(), row) == rows.end()) rows.push_back(row);
  }
  std::sort(rows.begin(), rows.end());
  return rows;
}

// Rebuilds the list before selecting, so the row refers to the store's present order. The closing
// update_ui() also covers a selection that did not change and so sent no signal.
void AltitudeCorrectionDialogQt::select_database(int row) {
  rebuild_list();
  ui.files->selectionModel()->select(files_model->index(row, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
  update_ui();
}

void AltitudeCorrectionDialogQt::update_ui() {
  // This must come before selected_database is updated: refresh_table() compares the old value
  // with the list's current row to see whether the table is out of date.
  refresh_table();
  if (manage_mode && director) {
    selected_database = selected_list_row();
    const int count = static_cast<int>(director->items().size());
    const bool has = selected_database >= 0 && selected_database < count;
    ui.files->setEnabled(!editing);
    ui.load->setEnabled(!editing);
    ui.create->setEnabled(!editing && count < kMaxDatabases);
    ui.up->setEnabled(selected_database >= 1);
    ui.down->setEnabled(has && selected_database < count - 1);
    // An invalid database can be removed but not edited.
    ui.edit->setEnabled(!editing && has && director->items()[static_cast<std::size_t>(selected_database)].valid());
    ui.remove->setEnabled(!editing && has);
  }
  if (selected_database < 0 || !director) ui.path->setText(QStringLiteral("-"));
  else if (editing) ui.path->setText(KestUtil::to_qstring(edited_name));
  else if (selected_database < static_cast<int>(director->items().size()))
    ui.path->setText(KestUtil::to_qstring(director->items()[static_cast<std::size_t>(selected_database)].name()));
}

// Uses the locale that on_item_changed() parses with, so a displayed value can be read back. Six
// significant digits are enough for the largest factor, 999.999.
QString AltitudeCorrectionDialogQt::format_row_value(const Altitude& row, int column) const {
  const QLocale locale = options.getLocale();
  if (column == 0) return locale.toString(row.altitude);
  return locale.toString(column == 1 ? row.pressure : row.factor, 'g', 6);
}

void AltitudeCorrectionDialogQt::refresh_table() {
  // The selection is the one already drawn, so the table is left alone. Edits and read-only views
  // get past this test and are redrawn on every call.
  if (manage_mode && !editing && selected_list_row() == selected_database) return;
  const QSignalBlocker block_selection(ui.altitudes->selectionModel());
  // The model's signals are still on here, so the view drops the old rows even if there is nothing
  // to show and the method returns early.
  table_model->removeRows(0, table_model->rowCount());
  const std::vector<Altitude>* rows = nullptr;
  if (manage_mode) {
    const int row = editing ? selected_database : selected_list_row();
    const bool known = director && row >= 0 && row < static_cast<int>(director->items().size());
    if (editing) {
      rows = &edited_rows;
    } else if (known && director->items()[static_cast<std::size_t>(row)].valid()) {
      rows = &director->items()[static_cast<std::size_t>(row)].rows();
    }
  } else if (viewed) {
    rows = &viewed->rows();
  }
  if (!rows) return;
  // An edit selects single cells, several at once, for typing and for the context menu; otherwise
  // whole rows are selected one at a time.
  if (manage_mode && editing) {
    ui.altitudes->setSelectionBehavior(QAbstractItemView::SelectItems);
    ui.altitudes->setSelectionMode(QAbstractItemView::ExtendedSelection);
  } else {
    ui.altitudes->setSelectionBehavior(QAbstractItemView::SelectRows);
    ui.altitudes->setSelectionMode(QAbstractItemView::SingleSelection);
  }
  const QSignalBlocker block_items(table_model);
  for (std::size_t r = 0; r < rows->size(); ++r) {
    QList<QStandardItem*> cells;
    for (int c = 0; c < 3; ++c) {
      auto* cell = new QStandardItem(format_row_value((*rows)[r], c));
      cell->setData(static_cast<int>(r), kRowRole);
      cell->setEditable(manage_mode && editing);
      cells.append(cell);
    }
    table_model->appendRow(cells);
  }
  Q_EMIT table_model->layoutChanged();
}

// Logs the message in any case and queues a box only when the program's logger is a StandaloneLog.
void AltitudeCorrectionDialogQt::show_error(const QuorlitexCore::WorkingDirectoryException& e) {
  log_info(e.text());
  if (auto* log = dynamic_cast<StandaloneLog*>(KestUtil::get_logger())) log->queue_message_box_w(this, e.text());
}

void AltitudeCorrectionDialogQt::create_database() {
  if (!director) return;
  const std::optional<QString> path = file_dialog.getSaveFileName(
      QStringLiteral("Create altitude correction database"), kDatabaseFilter, FileDialog::Kind::AltitudeCorrection, this);
  if (!path || path->isEmpty()) return;
  try {
    // The store returns the new database's row, which goes straight into editing. If it throws, no
    // edit is started.
    start_edit(director->add_new(KestUtil::from_qstring(*path)));
  } catch (const QuorlitexCore::WorkingDirectoryException& e) {
    show_error(e);
  }
}

void AltitudeCorrectionDialogQt::load_database() {
  if (!director) return;
  const std::optional<QString> path = file_dialog.getOpenFileName(
      QStringLiteral("Open altitude correction database"), kDatabaseFilter, FileDialog::Kind::AltitudeCorrection, this);
  if (!path || path->isEmpty()) return;
  try {
    select_database(director->load(KestUtil::from_qstring(*path)));
  } catch (const QuorlitexCore::WorkingDirectoryException& e) {
    show_error(e);
  }
}

void AltitudeCorrectionDialogQt::remove_database() {
  if (!director) return;
  // The button is enabled only with a database selected, so selected_database is a real index
  // here.
  director->remove(selected_database);
  rebuild_list();
  update_ui();
}

void AltitudeCorrectionDialogQt::move_database(int offset) {
  if (!director) return;
  const int from = selected_database;
  const int to = from + offset;
  // Moving the first database up gives -1 and moving the last one down gives the count; both are
  // ignored.
  if (from < 0 || to < 0 || to >= static_cast<int>(director->items().size())) return;
  director->swap(from, to);
  // The selection follows the moved database, so repeated clicks carry the same one along.
  select_database(to);
}

// Copies a database into the edit fields and redraws the table from them. The row is taken by
// value on purpose: the edit button passes selected_database, which is overwritten with -2 before
// the row is used.
void AltitudeCorrectionDialogQt::start_edit(int row) {
  if (editing || !director) return;
  editing = true;
  ui.editFrame->show();
  ui.OK->setEnabled(false);
  selected_database = -2;
  if (row >= 0 && row < static_cast<int>(director->items().size())) {
    const AltitudeCorrection& source = director->items()[static_cast<std::size_t>(row)];
    edited_name = source.name();
    edited_valid = source.valid();
    edited_rows = source.rows();
    // Comes after the copying, because with editing set the redraw shows edited_rows.
    select_database(row);
  }
}

void AltitudeCorrectionDialogQt::save_edit() {
  if (!director) return;
  edited_valid = true;
  try {
    director->save(edited_copy());
  } catch (const QuorlitexCore::WorkingDirectoryException& e) {
    show_error(e);
    // Leaving here keeps editing set and the edited rows intact, so the user can try again;
    // ask_to_leave_edit() reads that flag to learn that the save failed.
    return;
  }
  cancel_edit();
}

// Ends an edit, whether it was saved or dropped: the copy is cleared and the list and table are
// read again from the store, which holds the new rows only after a save.
void AltitudeCorrectionDialogQt::cancel_edit() {
  editing = false;
  ui.editFrame->hide();
  ui.OK->setEnabled(true);
  edited_valid = false;
  edited_rows.clear();
  const int row = selected_database;
  if (manage_mode && director && row >= 0 && row < static_cast<int>(director->items().size())) {
    rebuild_list();
    ui.files->selectionModel()->select(files_model->index(row, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
  }
  // Selecting the row above may already have made the remembered row equal to the list's. Without
  // this reset refresh_table() would see no change and could leave the edited rows on screen.
  selected_database = -2;
  update_ui();
}

// Saves a renamed copy of the viewed correction, since a correction's name is also its file path.
// The path is remembered for the caller of exec_dialog() and cleared again if the save throws.
void AltitudeCorrectionDialogQt::export_correction() {
  if (!viewed || !director) return;
  AltitudeCorrection copy = *viewed;
  const std::optional<QString> path = file_dialog.getSaveFileName(
      QStringLiteral("Create altitude correction database"), kDatabaseFilter, FileDialog::Kind::AltitudeCorrection, this);
  if (!path || path->isEmpty()) return;
  copy.set_name(KestUtil::from_qstring(*path));
  exported_path = copy.name();
  try {
    director->save(copy);
    log_info(L"Altitude Correction exported to " + exported_path);
  } catch (const QuorlitexCore::WorkingDirectoryException&) {
    exported_path.clear();
  }
}

// Takes a typed cell into the edited rows if it keeps them in order: altitudes and factors must
// each rise strictly from row to row. With rows at 1000, 2000 and 3000 m, the middle one may
// become 2500 but not 3000. Refused or unreadable text changes nothing and is replaced by the
// stored value.
void AltitudeCorrectionDialogQt::on_item_changed(QStandardItem* item) {
  if (!manage_mode || !editing || !item) return;
  const int row = item->data(kRowRole).toInt();
  const int column = item->column();
  if (row < 0 || row >= static_cast<int>(edited_rows.size())) return;
  Altitude& target = edited_rows[static_cast<std::size_t>(row)];
  const Altitude* above = row > 0 ? &edited_rows[static_cast<std::size_t>(row) - 1] : nullptr;
  const Altitude* below = row + 1 < static_cast<int>(edited_rows.size()) ? &edited_rows[static_cast<std::size_t>(row) + 1] : nullptr;
  const QLocale locale = options.getLocale();
  bool ok = false;
  if (column == 0) {
    const int value = locale.toInt(item->text(), &ok);
    if (ok && altitude_in_range(value) && (!above || value > above->altitude) && (!below || value < below->altitude))
      target.altitude = value;
  } else {
    const double parsed = locale.toDouble(item->text(), &ok);
    // Rounding comes before the checks, so the value compared is the value stored: 1.2504 becomes
    // 1.25 and is refused below a row that already has 1.25.
    const double value = ok && std::isfinite(parsed) ? KestMath::round_to_decimals(parsed, 3) : 0.0;
    if (ok && std::isfinite(parsed)) {
      // Pressure has to be in range only; it is not compared with the neighbouring rows.
      if (column == 1 && pressure_in_range(value)) target.pressure = value;
      // The same bounds as the file reader: 0 < factor < 1000.
      if (column == 2 && factor_in_range(value) && (!above || value > above->factor) && (!below || value < below->factor))
        target.factor = value;
    }
  }
  // Writing the text back would send itemChanged again and re-enter this handler.
  const QSignalBlocker block(table_model);
  item->setText(format_row_value(target, column));
}

// Lists just the commands that can succeed for the current selection, and none outside an edit.
// Several selected cells, even in one row, leave only the removal.
std::vector<QString> AltitudeCorrectionDialogQt::menu_entries() const {
  std::vector<QString> entries;
  if (!manage_mode || !editing) return entries;
  const QModelIndexList cells = ui.altitudes->selectionModel()->selectedIndexes();
  if (cells.isEmpty()) {
    // With nothing selected a row can be added at the end; an empty table passes two nulls and
    // gets the starting row.
    if (altitude_between(edited_rows.empty() ? nullptr : &edited_rows.back(), nullptr)) entries.push_back(kAddNew);
    return entries;
  }
  if (cells.size() == 1) {
    const int d = cells.first().data(kRowRole).toInt();
    const std::size_t n = edited_rows.size();
    if (d >= 0 && static_cast<std::size_t>(d) < n) {
      const Altitude* here = &edited_rows[static_cast<std::size_t>(d)];
      const Altitude* previous = d > 0 ? here - 1 : nullptr;
      const Altitude* next = static_cast<std::size_t>(d) + 1 < n ? here + 1 : nullptr;
      if (altitude_between(previous, here)) entries.push_back(kInsertBefore);
      if (altitude_between(here, next)) entries.push_back(kInsertAfter);
    }
  }
  entries.push_back(kRemove);
  return entries;
}

void AltitudeCorrectionDialogQt::trigger_menu_entry(const QString& entry) {
  if (!manage_mode || !editing) return;
  const std::vector<int> rows = selected_table_rows();
  if (entry == kAddNew) {
    if (auto row = altitude_between(edited_rows.empty() ? nullptr : &edited_rows.back(), nullptr)) edited_rows.push_back(*row);
  } else if ((entry == kInsertBefore || entry == kInsertAfter) && rows.size() == 1) {
    const std::size_t d = static_cast<std::size_t>(rows.front());
    if (d >= edited_rows.size()) return;
    const bool before = entry == kInsertBefore;
    const Altitude* here = &edited_rows[d];
    const Altitude* previous = d > 0 ? here - 1 : nullptr;
    const Altitude* next = d + 1 < edited_rows.size() ? here + 1 : nullptr;
    // The new row is worked out as a value before the insertion, which may move the vector's
    // storage and leave here, previous and next dangling.
    const std::optional<Altitude> row = before ? altitude_between(previous, here) : altitude_between(here, next);
    // Inserting before row 2 uses index 2 and pushes that row down; inserting after it uses index
    // 3.
    if (row) edited_rows.insert(edited_rows.begin() + static_cast<std::ptrdiff_t>(before ? d : d + 1), *row);
  } else if (entry == kRemove) {
    // Going from the highest index down keeps the remaining ones right: for rows 1 and 3, erasing
    // 1 first would shift row 3 to index 2.
    for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
      if (*it >= 0 && static_cast<std::size_t>(*it) < edited_rows.size()) edited_rows.erase(edited_rows.begin() + *it);
    }
  } else {
    return;
  }
  refresh_table();
}

void AltitudeCorrectionDialogQt::show_context_menu(const QPoint& point) {
  const std::vector<QString> entries = menu_entries();
  if (entries.empty()) return;
  QMenu menu(this);
  for (const QString& entry : entries) {
    if (entry == kRemove) menu.addSeparator();
    menu.addAction(entry);
  }
  // The menu blocks until it closes and gives null when dismissed. The view reports the point in
  // its viewport's coordinates, hence the mapping through the viewport.
  if (QAction* chosen = menu.exec(ui.altitudes->viewport()->mapToGlobal(point))) trigger_menu_entry(chosen->text());
}

// Tells whether the dialog may close. Without an edit it may at once; Yes depends on the save, No
// drops the edit, and Cancel, also the default button, keeps the dialog open.
bool AltitudeCorrectionDialogQt::ask_to_leave_edit() {
  if (!editing) return true;
  const QMessageBox::StandardButton answer =
      QMessageBox::question(this, windowTitle(), QStringLiteral("Save changes?"),
                            QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::Cancel);
  if (answer == QMessageBox::Yes) {
    // A save that fails keeps the edit, and the dialog stays open with it.
    save_edit();
    return !editing;
  }
  if (answer == QMessageBox::No) {
    cancel_edit();
    return true;
  }
  return false;
}

// Covers the OK button and the window's close button, which both arrive as a close event.
void AltitudeCorrectionDialogQt::closeEvent(QCloseEvent* event) {
  if (ask_to_leave_edit()) event->accept();
  else event->ignore();
}

// Escape reaches a dialog as reject(), so the question about an unfinished edit is needed here
// too.
void AltitudeCorrectionDialogQt::reject() {
  if (ask_to_leave_edit()) QDialog::reject();
}

}  // namespace quorlitex
