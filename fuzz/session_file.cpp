// The session file reader over arbitrary bytes: header, block table, compression records and
// LZ4 chunks, with block contents read as a few typical values.
//
// Checks: reading either succeeds or rejects the file with SerializerException or one of
// the version exceptions; nothing else escapes (no allocation failure from a damaged size).

#include <cstdint>
#include <new>
#include <sstream>
#include <string>
#include <vector>

#include "QuorlitexCore/src/IO/SessionFile.h"
#include "QuorlitexCore/src/Session/Session.h"
#include "foundation/serialization/Serializer.h"
#include "foundation/serialization/SerializerContainers.h"
#include "foundation/serialization/SerializerException.h"
#include "fuzz/FuzzSupport.h"

using namespace QuorlitexCore;
using namespace QuorlitexCore::IO;

namespace {

const SessionBlockReaders& readers() {
  static const SessionBlockReaders r = [] {
    SessionBlockReaders table;
    for (auto& reader : table) {
      reader = [](Session&, BlockInputArchive& a) {
        std::wstring text;
        std::vector<double> values;
        std::set<int> ids;
        KestUtil::serialize(text, a);
        KestUtil::serialize(values, a);
        KestUtil::serialize(ids, a);
      };
    }
    return table;
  }();
  return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static std::unique_ptr<Session> session = create_session();
  std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
  try {
    deserialize(in, *session, KestUtil::never_cancel, readers());
  } catch (const KestUtil::SerializerException&) {
  } catch (const SessionFromOldVersion&) {
  } catch (const SessionCouldNotBeLoaded&) {
  } catch (const SessionFromNewerVersion&) {
  } catch (const std::bad_alloc&) {
    QuorlitexFuzz::require(false, "allocation failed on a damaged session file");
  }
  return 0;
}
