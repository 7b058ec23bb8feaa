#pragma once
// The "PCB Components" group of the board import options dialog: how components are shown,
// and for the detailed representation which component file stands for each footprint and
// part name pair, matched by name or from a matching file, or typed with completion.

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "KestECAD/src/ModelMatching/OdbNameMatching.h"

class QCompleter;
class QStringListModel;
class QWidget;
class SortableModel;
class Ui_OdbImportOptionsUI;

namespace KestECAD {
class EdaNameMatchings;
}

namespace quorlitex {

class FileDialog;
class Options;
class QtFactory;
class OdbImportOptionsDialogQtFolding;

using NameMatchingReader = std::function<KestECAD::EdaNameMatchings(const std::wstring&)>;

// File filter and reader for the "Match by" selection text: "CSV" (CSV or .xlsx; .xls is
// refused), "Cadence" (XML), "Altium" (PcbDoc); an empty filter and no reader otherwise.
std::pair<QString, NameMatchingReader> get_file_formats_and_name_matching_function(const QString& selection);

class OdbImportOptionsDialogQtComponentSection {
 public:
  // Asks how to match when entries are matched already: nothing (cancelled), 0 fill missing
  // data only, 1 clear and re-match all. The radio-button dialog unless replaced.
  using MatchQuestion = std::function<std::optional<int>()>;

  OdbImportOptionsDialogQtComponentSection(KestECAD::OdbImportOptions& options, Options* option_store,
                                           Ui_OdbImportOptionsUI& form, QWidget* dialog, QtFactory& factory,
                                           OdbImportOptionsDialogQtFolding& folding,
                                           std::unique_ptr<KestECAD::OdbNameMatching> matching, FileDialog& files);
  ~OdbImportOptionsDialogQtComponentSection();

  void refresh();
  // "Search and Match".
  void search_and_match();
  // "Load File" after the file was chosen: asks how to match, reads, applies.
  void load_matching_file(const std::wstring& path);
  // Warns of the entries the file could not give, applies the rest to unmatched entries.
  void apply_matchings(const KestECAD::EdaNameMatchings& matchings);
  void set_match_question(MatchQuestion question) { ask = std::move(question); }

  SortableModel& model() { return *table; }
  QCompleter& completer() { return *names; }
  KestECAD::OdbNameMatching& matching() { return *name_matching; }

 private:
  void set_representation(int value);
  void rebuild_table();
  void update_rows();
  void refill_completer();
  bool ask_how_to_match();
  void choose_matching_file();
  QWidget* make_editor(std::size_t entry);

  KestECAD::OdbImportOptions& options;
  Options* option_store;
  Ui_OdbImportOptionsUI& form;
  QWidget* dialog;
  QtFactory& factory;
  OdbImportOptionsDialogQtFolding& folding;
  FileDialog& files;
  std::unique_ptr<KestECAD::OdbNameMatching> name_matching;
  std::unique_ptr<SortableModel> table;
  QCompleter* names = nullptr;  // child of the dialog
  QStringListModel* name_list = nullptr;
  MatchQuestion ask;
  QObject context;
};

}  // namespace quorlitex
