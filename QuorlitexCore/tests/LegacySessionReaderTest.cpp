/*
 * Checks the old-format reader piece by piece: the starting values of the session objects, the
 * version text table, the header layouts, the stop and error codes, loading from disk, and the
 * bounds of the low-level input. Header tests build bytes with write_legacy_header, or by hand
 * where a value must be damaged, and pass them to read_legacy_bytes. That helper reports the
 * result code, the stored state and version, and how many bytes were left unread. A successful
 * header read is expected to leave none, which shows that the reader and the layout agree on the
 * length.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "LegacyFileWriter.h"
#include "QuorlitexCore/src/IO/LegacyInput.h"
#include "QuorlitexCore/src/IO/LegacySessionReader.h"
#include "WarningRecorder.h"

using namespace QuorlitexCore;
using namespace QuorlitexCore::IO;
using QuorlitexCoreTest::LegacyBytes;
using QuorlitexCoreTest::LegacyHeader;
using QuorlitexCoreTest::write_legacy_header;

namespace {

// Returning false means go on; a callback that returns true at a checkpoint ends the read with
// that checkpoint's stop code.
auto never_stop() {
  return [](const std::string&, int) { return false; };
}

// The -100 start values differ from real states and versions, and also from the -1 that stands for
// an unknown version text, so an output that was never set can be told apart.
struct LegacyRead {
  std::unique_ptr<QXS2_Session> target = std::make_unique<QXS2_Session>(create_session());
  int result = 0;
  int state = -100;
  int version = -100;
  std::uint64_t left = 0;  // bytes the reader left unread
};

LegacyRead read_legacy_bytes(const std::string& bytes, MetaDataSessionStruct* meta = nullptr,
                             const LegacyCheckpoint& checkpoint = never_stop()) {
  LegacyRead r;
  std::istringstream in(bytes);
  r.result = read_from_session_file(in, *r.target, meta, r.state, r.version, checkpoint);
  // tellg returns -1 while the stream is in a failed state, and a read past the end leaves it so.
  // Clearing first gives the real position.
  in.clear();
  const auto at = in.tellg();
  // A file of 100 bytes read up to position 96 leaves 4. If no position is available the count is
  // 0, so the result code has to be checked as well.
  r.left = at < 0 ? 0 : bytes.size() - static_cast<std::size_t>(at);
  return r;
}

}  // namespace

TEST(LegacySessionObject, NewObjectTakesTheSessionAndHasOneGlobalEntry) {
  std::unique_ptr<Session> session = create_session();
  // Kept before the move, because session is null afterwards. The pointer stays valid since legacy
  // now owns the object.
  Session* raw = session.get();
  QXS2_Session legacy(std::move(session));
  EXPECT_EQ(session, nullptr);
  EXPECT_EQ(legacy.session.get(), raw);
  ASSERT_EQ(legacy.domain_configurations.size(), 1u);
  EXPECT_TRUE(legacy.domain_configurations[0].configurations.empty());
  // -1 means that no configuration is selected, which fits the empty list; 0 would point at an
  // entry that does not exist.
  EXPECT_EQ(legacy.domain_configurations[0].current_configuration, -1);
  EXPECT_FALSE(legacy.domain_configurations[0].flag);
  ASSERT_EQ(raw->get_domains().size(), 1u);
  EXPECT_EQ(raw->get_current_domain_index(), 0);
}

TEST(LegacySessionObject, AppendedConfigurationTakesConstructionValues) {
  QXS2_Session legacy(create_session());
  // The creation date is taken somewhere between these two readings. Accepting either one keeps
  // the test from failing when the date changes in the middle.
  const KestUtil::Date before = KestUtil::Date::now();
  auto& list = legacy.domain_configurations[0].configurations;
  list.emplace_back(L"Default Configuration", legacy.session->domains()[0]);
  const KestUtil::Date after = KestUtil::Date::now();
  // Taken only after the append, because a growing list may move its elements and leave an earlier
  // reference dangling.
  const QXS2_Configuration& c = list[0];
  EXPECT_TRUE(c.created == before || c.created == after);
  EXPECT_FALSE(c.has_results);
  EXPECT_EQ(c.tolerance, 0.0);
  EXPECT_EQ(c.entity, -1);
  EXPECT_EQ(c.aux, -1);
  EXPECT_EQ(c.mode, 0);
  EXPECT_EQ(c.altitude_row, -1);
  // A correction without rows still counts as valid, so valid() alone does not tell whether there
  // is a table to use.
  EXPECT_TRUE(c.altitude_correction.valid());
  EXPECT_FALSE(c.altitude_correction.has_rows());
  EXPECT_TRUE(c.clearance_results.empty());
  EXPECT_TRUE(c.named_pair_sets.empty());
}

TEST(LegacySessionObject, PairRecordsDefaultsAndCommentTrim) {
  const QXS2_PairResult result;
  // The literal is the largest finite double, so any real distance compares as smaller than a
  // result that was never filled.
  EXPECT_EQ(result.distance, 1.7976931348623157e308);
  EXPECT_EQ(result.state, 0);
  EXPECT_FALSE(result.flag);
  const QXS2_PathRecord record;
  EXPECT_EQ(record.value_c, 0);
  EXPECT_FALSE(record.flag_g);
  const QXS2_NamedPairSet set;
  EXPECT_TRUE(set.pairs.empty());
  EXPECT_EQ(set.value_a, 0);

  QXS2_PairSettings settings;
  // Spaces, tabs and line ends are removed at both ends only; the space inside the text stays. A
  // comment of blanks alone becomes empty.
  settings.set_cell_comment("  \tnote text\r\n");
  EXPECT_EQ(settings.comment, "note text");
  settings.set_cell_comment("   ");
  EXPECT_EQ(settings.comment, "");
}

TEST(LegacySessionObject, CopiedConfigurationOwnsItsResults) {
  QXS2_Session legacy(create_session());
  QXS2_Configuration source(L"c", legacy.session->domains()[0]);
  // Results are nested lists, so the copy must be deep: changing a distance in the copy may not
  // reach the source. The move then has to carry all three outer entries along.
  source.clearance_results.resize(3);
  source.clearance_results[1].emplace_back();
  source.clearance_results[1][0].distance = 2.5;
  QXS2_Configuration copy = source;
  copy.clearance_results[1][0].distance = 9.0;
  EXPECT_EQ(source.clearance_results[1][0].distance, 2.5);
  QXS2_Configuration moved = std::move(copy);
  EXPECT_EQ(moved.clearance_results.size(), 3u);
}

TEST(LegacyVersionText, TableAndExplicitBands) {
  // explicit_follows tells whether the file stores its exact format number after the text. Where
  // it does, the version in the table is only the first one of that text's band.
  struct Row {
    const char* text;
    int version;
    bool explicit_follows;
  };
  // "3.2" covers 18 to 23 and "3.3" starts at 24, so from 18 on the text alone no longer fixes the
  // format. Texts outside the table give -1, including the gap after "1.5" and the malformed "30
  // ".
  const Row rows[] = {{"1.0", 0, false},  {"1.5", 5, false},  {"2.0", 6, false},
                      {"2.9", 15, false}, {"3.0", 16, false}, {"3.1", 17, false},
                      {"3.2", 18, true},  {"3.3", 24, true},  {"3.4", 32, true},
                      {"3.5", 42, true},  {"3.6", -1, false}, {"1.6", -1, false},
                      {"30 ", -1, false}};
  for (const Row& row : rows) {
    // Starts as true so that the function has to write false itself, also for a text it does not
    // know.
    bool follows = true;
    EXPECT_EQ(legacy_version_from_text(row.text, follows), row.version) << row.text;
    EXPECT_EQ(follows, row.explicit_follows) << row.text;
  }
}

// One row per header layout boundary: a session without geometry and without a combined mesh
// is read to the end of its file.
TEST(LegacyHeaderRead, LayoutBoundaries) {
  // data_version_read is the data version expected in the model. Below format 6 it equals the
  // format number itself; from 6 on it is the 7 stored in the header.
  struct Row {
    int version;
    const char* text;  // empty: the version's own text
    int data_version_read;
    const char* name_read;
  };
  // Neighbouring rows enclose a change, such as 11 and 12 for the stored name. The row for 24 uses
  // the older text "3.2", whose band starts at 18, to show that the explicit number decides and
  // not the text.
  const Row rows[] = {
      {0, "", 0, "Unknown Name"},   {4, "", 4, "Unknown Name"},  {5, "", 5, "Unknown Name"},
      {6, "", 7, "Unknown Name"},   {11, "", 7, "Unknown Name"}, {12, "", 7, "Old Session"},
      {13, "", 7, "Old Session"},   {14, "", 7, "Old Session"},  {16, "", 7, "Old Session"},
      {17, "", 7, "Old Session"},   {18, "", 7, "Old Session"},  {20, "", 7, "Old Session"},
      {21, "", 7, "Old Session"},   {24, "3.2", 7, "Old Session"}, {29, "", 7, "Old Session"},
      {43, "", 7, "Old Session"},   {54, "", 7, "Old Session"},  {55, "", 7, "Old Session"},
  };
  for (const Row& row : rows) {
    LegacyHeader h;
    h.version = row.version;
    h.text = row.text;
    const LegacyBytes file = write_legacy_header(h);
    // Below 6 the compact mesh section follows whatever the state.
    const LegacyRead r = read_legacy_bytes(file.bytes);
    SCOPED_TRACE(row.version);
    EXPECT_EQ(r.result, kLegacyReadSuccess);
    EXPECT_EQ(r.version, row.version);
    EXPECT_EQ(r.state, 2);
    // A layout read one field short could still succeed, so the unread bytes are checked too.
    EXPECT_EQ(r.left, 0u);
    const KestGeometry::KestMesh& mesh = r.target->session->m_model;
    EXPECT_EQ(mesh.m_format_version, row.version);
    EXPECT_EQ(mesh.m_format_version_a, row.data_version_read);
    EXPECT_EQ(mesh.current_state(), 2);
    EXPECT_EQ(mesh.m_name, row.name_read);
    // No assemblies stored: one root assembly named like the session.
    ASSERT_EQ(mesh.m_assemblies.size(), 1u);
    EXPECT_EQ(mesh.m_assemblies[0].name(), row.name_read);
    EXPECT_TRUE(mesh.m_assemblies[0].is_root());
    // No layout: the block is its 4-byte presence word, kept as raw bytes.
    EXPECT_EQ(r.target->session->m_documentation_report.size(), row.version >= 17 ? 4u : 0u);
  }
}

TEST(LegacyHeaderRead, VersionTextEdgeCases) {
  {
    LegacyHeader h;
    h.version = 17;
    const LegacyRead r = read_legacy_bytes(write_legacy_header(h).bytes);
    EXPECT_EQ(r.version, 17);  // "3.1" carries no explicit version
    EXPECT_EQ(r.result, kLegacyReadSuccess);
  }
  struct Newer {
    std::string text;
    int explicit_version;
  };
  // "3.6" and "9.9" are refused by their text alone. "3.5" is a known text, and there the explicit
  // number 56, one above the newest format, causes the refusal.
  for (const Newer& n : {Newer{"3.6", 0}, Newer{"3.5", 56}, Newer{"9.9", 0}}) {
    QuorlitexCoreTest::WarningRecorder log(L"QuorlitexCore_IO", KestUtil::Logger::Message);
    LegacyBytes b;
    b.raw("QXS").raw(n.text);
    if (n.text == "3.5") b.i32(n.explicit_version);
    // Bytes follow the version, so the refusal cannot be mistaken for a file that ends too early.
    b.i32(7).i32(2);
    const LegacyRead r = read_legacy_bytes(b.bytes);
    EXPECT_EQ(r.result, kLegacyReadNewer) << n.text;
    ASSERT_EQ(log.warnings.size(), 1u);
    EXPECT_EQ(log.warnings[0], L"This session was created with a newer version of Quorlitex.");
  }
  // The lower-case "qxs" shows that the magic is compared with regard to case.
  for (const char* magic : {"QXC", "QXD", "qxs"}) {
    LegacyHeader h;
    h.magic = magic;
    const LegacyRead r = read_legacy_bytes(write_legacy_header(h).bytes);
    EXPECT_GT(r.result, 0) << magic;
  }
  LegacyHeader negative;
  // The text "3.3" is known and announces an explicit number, so the negative value reaches the
  // reader and has to be rejected there.
  negative.version = -3;
  negative.text = "3.3";
  EXPECT_GT(read_legacy_bytes(write_legacy_header(negative).bytes).result, 0);
}

TEST(LegacyHeaderRead, StoredStateAndNameWithZero) {
  LegacyHeader h;
  // The reported state is the stored 7, while the model holds 3. Callers that need the model's
  // state must not use the output parameter for it.
  h.mesh_state = 7;
  // The length 8 keeps the zero and the text after it; without it the string would end at "Cut".
  // The name that is read does stop at the zero, but all its bytes are consumed, so nothing is
  // left over.
  h.name = std::string("Cut\0Here", 8);
  const LegacyRead r = read_legacy_bytes(write_legacy_header(h).bytes);
  EXPECT_EQ(r.result, kLegacyReadSuccess);
  EXPECT_EQ(r.state, 7);
  EXPECT_EQ(r.target->session->m_model.current_state(), 3);
  EXPECT_EQ(r.target->session->m_model.m_name, "Cut");
  EXPECT_EQ(r.left, 0u);
}

TEST(LegacyHeaderRead, OldFilesNeedNoMetaBlockOnlyWithoutStruct) {
  LegacyHeader h;
  h.version = 15;
  const std::string bytes = write_legacy_header(h).bytes;
  // Passing a struct asks for the meta-data block, which formats below 16 do not have. The same
  // bytes are read without it to show that the request, and not the file, is what fails.
  MetaDataSessionStruct meta;
  EXPECT_EQ(read_legacy_bytes(bytes, &meta).result, legacy_code::kMetaTooOld);
  EXPECT_EQ(read_legacy_bytes(bytes, nullptr).result, kLegacyReadSuccess);
  h.version = 16;
  EXPECT_EQ(read_legacy_bytes(write_legacy_header(h).bytes, &meta).result, kLegacyReadSuccess);
}

TEST(LegacyHeaderRead, EveryCutOfTheHeaderFails) {
  LegacyHeader h;
  LegacyBytes docs;  // a real layout, so that cuts fall inside it too
  // The presence word 1, a nested header and a chapter count of 0: the shortest layout used here
  // that still has fields to cut between.
  docs.i32(1).raw("QXD").i32(1).i64(0);
  h.documentation = docs;
  const LegacyBytes file = write_legacy_header(h);
  // Has to pass first; otherwise the cuts would fail for a reason unrelated to their length.
  ASSERT_EQ(read_legacy_bytes(file.bytes).result, kLegacyReadSuccess);
  for (std::size_t end : file.field_ends) {
    if (end == file.bytes.size()) continue;
    const LegacyRead r = read_legacy_bytes(file.bytes.substr(0, end));
    EXPECT_GT(r.result, 0) << "cut at " << end;
  }
}

TEST(LegacyHeaderRead, DocumentationBytesAreCopiedUnchanged) {
  LegacyHeader h;
  LegacyBytes docs;
  docs.i32(1).raw("QXD").i32(1).i64(1).u8(1);  // one chapter
  docs.u8(0).i64(0).u8(0);                     // its empty section
  // A text of two characters in 16-bit units, preceded by its length. The bytes on these lines
  // must come back in the same order, because the block is kept raw.
  docs.i32(2).put<std::uint16_t>('A').put<std::uint16_t>('b').u8(3);
  h.documentation = docs;
  const LegacyRead r = read_legacy_bytes(write_legacy_header(h).bytes);
  EXPECT_EQ(r.result, kLegacyReadSuccess);
  const auto& kept = r.target->session->m_documentation_report;
  EXPECT_EQ(std::string(kept.begin(), kept.end()), docs.bytes);
  EXPECT_EQ(r.left, 0u);
}

TEST(LegacyHeaderRead, CheckpointsStopWithTheirOwnCodes) {
  // The number must match the one the reader passes at that point. If it changed there, the
  // callback would never return true and the read would succeed instead of stopping.
  struct Row {
    int checkpoint;
    int code;
  };
  const Row rows[] = {{313, legacy_code::kStartStop},
                      {603, legacy_code::kHeaderStop},
                      {640, legacy_code::kMetaStop},
                      {674, legacy_code::kDocumentationStop}};
  const std::string bytes = write_legacy_header(LegacyHeader{}).bytes;
  for (const Row& row : rows) {
    const LegacyRead r = read_legacy_bytes(
        bytes, nullptr, [&row](const std::string&, int n) { return n == row.checkpoint; });
    EXPECT_EQ(r.result, row.code) << row.checkpoint;
  }
}

TEST(LegacyHeaderRead, DamagedNameLengthFailsWithoutAllocating) {
  // One negative length and two far beyond the three bytes that follow. The length must be checked
  // against what is left before memory is reserved, since 1 << 30 would ask for a gigabyte.
  for (std::int32_t length : {-1, INT_MAX, 1 << 30}) {
    LegacyBytes b;
    // Built by hand so that the length can disagree with the text after it. The order is magic,
    // text, explicit format number, a flag byte, data version, state and then the name's length.
    b.raw("QXS").raw("3.5").i32(55).u8(0).i32(7).i32(2).i32(length).raw("abc");
    EXPECT_EQ(read_legacy_bytes(b.bytes).result, legacy_code::kSessionNameRead) << length;
  }
}

TEST(LegacyLoad, MissingFileUnreadSectionsAndCancelGiveNull) {
  SessionFactoryImpl factory;
  KestUtil::ProgressObserver::CancelState cancel;
  // The directory has a fixed name. If the ASSERT below ends the test early it is left behind,
  // which does no harm because creating it again succeeds.
  const auto dir = std::filesystem::temp_directory_path() / "legacy_load_test";
  std::filesystem::create_directories(dir);
  EXPECT_EQ(load_qxs2({dir / "missing.qxs"}, factory, cancel), nullptr);
  const auto file = dir / "header.qxs";
  {
    // The inner block closes the stream, so the bytes are on disk before the load opens the file.
    std::ofstream out(file, std::ios::binary);
    out << write_legacy_header(LegacyHeader{}).bytes;
  }
  const std::unique_ptr<QXS2_Session> loaded = load_qxs2({file}, factory, cancel);
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(loaded->session->m_model.m_name, "Old Session");
  EXPECT_EQ(loaded->session->m_product_version, ProductVersion{3012});
  // A processed session loads to its end; a file older than format 16 fails, because the
  // load always asks for the meta-data block.
  for (int version : {55, 15}) {
    const auto processed = dir / ("processed" + std::to_string(version) + ".qxs");
    {
      LegacyHeader h;
      h.version = version;
      h.mesh_state = 3;
      std::ofstream out(processed, std::ios::binary);
      out << write_legacy_header(h).bytes;
    }
    // Only format 55 may load; 15 has to give null.
    EXPECT_EQ(load_qxs2({processed}, factory, cancel) != nullptr, version == 55) << version;
  }
  // Done last because all loads above share this object. The file loaded earlier without trouble,
  // so the null that follows comes from the cancel alone.
  cancel.set_cancelled();
  EXPECT_EQ(load_qxs2({file}, factory, cancel), nullptr);
  std::filesystem::remove_all(dir);
}

TEST(LegacyInputBounds, CountsAndListsAreBoundedByTheBytesLeft) {
  LegacyBytes b;
  // A list is a count followed by its entries: 3 with 1, 2 and 3, then INT_MAX with the single
  // entry 5. The second count promises far more than the four bytes left.
  b.i32(3).i32(1).i32(2).i32(3).i32(INT_MAX).i32(5);
  std::istringstream s(b.bytes);
  LegacyInput in(s);
  std::vector<int> list;
  ASSERT_TRUE(in.index_list(list));
  EXPECT_EQ(list, (std::vector<int>{1, 2, 3}));
  EXPECT_FALSE(in.index_list(list));  // INT_MAX entries in four bytes
  // Zero items fit whatever the size of one, while a negative count never does, so a damaged count
  // cannot turn into a huge unsigned number.
  EXPECT_TRUE(in.fits(0, 8));
  EXPECT_FALSE(in.fits(-1, 1));
}

// Text ends at the first zero, and bytes that are not valid UTF-8 make the read fail instead of
// being replaced.
TEST(LegacyInputBounds, NarrowTextsDecodeFromUtf8OrFail) {
  using namespace std::string_literals;
  struct Row {
    std::string stored;
    bool ok;
    // In the first row c3 gives 3 and a4 gives hex 24, so the character is 3 * 64 + 36 = 228, or
    // hex e4. "B\xc3" ends after a lead byte, and ff and fe never occur in UTF-8. The s suffix
    // keeps the embedded zero in the second row.
    std::wstring text;
  } rows[] = {{"A\xc3\xa4", true, L"A\u00e4"},
              {"cut at\0zero"s, true, L"cut at"},
              {"", true, L""},
              {"B\xc3", false, L""},
              {"\xff\xfe", false, L""}};
  for (const Row& row : rows) {
    LegacyBytes b;
    b.narrow(row.stored);
    std::istringstream s(b.bytes);
    LegacyInput in(s);
    std::wstring text;
    EXPECT_EQ(in.utf8(text), row.ok) << row.stored;
    // The text is compared only after a success, so its content after a failure is left open.
    if (row.ok) EXPECT_EQ(text, row.text) << row.stored;
  }
}
