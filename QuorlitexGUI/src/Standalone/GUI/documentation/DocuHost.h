#pragma once
// What the element editors ask of the documentation manager. The manager registers itself
// while it lives; without it the editors ask nothing and refuse what needs it.

#include <QPointer>
#include <QString>

#include <optional>
#include <type_traits>
#include <utility>

#include "QuorlitexGUI/src/Standalone/GUI/documentation/DocuElements.h"
#include "QuorlitexGUI/src/Standalone/GUI/documentation/writers/ReportOutput.h"

class QIcon;
class QObject;
class QWidget;

namespace QuorlitexCore {
class ActiveSession;
}

namespace quorlitex {

class DocuTable;

class DocuHost {
 public:
  virtual ~DocuHost() = default;
  virtual QString default_section_name(DocuKind kind) const = 0;
  virtual bool is_name_available(DocuKind kind, const QString& name) const = 0;
  virtual void move_element(DocuSection* source, DocuAbstract* element, DocuSection* target) = 0;
  virtual void update_move_menus() = 0;
  virtual void apply_document_setting(DocuRole role, int value) = 0;
  virtual bool is_predefined_table(const DocuTable* table) const = 0;
  // "Reset Automatic Values" of a table.
  virtual void reset_table(DocuTable* table) = 0;
  virtual QString images_folder() const = 0;
  // The documentation dialog: parent of the questions and messages of the editors.
  virtual QWidget* dialog() = 0;
  // The text-input dialog; empty when cancelled.
  virtual std::optional<QString> ask_text(const QString& label, const QString& initial) = 0;
  // A refusal the user must see: logged at level info and queued as a message box.
  virtual void refuse(const QString& message) = 0;
  // The session the selection lists are built from; null when there is none.
  virtual const QuorlitexCore::ActiveSession* session() const = 0;
  // False when minor violations are shown as OK in the report.
  virtual bool report_minor_violations() const { return true; }
  // Writes the automatic content of an element's role; false suppresses the element's own
  // output. A host without automatic content writes nothing and lets the element write.
  virtual bool write_automatic_content(DocuCancel& cancel, ReportOutput& writer, DocumentType output, DocuRole role,
                                       const DocuPayload& payload);
};

DocuHost* docu_host();
// The registered host's automatic content of `role`; true (the element writes) without a host.
bool write_automatic_content(DocuCancel& cancel, ReportOutput& writer, DocumentType output, DocuRole role,
                             const DocuPayload& payload);
void set_docu_host(DocuHost* host);

// The editor's icon of a name, from the application's resources when they exist.
QIcon docu_icon(const QString& name);

// Builds an element's row into `layout` (nothing for hidden elements).
void build_row(DocuAbstract& element, QVBoxLayout* layout);
void set_arrows_enabled(DocuAbstract& element, bool up, bool down);
void toggle_included(DocuAbstract& element);
// Sets the name and rebuilds the row label.
void set_element_name(DocuAbstract& element, const QString& name);
QString row_label(const DocuAbstract& element);
void refresh_move_menu(DocuAbstract& element, const DocuChapterList& chapters, const DocuElementList& top_level);

// Called inside a catch block: logs the exception on "Quorlitex" and disables the control
// whose handler failed.
void docu_slot_failed(QObject* control);

// A handler of a control's signal that no exception leaves; it takes the signal's arguments
// when it can use them.
template <class F>
auto docu_slot(QObject* control, F handler) {
  return [control = QPointer<QObject>(control), handler = std::move(handler)](auto&&... args) {
    try {
      if constexpr (std::is_invocable_v<const F&, decltype(args)...>)
        handler(std::forward<decltype(args)>(args)...);
      else
        handler();
    } catch (...) {
      docu_slot_failed(control.data());
    }
  };
}

}  // namespace quorlitex
