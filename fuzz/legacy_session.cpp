// An old session file opened as the program opens it: load_qxs2 over the file.
//
// Checks: the load either gives a legacy session or null; nothing escapes, nothing reads
// outside its memory, and no allocation fails on a damaged count.

#include <cstdint>
#include <exception>
#include <memory>
#include <new>

#include "QuorlitexCore/src/IO/LegacySessionReader.h"
#include "QuorlitexCore/src/Session/Session.h"
#include "foundation/logging/Logger.h"
#include "fuzz/FuzzSupport.h"

using namespace QuorlitexCore;
using QuorlitexFuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool quiet = [] {
    KestUtil::set_logger(std::make_unique<KestUtil::NullLogger>());
    return true;
  }();
  (void)quiet;
  static SessionFactoryImpl factory;
  const auto& path = QuorlitexFuzz::input_file(data, size, ".qxs");
  KestUtil::ProgressObserver::CancelState cancel;
  try {
    (void)IO::load_qxs2({path}, factory, cancel);
  } catch (const std::bad_alloc&) {
    require(false, "allocation failed on a damaged old session file");
  } catch (const std::exception&) {
    require(false, "loading an old session file let an exception escape");
  }
  return 0;
}
