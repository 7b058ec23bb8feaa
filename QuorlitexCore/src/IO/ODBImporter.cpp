/*
 * Base reader of board jobs: import leaves its arguments unused and returns a value-initialized
 * result on each call.
 */
#include "QuorlitexCore/src/IO/ODBImporter.h"

#include "KestECAD/src/Board/OdbLoaderResult.h"

namespace QuorlitexCore::IO {

KestECAD::OdbLoaderResult ODBImporter::import(const std::wstring&, const OptionsAccess&, long&,
                                              KestUtil::Unzipper&, KestUtil::ProgressObserver&) {
  return {};
}

}  // namespace QuorlitexCore::IO
