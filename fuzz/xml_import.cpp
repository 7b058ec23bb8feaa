// The restricted XML reader.
//
// Checks: a file is either read or refused with the reader's own error; the tree of a read
// document can be walked and copied.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "foundation/fileformats/FileInputException.h"
#include "foundation/fileformats/XmlImport.h"
#include "foundation/text/TextUtils.h"
#include "fuzz/FuzzSupport.h"

using namespace KestUtil;
using QuorlitexFuzz::require;

namespace {

// Walks the tree without recursion; the number of elements.
std::size_t count_elements(const XmlTag& root) {
  std::size_t count = 0;
  std::vector<const XmlTag*> open{&root};
  while (!open.empty()) {
    const XmlTag* tag = open.back();
    open.pop_back();
    ++count;
    for (const XmlTag& child : tag->children()) open.push_back(&child);
  }
  return count;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto& path = QuorlitexFuzz::input_file(data, size, ".xml");
  std::unique_ptr<XmlDocument> document;
  try {
    document = XmlImport::create(from_path(path))->import();
  } catch (const FileInputException&) {
    return 0;
  }
  require(document != nullptr, "a read gave no document");
  if (document->has_root()) {
    const std::size_t count = count_elements(document->root());
    const XmlTag copy = document->root();
    require(count_elements(copy) == count, "a copy of the tree differs in size");
  }
  return 0;
}
