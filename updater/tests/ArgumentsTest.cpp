// The updater's command line.
#include <QCryptographicHash>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "foundation/deployment/FilesToken.h"
#include "foundation/deployment/UpdaterSettings.h"
#include "updater/src/UpdaterMain.h"
#include "updater/tests/support/TempTree.h"

using namespace QuorlitexUpdater;

namespace {

// Feeds argument lists to the updater's command-line parser and compares both the parsed values
// and the text of each refusal. The fixture lays out a small installation and two archives in a
// temporary folder and computes tokens with the key from the same settings object that it hands to
// the parser, so a well-formed line is accepted. Refusals show in two ways: check_arguments
// throws, which message() turns into text, while parse_arguments returns a result with valid
// false. The failures table sends its cases through both and requires them to agree.
class Arguments : public ::testing::Test {
 protected:
  // The two programs get different bytes, and the table relies on a token of one being refused for
  // the other. VRNViewer is left out on purpose: the product 9 case needs a token computed for a
  // file that is absent.
  void SetUp() override {
    UpdaterTesting::write_file(app.toStdString() + "/QuorlitexViewer", "viewer");
    UpdaterTesting::write_file(app.toStdString() + "/Quorlitex", "product 5");
    UpdaterTesting::write_file(archive.toStdString(), "zip");
    UpdaterTesting::write_file(upper_archive.toStdString(), "zip");
  }

  QString token(const QStringList& files) const {
    return QuorlitexDeployment::compute_files_token({settings.token_key}, files);
  }
  QString viewer_token() const { return token({app + QStringLiteral("/QuorlitexViewer")}); }

  // An empty string stands for an accepted line, so one table column can hold successes and
  // refusals alike. A std::runtime_error is turned into text; an exception of another type leaves
  // this method and fails the test.
  std::string message(const QStringList& arguments) const {
    try {
      check_arguments(arguments, settings, installation);
      return "";
    } catch (const std::runtime_error& error) {
      return error.what();
    }
  }

  // Members are initialised in the order of declaration: the paths below are built from dir,
  // installation from app, and password from settings. Moving dir below them would make them read
  // an object that does not exist yet. Being declared first, it is also destroyed last, which
  // removes the tree.
  QTemporaryDir dir;
  QString app = dir.filePath(QStringLiteral("app"));
  QString archive = dir.filePath(QStringLiteral("update.zip"));
  // This archive does exist, so its refusal in the table comes from the upper-case ending and not
  // from a missing file.
  QString upper_archive = dir.filePath(QStringLiteral("UPDATE.ZIP"));
  QuorlitexDeployment::UpdaterSettings settings;
  std::filesystem::path installation = app.toStdString();
  QString password = settings.password;
};

}  // namespace

TEST_F(Arguments, ValidDownloadLine) {
  // The order is source switch, folder, product, version, password, token. A seventh argument,
  // "-s", is optional and turns silent mode on.
  const UpdaterArguments parsed =
      parse_arguments({QStringLiteral("-dl"), app, QStringLiteral("4"), QStringLiteral("216"), password, viewer_token()},
                      settings, installation);
  EXPECT_TRUE(parsed.valid);
  EXPECT_EQ(parsed.source, SourceVariant::Download);
  EXPECT_FALSE(parsed.local_archive);
  EXPECT_EQ(parsed.application_directory, std::filesystem::path(app.toStdString()));
  EXPECT_EQ(parsed.product_id, 4);
  EXPECT_EQ(parsed.version_number, 216);
  EXPECT_FALSE(parsed.silent);
  EXPECT_TRUE(parse_arguments({QStringLiteral("-dl"), app, QStringLiteral("4"), QStringLiteral("216"), password,
                               viewer_token(), QStringLiteral("-s")},
                              settings, installation)
                  .silent);
}

TEST_F(Arguments, LocalArchiveIsGluedToTheSwitch) {
  // For a local update the token covers the archive as well as the installed program, with the
  // archive listed first.
  const QString local_token = token({archive, app + QStringLiteral("/QuorlitexViewer")});
  const UpdaterArguments parsed = parse_arguments(
      {QStringLiteral("-loc") + archive, app, QStringLiteral("4"), QStringLiteral("216"), password, local_token},
      settings, installation);
  EXPECT_TRUE(parsed.valid);
  EXPECT_EQ(parsed.source, SourceVariant::LocalFile);
  EXPECT_EQ(parsed.local_archive, archive);
}

TEST_F(Arguments, FailuresTable) {
  // This token fits the "-dl" lines for product 4. The "-loc" cases use it too, although a local
  // line needs a token that includes the archive; they still expect "invalid local path", which
  // fixes that the path is judged before the token.
  const QString t = viewer_token();
  const QString product5 = token({app + QStringLiteral("/Quorlitex")});
  const QString product2 = token({app + QStringLiteral("/VRNViewer")});
  // An empty message means that the line must be accepted.
  struct Case { const char* name; QStringList arguments; const char* message; };
  const Case cases[] = {
      {"five arguments", {QStringLiteral("-dl"), app, QStringLiteral("4"), QStringLiteral("216"), password}, "invalid arguments count"},
      {"eight arguments", {QStringLiteral("-dl"), app, QStringLiteral("4"), QStringLiteral("216"), password, t, QStringLiteral("-s"), QStringLiteral("-s")}, "invalid arguments count"},
      {"-download", {QStringLiteral("-download"), app, QStringLiteral("4"), QStringLiteral("216"), password, t}, "invalid source variant"},
      {"upper-case ZIP", {QStringLiteral("-loc") + upper_archive, app, QStringLiteral("4"), QStringLiteral("216"), password, t}, "invalid local path"},
      {"missing archive", {QStringLiteral("-loc") + dir.filePath(QStringLiteral("none.zip")), app, QStringLiteral("4"), QStringLiteral("216"), password, t}, "invalid local path"},
      {"-loc alone", {QStringLiteral("-loc"), app, QStringLiteral("4"), QStringLiteral("216"), password, t}, "invalid local path"},
      {"directory is a file", {QStringLiteral("-dl"), archive, QStringLiteral("4"), QStringLiteral("216"), password, t}, "invalid application directory"},
      {"missing directory", {QStringLiteral("-dl"), app + QStringLiteral("/no"), QStringLiteral("4"), QStringLiteral("216"), password, t}, "invalid application directory"},
      {"product 04", {QStringLiteral("-dl"), app, QStringLiteral("04"), QStringLiteral("216"), password, t}, "invalid number"},
      {"product +4", {QStringLiteral("-dl"), app, QStringLiteral("+4"), QStringLiteral("216"), password, t}, "invalid number"},
      {"product ' 4'", {QStringLiteral("-dl"), app, QStringLiteral(" 4"), QStringLiteral("216"), password, t}, "invalid number"},
      {"version 4.0", {QStringLiteral("-dl"), app, QStringLiteral("4"), QStringLiteral("216.0"), password, t}, "invalid number"},
      {"product 0", {QStringLiteral("-dl"), app, QStringLiteral("0"), QStringLiteral("216"), password, t}, "invalid product number"},
      {"product 10", {QStringLiteral("-dl"), app, QStringLiteral("10"), QStringLiteral("216"), password, t}, "invalid product number"},
      {"wrong password", {QStringLiteral("-dl"), app, QStringLiteral("4"), QStringLiteral("216"), QStringLiteral("guess"), t}, "invalid password"},
      {"upper-case token", {QStringLiteral("-dl"), app, QStringLiteral("4"), QStringLiteral("216"), password, t.toUpper()}, "invalid hash"},
      {"token of another file", {QStringLiteral("-dl"), app, QStringLiteral("4"), QStringLiteral("216"), password, product5}, "invalid hash"},
      {"-S", {QStringLiteral("-dl"), app, QStringLiteral("4"), QStringLiteral("216"), password, t, QStringLiteral("-S")}, "invalid silent mode flag"},
      // 6 to 8 are row 5 ("Quorlitex"), 9 is row 2 ("VRNViewer", absent: no bytes).
      {"product 6", {QStringLiteral("-dl"), app, QStringLiteral("6"), QStringLiteral("216"), password, product5}, ""},
      {"product 8", {QStringLiteral("-dl"), app, QStringLiteral("8"), QStringLiteral("216"), password, product5}, ""},
      {"product 9", {QStringLiteral("-dl"), app, QStringLiteral("9"), QStringLiteral("216"), password, product2}, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(message(c.arguments), c.message) << c.name;
    const UpdaterArguments parsed = parse_arguments(c.arguments, settings, installation);
    EXPECT_EQ(parsed.valid, std::string(c.message).empty()) << c.name;
    // A refused line must not leave half its values behind. In the "-S" case the folder, the
    // product and the token are all good and the last argument alone is wrong, yet the product
    // number is 0 and the folder is empty.
    if (!parsed.valid) {
      EXPECT_EQ(parsed.product_id, 0);
      EXPECT_TRUE(parsed.application_directory.empty());
    }
  }
  // The result carries the number of the row that a product belongs to, not the number typed: 7
  // comes back as 5, and 9 comes back as 2.
  EXPECT_EQ(parse_arguments({QStringLiteral("-dl"), app, QStringLiteral("7"), QStringLiteral("216"), password, product5}, settings, installation).product_id, 5);
  EXPECT_EQ(parse_arguments({QStringLiteral("-dl"), app, QStringLiteral("9"), QStringLiteral("216"), password, product2}, settings, installation).product_id, 2);
}

TEST(ParseNumber, CanonicalDecimalOnly) {
  // Negative numbers pass here because parse_number judges the spelling alone. The range is a
  // separate check, which is why product 0 in the table above yields "invalid product number" and
  // product 04 yields "invalid number".
  EXPECT_EQ(parse_number(QStringLiteral("4")), 4);
  EXPECT_EQ(parse_number(QStringLiteral("-1")), -1);
  // A number is accepted in one spelling, the one it would be printed with: "04" and "+4" both
  // mean 4 but would print as "4". Blanks on either side, a fraction and an empty text throw as
  // well.
  for (const char* bad : {"04", "+4", "4.0", " 4", "4 ", "", "x"})
    EXPECT_THROW(parse_number(QString::fromLatin1(bad)), std::runtime_error) << bad;
}

TEST(DefaultSecrets, DigestMatchesThePassword) {
  const QuorlitexDeployment::UpdaterSettings settings;
  // The digest is the lower-case hexadecimal MD5 of the UTF-8 password. The two defaults are
  // stored separately, so changing one without the other fails here.
  EXPECT_EQ(QString::fromLatin1(QCryptographicHash::hash(settings.password.toUtf8(), QCryptographicHash::Md5).toHex()),
            settings.password_digest);
}
