/*
 * Builds and runs the Standard Tables dialog: a list of tables on top and, below it, a clearance
 * and a creepage page for the selected one. One StandardTablesModel feeds it all; the list shows
 * it directly, while each page shows the data rows under a header row through a ChildHeadersProxy.
 * show_editor calls prepare, which refills the model, and then runs the dialog. Selecting a table
 * triggers on_table_selection_changed, which points both pages and the groove width box at it.
 * Edits return through the model, and closing passes CheckOnCloseDialog::run, which offers to save
 * modified tables.
 */
#include "QuorlitexGUI/src/Standalone/GUI/reference/StandardTablesUIQT.h"

#include <QCloseEvent>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSplitter>
#include <QTabWidget>
#include <QTableView>
#include <QVBoxLayout>

#include "QuorlitexGUI/src/Standalone/GUI/qt/Dialogs.h"
#include "QuorlitexGUI/src/Standalone/GUI/qt/FileDialog.h"
#include "QuorlitexGUI/src/Standalone/GUI/qt/QtFactory.h"
#include "QuorlitexGUI/src/Standalone/GUI/reference/StandardTablesDelegates.h"
#include "QuorlitexGUI/src/Standalone/GUI/reference/StandardTablesModel.h"
#include "QuorlitexGUI/src/Standalone/GUI/controls/CustomWidgets.h"
#include "foundation/logging/Logger.h"
#include "foundation/text/QtText.h"

namespace quorlitex {

namespace {

// Qt file dialogs separate the filters with two semicolons; the first entry covers all the listed
// extensions.
const QString kTableFilter =
    QStringLiteral("Supported (*.xlsx *.xls *.csv);;Excel Spreadsheet (*.xlsx *.xls);;Comma-separated values (*.csv)");

// The object name is plain ASCII, so fromLatin1 converts it unchanged. Buttons made with inner set
// carry an extra innerTool property, which can be queried by that name.
QToolButton* tool_button(QWidget* parent, const char* name, const QString& tip, const QString& icon, bool inner) {
  auto* button = new InfoTool(parent);
  button->setObjectName(QString::fromLatin1(name));
  button->setToolTip(tip);
  button->setIcon(QIcon(icon));
  button->setFixedSize(30, 30);
  button->setPopupMode(QToolButton::InstantPopup);
  button->setAutoRaise(true);
  if (inner) button->setProperty("innerTool", true);
  return button;
}

// Both part pages share this setup, so they look and behave alike.
void setup_part_view(QTableView* view, const char* name) {
  view->setObjectName(QString::fromLatin1(name));
  view->setAlternatingRowColors(true);
  view->setSelectionMode(QAbstractItemView::SingleSelection);
  view->verticalHeader()->hide();
  view->horizontalHeader()->show();
  // Header clicks are off because the header shows cells of the table itself and there is no
  // sorting by column.
  view->horizontalHeader()->setSectionsClickable(false);
  view->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  view->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
  view->horizontalHeader()->setStretchLastSection(true);
  // Makes the view emit customContextMenuRequested instead of showing a menu; the constructor
  // connects that to show_rows_menu.
  view->setContextMenuPolicy(Qt::CustomContextMenu);
}

}  // namespace

// Creates the widgets and places them, without connecting anything. Each one ends up owned by the
// window through Qt's parent chain, so the pointers kept here are valid only as long as the dialog
// lives.
void ContextStandardTablesUI::setup(QDialog* window) {
  window->setObjectName(QStringLiteral("ContextStandardTablesUI"));
  window->setWindowTitle(QStringLiteral("Standard Tables"));
  window->resize(800, 640);
  window->setMinimumSize(800, 600);
  auto* layout = new QVBoxLayout(window);
  splitter = new QSplitter(Qt::Vertical, window);
  splitter->setObjectName(QStringLiteral("splitter"));
  layout->addWidget(splitter);

  files_box = new QGroupBox(splitter);
  files_box->setObjectName(QStringLiteral("files_box"));
  auto* files_layout = new QHBoxLayout(files_box);
  files = new QTableView(files_box);
  files->setObjectName(QStringLiteral("files"));
  files->setDragEnabled(true);
  files->setShowGrid(false);
  files->horizontalHeader()->setHighlightSections(false);
  files->horizontalHeader()->setSectionsClickable(false);
  files->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  files->verticalHeader()->hide();
  // Row selection together with single selection means that the selected cells belong to one
  // table, which selected_table relies on.
  files->setSelectionBehavior(QAbstractItemView::SelectRows);
  files->setSelectionMode(QAbstractItemView::SingleSelection);
  files_layout->addWidget(files);
  auto* buttons = new QVBoxLayout;
  create = tool_button(files_box, "create", QStringLiteral("Create New Table"), QStringLiteral(":/Images/menu_documentation.png"), false);
  load = tool_button(files_box, "load", QStringLiteral("Load Table"), QStringLiteral(":/Images/menu_load.png"), false);
  copy = tool_button(files_box, "copy", QStringLiteral("Copy / Export Table"), QStringLiteral(":/Images/menu_add.png"), true);
  copy->setText(QStringLiteral("..."));
  save = tool_button(files_box, "save", QStringLiteral("Save Table"), QStringLiteral(":/Images/menu_save.png"), true);
  remove = tool_button(files_box, "remove", QStringLiteral("Remove Table"), QStringLiteral(":/Images/button_trash.png"), true);
  for (QToolButton* b : {create, load, copy, save, remove}) buttons->addWidget(b);
  // Kept as a member so that the constructor can collapse it when the buttons are hidden.
  button_spacer = new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding);
  buttons->addItem(button_spacer);
  files_layout->addLayout(buttons);

  groupBox = new QGroupBox(splitter);
  groupBox->setObjectName(QStringLiteral("groupBox"));
  auto* group_layout = new QVBoxLayout(groupBox);
  tabWidget = new QTabWidget(groupBox);
  tabWidget->setObjectName(QStringLiteral("tabWidget"));
  group_layout->addWidget(tabWidget);
  // Created without a parent; addTab further down hands the page to the tab widget.
  clearance_tab = new QWidget;
  clearance_tab->setObjectName(QStringLiteral("clearance_tab"));
  auto* clearance_layout = new QVBoxLayout(clearance_tab);
  clearance_table = new QTableView(clearance_tab);
  setup_part_view(clearance_table, "clearance_table");
  clearance_layout->addWidget(clearance_table);
  creepage_tab = new QWidget;
  creepage_tab->setObjectName(QStringLiteral("creepage_tab"));
  auto* creepage_layout = new QVBoxLayout(creepage_tab);
  creepage_table = new QTableView(creepage_tab);
  setup_part_view(creepage_table, "creepage_table");
  creepage_layout->addWidget(creepage_table);
  // The groove width box sits on the creepage page only, and it is the creepage part's value that
  // it shows and edits.
  auto* groove_row = new QHBoxLayout;
  groove_width_label = new QLabel(QStringLiteral("Groove Width"), creepage_tab);
  groove_width_label->setObjectName(QStringLiteral("groove_width_label"));
  groove_width_spinbox = new QDoubleSpinBox(creepage_tab);
  groove_width_spinbox->setObjectName(QStringLiteral("groove_width_spinbox"));
  groove_width_spinbox->setMinimumWidth(100);
  // Only the step is set, so Qt's defaults hold for the rest: 0 to 99.99 with two decimals.
  groove_width_spinbox->setSingleStep(0.1);
  groove_row->addWidget(groove_width_label);
  groove_row->addWidget(groove_width_spinbox);
  groove_row->addStretch();
  creepage_layout->addLayout(groove_row);
  tabWidget->addTab(clearance_tab, QStringLiteral("Clearance"));
  tabWidget->addTab(creepage_tab, QStringLiteral("Creepage"));
  tabWidget->setCurrentIndex(0);

  ok_button = new QPushButton(QStringLiteral("Ok"), window);
  ok_button->setObjectName(QStringLiteral("ok_button"));
  auto* ok_row = new QHBoxLayout;
  ok_row->addStretch();
  ok_row->addWidget(ok_button);
  layout->addLayout(ok_row);
  QWidget::setTabOrder(files, load);
  QWidget::setTabOrder(load, remove);
  QWidget::setTabOrder(remove, ok_button);
}

StandardTablesUIQT::ChildHeadersProxy::~ChildHeadersProxy() = default;

// Takes the column titles from the cells of the header row instead of from the model's own
// headerData. Section 2 shows cell 2 of that row. With no header_index set, the usual proxy header
// applies.
QVariant StandardTablesUIQT::ChildHeadersProxy::headerData(int section, Qt::Orientation orientation, int role) const {
  if (sourceModel() && header_index.isValid() && role == Qt::DisplayRole)
    return sourceModel()->data(sourceModel()->index(header_index.row(), section, header_index.parent()),
                               Qt::DisplayRole);
  return QSortFilterProxyModel::headerData(section, orientation, role);
}

// Decides whether the dialog may close: Accepted lets it go, Rejected keeps it open. With no
// modified table it answers at once, without asking.
QDialog::DialogCode StandardTablesUIQT::CheckOnCloseDialog::run() {
  QList<QModelIndex> modified;
  for (int row = 0; row < model->rowCount(); ++row) {
    const QModelIndex index = model->index(row, 0);
    if (model->has_table_status(index, StandardTablesModel::Modified)) modified.append(index);
  }
  if (modified.isEmpty()) return QDialog::Accepted;
  ButtonRowSpec buttons;
  // The order matters, as the clicked button is compared by its position: 0 is Save All, 1 is
  // Close and 2 is Cancel.
  buttons.standard_buttons = {QDialogButtonBox::SaveAll, QDialogButtonBox::Close, QDialogButtonBox::Cancel};
  auto question = factory.dialog_elements_factory().CreateMessageDialog(
      this, QStringLiteral("Save changes before closing?<br/>If you don't save, your changes will be lost."), buttons,
      [](int button) { return button == 0; }, true);
  question->exec();
  const std::optional<int> clicked = question->clicked_button();
  if (!clicked) return QDialog::Accepted;
  if (*clicked == 2) return QDialog::Rejected;
  if (*clicked == 1) return QDialog::Accepted;
  // Save All: a table that cannot be saved keeps the window open, with the failures shown.
  QStringList failures;
  for (const QModelIndex& index : modified) {
    // Each table goes back to the location it already shows in column 1; no file dialog is opened
    // here.
    const QString location = model->index(index.row(), 1).data().toString();
    if (!model->setData(index, location, StandardTablesModel::SaveRole)) {
      const QString text = QStringLiteral("Could not save table ") + location;
      if (KestUtil::Logger* logger = KestUtil::get_logger()) logger->log_warning(L"Quorlitex", KestUtil::from_qstring(text));
      // The failures are joined with line break tags and shown as rich text, so special characters
      // in a path must be escaped. The log gets the plain text.
      failures.append(text.toHtmlEscaped());
    }
  }
  if (failures.isEmpty()) return QDialog::Accepted;
  ButtonRowSpec ok;
  ok.standard_buttons = {QDialogButtonBox::Ok};
  factory.dialog_elements_factory()
      .CreateMessageDialog(this, failures.join(QStringLiteral("<br/>")), ok, [](int) { return true; }, true)
      ->exec();
  // Tables that did save are Synchronized by now, so the next attempt to close asks only about the
  // remaining ones.
  return QDialog::Rejected;
}

// Reached by the window's close button and by Ok, which calls close. Ignoring the event keeps the
// window open.
void StandardTablesUIQT::CheckOnCloseDialog::closeEvent(QCloseEvent* event) {
  if (run() == QDialog::Accepted) event->accept();
  else event->ignore();
}

// QDialog calls this for the Escape key, which would otherwise skip the question about unsaved
// tables.
void StandardTablesUIQT::CheckOnCloseDialog::reject() {
  if (run() == QDialog::Accepted) done(QDialog::Accepted);
}

// The dialog is built from model.get(), so model must be initialized first. C++ takes that order
// from the member declarations in the class, not from this list.
StandardTablesUIQT::StandardTablesUIQT(FileDialog& file_dialog, std::unique_ptr<StandardTablesModel> table_model,
                                       QtFactory& factory)
    : ui(std::make_unique<ContextStandardTablesUI>()),
      factory(factory),
      model(std::move(table_model)),
      dialog(std::make_unique<CheckOnCloseDialog>(model.get(), factory)),
      file_delegate(std::make_unique<StandardTablesFileItemDelegate>()),
      clearance(std::make_unique<ChildHeadersProxy>()),
      creepage(std::make_unique<ChildHeadersProxy>()),
      clearance_delegate(std::make_unique<StandardTablesDistancesDelegate>(factory)),
      creepage_delegate(std::make_unique<StandardTablesDistancesDelegate>(factory)),
      file_dialog(file_dialog) {
  ui->setup(dialog.get());
  // setModel creates the list's selection model, so it has to come before the connection to
  // selectionChanged below.
  ui->files->setModel(model.get());
  ui->files->setItemDelegate(file_delegate.get());
  clearance->setSourceModel(model.get());
  creepage->setSourceModel(model.get());
  ui->clearance_table->setItemDelegate(clearance_delegate.get());
  ui->creepage_table->setItemDelegate(creepage_delegate.get());
  // Viewer: the file buttons stay hidden and their spacer collapses.
  for (QToolButton* b : {ui->create, ui->load, ui->copy, ui->save, ui->remove}) b->hide();
  ui->button_spacer->changeSize(0, 0, QSizePolicy::Fixed, QSizePolicy::Fixed);

  // The dialog is the context object of these connections, so they end with it and the lambdas
  // cannot run on a destroyed object later.
  QObject::connect(ui->create, &QToolButton::clicked, dialog.get(), [this] { create_table(); });
  QObject::connect(ui->remove, &QToolButton::clicked, dialog.get(), [this] { remove_selected_table(); });
  QObject::connect(ui->load, &QToolButton::clicked, dialog.get(), [this] { open_table(); });
  QObject::connect(ui->save, &QToolButton::clicked, dialog.get(), [this] { save_selected_table(); });
  QObject::connect(ui->copy, &QToolButton::clicked, dialog.get(), [this] { copy_table(); });
  QObject::connect(ui->files->selectionModel(), &QItemSelectionModel::selectionChanged, dialog.get(),
                   [this] { on_table_selection_changed(); });
  QObject::connect(ui->clearance_table, &QWidget::customContextMenuRequested, dialog.get(),
                   [this](const QPoint& p) { show_rows_menu(ui->clearance_table, p); });
  QObject::connect(ui->creepage_table, &QWidget::customContextMenuRequested, dialog.get(),
                   [this](const QPoint& p) { show_rows_menu(ui->creepage_table, p); });
  QObject::connect(ui->groove_width_spinbox, &QDoubleSpinBox::valueChanged, dialog.get(),
                   [this](double value) { set_groove_width(value); });
  // Uses close and not accept, so that Ok goes through closeEvent and the check for modified
  // tables.
  QObject::connect(ui->ok_button, &QPushButton::clicked, dialog.get(), [this] { dialog->close(); });
}

StandardTablesUIQT::~StandardTablesUIQT() {
  // Views let go of the models and delegates before those go.
  ui->clearance_table->setModel(nullptr);
  ui->creepage_table->setModel(nullptr);
  clearance_delegate.reset();
  creepage_delegate.reset();
  // The proxies read from the model, so they go before it.
  clearance.reset();
  creepage.reset();
  // Deletes the widgets too, including the files list, which still uses the model and
  // file_delegate. Both therefore wait until after this line.
  dialog.reset();
  file_delegate.reset();
  model.reset();
}

// Empties both pages and the groove width box. It runs when no table can be shown and before the
// model is rebuilt.
void StandardTablesUIQT::detach_parts() {
  ui->clearance_table->setModel(nullptr);
  ui->creepage_table->setModel(nullptr);
  for (ChildHeadersProxy* proxy : {clearance.get(), creepage.get()}) {
    // With the index cleared, headerData falls back to the proxy's default instead of pointing at
    // a row that is no longer shown.
    proxy->header_index = QPersistentModelIndex();
    // The last section is clamped to 0 for a proxy without columns, which would otherwise give -1.
    Q_EMIT proxy->headerDataChanged(Qt::Horizontal, 0, std::max(proxy->columnCount() - 1, 0));
  }
  // Without the blocker, setting 0 would emit valueChanged, and set_groove_width could write that
  // 0 into the selected table and mark it Modified.
  const QSignalBlocker block(ui->groove_width_spinbox);
  ui->groove_width_spinbox->setValue(0.0);
}

// Brings the dialog back to its starting state each time it is shown. The widgets are disabled by
// hand because a model reset clears the selection without emitting selectionChanged.
void StandardTablesUIQT::prepare() {
  for (QWidget* w : std::initializer_list<QWidget*>{ui->tabWidget, ui->remove, ui->save, ui->copy, ui->groove_width_spinbox})
    w->setEnabled(false);
  // The pages let go first, since the reset destroys the items their root indexes refer to.
  detach_parts();
  model->reset_from_session();
  // A new model layout: the list's selection model stays, so the handler stays connected.
  ui->files->clearSelection();
  QHeaderView* header = ui->files->horizontalHeader();
  // The model has no columns until its first reset, and a resize mode may only be set on a section
  // that exists. That is why this follows reset_from_session and tests the count.
  if (header->count() >= 4) {
    for (int s = 0; s < 3; ++s) header->setSectionResizeMode(s, QHeaderView::Stretch);
    // Status is as wide as its text; the other three columns share the remaining width.
    header->setSectionResizeMode(3, QHeaderView::ResizeToContents);
  }
}

int StandardTablesUIQT::show_editor() {
  prepare();
  return dialog->exec();
}

// Returns a cell of the selected row, or an invalid index when nothing is selected. Callers use
// its row and fetch column 0 themselves where they need the table's index.
QModelIndex StandardTablesUIQT::selected_table() const {
  const QModelIndexList rows = ui->files->selectionModel()->selectedIndexes();
  return rows.isEmpty() ? QModelIndex() : rows.first();
}

// Expects the table's first column. For the Location cell of the same table the model gives no
// edit flag, and the answer would be false.
bool StandardTablesUIQT::editable(const QModelIndex& table) const {
  return table.isValid() && model->flags(table).testFlag(Qt::ItemIsEditable);
}

// Sets the buttons and pages to fit the selected table. A read-only table is still shown and can
// be copied, but not saved or removed. A missing one can only be removed and shows no pages.
void StandardTablesUIQT::on_table_selection_changed() {
  const QModelIndex table = selected_table();
  const bool selected = table.isValid();
  const bool is_editable = editable(table);
  const bool missing = selected && model->has_table_status(table, StandardTablesModel::Missing);
  ui->tabWidget->setEnabled(selected && !missing);
  ui->remove->setEnabled(selected && (is_editable || missing));
  ui->save->setEnabled(selected && !missing && is_editable);
  ui->copy->setEnabled(selected && !missing);
  ui->groove_width_spinbox->setEnabled(selected && !missing);
  // Read-only rather than disabled, so that the value of a session table stays legible.
  ui->groove_width_spinbox->setReadOnly(!is_editable);
  if (!selected || missing) {
    detach_parts();
    return;
  }
  const QModelIndex top = model->index(table.row(), 0);
  struct Page {
    QTableView* view;
    ChildHeadersProxy* proxy;
    int part;
  };
  for (const Page& page : {Page{ui->clearance_table, clearance.get(), 0}, Page{ui->creepage_table, creepage.get(), 1}}) {
    // Row 1 of a part is its header row, whose children are the data rows the view should list.
    const QModelIndex header = model->index(1, 0, model->index(page.part, 0, top));
    // The model comes before the root index, because a view accepts only a root index of its
    // current model. Selecting another table just moves the root.
    page.view->setModel(page.proxy);
    page.view->setRootIndex(page.proxy->mapFromSource(header));
    page.proxy->header_index = header;
    // The titles come from the header row now set, so the view is told to read them again.
    Q_EMIT page.proxy->headerDataChanged(Qt::Horizontal, 0, std::max(model->columnCount(header) - 1, 0));
    // The voltage column fits its contents while the others stretch. Section 0 exists only once
    // the root index is set.
    page.view->horizontalHeader()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
  }
  const QModelIndex groove = model->index(0, 0, model->index(1, 0, top));
  // Showing the value must not count as an edit; otherwise merely selecting a table could write to
  // it and mark it Modified.
  const QSignalBlocker block(ui->groove_width_spinbox);
  ui->groove_width_spinbox->setValue(groove.data().toDouble());
}

// Clearing first makes the selection change even if the row was selected already, so the pages are
// set up again.
void StandardTablesUIQT::select_row(int row) {
  ui->files->selectionModel()->clearSelection();
  ui->files->selectionModel()->select(model->index(row, 0),
                                      QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

// add_table_row appends, so the new table is the last row. If loading or saving fails, the model
// takes the row out again and the selection stays untouched.
void StandardTablesUIQT::add_table(const QString& path, int role) {
  if (model->add_table_row(path, role)) select_row(model->rowCount() - 1);
}

// A new table exists as a file from the start: SaveRole writes the blank table to the chosen path.
// A cancelled dialog or an empty path does nothing.
void StandardTablesUIQT::create_table() {
  const std::optional<QString> path = file_dialog.getSaveFileName(
      QStringLiteral("Create new Standard Table"), kTableFilter, FileDialog::Kind::StandardTables, dialog.get());
  if (path && !path->isEmpty()) add_table(*path, StandardTablesModel::SaveRole);
}

void StandardTablesUIQT::open_table() {
  const std::optional<QString> path = file_dialog.getOpenFileName(
      QStringLiteral("Open existing Standard Table"), kTableFilter, FileDialog::Kind::StandardTables, dialog.get());
  if (path && !path->isEmpty()) add_table(*path, StandardTablesModel::LoadRole);
}

void StandardTablesUIQT::copy_table() {
  const QModelIndex table = selected_table();
  if (!table.isValid()) return;
  // Persistent, because the file dialog and the new row come between choosing the source and
  // reading it.
  const QPersistentModelIndex source = model->index(table.row(), 0);
  const std::optional<QString> path = file_dialog.getSaveFileName(
      QStringLiteral("Copy Standard Table"), kTableFilter, FileDialog::Kind::StandardTables, dialog.get());
  if (!path || path->isEmpty()) return;
  const int row = model->rowCount();
  if (!model->insertRows(row, 1)) return;
  const QModelIndex target = model->index(row, 0);
  // The order matters: CopyRole also brings over the source's location, and SaveRole then replaces
  // it with the chosen path and writes the file.
  model->setData(target, QVariant::fromValue(QModelIndex(source)), StandardTablesModel::CopyRole);
  model->setData(target, *path, StandardTablesModel::SaveRole);
  select_row(row);
}

void StandardTablesUIQT::save_selected_table() {
  const QModelIndex table = selected_table();
  if (!table.isValid()) return;
  QString location = model->index(table.row(), 1).data().toString();
  // Only a table without a location asks for a path; otherwise its own file is written again
  // without a question.
  if (location.isEmpty()) {
    const std::optional<QString> path = file_dialog.getSaveFileName(
        QStringLiteral("Save Standard Table"), kTableFilter, FileDialog::Kind::StandardTables, dialog.get());
    if (!path || path->isEmpty()) return;
    location = *path;
  }
  model->setData(model->index(table.row(), 0), location, StandardTablesModel::SaveRole);
}

void StandardTablesUIQT::remove_selected_table() {
  const QModelIndex table = selected_table();
  if (!table.isValid()) return;
  // The model emits table_removed with the table's location; no file is touched here.
  model->removeRows(table.row(), 1);
  // Leaves no table selected, so the pages are emptied instead of showing a neighbour of the
  // removed row.
  ui->files->clearSelection();
}

void StandardTablesUIQT::set_groove_width(double value) {
  const QModelIndex table = selected_table();
  if (!editable(table)) return;
  // Row 1 is the creepage part, and row 0 within it is the groove width.
  const QModelIndex groove = model->index(0, 0, model->index(1, 0, model->index(table.row(), 0)));
  // The cast lets an unchanged value compare equal in setData: 0.1 as a double differs from the
  // float 0.1.
  model->setData(groove, static_cast<float>(value), Qt::EditRole);
}

// Adds a row above the selected one, or at the end when none is selected. The cast holds because
// these views are given a ChildHeadersProxy or no model, and null returns at once.
void StandardTablesUIQT::insert_row(QTableView* view) {
  auto* proxy = static_cast<ChildHeadersProxy*>(view->model());
  if (!proxy) return;
  // The view's root is the table's header row, which the model needs as the parent of data rows.
  const QModelIndex parent = proxy->mapToSource(view->rootIndex());
  const QModelIndexList selection = view->selectionModel() ? view->selectionModel()->selectedIndexes() : QModelIndexList();
  const int row = selection.isEmpty() ? model->rowCount(parent) : proxy->mapToSource(selection.first()).row();
  model->insertRow(row, parent);
}

// Does nothing without a selection, so choosing Delete Row on an empty area is harmless.
void StandardTablesUIQT::delete_row(QTableView* view) {
  auto* proxy = static_cast<ChildHeadersProxy*>(view->model());
  if (!proxy || !view->selectionModel() || !view->selectionModel()->hasSelection()) return;
  const QModelIndex parent = proxy->mapToSource(view->rootIndex());
  const QModelIndex first = proxy->mapToSource(view->selectionModel()->selectedIndexes().first());
  model->removeRow(first.row(), parent);
}

void StandardTablesUIQT::show_rows_menu(QTableView* view, const QPoint& point) {
  // Read-only tables get no menu, which matters because the model's insertRows and removeRows do
  // not check the status themselves.
  if (!editable(selected_table())) return;
  QMenu menu(dialog.get());
  QAction* insert = menu.addAction(QStringLiteral("Insert Row"));
  QAction* remove = menu.addAction(QStringLiteral("Delete Row"));
  // The point is in viewport coordinates, as Qt reports it for scroll areas, so the viewport does
  // the mapping. A dismissed menu gives null, which matches neither action.
  QAction* chosen = menu.exec(view->viewport()->mapToGlobal(point));
  if (chosen == insert) insert_row(view);
  else if (chosen == remove) delete_row(view);
}

}  // namespace quorlitex
