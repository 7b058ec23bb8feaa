/*
 * Turns merge proposals into a one-sheet workbook with a rendered picture per row. run_pcc_export
 * drives the job: pcc_sheet lays out the rows as text, then each proposal is rendered and its
 * picture attached to the last cell of its row, and the finished book goes to the spreadsheet
 * writer. Rows follow input.order, whose entries are indices into the proposals. The workbook
 * refers to its pictures by path, so the working folder has to live until the writer has returned.
 * Each return path of the job finishes the observer once.
 */
#include "QuorlitexGUI/src/Standalone/GUI/reference/ConnectivityMatrixExport.h"

#include <filesystem>
#include <system_error>

#include "QuorlitexCore/src/Meta/EcadMergeSuggestions.h"
#include "QuorlitexCore/src/View/ViewFraming.h"
#include "QuorlitexGUI/src/Standalone/GUI/reference/MergeProposals.h"
#include "QuorlitexGUI/src/Standalone/GUI/screenshot/Screenshot.h"
#include "electrics/src/Entities/ElectricNet.h"
#include "foundation/logging/Logger.h"
#include "foundation/progress/ProgressObserver.h"
#include "foundation/progress/TimeUtils.h"
#include "foundation/spreadsheet/SpreadsheetWriter.h"
#include "foundation/text/QtText.h"
#include "foundation/text/TextUtils.h"

namespace quorlitex {

namespace fs = std::filesystem;
using QuorlitexCore::Meta::EcadMergeSuggestion;

namespace {

// Size given to the workbook for a picture: the 16:9 ratio of the requested 1280 x 720 rendering,
// a quarter of it in each direction.
constexpr int kPictureWidth = 320;
constexpr int kPictureHeight = 180;

void warn(const std::wstring& text) {
  if (KestUtil::Logger* logger = KestUtil::get_logger()) logger->log_warning(L"Quorlitex", text);
}

// Common base of header and body cells; pcc_sheet adds bold, wrapping and vertical alignment
// afterwards.
KestUtil::ExcelCell cell(const QString& text) {
  KestUtil::ExcelCell c;
  c.text = KestUtil::from_qstring(text);
  c.border = true;
  c.horizontal_alignment = 1;
  return c;
}

QString joined(const std::vector<std::wstring>& texts) {
  QStringList list;
  for (const std::wstring& t : texts) list << KestUtil::to_qstring(t);
  return list.join(QStringLiteral(", "));
}

// Reads the numbers that the dialog's set_user_tag stores; 0 and unknown tags give an empty cell.
QString tag_text(std::uint8_t tag) {
  if (tag == 1) return QStringLiteral("OK");
  if (tag == 2) return QStringLiteral("NOK");
  return {};
}

// Removes the folder and what it holds when the job ends, whichever way.
struct RemoveFolder {
  // Stays empty until a folder was created, and then nothing is removed. The error_code overload
  // lets a failed removal pass without an exception leaving the destructor.
  fs::path folder;
  ~RemoveFolder() {
    std::error_code ignored;
    if (!folder.empty()) fs::remove_all(folder, ignored);
  }
};

}  // namespace

// Counts up from 0 and tests the disk each time, so a name counts as taken only once its file
// exists. With numbers 0 and 1 present the answer ends in auto_generated_2.png; a picture that was
// never written leaves its number to the next call.
std::wstring unique_image_path(const std::wstring& directory) {
  const fs::path base = KestUtil::to_path(directory);
  for (unsigned long long n = 0;; ++n) {
    const std::wstring name = L"auto_generated_" + std::to_wstring(n) + L".png";
    if (!fs::exists(base / KestUtil::to_path(name))) {
      std::wstring path = directory;
      // One trailing slash is dropped so that the join below does not double it.
      if (!path.empty() && path.back() == L'/') path.pop_back();
      return path + L"/" + name;
    }
  }
}

std::wstring spreadsheet_image_path(const std::wstring& picture) {
  std::wstring path = picture;
  for (wchar_t& c : path)
    if (c == L'\\') c = L'/';
  return path;
}

bool render_suggestion_image(Screenshot& screenshot, const KestGeometry::KestMesh& mesh,
                             const QuorlitexCore::VisibilityState& state,
                             const EcadMergeSuggestion& suggestion, const std::wstring& path) {
  // The box of the visible components only: no nets.
  const KestMath::BoundingBox box = QuorlitexCore::compute_entities_bounding_box(mesh, std::vector<KestElectrics::ElectricNet>(), state);
  // The same 45 goes into field_of_view below; change both together, or the framing no longer fits
  // the picture.
  const QuorlitexCore::CameraState camera = QuorlitexCore::camera_state_for_bounding_box(box, 45.0);
  ScreenshotParameter p;
  p.file_path = spreadsheet_image_path(path);
  p.camera_position = {camera.position.x, camera.position.y, camera.position.z};
  p.camera_up = {camera.up.x, camera.up.y, camera.up.z};
  p.camera_right = {camera.right.x, camera.right.y, camera.right.z};
  p.camera_direction = {camera.direction.x, camera.direction.y, camera.direction.z};
  p.field_of_view = 45.0f;
  p.aspect_ratio = 16.0f / 9.0f;
  p.kind = GlobalBrepsHighlighted;
  p.ids = std::set<int>(suggestion.breps.begin(), suggestion.breps.end());
  p.width = 1280;
  p.height = 720;
  p.scale = 1.2;
  p.crop_to_content = true;
  return screenshot.save(p, state);
}

// Each row has eight cells, the seven proposal columns and an empty one at index 7 that
// run_pcc_export fills with the picture. A missing header label becomes an empty cell.
KestUtil::ExcelLoader::Sheet pcc_sheet(const PccExportInput& input) {
  KestUtil::ExcelLoader::Sheet sheet(L"PCC Export");
  sheet.autofit = true;
  std::vector<KestUtil::ExcelCell> header;
  for (int c = 0; c < kProposalColumns; ++c) {
    header.push_back(cell(c < input.header.size() ? input.header[c] : QString()));
    header.back().bold = true;
  }
  header.push_back(cell(QString()));
  sheet.rows.push_back(std::move(header));
  // Names are looked up by proposal index, not by row: with order {2, 0} the first body row shows
  // proposal 2 with component_names[2]. The indices must be valid for the proposals, as only the
  // names are range-checked.
  for (const std::size_t index : input.order) {
    const EcadMergeSuggestion& s = (*input.suggestions)[index];
    std::vector<KestUtil::ExcelCell> row = {
        cell(QString::fromUtf8(connection_class(static_cast<int>(s.type)).text)),
        cell(KestUtil::to_qstring(s.merged_net_name)),
        cell(joined(s.involved_ecad_nets)),
        cell(index < input.component_names.size() ? input.component_names[index] : QString()),
        cell(s.contains_overlap ? QStringLiteral("X") : QString()),
        cell(s.merge ? QStringLiteral("X") : QString()),
        cell(tag_text(s.user_tag)),
        cell(QString())};
    for (KestUtil::ExcelCell& c : row) c.vertical_alignment = 1;
    for (int c : {1, 2, 3}) row[static_cast<std::size_t>(c)].wrap_text = true;
    sheet.rows.push_back(std::move(row));
  }
  return sheet;
}

void run_pcc_export(const PccExportInput& input, Screenshot& screenshot, KestUtil::ProgressObserver& observer) {
  if (!input.temporary_directory || input.temporary_directory->empty()) {
    warn(L"No temporary working directory path set!");
    observer.finish(KestUtil::FinishState::Failed);
    return;
  }
  // Declared outside the try block so that the folder outlives it and is removed on every later
  // return.
  RemoveFolder working;
  try {
    working.folder = KestUtil::create_temporary_directory(KestUtil::to_path(*input.temporary_directory));
  } catch (const std::exception& error) {
    warn(KestUtil::utf8_to_wide(error.what()));
    observer.finish(KestUtil::FinishState::Failed);
    return;
  }
  const std::wstring folder = KestUtil::from_path(working.folder);

  KestUtil::ExcelLoader::SpreadSheet book;
  book.sheets.push_back(pcc_sheet(input));
  KestUtil::ExcelLoader::Sheet& sheet = book.sheets.front();
  observer.start_level(L"Rendering pictures", static_cast<std::int32_t>(input.order.size()));
  // Row 0 of the sheet is the header, so row r belongs to order[r - 1].
  for (std::size_t r = 1; r <= input.order.size(); ++r) {
    const EcadMergeSuggestion& s = (*input.suggestions)[input.order[r - 1]];
    // A fresh copy for each row keeps the components of earlier proposals from staying visible.
    QuorlitexCore::VisibilityState state = input.base_visibility;
    state.hide_all_components();
    for (const int c : s.involved_components)
      if (c >= 0 && static_cast<std::size_t>(c) < state.components.size())
        state.set_component_visible(static_cast<std::size_t>(c), true);
    try {
      const std::wstring picture = unique_image_path(folder);
      if (render_suggestion_image(screenshot, *input.mesh, state, s, picture))
        sheet.rows[r][7].picture = KestUtil::ExcelPicture{spreadsheet_image_path(picture), kPictureWidth, kPictureHeight};
    } catch (const std::exception& error) {
      // The row stays without a picture.
      warn(KestUtil::utf8_to_wide(error.what()));
    }
    observer.set_progress(static_cast<std::int32_t>(r));
    // Cancelling is noticed once per picture, after the current rendering has ended.
    if (observer.cancel_state().is_cancelled()) {
      observer.finish(KestUtil::FinishState::Cancelled);
      return;
    }
  }

  std::int32_t code = KestUtil::ExcelLoader::ResultCode::Success;
  try {
    code = KestUtil::ExcelLoader::write_with_excel(book, true, &observer);
  } catch (const std::exception& error) {
    warn(KestUtil::utf8_to_wide(error.what()));
    observer.finish(KestUtil::FinishState::Failed);
    return;
  }
  // Tested before the result code, so a cancelled write that returns an error code is reported as
  // Cancelled, not Failed.
  if (observer.cancel_state().is_cancelled()) {
    observer.finish(KestUtil::FinishState::Cancelled);
    return;
  }
  if (code != KestUtil::ExcelLoader::ResultCode::Success) {
    // A workbook that was not written or not shown is no success.
    warn(KestUtil::ExcelLoader::write_error_text(code));
    observer.finish(KestUtil::FinishState::Failed);
    return;
  }
  observer.finish(KestUtil::FinishState::Ok);
}

}  // namespace quorlitex
