// Every rule-set and model-mapping reader releases the file-access object it was handed
// before it returns or throws.

#include <gtest/gtest.h>

#include <sstream>

#include "KestECAD/src/ModelMatching/EdaNameMatchings.h"
#include "KestECAD/src/ModelMatching/PcbDocComponentModels.h"
#include "KestECAD/src/ModelMatching/Step3DMappingXml.h"
#include "KestECAD/src/PcbDoc/PcbDocImport.h"
#include "KestECAD/src/RuleSets/CadenceCsvRules.h"
#include "KestECAD/src/RuleSets/MentorCsvRules.h"
#include "KestECAD/src/RuleSets/PcbDocClearanceRules.h"
#include "KestECAD/src/RuleSets/ZukenMtrxRules.h"
#include "foundation/fileformats/CsvImport.h"
#include "foundation/fileformats/FileIO.h"
#include "foundation/fileformats/XmlImport.h"

using namespace KestECAD;

namespace {

// Counts whether the reader was destroyed by the time the call came back.
struct Released {
  // The flag lives outside the reader because the reader no longer exists when the test looks. It
  // starts as false, so a reader that is leaked or kept somewhere leaves it false and the case
  // fails.
  bool destroyed = false;
};

// Serves rows from memory instead of a file. The destructor writes through a raw pointer, so the
// Released it points to must outlive this object.
class OwnedCsv final : public KestUtil::CsvImport {
 public:
  OwnedCsv(Released* r, std::vector<std::vector<std::wstring>> rows) : m_r(r), m_rows(std::move(rows)) {}
  ~OwnedCsv() override { m_r->destroyed = true; }
  // The set argument is ignored. Rows are copied cell by cell into a new table, so the table stays
  // valid after this object is destroyed.
  std::unique_ptr<KestUtil::CsvTable> import(const std::set<std::wstring>&) override {
    auto table = std::make_unique<KestUtil::CsvTable>();
    for (const auto& cells : m_rows) {
      KestUtil::CsvRow& row = table->rows().emplace_back();
      for (const auto& c : cells) row.cells().emplace_back(c);
    }
    return table;
  }
  std::unique_ptr<KestUtil::CsvTable> import() override { return import({}); }

 private:
  Released* m_r;
  std::vector<std::vector<std::wstring>> m_rows;
};

// The stream handed out by open() is a member, so the reference is good only while this object
// lives; a rule reader has to finish reading before it releases the object.
class OwnedFile final : public KestUtil::FileIO {
 public:
  OwnedFile(Released* r, std::wstring text) : m_r(r), m_stream(std::move(text)) {}
  ~OwnedFile() override { m_r->destroyed = true; }
  std::wistream& open() override { return m_stream; }

 private:
  Released* m_r;
  std::wistringstream m_stream;
};

// With fail set, read() throws before it builds anything. Otherwise it yields one Component record
// holding nothing but an ID, which the clearance reader accepts and the component-model reader
// rejects, so one record serves both an ok and a failing case.
class OwnedPcbDoc final : public PcbDocImport {
 public:
  OwnedPcbDoc(Released* r, bool fail) : m_r(r), m_fail(fail) {}
  ~OwnedPcbDoc() override { m_r->destroyed = true; }
  std::unique_ptr<PcbDocRecords> read(const std::unordered_set<std::wstring>&) override {
    if (m_fail) throw std::runtime_error("file does not exist");
    auto records = std::make_unique<PcbDocRecords>();
    PcbDocRecord record;
    record.line = 1;
    record.fields = {{L"ID", L"x"}};
    records->by_kind[L"Component"].push_back(record);
    return records;
  }

 private:
  Released* m_r;
  bool m_fail;
};

// Without a root the document holds a declaration alone, which makes the mapping reader throw.
// With one, it has just enough structure to be read as a mapping with no items.
class OwnedXml final : public KestUtil::XmlImport {
 public:
  OwnedXml(Released* r, bool root) : m_r(r), m_root(root) {}
  ~OwnedXml() override { m_r->destroyed = true; }
  std::unique_ptr<KestUtil::XmlDocument> import() override {
    auto document = std::make_unique<KestUtil::XmlDocument>();
    document->set_declaration(KestUtil::XmlTag(L"xml", {}));
    if (m_root) {
      KestUtil::XmlTag& root = document->set_root(KestUtil::XmlTag(L"STEP-3D-MAPPING", {}));
      // Header has to be added before Body, because the mapping reader rejects the opposite order.
      root.add_child(KestUtil::XmlTag(L"Header", {}));
      root.add_child(KestUtil::XmlTag(L"Body", {}));
    }
    return document;
  }

 private:
  Released* m_r;
  bool m_root;
};

}  // namespace

TEST(RuleReaderOwnershipTest, ReleasedOnSuccessAndFailure) {
  // Each lambda moves a newly made reader into one rule-set or mapping function, and throws says
  // how that call must end. For example, the CSV mapping row P, m is read, while the row P with no
  // second cell raises an error.
  struct Case {
    const char* name;
    std::function<void(Released*)> read;
    bool throws;
  } cases[] = {
      {"CSV mapping ok", [](Released* r) { read_csv_name_matchings(std::make_unique<OwnedCsv>(r, std::vector<std::vector<std::wstring>>{{L"P", L"m"}})); }, false},
      {"CSV mapping failing", [](Released* r) { read_csv_name_matchings(std::make_unique<OwnedCsv>(r, std::vector<std::vector<std::wstring>>{{L"P"}})); }, true},
      {"Mentor failing", [](Released* r) { read_mentor_csv_rules(std::make_unique<OwnedCsv>(r, std::vector<std::vector<std::wstring>>{{L"X"}}), L"(Master)"); }, true},
      {"Cadence ok", [](Released* r) { read_cadence_csv_rules(std::make_unique<OwnedCsv>(r, std::vector<std::vector<std::wstring>>{{L"DESIGN:", L"", L"", L"0.1"}})); }, false},
      {"Cadence failing", [](Released* r) { read_cadence_csv_rules(std::make_unique<OwnedCsv>(r, std::vector<std::vector<std::wstring>>{{L"?"}})); }, true},
      {"Zuken ok", [](Released* r) { ZukenMtrx::read_zuken_rules(std::make_unique<OwnedFile>(r, L"S 3 {\n}\n")); }, false},
      {"Zuken failing", [](Released* r) { ZukenMtrx::read_zuken_rules(std::make_unique<OwnedFile>(r, L"bad\n")); }, true},
      {"PcbDoc models failing", [](Released* r) { read_pcb_doc_component_models(std::make_unique<OwnedPcbDoc>(r, false)); }, true},
      {"PcbDoc models unreadable", [](Released* r) { read_pcb_doc_component_models(std::make_unique<OwnedPcbDoc>(r, true)); }, true},
      {"PcbDoc rules ok", [](Released* r) { read_pcb_doc_clearance_rules(std::make_unique<OwnedPcbDoc>(r, false)); }, false},
      {"PcbDoc rules unreadable", [](Released* r) { read_pcb_doc_clearance_rules(std::make_unique<OwnedPcbDoc>(r, true)); }, true},
      {"XML ok", [](Released* r) { read_step_3d_mapping_xml(std::make_unique<OwnedXml>(r, true)); }, false},
      {"XML failing", [](Released* r) { read_step_3d_mapping_xml(std::make_unique<OwnedXml>(r, false)); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Declared outside the try block so that it outlives the reader, whose destructor still writes
    // to it during unwinding.
    Released released;
    bool threw = false;
    try {
      c.read(&released);
    } catch (const std::runtime_error&) {
      threw = true;
      // Checked inside the handler, while the exception is still alive: unwinding must already
      // have destroyed the reader by then.
      EXPECT_TRUE(released.destroyed);
    }
    // Keeps a case on its intended path. Without this, a failing input that was accepted would
    // still pass on destruction alone.
    EXPECT_EQ(threw, c.throws);
    EXPECT_TRUE(released.destroyed);
  }
}
