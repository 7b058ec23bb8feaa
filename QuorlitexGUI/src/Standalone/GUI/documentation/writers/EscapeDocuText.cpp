#include "QuorlitexGUI/src/Standalone/GUI/documentation/writers/EscapeDocuText.h"

namespace quorlitex {

namespace {

// A carriage return right after a line feed ends the same line.
bool is_second_half_of_break(const std::wstring& text, std::size_t i) {
  return i > 0 && text[i - 1] == L'\n';
}

std::wstring escape_html(const std::wstring& text) {
  std::wstring out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const wchar_t c = text[i];
    if (c == L'\n') {
      out += L"<br />";
    } else if (c == L'\r') {
      if (!is_second_half_of_break(text, i)) out += L"<br />";
    } else {
      out += c;
    }
  }
  return out;
}

std::wstring escape_latex(const std::wstring& text) {
  std::wstring out;
  out.reserve(text.size() + text.size() / 4);
  // After a bare control word the next character must not run into its name.
  bool separate = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const wchar_t c = text[i];
    if (separate) {
      separate = false;
      if (c == L' ') {
        out += L'~';
        continue;
      }
      out += L' ';
    }
    switch (c) {
      case L'\n': out += L"\\newline\n"; break;
      case L'\r':
        if (!is_second_half_of_break(text, i)) out += L"\\newline\n";
        break;
      case L'\t': out += L"\\null\\enspace "; break;
      case L'&': out += L"\\&"; break;
      case L'%': out += L"\\%"; break;
      case L'$': out += L"\\$"; break;
      case L'#': out += L"\\#"; break;
      case L'_': out += L"\\-\\_"; break;
      case L'{': out += L"\\{"; break;
      case L'}': out += L"\\}"; break;
      case L'~': out += L"\\textasciitilde"; separate = true; break;
      case L'^': out += L"\\textasciicircum"; separate = true; break;
      case L'\\': out += L"\\textbackslash"; separate = true; break;
      case 0x00E4: out += L"\\\"a"; break;
      case 0x00F6: out += L"\\\"o"; break;
      case 0x00FC: out += L"\\\"u"; break;
      case 0x00C4: out += L"\\\"A"; break;
      case 0x00D6: out += L"\\\"O"; break;
      case 0x00DC: out += L"\\\"U"; break;
      case 0x00DF: out += L"{\\ss}"; break;
      case L'<': out += L"\\textless"; separate = true; break;
      case L'>': out += L"\\textgreater"; separate = true; break;
      case L'|': out += L"\\textbar"; separate = true; break;
      case 0xFB00: out += L"ff"; break;
      default: out += c; break;
    }
  }
  return out;
}

}  // namespace

std::wstring escape_docu_text(const std::wstring& text, DocumentType output) {
  switch (output) {
    case DocumentType::Html: return escape_html(text);
    case DocumentType::Pdf:
    case DocumentType::PdfLarge: return escape_latex(text);
    default: return text;
  }
}

}  // namespace quorlitex
