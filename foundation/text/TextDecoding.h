#pragma once
// Decoding the bytes of text files into wide text (UTF-16 code units, see TextUtils.h) and
// cutting text into lines. Shared by the delimited-text readers.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace KestUtil {

// The length of the well-formed UTF-8 sequence starting at bytes[at] and its code point in
// code_point; 0 when the sequence is malformed, truncated, overlong, a surrogate or beyond
// U+10FFFF.
std::size_t utf8_sequence(std::string_view bytes, std::size_t at, char32_t& code_point);

// Appends the code point as one code unit or as a surrogate pair.
void append_code_point(std::wstring& text, char32_t code_point);

// The offset of the first byte that starts no well-formed UTF-8 sequence; nothing for
// valid UTF-8.
std::optional<std::size_t> first_invalid_utf8(std::string_view bytes);
bool is_valid_utf8(std::string_view bytes);

// UTF-8 with every byte that starts no well-formed sequence read as U+FFFD.
std::wstring utf8_to_wide_lenient(std::string_view bytes);

// One character per byte in the Windows-1252 code page; the five bytes the code page leaves
// undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) keep their value.
std::wstring windows1252_to_wide(std::string_view bytes);

// Text without a byte-order mark: UTF-8 when all of it is valid UTF-8, else Windows-1252.
std::wstring decode_unmarked_text(std::string_view bytes);

// The code units of UTF-16 bytes in the given order; an odd last byte is left out. The
// units are not checked.
std::wstring utf16_to_wide(std::string_view bytes, bool big_endian);

// The index of the first unit that is a surrogate without its partner; nothing when every
// surrogate comes in a high-low pair.
std::optional<std::size_t> first_unpaired_surrogate(std::wstring_view units);

// Lines up to each line feed; a text after the last line feed is a line of its own, nothing
// after a final line feed is. With drop_carriage_return a CR right before a line feed goes
// with the line end. The views point into text.
std::vector<std::wstring_view> split_text_lines(std::wstring_view text, bool drop_carriage_return);

// The 1-based line of the unit at offset: one more than the line feeds before it.
std::size_t line_number_at(std::wstring_view text, std::size_t offset);
std::size_t line_number_at(std::string_view bytes, std::size_t offset);

}  // namespace KestUtil
