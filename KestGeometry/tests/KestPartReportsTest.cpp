// Reports on failed and empty parts, the fallback to a part's own geometry when no replacement
// of a special part can be built, and generic body names.

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "KestGeometry/src/Core/KestMesh.h"
#include "KestGeometry/src/Core/KestPart.h"
#include "KestGeometry/tests/support/TestMeshes.h"
#include "foundation/logging/Logger.h"

namespace KestGeometryTest {
namespace {

using namespace KestGeometry;

struct LogLine {
  KestUtil::Logger::Severity severity;
  std::wstring text;
};

// Installs a logger that keeps every line of the channel "KestGeometry" for the test's life.
class LogCapture {
 public:
  LogCapture() { KestUtil::set_logger(std::make_unique<Recorder>(m_lines)); }
  // The recorder writes into m_lines, which is destroyed right after this body. The logger has to
  // be replaced first, or a later log call would write into a dead vector.
  ~LogCapture() { KestUtil::set_logger(nullptr); }
  const std::vector<LogLine>& lines() const { return m_lines; }
  std::vector<LogLine> at(KestUtil::Logger::Severity severity) const {
    std::vector<LogLine> found;
    for (const LogLine& l : m_lines) {
      if (l.severity == severity) found.push_back(l);
    }
    return found;
  }

 private:
  class Recorder final : public KestUtil::Logger {
   public:
    explicit Recorder(std::vector<LogLine>& lines)
        : Logger({Trace, Debug, Info, Warning, Message, Error}, {L"KestGeometry"}),
          m_lines(lines) {}
    void write_trace(const std::wstring& m) override { m_lines.push_back({Trace, m}); }
    void write_debug(const std::wstring& m, bool) override { m_lines.push_back({Debug, m}); }
    void write_info(const std::wstring& m) override { m_lines.push_back({Info, m}); }
    void write_warning(const std::wstring& m) override { m_lines.push_back({Warning, m}); }
    void write_message(const std::wstring& m) override { m_lines.push_back({Message, m}); }
    void write_error(const std::wstring& m) override { m_lines.push_back({Error, m}); }

   private:
    std::vector<LogLine>& m_lines;
  };
  std::vector<LogLine> m_lines;
};

// A mesh of `older` parts from an earlier import (root 0) followed by `recent` parts of the
// latest import (root 2); the first `failed` of each group are invalid, the next `sheets`
// are sheet parts.
struct ReportMesh {
  KestMesh mesh{80};
  // Ids equal positions, so part 4 is called "P4". The sheet parts start behind the failed recent
  // ones and the two sets do not overlap: with 0 older, 3 failed and 120 sheet parts they hold 0
  // to 2 and 3 to 122.
  ReportMesh(int older, int recent, int failed_older, int failed_recent, int sheets_recent) {
    for (int i = 0; i < older + recent; ++i) {
      KestPart& part = mesh.m_parts.emplace_back();
      part.id = i;
      part.import_root = i < older ? 0 : 2;
      part.name = "P" + std::to_string(i);
    }
    for (int i = 0; i < failed_older; ++i) mesh.m_invalid_parts.insert(i);
    for (int i = 0; i < failed_recent; ++i) mesh.m_invalid_parts.insert(older + i);
    for (int i = 0; i < sheets_recent; ++i) mesh.m_sheet_parts.insert(older + failed_recent + i);
  }
};

// Expected text of the single warning that lists failed parts: the separator stands between
// entries, with none before the first or after the last. listing(60, 90) covers P60 to P149.
std::wstring listing(int first, int count) {
  std::wstring text;
  for (int i = first; i < first + count; ++i) {
    if (!text.empty()) text += L"<br />\n";
    text +=
        L"Could not pre-process part " + std::to_wstring(i) + L": 'P" + std::to_wstring(i) + L"'.";
  }
  return text;
}

// At 99 failed parts each is listed; at 100 a count takes the place of the list. Only the latest
// import is counted: 150 invalid parts with 60 of them older still give a list of 90. Sheet parts
// go unmentioned at 99 and are summed up at 120. When cancelled, 3 failed and 120 sheet parts give
// no line, while 100 failed parts bring both lines back.
TEST(ReportUnprocessedParts, ListsOrSummarizesTheLatestImport) {
  struct Case {
    const char* name;
    int older, recent, failed_older, failed_recent, sheets;
    bool cancelled;
    std::vector<std::wstring> warnings;
    std::vector<std::wstring> infos;
  };
  const std::wstring sheets_120 = L"Ignore 120 parts as they do not contain any solid geometry!";
  const std::vector<Case> cases = {
      {"99 failed parts are listed", 0, 99, 0, 99, 0, false, {listing(0, 99)}, {}},
      {"100 failed parts are summarized",
       0,
       100,
       0,
       100,
       0,
       false,
       {L"Could not pre-process 100 parts."},
       {}},
      {"150 failed, 60 of them earlier", 60, 90, 60, 90, 0, false, {listing(60, 90)}, {}},
      {"failed parts of earlier imports only", 5, 5, 5, 0, 0, false, {}, {}},
      {"120 sheet parts", 0, 120, 0, 0, 120, false, {}, {sheets_120}},
      {"99 sheet parts", 0, 99, 0, 0, 99, false, {}, {}},
      {"cancelled with few failed parts", 0, 130, 0, 3, 120, true, {}, {}},
      {"cancelled with many failed parts",
       0,
       220,
       0,
       100,
       120,
       true,
       {L"Could not pre-process 100 parts."},
       {sheets_120}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ReportMesh report(c.older, c.recent, c.failed_older, c.failed_recent, c.sheets);
    std::atomic<bool> cancel{c.cancelled};
    LogCapture log;
    // With 1 as the second argument, parts of import root 2 are reported and those of root 0 are
    // left out.
    report.mesh.report_unprocessed_parts(&cancel, 1);
    std::vector<std::wstring> warnings, infos;
    for (const LogLine& l : log.at(KestUtil::Logger::Warning)) warnings.push_back(l.text);
    for (const LogLine& l : log.at(KestUtil::Logger::Info)) infos.push_back(l.text);
    EXPECT_EQ(warnings, c.warnings);
    EXPECT_EQ(infos, c.infos);
  }
}

TEST(ReportUnprocessedParts, NamesAreWideTextAndMissingIndicesAreSkipped) {
  ReportMesh report(0, 2, 0, 2, 0);
  // The escape ends at the "g", which is no hex digit, so the name holds the two bytes C3 BC. They
  // must arrive as one wide character, not as two.
  report.mesh.m_parts[1].name = "B\xC3\xBCgel";  // UTF-8
  report.mesh.m_invalid_parts.insert(40);        // names no part
  LogCapture log;
  // A null cancel flag is accepted and the report runs as if nothing had been cancelled.
  report.mesh.report_unprocessed_parts(nullptr, 0);
  ASSERT_EQ(log.lines().size(), 1u);
  EXPECT_EQ(
      log.lines()[0].text,
      L"Could not pre-process part 0: 'P0'.<br />\nCould not pre-process part 1: 'B\u00fcgel'.");
}

// Both parts go in under the same name and have to come out with different ones. Part 1 is marked
// invalid, which accounts for the one warning. The box reaching x = 2 fits the larger cube, so it
// was computed from the parts during the call or on request.
TEST(FinalizeParts, ReportsAndRefreshesTheMeshRecords) {
  KestMesh mesh(80);
  add_test_part(mesh, make_cube(2.0), "Block");
  add_test_part(mesh, make_cube(1.0), "Block");
  for (KestPart& part : mesh.m_parts) part.import_root = 0;
  mesh.m_invalid_parts.insert(1);
  LogCapture log;
  mesh.finalize_parts(nullptr, 0);
  ASSERT_EQ(log.at(KestUtil::Logger::Warning).size(), 1u);
  EXPECT_NE(mesh.m_parts[0].name, mesh.m_parts[1].name);
  EXPECT_DOUBLE_EQ(mesh.bounding_box().xmax, 2.0);
}

// A name is generic when it is empty, "PartBody" plus digits, or the part's name plus "_body" plus
// digits. The match is case-sensitive, needs at least one digit and allows nothing after the
// digits. With an empty part name the last pattern shrinks to names like "_body7", which is why
// "Bracket_body3" counts as meaningful there.
TEST(BodyNames, GenericNamesAreNotMeaningful) {
  struct Case {
    std::string body;
    std::string part;
    bool meaningful;
  };
  const std::vector<Case> cases = {
      {"", "Bracket", false},
      {"PartBody", "Bracket", true},
      {"PartBody12", "Bracket", false},
      {"PartBody12a", "Bracket", true},
      {"partbody12", "Bracket", true},
      {"Bracket_body3", "Bracket", false},
      {"Bracket_body", "Bracket", true},
      {"bracket_body3", "Bracket", true},
      {"Bracket_body3", "", true},
      {"_body7", "", false},
      {"Housing", "Bracket", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body + " / " + c.part);
    EXPECT_EQ(KestMesh::is_meaningful_body_name(c.body, c.part), c.meaningful);
  }
}

// The part's own mesh stands in for spring, screw and convex parts; the convex fallback is silent
// while the other two warn. Default and ECAD parts leave the working mesh as it was.
TEST(SpecialGeometry, OwnGeometryWhenNoReplacementCanBeBuilt) {
  struct Case {
    KestPartType type;
    std::vector<std::wstring> warnings;
    bool replaced_by_own;
  };
  const std::vector<Case> cases = {
      {KestPartType::Spring,
       {L"Could not handle part Coil as spring! Original geometry will be used!"},
       true},
      {KestPartType::Screw,
       {L"Could not handle part Coil as screw! Original geometry will be used!"},
       true},
      {KestPartType::Convex, {}, true},
      {KestPartType::Default, {}, false},
      {KestPartType::Ecad, {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.type));
    KestPart part;
    part.type = c.type;
    part.name = "Coil";
    // A flat square (a box of no height): no rotation axis and no hull with a volume.
    build_deque_mesh(make_box(Vec3(0, 0, 0), Vec3(1, 1, 0), FaceStyle::Polygons), part.mesh,
                     {0, 0, 2, true});
    // The working mesh holds something else first: whatever an attempt left behind.
    DequeMesh working;
    build_deque_mesh(make_cube(5.0, FaceStyle::Polygons), working, {0, 0, 2, true});
    // The loose vertex makes 9 where the cube alone has 8, so an untouched working mesh is
    // recognized by 9 vertices with 6 faces.
    working.add_vertex(9, 9, 9);

    LogCapture log;
    part.build_special_geometry(working);
    std::vector<std::wstring> warnings;
    for (const LogLine& l : log.at(KestUtil::Logger::Warning)) warnings.push_back(l.text);
    EXPECT_EQ(warnings, c.warnings);
    const DequeMesh& expected = c.replaced_by_own ? part.mesh : working;
    if (c.replaced_by_own) {
      // The sizes are asserted first because the loop below indexes both meshes by the same
      // position; a shorter one would be read past its end.
      ASSERT_EQ(working.m_vertices.size(), part.mesh.m_vertices.size());
      ASSERT_EQ(working.m_halfedges.size(), part.mesh.m_halfedges.size());
      ASSERT_EQ(working.m_surfaces.size(), part.mesh.m_surfaces.size());
      for (std::size_t i = 0; i < working.m_halfedges.size(); ++i) {
        // The working mesh has half-edges of its own, so twins can agree by id but not by address.
        EXPECT_EQ(working.m_halfedges[i].twin->id, expected.m_halfedges[i].twin->id);
      }
      EXPECT_EQ(working.m_state, 2);
      EXPECT_EQ(working.validate(), 0);
    } else {
      EXPECT_EQ(working.m_vertices.size(), 9u);
      EXPECT_EQ(working.m_faces.size(), 6u);
    }
  }
}

}  // namespace
}  // namespace KestGeometryTest
