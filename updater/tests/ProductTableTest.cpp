// The product table and the files token.
#include <QCryptographicHash>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "foundation/deployment/FilesToken.h"
#include "updater/src/ProductTable.h"
#include "updater/tests/support/TempTree.h"

using namespace QuorlitexUpdater;
using namespace QuorlitexDeployment;

// A number is first turned into an id, and the id then selects the server's number and the names.
// Several numbers may share an id: 5 to 8 all give 5. The server's number can differ from the id:
// 2 gives id 2, whose server number is 9, and 9 leads back to id 2.
TEST(ProductTable, NumbersMapToRows) {
  struct Case { int number; int id; std::optional<int> service; const char* executable; const char* display; };
  // Numbers outside 1 to 9, such as 0, 10 and -4, give id 0, which has no server number and no
  // names.
  const Case cases[] = {
      {1, 1, 1, "QuorlitexFoundry", "Quorlitex Foundry"},
      {2, 2, 9, "VRNViewer", "VRN Viewer"},
      {9, 2, 9, "VRNViewer", "VRN Viewer"},
      {3, 3, 3, "QuorlitexPanoramicViewer", "Quorlitex Panoramic Viewer"},
      {4, 4, 4, "QuorlitexViewer", "Quorlitex Viewer"},
      {5, 5, 5, "Quorlitex", "Quorlitex"},
      {6, 5, 5, "Quorlitex", "Quorlitex"},
      {7, 5, 5, "Quorlitex", "Quorlitex"},
      {8, 5, 5, "Quorlitex", "Quorlitex"},
      {0, 0, std::nullopt, nullptr, nullptr},
      {10, 0, std::nullopt, nullptr, nullptr},
      {-4, 0, std::nullopt, nullptr, nullptr},
  };
  for (const Case& c : cases) {
    const int id = product_id_from_number(c.number);
    EXPECT_EQ(id, c.id) << c.number;
    EXPECT_EQ(server_product_number(id), c.service) << c.number;
    EXPECT_EQ(product_executable_name(id).has_value(), c.executable != nullptr);
    if (c.executable) {
      EXPECT_EQ(*product_executable_name(id), QString::fromLatin1(c.executable));
    }
    if (c.display) EXPECT_EQ(*product_display_name(id), QString::fromLatin1(c.display));
    else EXPECT_FALSE(product_display_name(id));
  }
}

TEST(ProductTable, ShippedFilesHoldSevenZip) {
  const auto rows = shipped_resource_files();
  // Exactly one row is expected, so shipping another file means extending this test. The ASSERT
  // also guards the access to rows[0].
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].name, std::filesystem::path("7za"));
  EXPECT_TRUE(rows[0].is_system_program());
}

// With no texts and no files the list text is just the two brackets, and the token is the MD5 of
// that, not an empty string.
TEST(FilesToken, EmptyInputIsTheDigestOfBrackets) {
  EXPECT_EQ(compute_files_token({}, {}),
            QString::fromLatin1(QCryptographicHash::hash("[]", QCryptographicHash::Md5).toHex()));
}

// Swapping the keys and the files leaves the token unchanged, but naming file a twice changes it.
// The inputs therefore act as a collection with repeats, not as a set.
TEST(FilesToken, OrderFreeButCountsRepeats) {
  QTemporaryDir dir;
  const QString a = dir.filePath(QStringLiteral("a")), b = dir.filePath(QStringLiteral("b"));
  UpdaterTesting::write_file(a.toStdString(), "alpha");
  UpdaterTesting::write_file(b.toStdString(), "beta");
  const QString token = compute_files_token({QStringLiteral("k1"), QStringLiteral("k2")}, {a, b});
  // An MD5 digest written in hex has 32 digits, and the token must use lower case.
  EXPECT_EQ(token.size(), 32);
  EXPECT_EQ(token, token.toLower());
  EXPECT_EQ(compute_files_token({QStringLiteral("k2"), QStringLiteral("k1")}, {b, a}), token);
  EXPECT_NE(compute_files_token({QStringLiteral("k1"), QStringLiteral("k2")}, {a, b, a}), token);
  // A missing file counts as no bytes, the same as an empty text.
  EXPECT_EQ(compute_files_token({}, {dir.filePath(QStringLiteral("missing"))}), compute_files_token({QString()}, {}));
}

// Each digest takes 32 digits and 2 quotes, so two make 68. One comma and two brackets bring the
// text to 71, with no spaces. A change to this layout would change every token of two or more
// entries.
TEST(FilesToken, ListTextOfTwoDigestsHas71Characters) {
  const QString text = hash_list_text({md5_of_text(QStringLiteral("a")), md5_of_text(QStringLiteral("b"))});
  EXPECT_EQ(text.size(), 71);
  EXPECT_EQ(text, QStringLiteral("[\"0cc175b9c0f1b6a831c399e269772661\",\"92eb5ffee6ae2fec3ad71c777531578f\"]"));
}
