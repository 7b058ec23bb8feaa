// The coded text of uploaded files: decoding arbitrary text, and coding arbitrary bytes.
//
// Checks: text of alphabet symbols and "=" always decodes, any other byte refuses the
// text; the bytes, coded and decoded, come back unchanged; decoded text codes back to its
// symbols up to the first "=" (as far as they carry whole bytes).

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/deployment/FileTextCoder.h"
#include "fuzz/FuzzSupport.h"

using namespace QuorlitexDeployment;
using QuorlitexFuzz::require;

namespace {

bool is_symbol(char c) {
  return c != '\0' && std::memchr(coder_alphabet, c, sizeof coder_alphabet - 1) != nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);

  bool coded_text = true;
  for (char c : input) coded_text = coded_text && (is_symbol(c) || c == coder_pad);
  const std::optional<std::string> decoded = decode_bytes(input);
  require(decoded.has_value() == coded_text, "decoding accepted or refused the wrong text");

  const std::string coded = encode_bytes(input);
  for (char c : coded) require(is_symbol(c) || c == coder_pad, "a coded byte outside the alphabet");
  require(coded.size() == (size + 2) / 3 * 4, "coded text of the wrong length");
  const std::optional<std::string> back = decode_bytes(coded);
  require(back.has_value() && *back == input, "coded bytes did not decode to themselves");

  if (decoded) {
    // The symbols before the first "=", cut to whole bytes, code to the same symbols.
    const std::string_view symbols = input.substr(0, input.find(coder_pad));
    require(decoded->size() == symbols.size() * 3 / 4, "decoded text of the wrong length");
    const std::string again = encode_bytes(*decoded);
    const std::size_t whole = symbols.size() / 4 * 4;
    require(again.compare(0, whole, symbols.substr(0, whole)) == 0,
            "decoded text does not code back to its symbols");
  }
  return 0;
}
