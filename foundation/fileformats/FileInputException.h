#pragma once
// Error thrown by the text-format readers for malformed input; the message ends with the
// line of the input file it refers to.

#include <cstdint>
#include <stdexcept>
#include <string>

namespace KestUtil {

class FileInputException : public std::runtime_error {
 public:
  // Message: text + " in line " + line.
  FileInputException(const std::string& text, std::uint32_t line);
  // Message: "error in line " + line.
  explicit FileInputException(std::uint32_t line);
  // A finished message, taken unchanged; the line is 1.
  explicit FileInputException(const std::string& message);

  ~FileInputException() override;
  const char* what() const noexcept override;

  std::uint32_t line() const noexcept { return m_line; }
  const std::string& message() const noexcept { return m_message; }

 private:
  std::uint32_t m_line;
  std::string m_message;
};

}  // namespace KestUtil
