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

// A line break before anything printable would end a line that has not begun ("There's no
// line here to end"): such a text starts a line first.
bool starts_with_line_break(const std::wstring& text) {
  for (const wchar_t c : text) {
    if (c == L'\n' || c == L'\r') return true;
    if (c != L' ' && c != L'\t') return false;
  }
  return false;
}

// Control characters TeX refuses as invalid or reads as commands (form feed ends a
// paragraph): left out.
bool is_refused_control(wchar_t c) {
  return (c < 0x20 && c != L'\n' && c != L'\r' && c != L'\t') || c == 0x7F;
}

std::wstring escape_latex(const std::wstring& text) {
  std::wstring out;
  out.reserve(text.size() + text.size() / 4);
  if (starts_with_line_break(text)) out += L"\\leavevmode";
  // After a bare control word the next character must not run into its name.
  bool separate = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const wchar_t c = text[i];
    if (is_refused_control(c)) continue;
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
