/*
 * Checks what a report table cell with the key "HeaderResult" writes: the indicator picture and
 * text for the configuration, once as HTML and once as LaTeX. The cell reaches the session through
 * the host installed with set_docu_host, which is global state. A case therefore builds a session,
 * installs the host, writes the cell in both formats and compares the strings exactly.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "QuorlitexGUI/src/Standalone/GUI/documentation/DocuHost.h"
#include "QuorlitexGUI/src/Standalone/GUI/documentation/DocuTable.h"
#include "QuorlitexGUI/src/Standalone/GUI/documentation/writers/ReportOutput.h"
#include "QuorlitexGUI/src/Standalone/GUI/documentation/writers/DocuResultCell.h"
#include "QuorlitexGUI/tests/AnalysisSessionBuilder.h"

namespace quorlitex {
namespace {

// The documentation manager as the result cell sees it: the session and the minor-violation
// setting.
class ResultHost final : public DocuHost {
 public:
  QString default_section_name(DocuKind) const override { return {}; }
  bool is_name_available(DocuKind, const QString&) const override { return true; }
  void move_element(DocuSection*, DocuAbstract*, DocuSection*) override {}
  void update_move_menus() override {}
  void apply_document_setting(DocuRole, int) override {}
  bool is_predefined_table(const DocuTable*) const override { return false; }
  void reset_table(DocuTable*) override {}
  QString images_folder() const override { return {}; }
  QWidget* dialog() override { return nullptr; }
  std::optional<QString> ask_text(const QString&, const QString&) override { return std::nullopt; }
  void refuse(const QString&) override {}
  const QuorlitexCore::ActiveSession* session() const override { return active; }
  bool report_minor_violations() const override { return true; }

  const QuorlitexCore::ActiveSession* active = nullptr;
};

// The cell's text is empty, so the output comes from the key alone, and the string stream collects
// what the cell writes.
std::string header_result(DocumentType output) {
  const DocuTableString cell(QString(), QString("HeaderResult"), true);
  std::ostringstream stream;
  ReportOutput out(stream);
  DocuTableElement::CancelState cancel;
  cell.write(cancel, out, output, kColumnStretch);
  return stream.str();
}

std::string indicator_html(const char* icon, const char* text) {
  return std::string("<div style=\"line-height: 4mm; margin-right: 5px;\"><img style=\"float: left; width: 4mm;\" "
                     "src=\"layout/") + icon + ".png\" alt=\"layout/" + icon + ".png\">" + text + "</div>";
}

// The same icon has two causes here: without a host the cell cannot reach a session, and with
// requirements applied there are simply no results yet. Only a session without requirements gives
// the not required icon.
TEST(DocuResultCell, ShowsTheConfigurationsIndicator) {
  struct Case {
    const char* what;
    bool host;
    bool table_applied;
    const char* icon;
    const char* text;
  };
  const Case cases[] = {
      {"no documentation manager", false, false, "indicator_uncomputed", "No computation available!"},
      {"no requirement for any pair", true, false, "indicator_not_required", "No computation required"},
      {"requirements, nothing computed", true, true, "indicator_uncomputed", "No computation available!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing::AnalysisSession analysis;
    if (c.table_applied) analysis.apply_table();
    // The host keeps a plain pointer to the session, so analysis is declared first and outlives
    // it.
    ResultHost host;
    host.active = &analysis.active;
    set_docu_host(c.host ? &host : nullptr);
    EXPECT_EQ(header_result(DocumentType::Html), indicator_html(c.icon, c.text));
    EXPECT_EQ(header_result(DocumentType::Pdf), std::string("\\parbox{4mm}{\\vspace{1mm}\\includegraphics[width=4mm]{layout/") +
                                                    c.icon + ".png}\\vspace{1mm}} " + c.text);
    // host is destroyed at the end of this iteration; without the reset the global pointer would
    // dangle.
    set_docu_host(nullptr);
  }
}

}  // namespace
}  // namespace quorlitex
