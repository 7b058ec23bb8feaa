#include "QuorlitexGUI/src/Standalone/GUI/qt/InertServices.h"

#include <QTimer>

#include "QuorlitexGUI/src/Standalone/GUI/qt/ProgressObserverQt.h"
#include "foundation/logging/Logger.h"

namespace quorlitex {

void log_not_available(const std::wstring& what) {
  if (KestUtil::Logger* logger = KestUtil::get_logger())
    logger->log_warning(L"Quorlitex", what + L" is not available in this build");
}

InertDialog::InertDialog(QWidget* parent, std::shared_ptr<ProgressObserverFactoryQt> progress,
                         FileDialog& file_dialog, std::wstring what)
    : QDialog(parent), progress(std::move(progress)), file_dialog(file_dialog), what(std::move(what)) {
  setWindowTitle(QStringLiteral(" "));
}

bool InertDialog::open_dialog() {
  log_not_available(what);
  return false;
}

DocumentationManager::DocumentationManager(QWidget* parent, std::shared_ptr<ProgressObserverFactoryQt> progress,
                                           FileDialog& file_dialog)
    : InertDialog(parent, std::move(progress), file_dialog, L"The documentation") {}

std::optional<std::filesystem::path> InertUnzipper::unzip(const std::filesystem::path&) {
  log_not_available(L"Unpacking archives");
  return std::nullopt;
}

}  // namespace quorlitex
