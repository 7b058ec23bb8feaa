#pragma once
// The content that the session gives the elements with a role when a report is written: the
// abstract and the table of contents are written directly; the other roles build a temporary
// tree of report elements (here or by a content builder) that the element writers write.

#include <QString>

#include <functional>
#include <memory>
#include <vector>

#include "QuorlitexGUI/src/Standalone/GUI/documentation/DocuElements.h"
#include "QuorlitexGUI/src/Standalone/GUI/documentation/builders/PathFamilySection.h"
#include "QuorlitexGUI/src/Standalone/GUI/documentation/writers/ReportOutput.h"

namespace QuorlitexCore {
class OptionsAccess;
}

namespace quorlitex {

class DocumentationImageGenerator;
struct ReportContext;

// What the automatic content reads of the documentation run besides the session.
struct AutomaticContentInputs {
  const QuorlitexCore::OptionsAccess* options = nullptr;  // the path filter and comparisons
  DocumentationMode mode = DocumentationMode::Custom;
  bool table_of_contents = false;  // the "Table of Contents" check exists and is checked
  bool minor_as_violation = true;  // false when minor violations are shown as OK
  DocumentationImageGenerator* generator = nullptr;  // the run's pictures; null: sections with pictures are left out
  FileDialog* file_dialog = nullptr;
  // Restores the 3D view's camera from the session (after the electric nets section).
  std::function<void()> restore_camera;
};

// The content of one element: sections written in order, then destroyed.
struct AutomaticContent {
  // The role is not automatic (or the picture was supplied): the element writes itself.
  bool element_writes = false;
  // Role 8: the picture the image element writes.
  QString picture;
  std::vector<std::unique_ptr<DocuSection>> sections;
};

// The content of `role` for an element (payload as its writer passes it). A set cancel flag
// gives nothing; a section that lacks what it needs (a standard-table context, its option
// children, a picture generator) is left out with a line on "Quorlitex".
AutomaticContent build_automatic_content(const AutomaticContentInputs& inputs, const ReportContext& report,
                                         DocuCancel& cancel, DocumentType output, DocuRole role,
                                         const DocuPayload& payload);

// Writes the content of `role`; true when the element must write itself. The abstract and
// the table of contents are written here directly.
bool write_automatic_content(const AutomaticContentInputs& inputs, const ReportContext& report, DocuCancel& cancel,
                             ReportOutput& writer, DocumentType output, DocuRole role, const DocuPayload& payload);

// True for the roles whose content replaces the element's own output (all but role 8 of the
// roles with content).
bool replaces_element(DocuRole role);

// The abstract (role 9) and the table of contents (role 13) into the output.
void write_abstract(ReportOutput& writer, DocumentType output, const QString& text);
void write_table_of_contents(ReportOutput& writer, DocumentType output);

// The option children of a group, read by position: a check's state, a combo's index, a
// selection itself; false, 0 or null for a missing or other child.
bool option_check(const DocuSection& group, std::size_t index);
int option_combo(const DocuSection& group, std::size_t index);
const DocuSelection* option_selection(const DocuSection& group, std::size_t index);

// The options of the "Creepage and Clearance Paths" group by its number of children (older
// layouts have fewer); the element's name is not set.
struct PathsGroupOptions {
  bool compact = false;
  bool use_clusters = false;
  // The rest as the path sections take them (name, minor_as_violation and the voltage left to
  // the run).
  PathSectionOptions section;
};
PathsGroupOptions read_paths_group_options(const DocuSection& group);

}  // namespace quorlitex
