// Standard-table files: the new table, equality, and the list of known tables.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "QuorlitexCore/src/IO/StandardTableFile.h"
#include "QuorlitexCore/src/Session/StandardTableList.h"

using namespace QuorlitexCore;
using IO::StandardTables::V2::File;
using IO::StandardTables::V2::Table;

// Pins the defaults that a user sees in a new table. Column names and their order matter, since
// rows hold bare values that are matched to columns by index.
TEST(StandardTableFile, NewTable) {
  const File f;
  EXPECT_EQ(f.name, L"New Standard Table");
  EXPECT_TRUE(f.location.empty());
  EXPECT_TRUE(f.info.empty());
  EXPECT_EQ(f.clearance.groove_width, 0.0f);
  EXPECT_EQ(f.clearance.columns, (std::vector<std::wstring>{L"Clearance Distance"}));
  EXPECT_TRUE(f.clearance.rows.empty());
  EXPECT_EQ(f.creepage.groove_width, 1.0f);
  EXPECT_EQ(f.creepage.columns,
            (std::vector<std::wstring>{L"I", L"II", L"IIIa", L"IIIb", L"Inner", L"Outer"}));
  EXPECT_TRUE(f.creepage.rows.empty());
}

// Groove widths compare with a tolerance of 1e-4, so 1.00005 equals 1.0 and 1.0002 does not.
// Column names, row keys and cell values must match exactly.
TEST(StandardTableFile, TableEquality) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const Table base{1.0f, {L"A", L"B"}, {{50.0f, {1.0f, 2.0f}}, {230.0f, {3.0f, 4.0f}}}};
  struct Case {
    const char* what;
    Table other;
    bool equal;
  };
  Table next_bit = base;
  // The next float above 4.0 is the smallest possible change; a tolerance on cell values would
  // hide it.
  next_bit.rows[230.0f][1] = std::nextafter(4.0f, 5.0f);
  const Case cases[] = {
      {"identical", base, true},
      {"groove width within 1e-4", {1.00005f, base.columns, base.rows}, true},
      {"groove width apart", {1.0002f, base.columns, base.rows}, false},
      {"column case differs", {1.0f, {L"A", L"b"}, base.rows}, false},
      {"column missing", {1.0f, {L"A"}, base.rows}, false},
      {"row missing", {1.0f, base.columns, {{50.0f, {1.0f, 2.0f}}}}, false},
      {"row key differs", {1.0f, base.columns, {{50.0f, {1.0f, 2.0f}}, {231.0f, {3.0f, 4.0f}}}}, false},
      {"value one bit apart", next_bit, false},
      {"shorter row", {1.0f, base.columns, {{50.0f, {1.0f, 2.0f}}, {230.0f, {3.0f}}}}, false},
      {"NaN value", {1.0f, base.columns, {{50.0f, {1.0f, 2.0f}}, {230.0f, {3.0f, nan}}}}, false},
      {"NaN groove width", {nan, base.columns, base.rows}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Both argument orders are checked, because a comparison that walks only one side's rows could
    // miss a row that the other side has in addition.
    EXPECT_EQ(standard_table_equal(base, c.other), c.equal);
    EXPECT_EQ(standard_table_equal(c.other, base), c.equal);
  }
  // A NaN value never equals itself.
  const Table with_nan{1.0f, {L"A"}, {{1.0f, {nan}}}};
  // The same object stands on both sides, so a shortcut that compares addresses first would break
  // this.
  EXPECT_FALSE(standard_table_equal(with_nan, with_nan));
}

// Each case changes one field of a copy, which shows that every field listed takes part in the
// comparison. Text is compared exactly, including case and blanks, while the groove width keeps
// its tolerance inside a whole file.
TEST(StandardTableFile, FileEquality) {
  File a;
  a.location = L"/tables/a.xlsx";
  // One value for each of the six default columns; the last one is 0, so the creepage case below
  // really changes it to 0.1.
  a.creepage.rows[50.0f] = {1, 2, 3, 4, 0, 0};
  struct Case {
    const char* what;
    void (*change)(File&);
    bool equal;
  };
  const Case cases[] = {
      {"copy", [](File&) {}, true},
      {"name", [](File& f) { f.name = L"new standard table"; }, false},
      {"location", [](File& f) { f.location += L"x"; }, false},
      {"info", [](File& f) { f.info = L" "; }, false},
      {"clearance", [](File& f) { f.clearance.rows[1.0f] = {0.5f}; }, false},
      {"creepage", [](File& f) { f.creepage.rows[50.0f][5] = 0.1f; }, false},
      {"groove width within tolerance", [](File& f) { f.creepage.groove_width += 0.00005f; }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    File b = a;
    c.change(b);
    EXPECT_EQ(a == b, c.equal);
  }
}

namespace {

// `value` fills the single clearance cell, which gives two files that share name and location but
// are not equal.
File table(const wchar_t* name, const wchar_t* location, float value = 1.0f) {
  File f;
  f.name = name;
  f.location = location;
  f.clearance.rows[230.0f] = {value};
  return f;
}

}  // namespace

TEST(StandardTableList, AddKeepsOneEntryAndItsFlag) {
  StandardTableList list;
  list.add(table(L"A", L"/t/a"), true);
  // An equal file is already listed, so this call is dropped along with its flag, and the entry
  // remains session-only.
  list.add(table(L"A", L"/t/a"), false);
  ASSERT_EQ(list.entries.size(), 1u);
  EXPECT_TRUE(list.entries[0].session_only);
  EXPECT_TRUE(list.contains(table(L"A", L"/t/a")));
  EXPECT_FALSE(list.contains(table(L"A", L"/t/a", 2.0f)));
  // Adding compares the whole file and not just the location, so a different cell value makes a
  // second entry for /t/a.
  list.add(table(L"A", L"/t/a", 2.0f), false);
  EXPECT_EQ(list.entries.size(), 2u);
}

TEST(StandardTableList, SetMatchesByLocationOnly) {
  StandardTableList list;
  list.add(table(L"A", L"/t/a"), true);
  list.add(table(L"B", L"/t/b"), false);

  // Name and content differ from the entry at /t/a, yet it is replaced at its old position, and
  // its flag changes from true to false.
  list.set(table(L"Renamed", L"/t/a", 7.0f), false);
  ASSERT_EQ(list.entries.size(), 2u);
  EXPECT_EQ(list.entries[0].file, table(L"Renamed", L"/t/a", 7.0f));
  EXPECT_FALSE(list.entries[0].session_only);

  // With no entry at this location, the file goes to the end of the list.
  list.set(table(L"C", L"/t/c"), true);
  ASSERT_EQ(list.entries.size(), 3u);
  EXPECT_EQ(list.entries[2].file.name, L"C");
  EXPECT_TRUE(list.entries[2].session_only);
}

TEST(StandardTableList, RemovingEntries) {
  StandardTableList list;
  list.add(table(L"A", L"/t/a"), false);
  // Pushed directly, since add() would drop a file equal to one already listed.
  list.entries.push_back({table(L"A", L"/t/a"), true});  // an equal session-only entry
  list.add(table(L"B", L"/t/b"), true);
  list.add(table(L"C", L"/t/c"), false);
  // /t/c is both a loaded entry and listed twice here, so removing it has to clear all three
  // places.
  list.unloadable_paths = {"/t/c", "/t/d", "/t/c"};

  // The four entries become three: only the session-only copy of A goes, though the registered
  // copy before it is equal.
  list.remove_session_entry(table(L"A", L"/t/a"));
  ASSERT_EQ(list.entries.size(), 3u);
  EXPECT_FALSE(list.entries[0].session_only);  // the registered one stays

  list.remove("/t/c");
  ASSERT_EQ(list.entries.size(), 2u);
  // Both copies of /t/c are gone, and the unrelated /t/d stays.
  EXPECT_EQ(list.unloadable_paths, (std::vector<std::filesystem::path>{"/t/d"}));

  // Of A and B, just B is session-only, so A remains.
  list.remove_session_entries();
  ASSERT_EQ(list.entries.size(), 1u);
  EXPECT_EQ(list.entries[0].file.name, L"A");
}
