// The editor of report tables: columns, header row, alignments and rows.

#include <QAction>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIcon>
#include <QItemSelectionModel>
#include <QMenu>
#include <QSpacerItem>
#include <QStandardItemModel>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

#include "QuorlitexGUI/src/Standalone/GUI/documentation/DocuHost.h"
#include "QuorlitexGUI/src/Standalone/GUI/documentation/DocuTable.h"
#include "QuorlitexGUI/src/Standalone/GUI/controls/CustomWidgets.h"

namespace quorlitex {
namespace {

// Entry n - 2 belongs to n columns, so the menu loop over 2 to 5 reads entries 0 to 3; a higher
// loop limit needs a further word here.
const char* const kColumnWords[] = {"Two", "Three", "Four", "Five"};
// The index is both the menu position and the value handed to table_action(6, p). Positions 0 to 2
// set the cell alignment and 4 to 11 the table alignment, which is stored as position minus 7:
// Stretch is -3, Left -2, Center -1 and Stretch Column 1 is 0. The null at 3 becomes a separator.
// Moving an entry changes the meaning of stored values.
const char* const kAlignmentTexts[] = {
    "Cell Alignment: Left",         "Cell Alignment: Center",          "Cell Alignment: Right",
    nullptr,                        "Table Alignment: Stretch",        "Table Alignment: Left",
    "Table Alignment: Center",      "Table Alignment: Stretch Column 1", "Table Alignment: Stretch Column 2",
    "Table Alignment: Stretch Column 3", "Table Alignment: Stretch Column 4", "Table Alignment: Stretch Column 5"};
// Must equal the number of entries above, because it bounds both the menu loop and the tool tip
// lookup.
constexpr int kAlignmentEntries = 12;

// The button starts without a parent; the widget whose layout it ends up in takes ownership. A
// null tip leaves the tool tip empty for the caller to fill.
QToolButton* tool(const char* icon, int icon_size, const char* tip, bool info) {
  QToolButton* b = info ? new InfoTool : new QToolButton;
  b->setIcon(docu_icon(QString::fromLatin1(icon)));
  b->setFixedSize(34, 34);
  b->setIconSize(QSize(icon_size, icon_size));
  if (tip != nullptr) b->setToolTip(QString::fromLatin1(tip));
  b->setFocusPolicy(Qt::StrongFocus);
  return b;
}

}  // namespace

// A cell alignment outside 0 to 2 reads as Left, while a table alignment outside the table gives
// an empty second line. The lines are joined by an HTML break, which Qt renders as rich text.
QString DocuTable::alignment_tool_tip() const {
  static const char* const cells[] = {"Left", "Center", "Right"};
  const QString cell = QString::fromLatin1(cells[cell_alignment_ >= 0 && cell_alignment_ <= 2 ? cell_alignment_ : 0]);
  // Undoes the offset of 7: a stored 1 gives entry 8, Stretch Column 2, and -3 gives entry 4. The
  // lower bound of 4 keeps the cell texts and the separator out.
  const int entry = table_alignment_ + 7;
  const QString table =
      entry >= 4 && entry < kAlignmentEntries ? QString::fromLatin1(kAlignmentTexts[entry]) : QString();
  return QStringLiteral("Cell Alignment: ") + cell + QStringLiteral("<br />") + table;
}

// Brings the checks, the visible entries and the tool tip in line with the stored alignments.
// Without an alignment button the action list is empty and nothing happens.
void DocuTable::update_alignment_menu() {
  for (int p = 0; p < static_cast<int>(editor_.alignment_actions.size()); ++p) {
    QAction* a = editor_.alignment_actions[static_cast<std::size_t>(p)];
    if (a == nullptr || a->isSeparator()) continue;
    // Qt toggles a checkable action before it emits triggered, so choosing the current entry would
    // uncheck it. Setting each check from the stored values corrects that. Cell alignment 1 with
    // table alignment -3 checks positions 1 and 4.
    a->setChecked(p == cell_alignment_ || p == table_alignment_ + 7);
    // Position p stretches column p - 6, so with three columns positions 7 to 9 are shown and 10
    // and 11 are hidden.
    if (p >= 7) a->setVisible(p - 6 <= columns_);
  }
  if (editor_.alignment) editor_.alignment->setToolTip(alignment_tool_tip());
}

// The role decides which buttons exist: a user table gets all of them, title and page header
// tables get none, and other tables lack the column and header buttons. Buttons that are not built
// stay null, which is why the other methods test them before use.
void DocuTable::build_editor(QVBoxLayout* layout) {
  // Drops the pointers and action lists of an earlier build; otherwise the lists would grow and
  // their indexes would no longer match the menu positions.
  editor_ = DocuTableWidgets{};
  const bool user = role() == DocuRole::None;
  const bool title = role() == DocuRole::Title || role() == DocuRole::PageHeader;
  auto* buttons = new QVBoxLayout;
  // This spacer and its twin below the buttons expand equally and keep the buttons centred beside
  // the view.
  buttons->addItem(new QSpacerItem(0, 0, QSizePolicy::Minimum, QSizePolicy::Expanding));
  if (user) {
    // The buffer from qPrintable lives until the end of this statement, which is enough because
    // tool() converts the name to a QString before it returns.
    editor_.columns = tool(qPrintable(QStringLiteral("docu_column_") + QString::number(columns_)), 25, "Columns", true);
    editor_.columns->setPopupMode(QToolButton::InstantPopup);
    auto* menu = new QMenu(editor_.columns);
    for (int n = 2; n <= 5; ++n) {
      QAction* a = menu->addAction(QStringLiteral("Set ") + QString::fromLatin1(kColumnWords[n - 2]) +
                                   QStringLiteral(" Columns"));
      a->setEnabled(n != columns_);
      QObject::connect(a, &QAction::triggered, a, docu_slot(a, [this, n] { table_action(0, n); }));
      // Action i stands for i + 2 columns; table_action relies on this when it disables the
      // current count.
      editor_.column_actions.push_back(a);
    }
    editor_.columns->setMenu(menu);
    buttons->addWidget(editor_.columns);
    editor_.header = tool("menu_standardtable", 25, "Use Header", true);
    editor_.header->setCheckable(true);
    editor_.header->setChecked(use_header());
    // The button has already toggled when clicked arrives, so table_action reads the new state
    // from the button and the value argument stays unused.
    QObject::connect(editor_.header, &QToolButton::clicked, editor_.header, docu_slot(editor_.header, [this] { table_action(1, 0); }));
    buttons->addWidget(editor_.header);
  }
  if (!title) {
    editor_.alignment = tool("docu_alignment", 25, nullptr, true);
    editor_.alignment->setPopupMode(QToolButton::InstantPopup);
    auto* menu = new QMenu(editor_.alignment);
    for (int p = 0; p < kAlignmentEntries; ++p) {
      QAction* a = kAlignmentTexts[p] == nullptr ? menu->addSeparator()
                                                 : menu->addAction(QString::fromLatin1(kAlignmentTexts[p]));
      if (!a->isSeparator()) {
        a->setCheckable(true);
        QObject::connect(a, &QAction::triggered, a, docu_slot(a, [this, p] { table_action(6, p); }));
      }
      // Separators are stored too, so that an action's index in the list equals its menu position.
      editor_.alignment_actions.push_back(a);
    }
    editor_.alignment->setMenu(menu);
    buttons->addWidget(editor_.alignment);
    // Needs the button and the complete action list; it also supplies the tool tip that was passed
    // as null above.
    update_alignment_menu();
    if (user) buttons->addItem(new QSpacerItem(0, 10, QSizePolicy::Minimum, QSizePolicy::Fixed));
    editor_.up = tool("arrow_up", 20, nullptr, false);
    editor_.down = tool("arrow_down", 20, nullptr, false);
    editor_.add = tool("button_add", 25, "Add Entry", true);
    editor_.remove = tool("button_remove", 25, "Remove Entry", true);
    QObject::connect(editor_.up, &QToolButton::clicked, editor_.up, docu_slot(editor_.up, [this] { table_action(2, 0); }));
    QObject::connect(editor_.down, &QToolButton::clicked, editor_.down, docu_slot(editor_.down, [this] { table_action(3, 0); }));
    QObject::connect(editor_.add, &QToolButton::clicked, editor_.add, docu_slot(editor_.add, [this] { table_action(4, 0); }));
    QObject::connect(editor_.remove, &QToolButton::clicked, editor_.remove, docu_slot(editor_.remove, [this] { table_action(5, 0); }));
    for (QToolButton* b : {editor_.up.data(), editor_.down.data(), editor_.add.data(), editor_.remove.data()})
      buttons->addWidget(b);
  }
  buttons->addItem(new QSpacerItem(0, 0, QSizePolicy::Minimum, QSizePolicy::Expanding));
  auto* view = new QTreeView;
  editor_.view = view;
  view->header()->setVisible(true);
  view->setIndentation(5);
  view->setUniformRowHeights(true);
  view->header()->setStretchLastSection(false);
  view->header()->setSectionsMovable(false);
  // Comes after the buttons and the assignment of editor_.view: without a view it returns at once,
  // and its closing refresh sets the enabled state of the buttons.
  build_model();
  auto* line = new QHBoxLayout;
  line->addWidget(view);
  line->addLayout(buttons);
  layout->addLayout(line);
}

// Replaces the item model as a whole, which a new column count calls for, and connects the new
// model and its selection again.
void DocuTable::build_model() {
  if (!editor_.view) return;
  // On a first build the pointer is null and the delete does nothing.
  delete editor_.model.data();
  auto* model = new QStandardItemModel(0, columns_, editor_.view);
  editor_.model = model;
  for (int c = 0; c < columns_; ++c)
    model->setHeaderData(c, Qt::Horizontal, QStringLiteral("Column ") + QString::number(c + 1));
  // setModel gives the view a new selection model and creates the header sections, so the resize
  // modes and the selection connection below must follow it.
  editor_.view->setModel(model);
  for (int c = 0; c < columns_; ++c) editor_.view->header()->setSectionResizeMode(c, QHeaderView::Stretch);
  selected_row_ = -1;
  QObject::connect(editor_.view->selectionModel(), &QItemSelectionModel::selectionChanged, editor_.view,
                   docu_slot(editor_.view, [this] { on_selection_changed(); }));
  // Writes an edit in the view back to its cell. refresh_editor blocks the model's signals while
  // it fills the rows, so only changes made outside a refresh arrive here.
  QObject::connect(model, &QStandardItemModel::itemChanged, model, docu_slot(model, [this](QStandardItem* item) {
                     const auto r = static_cast<std::size_t>(item->row());
                     const auto c = static_cast<std::size_t>(item->column());
                     // Item positions are checked against the stored rows, as a row may hold fewer
                     // cells than the model has columns.
                     if (r >= rows_.size() || c >= rows_[r].size()) return;
                     if (rows_[r][c]->kind() == DocuKind::TableString)
                       static_cast<DocuTableString&>(*rows_[r][c]).set_text(item->text());
                   }));
  refresh_editor();
}

// Rebuilds the view's rows from rows_, which is the master copy, and then restores the selection
// from selected_row_. Before an editor has been built it does nothing, so callers need not check.
void DocuTable::refresh_editor() {
  QStandardItemModel* model = editor_.model;
  QTreeView* view = editor_.view;
  if (model == nullptr || view == nullptr) return;
  {
    // Clearing the rows would otherwise report an empty selection, and on_selection_changed would
    // set selected_row_ to -1 before it could be restored below.
    const QSignalBlocker b1(view), b2(view->selectionModel()), b3(model);
    model->removeRows(0, model->rowCount());
    for (const DocuTableRow& row : rows_) {
      QList<QStandardItem*> items;
      for (const auto& cell : row) {
        auto* item = new QStandardItem(cell->kind() == DocuKind::TableString
                                           ? static_cast<const DocuTableString&>(*cell).text()
                                           : QString());
        // Cells that hold no text appear as blank items that cannot be edited, and read-only text
        // cells are shown but locked.
        item->setEditable(cell->kind() == DocuKind::TableString && !cell->read_only());
        items.append(item);
      }
      model->appendRow(items);
    }
    if (selected_row_ >= 0 && selected_row_ < model->rowCount()) {
      const QModelIndex index = model->index(selected_row_, 0);
      view->selectionModel()->select(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
      // Moves the keyboard position to the row; NoUpdate leaves the selection just made as it is.
      view->selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
    }
    // Called directly because the selection signal is blocked in this scope.
    on_selection_changed();
  }
  // The view missed the row changes while the model was blocked, so it is told to lay itself out
  // again. This has to stand outside the block, or the signal would be swallowed as well.
  Q_EMIT model->layoutChanged();
}

// Takes the selected row over from the view and enables the buttons that make sense for it. With
// no editor, selected_row_ keeps its value.
void DocuTable::on_selection_changed() {
  if (editor_.view != nullptr && editor_.view->selectionModel() != nullptr) {
    const QModelIndexList selected = editor_.view->selectionModel()->selectedIndexes();
    selected_row_ = selected.isEmpty() ? -1 : selected.front().row();
  }
  const bool valid = selected_row_ >= 0 && selected_row_ < static_cast<int>(rows_.size());
  // One cell with a key is enough to lock the row against removal, since keys are how the manager
  // finds the header cells it fills.
  bool keyed = false;
  if (valid)
    for (const auto& cell : rows_[static_cast<std::size_t>(selected_row_)])
      if (!cell->key().isEmpty()) keyed = true;
  if (editor_.up) editor_.up->setEnabled(valid && selected_row_ > 0);
  // With three rows, row 1 can move down, but row 2 is the last and cannot.
  if (editor_.down) editor_.down->setEnabled(valid && selected_row_ + 1 < static_cast<int>(rows_.size()));
  if (editor_.remove) editor_.remove->setEnabled(valid && !keyed);
}

// A row outside the table becomes -1, meaning no selection. The value is stored first because
// refresh_editor selects whatever selected_row_ names.
void DocuTable::select_row(int row) {
  selected_row_ = row >= 0 && row < static_cast<int>(rows_.size()) ? row : -1;
  refresh_editor();
  on_selection_changed();
}

// Single entry point for the editor's buttons and menus: 0 sets the column count, 1 the header
// row, 2 and 3 move the row up or down, 4 adds, 5 removes and 6 sets an alignment. Cases that
// break end in the refresh at the bottom; those that return have either changed nothing or
// refreshed on their own.
void DocuTable::table_action(int action, int value) {
  switch (action) {
    case 0: {
      const int n = value;
      if (n < 1) return;
      // Each row is brought to exactly n cells. Going from four columns to two destroys the last
      // two cells of each row with their text; going back adds blank ones.
      for (DocuTableRow& row : rows_) {
        if (static_cast<int>(row.size()) > n) row.resize(static_cast<std::size_t>(n));
        while (static_cast<int>(row.size()) < n)
          row.push_back(std::make_unique<DocuTableString>(QString(), QString(), false));
      }
      columns_ = n;
      if (editor_.columns) editor_.columns->setIcon(docu_icon(QStringLiteral("docu_column_") + QString::number(n)));
      for (std::size_t i = 0; i < editor_.column_actions.size(); ++i)
        if (editor_.column_actions[i]) editor_.column_actions[i]->setEnabled(static_cast<int>(i) + 2 != n);
      // Runs after rows_ and columns_ have changed, as it reads both.
      build_model();
      // The stretched column may have been cut off. With table alignment 4 and n = 3, the nested
      // call gets 9 and stores 2, the new last column; it also updates the menu and refreshes, so
      // nothing is left to do here.
      if (table_alignment_ >= n) {
        table_action(6, n + 6);
        return;
      }
      update_alignment_menu();
      refresh_editor();
      return;
    }
    case 1:
      if (editor_.header) use_header_ = editor_.header->isChecked() ? 1 : 0;
      break;
    case 2:
    case 3: {
      const int other = action == 2 ? selected_row_ - 1 : selected_row_ + 1;
      if (selected_row_ < 0 || other < 0 || other >= static_cast<int>(rows_.size())) return;
      // Swapping rows leaves the cell objects where they are, so pointers to them held elsewhere
      // stay valid.
      std::swap(rows_[static_cast<std::size_t>(selected_row_)], rows_[static_cast<std::size_t>(other)]);
      // The selection follows the moved row, so repeated clicks carry the same row on.
      selected_row_ = other;
      break;
    }
    // The new row goes to the end with one blank text cell for each column and becomes the
    // selected row.
    case 4: {
      DocuTableRow row;
      for (int c = 0; c < columns_; ++c) row.push_back(std::make_unique<DocuTableString>(QString(), QString(), false));
      rows_.push_back(std::move(row));
      selected_row_ = static_cast<int>(rows_.size()) - 1;
      break;
    }
    case 5: {
      if (selected_row_ < 0 || selected_row_ >= static_cast<int>(rows_.size())) return;
      rows_.erase(rows_.begin() + selected_row_);
      // After a removal the following row moves into the selected place. Of four rows, removing
      // row 1 selects the former row 2, while removing row 3 leaves none selected.
      if (selected_row_ >= static_cast<int>(rows_.size())) selected_row_ = -1;
      break;
    }
    case 6: {
      const int p = value;
      // The ranges do not overlap, so one choice changes either the cell or the table alignment,
      // and the separator's position 3 changes neither.
      if (p >= 0 && p <= 2) cell_alignment_ = p;
      if (p >= 4 && p <= 6) table_alignment_ = p == 4 ? -3 : p == 5 ? -2 : -1;
      if (p >= 7 && p <= 11) table_alignment_ = p - 7;
      // Rebuilt from the table alignment: each column for -3, none for -2 and -1, otherwise the
      // one column with that index.
      stretched_columns_.clear();
      if (table_alignment_ >= 0) stretched_columns_.insert(table_alignment_);
      if (table_alignment_ == -3)
        for (int c = 0; c < columns_; ++c) stretched_columns_.insert(c);
      update_alignment_menu();
      break;
    }
    default:
      return;
  }
  refresh_editor();
}

}  // namespace quorlitex
