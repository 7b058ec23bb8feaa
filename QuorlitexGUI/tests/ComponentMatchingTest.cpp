// The board import's component files: the stored matching options, the scan of the components
// folder, the component file cache with its case-blind lookup, and the dominant surface CTI.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSettings>

#include <memory>

#include "KestECAD/src/Board/PrecomputedComponent.h"
#include "KestGeometry/tests/support/TestMeshes.h"
#include "QuorlitexCore/src/Session/OptionsAccess.h"
#include "QuorlitexGUI/src/Standalone/GUI/odbimport/ComponentFileCache.h"
#include "QuorlitexGUI/src/Standalone/GUI/odbimport/ComponentFolder.h"
#include "QuorlitexGUI/src/Standalone/GUI/odbimport/ODBInternal.h"
#include "QuorlitexGUI/src/Standalone/GUI/odbimport/OdbNameMatchingQt.h"
#include "QuorlitexGUI/src/Standalone/GUI/qt/QtFactory.h"
#include "QuorlitexGUI/src/Standalone/GUI/qt/QtMemoryChecker.h"
#include "QuorlitexGUI/src/Standalone/GUI/qt/QtResources.h"
#include "QuorlitexGUI/tests/GuiHarness.h"
#include "foundation/text/QtText.h"

namespace quorlitex {
namespace {

// A component file of a cube whose surfaces carry the given CTIs, with attributes.
void write_component(const QString& path, const std::vector<std::wstring>& attributes,
                     const std::vector<int>& surface_ctis = {}) {
  // The ASSERT below returns only from this helper, so after a failed write the calling test still
  // runs on and fails at its own checks.
  KestGeometry::KestMesh mesh(80);
  KestGeometryTest::add_test_part(mesh, KestGeometryTest::make_cube(1.0, KestGeometryTest::FaceStyle::Polygons),
                                  "body");
  auto& surfaces = mesh.m_parts[0].mesh.m_surfaces;
  // Surfaces past the end of the list get -1, which does not count as a CTI; with the default
  // empty list that is the whole cube.
  for (std::size_t i = 0; i < surfaces.size(); ++i)
    surfaces[i].attribute = i < surface_ctis.size() ? surface_ctis[i] : -1;
  ASSERT_TRUE(write_precomputed_component(mesh, {0}, KestUtil::from_qstring(path), L"c", L"c.step", 0, "", L"",
                                          {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, 2, 0.0, 100,
                                          attributes));
}

class ComponentMatchingTest : public ::testing::Test {
 protected:
  // Members are built in the order of their declaration: the harness first, since the folder path
  // comes from it, and the window, resources and checker before the factory that takes them. The
  // folder keeps its trailing slash because the tests append file names to it directly.
  ComponentMatchingTest()
      : resources(make_qt_resources()),
        factory(&window, *resources, checker),
        folder(h.data.path() + "/components/") {
    QDir().mkpath(folder);
    h.opts->setAssetComponentsDirectory(folder);
  }
  // Each call gives a new matcher over the same options store and the same entries. The entries go
  // in by address, so a test can fill them after making the matcher, and the matcher must not
  // outlive the fixture.
  std::unique_ptr<OdbNameMatchingQt> matching() {
    return std::make_unique<OdbNameMatchingQt>(*h.opts, factory, *resources, *h.store,
                                               L"^(.+).(?:stp|step)$", &entries);
  }

  testing::HarnessBase h;
  QtMemoryCheckerDebug checker;
  std::unique_ptr<QtResources> resources;
  QWidget window;
  QtFactory factory;
  QString folder;
  std::vector<KestECAD::ComponentMatching> entries;
};

TEST_F(ComponentMatchingTest, OptionsStoredInTheirGroup) {
  auto m = matching();
  // Moved away from its default of true, so that the comparison below shows that loading with
  // nothing stored really resets the options.
  m->options.OdbPartName = false;
  m->load_settings();
  const KestECAD::OdbNameMatching::MatchingOptions defaults;
  EXPECT_EQ(m->options, defaults);
  // Runs parallel to the flags below and to keys(): the three lists must keep the same order, or a
  // failure names the wrong option.
  const bool expected[] = {false, true, true, true, false, true, true, true, true, false};
  const bool* flags[] = {&m->options.IgnoreUpperLowerCase, &m->options.OdbPackageName,
                         &m->options.OdbPartName,          &m->options.OdbIgnoreSuffix,
                         &m->options.OdbSubstring,         &m->options.CadFilename,
                         &m->options.CadAttributes,        &m->options.CadIgnoreSuffix,
                         &m->options.CadReplaceDots,       &m->options.CadSubstring};
  for (std::size_t i = 0; i < 10; ++i) EXPECT_EQ(*flags[i], expected[i]) << OdbNameMatchingQt::keys()[i];

  // One option goes from false to true and the other from true to false, so both directions are
  // stored.
  m->options.IgnoreUpperLowerCase = true;
  m->options.CadReplaceDots = false;
  m->save_settings();
  EXPECT_EQ(h.store->value("PCBMatchingOptions/IgnoreUpperLowerCase").toBool(), true);
  // A missing key would read as false as well; the reload below settles it, since there a missing
  // key would give the default of true.
  EXPECT_EQ(h.store->value("PCBMatchingOptions/CadReplaceDots").toBool(), false);
  // Saving writes unchanged options too: this one was not touched after loading.
  EXPECT_EQ(h.store->value("PCBMatchingOptions/OdbPartName").toBool(), true);
  auto other = matching();
  other->load_settings();
  EXPECT_EQ(other->options, m->options);
}

TEST_F(ComponentMatchingTest, ScanTakesNamesAndUnambiguousAttributes) {
  write_component(folder + "SOIC8.qxe", {L"SO8", L"SHARED"});
  // SHARED stands in both files, so it cannot name one of them and is left out of the attribute
  // map; K1 and SO8 are each in a single file.
  write_component(folder + "Relay.QXE", {L"K1", L"SHARED"});
  QFile broken(folder + "broken.qxe");
  ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
  // Three bytes are no readable component, yet the file still counts by its name and only adds no
  // attributes.
  broken.write("qxe");
  broken.close();
  // A directory with the right extension must not be taken for a component file.
  QDir().mkpath(folder + "folder.qxe");
  QFile other(folder + "notes.txt");
  ASSERT_TRUE(other.open(QIODevice::WriteOnly));
  other.close();

  auto m = matching();
  m->scan_component_files();
  EXPECT_EQ(m->component_files(), (std::set<std::wstring>{L"Relay", L"SOIC8", L"broken"}));
  EXPECT_EQ(m->attribute_files(), (std::map<std::wstring, std::wstring>{{L"K1", L"Relay"}, {L"SO8", L"SOIC8"}}));

  // The scan feeds the matching: an attribute and a file name of upper-case extension.
  entries = {{L"K1", L"", L""}, {L"Relay_X", L"", L""}, {L"broken", L"", L""}};
  // K1 is found through the attribute of Relay.QXE, Relay_X through the file name in spite of its
  // ending, and broken through its name alone.
  m->match_all();
  EXPECT_EQ(entries[0].component_file, L"Relay");
  EXPECT_EQ(entries[1].component_file, L"Relay");
  EXPECT_EQ(entries[2].component_file, L"broken");

  // An existing empty folder empties the lists. (The options store never answers an empty
  // folder, so the scan's "no folder, no change" cannot be reached through it.)
  const QString empty = h.data.path() + "/empty/";
  QDir().mkpath(empty);
  h.opts->setAssetComponentsDirectory(empty);
  m->scan_component_files();
  EXPECT_TRUE(m->component_files().empty());
  EXPECT_TRUE(m->attribute_files().empty());
  // The three matching entries are still in the fixture's list: the answer is about what the scan
  // found, not about them.
  EXPECT_FALSE(m->has_entries());
}

TEST_F(ComponentMatchingTest, FolderListingKeepsRealNames) {
  write_component(folder + "Foo.QXE", {});
  write_component(folder + "Bar.qxe", {});
  // Where the file system tells case apart, two files now share the name Bar; the listing has room
  // for one and takes the lower-case extension, although Bar.Qxe sorts first.
  write_component(folder + "Bar.Qxe", {});
  const auto files = list_component_files(folder);
  EXPECT_EQ(files, (std::map<std::wstring, QString>{{L"Bar", "Bar.qxe"}, {L"Foo", "Foo.QXE"}}));
  EXPECT_EQ(find_component_file(folder, L"Foo"), folder + "Foo.QXE");
  EXPECT_EQ(find_component_file(folder, L"Bar"), folder + "Bar.qxe");
  // Only the extension is blind to case here, the name in front of it is not. The case-blind
  // lookup by component names belongs to the cache.
  EXPECT_FALSE(find_component_file(folder, L"foo"));
  // A folder that does not exist gives no result rather than an error.
  EXPECT_FALSE(find_component_file(h.data.path() + "/none/", L"Foo"));
}

// Answers with a fixed folder, whatever the harness's options store holds; the rest keeps the
// behaviour of the base class.
class FolderOptions final : public QuorlitexCore::OptionsAccess {
 public:
  explicit FolderOptions(std::wstring folder) : m_folder(std::move(folder)) {}
  std::wstring get_asset_components_directory() const override { return m_folder; }

 private:
  std::wstring m_folder;
};

TEST_F(ComponentMatchingTest, CacheLoadsEachFileOnceAndFindsRealNames) {
  write_component(folder + "Chip.qxe", {});
  write_component(folder + "Foo.QXE", {});
  const FolderOptions options(KestUtil::from_qstring(folder));
  KestECAD::OdbImportOptions import;
  import.component_representation = 0;
  import.component_matchings = {{L"SOIC8", L"LM358", L"Chip"},
                                {L"soic8", L"lm358", L"Foo"},  // later: the first entry wins
                                {L"TO92", L"BC547", L"Chip", KestMath::Vec3d{0, 0, 1}, KestMath::Vec3d{0, 0, 90}},
                                {L"FOO", L"", L"Foo"},
                                {L"LATE", L"", L"Late"},
                                {L"ESCAPE", L"", L"../components/Chip"}};
  ComponentFileCache cache(options, import);
  // The spelling differs from both of the first two entries, and both match without regard to
  // case. Getting Chip rather than Foo shows that the earlier entry decides.
  const PrecomputedComponent* first = cache.component_file_for(L"soic8", L"Lm358");
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->path, KestUtil::from_qstring(folder + "Chip.qxe"));
  // The same file for another component: loaded once, even after the file has gone.
  ASSERT_TRUE(QFile::remove(folder + "Chip.qxe"));
  // The same pointer for another pair of names shows that the cache goes by the file and not by
  // the component. With the file deleted, a second read would have failed.
  EXPECT_EQ(cache.component_file_for(L"TO92", L"BC547"), first);
  EXPECT_EQ(cache.cached_count(), 1u);
  // The placement of the entry travels with a fresh load.
  write_component(folder + "Chip.qxe", {});
  // This call reads from the folder, which is why the file had to be written again. The cached
  // copy was loaded for the first entry, which has no placement.
  const auto placed = cache.load_component_file(import.component_matchings[2]);
  ASSERT_NE(placed, nullptr);
  EXPECT_TRUE(placed->placement);

  // The second name may be empty as long as the entry's is empty too. The path checked below keeps
  // the extension as it is on disk.
  const PrecomputedComponent* foo = cache.component_file_for(L"foo", L"");
  ASSERT_NE(foo, nullptr);
  EXPECT_EQ(foo->path, KestUtil::from_qstring(folder + "Foo.QXE"));

  // A missing file is looked for again at the next lookup.
  EXPECT_EQ(cache.component_file_for(L"LATE", L""), nullptr);
  // The failed lookup above must not be remembered, or a file added during the session would stay
  // unfound.
  write_component(folder + "Late.qxe", {});
  EXPECT_NE(cache.component_file_for(L"LATE", L""), nullptr);

  // The path would lead to the existing Chip.qxe, so the null result comes from the name itself: a
  // component file is looked up by its plain name in the folder.
  EXPECT_EQ(cache.component_file_for(L"ESCAPE", L""), nullptr);
  EXPECT_EQ(cache.component_file_for(L"NONE", L""), nullptr);

  import.component_representation = 1;
  // With representation 1 the matching entry and the existing file are both there, and still no
  // component file is used.
  ComponentFileCache simplified(options, import);
  EXPECT_EQ(simplified.component_file_for(L"SOIC8", L"LM358"), nullptr);
}

// The import state reaches the component files through its own operations, over its own
// import options and board mesh; without a components folder it finds none.
TEST_F(ComponentMatchingTest, ImportStateLooksUpAndMergesComponentFiles) {
  write_component(folder + "Chip.qxe", {}, {175, 175, 175, 175, 175, 175});
  // Declared before the state, so it is destroyed after it.
  const FolderOptions options(KestUtil::from_qstring(folder));
  ODBInternal state(nullptr, nullptr);
  state.import_options.component_representation = 0;
  state.import_options.component_matchings = {{L"SOIC8", L"LM358", L"Chip"}};
  EXPECT_EQ(state.component_file_for(L"SOIC8", L"LM358"), nullptr);  // no folder yet
  int status = 3;
  // A null component is no error: the call returns 0 and clears the status, which was set to 3 to
  // make that visible.
  EXPECT_EQ(state.apply_component_file(status, nullptr), 0);
  EXPECT_EQ(status, 0);

  state.use_component_files(options);
  const PrecomputedComponent* chip = state.component_file_for(L"soic8", L"lm358");
  ASSERT_NE(chip, nullptr);
  EXPECT_EQ(state.component_file_for(L"SOIC8", L"LM358"), chip);  // loaded once
  EXPECT_NE(state.load_component_file(state.import_options.component_matchings[0]), nullptr);
  // The component is merged into this part at the end of the board mesh. It starts empty with tag
  // 600, so the six faces and the tag 175 checked below can only come from the file.
  state.mesh.m_parts.emplace_back().tag = 600;
  status = 3;
  EXPECT_EQ(state.apply_component_file(status, chip), 0);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(state.mesh.m_parts.back().mesh.m_faces.size(), 6u);
  EXPECT_EQ(state.mesh.m_parts.back().tag, 175);
}

TEST_F(ComponentMatchingTest, AppliedComponentSetsTheDominantSurfaceCti) {
  write_component(folder + "Chip.qxe", {}, {600, 600, 175, 175, -1, 0});
  const FolderOptions options(KestUtil::from_qstring(folder));
  KestECAD::OdbImportOptions import;
  import.component_representation = 0;
  import.component_matchings = {{L"SOIC8", L"LM358", L"Chip"}};
  ComponentFileCache cache(options, import);
  const PrecomputedComponent* chip = cache.component_file_for(L"SOIC8", L"LM358");
  ASSERT_NE(chip, nullptr);

  KestGeometry::KestMesh board(80);
  board.m_parts.emplace_back().tag = 100;
  // Starts at a value other than 0 to show that the call sets it.
  int status = 5;
  EXPECT_EQ(cache.apply_component_file(status, chip, board), 0);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(board.m_parts[0].mesh.m_faces.size(), 6u);
  EXPECT_EQ(board.m_parts[0].tag, 175);  // 600 and 175 twice each: the smaller
  // Applied again: the same component merged a second time.
  cache.apply_component_file(status, chip, board);
  EXPECT_EQ(board.m_parts[0].mesh.m_faces.size(), 12u);
  // Without a component the board stays as it is, at twelve faces.
  cache.apply_component_file(status, nullptr, board);
  EXPECT_EQ(board.m_parts[0].mesh.m_faces.size(), 12u);

  struct Case {
    std::vector<int> ctis;
    int expected;
  } const cases[] = {
      {{600, 600, 175, 175, -1}, 175},
      {{-1, -1}, 100},
      {{0, 0, 400}, 400},
      {{250, 600, 600, 250, 250}, 250},
      {{}, 100},
  };
  // The most frequent CTI wins, so three times 250 beats twice 600, and a tie goes to the smaller.
  // Values of 0 and -1 do not count: 400 wins over two zeros, and when no surface has a usable
  // value the part keeps its tag of 100.
  for (const Case& c : cases) {
    KestGeometry::KestPart part;
    part.tag = 100;
    for (int cti : c.ctis) part.mesh.m_surfaces.emplace_back().attribute = cti;
    set_dominant_surface_cti(part);
    EXPECT_EQ(part.tag, c.expected);
    // Only the part's tag changes; the surfaces keep their own values.
    for (std::size_t i = 0; i < c.ctis.size(); ++i) EXPECT_EQ(part.mesh.m_surfaces[i].attribute, c.ctis[i]);
  }
}

}  // namespace
}  // namespace quorlitex
