// The manifest "info.json", the package checksum and the status page.
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "updater/src/UpdateManifest.h"
#include "updater/tests/support/PackageBuilder.h"
#include "updater/tests/support/TempTree.h"

namespace fs = std::filesystem;
using namespace QuorlitexUpdater;

namespace {

// Gives a manifest that passes every rule, from which the tests below derive their variants. It
// has seven keys, and its checksum mixes lower and upper case, so both are accepted. Version key 1
// has no entry under "features", which lets the tests see how a version without features is
// handled. Changing a value here also changes what the reading, rules and status page tests must
// expect.
QJsonObject valid_manifest() {
  return QJsonDocument::fromJson(R"({
    "version": 217, "date": "2026-01-02_03-04-05", "recommended": 1,
    "versions": {"1": "3.16", "2": "3.17"},
    "features": {"2": ["Faster", "a <b> & c"]},
    "files": {"updated": ["QuorlitexViewer"], "created": ["plugins/x.so"], "removed": ["old.txt"]},
    "checksum": "0123456789abcdef0123456789ABCDEF"})")
      .object();
}

// Takes the object by value, so the caller's manifest stays as it was and calls can be nested to
// change several keys. An existing key is replaced and a new one is inserted.
QJsonObject with(QJsonObject object, const char* key, const QJsonValue& value) {
  object[QString::fromLatin1(key)] = value;
  return object;
}

}  // namespace

TEST(Manifest, ValidManifestIsRead) {
  const std::optional<UpdateInfo> info = read_update_file_lists(valid_manifest());
  // Stops the test here if nothing was read, because the lines below dereference the result.
  ASSERT_TRUE(info);
  EXPECT_EQ(info->version, 217);
  EXPECT_EQ(info->date, L"2026-01-02_03-04-05");
  EXPECT_TRUE(info->recommended);
  ASSERT_EQ(info->versions.size(), 2u);
  EXPECT_EQ(info->versions.at(2).version_text, L"3.17");
  // The texts are kept raw, with < and & unescaped. Escaping happens when the status page is
  // built, as the StatusPage test shows.
  EXPECT_EQ(info->versions.at(2).features, (std::vector<std::wstring>{L"Faster", L"a <b> & c"}));
  // A version without a "features" entry is still accepted and gets an empty list.
  EXPECT_TRUE(info->versions.at(1).features.empty());
  EXPECT_EQ(info->updated, std::vector<std::wstring>{L"QuorlitexViewer"});
  EXPECT_EQ(info->created, std::vector<std::wstring>{L"plugins/x.so"});
  EXPECT_EQ(info->removed, std::vector<std::wstring>{L"old.txt"});
}

// Each row feeds one variant of the valid manifest to the reader and compares just whether a
// result came back, so a row does not tell which rule refused it.
TEST(Manifest, RulesTable) {
  const QJsonObject base = valid_manifest();
  // The base already has seven keys, so one unknown key is enough to have the manifest refused;
  // extra keys are not ignored.
  QJsonObject eighth = base;
  eighth[QStringLiteral("extra")] = 1;
  QJsonObject missing = base;
  missing.remove(QStringLiteral("date"));
  // Empty JSON arrays stand where the base has objects. The reader must take them as empty lists,
  // although a filled "versions", "features" or "files" is an object.
  const QJsonObject empty_files = with(with(with(base, "versions", QJsonArray()), "features", QJsonArray()), "files",
                                       QJsonArray());
  struct Case { const char* name; QJsonObject object; bool valid; };
  // In the row with keys 1 and 01, both keys read as the number 1, a duplicate. That row also
  // empties "features", since the base's features for key 2 would otherwise name an absent version
  // and be refused for that reason. The two checksum rows sit at the edge of 32 hex digits: one
  // has 31, the other has 32 but ends in g.
  const Case cases[] = {
      {"an eighth key", eighth, false},
      {"a missing key", missing, false},
      {"empty lists", empty_files, true},
      {"recommended 2", with(base, "recommended", 2), false},
      {"recommended true", with(base, "recommended", true), false},
      {"recommended \"1\"", with(base, "recommended", QStringLiteral("1")), false},
      {"recommended 0", with(base, "recommended", 0), true},
      {"version as text", with(base, "version", QStringLiteral("217")), false},
      {"date of 2099", with(base, "date", QStringLiteral("2099-12-31_23-59-59")), true},
      {"date of 2019", with(base, "date", QStringLiteral("2019-01-01_00-00-00")), true},
      {"date with month 13", with(base, "date", QStringLiteral("2026-13-01_00-00-00")), false},
      {"date of 1999", with(base, "date", QStringLiteral("1999-01-01_00-00-00")), false},
      {"version key 0", with(base, "versions", QJsonObject{{QStringLiteral("0"), QStringLiteral("3.16")}}), false},
      {"version keys 1 and 01",
       with(with(base, "versions", QJsonObject{{QStringLiteral("1"), QStringLiteral("3.16")},
                                               {QStringLiteral("01"), QStringLiteral("3.17")}}),
            "features", QJsonArray()),
       false},
      {"version text 3x017", with(base, "versions", QJsonObject{{QStringLiteral("1"), QStringLiteral("3x017")},
                                                              {QStringLiteral("2"), QStringLiteral("3.17")}}),
       true},
      {"version text 3.1234", with(base, "versions", QJsonObject{{QStringLiteral("2"), QStringLiteral("3.1234")}}),
       false},
      {"features for an absent key",
       with(base, "features", QJsonObject{{QStringLiteral("3"), QJsonArray{QStringLiteral("x")}}}), false},
      {"a numeric feature", with(base, "features", QJsonObject{{QStringLiteral("2"), QJsonArray{5}}}), false},
      {"files with a fourth list",
       with(base, "files", QJsonObject{{QStringLiteral("updated"), QJsonArray()}, {QStringLiteral("created"), QJsonArray()},
                                       {QStringLiteral("removed"), QJsonArray()}, {QStringLiteral("other"), QJsonArray()}}),
       false},
      {"files with Updated", with(base, "files", QJsonObject{{QStringLiteral("Updated"), QJsonArray()},
                                                           {QStringLiteral("created"), QJsonArray()},
                                                           {QStringLiteral("removed"), QJsonArray()}}),
       false},
      {"an entry ../outside.txt",
       with(base, "files", QJsonObject{{QStringLiteral("updated"), QJsonArray{QStringLiteral("../outside.txt")}},
                                       {QStringLiteral("created"), QJsonArray()},
                                       {QStringLiteral("removed"), QJsonArray()}}),
       false},
      {"an entry /abs", with(base, "files", QJsonObject{{QStringLiteral("updated"), QJsonArray()},
                                                      {QStringLiteral("created"), QJsonArray()},
                                                      {QStringLiteral("removed"), QJsonArray{QStringLiteral("/etc/x")}}}),
       false},
      {"checksum of 31 digits", with(base, "checksum", QStringLiteral("0123456789abcdef0123456789abcde")), false},
      {"checksum not hex", with(base, "checksum", QStringLiteral("0123456789abcdef0123456789abcdeg")), false},
  };
  // EXPECT rather than ASSERT lets the remaining rows run after a failure, and the row's name
  // identifies it in the output.
  for (const Case& c : cases) EXPECT_EQ(read_update_file_lists(c.object).has_value(), c.valid) << c.name;
}

// Two outcomes must stay distinct for callers: no file gives no value, while a file that is not
// JSON gives a value holding an empty object.
TEST(Manifest, LoadGivesNothingOnlyWhenAbsent) {
  QTemporaryDir dir;
  const fs::path root = dir.path().toStdString();
  EXPECT_FALSE(load_update_info(root / "info.json"));
  UpdaterTesting::write_file(root / "info.json", "not json");
  ASSERT_TRUE(load_update_info(root / "info.json"));
  EXPECT_TRUE(load_update_info(root / "info.json")->isEmpty());
}

// Builds a small package on disk and checks it against its manifest. The steps build on each
// other: the unlisted file stays in the folder once written, so the checks that expect the plain
// package must come before it.
TEST(Manifest, ChecksumCoversEveryFileButManifests) {
  QTemporaryDir dir;
  const fs::path root = dir.path().toStdString();
  const QString key = QStringLiteral("key");
  // Built with 216, 217 and the key, the same values the first checksum check relies on. The
  // contents A and B must match the files written below, or that check fails.
  const QJsonObject manifest = UpdaterTesting::make_manifest(216, 217, {{"a.bin", "A"}}, {{"sub/b.bin", "B"}}, {}, key);
  UpdaterTesting::write_file(root / "a.bin", "A");
  UpdaterTesting::write_file(root / "sub/b.bin", "B");
  // The manifest carries the checksum itself, so it cannot be part of what the checksum covers.
  UpdaterTesting::write_file(root / "info.json", QJsonDocument(manifest).toJson().toStdString());
  UpdaterTesting::write_file(root / "sub/info.json", "a sub-folder manifest stays outside");
  const UpdateInfo info = read_update_file_lists(manifest).value();
  // Four files are on disk. Leaving out info.json in the root and in sub gives 2.
  EXPECT_EQ(list_update_files(root).size(), 2);
  EXPECT_TRUE(compute_update_checksum(root, info, 216, key));
  EXPECT_FALSE(compute_update_checksum(root, info, 215, key));  // built for 216
  // The key takes part in the checksum, so the same files with another key do not match.
  EXPECT_FALSE(compute_update_checksum(root, info, 216, QStringLiteral("other key")));
  // No list in the manifest names this file, yet its presence makes the check fail. Looking at the
  // listed files alone would miss it.
  UpdaterTesting::write_file(root / "unlisted.bin", "counts too");
  EXPECT_FALSE(compute_update_checksum(root, info, 216, key));
  // The prefix holds both version numbers and the key, the values that the two failing checks
  // above vary.
  EXPECT_EQ(checksum_prefix(216, 217, key), (QStringList{QStringLiteral("QuorlitexUpdater 216 to 217:"), key}));
}

// The page depends on how the given version compares with the manifest's 217: 216 offers the
// update, 217 reports none, and 218, newer than the server's, is shown as a failed connection. The
// later steps change info in place, so their order matters.
TEST(StatusPage, Bodies) {
  UpdateInfo info = read_update_file_lists(valid_manifest()).value();
  const QString page = update_info_page(216, info);
  EXPECT_TRUE(page.startsWith(QStringLiteral("<style type='text/css'>\t* { color: #404040; }")));
  EXPECT_TRUE(page.endsWith(QStringLiteral("</div>")));
  EXPECT_TRUE(page.contains(QStringLiteral("<h2 class='info'>Update to Version 3.17:</h2>")));
  // The feature "a <b> & c" must arrive escaped, otherwise its text would be read as markup.
  EXPECT_TRUE(page.contains(
      QStringLiteral("<h3>What's new in Version 3.17:</h3><ul><li>Faster</li><li>a &lt;b&gt; &amp; c</li></ul>")));
  // Version key 1 has no features, so it gets no section of its own.
  EXPECT_FALSE(page.contains(QStringLiteral("Version 3.16:")));
  EXPECT_TRUE(update_info_page(217, info).contains(QStringLiteral("No Updates available.")));
  EXPECT_TRUE(update_info_page(218, info).contains(QStringLiteral("Connection to the Update Server failed!")));
  // A version of -1 marks maintenance. It has to be told apart before the plain comparison, since
  // 216 is also greater than -1 and would otherwise give the same page as 218.
  info.version = -1;
  EXPECT_TRUE(update_info_page(216, info).contains(
      QStringLiteral("<h2 class='failed'>Update Server is currently under Maintainance!</h2>;<h3>Please try")));
  // Starts from an empty info, so there is neither a version text for the heading nor a feature to
  // list. The page falls back to a heading without a number and the bug fix line.
  info = UpdateInfo{};
  info.version = 217;
  EXPECT_TRUE(update_info_page(216, info).contains(
      QStringLiteral("<h2 class='info'>Update:</h2><h3>Update contains Bug Fixes only</h3>")));
  // Without an error code the page shows 0.
  EXPECT_TRUE(update_error_page(216, std::nullopt).contains(QStringLiteral("Update failed: Error Code 0!")));
}
