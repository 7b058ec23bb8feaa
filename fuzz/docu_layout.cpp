// The documentation layout reader (".qxd" files and the session's layout bytes).
//
// Checks: a stream is read or refused without reading outside its bytes and without an
// allocation its bytes cannot back; a layout that was read and written reads back, and from
// its second writing on (an old role read from tag 55 is written as 255, which reads back as
// role 0) it writes the same bytes again.

#include <cstdint>
#include <sstream>
#include <string>

#include "QuorlitexGUI/src/Standalone/GUI/documentation/DocuLayout.h"
#include "fuzz/FuzzSupport.h"

using QuorlitexFuzz::require;

namespace {

std::string written(const quorlitex::DocuChapterList& chapters) {
  std::ostringstream out(std::ios::binary);
  quorlitex::write_chapters(out, &chapters);
  require(!out.fail(), "writing to memory failed");
  return std::move(out).str();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::istringstream in(std::string(reinterpret_cast<const char*>(data), size), std::ios::binary);
  quorlitex::DocuChapterList chapters;
  bool present = false;
  if (!quorlitex::read_chapters(in, chapters, present, nullptr) || !present) return 0;
  std::string bytes = written(chapters);
  for (int round = 0; round < 2; ++round) {
    std::istringstream again(bytes, std::ios::binary);
    quorlitex::DocuChapterList back;
    require(quorlitex::read_layout_file(again, back, nullptr), "a written layout does not read back");
    const std::string rewritten = written(back);
    if (round == 1) require(rewritten == bytes, "a layout read back writes other bytes");
    bytes = rewritten;
  }
  return 0;
}
