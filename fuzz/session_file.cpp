// A session file opened as the program opens it: the IO controller's open_session with the
// real block readers, then the checks, repairs and refresh after loading, the ray scene and
// the standard tables.
//
// Checks: opening either gives a session or fails with CoreOperationError (a cancel cannot
// happen here); nothing else escapes, nothing reads outside its memory, no allocation fails
// on a damaged size, and a session that opened can be written again.

#include <cstdint>
#include <exception>
#include <memory>
#include <new>
#include <sstream>

#include "QuorlitexCore/src/Core/CoreOperationException.h"
#include "QuorlitexCore/src/IO/IOControllerImpl.h"
#include "QuorlitexCore/src/IO/SessionFile.h"
#include "QuorlitexCore/src/Session/OptionsAccess.h"
#include "QuorlitexCore/src/Session/Session.h"
#include "QuorlitexCore/src/Session/StandardTableList.h"
#include "foundation/logging/Logger.h"
#include "foundation/progress/ProgressObserver.h"
#include "fuzz/FuzzSupport.h"
#include "QuorlitexCore/tests/QuietObserver.h"

using namespace QuorlitexCore;
using QuorlitexFuzz::require;

namespace {

class DefaultOptions final : public OptionsAccess {};

IO::IOControllerImpl& controller() {
  static const bool quiet = [] {
    KestUtil::set_logger(std::make_unique<KestUtil::NullLogger>());
    return true;
  }();
  (void)quiet;
  static std::unique_ptr<IO::IOControllerImpl> c = IO::make_io_controller(
      std::make_unique<SessionFactoryImpl>(), nullptr, nullptr, nullptr, SupportedFileTypes(),
      nullptr, nullptr);
  return *c;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  IO::IOControllerImpl& io = controller();
  const auto& path = QuorlitexFuzz::input_file(data, size, ".qxs3");
  StandardTableList tables;
  QuorlitexCoreTest::InlineObserver observer;
  DefaultOptions options;
  std::unique_ptr<Session> session;
  try {
    session = io.open_session(path, tables, observer, options);
  } catch (const CoreOperationError&) {
    return 0;
  } catch (const std::bad_alloc&) {
    require(false, "allocation failed on a damaged session file");
  } catch (const std::exception&) {
    require(false, "opening a session let an exception other than CoreOperationError escape");
  }
  require(session != nullptr, "open_session returned no session without an error");

  std::ostringstream out(std::ios::out | std::ios::binary);
  try {
    IO::serialize(out, *session, KestUtil::never_cancel);
  } catch (const std::exception&) {
    require(false, "a session that opened could not be written again");
  }
  return 0;
}
