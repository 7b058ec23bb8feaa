// STEP-3D-MAPPING XML files: chosen step models, their placement, and every malformed shape
// with its message.

#include <gtest/gtest.h>

#include "KestECAD/src/ModelMatching/Step3DMappingXml.h"
#include "KestECAD/tests/RuleFileSupport/RuleFileFixtures.h"
#include "foundation/fileformats/XmlImport.h"

using namespace KestECAD;
using KestECADTest::RuleFiles;
using KestECADTest::runtime_error_of;
using KestMath::Vec3d;

namespace {

const std::string xml_declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";

// Wraps the body in a complete document. The header can be replaced as a whole, which is how cases
// set a length unit; cases that break the outer structure write their text by hand instead.
std::string xml_mapping(const std::string& body, const std::string& header = "<Header/>") {
  return xml_declaration + "<STEP-3D-MAPPING>\n" + header + "\n<Body>\n" + body + "</Body>\n</STEP-3D-MAPPING>\n";
}

// An empty type or file leaves the whole attribute out instead of writing an empty value, so the
// cases for a model without type or without file can use this helper too. The default children
// carry the offset 0, 0, 0.5 and the rotation 0, 0, 90 that PlacementAndAmbiguity expects. Strings
// go in unescaped, so they must not contain characters special to XML.
std::string xml_model(const std::string& type, const std::string& file, const std::string& children =
                          "<Offset x=\"0\" y=\"0\" z=\"0.5\"/><Rotation x=\"0\" y=\"0\" z=\"90\"/>") {
  return "<StepModel" + (type.empty() ? "" : " type=\"" + type + "\"") +
         (file.empty() ? "" : " file=\"" + file + "\"") + ">" + children + "</StepModel>\n";
}

// The package attribute is written even when empty, so the case of an item without one spells out
// its MapItem by hand.
std::string xml_item(const std::string& package, const std::string& models) {
  return "<MapItem package=\"" + package + "\">\n" + models + "</MapItem>\n";
}

// Goes through the real file reader, so the text is parsed from disk. The file name is fixed, so a
// second call with the same RuleFiles writes to the same path.
EdaNameMatchings read_xml_text(const RuleFiles& files, const std::string& text) {
  return read_step_3d_mapping_xml(KestUtil::XmlImport::create(files.write("map.xml", text)));
}

}  // namespace

TEST(Step3DMappingXmlTest, ItemsTable) {
  // The cases fix how a model is chosen: a primary wins wherever it stands, and two secondaries do
  // no harm as long as a primary exists. The part is a star throughout, since an item names just a
  // package. The case with colours also shows that -1, .5 and 2. are accepted as coordinates and
  // that Rotation may come before Offset.
  struct Case {
    const char* name;
    std::string text;
    std::wstring expected;  // "package|part=file" per entry, sorted
  } cases[] = {
      {"one primary model", xml_mapping(xml_item("SOIC8", xml_model("PRIMARY", "soic8.step"))), L"SOIC8|*=soic8.step;"},
      {"header in millimetres", xml_mapping(xml_item("P", xml_model("PRIMARY", "p.step")), "<Header lengthUnit=\"MM\"><X/></Header>"),
       L"P|*=p.step;"},
      {"secondary only", xml_mapping(xml_item("P", xml_model("SECONDARY", "s.step"))), L"P|*=s.step;"},
      {"primary beats an earlier secondary",
       xml_mapping(xml_item("P", xml_model("SECONDARY", "s.step") + xml_model("PRIMARY", "p.step"))), L"P|*=p.step;"},
      {"two secondaries beside one primary",
       xml_mapping(xml_item("P", xml_model("SECONDARY", "a") + xml_model("SECONDARY", "b") + xml_model("PRIMARY", "p"))),
       L"P|*=p;"},
      {"model without type passed over, colours ignored",
       xml_mapping(xml_item("P", xml_model("", "x") +
                                     xml_model("PRIMARY", "p", "<MapColor r=\"1\"/><Rotation x=\"1\" y=\"2\" z=\"3\"/>"
                                                               "<Offset x=\"-1\" y=\".5\" z=\"2.\"/>"))),
       L"P|*=p;"},
      {"empty body", xml_mapping(""), L""},
      {"two items", xml_mapping(xml_item("B", xml_model("PRIMARY", "b")) + xml_item("A", xml_model("PRIMARY", "a"))),
       L"A|*=a;B|*=b;"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RuleFiles files;
    std::wstring out;
    const EdaNameMatchings m = read_xml_text(files, c.text);
    for (const EdaNameMatching& e : m.sorted_entries()) {
      // Presence only; the values are compared in PlacementAndAmbiguity.
      EXPECT_TRUE(e.offset && e.rotation);
      // Joins the entries in sorted order, so items written as B then A give A|*=a;B|*=b; and an
      // empty body gives an empty string.
      out += e.package_name + L"|" + e.part_name + L"=" + e.model_file + L";";
    }
    EXPECT_EQ(out, c.expected);
  }
}

// P is mapped once, while Q appears in two items with different files, q.step and r.step, which
// makes it ambiguous.
TEST(Step3DMappingXmlTest, PlacementAndAmbiguity) {
  RuleFiles files;
  const EdaNameMatchings m = read_xml_text(
      files, xml_mapping(xml_item("P", xml_model("PRIMARY", "p.step")) +
                         xml_item("Q", xml_model("PRIMARY", "q.step")) + xml_item("Q", xml_model("PRIMARY", "r.step"))));
  // The item names no part, so its entry has to match whichever part is asked for, here U1.
  const EdaNameMatching* p = m.find(L"P", L"U1");
  // An assertion, not an expectation, because the next lines dereference the pointer.
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->offset, Vec3d(0, 0, 0.5));
  EXPECT_EQ(p->rotation, Vec3d(0, 0, 90));
  // The two Q items count as one invalid name, and looking Q up gives nothing instead of picking
  // either file.
  EXPECT_EQ(m.invalid_count(), 1u);
  EXPECT_EQ(m.find(L"Q", L"U2"), nullptr);
}

TEST(Step3DMappingXmlTest, FailuresTable) {
  const std::string primary = xml_model("PRIMARY", "p.step");
  // The expected text leaves out the prefix shared by all messages, and an empty text stands for a
  // file that does not exist. A coordinate that is absent and one that is present but not a plain
  // decimal, such as 0,5 or 1e1, have different messages. In the UTF-8 case the file holds the
  // single byte E4, and the message must carry the same letter as the two bytes C3 A4.
  struct Case {
    const char* name;
    std::string text;
    std::string expected;
  } cases[] = {
      {"length unit in lower case", xml_mapping("", "<Header lengthUnit=\"mm\"/>"), "unsupported length unit 'mm'"},
      {"no declaration", "<STEP-3D-MAPPING><Header/><Body/></STEP-3D-MAPPING>", "declaration not found"},
      {"no root", xml_declaration, "root tag not found"},
      {"other root", xml_declaration + "<MAPPING><Header/><Body/></MAPPING>", "unexpected tag 'MAPPING'"},
      {"body before header", xml_declaration + "<STEP-3D-MAPPING><Body/><Header/></STEP-3D-MAPPING>",
       "unexpected tag 'Body'"},
      {"header only", xml_declaration + "<STEP-3D-MAPPING><Header/></STEP-3D-MAPPING>", "expected 'Body' tag is missing"},
      {"no children", xml_declaration + "<STEP-3D-MAPPING></STEP-3D-MAPPING>", "expected 'Header' tag is missing"},
      {"two headers", xml_declaration + "<STEP-3D-MAPPING><Header/><Header/><Body/></STEP-3D-MAPPING>",
       "duplicate 'Header' tag"},
      {"two bodies", xml_declaration + "<STEP-3D-MAPPING><Header/><Body/><Body/></STEP-3D-MAPPING>",
       "duplicate 'Body' tag"},
      {"third child", xml_declaration + "<STEP-3D-MAPPING><Header/><Body/><Extra/></STEP-3D-MAPPING>",
       "unexpected tag 'Extra'"},
      {"second child not Body", xml_declaration + "<STEP-3D-MAPPING><Header/><Bodies/></STEP-3D-MAPPING>",
       "unexpected tag 'Bodies'"},
      {"body child not MapItem", xml_mapping("<Item/>"), "unexpected tag 'Item'"},
      {"item without package", xml_mapping("<MapItem>" + primary + "</MapItem>"), "required attribute 'package' not found"},
      {"two primaries", xml_mapping(xml_item("P", primary + primary)), "primary step model for package 'P' is not unique"},
      {"two secondaries", xml_mapping(xml_item("P", xml_model("SECONDARY", "a") + xml_model("SECONDARY", "b"))),
       "secondary step model for package 'P' is not unique"},
      {"other child in an item", xml_mapping(xml_item("P", primary + "<Note/>")), "unexpected tag 'Note'"},
      {"no model of either type", xml_mapping(xml_item("P", xml_model("OTHER", "a"))), "step model for package 'P' not found"},
      {"model without file", xml_mapping(xml_item("P", xml_model("PRIMARY", ""))), "cad file attribute for package 'P' not found"},
      {"duplicate offset",
       xml_mapping(xml_item("P", xml_model("PRIMARY", "p", "<Offset x=\"0\" y=\"0\" z=\"0\"/><Offset x=\"0\" y=\"0\" z=\"0\"/>"))),
       "duplicate offset for package 'P'"},
      {"duplicate rotation",
       xml_mapping(xml_item("P", xml_model("PRIMARY", "p", "<Rotation x=\"0\" y=\"0\" z=\"0\"/><Rotation x=\"0\" y=\"0\" z=\"0\"/>"))),
       "duplicate rotation for package 'P'"},
      {"other child of a model", xml_mapping(xml_item("P", xml_model("PRIMARY", "p", "<Scale/>"))),
       "invalid attribute for package 'P'"},
      {"model without children", xml_mapping(xml_item("P", xml_model("PRIMARY", "p", ""))),
       "offset or rotation for package 'P' not found"},
      {"offset without z", xml_mapping(xml_item("P", xml_model("PRIMARY", "p", "<Offset x=\"0\" y=\"0\"/>"))),
       "invalid or missing coordinates for package 'P'"},
      {"offset with a decimal comma",
       xml_mapping(xml_item("P", xml_model("PRIMARY", "p", "<Offset x=\"0,5\" y=\"0\" z=\"0\"/>"))),
       "invalid coordinates for package 'P'"},
      {"rotation with an exponent",
       xml_mapping(xml_item("P", xml_model("PRIMARY", "p", "<Rotation x=\"1e1\" y=\"0\" z=\"0\"/>"))),
       "invalid coordinates for package 'P'"},
      {"package named in UTF-8", xml_mapping(xml_item("\xE4", xml_model("PRIMARY", ""))),
       "cad file attribute for package '\xC3\xA4' not found"},
      {"not well-formed", xml_declaration + "<STEP-3D-MAPPING>\n<Header>\n</Body>\n", "error in line 4"},
      {"missing file", "", "file does not exist"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RuleFiles files;
    // An empty text selects a path that was not written.
    const std::wstring path = c.text.empty() ? files.missing("m.xml") : files.write("m.xml", c.text);
    // The import object is created inside the action, so a failure there is caught just like one
    // while reading. If nothing is thrown the result is empty, which differs from every expected
    // string, so the case fails without a crash.
    EXPECT_EQ(runtime_error_of([&] { read_step_3d_mapping_xml(KestUtil::XmlImport::create(path)); }),
              "Failed to parse Cadence XML file: " + c.expected);
  }
}

namespace {

// An XML reader whose document already had a declaration when a second one came.
class SecondDeclarationImport final : public KestUtil::XmlImport {
 public:
  // The pointer must stay valid until the destructor has run, so the caller's flag has to outlive
  // the reader.
  explicit SecondDeclarationImport(bool* destroyed) : m_destroyed(destroyed) {}
  ~SecondDeclarationImport() override { *m_destroyed = true; }
  std::unique_ptr<KestUtil::XmlDocument> import() override {
    auto document = std::make_unique<KestUtil::XmlDocument>();
    document->set_declaration(KestUtil::XmlTag(L"xml", {}));
    // The second call is the one that throws, so the return below is not reached and unwinding
    // frees the document.
    document->set_declaration(KestUtil::XmlTag(L"xml", {}));
    return document;
  }

 private:
  bool* m_destroyed;
};

}  // namespace

// The declaration error must reach the caller with its own type and text, without the prefix that
// other failures get. The runtime_error handler stands first so that a wrapped or derived error
// would land there and fail the test.
TEST(Step3DMappingXmlTest, SecondDeclarationPassesUnchanged) {
  bool destroyed = false;
  try {
    read_step_3d_mapping_xml(std::make_unique<SecondDeclarationImport>(&destroyed));
    // Reached only when the call returns normally.
    ADD_FAILURE() << "no failure";
  } catch (const std::runtime_error& e) {
    ADD_FAILURE() << "handed on as runtime_error: " << e.what();
  } catch (const KestUtil::XmlDeclarationError& e) {
    EXPECT_STREQ(e.what(), "declaration already found");
  }
  // The reader must be released on this path too, although the exception is not a runtime_error.
  EXPECT_TRUE(destroyed);
  // The file reader itself refuses a second declaration as not well-formed.
  RuleFiles files;
  const std::wstring path = files.write("d.xml", xml_declaration + xml_declaration + "<STEP-3D-MAPPING/>\n");
  EXPECT_EQ(runtime_error_of([&] { read_step_3d_mapping_xml(KestUtil::XmlImport::create(path)); }),
            "Failed to parse Cadence XML file: error in line 2");
}
