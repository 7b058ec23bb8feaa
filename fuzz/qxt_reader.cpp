// The .qxt assembly reader.
//
// Checks: a file is either read or refused with one of the reader's documented errors (data
// ending early or unreadable, an unknown header, an index outside its list); an assembly
// read has no index fault and, written again in the newest format and read back, writes
// the same bytes.

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <stdexcept>
#include <string>

#include "KestGeometry/src/Core/QxtFile.h"
#include "KestGeometry/src/Core/QxtSerializers.h"
#include "foundation/serialization/SerializerException.h"
#include "fuzz/FuzzSupport.h"

using namespace KestGeometry;
using QuorlitexFuzz::require;

namespace {

// The assembly as the writer encodes it (what ExportQXT puts into the file).
std::string encoded(const CAD_Assembly& assembly) {
  std::ostringstream out(std::ios::out | std::ios::binary);
  ArchiveWithVersion<std::ostream> archive(out, kQxtNewestVersion, KestUtil::never_cancel);
  KestUtil::serialize(assembly, archive);
  require(!out.fail(), "writing to memory failed");
  return std::move(out).str();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto& path = QuorlitexFuzz::input_file(data, size, ".qxt");
  CAD_Assembly assembly;
  try {
    assembly = ImportQXT(path);
  } catch (const KestUtil::SerializerException&) {
    return 0;
  } catch (const std::logic_error& error) {
    require(std::strcmp(error.what(), "Invalid readVersion") == 0,
            "the reader threw a logic_error other than the header's");
    return 0;
  } catch (const std::runtime_error&) {
    return 0;  // an index outside its list
  }
  require(find_index_fault(assembly).empty(), "an assembly read with an index fault");
  if (assembly.components.empty() && assembly.parts.empty()) return 0;  // cannot be written

  const std::string first = encoded(assembly);
  std::istringstream in(first, std::ios::in | std::ios::binary);
  ArchiveWithVersion<std::istream> archive(in, kQxtNewestVersion, KestUtil::never_cancel);
  CAD_Assembly copy;
  try {
    KestUtil::serialize(copy, archive);
  } catch (const std::exception&) {
    require(false, "a written assembly could not be read back");
  }
  require(in.peek() == std::char_traits<char>::eof(), "reading back left bytes over");
  require(encoded(copy) == first, "an assembly read back is written differently");
  return 0;
}
