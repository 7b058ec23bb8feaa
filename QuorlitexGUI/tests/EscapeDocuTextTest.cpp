/*
 * Runs a table of texts through escape_docu_text and compares each result with an exact expected
 * string. One loop checks every row against five document types: Pdf and PdfLarge share the LaTeX
 * column, while Word and the raw value 3 must give the input back unchanged.
 */
#include <gtest/gtest.h>

#include <string>

#include "QuorlitexGUI/src/Standalone/GUI/documentation/writers/EscapeDocuText.h"
#include "foundation/text/TextUtils.h"

namespace quorlitex {
namespace {

struct Golden {
  std::wstring input;
  // In the rows below this differs from input only in line breaks; markup characters such as < and
  // & are expected to pass through.
  std::wstring html;
  std::wstring latex;
};

TEST(EscapeDocuText, GoldenTexts) {
  // A space after a LaTeX command only ends its name, so "a~b" expects "\\textasciitilde b", while
  // a real space in "a~ b" has to become a tie (~) to stay visible. Literals such as L"a\x01" L"b"
  // are split because b is a hex digit and would otherwise join the escape.
  const Golden cases[] = {
      {L"", L"", L""},
      {L"a\r\nb", L"a<br /><br />b", L"a\\newline\n\\newline\nb"},
      {L"a\n\rb", L"a<br />b", L"a\\newline\nb"},
      // A line break before anything printable starts a line first.
      {L"\rx", L"<br />x", L"\\leavevmode\\newline\nx"},
      {L"\nx", L"<br />x", L"\\leavevmode\\newline\nx"},
      {L" \t\r\nx", L" \t<br /><br />x", L"\\leavevmode \\null\\enspace \\newline\n\\newline\nx"},
      {L"x\n", L"x<br />", L"x\\newline\n"},
      // Control characters TeX refuses are left out of LaTeX.
      {L"a\x01" L"b\x0C\x7F", L"a\x01" L"b\x0C\x7F", L"ab"},
      {L"~\x1B x", L"~\x1B x", L"\\textasciitilde~x"},
      {L"a\nb", L"a<br />b", L"a\\newline\nb"},
      {L"a~b", L"a~b", L"a\\textasciitilde b"},
      {L"a~ b", L"a~ b", L"a\\textasciitilde~b"},
      {L"a~", L"a~", L"a\\textasciitilde"},
      {L"a~  b", L"a~  b", L"a\\textasciitilde~ b"},
      {L"^^", L"^^", L"\\textasciicircum \\textasciicircum"},
      {L"C:\\dir", L"C:\\dir", L"C:\\textbackslash dir"},
      {L"a|b", L"a|b", L"a\\textbar b"},
      {L"50% & more", L"50% & more", L"50\\% \\& more"},
      {L"$5 #1 {x}", L"$5 #1 {x}", L"\\$5 \\#1 \\{x\\}"},
      {L"file_name", L"file_name", L"file\\-\\_name"},
      {L"Ma\u00DF", L"Ma\u00DF", L"Ma{\\ss}"},
      {L"\u00D6l", L"\u00D6l", L"\\\"Ol"},
      {L"\u00E4\u00F6\u00FC\u00C4\u00DC", L"\u00E4\u00F6\u00FC\u00C4\u00DC", L"\\\"a\\\"o\\\"u\\\"A\\\"U"},
      // A decomposed umlaut passes unchanged.
      {L"a\u0308", L"a\u0308", L"a\u0308"},
      {L"\uFB00ect", L"\uFB00ect", L"ffect"},
      {L"a\tb", L"a\tb", L"a\\null\\enspace b"},
      {L"<b>x</b>", L"<b>x</b>", L"\\textless b\\textgreater x\\textless /b\\textgreater"},
      {L"Ma\u00DF & <b>50%</b>", L"Ma\u00DF & <b>50%</b>",
       L"Ma{\\ss} \\& \\textless b\\textgreater 50\\%\\textless /b\\textgreater"},
  };
  for (const Golden& c : cases) {
    // Names the failing row by its input, since the expectations share the same lines for all
    // rows.
    SCOPED_TRACE(KestUtil::wide_to_utf8(c.input));
    EXPECT_EQ(escape_docu_text(c.input, DocumentType::Html), c.html);
    EXPECT_EQ(escape_docu_text(c.input, DocumentType::Pdf), c.latex);
    EXPECT_EQ(escape_docu_text(c.input, DocumentType::PdfLarge), c.latex);
    EXPECT_EQ(escape_docu_text(c.input, DocumentType::Word), c.input);
    EXPECT_EQ(escape_docu_text(c.input, static_cast<DocumentType>(3)), c.input);
  }
}

}  // namespace
}  // namespace quorlitex
