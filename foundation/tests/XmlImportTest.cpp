/*
 * Pins down what XmlImport accepts, which tree it builds and which line it names when it refuses a
 * file. The import tests write bytes to a file in a temporary directory and read them back through
 * the importer, while the XmlDocumentBuilding tests assemble tags by hand. The expectations
 * describe a reader narrower than the XML standard: entities stay undecoded, comments are refused
 * and bytes are not decoded as UTF-8. Very deep or very long inputs go through limited_child::run
 * and hand back their result as a string.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>

#include "foundation/fileformats/FileInputException.h"
#include "foundation/fileformats/XmlImport.h"
#include "foundation/tests/FileFormatsTestSupport.h"
#include "foundation/tests/LimitedChild.h"
#include "foundation/text/TextUtils.h"

using namespace KestUtil;
using fileformats_test::TempDir;

namespace {

class XmlImportTest : public ::testing::Test {
 protected:
  // The importer takes a path, so the text goes through a real file. Every call reuses doc.xml,
  // which therefore holds only the latest text.
  std::unique_ptr<XmlDocument> parse(const std::string& bytes) {
    return XmlImport::create(from_path(dir.write("doc.xml", bytes)))->import();
  }
  TempDir dir;
};

}  // namespace

TEST_F(XmlImportTest, DeclarationAndEmptyRoot) {
  const auto doc = parse("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<a/>\n");
  // An ASSERT, because the lines below read the declaration and make no sense without one.
  ASSERT_TRUE(doc->has_declaration());
  EXPECT_EQ(doc->declaration().name(), L"xml");
  EXPECT_EQ(doc->declaration().attribute(L"version"), std::optional<std::wstring>(L"1.0"));
  EXPECT_EQ(doc->declaration().attribute(L"encoding"), std::optional<std::wstring>(L"UTF-8"));
  EXPECT_EQ(doc->declaration().attributes().size(), 2u);
  ASSERT_TRUE(doc->has_root());
  EXPECT_EQ(doc->root().name(), L"a");
  EXPECT_TRUE(doc->root().attributes().empty());
  EXPECT_TRUE(doc->root().text().empty());
  EXPECT_TRUE(doc->root().children().empty());
}

TEST_F(XmlImportTest, DeclarationOrRootMayBeMissing) {
  // A file without a root imports without error, so callers have to ask has_root themselves.
  const auto only_declaration = parse("<?xml version=\"1.0\"?>");
  EXPECT_TRUE(only_declaration->has_declaration());
  EXPECT_FALSE(only_declaration->has_root());

  const auto only_root = parse("\n  \n \t<r></r>\n");  // leading blank lines and blanks
  EXPECT_FALSE(only_root->has_declaration());
  EXPECT_EQ(only_root->root().name(), L"r");

  // More lenient than the XML standard, which allows nothing before the declaration and requires a
  // version in it.
  const auto blanks_first = parse("  \r\n <?xml a=\"1\"?><r/>");
  EXPECT_TRUE(blanks_first->has_declaration());
}

TEST_F(XmlImportTest, TreeTextAndAttributes) {
  // The input mixes CRLF line ends, blanks around "=", a tab between attributes, a start tag
  // spread over two lines, and "=" and "'" inside a value.
  const auto doc = parse(
      "<?xml version=\"1.0\"?>\r\n"
      "<map kind=\"pkg\">\r\n"
      "  <entry name = \"R 0603\"   model=\"r.step\"  />\r\n"
      "  <entry name=\"C&lt;1\" model=x\"q\" name=\"dup\">  text &amp; more  </entry>\r\n"
      "  <group>Hello\r\n"
      "World<leaf/></group>\r\n"
      "  <wrap\r\n"
      "     a=\"1\"\tb=\"it's = fine\"><in>deep</in>after</wrap>\r\n"
      "</map>\r\n");
  const XmlTag& root = doc->root();
  EXPECT_EQ(root.name(), L"map");
  EXPECT_EQ(root.attribute(L"kind"), std::optional<std::wstring>(L"pkg"));
  EXPECT_EQ(root.attribute(L"Kind"), std::nullopt);  // case-sensitive
  EXPECT_EQ(root.attribute(L"missing"), std::nullopt);
  EXPECT_TRUE(root.text().empty());  // white space between tags
  ASSERT_EQ(root.children().size(), 4u);

  const XmlTag& first = root.children()[0];
  EXPECT_EQ(first.name(), L"entry");
  EXPECT_EQ(first.attribute(L"name"), std::optional<std::wstring>(L"R 0603"));
  EXPECT_EQ(first.attribute(L"model"), std::optional<std::wstring>(L"r.step"));

  const XmlTag& second = root.children()[1];
  // The entity comes back as written, so a caller that needs "<" has to decode it.
  EXPECT_EQ(second.attribute(L"name"), std::optional<std::wstring>(L"C&lt;1"));  // first wins
  // Whatever stands between "=" and the opening double quote is ignored.
  EXPECT_EQ(second.attribute(L"model"), std::optional<std::wstring>(L"q"));
  // Blanks at both ends are trimmed, those inside are kept.
  EXPECT_EQ(second.text(), L"text &amp; more");

  const XmlTag& group = root.children()[2];
  // The carriage return before the line feed disappears as well.
  EXPECT_EQ(group.text(), L"HelloWorld");  // lines are joined without separators
  ASSERT_EQ(group.children().size(), 1u);
  EXPECT_EQ(group.children()[0].name(), L"leaf");

  const XmlTag& wrap = root.children()[3];
  EXPECT_EQ(wrap.name(), L"wrap");
  EXPECT_EQ(wrap.attribute(L"a"), std::optional<std::wstring>(L"1"));
  EXPECT_EQ(wrap.attribute(L"b"), std::optional<std::wstring>(L"it's = fine"));
  // Text may stand before or after a child, but not on both sides: "text after child" in the
  // rejection table has t1 before and t2 after, and fails.
  EXPECT_EQ(wrap.text(), L"after");  // text only after the child
  ASSERT_EQ(wrap.children().size(), 1u);
  EXPECT_EQ(wrap.children()[0].text(), L"deep");
}

TEST_F(XmlImportTest, OddButAcceptedForms) {
  // An attribute line without indentation runs into the element name.
  EXPECT_EQ(parse("<a\nb=\"1\"/>")->root().name(), L"ab=\"1\"");
  // A second top-level element replaces the first.
  const auto two = parse("<a><x/></a><b/>");
  EXPECT_EQ(two->root().name(), L"b");
  EXPECT_TRUE(two->root().children().empty());
  // Bytes are characters: UTF-8 stays as its bytes.
  EXPECT_EQ(parse("<a>\xC3\xA4</a>")->root().text(), (std::wstring{0xC3, 0xA4}));
  // Blank before "/>" and before ">".
  EXPECT_EQ(parse("<a  x=\"1\"   ></a>")->root().attribute(L"x"),
            std::optional<std::wstring>(L"1"));
}

TEST_F(XmlImportTest, RejectionsNameTheLine) {
  struct Case {
    const char* name;
    std::string text;
    // Counted from 1.
    std::uint32_t line;
  };
  const Case cases[] = {
      {"empty file", "", 1},
      {"only line breaks", "\n\n\n", 1},
      {"byte-order mark before declaration", "\xEF\xBB\xBF<?xml v=\"1\"?><a/>", 1},
      {"text before root", "x<a/>", 1},
      {"text after root", "<a/>\n\nx", 3},
      {"text after child", "<a>\n  t1<b/>\n t2\n</a>", 3},
      {"second declaration", "<?xml a=\"1\"?>\n<?xml a=\"1\"?>\n<a/>", 2},
      {"declaration after markup", "<a/>\n<?xml a=\"1\"?>", 2},
      {"declaration in element", "<a>\n<?xml a=\"1\"?></a>", 2},
      {"declaration of three characters", "<?>", 1},
      {"start tag of two brackets", "<a>\n<>\n</a>", 2},
      {"end tag without open tag", "</a>", 1},
      {"end tag of three characters", "<a></>", 1},
      {"end tag with other name", "<a>\n\n<b></c></a>", 3},
      {"end tag differing in case", "<a></A>", 1},
      {"end tag with blank", "<a></a >", 1},
      {"single-quoted value", "<a>\n<b x='1'/></a>", 2},
      {"attribute without equals sign", "<a x/>", 1},
      {"no closing quote", "<a x=\"1/>", 1},
      {"attributes without blank", "<a>\n<b x=\"1\"y=\"2\"/></a>", 2},
      {"less-than inside markup", "<a <b>", 1},
      {"less-than in text", "<a>1 < 2</a>", 1},
      {"greater-than in text", "<a>\n\n2 > 1</a>", 3},
      {"blank after last markup", "<a/> ", 1},
      {"tab after last markup on a later line", "<a>\n</a>\t", 2},
      {"element left open", "<a>\n<b/>\n\n\n", 1},
      {"comment with blanks", "<a><!-- note --></a>", 1},
      {"comment without blanks", "<a><!--note--></a>", 1},
      {"no markup at all", "hello", 1},
      {"line of the position, not of the markup", "<a>\n<b>x\n</c></a>", 2},
      {"empty lines skipped to the next character", "<a>\n\n\n  <b></c></a>", 4},
  };
  // The line reported is the one holding the first character after the previous markup's
  // ">" (the start of the text for the first markup), which may precede the bad markup.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      parse(c.text);
      // ADD_FAILURE does not return, so the remaining cases still run.
      ADD_FAILURE() << "accepted";
    } catch (const FileInputException& e) {
      EXPECT_EQ(e.line(), c.line);
      // The message carries the line and nothing else, neither file name nor reason.
      EXPECT_EQ(std::string(e.what()), "error in line " + std::to_string(c.line));
    }
  }
}

// Only line ends may follow the last markup; a blank or tab there is refused in the table above.
TEST_F(XmlImportTest, FinalLineFeedIsAccepted) {
  EXPECT_EQ(parse("<a/>\n")->root().name(), L"a");
  EXPECT_EQ(parse("<a/>\r\n")->root().name(), L"a");
}

TEST_F(XmlImportTest, FileErrors) {
  // A missing file must be told apart from malformed content. The FileInputException handler
  // stands first, so such an error cannot slip into the more general one below.
  try {
    XmlImport::create(from_path(dir.path() / "missing.xml"))->import();
    ADD_FAILURE() << "no error";
  } catch (const FileInputException& e) {
    ADD_FAILURE() << "unexpected " << e.what();
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "file does not exist");
  }
  try {
    XmlImport::create(from_path(dir.path()))->import();  // exists, cannot be read
    ADD_FAILURE() << "no error";
  } catch (const FileInputException& e) {
    EXPECT_EQ(e.line(), 1u);
  }
}

TEST_F(XmlImportTest, ImportsTheFileAgainOnEveryCall) {
  const auto file = dir.write("doc.xml", "<a/>");
  auto importer = XmlImport::create(from_path(file));
  EXPECT_EQ(importer->import()->root().name(), L"a");
  dir.write("doc.xml", "<b/>");
  // The same importer sees the new content, so neither text nor tree is kept from the first call.
  EXPECT_EQ(importer->import()->root().name(), L"b");
}

TEST(XmlDocumentBuilding, RootDeclarationAndAttributes) {
  XmlDocument doc;
  EXPECT_FALSE(doc.has_declaration());
  EXPECT_FALSE(doc.has_root());

  XmlTag tag(L"t", {{L"k", L"v"}});
  tag.add_attribute(L"k", L"other");  // first value wins
  tag.add_attribute(L"n", L"1");
  EXPECT_EQ(tag.attribute(L"k"), std::optional<std::wstring>(L"v"));
  EXPECT_EQ(tag.attribute(L"n"), std::optional<std::wstring>(L"1"));

  XmlTag& root = doc.set_root(std::move(tag));
  // add_child returns the stored child, so set_text changes the tag inside the tree and not a
  // temporary.
  root.add_child(XmlTag(L"c", {})).set_text(L"x");
  EXPECT_EQ(&root, &doc.root());
  ASSERT_EQ(doc.root().children().size(), 1u);
  EXPECT_EQ(doc.root().children()[0].text(), L"x");
  // From here on the test goes through doc.root() and no longer uses the reference taken before
  // the replacement.
  doc.set_root(XmlTag(L"r2", {}));  // replaces the whole subtree
  EXPECT_EQ(doc.root().name(), L"r2");
  EXPECT_TRUE(doc.root().children().empty());

  XmlTag declaration(L"", {{L"version", L"1.0"}});
  declaration.set_text(L"dropped");
  doc.set_declaration(std::move(declaration));
  EXPECT_FALSE(doc.has_declaration());  // no name, but an attribute
  EXPECT_EQ(doc.declaration().attribute(L"version"), std::optional<std::wstring>(L"1.0"));
  // The second declaration is refused although has_declaration is still false, so that method does
  // not tell whether set_declaration will succeed. The runtime_error handler must come first,
  // because the one for std::exception would take that type too.
  try {
    doc.set_declaration(XmlTag(L"xml", {}));
    ADD_FAILURE() << "no error";
  } catch (const std::runtime_error&) {
    ADD_FAILURE() << "must not be a runtime_error";
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "declaration already found");
  }
}

namespace {

// With "\n" as line_end the element at depth n opens on line n, which the expected line numbers
// rely on. Without closed all elements stay open.
std::string nested(std::size_t levels, const std::string& line_end, bool closed) {
  std::string xml;
  for (std::size_t i = 0; i < levels; ++i) xml += "<a>" + line_end;
  if (closed) {
    for (std::size_t i = 0; i < levels; ++i) xml += "</a>" + line_end;
  }
  return xml;
}

// Follows the first child at each level, which gives the full depth only for trees that are a
// single chain. It has to be a loop, as it also runs on chains of 300001 tags where recursion
// could exhaust the stack.
std::size_t depth_of(const XmlTag& root) {
  std::size_t depth = 1;
  for (const XmlTag* tag = &root; !tag->children().empty(); tag = &tag->children().front()) ++depth;
  return depth;
}

}  // namespace

// Nesting deeper than the limit is rejected like any malformed file, naming the line of the
// first element too deep; the reader never runs out of stack.
TEST_F(XmlImportTest, NestingDepthIsLimited) {
  const struct {
    const char* what;
    std::string bytes;
    std::string ending;  // the reader's result in the child
  } cases[] = {
      {"300,000 open elements on one line", nested(300000, "", false), "error in line 1"},
      {"300,000 closed elements, one a line", nested(300000, "\n", true), "error in line 1001"},
      {"one level too deep", nested(1001, "\n", true), "error in line 1001"},
      {"an empty element one level too deep",
       nested(1000, "", false) + "\n<b/>" + std::string(1000 * 4, ' '), "error in line 2"},
      {"the deepest nesting allowed", nested(1000, "\n", true), "depth 1000"},
      {"500 levels", nested(500, "", true), "depth 500"},
  };
  for (const auto& c : cases) {
    const auto file = dir.write("deep.xml", c.bytes);
    // Depth and error text both come back as strings, so one comparison serves accepted and
    // refused files.
    const auto outcome = limited_child::run([&] {
      try {
        const auto doc = XmlImport::create(from_path(file))->import();
        return "depth " + std::to_string(depth_of(doc->root()));
      } catch (const FileInputException& e) {
        return std::string(e.what());
      }
    });
    ASSERT_TRUE(outcome.returned()) << c.what << ": " << outcome.ending;
    EXPECT_EQ(outcome.result, c.ending) << c.what;
  }
  // The table above has this limit written into its numbers, so both must change together.
  EXPECT_EQ(xml_max_depth, 1000u);
}

// Line feeds are cheap: the reader keeps one number per line (not a tree node).
TEST_F(XmlImportTest, ManyLinesCostLittle) {
  const std::size_t lines = 16'000'000;
  const struct {
    const char* what;
    std::string tail;
    std::string result;
  } cases[] = {
      {"root after the line feeds", "<a/>", "root a"},
      {"error after the line feeds", "<a></b>", "error in line 16000001"},
  };
  for (const auto& c : cases) {
    const auto file = dir.write("lines.xml", std::string(lines, '\n').append(c.tail));
    const auto outcome = limited_child::run([&] {
      try {
        return "root " + wide_to_utf8(XmlImport::create(from_path(file))->import()->root().name());
      } catch (const FileInputException& e) {
        return std::string(e.what());
      }
    });
    ASSERT_TRUE(outcome.returned()) << c.what << ": " << outcome.ending;
    EXPECT_EQ(outcome.result, c.result) << c.what;
  }
}

// A tree built by hand may be deeper than any file; it is taken apart without recursion.
TEST(XmlDocumentBuilding, DeepTreesAreDestroyedWithoutRecursion) {
  const auto outcome = limited_child::run([] {
    XmlDocument document;
    XmlTag* tag = &document.set_root(XmlTag(L"a", {}));
    // tag moves down to each new child, so the chain grows at its lower end: the root plus 300000
    // children make 300001 levels.
    for (int i = 0; i < 300000; ++i) tag = &tag->add_child(XmlTag(L"a", {}));
    // Measured now, because the next statement destroys this tree.
    std::size_t depth = depth_of(document.root());
    document.set_root(XmlTag(L"b", {}));  // replacing the root destroys the old tree
    XmlTag copy = document.root();
    // Grows at the upper end instead: each round moves the chain below a new parent, giving 1 +
    // 300000 levels. Moving matters, since copying the whole chain in every round would make the
    // cost grow with the square of the depth.
    for (int i = 0; i < 300000; ++i)
      copy = [&] {
        XmlTag parent(L"p", {});
        parent.add_child(std::move(copy));
        return parent;
      }();
    // copy is destroyed when the lambda ends, so a deep tag outside a document is taken apart as
    // well.
    return std::to_string(depth) + " " + std::to_string(depth_of(copy));
  });
  ASSERT_TRUE(outcome.returned()) << outcome.ending;
  EXPECT_EQ(outcome.result, "300001 300001");
}
