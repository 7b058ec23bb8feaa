/*
 * Writes one warning naming what is not available, and stays silent when there is no logger.
 */
#include "QuorlitexGUI/src/Standalone/GUI/qt/InertServices.h"

#include "foundation/logging/Logger.h"

namespace quorlitex {

void log_not_available(const std::wstring& what) {
  if (KestUtil::Logger* logger = KestUtil::get_logger())
    logger->log_warning(L"Quorlitex", what + L" is not available in this build");
}

}  // namespace quorlitex
