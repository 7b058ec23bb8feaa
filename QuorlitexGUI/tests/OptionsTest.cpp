/*
 * Checks option values on their way from the settings store into the program and back, without
 * opening the dialog. Tests put keys under the "Options" group, then load() migrates old layouts,
 * corrects values out of range and fills the applied values. Edits go into editedValues() and take
 * effect, reach the store and are signalled when apply() runs. Other tests cover the folders that
 * getters create on demand and the conversion of colours and codes. Table tests mostly build a new
 * harness per row, so that no stored key leaks into the next one.
 */
#include <gtest/gtest.h>

#include <QColor>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cmath>
#include <functional>
#include <stdexcept>
#include <thread>
#include <vector>

#include "QuorlitexGUI/src/Standalone/GUI/log/StandaloneLog.h"
#include "QuorlitexGUI/tests/GuiHarness.h"

namespace quorlitex {
namespace {

using testing::HarnessBase;
using Values = QuorlitexCore::Option::OptionValues;

// The empty file is closed when f goes out of scope. A failed ASSERT leaves just this helper, and
// the calling test carries on.
void touch(const QString& path) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
}

// Writes the keys before a load(). The group must be closed again, or later lookups of
// "Options/..." would resolve below it.
void store(HarnessBase& h, const QList<std::pair<QString, QVariant>>& keys) {
  h.store->beginGroup("Options");
  for (const auto& [k, v] : keys) h.store->setValue(k, v);
  h.store->endGroup();
}

QString from_optional(const std::optional<std::wstring>& w) {
  if (!w) return "<none>";
  return QString::fromStdU16String(std::u16string(w->begin(), w->end()));
}

// Takes the full path, so it must be called outside an open group. A key that is not there gives
// an invalid QVariant, whose toInt() is 0.
QVariant stored(HarnessBase& h, const QString& key) {
  return h.store->value("Options/" + key);
}

TEST(OptionValuesTest, ConstructorsAndDefaultColours) {
  const Values plain;
  EXPECT_TRUE(plain.Username.empty());
  EXPECT_EQ(plain.PerformanceCores, 0xFFFFFFFFu);
  const Values defaults(L"ann", L"/opt", 6);
  EXPECT_EQ(defaults.Username, L"ann");
  EXPECT_EQ(defaults.PerformanceCores, 6u);
  // Asserted, not just expected, because the lines below index into the legend.
  ASSERT_EQ(defaults.ColorLegend.size(), 15u);
  ASSERT_EQ(defaults.MaterialColors.size(), 4u);
  // Other tests rely on this position: they read ColorClearance at index 10 and ColorConductor at
  // index 1, so reordering the legend breaks them.
  EXPECT_EQ(defaults.ColorLegend[10].key, L"ColorClearance");
  EXPECT_EQ(to_qcolor(defaults.ColorLegend[10].color), QColor(32, 32, 255));
  EXPECT_EQ(defaults.ColorLegend[14].label, L"Current Target Net");
}

TEST(OptionColourTest, EveryComponentRoundTripsAndOutOfRangeIsRefused) {
  // Components are kept as fractions of 255, for example 51 as 0.2. Going through all 256 values
  // catches a way back that truncates, which could return a number one too low.
  for (int k = 0; k <= 255; ++k) {
    float c[4];
    from_rgba(k, k, k, k, c);
    EXPECT_EQ(to_qcolor(c), QColor(k, k, k, k)) << k;
  }
  float c[4];
  // Caught by hand because the message is checked too; ADD_FAILURE covers the case where nothing
  // is thrown. 256 is the first value above the range.
  try {
    from_rgba(0, 256, 0, 255, c);
    ADD_FAILURE();
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "color component not in range [0, 255]");
  }
}

TEST(OptionsReadTest, EmptyStoreKeepsDefaultsAndWritesNothing) {
  HarnessBase h;
  h.opts->load();
  const Values& v = h.opts->appliedValues();
  EXPECT_EQ(v.PerformanceCores, h.opts->getProcessorCount());
  EXPECT_DOUBLE_EQ(v.ClearanceError, 0.4);
  // The default is 2, yet a stored number out of range becomes 4, as the next test expects; the
  // two values are separate.
  EXPECT_DOUBLE_EQ(v.UsabilityGoto, 2.0);
  EXPECT_FALSE(v.Username.empty());
  // Loading a store without a version neither migrates nor writes defaults.
  EXPECT_TRUE(h.store->allKeys().isEmpty());
}

TEST(OptionsReadTest, StoredValuesAreCorrectedIntoRange) {
  HarnessBase probe;
  // The limits for PerformanceCores depend on the machine, so a harness is built just to ask for
  // the count.
  const unsigned cores = probe.opts->getProcessorCount();
  // The field functions return double so that one table serves unsigned, int and floating values.
  // Rows sit on the edges of the ranges, which are inclusive: ClearanceError keeps 0.1 and 5.0,
  // while 0.05 and 5.001 become 0.4. A core count of 0 or above the machine's becomes the
  // machine's, and text where a number belongs also gives the default. RenderQuality 0 is kept, so
  // a valid zero is not mistaken for a missing value.
  struct Case {
    const char* key;
    QVariant value;
    std::function<double(const Values&)> field;
    double expected;
  } cases[] = {
      {"PerformanceCores", 0, [](auto& v) { return v.PerformanceCores; }, double(cores)},
      {"PerformanceCores", cores, [](auto& v) { return v.PerformanceCores; }, double(cores)},
      {"PerformanceCores", cores + 5, [](auto& v) { return v.PerformanceCores; }, double(cores)},
      {"PerformanceCores", 1, [](auto& v) { return v.PerformanceCores; }, cores > 1 ? 1.0 : double(cores)},
      {"ScreenshotQuality", -1, [](auto& v) { return v.ScreenshotQuality; }, 2},
      {"ScreenshotQuality", 4, [](auto& v) { return v.ScreenshotQuality; }, 4},
      {"ScreenshotResolution", 3, [](auto& v) { return v.ScreenshotResolution; }, 1},
      {"ClearanceError", 0.05, [](auto& v) { return v.ClearanceError; }, 0.4},
      {"ClearanceError", 5.0, [](auto& v) { return v.ClearanceError; }, 5.0},
      {"ClearanceError", 0.1, [](auto& v) { return v.ClearanceError; }, 0.1},
      {"ClearanceError", 5.001, [](auto& v) { return v.ClearanceError; }, 0.4},
      {"CreepageError", "text", [](auto& v) { return v.CreepageError; }, 0.4},
      {"UsabilityGoto", 0.5, [](auto& v) { return v.UsabilityGoto; }, 4.0},
      {"UsabilityGoto", 150, [](auto& v) { return v.UsabilityGoto; }, 4.0},
      {"UsabilityGoto", 100, [](auto& v) { return v.UsabilityGoto; }, 100.0},
      {"Locale", 3, [](auto& v) { return v.Locale; }, 0},
      {"ToolboxCameraMode", 3, [](auto& v) { return v.ToolboxCameraMode; }, 3},
      {"ToolboxCameraMode", 4, [](auto& v) { return v.ToolboxCameraMode; }, 1},
      {"ToolboxCameraProjection", 2, [](auto& v) { return v.ToolboxCameraProjection; }, 0},
      {"ToolboxColorMode", -1, [](auto& v) { return v.ToolboxColorMode; }, 0},
      {"Shading", 2, [](auto& v) { return v.Shading; }, 1},
      {"RenderQuality", 7, [](auto& v) { return v.RenderQuality; }, 2},
      {"RenderQuality", 0, [](auto& v) { return v.RenderQuality; }, 0},
      {"Shininess", 0.5, [](auto& v) { return v.Shininess; }, 40},
      {"Shininess", 1000, [](auto& v) { return v.Shininess; }, 1000},
      {"GammaCorrection", 11, [](auto& v) { return v.GammaCorrection; }, 2.2},
      {"GammaCorrection", 0.01, [](auto& v) { return v.GammaCorrection; }, 0.01},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " = " + c.value.toString().toStdString());
    HarnessBase h;
    // With version 3016 no migration runs, so the row tests the correction alone.
    store(h, {{"Version", 3016}, {c.key, c.value}});
    h.opts->load();
    EXPECT_DOUBLE_EQ(c.field(h.opts->appliedValues()), c.expected);
    // A correction is not written back.
    EXPECT_EQ(stored(h, c.key), c.value);
  }
}

TEST(OptionsReadTest, ColoursDependOnTheStoredVersion) {
  // The stored colours differ from the defaults (32, 32, 255) and (200, 200, 200), so the result
  // tells whether a key was read. Rows 194 and 195 stand on either side of the version from which
  // ColorClearance counts.
  struct Case {
    int version;
    QColor clearance, conductor;
  } cases[] = {
      {169, QColor(32, 32, 255), QColor(200, 200, 200)},  // no colour read
      {180, QColor(32, 32, 255), QColor(1, 2, 3)},        // path colours skipped
      {194, QColor(32, 32, 255), QColor(1, 2, 3)},
      {195, QColor(9, 9, 9), QColor(1, 2, 3)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    HarnessBase h;
    store(h, {{"Version", c.version},
              {"ColorClearance", QColor(9, 9, 9)},
              {"ColorConductor", QColor(1, 2, 3)}});
    h.opts->load();
    const Values& v = h.opts->appliedValues();
    EXPECT_EQ(to_qcolor(v.ColorLegend[10].color), c.clearance);
    EXPECT_EQ(to_qcolor(v.ColorLegend[1].color), c.conductor);
  }
}

TEST(OptionsReadTest, TransparencyNeedsOpenGl4AndIsWrittenAsRead) {
  struct Case {
    int gl;
    bool expected;
  } cases[] = {{33, false}, {40, true}, {45, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.gl);
    HarnessBase h(c.gl);
    store(h, {{"Version", 3016}, {"UsabilityImprovedTransparency", true}});
    h.opts->load();
    EXPECT_EQ(h.opts->getUsabilityImprovedTransparency(), c.expected);
    // Nothing was edited, so apply() writes what load() settled on: with gl 33 the stored true is
    // replaced by false.
    h.opts->apply();
    EXPECT_EQ(stored(h, "UsabilityImprovedTransparency").toBool(), c.expected);
  }
}

TEST(OptionsMigrationTest, VersionDecidesWhichMigrationRuns) {
  // The flags say which key is removed. The trail migration covers versions 101 to 2024 and the
  // working directory one 2025 to 2223, both ends included; outside these ranges neither runs.
  struct Case {
    int version;
    bool trail, working;
  } cases[] = {{100, false, false}, {101, true, false},   {2024, true, false},
               {2025, false, true}, {2223, false, true},  {2224, false, false},
               {3016, false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    HarnessBase h;
    // Both keys are present in every row, so a migration that touches the wrong one is noticed.
    // The folders do not exist, which leaves nothing to move.
    store(h, {{"Version", c.version},
              {"TrailDirectory", h.data.path() + "/none/"},
              {"WorkingDirectory", h.data.path() + "/none/"}});
    h.opts->load();
    EXPECT_EQ(h.store->contains("Options/TrailDirectory"), !c.trail);
    EXPECT_EQ(h.store->contains("Options/WorkingDirectory"), !c.working);
    const bool migrated = c.trail || c.working;
    // A migration raises the stored version to 3016, which starts none, so it does not run again
    // at the next load. Without one the old number stays, even 100.
    EXPECT_EQ(stored(h, "Version").toInt(), migrated ? 3016 : c.version);
  }
}

TEST(OptionsMigrationTest, LegacyTrailFolderAndOutOfRangeValuesOnLoad) {
  HarnessBase h;
  // The logger slot takes ownership; this raw pointer is for looking at the log and must not be
  // used once the slot is cleared at the end.
  StandaloneLog* log = new StandaloneLog({}, {});
  KestUtil::set_logger(std::unique_ptr<KestUtil::Logger>(log));
  const QString folder = h.data.path() + "/oldtrail/";
  ASSERT_TRUE(QDir().mkpath(folder));
  touch(folder + "a.txt");
  touch(folder + "b.txt");
  // 2024 is the last version with the trail migration. The values out of range show that
  // correction still happens in a load that migrates.
  store(h, {{"Version", 2024},
            {"TrailDirectory", folder},
            {"PerformanceCores", 0},
            {"ClearanceError", 0.05},
            {"UsabilityGoto", 150}});
  h.opts->load();
  const Options& o = *h.opts;
  EXPECT_EQ(o.getPerformanceCores(), o.getProcessorCount());
  EXPECT_DOUBLE_EQ(o.getClearanceError(), 0.4);
  EXPECT_DOUBLE_EQ(o.getUsabilityGoto(), 4.0);
  // The old files are moved, not copied, into a Backup folder inside their own folder.
  EXPECT_TRUE(QFileInfo::exists(folder + "Backup/a.txt"));
  EXPECT_TRUE(QFileInfo::exists(folder + "Backup/b.txt"));
  EXPECT_FALSE(QFileInfo::exists(folder + "a.txt"));
  EXPECT_EQ(stored(h, "Version").toInt(), 3016);
  const QString trail = QString::fromUtf8(qgetenv("XDG_DATA_HOME")) +
                        "/Quorlitex/Trail Files/trail_1.txt";
  // The log was installed before load(), and after it its trail file lies in the new folder and
  // exists on disk.
  EXPECT_EQ(log->trail_file_path(), trail);
  EXPECT_TRUE(QFileInfo::exists(trail));
  // Destroys the log, which would otherwise stay installed for later tests.
  KestUtil::set_logger(nullptr);
}

TEST(OptionsMigrationTest, TrailFolderTakesTheFirstFreeBackupName) {
  HarnessBase h;
  const QString folder = h.data.path() + "/t/";
  // The empty name makes the folder itself. Backup and Backup_1 are then taken, so Backup_2 is the
  // first free name.
  for (const char* sub : {"", "Backup", "Backup_1"}) ASSERT_TRUE(QDir().mkpath(folder + sub));
  touch(folder + "x.txt");
  // migrateTrailDirectory() works on keys without a prefix, so the caller must have the "Options"
  // group open.
  h.store->beginGroup("Options");
  h.store->setValue("TrailDirectory", folder);
  h.opts->migrateTrailDirectory(*h.store);
  h.store->endGroup();
  EXPECT_TRUE(QFileInfo::exists(folder + "Backup_2/x.txt"));
  // Older backups count as content and move along, but the new folder must not be moved into
  // itself.
  EXPECT_TRUE(QFileInfo::exists(folder + "Backup_2/Backup"));
  EXPECT_FALSE(QFileInfo::exists(folder + "Backup_2/Backup_2"));
}

TEST(OptionsMigrationTest, EmptyOrMissingTrailFolderOnlyDropsTheKey) {
  HarnessBase h;
  const QString empty = h.data.path() + "/empty/";
  ASSERT_TRUE(QDir().mkpath(empty));
  // One folder exists and is empty, the other does not exist; both must lose the key and gain no
  // Backup folder.
  for (const QString& folder : {empty, h.data.path() + "/missing/"}) {
    h.store->beginGroup("Options");
    h.store->setValue("TrailDirectory", folder);
    h.opts->migrateTrailDirectory(*h.store);
    EXPECT_FALSE(h.store->contains("TrailDirectory"));
    h.store->endGroup();
    EXPECT_FALSE(QFileInfo::exists(folder + "Backup"));
  }
}

TEST(OptionsMigrationTest, WorkingDirectoryAdoptsAFilledSourceAndAnyComponentsFolder) {
  HarnessBase h;
  const QString work = h.data.path() + "/work/";
  ASSERT_TRUE(QDir().mkpath(work + "ECAD Source"));
  ASSERT_TRUE(QDir().mkpath(work + "ECAD Components"));
  // 2100 lies in the range of the working directory migration. Both subfolders exist but are
  // empty.
  store(h, {{"Version", 2100}, {"WorkingDirectory", work}});
  h.opts->load();
  // An empty source folder is not adopted, so the getter gives the one below the root and no key
  // is stored. The components folder is adopted although empty, and its path is written to the
  // store.
  EXPECT_EQ(h.opts->getAssetSourceDirectory(), h.dataRoot() + "ECAD Source/");
  EXPECT_EQ(h.opts->getAssetComponentsDirectory(), work + "ECAD Components/");
  EXPECT_EQ(stored(h, "AssetComponentsDirectory").toString(), work + "ECAD Components/");
  EXPECT_FALSE(h.store->contains("Options/AssetSourceDirectory"));

  // The reverse case in a new harness: one file is enough for the source to be adopted, while the
  // components folder is missing and falls back to the root.
  HarnessBase filled;
  const QString work2 = filled.data.path() + "/work/";
  ASSERT_TRUE(QDir().mkpath(work2 + "ECAD Source"));
  touch(work2 + "ECAD Source/board.tgz");
  store(filled, {{"Version", 2100}, {"WorkingDirectory", work2}});
  filled.opts->load();
  EXPECT_EQ(filled.opts->getAssetSourceDirectory(), work2 + "ECAD Source/");
  EXPECT_EQ(filled.opts->getAssetComponentsDirectory(), filled.dataRoot() + "ECAD Components/");
}

TEST(OptionsDirectoryTest, RootAtConstructionSubDirectoriesOnDemand) {
  HarnessBase h;
  EXPECT_TRUE(QFileInfo(h.dataRoot()).isDir());
  // Checked before a getter is called, since asking for the directory is what creates it.
  EXPECT_FALSE(QFileInfo::exists(h.dataRoot() + "AutoSave"));
  EXPECT_EQ(h.opts->getRootDirectory(), h.dataRoot());
  // The getters return either QString or an optional wide string; the lambdas bring both to
  // QString.
  struct Case {
    std::function<QString()> get;
    const char* name;
  } cases[] = {
      {[&] { return h.opts->getAutoSaveDirectory(); }, "AutoSave/"},
      {[&] { return h.opts->getTemporaryDirectory(); }, "Temporary/"},
      {[&] { return h.opts->getTrailDirectory(); }, "Trail Files/"},
      {[&] { return from_optional(h.opts->getReportDirectory()); }, "Report/"},
      {[&] { return from_optional(h.opts->getUpdaterDirectory()); }, "Updater/"},
      {[&] { return from_optional(h.opts->findTemporaryDirectory()); }, "Temporary/"},
  };
  for (const Case& c : cases) {
    // The order matters: the call in this line makes the folder that the next one looks for.
    EXPECT_EQ(c.get(), h.dataRoot() + c.name);
    EXPECT_TRUE(QFileInfo(h.dataRoot() + c.name).isDir()) << c.name;
  }
  // A removed root is made again.
  ASSERT_TRUE(QDir(h.dataRoot()).removeRecursively());
  EXPECT_EQ(h.opts->getAutoSaveDirectory(), h.dataRoot() + "AutoSave/");
}

TEST(OptionsDirectoryTest, AssetDirectoriesAreCreatedOnlyBelowTheRootOneLevelDeep) {
  HarnessBase h;
  const QString outside = h.data.path() + "/elsewhere";
  // A direct child of the root is created. "No/Parent/" would need two new levels and the third
  // path lies outside, so neither is made, though both are still returned with a closing slash.
  struct Case {
    QString set, expected;
    bool created;
  } cases[] = {
      {h.dataRoot() + "Mine", h.dataRoot() + "Mine/", true},
      {h.dataRoot() + "No/Parent/", h.dataRoot() + "No/Parent/", false},
      {outside, outside + "/", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.set.toStdString());
    h.opts->setAssetSourceDirectory(c.set);
    EXPECT_EQ(h.opts->getAssetSourceDirectory(), c.expected);
    // Looked at after setting and getting, so it does not tell which of the two creates the
    // folder.
    EXPECT_EQ(QFileInfo(c.expected).isDir(), c.created);
    h.opts->setAssetComponentsDirectory(c.set);
    EXPECT_EQ(h.opts->getAssetComponentsDirectory(), c.expected);
  }
}

TEST(OptionsDirectoryTest, WorkerThreadsGetTheSameDirectories) {
  HarnessBase h;
  h.opts->setAssetComponentsDirectory(h.dataRoot() + "Comp");
  // Sized up front so that each thread writes its own element: no lock is needed and nothing is
  // reallocated.
  std::vector<QString> results(8);
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    // i is captured by value because the loop moves on before a thread may read it. Odd numbers
    // ask for the temporary folder, even ones for the components folder.
    threads.emplace_back([&, i] {
      results[i] = (i % 2 ? h.opts->getTemporaryDirectory() : h.opts->getAssetComponentsDirectory());
    });
  }
  // Joined before the results are read, and before the objects captured by reference go out of
  // scope.
  for (auto& t : threads) t.join();
  for (int i = 0; i < 8; ++i)
    EXPECT_EQ(results[i], h.dataRoot() + (i % 2 ? "Temporary/" : "Comp/"));
}

TEST(OptionsGetterTest, ColoursByExactKey) {
  HarnessBase h;
  h.opts->load();
  // Keys must match in case and length: "coloramBient" and a trailing blank both miss. An unknown
  // key gives 0.4 instead of failing.
  struct Case {
    const char* key;
    float r;
  } cases[] = {{"ColorAmbient", 25.0f / 255.0f},
               {"ColorConductor", 200.0f / 255.0f},
               {"coloramBient", 0.4f},
               {"ColorAmbient ", 0.4f},
               {"Nothing", 0.4f}};
  for (const Case& c : cases) {
    EXPECT_FLOAT_EQ(h.opts->getColor(c.key).r, c.r) << c.key;
    EXPECT_FLOAT_EQ(h.opts->getColorVector(c.key).z(), c.r) << c.key;
  }
}

TEST(OptionsGetterTest, ScreenshotAndLocaleByTheirCodes) {
  HarnessBase h;
  h.opts->load();
  // One code is used for both options. Scales exist for 0 to 4 but sizes just for 0 to 2, so 3
  // gives scale 3 with the fallback 1280 x 720, and 9 falls back in both.
  struct Case {
    int code;
    double scale;
    QSize size;
  } cases[] = {{0, 0.5, {640, 360}}, {1, 1, {1280, 720}}, {2, 2, {2560, 1440}},
               {3, 3, {1280, 720}}, {4, 4, {1280, 720}}, {9, 1, {1280, 720}}};
  for (const Case& c : cases) {
    // Set directly, these codes skip the correction done by load(), so the getters themselves have
    // to cope with 9.
    h.opts->editedValues().ScreenshotQuality = c.code;
    h.opts->editedValues().ScreenshotResolution = c.code;
    h.opts->apply();
    EXPECT_DOUBLE_EQ(h.opts->getScreenshotScale(), c.scale) << c.code;
    EXPECT_EQ(h.opts->getScreenshotSize(), c.size) << c.code;
  }
  // Code 0 is left out because it follows the system, and the text would vary between machines.
  struct LocaleCase {
    int code;
    QString text;
  } locales[] = {{1, "1234,5"}, {2, "1234.5"}};
  for (const LocaleCase& c : locales) {
    h.opts->editedValues().Locale = c.code;
    h.opts->apply();
    EXPECT_EQ(h.opts->getLocale().toString(1234.5, 'f', 1), c.text);
  }
}

TEST(OptionsApplyTest, RebuildsOnlyWhatChangedAndAlwaysRecoloursAndSignals) {
  HarnessBase h;
  int signals = 0;
  // Connected before load() so that the notification from loading is counted as well.
  h.opts->valuesApplied.connect([&](const Values&) { ++signals; });
  h.opts->load();
  EXPECT_EQ(signals, 1);
  h.opts->apply();
  EXPECT_EQ(h.buffers_rebuilt, 0);
  EXPECT_EQ(h.line_widths_updated, 0);
  // Exactly one, so apply() recolours even without an edit, and load() did not.
  EXPECT_EQ(h.colors_assigned, 1);
  EXPECT_EQ(signals, 2);
  // Both edits are applied together, so the counters below show one rebuild and one line width
  // update without telling which edit caused which.
  h.opts->editedValues().Shading = 0;
  h.opts->editedValues().RenderQuality = 0;
  h.opts->apply();
  EXPECT_EQ(h.buffers_rebuilt, 1);
  EXPECT_EQ(h.line_widths_updated, 1);
  EXPECT_EQ(stored(h, "Version").toInt(), 3016);
  EXPECT_EQ(stored(h, "RenderQuality").toInt(), 0);
  EXPECT_EQ(stored(h, "ColorHovered").value<QColor>(), QColor(105, 255, 105));
  // A directory that was never set stays out of the store, so it keeps following the root.
  EXPECT_FALSE(h.store->contains("Options/AssetSourceDirectory"));
}

TEST(OptionsApplyTest, WrittenValuesReadBackUnchanged) {
  HarnessBase h;
  h.opts->load();
  Values& e = h.opts->editedValues();
  // The numbers lie inside the ranges that load() accepts; otherwise the second load would correct
  // them and the comparison would fail.
  e.ClearanceError = 1.25;
  e.Username = L"Jürgen";
  // A whole multiple of 1/255, so that it comes back as exactly 10. Green and blue stay at their
  // defaults 105 and 255.
  e.ColorLegend[0].color[0] = 10.0f / 255.0f;
  e.ToolboxCameraMode = 3;
  e.GammaCorrection = 1.8;
  h.opts->apply();
  // Reads the store again; without it the applied values would merely repeat what apply() took
  // over from the edits.
  h.opts->load();
  const Values& a = h.opts->appliedValues();
  EXPECT_DOUBLE_EQ(a.ClearanceError, 1.25);
  EXPECT_EQ(a.Username, L"Jürgen");
  EXPECT_EQ(to_qcolor(a.ColorLegend[0].color), QColor(10, 105, 255));
  EXPECT_EQ(a.ToolboxCameraMode, 3);
  EXPECT_DOUBLE_EQ(a.GammaCorrection, 1.8);
}

}  // namespace
}  // namespace quorlitex
