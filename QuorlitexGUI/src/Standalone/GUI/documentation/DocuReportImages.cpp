// The manager's side of a run's pictures: the image generator wired into the manager's view
// and screenshot signals for one job, and the file operations that place the finished output.

#include <fstream>
#include <system_error>

#include "QuorlitexCore/src/Session/ActiveSession.h"
#include "QuorlitexCore/src/View/SessionView.h"
#include "QuorlitexGUI/src/Standalone/GUI/Base.h"
#include "QuorlitexGUI/src/Standalone/GUI/documentation/DocuImageGenerator.h"
#include "QuorlitexGUI/src/Standalone/GUI/documentation/DocumentationManager.h"
#include "foundation/fileformats/FileReplace.h"
#include "foundation/logging/Logger.h"
#include "foundation/text/QtText.h"
#include "foundation/text/TextUtils.h"

namespace quorlitex {

namespace fs = std::filesystem;

namespace {

fs::path path_of(const QString& path) { return KestUtil::to_path(KestUtil::from_qstring(path)); }

// The source copied into the target's folder and renamed into place.
bool copy_replacing(const fs::path& source, const fs::path& target) {
  // Binary mode passes the bytes through unchanged.
  std::ifstream in(source, std::ios::binary);
  if (!in) return false;
  const KestUtil::ReplaceResult result = KestUtil::write_file_replacing(target, [&in](KestUtil::ReplacementFile& file) {
    char buffer[1 << 16];
    // The last read usually comes up short and fails, but gcount still tells how many bytes
    // arrived. A file of 100000 bytes gives one full block of 65536, then a failed read with 34464
    // bytes, which are written before eof ends the loop. A file of exactly 65536 bytes ends on a
    // second read that brings none.
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
      if (!file.write(std::string_view(buffer, static_cast<std::size_t>(in.gcount())))) return false;
      if (in.eof()) break;
    }
    // Reaching the end also puts the stream in a failed state, so only bad() tells a real read
    // error from a normal finish.
    return !in.bad();
  });
  return static_cast<bool>(result);
}

}  // namespace

void DocumentationManager::setup_image_generator(CancelState& cancel) {
  // A generator left from an earlier run goes first, so at most one is connected to the manager's
  // slots. This happens even when no session is active and no new one is made.
  release_image_generator();
  if (active == nullptr) return;
  const bool html_or_pdf = document_type_ != DocumentType::Word;
  auto generator = std::make_unique<DocumentationImageGenerator>(Base::instance(), cancel, active->read(),
                                                                 images_folder_, layout_folder_, image_scale(),
                                                                 html_or_pdf);
  // These connections tie the generator's signals to slots of the manager; release_image_generator
  // must undo the same three.
  generator->select_view.connect(generator_view_slot);
  generator->show_path_view.connect(show_path_view);
  generator->take_screenshot.connect(take_screenshot);
  image_generator_ = std::move(generator);
  begin_automatic_content(image_generator_.get());
}

void DocumentationManager::release_image_generator() {
  if (!image_generator_) return;
  // Closes what begin_automatic_content opened in setup_image_generator, while the generator still
  // exists.
  end_automatic_content();
  DocumentationImageGenerator& generator = *image_generator_;
  if (generator.failure_count() > 0) {
    if (KestUtil::Logger* logger = KestUtil::get_logger())
      logger->log_warning(L"Quorlitex", L"Failed to write " + std::to_wstring(generator.failure_count()) +
                                            L" screenshots!");
  }
  using KestEventSystem::Connection;
  // Setup keeps no connection objects, so each is named again here by its signal and slot. That
  // has to happen before reset() destroys the signals.
  Connection<void(const QuorlitexCore::SessionView&)>{&generator.select_view, &generator_view_slot}.disconnect();
  Connection<void(QuorlitexCore::View3D::PathViewType, std::optional<int>)>{&generator.show_path_view,
                                                                           &show_path_view}
      .disconnect();
  Connection<bool(const QString&, bool, std::pair<int, int>, double)>{&generator.take_screenshot, &take_screenshot}
      .disconnect();
  image_generator_.reset();
}

// Moves the finished file to the target, by a rename where possible. A missing source returns
// false before the target is touched.
bool DocumentationManager::replace_file(const fs::path& source, const QString& target_text) {
  const fs::path target = path_of(target_text);
  std::error_code error;
  if (!fs::is_regular_file(source, error)) return false;
  // An empty folder in the way goes; a file there is replaced by the rename itself, so a
  // failed move leaves it as it was.
  const fs::file_status there = fs::symlink_status(target, error);
  // The status is that of a link itself, not of what it points to. A target that does not exist
  // may also set the error, and that is the normal case for a new document.
  if (error && there.type() != fs::file_type::not_found) return false;
  // remove() deletes a folder only when it is empty, so one with contents makes the move fail and
  // keeps them.
  if (there.type() == fs::file_type::directory && (!fs::remove(target, error) || error)) return false;
  fs::rename(source, target, error);
  if (!error) return true;
  // A rename cannot cross volumes, and only then is the file copied instead. Other errors end the
  // move here.
  if (error != std::errc::cross_device_link) return false;
  if (!copy_replacing(source, target)) return false;
  // The target is complete by now, so a source that cannot be deleted does not turn success into
  // failure.
  fs::remove(source, error);
  return true;
}

bool DocumentationManager::copy_tree(const fs::path& source, const QString& target) {
  std::error_code error;
  // The contents of source land directly in target, subfolders included. A file already there is
  // overwritten only when it is older than its counterpart, and a failure midway leaves what was
  // copied so far.
  fs::copy(source, path_of(target), fs::copy_options::recursive | fs::copy_options::update_existing, error);
  return !error;
}

}  // namespace quorlitex
