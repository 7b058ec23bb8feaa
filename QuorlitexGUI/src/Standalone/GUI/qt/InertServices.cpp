#include "QuorlitexGUI/src/Standalone/GUI/qt/InertServices.h"

#include <QTimer>

#include "QuorlitexGUI/src/Standalone/GUI/qt/ProgressObserverQt.h"
#include "foundation/logging/Logger.h"

namespace quorlitex {

void log_not_available(const std::wstring& what) {
  if (KestUtil::Logger* logger = KestUtil::get_logger())
    logger->log_warning(L"Quorlitex", what + L" is not available in this build");
}

bool StandardTablesUIQT::open() {
  log_not_available(L"The standard-tables editor");
  return false;
}

void InertAltitudeCorrectionIO::write(const KestElectrics::AltitudeCorrection&) {
  log_not_available(L"Writing altitude-correction files");
  throw QuorlitexCore::WorkingDirectoryException(
      L"Writing altitude-correction files is not available in this build.");
}

KestElectrics::AltitudeCorrection InertAltitudeCorrectionIO::read(
    const std::wstring&, QuorlitexCore::WorkingDirectoryValidator<KestElectrics::AltitudeCorrection>&) {
  log_not_available(L"Reading altitude-correction files");
  throw QuorlitexCore::WorkingDirectoryException(
      L"Reading altitude-correction files is not available in this build.");
}

std::wstring InertAltitudeCorrectionDialog::show(bool, const std::wstring&, bool) {
  log_not_available(L"The altitude-corrections dialog");
  return {};
}

}  // namespace quorlitex
