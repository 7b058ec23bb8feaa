// Key and record checks of parsed ODB++ files, and the value parsers.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "KestECAD/src/OdbImport/Parser/KeyCheckers.h"
#include "KestECAD/src/OdbImport/Parser/ValueParsers.h"
#include "KestECAD/tests/OdbSupport/OdbJobWriter.h"

using namespace KestECAD;
using namespace KestECADTest;

namespace {

// A checker with REQ required, OPT optional, each recording "KEY:value" as the file has it.
struct RecordingChecker {
  // The handlers registered below capture this, so the struct must stay where it was built; a copy
  // would still write into the original's calls.
  StructuredTextKeyChecker checker;
  std::vector<std::wstring> calls;
  explicit RecordingChecker(bool unknown_allowed) {
    auto record = [this](const StructuredExpression& e) { calls.push_back(e.key + L":" + e.value); };
    // One key is registered in upper case and one in lower case, so the tests show that matching
    // ignores case on either side, while the recorded text keeps the file's spelling.
    checker.add_required_key(L"REQ", record);
    checker.add_optional_key(L"opt", record);
    // Without this handler an unknown key is a failure; with it the key is passed on, and the "?"
    // sets it apart from known ones.
    if (unknown_allowed)
      checker.set_unknown_key_handler(
          [this](const StructuredExpression& e) { calls.push_back(L"?" + e.key); });
  }
};

// The font tables of the worked example: header XSIZE/YSIZE/OFFSET, then CHAR blocks.
struct FontLikeChecker {
  LineRecordKeyChecker checker;
  std::vector<std::wstring> tags;
  FontLikeChecker() {
    auto note = [this](const LineRecord& r) { tags.push_back(r.fields[0]); };
    auto& header = checker.add_section();
    for (const wchar_t* tag : {L"XSIZE", L"YSIZE", L"OFFSET"})
      header.add_record(tag, FieldCountRange::exactly(2), RecordOccurrence::Required, note);
    auto& chars = checker.add_section();
    // A CHAR record opens a block, and the block stays open until its terminator ECHAR; a second
    // CHAR before that is an error.
    auto& block = chars.add_subsection(L"CHAR", FieldCountRange::exactly(2),
                                       RecordOccurrence::Repeatable, note);
    block.add_record(L"LINE", FieldCountRange::exactly(8), RecordOccurrence::Repeatable, note);
    block.add_record(L"ECHAR", FieldCountRange::exactly(1), RecordOccurrence::Terminator, note);
  }
};

const char* const odb_font_header = "XSIZE 1\nYSIZE 1\nOFFSET 0\n";

}  // namespace

TEST(OdbStructuredKeyCheckerTest, FileCases) {
  struct Case {
    const char* name;
    std::string text;
    bool unknown_allowed;
    std::vector<std::wstring> calls;
    std::int32_t fail_line;  // -1 passes, 0 fails without line
  } cases[] = {
      {"lower-case key matches", "req=1\n", false, {L"req:1"}, -1},
      {"optional empty value is seen, no call", "REQ=1\nOPT=\n", false, {L"REQ:1"}, -1},
      {"optional empty then again fails", "REQ=1\nOPT=\nOpt=2\n", false, {}, 3},
      {"required empty value calls", "REQ=\n", false, {L"REQ:"}, -1},
      {"required missing", "OPT=1\n", false, {}, 0},
      {"unknown without handler", "REQ=1\nVENDOR=x\n", false, {}, 2},
      {"unknown with handler", "VENDOR=x\nREQ=1\nvendor=y\n", true,
       {L"?VENDOR", L"REQ:1", L"?vendor"}, -1},
      {"required twice", "REQ=1\nREQ=2\n", false, {}, 2},
      {"named record refused", "REQ=1\nB {\n}\n", false, {}, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new checker for each row keeps the calls of one row out of the next.
    RecordingChecker rc(c.unknown_allowed);
    const auto file = parse_structured_text(c.text);
    const auto failure = odb_failure_of([&] { rc.checker.validate_file(file, false); });
    if (c.fail_line < 0) {
      EXPECT_FALSE(failure);
      EXPECT_EQ(rc.calls, c.calls);
    } else {
      ASSERT_TRUE(failure);
      EXPECT_EQ(failure->line, c.fail_line);
    }
  }
}

// A=1 stands outside any block and BLK is records[1]. The file check skips BLK with its OPT, so
// what it lacks is REQ, which has no line of its own.
TEST(OdbStructuredKeyCheckerTest, RecordsAndRegistration) {
  const auto file = parse_structured_text("A=1\nBLK {\nOPT=2\n}\n");
  RecordingChecker skipping(true);
  // Named records are passed over; the required key is missing, no line.
  auto f = odb_failure_of([&] { skipping.checker.validate_file(file, true); });
  ASSERT_TRUE(f);
  EXPECT_EQ(f->line, 0);
  // The origin is the source file that made the check, not the ODB++ file being read.
  EXPECT_EQ(f->origin_file, "KeyCheckers.cpp");

  RecordingChecker per_record(false);
  auto g = odb_failure_of([&] { per_record.checker.validate_record(file.records[1]); });
  ASSERT_TRUE(g);
  EXPECT_EQ(g->line, 2);  // the record's line
  // The handler for OPT ran although the record then failed for lack of REQ. Whatever handlers
  // collect must therefore be dropped when validation fails.
  EXPECT_EQ(per_record.calls, std::vector<std::wstring>{L"OPT:2"});

  StructuredTextKeyChecker twice;
  // Registering also ignores case, so "Key" and "KEY" collide even though one is optional and the
  // other required. The empty handlers do no harm, as no file is checked.
  twice.add_optional_key(L"Key", {});
  EXPECT_TRUE(odb_failure_of([&] { twice.add_required_key(L"KEY", {}); }));
}

TEST(OdbLineRecordKeyCheckerTest, FontLikeCases) {
  struct Case {
    const char* name;
    std::string text;
    std::int32_t fail_line;  // -1 passes
  } cases[] = {
      {"complete font", std::string(odb_font_header) +
                            "CHAR A\nLINE 0 0 1 1 P R 0.1\nECHAR\nCHAR B\nECHAR\n", -1},
      {"header only", odb_font_header, -1},
      {"block without ECHAR before next CHAR", std::string(odb_font_header) +
                                                   "CHAR A\nLINE 0 0 1 1 P R 0.1\nCHAR B\nECHAR\n", 6},
      {"block without ECHAR at the end", std::string(odb_font_header) + "CHAR A\n# x\n", 5},
      {"LINE before the first CHAR", std::string(odb_font_header) + "LINE 0 0 1 1 P R 0.1\n", 4},
      {"header incomplete", "XSIZE 1\nYSIZE 1\nCHAR A\nECHAR\n", 3},
      {"header record again", "XSIZE 1\nXSIZE 1\n", 2},
      {"one field too many", "XSIZE 1 2\n", 1},
      {"tags are case-sensitive", std::string(odb_font_header) + "CHAR A\nline 0 0 1 1 P R 0.1\n", 5},
      {"empty file misses the header", "", 1},
      {"header after the characters", std::string("CHAR A\nECHAR\n") + odb_font_header, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FontLikeChecker fc;
    const auto file = parse_line_records(c.text);
    const auto failure = odb_failure_of([&] { fc.checker.validate_file(file); });
    if (c.fail_line < 0) {
      EXPECT_FALSE(failure);
    } else {
      ASSERT_TRUE(failure);
      // Makes sure the checker refused the text, and not some other part of the import.
      EXPECT_EQ(failure->origin_file, "KeyCheckers.cpp");
      EXPECT_EQ(failure->line, c.fail_line);
    }
  }
}

TEST(OdbLineRecordKeyCheckerTest, PrefixTagsOptionalSectionsAndRerun) {
  LineRecordKeyChecker checker;
  std::vector<std::wstring> seen;
  auto note = [&](const LineRecord& r) { seen.push_back(r.fields[0]); };
  auto& first = checker.add_section();
  // A tag ending in "*" matches by its beginning, and nothing needs to follow: "@", "@0" and "@17"
  // all fit. Between one and three fields are allowed, the tag included.
  first.add_record(L"@*", FieldCountRange::between(1, 3), RecordOccurrence::Repeatable, note);
  first.add_record(L"@X", FieldCountRange::exactly(1), RecordOccurrence::Optional, note);
  auto& second = checker.add_section();
  second.add_record(L"S", FieldCountRange::exactly(1), RecordOccurrence::Optional, note);
  second.add_record(L"S", FieldCountRange::exactly(2), RecordOccurrence::Optional, note);

  const auto ok = parse_line_records("@0 a\n@17\n@\n@X\nS\n");
  ASSERT_FALSE(odb_failure_of([&] { checker.validate_file(ok); }));
  // The handlers run in file order, and each gets the tag as written, not the pattern it matched.
  EXPECT_EQ(seen, (std::vector<std::wstring>{L"@0", L"@17", L"@", L"@X", L"S"}));
  // Both optional sections absent; then the sections were reset, so the same file passes again.
  EXPECT_FALSE(odb_failure_of([&] { checker.validate_file(LineRecordFile{}); }));
  // The run over the empty file must not leave the checker in its second section, or the "@"
  // records would now come too late.
  EXPECT_FALSE(odb_failure_of([&] { checker.validate_file(ok); }));
  // A record of the first section after one of the second fails.
  const auto late = odb_failure_of([&] { checker.validate_file(parse_line_records("S\n@1\n")); });
  ASSERT_TRUE(late);
  EXPECT_EQ(late->line, 2);
  // The first registration of S (exactly 1 field) holds.
  EXPECT_TRUE(odb_failure_of([&] { checker.validate_file(parse_line_records("S x\n")); }));
}

TEST(OdbValueParserTest, NumberTable) {
  // An empty optional means the text is refused. 2147483648 is one too many for a signed value but
  // fits an unsigned one, and 4294967296 fits neither. "-0" is a valid signed zero, yet any minus
  // sign is refused for unsigned. "1e3" is a whole number but not written as an integer, and 1e400
  // is beyond the range of a double.
  struct Case {
    std::wstring text;
    std::optional<double> as_double;
    std::optional<std::int32_t> as_int;
    std::optional<std::uint32_t> as_unsigned;
  } cases[] = {
      {L"12", 12.0, 12, 12u},
      {L"-3.5", -3.5, std::nullopt, std::nullopt},
      {L"+7", 7.0, 7, 7u},
      {L"-0", 0.0, 0, std::nullopt},
      {L" 1", std::nullopt, std::nullopt, std::nullopt},
      {L"1 ", std::nullopt, std::nullopt, std::nullopt},
      {L"1a", std::nullopt, std::nullopt, std::nullopt},
      {L"", std::nullopt, std::nullopt, std::nullopt},
      {L"2147483647", 2147483647.0, 2147483647, 2147483647u},
      {L"2147483648", 2147483648.0, std::nullopt, 2147483648u},
      {L"-2147483648", -2147483648.0, std::numeric_limits<std::int32_t>::min(), std::nullopt},
      {L"4294967296", 4294967296.0, std::nullopt, std::nullopt},
      {L"99999999999999999999", 1e20, std::nullopt, std::nullopt},
      {L"1e400", std::nullopt, std::nullopt, std::nullopt},
      {L"1e3", 1000.0, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    // Narrowing letter by letter works because the texts in the table are plain ASCII.
    SCOPED_TRACE(std::string(c.text.begin(), c.text.end()));
    EXPECT_EQ(parse_double(c.text), c.as_double);
    EXPECT_EQ(parse_int(c.text), c.as_int);
    EXPECT_EQ(parse_unsigned(c.text), c.as_unsigned);
  }
  EXPECT_EQ(parse_non_negative_double(L"0"), 0.0);
  // Zero is still accepted; the limit excludes values below it.
  EXPECT_FALSE(parse_non_negative_double(L"-0.1"));
  EXPECT_EQ(parse_point(L"1", L"-2"), (OdbPoint{1.0, -2.0}));
  // A point needs both coordinates, so one bad text loses the whole point.
  EXPECT_FALSE(parse_point(L"1", L"y"));
}

TEST(OdbValueParserTest, WordsColoursTextsAndNames) {
  EXPECT_EQ(parse_units(L"mm"), OdbUnits::Millimetre);
  EXPECT_EQ(parse_units(L"Inch"), OdbUnits::Inch);
  EXPECT_FALSE(parse_units(L"MIL"));
  EXPECT_EQ(parse_boolean(L"yes", L"YES", L"NO"), true);
  EXPECT_EQ(parse_boolean(L"NO", L"YES", L"NO"), false);
  // The caller supplies the two words, and a text must equal one of them whole: "Y" is not taken
  // as short for "YES".
  EXPECT_FALSE(parse_boolean(L"Y", L"YES", L"NO"));
  EXPECT_EQ(parse_pin_mount_type(L"u"), OdbPinMountType::Undefined);
  EXPECT_EQ(parse_plane_cutout_type(L"E"), OdbPlaneCutoutType::Exact);
  EXPECT_EQ(parse_feature_id_type(L"H"), OdbFeatureIdType::Hole);
  EXPECT_EQ(parse_context(L"misc"), OdbLayerContext::Misc);
  EXPECT_FALSE(parse_side(L"TB"));

  // The result is an optional inside an optional. The outer one is empty for a malformed text, the
  // inner one for "0", which is valid and means no colour, so both levels must be tested before
  // use.
  const auto none = parse_color(L"0");
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);
  // Two decimal digits per channel, with 99 as full strength: "990000" gives red 1.0 and green
  // 0.0. Five digits or a letter make the text malformed.
  const auto red = parse_color(L"990000");
  ASSERT_TRUE(red && *red);
  EXPECT_FLOAT_EQ((*red)->r, 1.0f);
  EXPECT_FLOAT_EQ((*red)->g, 0.0f);
  EXPECT_FLOAT_EQ((*red)->a, 1.0f);
  EXPECT_FALSE(parse_color(L"99000"));
  EXPECT_FALSE(parse_color(L"99a000"));

  EXPECT_EQ(parse_quoted_text(L"''", nullptr), L"");
  EXPECT_EQ(parse_quoted_text(L"'A b'", nullptr), L"A b");
  EXPECT_FALSE(parse_quoted_text(L"'abc", nullptr));
  // A single quote cannot both open and close the text, so at least two are needed.
  EXPECT_FALSE(parse_quoted_text(L"'", nullptr));
  OdbFont font;
  // Gives the font a shape for 'A' and for nothing else. 'B' is then refused, while the space
  // passes without a shape of its own.
  font.characters[static_cast<size_t>(font_char_index(L'A'))].push_back({});
  EXPECT_EQ(parse_quoted_text(L"'A A'", &font), L"A A");
  EXPECT_FALSE(parse_quoted_text(L"'AB'", &font));
  EXPECT_FALSE(parse_quoted_text(L"'A\u00E9'", &font));

  // Characters that don't belong in a name are dropped, not replaced, and a name with nothing left
  // is refused instead of being returned empty.
  EXPECT_EQ(clean_name(L" a;b\u00E9\tc "), L"abc");
  EXPECT_FALSE(clean_name(L" ;\t"));
}

TEST(OdbValueParserTest, EntityNameTable) {
  // A name starts with a letter, digit or underscore; ".", "-" and "+" may follow, but "." may not
  // come last. The length limit is 64, tested on both sides.
  const std::pair<std::wstring, bool> cases[] = {
      {L"Top_Layer", true}, {L"a", true}, {L"_", true}, {L"9", true},
      {L"a.b-c+d", true}, {L"ab+", true}, {L"ab-", true},
      {L"", false}, {L".a", false}, {L"-a", false}, {L"+a", false}, {L"a.", false},
      {L"a b", false}, {L"-", false}, {L"a\u00E9", false},
      {std::wstring(64, L'x'), true}, {std::wstring(65, L'x'), false},
  };
  for (const auto& [name, valid] : cases)
    EXPECT_EQ(is_valid_entity_name(name), valid) << std::string(name.begin(), name.end());
}

TEST(OdbValueParserTest, Lookups) {
  EXPECT_EQ(find_attribute_value({L"P", L"1=x", L"3=y"}, 3), L"y");
  // Two values for one index are ambiguous and give none. The index is compared as a whole, so
  // "13=a" is no match for 3.
  EXPECT_FALSE(find_attribute_value({L"3=a", L"3=b"}, 3));
  EXPECT_FALSE(find_attribute_value({L"13=a"}, 3));
  const std::vector<AttributeNameEntry> names{{0, L".net"}, {1, L".comp"}, {2, L".COMP"}};
  EXPECT_EQ(find_attribute_index(L".NET", names), 0u);
  // Names match without regard to case, so ".comp" and ".COMP" compete and neither is chosen.
  EXPECT_FALSE(find_attribute_index(L".comp", names));
  const std::vector<AttributeTextEntry> texts{{0, L"GND"}, {4, L"VCC"}};
  // Traced through: ".net" has index 0, "0=4" gives text number 4, and that is VCC. The 4 is the
  // entry's number, not its position, which is 1.
  EXPECT_EQ(find_text_attribute(L".net", {L"0=4"}, names, texts), L"VCC");
  EXPECT_FALSE(find_text_attribute(L".net", {L"0=5"}, names, texts));
  EXPECT_FALSE(find_text_attribute(L".net", {L"0=x"}, names, texts));
  std::vector<OdbFont> fonts(2);
  fonts[0].name = L"standard";
  fonts[1].name = L"Standard";
  // Unlike attribute names, fonts that differ in case alone are not ambiguous: the first one wins.
  EXPECT_EQ(find_font_index(L"STANDARD", fonts), 0u);
  EXPECT_FALSE(find_font_index(L"other", fonts));
  EXPECT_TRUE(contains_name({L"Abc"}, L"aBC"));
  // Tests both edges of the range 32 to 126.
  EXPECT_TRUE(is_font_char(32) && is_font_char(126) && !is_font_char(127) && !is_font_char(31));
}

TEST(OdbValueParserTest, RequireHelpers) {
  EXPECT_EQ(require_value(std::optional<int>(5), KEST_ODB_SITE, 3), 5);
  auto f = odb_failure_of([] { require_value(std::optional<int>(), KEST_ODB_SITE, 3); });
  ASSERT_TRUE(f);
  // The line passed in travels with the failure, so the user can be pointed to the place in the
  // job file.
  EXPECT_EQ(f->line, 3);
  EXPECT_TRUE(odb_failure_of([] { require(false, KEST_ODB_SITE, 1); }));
  EXPECT_FALSE(odb_failure_of([] { require_min_version({7, 0}, 7, 0, KEST_ODB_SITE, 1); }));
  EXPECT_TRUE(odb_failure_of([] { require_min_version({6, 9}, 7, 0, KEST_ODB_SITE, 1); }));
  // The major number decides before the minor one: 7.9 is below 8.0 although 9 is greater than 0.
  // An equal version, as in the 7.0 case, is enough.
  EXPECT_TRUE(odb_failure_of([] { require_min_version({7, 9}, 8, 0, KEST_ODB_SITE, 1); }));
}
