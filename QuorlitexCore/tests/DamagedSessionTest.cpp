// Damaged session files opened through the IO controller with the program's own block
// readers: every one fails with CoreOperationError and the two log lines (the failure and its
// reason); none crashes or reads outside its memory.

#include <gtest/gtest.h>
#include <lz4.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "QuorlitexTestPaths.h"
#include "QuorlitexCore/src/Core/CoreOperationException.h"
#include "QuorlitexCore/src/IO/IOControllerImpl.h"
#include "QuorlitexCore/src/IO/SessionFile.h"
#include "QuorlitexCore/src/Session/OptionsAccess.h"
#include "QuorlitexCore/src/Session/Session.h"
#include "QuorlitexCore/src/Session/StandardTableList.h"
#include "SessionFileBuilder.h"
#include "WarningRecorder.h"
#include "foundation/text/TextDecoding.h"
#include "QuorlitexCore/tests/QuietObserver.h"

namespace {

using namespace QuorlitexCore;
using namespace QuorlitexCore::IO;
using namespace QuorlitexCoreTest;
namespace fs = std::filesystem;

class DefaultOptions final : public OptionsAccess {};

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

template <class T>
T get(const std::string& bytes, std::size_t at) {
  T value;
  std::memcpy(&value, bytes.data() + at, sizeof(T));
  return value;
}

template <class T>
void set(std::string& bytes, std::size_t at, T value) {
  std::memcpy(bytes.data() + at, &value, sizeof(T));
}

// A session file as its five block contents; written again with literal-only chunks.
struct DecodedSession {
  std::int32_t format = 0;
  std::int32_t product = 0;
  std::array<std::string, 5> contents;

  explicit DecodedSession(const std::string& file) {
    format = get<std::int32_t>(file, 0);
    product = get<std::int32_t>(file, 4);
    for (int i = 0; i < 5; ++i) {
      std::size_t at = static_cast<std::size_t>(get<std::int64_t>(file, 12 + 16 * i));
      BlockCompressionInfo info;
      info.version = static_cast<BlockCompressionInfo::Version>(get<std::int32_t>(file, at));
      info.total_size = get<std::uint64_t>(file, at + 8);
      info.chunk_count = get<std::uint64_t>(file, at + 16);
      at += 24;
      const std::vector<char> content = decompress_block(
          info,
          [&](char* buffer, std::size_t n) {
            std::memcpy(buffer, file.data() + at, n);
            at += n;
            return true;
          },
          file.size() - at);
      contents[i].assign(content.begin(), content.end());
    }
  }

  std::string file() const {
    std::array<std::string, 5> blocks;
    for (int i = 0; i < 5; ++i) blocks[i] = block_bytes({{contents[i]}});
    return session_file(format, product, blocks);
  }
};

// Offsets in block 0 of a mesh record (state, name, 48-byte box, counts, elements).
struct MeshLayout {
  std::size_t counts = 0, faces = 0, halfedges = 0, vertices = 0;
  std::int32_t face_count = 0, halfedge_count = 0, vertex_count = 0;

  explicit MeshLayout(const std::string& block) {
    counts = 4 + 4 + get<std::uint32_t>(block, 4) + 48;
    face_count = get<std::int32_t>(block, counts);
    halfedge_count = get<std::int32_t>(block, counts + 4);
    vertex_count = get<std::int32_t>(block, counts + 8);
    faces = counts + 12;
    halfedges = faces + 66 * static_cast<std::size_t>(face_count);
    vertices = halfedges + 29 * static_cast<std::size_t>(halfedge_count);
  }
};

const fs::path kFixtures = fs::path(quorlitex_source_dir()) / "QuorlitexGUI/tests/fixtures";

class DamagedSessionFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = fs::temp_directory_path() /
             ("damaged-session-" + std::to_string(::getpid()) + "-" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(folder);
    fs::create_directories(folder);
    controller = make_io_controller(std::make_unique<SessionFactoryImpl>(), nullptr, nullptr,
                                    nullptr, SupportedFileTypes(), nullptr, nullptr);
  }
  void TearDown() override { fs::remove_all(folder); }

  fs::path write(const std::string& bytes) {
    const fs::path p = folder / "damaged.qxs3";
    std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes;
    return p;
  }

  std::unique_ptr<Session> open(const std::string& bytes) {
    StandardTableList tables;
    QuorlitexCoreTest::InlineObserver observer;
    DefaultOptions options;
    return controller->open_session(write(bytes), tables, observer, options);
  }

  // The damaged file fails with the two lines, and the program's reader still opens the
  // good one afterwards.
  void expect_clear_failure(const std::string& bytes) {
    WarningRecorder log(kIOLogChannel, KestUtil::Logger::Message);
    EXPECT_THROW(open(bytes), CoreOperationError);
    ASSERT_GE(log.warnings.size(), 2u);
    const std::wstring failed = loading_failed_message(folder / "damaged.qxs3");
    EXPECT_EQ(log.warnings[log.warnings.size() - 2], failed);
    EXPECT_EQ(log.warnings.back().rfind(L"Reason: ", 0), 0u) << log.warnings.back();
    EXPECT_GT(log.warnings.back().size(), 8u);
    expect_words(log.warnings.back());
  }

  // A reason a person can read: no serializer's type text.
  static void expect_words(const std::wstring& line) {
    for (const wchar_t* type_text : {L"SerializerException", L"error_while_serializing", L"::",
                                     L"std::", L"<", L"__cdecl"})
      EXPECT_EQ(line.find(type_text), std::wstring::npos) << line;
  }

  fs::path folder;
  std::unique_ptr<IOControllerImpl> controller;
};

// The fixtures open as they are and after being written again with literal chunks, so that
// every damaged form below differs from a good file only by its damage.
TEST_F(DamagedSessionFixture, FixturesOpenAsWrittenAndReencoded) {
  for (const char* name : {"two_cubes.qxs3", "two_boxes_plate_results.qxs3"}) {
    SCOPED_TRACE(name);
    const std::string file = read_file(kFixtures / name);
    ASSERT_FALSE(file.empty());
    EXPECT_TRUE(open(file));
    const DecodedSession decoded(file);
    for (const std::string& content : decoded.contents) EXPECT_FALSE(content.empty());
    auto session = open(decoded.file());
    ASSERT_TRUE(session);
    EXPECT_FALSE(session->m_model.m_components.empty());
  }
  // The session whose combined mesh the link cases below damage.
  auto combined = open(read_file(kFixtures / "two_boxes_plate_results.qxs3"));
  ASSERT_TRUE(combined);
  EXPECT_GE(combined->m_model.current_state(), 3);
  EXPECT_FALSE(combined->m_model.m_faces.empty());
}

// Links of the combined mesh set to -1 or to the element count: the reader refuses the count
// itself, and a -1 that leaves a loop open is found before the refresh walks it.
TEST_F(DamagedSessionFixture, CompactMeshLinksNamingNothingFail) {
  const DecodedSession good(read_file(kFixtures / "two_boxes_plate_results.qxs3"));
  const MeshLayout m(good.contents[0]);
  ASSERT_GT(m.face_count, 0);
  ASSERT_GT(m.halfedge_count, 0);
  ASSERT_GT(m.vertex_count, 0);
  struct Link {
    const char* what;
    std::size_t offset;
    std::int32_t count;
  };
  const Link links[] = {
      {"face first half-edge", m.faces + 62, m.halfedge_count},
      {"half-edge origin", m.halfedges + 9, m.vertex_count},
      {"half-edge twin", m.halfedges + 13, m.halfedge_count},
      {"half-edge next", m.halfedges + 17, m.halfedge_count},
      {"half-edge prev", m.halfedges + 21, m.halfedge_count},
      {"half-edge face", m.halfedges + 25, m.face_count},
      {"last half-edge next", m.halfedges + 29 * (m.halfedge_count - 1) + 17, m.halfedge_count},
      {"face surface", m.faces + 28, 100000},
      {"face component", m.faces + 36, 100000},
      {"face part", m.faces + 40, 100000},
      {"face partner", m.faces + 48, m.face_count},
  };
  for (const Link& link : links) {
    for (const std::int32_t value : {std::int32_t{-1}, link.count}) {
      SCOPED_TRACE(std::string(link.what) + " = " + std::to_string(value));
      DecodedSession damaged = good;
      if (value == -1 && get<std::int32_t>(damaged.contents[0], link.offset) == -1) continue;
      if (value == -1 && std::string(link.what).find("face ") == 0 &&
          std::string(link.what) != "face first half-edge")
        continue;  // -1 is "none" there
      set(damaged.contents[0], link.offset, value);
      expect_clear_failure(damaged.file());
    }
  }
  // The vertex's outgoing half-edge: beyond the list, and one that leaves another vertex.
  for (const std::int32_t value : {m.halfedge_count, std::int32_t{1}}) {
    SCOPED_TRACE("vertex half-edge = " + std::to_string(value));
    DecodedSession damaged = good;
    const std::size_t at = m.vertices + 29;
    if (value == 1 && get<std::int32_t>(damaged.contents[0], at) == 1) continue;
    set(damaged.contents[0], at, value);
    expect_clear_failure(damaged.file());
  }
}

// One byte of each block's first record changed into a count far beyond the block, every
// block cut short, and counts beyond the file in block 0.
TEST_F(DamagedSessionFixture, DamagedBlockContentsFail) {
  const DecodedSession good(read_file(kFixtures / "two_boxes_plate_results.qxs3"));
  const MeshLayout m(good.contents[0]);
  using Edit = std::function<void(DecodedSession&)>;
  struct Case {
    std::string what;
    Edit edit;
  };
  std::vector<Case> cases;
  for (int block = 0; block < 5; ++block) {
    // The first u32 count of each block's first record: the mesh name, the conductive
    // element count, the domain count, the result map count and the visibility-state count.
    const std::size_t first_count = block == 0 ? 4 : 0;
    cases.push_back({"block " + std::to_string(block) + " first count's high byte",
                     [block, first_count](DecodedSession& s) {
                       s.contents[block][first_count + 3] = 0x7F;
                     }});
    cases.push_back({"block " + std::to_string(block) + " cut in half",
                     [block](DecodedSession& s) {
                       s.contents[block].resize(s.contents[block].size() / 2);
                     }});
    cases.push_back({"block " + std::to_string(block) + " one byte short",
                     [block](DecodedSession& s) { s.contents[block].pop_back(); }});
    cases.push_back({"block " + std::to_string(block) + " empty",
                     [block](DecodedSession& s) { s.contents[block].clear(); }});
  }
  for (int k = 0; k < 3; ++k) {
    for (const std::int32_t value : {std::int32_t{0x7FFFFFFF}, std::int32_t{-2}}) {
      cases.push_back({"element count " + std::to_string(k) + " = " + std::to_string(value),
                       [&m, k, value](DecodedSession& s) {
                         set(s.contents[0], m.counts + 4 * k, value);
                       }});
    }
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DecodedSession damaged = good;
    c.edit(damaged);
    expect_clear_failure(damaged.file());
  }
}

// The block records and chunk sizes: too small, too large, huge, and a chunk that declares
// more than it yields (written by no writer: the program's own chunks yield what they say).
TEST_F(DamagedSessionFixture, DamagedChunkRecordsFail) {
  const std::string good = read_file(kFixtures / "two_cubes.qxs3");
  const std::size_t block0 = static_cast<std::size_t>(get<std::int64_t>(good, 12));
  const std::size_t chunk = block0 + 24;  // the first chunk's record
  const auto compressed = get<std::uint64_t>(good, chunk);
  const auto uncompressed = get<std::uint64_t>(good, chunk + 8);
  struct Case {
    const char* what;
    std::size_t offset;
    std::uint64_t value;
  };
  const Case cases[] = {
      {"compressed size too small", chunk, compressed - 1},
      {"compressed size too large", chunk, compressed + 1},
      {"compressed size huge", chunk, std::uint64_t{1} << 62},
      {"uncompressed size too small", chunk + 8, uncompressed - 1},
      {"uncompressed size too large", chunk + 8, uncompressed + 1},
      {"uncompressed size huge", chunk + 8, std::uint64_t{1} << 62},
      {"total size too small", block0 + 8, uncompressed - 1},
      {"total size huge", block0 + 8, std::uint64_t{1} << 62},
      {"chunk count huge", block0 + 16, std::uint64_t{1} << 40},
      {"block offset beyond the file", 12 + 16 * 2, good.size() + 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string damaged = good;
    set(damaged, c.offset, c.value);
    expect_clear_failure(damaged);
  }
  {
    SCOPED_TRACE("file cut inside block 4");
    expect_clear_failure(good.substr(0, good.size() - 5));
  }

  // Both the total and the chunk declare one byte more than the chunk yields.
  DecodedSession decoded(good);
  std::string file = decoded.file();
  const std::size_t first = static_cast<std::size_t>(get<std::int64_t>(file, 12));
  const auto size = get<std::uint64_t>(file, first + 8);
  set(file, first + 8, size + 1);
  set(file, first + 32, size + 1);
  SCOPED_TRACE("chunk declares more than it yields");
  expect_clear_failure(file);
}

// The reason line says where the file ends early or is damaged: the header, a block by its
// number, the content of a block.
TEST_F(DamagedSessionFixture, TheReasonSaysWhichPartEndsEarlyOrIsDamaged) {
  const std::string good = read_file(kFixtures / "two_boxes_plate_results.qxs3");
  const auto block_at = [&good](int i) {
    return static_cast<std::size_t>(get<std::int64_t>(good, 12 + 16 * i));
  };
  struct Case {
    std::string what;
    std::string bytes;
    std::wstring reason;
  };
  std::vector<Case> cases;
  cases.push_back({"cut inside the block table", good.substr(0, 40),
                   L"the file ends early, inside its header"});
  cases.push_back({"cut inside the version", good.substr(0, 2),
                   L"the file ends early, inside its header"});
  for (int i = 0; i < 5; ++i) {
    const std::wstring block = L"the block " + std::to_wstring(i + 1) + L" of 5";
    cases.push_back({"cut inside block " + std::to_string(i) + "'s record",
                     good.substr(0, block_at(i) + 10), block + L" ends early"});
    const std::size_t end = i + 1 < 5 ? block_at(i + 1) : good.size();
    cases.push_back({"cut inside block " + std::to_string(i) + "'s chunk",
                     good.substr(0, (block_at(i) + 40 + end) / 2), block + L" ends early"});
    std::string wrong_type = good;
    set(wrong_type, block_at(i) + 4, std::int32_t{7});
    cases.push_back({"block " + std::to_string(i) + " of an unknown compression",
                     std::move(wrong_type), block + L" is damaged"});
    DecodedSession short_content(good);
    short_content.contents[i].resize(short_content.contents[i].size() / 2);
    cases.push_back({"block " + std::to_string(i) + "'s content cut in half", short_content.file(),
                     block + L" ends early"});
  }
  std::string beyond = good;
  set(beyond, 12 + 16 * 3, static_cast<std::int64_t>(good.size() + 100));
  cases.push_back({"block offset beyond the file", beyond, L"the block 4 of 5 ends early"});

  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WarningRecorder log(kIOLogChannel, KestUtil::Logger::Message);
    EXPECT_THROW(open(c.bytes), CoreOperationError);
    ASSERT_EQ(log.warnings.size(), 2u);
    EXPECT_EQ(log.warnings[0], loading_failed_message(folder / "damaged.qxs3"));
    EXPECT_EQ(log.warnings[1], L"Reason: " + c.reason);
  }
}

// The blocks after the first are read side by side: where several are damaged, the reason
// names the first of them in the file's order, whichever is read first, in every pairing of
// a block whose compression is unknown and one whose offset lies beyond the file.
TEST_F(DamagedSessionFixture, OfSeveralDamagedBlocksTheFirstIsNamed) {
  const std::string good = read_file(kFixtures / "two_boxes_plate_results.qxs3");
  const auto block_at = [&good](int i) {
    return static_cast<std::size_t>(get<std::int64_t>(good, 12 + 16 * i));
  };
  enum Damage { UnknownCompression, Beyond };
  const auto damage = [&](std::string& bytes, int i, Damage how) {
    if (how == UnknownCompression)
      set(bytes, block_at(i) + 4, std::int32_t{7});
    else
      set(bytes, 12 + 16 * i, static_cast<std::int64_t>(good.size() + 100));
  };
  const auto reason = [](int i, Damage how) {
    return L"the block " + std::to_wstring(i + 1) + L" of 5" +
           (how == UnknownCompression ? L" is damaged" : L" ends early");
  };
  for (int first = 1; first < 5; ++first) {
    for (int later = first + 1; later < 5; ++later) {
      for (const Damage first_how : {UnknownCompression, Beyond}) {
        for (const Damage later_how : {UnknownCompression, Beyond}) {
          SCOPED_TRACE("blocks " + std::to_string(first) + " (" + std::to_string(first_how) +
                       ") and " + std::to_string(later) + " (" + std::to_string(later_how) + ")");
          std::string bytes = good;
          damage(bytes, first, first_how);
          damage(bytes, later, later_how);
          WarningRecorder log(kIOLogChannel, KestUtil::Logger::Message);
          EXPECT_THROW(open(bytes), CoreOperationError);
          ASSERT_EQ(log.warnings.size(), 2u);
          EXPECT_EQ(log.warnings[1], L"Reason: " + reason(first, first_how));
        }
      }
    }
  }
}

// The reader's exception keeps its own text for its callers; only the reason is in words.
TEST(SessionReadFailure, KeepsTheReadersTextAndAddsWhere) {
  const KestUtil::SerializerException inner = KestUtil::detail::read_failure<std::uint32_t>();
  const SessionReadFailure failure(inner, SessionReadFailure::Kind::EndsEarly, 2);
  EXPECT_STREQ(failure.what(), inner.what());
  EXPECT_EQ(failure.reason(), "the block 3 of 5 ends early");
  EXPECT_EQ(load_failure_reason(failure), "the block 3 of 5 ends early");
  // Other serializer failures in a plain sentence; every other exception by its own text.
  EXPECT_EQ(load_failure_reason(inner),
            "a value of the file could not be read: the file ends early or is damaged");
  EXPECT_EQ(load_failure_reason(SessionFromOldVersion()), "session from old version");
  EXPECT_EQ(SessionReadFailure(inner, SessionReadFailure::Kind::Damaged).reason(),
            "the header of the file is damaged");
  EXPECT_EQ(SessionReadFailure(inner, SessionReadFailure::Kind::Damaged,
                               SessionReadFailure::kUnknownBlock)
                .reason(),
            "a block is damaged");
  // Caught where the serializer's exception is caught.
  try {
    throw failure;
  } catch (const KestUtil::SerializerException& caught) {
    EXPECT_STREQ(caught.what(), inner.what());
  }
}

// The program's writer never declares more than a chunk yields: every chunk of every fixture
// and of a session written again declares exactly its bytes.
TEST_F(DamagedSessionFixture, WrittenChunksYieldWhatTheyDeclare) {
  for (const char* name : {"two_cubes.qxs3", "two_boxes_plate_results.qxs3"}) {
    SCOPED_TRACE(name);
    auto session = open(read_file(kFixtures / name));
    ASSERT_TRUE(session);
    std::ostringstream out(std::ios::out | std::ios::binary);
    serialize(out, *session, KestUtil::never_cancel);
    const std::string written = out.str();
    for (int i = 0; i < 5; ++i) {
      std::size_t at = static_cast<std::size_t>(get<std::int64_t>(written, 12 + 16 * i));
      const auto total = get<std::uint64_t>(written, at + 8);
      const auto chunks = get<std::uint64_t>(written, at + 16);
      at += 24;
      std::uint64_t sum = 0;
      for (std::uint64_t k = 0; k < chunks; ++k) {
        const auto compressed = get<std::uint64_t>(written, at);
        const auto declared = get<std::uint64_t>(written, at + 8);
        std::string out_bytes(declared, '\0');
        const int produced = LZ4_decompress_safe(written.data() + at + 16, out_bytes.data(),
                                                 static_cast<int>(compressed),
                                                 static_cast<int>(declared));
        EXPECT_EQ(produced, static_cast<int>(declared));
        sum += declared;
        at += 16 + compressed;
      }
      EXPECT_EQ(sum, total);
    }
  }
}

}  // namespace
