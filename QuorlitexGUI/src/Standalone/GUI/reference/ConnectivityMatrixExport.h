#pragma once
// The merge proposals of the physical connectivity check as a workbook: one row per proposal
// with a ray-traced picture of its conductors, shown by the desktop's spreadsheet program.

#include <QStringList>

#include <optional>
#include <string>
#include <vector>

#include "QuorlitexCore/src/View/VisibilityState.h"
#include "foundation/spreadsheet/ExcelModel.h"

namespace KestGeometry {
class KestMesh;
}
namespace KestUtil {
class ProgressObserver;
}
namespace QuorlitexCore::Meta {
struct EcadMergeSuggestion;
}

namespace quorlitex {

class Screenshot;

// What the export reads; the proposals and the base view do not change while it runs.
struct PccExportInput {
  const std::vector<QuorlitexCore::Meta::EcadMergeSuggestion>* suggestions = nullptr;
  const KestGeometry::KestMesh* mesh = nullptr;  // the session's model
  std::vector<std::size_t> order;          // display order
  QStringList header;                      // the dialog's seven header labels
  std::vector<QString> component_names;    // per proposal
  QuorlitexCore::VisibilityState base_visibility;
  std::optional<std::wstring> temporary_directory;
};

// "auto_generated_<n>.png" in the directory for the smallest n naming no file.
std::wstring unique_image_path(const std::wstring& directory);
// The picture path as the workbook writer takes it: the file-system path with forward slashes.
std::wstring spreadsheet_image_path(const std::wstring& picture);
// The proposal's components with its conductors highlighted, 1280 x 720; false when no
// picture was written.
bool render_suggestion_image(Screenshot& screenshot, const KestGeometry::KestMesh& mesh,
                             const QuorlitexCore::VisibilityState& state,
                             const QuorlitexCore::Meta::EcadMergeSuggestion& suggestion, const std::wstring& path);

// The sheet "PCC Export" with header and body cells but no pictures.
KestUtil::ExcelLoader::Sheet pcc_sheet(const PccExportInput& input);

// The export job: pictures into a working folder under the temporary directory (removed at
// the end), the workbook written and shown. Finishes the observer with Ok only when the
// workbook was written and shown; Cancelled on cancel, Failed otherwise (logged).
void run_pcc_export(const PccExportInput& input, Screenshot& screenshot, KestUtil::ProgressObserver& observer);

}  // namespace quorlitex
