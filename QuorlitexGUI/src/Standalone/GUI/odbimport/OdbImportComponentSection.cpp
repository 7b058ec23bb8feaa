/*
 * Runs the component part of the import options dialog: a table with one row per entry of
 * `options.component_matchings`, whose last column is an editor for the component file. Each row
 * stores its entry's index, so editing and updating still reach the right entry after the user
 * sorts the table. Matches come from typing, from a search over the known component files or from
 * a matching file; the latter two change the options through `name_matching` and then call
 * `refresh` to bring the widgets in line. The completer offers the names found by the last scan,
 * so it is refilled after scanning.
 */
#include "QuorlitexGUI/src/Standalone/GUI/odbimport/OdbImportComponentSection.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QHeaderView>
#include <QStandardItemModel>
#include <QStringListModel>

#include <algorithm>
#include <stdexcept>

#include "KestECAD/src/ModelMatching/EdaNameMatchings.h"
#include "KestECAD/src/ModelMatching/PcbDocComponentModels.h"
#include "KestECAD/src/ModelMatching/Step3DMappingXml.h"
#include "KestECAD/src/PcbDoc/PcbDocImport.h"
#include "QuorlitexGUI/src/Standalone/GUI/qt/Dialogs.h"
#include "QuorlitexGUI/src/Standalone/GUI/odbimport/MatchingTables.h"
#include "QuorlitexGUI/src/Standalone/GUI/odbimport/OdbImportOptionsSections.h"
#include "QuorlitexGUI/src/Standalone/GUI/options/Options.h"
#include "QuorlitexGUI/src/Standalone/GUI/qt/FileDialog.h"
#include "QuorlitexGUI/src/Standalone/GUI/qt/QtFactory.h"
#include "QuorlitexGUI/src/Standalone/GUI/controls/CustomWidgets.h"
#include "foundation/fileformats/XmlImport.h"
#include "foundation/logging/Logger.h"
#include "ui_OdbImportOptionsUI.h"

namespace quorlitex {
namespace {

// The first role holds the row's index in `options.component_matchings`, the second a pointer to
// the row's editor, which the item does not own.
constexpr int kEntryRole = Qt::UserRole + 1;
constexpr int kEditorRole = Qt::UserRole + 2;

QString to_q(const std::wstring& text) { return QString::fromStdWString(text); }

// Null when the item has no editor stored, which callers have to expect.
QWidget* editor_of(const QStandardItem& item) {
  return qobject_cast<QWidget*>(item.data(kEditorRole).value<QObject*>());
}

}  // namespace

// Looks for a word in the visible text of the selection, with letter case, and the first hit
// decides. The result pairs the file dialog's filter with the function that reads such a file; an
// unknown selection gives an empty filter and an empty reader.
std::pair<QString, NameMatchingReader> get_file_formats_and_name_matching_function(const QString& selection) {
  if (selection.contains("CSV"))
    return {"Supported (*.xlsx *.xls *.csv);;Excel Spreadsheet (*.xlsx *.xls);;Comma-separated values (*.csv)",
            read_table_matchings};
  if (selection.contains("Cadence"))
    return {"Cadence XML (*.xml)", [](const std::wstring& path) {
              return KestECAD::read_step_3d_mapping_xml(KestUtil::XmlImport::create(path));
            }};
  if (selection.contains("Altium"))
    return {"Altium PcbDoc (*.PcbDoc)", [](const std::wstring& path) {
              return KestECAD::read_pcb_doc_component_models(KestECAD::make_pcb_doc_import(path));
            }};
  return {QString(), NameMatchingReader()};
}

// The options, form, factory, folding and file dialog are kept as references and must outlive this
// object. The signal handlers capture `this`, so they depend on it as well.
OdbImportOptionsDialogQtComponentSection::OdbImportOptionsDialogQtComponentSection(
    KestECAD::OdbImportOptions& options, Options* option_store, Ui_OdbImportOptionsUI& form, QWidget* dialog,
    QtFactory& factory, OdbImportOptionsDialogQtFolding& folding, std::unique_ptr<KestECAD::OdbNameMatching> matching,
    FileDialog& files)
    : options(options), option_store(option_store), form(form), dialog(dialog), factory(factory), folding(folding),
      files(files), name_matching(std::move(matching)) {
  // Rows sort by their texts (the component column by its editor's), unsorted by entry order.
  table = std::make_unique<SortableModel>(
      form.components_tree->header(), [](bool sorting, const QStandardItem& a, const QStandardItem& b) {
        // Entry order is the order of `options.component_matchings`, which brings back the
        // original sequence when sorting is switched off.
        if (!sorting) return a.data(kEntryRole).toUInt() < b.data(kEntryRole).toUInt();
        // The items of the component column have no text of their own; what the user sees there is
        // in the editor. A missing editor sorts as empty text.
        if (a.column() == 2) {
          const auto* ea = qobject_cast<QLineEdit*>(editor_of(a));
          const auto* eb = qobject_cast<QLineEdit*>(editor_of(b));
          return (ea ? ea->text() : QString()) < (eb ? eb->text() : QString());
        }
        return a.text() < b.text();
      });
  // Both objects belong to the dialog through their parent, so they are not deleted here.
  name_list = new QStringListModel(dialog);
  names = new QCompleter(dialog);
  // Gives 0 to fill only the missing files, 1 to clear and match again, and nothing when the
  // dialog was dismissed or no button was chosen. `ask_how_to_match` relies on these numbers,
  // which follow the order of the labels.
  ask = [this]() -> std::optional<int> {
    const auto question = this->factory.dialog_elements_factory().CreateRadioButtonsDialog(
        this->dialog, "Matching Results", {"Fill Missing Data Only", "Clear and Re-Match All"});
    question->exec();
    const int choice = question->result();
    if (!question->accepted() || choice < 0) return std::nullopt;
    return choice;
  };

  // The option store may be null; the button for opening the components folder then stays without
  // an action from here.
  if (option_store != nullptr) option_store->registerAssetDirectoryOpen(form.components_open, Options::Components);
  table->setColumnCount(3);
  table->setHorizontalHeaderLabels({"ODB++ Footprint Name", "ODB++ Part Name", "ECAD Component (.qxe)"});
  form.components_tree->setModel(table.get());
  for (int c = 0; c < 3; ++c) form.components_tree->header()->setSectionResizeMode(c, QHeaderView::Stretch);
  OdbImportOptionsDialogQtFolding::set_foldable(form.group_components, form.fold_components);

  // The scan has to precede `refill_completer` below, which copies the names it found.
  name_matching->load_settings();
  name_matching->scan_component_files();

  // Declares the order that `refill_completer` sorts by; the two have to agree.
  names->setModelSorting(QCompleter::CaseInsensitivelySortedModel);
  names->setCaseSensitivity(Qt::CaseInsensitive);
  names->setCompletionMode(QCompleter::PopupCompletion);
  // Finds the typed text anywhere in a name, so "0402" also offers "cap_0402_x7r".
  names->setFilterMode(Qt::MatchContains);
  names->setWrapAround(true);
  names->popup()->setProperty("completer", true);
  names->setModel(name_list);
  refill_completer();

  // `context` is the receiver of these connections, so they end when it is destroyed and the
  // lambdas are not called afterwards.
  QObject::connect(form.part_naming, &QComboBox::currentIndexChanged, &context,
                   [this](int index) { this->options.part_naming = index; });
  QObject::connect(form.components_detailed, &QComboBox::currentIndexChanged, &context,
                   [this](int index) { set_representation(index); });
  QObject::connect(form.component_name_checkbox, &QCheckBox::stateChanged, &context,
                   [this](int state) { this->options.import_component_names = state == Qt::Checked; });
  // Index 0 is the search by name and the others are matching files. `refresh` applies the same
  // rule, because no signal comes while the index stays the same.
  QObject::connect(form.components_match_selection, &QComboBox::currentIndexChanged, &context, [this](int index) {
    this->form.components_match_name_frame->setVisible(index == 0);
    this->form.components_match_file_frame->setVisible(index != 0);
  });
  QObject::connect(form.components_match_file, &QPushButton::clicked, &context, [this] { choose_matching_file(); });
  QObject::connect(form.components_match_name, &QPushButton::clicked, &context, [this] { search_and_match(); });
  QObject::connect(form.components_match_name_options, &QToolButton::clicked, &context,
                   [this] { name_matching->edit_options(); });
  QObject::connect(form.fold_components, &QToolButton::clicked, &context, [this] {
    this->folding.toggle(this->form.group_components, this->form.frame_components, this->form.fold_components);
  });
}

OdbImportOptionsDialogQtComponentSection::~OdbImportOptionsDialogQtComponentSection() {
  // The view does not own the table model, which dies with this object while the form may live on.
  // A model set by someone else in the meantime is left alone.
  if (form.components_tree->model() == table.get()) form.components_tree->setModel(nullptr);
}

// Writes the options into the widgets. Call it after changing the options from code, since the
// widgets do not follow them by themselves.
void OdbImportOptionsDialogQtComponentSection::refresh() {
  form.components_detailed->setCurrentIndex(options.component_representation);
  // Called directly as well, because setting an index the box already has emits no signal and the
  // frames would keep their old visibility.
  set_representation(options.component_representation);
  // Item 0 is the detailed representation, which can be picked only while there are entries to
  // match.
  if (auto* items = qobject_cast<QStandardItemModel*>(form.components_detailed->model()))
    if (QStandardItem* detailed = items->item(0)) detailed->setEnabled(name_matching->has_entries());
  form.part_naming->setCurrentIndex(options.part_naming);
  form.component_name_checkbox->setChecked(options.import_component_names);
  // With an unchanged number of entries the rows and their editors stay, and only the component
  // texts are renewed; a different number needs new rows.
  if (static_cast<std::size_t>(table->rowCount()) == options.component_matchings.size())
    update_rows();
  else
    rebuild_table();
  const bool by_name = form.components_match_selection->currentIndex() == 0;
  form.components_match_name_frame->setVisible(by_name);
  form.components_match_file_frame->setVisible(!by_name);
}

// Value 0 shows the detailed frame. Value 1 shows the simplified group, but only when there are no
// entries to match. The spacer is updated last because it follows what is visible.
void OdbImportOptionsDialogQtComponentSection::set_representation(int value) {
  options.component_representation = value;
  form.components_simplified_group->setVisible(value == 1 && !name_matching->has_entries());
  form.components_detailed_frame->setVisible(value == 0);
  folding.update_spacer();
}

// The editor keeps `entry` by value, so it writes to the same matching wherever sorting moves its
// row.
QWidget* OdbImportOptionsDialogQtComponentSection::make_editor(std::size_t entry) {
  auto* editor = new CompleterEdit(dialog);
  // Takes the focus by click or Tab but not by the mouse wheel, so scrolling over the table does
  // not move the focus into an editor.
  editor->setFocusPolicy(Qt::StrongFocus);
  factory.register_widget(editor);
  editor->setPlaceholderText("Search");
  editor->setText(to_q(options.component_matchings[entry].component_file));
  editor->setCompleter(names);
  QObject::connect(editor, &CompleterEdit::clicked, &context, [this, editor] {
    // One completer serves all the editors, so it must be given this editor's text before it
    // opens. An empty text lists all names.
    names->setCompletionPrefix(editor->text());
    names->complete();
  });
  QObject::connect(editor, &QLineEdit::editingFinished, &context, [this, editor, entry] {
    // The list may have become shorter since this editor was made, in which case the index no
    // longer names an entry.
    if (entry >= options.component_matchings.size()) return;
    KestECAD::ComponentMatching& match = options.component_matchings[entry];
    const std::wstring text = editor->text().toStdWString();
    if (text.empty()) {
      KestECAD::OdbNameMatching::set_component_file(match, L"");
    } else if (const auto found = name_matching->find(text)) {
      // Stores the name that `find` returned rather than the typed text, so the entry holds a
      // known component file.
      KestECAD::OdbNameMatching::set_component_file(match, *found);
    } else {
      // An unknown name is not accepted: the editor goes back to the stored file, with its signals
      // blocked so that the correction is not taken for a new input.
      const QSignalBlocker quiet(editor);
      editor->setText(to_q(match.component_file));
    }
  });
  return editor;
}

void OdbImportOptionsDialogQtComponentSection::rebuild_table() {
  if (table->rowCount() > 0) {
    const QSignalBlocker quiet(table.get());
    table->removeRows(0, table->rowCount());
  }
  for (std::size_t i = 0; i < options.component_matchings.size(); ++i) {
    const KestECAD::ComponentMatching& match = options.component_matchings[i];
    // The third item stays empty, since the editor placed over it shows the component file.
    QList<QStandardItem*> row{new QStandardItem(to_q(match.footprint_name)), new QStandardItem(to_q(match.part_name)),
                              new QStandardItem()};
    for (QStandardItem* item : row) {
      // Footprint and part names come from the board and are only displayed; the component column
      // is changed through its editor.
      item->setEditable(false);
      item->setData(static_cast<unsigned>(i), kEntryRole);
    }
    // The row must be in the model before `indexFromItem` can give a valid index for the editor.
    // The model owns the items from here on, and the view takes over the editor.
    table->appendRow(row);
    QWidget* editor = make_editor(i);
    row[2]->setData(QVariant::fromValue<QObject*>(editor), kEditorRole);
    form.components_tree->setIndexWidget(table->indexFromItem(row[2]), editor);
  }
}

void OdbImportOptionsDialogQtComponentSection::update_rows() {
  for (int r = 0; r < table->rowCount(); ++r) {
    const QStandardItem* item = table->item(r, 2);
    auto* editor = qobject_cast<QLineEdit*>(editor_of(*item));
    // After sorting, row r need not show entry r, so the index comes from the item.
    const unsigned entry = item->data(kEntryRole).toUInt();
    // Rows without an editor, or whose entry no longer exists, are passed over.
    if (editor == nullptr || entry >= options.component_matchings.size()) continue;
    // Keeps the new text from being signalled as if the user had changed it.
    const QSignalBlocker quiet(editor);
    editor->setText(to_q(options.component_matchings[entry].component_file));
    editor->setCompleter(names);
  }
}

void OdbImportOptionsDialogQtComponentSection::refill_completer() {
  QStringList list;
  for (const std::wstring& name : name_matching->component_files()) list << to_q(name);
  std::sort(list.begin(), list.end(),
            [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
  name_list->setStringList(list);
}

// Returns whether matching may go on. Without a single assigned file there is nothing to lose, so
// the question is skipped. Otherwise dismissing it gives false, choice 0 keeps the present matches
// and choice 1 clears them first.
bool OdbImportOptionsDialogQtComponentSection::ask_how_to_match() {
  const auto& entries = options.component_matchings;
  if (std::none_of(entries.begin(), entries.end(), [](const auto& e) { return !e.component_file.empty(); }))
    return true;
  const std::optional<int> choice = ask();
  if (!choice) return false;
  if (*choice == 1) name_matching->clear_matches();
  return true;
}

// Scans before matching so that files added since the dialog opened take part, and refills the
// completer so that they can be typed as well.
void OdbImportOptionsDialogQtComponentSection::search_and_match() {
  if (!ask_how_to_match()) return;
  name_matching->scan_component_files();
  name_matching->match_all();
  refill_completer();
  refresh();
}

// Only the filter is used here; `load_matching_file` looks the reader up again from the same
// selection.
void OdbImportOptionsDialogQtComponentSection::choose_matching_file() {
  const auto [filter, reader] = get_file_formats_and_name_matching_function(form.components_match_selection->currentText());
  const std::optional<QString> path = files.getOpenFileName("Choose a matching file", filter, FileDialog::Kind::EdaFile);
  // The file dialog was cancelled, so the matches stay untouched.
  if (!path) return;
  load_matching_file(path->toStdWString());
}

void OdbImportOptionsDialogQtComponentSection::load_matching_file(const std::wstring& path) {
  try {
    const auto [filter, reader] = get_file_formats_and_name_matching_function(form.components_match_selection->currentText());
    if (!ask_how_to_match()) return;
    // The reader reports an unusable file by an exception, such as the refusal of .xls by
    // `read_table_matchings`. It is caught below and its text logged, and the dialog stays usable.
    apply_matchings(reader(path));
  } catch (const std::exception& e) {
    KestUtil::get_logger()->log_info(L"Quorlitex", QString::fromUtf8(e.what()).toStdWString());
  }
}

void OdbImportOptionsDialogQtComponentSection::apply_matchings(const KestECAD::EdaNameMatchings& matchings) {
  // Rows that could not be interpreted are only counted in a warning; the remaining matchings are
  // still applied.
  if (const std::size_t invalid = matchings.invalid_count(); invalid > 0)
    KestUtil::get_logger()->log_warning(
        L"Quorlitex", std::to_wstring(invalid) +
                          L" available matchings from footprint to MCAD model could not be interpreted correctly!");
  name_matching->apply_name_matchings(matchings);
  refresh();
}

}  // namespace quorlitex
