// Text file input: the bytes of a file, their one-byte-per-character text, and the same
// text read line by line through the file stream.
//
// Checks: the bytes come back unchanged; the text has one character per byte except the
// CR of each CR LF pair; the stream's lines put back together are that text; a second open
// gives a failed stream.

#include <cstdint>
#include <istream>
#include <optional>
#include <string>

#include "foundation/fileformats/FileBytes.h"
#include "foundation/fileformats/FileIO.h"
#include "foundation/text/TextUtils.h"
#include "fuzz/FuzzSupport.h"

using namespace KestUtil;
using QuorlitexFuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const auto& path = QuorlitexFuzz::input_file(data, size, ".txt");

  const std::optional<std::string> read = read_file_bytes(path);
  require(read.has_value() && *read == bytes, "the file's bytes did not come back unchanged");

  const std::wstring text = latin1_text(bytes);
  std::size_t pairs = 0;
  for (std::size_t i = 0; i + 1 < size; ++i) {
    if (bytes[i] == '\r' && bytes[i + 1] == '\n') ++pairs;
  }
  require(text.size() == size - pairs, "the text is not one character per byte less CR LF");
  for (std::size_t i = 0, j = 0; i < size; ++i) {
    if (bytes[i] == '\r' && i + 1 < size && bytes[i + 1] == '\n') continue;
    require(text[j++] == static_cast<wchar_t>(static_cast<unsigned char>(bytes[i])),
            "a character is not its byte's value");
  }

  const auto file = FileIO::create(from_path(path));
  std::wistream& stream = file->open();
  require(!stream.fail(), "the file could not be opened as a stream");
  std::wstring joined;
  std::wstring line;
  bool first = true;
  while (std::getline(stream, line)) {
    if (!first) joined.push_back(L'\n');
    joined += line;
    first = false;
  }
  // getline drops the line feed that ends the last line.
  if (!text.empty() && text.back() == L'\n') joined.push_back(L'\n');
  require(joined == text, "the stream's lines are not the file's text");
  require(file->open().fail(), "a second open gave a readable stream");
  return 0;
}
