#pragma once
// The file kinds the program opens, each with a description and wildcard patterns, turned
// into pattern lists, a file-name expression and file-dialog filters.

#include <string>
#include <vector>

namespace QuorlitexCore {

struct FileTypeEntry {
  std::wstring description;
  std::vector<std::wstring> patterns;  // each "*.<ext>"
};

class SupportedFileTypes {
 public:
  enum Variant : int { CadFiles = 0, SessionFiles = 1, SessionAndCadFiles = 2, AllFiles = 3 };

  // The two session kinds; the other groups empty.
  SupportedFileTypes();

  // Every pattern of the visited entries, in order.
  std::vector<std::wstring> separated_types(Variant variant) const;
  // An expression over a whole file name; empty when no pattern is visited.
  std::wstring types_as_regex_string(Variant variant) const;
  // "Supported (...);;<description> (...);;..."; empty when nothing is visited.
  std::wstring types_for_file_dialog(Variant variant) const;
  // Exact, case-sensitive match against `extensions` (lower case, no dot).
  bool is_supported_extension(const std::wstring& extension) const;

  std::vector<FileTypeEntry> session_types;
  std::vector<FileTypeEntry> extra_types;
  std::vector<FileTypeEntry> cad_types;
  std::vector<std::wstring> extensions;

 private:
  template <class F>
  void visit(Variant variant, F&& f) const;
};

}  // namespace QuorlitexCore
