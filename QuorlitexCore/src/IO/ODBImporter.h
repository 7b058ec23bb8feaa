#pragma once
// Reads PCB jobs for the board import; the IO controller holds it for that import, whose
// reading operation comes with it.

#include <string>

namespace KestECAD {
struct OdbLoaderResult;
}
namespace KestUtil {
class ProgressObserver;
class Unzipper;
}  // namespace KestUtil

namespace QuorlitexCore {
class OptionsAccess;
}

namespace QuorlitexCore::IO {

class ODBImporter {
 public:
  virtual ~ODBImporter() = default;
  // The board of the job at `source`; `time` collects the time spent in dialogs. Without a
  // reader of board jobs the result is incomplete, which the caller takes as a failure.
  virtual KestECAD::OdbLoaderResult import(const std::wstring& source, const OptionsAccess& options,
                                           long& time, KestUtil::Unzipper& unzipper,
                                           KestUtil::ProgressObserver& observer);
};

}  // namespace QuorlitexCore::IO
