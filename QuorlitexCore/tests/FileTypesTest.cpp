/*
 * Pins down how file names are matched to file types, first through the table of patterns and then
 * through the classification of a path. The table tests compare whole strings, so the order of
 * groups, the separators and the spaces in a dialog filter are part of what is fixed. The
 * classification tests mostly use paths that do not exist, which leaves the name as the sole
 * evidence; one test creates a real directory to show that it outweighs the name.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "QuorlitexCore/src/IO/FileKind.h"
#include "QuorlitexCore/src/IO/SupportedFileTypes.h"

using namespace QuorlitexCore;

namespace {

struct VariantCase {
  int variant;
  std::vector<std::wstring> patterns;
  std::wstring regex;
  std::wstring filter;
};

// A table without CAD groups gives empty results for CadFiles, and the variants that include
// sessions then agree with each other. The value 4 lies outside the named variants and must give
// empty results too.
TEST(SupportedFileTypes, EachVariantGivesItsPatternsExpressionAndFilter) {
  const std::wstring session_regex = L"^(.+).(?:qxs3|qxs)$";
  const std::wstring session_filter =
      L"Supported (*.qxs3 *.qxs);;Quorlitex 3.0 Session (*.qxs3);;Quorlitex Session (*.qxs)";
  const std::vector<std::wstring> session_patterns{L"*.qxs3", L"*.qxs"};
  const VariantCase cases[] = {
      {SupportedFileTypes::CadFiles, {}, L"", L""},
      {SupportedFileTypes::SessionFiles, session_patterns, session_regex, session_filter},
      {SupportedFileTypes::SessionAndCadFiles, session_patterns, session_regex, session_filter},
      {SupportedFileTypes::AllFiles, session_patterns, session_regex, session_filter},
      {4, {}, L"", L""},
  };
  const SupportedFileTypes types;
  for (const VariantCase& c : cases) {
    SCOPED_TRACE(c.variant);
    // The case holds a plain int so that a value without an enumerator can be passed as well.
    const auto v = static_cast<SupportedFileTypes::Variant>(c.variant);
    EXPECT_EQ(types.separated_types(v), c.patterns);
    EXPECT_EQ(types.types_as_regex_string(v), c.regex);
    EXPECT_EQ(types.types_for_file_dialog(v), c.filter);
  }
}

// For AllFiles the order is session, extra, CAD, although the CAD group is added first here. The
// empty group still leaves its separator, seen as two spaces before *.stp, and its own "Empty ()"
// entry, but adds no alternative to the expression. A trailing star turns into an optional numeric
// suffix: *.x_t* becomes x_t(?:.\d+)?.
TEST(SupportedFileTypes, GroupsAreVisitedInVariantOrderAndStarsBecomeOptionalSuffixes) {
  SupportedFileTypes types;
  types.cad_types.push_back({L"CAD", {L"*.stp", L"*.x_t*"}});
  types.extra_types.push_back({L"Empty", {}});
  EXPECT_EQ(types.types_as_regex_string(SupportedFileTypes::AllFiles),
            L"^(.+).(?:qxs3|qxs|stp|x_t(?:.\\d+)?)$");
  EXPECT_EQ(types.types_for_file_dialog(SupportedFileTypes::AllFiles),
            L"Supported (*.qxs3 *.qxs  *.stp *.x_t*);;Quorlitex 3.0 Session (*.qxs3);;"
            L"Quorlitex Session (*.qxs);;Empty ();;CAD (*.stp *.x_t*)");
  EXPECT_EQ(types.separated_types(SupportedFileTypes::CadFiles),
            (std::vector<std::wstring>{L"*.stp", L"*.x_t*"}));
}

// Neither case folding nor prefix matching happens at this level; detect_file_kind accepts TGZ for
// a listed tgz below.
TEST(SupportedFileTypes, ExtensionsCompareExactly) {
  SupportedFileTypes types;
  EXPECT_FALSE(types.is_supported_extension(L"qxs3"));
  types.extensions = {L"tgz"};
  EXPECT_TRUE(types.is_supported_extension(L"tgz"));
  EXPECT_FALSE(types.is_supported_extension(L"TGZ"));
  EXPECT_FALSE(types.is_supported_extension(L"tg"));
}

struct KindCase {
  const char* name;
  bool step_variant;
  FileKind kind;
};

// The last suffix decides, without regard to case: a.qxs3.bak is a mesh and a suffix on the parent
// folder does not count. A name made of the suffix alone, .qxs3, is still a session. STEP names
// need the step_variant argument, else they fall back to MeshFile like unknown names.
TEST(DetectFileKind, ClassifiesByNameWhenThePathDoesNotExist) {
  const KindCase cases[] = {
      {"a.qxs", false, FileKind::LegacySessionFile},
      {"a.qxs3", false, FileKind::SessionFile},
      {"A.QXS3", false, FileKind::SessionFile},
      {"a.qxs3.bak", false, FileKind::MeshFile},
      {"a.qxt", false, FileKind::AssemblyFile},
      {"a.qxe", false, FileKind::EcadComponentFile},
      {"a.STEP", true, FileKind::StepFile},
      {"a.STEP", false, FileKind::MeshFile},
      {"a.stp", true, FileKind::StepFile},
      {"a.stl", true, FileKind::MeshFile},
      {"noext", false, FileKind::MeshFile},
      {".qxs3", false, FileKind::SessionFile},
      {"dir.qxs/model", false, FileKind::MeshFile},
  };
  const SupportedFileTypes types;
  const std::filesystem::path base = std::filesystem::temp_directory_path() / "qx_kind_missing";
  for (const KindCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(detect_file_kind(base / c.name, types, c.step_variant), c.kind);
  }
}

TEST(DetectFileKind, DirectoriesAndSupportedImportTypesAreBoardJobs) {
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / "qx_kind_job.qxs";
  std::filesystem::create_directories(dir);
  SupportedFileTypes types;
  // The directory check comes before the suffix check: this folder is named like a session and is
  // still a board job.
  EXPECT_EQ(detect_file_kind(dir, types, false), FileKind::PcbJob);
  std::filesystem::remove_all(dir);

  // The empty entry stands for names without a suffix, so noext is a board job here and a mesh
  // file where it is not listed.
  types.extensions = {L"tgz", L""};
  EXPECT_EQ(detect_file_kind("job.TGZ", types, false), FileKind::PcbJob);
  EXPECT_EQ(detect_file_kind("noext", types, false), FileKind::PcbJob);
  EXPECT_TRUE(is_supported_import_file(types, "x.Tgz"));
  EXPECT_TRUE(has_extension("x.STP", L".step", L".stp"));
}

// With an empty table the archive suffixes alone must lead to PcbJob. The last suffix counts
// again, so job.tgz.stl is a mesh.
TEST(DetectFileKind, BoardArchivesAreBoardJobsWithoutListedExtensions) {
  const SupportedFileTypes types;  // no import extensions listed
  const KindCase cases[] = {
      {"job.tgz", false, FileKind::PcbJob},  {"job.TGZ", false, FileKind::PcbJob},
      {"job.tar", false, FileKind::PcbJob},  {"job.tar.gz", false, FileKind::PcbJob},
      {"job.zip", false, FileKind::PcbJob},  {"job.Zip", false, FileKind::PcbJob},
      {"job.gz", false, FileKind::PcbJob},   {"job.tgz.stl", false, FileKind::MeshFile},
      {"job.gzip", false, FileKind::MeshFile}, {"job.qxs3", false, FileKind::SessionFile},
  };
  const std::filesystem::path base = std::filesystem::temp_directory_path() / "qx_kind_archive_missing";
  for (const KindCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(detect_file_kind(base / c.name, types, false), c.kind);
  }
  EXPECT_TRUE(is_board_archive("a/b/Road.TGZ"));
  // A file called tgz has no suffix, so it is no archive.
  EXPECT_FALSE(is_board_archive("a/tgz"));
  EXPECT_FALSE(types.is_supported_extension(L"tgz"));  // the table itself is unchanged
  EXPECT_FALSE(has_extension("x.stpx", L".step", L".stp"));
}

}  // namespace
