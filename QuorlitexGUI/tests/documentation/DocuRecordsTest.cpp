// Layout streams read and written byte by byte: the envelope, the element and cell records,
// the role and kind tags, pictures, and counts that the stream cannot hold.
#include <gtest/gtest.h>

#include <QImage>

#include <limits>
#include <sstream>

#include "QuorlitexGUI/src/Standalone/GUI/documentation/DocuLayout.h"
#include "QuorlitexGUI/src/Standalone/GUI/documentation/DocuStream.h"
#include "QuorlitexGUI/src/Standalone/GUI/documentation/DocuTable.h"
#include "QuorlitexGUI/tests/documentation/DocuBytes.h"

namespace quorlitex {
namespace {

using testing::DocuBytes;

// Feeds hand-built byte strings to the layout reader and compares the writer's output with such
// strings, so the stored format is pinned byte by byte. DocuBytes assembles the records,
// one_chapter puts them into a complete stream, and read and write pass that through string
// streams. Many tests go both ways: bytes are read into chapters, the chapters are checked, and
// writing them again must give known bytes. Damaged input has to end in a false result, never in
// an exception, a crash or a huge allocation.
struct ReadResult {
  bool ok = false;
  bool present = false;
  DocuChapterList chapters;
};

// Keeps the result, the presence flag and the chapters apart, because a failed read can still
// leave a chapter in the list, as several envelope cases expect.
ReadResult read(const std::string& bytes) {
  std::istringstream in(bytes, std::ios::binary);
  ReadResult r;
  r.ok = read_chapters(in, r.chapters, r.present, nullptr);
  return r;
}

// Passes the address of a list, so even an empty list is written as a layout that is present. The
// case without a layout has to call write_chapters with nullptr itself.
std::string write(const DocuChapterList& chapters) {
  std::ostringstream out(std::ios::binary);
  write_chapters(out, &chapters);
  return out.str();
}

// One chapter "C" holding the given element records.
std::string one_chapter(std::uint64_t children, const std::string& records) {
  // The child count is written as given and is not derived from the records, so a test can declare
  // three children and supply one.
  DocuBytes b;
  b.envelope(1).chapter_head(children).raw(records).chapter_tail(u"C");
  return b.bytes;
}

// The envelope is a 32-bit presence word, the magic "QXD", a 32-bit version and a 64-bit chapter
// count. Presence values other than 1 mean no layout and are a successful read. Once the word is
// 1, present stays true even if the magic or version is then refused.
TEST(DocuLayoutStream, EnvelopeCases) {
  struct Case {
    const char* what;
    std::string bytes;
    bool ok;
    bool present;
    std::size_t chapters;
  };
  // The chapter column shows how far a read got: a count with no chapter data behind it leaves the
  // list empty, while an error inside the first chapter leaves that chapter in it. Declared sizes
  // far beyond the data, such as 0x7FFFFFF0 characters with 8 bytes following, must fail.
  const Case cases[] = {
      {"no layout", DocuBytes().u32(0).bytes, true, false, 0},
      {"presence 2 is no layout", DocuBytes().u32(2).bytes, true, false, 0},
      {"empty chapter list", DocuBytes().envelope(0).bytes, true, true, 0},
      {"wrong magic", DocuBytes().u32(1).raw("QXE").u32(1).u64(0).bytes, false, true, 0},
      {"version 2", DocuBytes().u32(1).raw("QXD").u32(2).u64(0).bytes, false, true, 0},
      {"truncated presence", DocuBytes().u8(1).u8(0).bytes, false, false, 0},
      {"chapter count without chapters", DocuBytes().envelope(1).bytes, false, true, 0},
      {"huge chapter count", DocuBytes().envelope(std::numeric_limits<std::uint64_t>::max()).bytes, false, true, 0},
      {"chapter tag 2", DocuBytes().envelope(1).u8(2).u8(1).u64(0).chapter_tail(u"C").bytes, false, true, 1},
      {"one empty chapter", DocuBytes().envelope(1).chapter_head(0).chapter_tail(u"C").bytes, true, true, 1},
      {"child count above ten to the tenth",
       DocuBytes().envelope(1).chapter_head(10000000001ull).chapter_tail(u"C").bytes, false, true, 1},
      {"child count larger than the children", one_chapter(3, DocuBytes().text(u"", 1, u"a").bytes), false, true, 1},
      {"element class tag 1 in a section", one_chapter(1, DocuBytes().u8(1).element_part(1, u"", 1).bytes), false,
       true, 1},
      {"string count beyond the data",
       DocuBytes().envelope(1).chapter_head(0).u8(0).u32(0x7FFFFFF0u).raw(std::string(8, 'x')).bytes, false, true, 1},
      {"string count of 2^31",
       DocuBytes().envelope(1).chapter_head(0).u8(0).u32(0x80000000u).raw(std::string(8, 'x')).bytes, false, true, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ReadResult r = read(c.bytes);
    EXPECT_EQ(r.ok, c.ok);
    EXPECT_EQ(r.present, c.present);
    EXPECT_EQ(r.chapters.size(), c.chapters);
  }
}

// A layout file is stricter than an embedded stream: four zero bytes are a good read for
// read_chapters, but here a layout must be present and must end exactly at the end of the file.
TEST(DocuLayoutStream, FileNeedsALayoutAndNothingAfterIt) {
  const std::string empty_layout = DocuBytes().envelope(0).bytes;
  struct Case {
    const char* what;
    std::string bytes;
    bool ok;
  };
  const Case cases[] = {
      {"four zero bytes", DocuBytes().u32(0).bytes, false},
      {"empty layout", empty_layout, true},
      {"one byte appended", empty_layout + '\0', false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::istringstream in(c.bytes, std::ios::binary);
    DocuChapterList chapters;
    EXPECT_EQ(read_layout_file(in, chapters, nullptr), c.ok);
  }
}

// No layout and an empty layout are different streams: 4 zero bytes against 19 bytes, made up of
// presence 4, magic 3, version 4 and chapter count 8.
TEST(DocuLayoutStream, NoLayoutIsWrittenAsOnePresenceWord) {
  std::ostringstream out(std::ios::binary);
  write_chapters(out, nullptr);
  EXPECT_EQ(out.str(), std::string(4, '\0'));
  EXPECT_EQ(write(DocuChapterList{}), DocuBytes().envelope(0).bytes);
}

TEST(DocuLayoutStream, TextElementIsWrittenFieldByField) {
  DocuChapterList chapters;
  chapters.push_back(std::make_unique<DocuChapter>(nullptr, QStringLiteral("C")));
  chapters[0]->append(std::make_unique<DocuText>(QString(), QStringLiteral("a"), DocuRole::None));
  EXPECT_EQ(write(chapters), one_chapter(1, DocuBytes().text(u"", 1, u"a").bytes));
}

// Tag 55 is resolved through the element's name and is written back as a newer tag, 56 or 57. With
// another name it becomes OldSummaryTag and is written as 255, which the next read turns into
// None, so that role is lost after one round trip. Unknown tags such as 99 also become None,
// written as 1.
TEST(DocuLayoutStream, RoleTagsReadAndWrittenBack) {
  struct Case {
    std::uint8_t tag;
    std::u16string name;
    DocuRole role;
    std::uint8_t written;
  };
  const Case cases[] = {
      {55, u"Analysis Summary", DocuRole::AnalysisSummary, 56},
      {55, u"Assembly Attributes", DocuRole::AssemblyAttributes, 57},
      {55, u"Other", DocuRole::OldSummaryTag, 255},
      {255, u"X", DocuRole::None, 1},
      {99, u"X", DocuRole::None, 1},
      {200, u"X", DocuRole::PartSelection, 200},
      {30, u"X", DocuRole::DroppedCombo, 30},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.tag));
    ReadResult r = read(one_chapter(1, DocuBytes().text(c.name, c.tag, u"").bytes));
    ASSERT_TRUE(r.ok);
    ASSERT_EQ(r.chapters[0]->children().size(), 1u);
    EXPECT_EQ(r.chapters[0]->children()[0]->role(), c.role);
    EXPECT_EQ(write(r.chapters), one_chapter(1, DocuBytes().text(c.name, c.written, u"").bytes));
  }
  // Role 30 is written as 255 and comes back as role 0.
  ReadResult again = read(one_chapter(1, DocuBytes().text(u"Other", 255, u"").bytes));
  ASSERT_TRUE(again.ok);
  EXPECT_EQ(again.chapters[0]->children()[0]->role(), DocuRole::None);
}

// The middle record is a combo with role tag 30. It must be read to its end before it is dropped,
// or "last" would start at the wrong byte. The declared count of 3 still includes it, while the
// chapter ends up with two children. A text with the same tag is kept, as the role test shows.
TEST(DocuLayoutStream, ComboOfRole11IsDroppedWithoutAGap) {
  DocuBytes records;
  records.text(u"first", 1, u"");
  records.u8(16).element_part(16, u"old", 30).u64(1).str(u"item").u32(0);
  records.text(u"last", 1, u"");
  ReadResult r = read(one_chapter(3, records.bytes));
  ASSERT_TRUE(r.ok);
  ASSERT_EQ(r.chapters[0]->children().size(), 2u);
  EXPECT_EQ(r.chapters[0]->children()[0]->name(), QStringLiteral("first"));
  EXPECT_EQ(r.chapters[0]->children()[1]->name(), QStringLiteral("last"));
}

// A record names its type twice: the leading class byte, here 11, chooses the C++ class, and the
// kind tag behind it, here 99, only sets the kind. An unknown kind gives DocuKind::None and the
// text is still read.
TEST(DocuLayoutStream, KindTagWithoutRowKeepsTheClassOfTheClassTag) {
  ReadResult r = read(one_chapter(1, DocuBytes().u8(11).element_part(99, u"t", 1).str(u"body").bytes));
  ASSERT_TRUE(r.ok);
  DocuAbstract* e = r.chapters[0]->children()[0].get();
  EXPECT_EQ(e->kind(), DocuKind::None);
  ASSERT_NE(dynamic_cast<DocuText*>(e), nullptr);
  // The index is that of the first element's class byte: 19 bytes of envelope, then the chapter's
  // tag byte, one more byte and its 64-bit child count, which makes 29.
  EXPECT_EQ(static_cast<DocuText*>(e)->text(), QStringLiteral("body"));
  // Written again it is still a text record.
  EXPECT_EQ(static_cast<unsigned char>(write(r.chapters)[4 + 3 + 4 + 8 + 1 + 1 + 8]), 11u);
}

// The byte count and the pixels are separate arguments so that they can disagree. The 80 after the
// pixels is the element's width, not part of the picture.
DocuBytes image_record(std::uint32_t w, std::uint32_t h, std::uint32_t format, std::uint32_t count,
                       const std::string& pixels) {
  DocuBytes b;
  b.u8(12).element_part(12, u"", 1).u8(0).str(u"p.png").u32(w).u32(h).u32(format).u32(count).raw(pixels).u32(80);
  return b;
}

TEST(DocuLayoutStream, PicturesAreStoredAsTheirScanLines) {
  QImage image(2, 3, QImage::Format_ARGB32);
  // Sets every pixel, since a new QImage has undefined content. The six colours all differ, so
  // swapped lines or columns would be noticed.
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 2; ++x) image.setPixel(x, y, qRgba(10 * x, 20 * y, x + y, 200));
  DocuChapterList chapters;
  chapters.push_back(std::make_unique<DocuChapter>(nullptr, QStringLiteral("C")));
  auto* element = static_cast<DocuImage*>(
      chapters[0]->append(std::make_unique<DocuImage>(nullptr, QString(), DocuRole::None, 80)));
  element->set_image(QStringLiteral("p.png"), image);
  // Two ARGB32 pixels take 8 bytes per line, and three lines make 24. The bytes come from the
  // element's own image, as that is what the writer stores.
  const std::string pixels(reinterpret_cast<const char*>(element->image().constBits()), 24);
  const std::string bytes = write(chapters);
  EXPECT_EQ(bytes, one_chapter(1, image_record(2, 3, QImage::Format_ARGB32, 24, pixels).bytes));
  ReadResult r = read(bytes);
  ASSERT_TRUE(r.ok);
  const auto& back = static_cast<const DocuImage&>(*r.chapters[0]->children()[0]);
  EXPECT_EQ(back.image(), element->image());
  EXPECT_EQ(back.image().format(), QImage::Format_ARGB32);
  EXPECT_EQ(back.width(), 80);

  // Without a picture: width, height, format and byte count 0, read back as a null image.
  element->set_image(QString(), QImage());
  ReadResult none = read(write(chapters));
  ASSERT_TRUE(none.ok);
  EXPECT_TRUE(static_cast<const DocuImage&>(*none.chapters[0]->children()[0]).image().isNull());
}

// The count has to equal line length times height, with lines padded to 4 bytes. For RGB888 at
// width 3, 9 bytes become 12, so two lines need 24 and a count of 18 is refused. A count of 0
// means no picture, whatever size is declared.
TEST(DocuLayoutStream, PictureByteCountsThatDoNotFitAreRefused) {
  struct Case {
    const char* what;
    std::uint32_t w, h, format, count;
    std::size_t present;
    bool ok;
  };
  // In the huge case a line takes 2^30 times 4, or 2^32 bytes, which wraps to 0 in 32 bits, so the
  // size check must not be done in 32-bit arithmetic.
  const Case cases[] = {
      {"4 x 4 declaring 8 bytes", 4, 4, QImage::Format_ARGB32, 8, 8, false},
      {"2 x 3 declaring 24 bytes", 2, 3, QImage::Format_ARGB32, 24, 24, true},
      {"byte count beyond the data", 2, 3, QImage::Format_ARGB32, 24, 10, false},
      {"huge size declaring 4 bytes", 0x40000000u, 0x40000000u, QImage::Format_ARGB32, 4, 4, false},
      {"invalid format", 2, 3, 0, 24, 24, false},
      {"format out of range", 2, 3, 999, 24, 24, false},
      {"zero size with bytes", 0, 0, QImage::Format_ARGB32, 4, 4, false},
      {"byte count 0 is no picture", 7, 7, QImage::Format_ARGB32, 0, 0, true},
      {"RGB888 lines padded to 4 bytes", 3, 2, QImage::Format_RGB888, 24, 24, true},
      {"RGB888 lines without padding", 3, 2, QImage::Format_RGB888, 18, 18, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string pixels(c.present, '\x5A');
    ReadResult r = read(one_chapter(1, image_record(c.w, c.h, c.format, c.count, pixels).bytes));
    EXPECT_EQ(r.ok, c.ok);
  }
}

// Ends with the row count; the caller appends the rows, each a 64-bit cell count followed by its
// cells. The -2 is stored as its unsigned 32-bit pattern, 0xFFFFFFFE.
DocuBytes table_head(std::uint64_t rows) {
  DocuBytes b;
  b.u8(10).element_part(10, u"T", 1).u32(2).u8(0).u32(0).u32(static_cast<std::uint32_t>(-2)).u64(rows);
  return b;
}

TEST(DocuLayoutStream, TableCellsReadBack) {
  DocuBytes t = table_head(3);
  // A cell starts with its class byte, a name and the read-only byte, then its own data. The three
  // rows hold 2, 1 and 1 cells, so rows of unequal length must be accepted.
  t.u64(2).u8(50).str(u"k").u8(1).str(u"a").u8(50).str(u"").u8(0).str(u"b");
  t.u64(1).u8(52).str(u"").u8(0);
  t.u64(1).u8(51).str(u"").u8(0).u32(static_cast<std::uint32_t>(-1)).u8(1).u64(3).str(u"x.png").str(u"").str(u"z.png");
  t.u32(100).u8(1).str(u"cap");
  const std::string bytes = one_chapter(1, t.bytes);
  ReadResult r = read(bytes);
  ASSERT_TRUE(r.ok);
  const auto& table = static_cast<const DocuTable&>(*r.chapters[0]->children()[0]);
  ASSERT_EQ(table.rows().size(), 3u);
  EXPECT_EQ(table.rows()[0].size(), 2u);
  EXPECT_EQ(static_cast<const DocuTableString&>(*table.rows()[0][0]).text(), QStringLiteral("a"));
  EXPECT_TRUE(table.rows()[0][0]->read_only());
  EXPECT_EQ(table.rows()[1][0]->kind(), DocuKind::TableLine);
  const auto& pictures = static_cast<const DocuTableImage&>(*table.rows()[2][0]);
  // The empty name in the middle must keep its place; dropping it would move "z.png" to another
  // position.
  EXPECT_EQ(pictures.images(), (QStringList{QStringLiteral("x.png"), QString(), QStringLiteral("z.png")}));
  EXPECT_EQ(pictures.caption(), QStringLiteral("cap"));
  // Covers the fields not checked one by one, such as the -1 and the 100 of the picture cell: a
  // value lost while reading would change the bytes.
  EXPECT_EQ(write(r.chapters), bytes);
}

// The counts range up to 2^62 entries with next to no data behind them. They have to be refused
// with false; reserving memory from such a count could throw, which would fail the test.
TEST(DocuLayoutStream, RefusedCellsAndCounts) {
  struct Case {
    const char* what;
    std::string records;
  };
  const Case cases[] = {
      {"cell tag 53", table_head(1).u64(1).u8(53).str(u"").u8(0).bytes},
      {"row count the stream cannot hold", table_head(1u << 30).bytes},
      {"cell count the stream cannot hold", table_head(1).u64(std::uint64_t{1} << 40).bytes},
      {"string list count the stream cannot hold",
       DocuBytes().u8(14).element_part(14, u"r", 1).u64(std::uint64_t{1} << 62).u32(0).bytes},
      {"picture-row count the stream cannot hold",
       table_head(1).u64(1).u8(59).str(u"").u8(0).u64(std::uint64_t{1} << 50).u32(10).bytes},
      {"PDF data longer than the stream",
       DocuBytes().u8(17).element_part(17, u"", 1).str(u"").str(u"").u32(1000).raw("%PDF").bytes},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(read(one_chapter(1, c.records)).ok);
  }
}

TEST(DocuLayoutStream, GroupsNestAndEveryElementClassRoundTrips) {
  DocuChapterList chapters;
  chapters.push_back(std::make_unique<DocuChapter>(nullptr, QStringLiteral("C")));
  DocuChapter& c = *chapters[0];
  // append returns a pointer to the stored element under its base type, so the cast names the
  // class created in the same statement. The chapter owns the group from here on, and g stays
  // usable for adding children.
  auto* g = static_cast<DocuGroup*>(c.append(std::make_unique<DocuGroup>(nullptr, QStringLiteral("G"), DocuRole::None)));
  auto* inner =
      static_cast<DocuGroup*>(g->append(std::make_unique<DocuGroup>(nullptr, QStringLiteral("H"), DocuRole::None)));
  inner->append(std::make_unique<DocuCheck>(QStringLiteral("c"), DocuRole::Option, true));
  g->append(std::make_unique<DocuRadio>(QStringLiteral("r"), DocuRole::DocumentType,
                                        QStringList{QStringLiteral("A"), QStringLiteral("B")}, 1));
  g->append(std::make_unique<DocuCombo>(QStringLiteral("k"), DocuRole::ImageQuality,
                                        QStringList{QStringLiteral("x")}, 0));
  g->append(std::make_unique<DocuHidden>(DocuRole::TableOfContentsMarker));
  g->append(std::make_unique<DocuSelection>(QStringLiteral("s"), DocuRole::PartSelection));
  auto* pdf = static_cast<DocuPDF*>(c.append(std::make_unique<DocuPDF>(nullptr)));
  pdf->set_pdf(QStringLiteral("a.pdf"), QByteArray("%PDF-1.4"));
  pdf->set_pages(QStringLiteral("1-2"));
  // Held by a raw pointer while the pictures are added; add_row below takes it over in a
  // unique_ptr, so it must not be deleted here.
  auto* vimages = new DocuTableVImages(120, QString(), false);
  vimages->add_image(QStringLiteral("a.png"), QStringLiteral("A"), 40);
  vimages->add_image(QStringLiteral("b.png"), QStringLiteral("B"), 60);
  auto* table = static_cast<DocuTable*>(c.append(std::make_unique<DocuTable>(3, QString(), DocuRole::None)));
  table->add_row(std::unique_ptr<DocuTableElement>(vimages));
  // Locked before writing, so that is_fixed on the chapter read back proves that the flag is
  // stored.
  c.lock(true);
  const std::string bytes = write(chapters);
  ReadResult r = read(bytes);
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(write(r.chapters), bytes);
  EXPECT_TRUE(r.chapters[0]->is_fixed());
  const auto* back = r.chapters[0]->children()[0]->as_group();
  ASSERT_NE(back, nullptr);
  // The inner group, radio, combo, hidden marker and selection. The combo survives because its
  // role is ImageQuality and not the dropped one.
  EXPECT_EQ(back->children().size(), 5u);
  EXPECT_EQ(static_cast<const DocuPDF&>(*r.chapters[0]->children()[1]).data(), QByteArray("%PDF-1.4"));
}

// Each of the 5000 group headers declares one child, and the data stops after the last header
// without closing a level. A reader that calls itself for each level must give up in time, and the
// test passes if it returns false at all.
TEST(DocuLayoutStream, DeeplyNestedGroupsFailInsteadOfExhaustingTheStack) {
  DocuBytes b;
  const int depth = 5000;
  b.envelope(1).chapter_head(1);
  for (int i = 0; i < depth; ++i) b.u8(2).element_part(2, u"", 1).u8(2).u64(1);
  ReadResult r = read(b.bytes);
  EXPECT_FALSE(r.ok);
}

}  // namespace
}  // namespace quorlitex
