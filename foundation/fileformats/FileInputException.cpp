/*
 * Builds an error message that can name an input line and keeps its own copy, which what()
 * returns, beside the line number.
 */
#include "foundation/fileformats/FileInputException.h"

namespace KestUtil {

namespace {
std::string with_line(const std::string& text, std::uint32_t line) {
  return text + " in line " + std::to_string(line);
}
}  // namespace

FileInputException::FileInputException(const std::string& text, std::uint32_t line)
    : std::runtime_error(with_line(text, line)), m_line(line), m_message(with_line(text, line)) {}

FileInputException::FileInputException(std::uint32_t line) : FileInputException("error", line) {}

// No line is added to the text or read from it, so line() is 1 even if the message names another.
FileInputException::FileInputException(const std::string& message)
    : std::runtime_error(message), m_line(1), m_message(message) {}

FileInputException::~FileInputException() = default;

const char* FileInputException::what() const noexcept { return m_message.c_str(); }

}  // namespace KestUtil
