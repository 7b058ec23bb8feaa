// The settings-backed registry access and the altitude-correction library of start-up.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <stdexcept>

#include "QuorlitexCore/src/Config/AltitudeCorrectionsDirector.h"
#include "QuorlitexGUI/src/Standalone/GUI/qt/FileDialog.h"
#include "QuorlitexGUI/src/Standalone/GUI/qt/RegistryQt.h"
#include "QuorlitexGUI/src/Standalone/GUI/application/Startup.h"
#include "QuorlitexGUI/src/Standalone/GUI/options/Options.h"
#include "foundation/text/QtText.h"
#include "QuorlitexGUI/tests/RecordingLogger.h"

namespace quorlitex {
namespace {

// The fixture, the RegistryQt objects and the plain QSettings objects all open the store with this
// pair of names, so they see the same entries.
const QString kOrganisation = QStringLiteral("QuorlitexTest");
const QString kApplication = QStringLiteral("RegistryQtTest");

class Registry : public ::testing::Test {
 protected:
  // Settings outlive the process. Clearing before each test as well as after it stops entries of
  // an aborted run from breaking the checks for missing keys.
  void SetUp() override { QSettings(kOrganisation, kApplication).clear(); }
  void TearDown() override { QSettings(kOrganisation, kApplication).clear(); }
};

TEST_F(Registry, MissingKeysAreEmptyAndValuesConvertAsTheStoreDoes) {
  RegistryQt registry(kOrganisation, kApplication);
  // The result is tested for presence here, not for its value: a stored 0 or false would still
  // count as present.
  EXPECT_FALSE(registry.get_int("missing"));
  EXPECT_FALSE(registry.get_bool("missing"));
  EXPECT_FALSE(registry.get_double("missing"));
  EXPECT_FALSE(registry.get_string("missing"));
  EXPECT_FALSE(registry.get_wstring("missing"));

  registry.set_string("text", "not a number");
  // An entry that exists but does not parse gives 0 instead of an empty result, so a caller cannot
  // tell such text from a stored 0.
  EXPECT_EQ(registry.get_int("text"), 0);
  EXPECT_EQ(registry.get_double("text"), 0.0);
  registry.set_int("count", 42);
  EXPECT_EQ(registry.get_int("count"), 42);
  registry.set_double("factor", 1.25);
  EXPECT_EQ(registry.get_double("factor"), 1.25);
  registry.set_bool("flag", true);
  EXPECT_EQ(registry.get_bool("flag"), true);

  // Non-ASCII text round trips as wide text and reads back as UTF-8.
  const std::wstring wide = L"H\u00f6he \u00b5m \u6e29";
  registry.set_wstring("name", wide);
  EXPECT_EQ(registry.get_wstring("name"), wide);
  // The expected bytes are the UTF-8 forms, for example U+00F6 as c3 b6 and U+6E29 as e6 b8 a9.
  EXPECT_EQ(registry.get_string("name"), std::string("H\xc3\xb6he \xc2\xb5m \xe6\xb8\xa9"));
  registry.set_string("utf8", "\xc3\xa4");
  EXPECT_EQ(registry.get_wstring("utf8"), std::wstring(L"\u00e4"));
}

TEST_F(Registry, GroupsScopeKeysAndRemoveTakesEverythingBelow) {
  {
    RegistryQt registry(kOrganisation, kApplication);
    registry.begin_group("AltitudeCorrection");
    registry.set_bool("Enabled", true);
    registry.set_int("Count", 2);
    // From here on keys have no prefix again, so the next line writes a second, separate "Enabled"
    // entry instead of overwriting the one in the group.
    registry.end_group();
    registry.set_bool("Enabled", false);
  }
  // The same entries as the program's other settings code sees them.
  QSettings settings(kOrganisation, kApplication);
  EXPECT_TRUE(settings.value("AltitudeCorrection/Enabled").toBool());
  EXPECT_FALSE(settings.value("Enabled").toBool());

  RegistryQt registry(kOrganisation, kApplication);
  EXPECT_EQ(registry.get_int("AltitudeCorrection/Count"), 2);
  registry.remove("AltitudeCorrection");
  EXPECT_FALSE(registry.get_int("AltitudeCorrection/Count"));
  EXPECT_FALSE(registry.get_bool("AltitudeCorrection/Enabled"));
  // Comparing with false, not just testing for absence, proves that the ungrouped entry is still
  // stored after the group was removed.
  EXPECT_EQ(registry.get_bool("Enabled"), false);
}

// The altitude-correction library over its settings group: a file loaded through the director
// is read, listed and registered; an unreadable one is refused with the reader's reason.
TEST(AltitudeCorrectionLibrary, DirectorReadsThroughTheLibrary) {
  testing::ScopedRecordingLogger log({L"Quorlitex"});
  QSettings settings(kOrganisation, kApplication);
  // This test does not use the Registry fixture, so it has to clear the shared store itself, here
  // and at its end.
  settings.clear();
  Options options;
  FileDialog files(nullptr, settings, QCoreApplication::applicationDirPath());
  auto store = make_altitude_correction_working_directory(settings, options);
  EXPECT_EQ(store->type_name, L"altitude correction");
  KestElectrics::AltitudeCorrection item(L"table", {});
  EXPECT_TRUE(store->validator->is_valid(item));
  EXPECT_FALSE(store->validator->is_corrupt(item));
  auto director = create_altitude_corrections_director(*store, nullptr, options, files);
  EXPECT_TRUE(director->items().empty());
  try {
    director->load(L"/tmp/no such table.csv");
    // Reached only when load returns normally; the expected way out is the exception, whose detail
    // carries the reason.
    ADD_FAILURE() << "loaded a missing file";
  } catch (const QuorlitexCore::WorkingDirectoryException& e) {
    EXPECT_EQ(e.detail(), L"file does not exist!");
  }
  QTemporaryDir dir;
  const std::wstring path = KestUtil::from_qstring(dir.filePath(QStringLiteral("db.csv")));
  // The temporary directory is new, so no file exists at this path yet; add_new accepts that,
  // while load refuses a missing file.
  director->add_new(path);
  ASSERT_EQ(director->items().size(), 1u);
  // Entries are numbered from 1, and Count holds how many there are.
  EXPECT_EQ(settings.value("AltitudeCorrection/Table 1").toString(), KestUtil::to_qstring(path));
  EXPECT_EQ(settings.value("AltitudeCorrection/Count").toInt(), 1);
  settings.clear();
}

}  // namespace
}  // namespace quorlitex
