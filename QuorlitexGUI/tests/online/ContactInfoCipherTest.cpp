/*
 * Checks the byte layout of scrambled contact details and that they read back unchanged. A result
 * starts with a version byte and a flags byte, followed by a chained body of lead byte, optional
 * checksum and text; the text calls wrap this in Base64, the byte calls do not. Tests that need
 * repeatable output fix the lead byte through a source function. Failed reads return empty, and
 * the swapped Qt message handler shows whether they also warn.
 */
#include <gtest/gtest.h>

#include <QtGlobal>

#include <string>
#include <vector>

#include "QuorlitexGUI/src/Standalone/GUI/online/ContactInfoCipher.h"

namespace quorlitex {
namespace {

// Collects the Qt warnings written while it lives.
class WarningCapture {
 public:
  WarningCapture() {
    // The list is static because a Qt handler is a plain function without an object. Two captures
    // alive at once would share it.
    messages().clear();
    previous = qInstallMessageHandler(&WarningCapture::handle);
  }
  ~WarningCapture() { qInstallMessageHandler(previous); }
  static std::vector<std::string>& messages() {
    static std::vector<std::string> m;
    return m;
  }

 private:
  // Other message types are dropped, not passed on to the previous handler.
  static void handle(QtMsgType type, const QMessageLogContext&, const QString& text) {
    if (type == QtWarningMsg) messages().push_back(text.toStdString());
  }
  QtMessageHandler previous;
};

ContactInfoCipher cipher_with_lead(int lead) {
  ContactInfoCipher c(contact_info_key);
  // The lambda copies lead, so it stays valid after this function returns.
  c.set_lead_byte_source([lead] { return lead; });
  return c;
}

TEST(ContactInfoCipher, EmptyTextIsFiveBytesAndReadsBack) {
  ContactInfoCipher c(contact_info_key);
  const QString scrambled = c.encrypt_text("");
  // Version, flags, lead byte and a two-byte CRC make five bytes, which Base64 turns into two
  // groups of four characters.
  EXPECT_EQ(scrambled.size(), 8);
  const QByteArray bytes = QByteArray::fromBase64(scrambled.toLatin1());
  ASSERT_EQ(bytes.size(), 5);
  EXPECT_EQ(bytes[0], 0x03);
  EXPECT_EQ(bytes[1], 0x02);
  EXPECT_EQ(c.decrypt_text(scrambled), "");
}

TEST(ContactInfoCipher, FlagsFollowCompressionGain) {
  struct Case {
    QString text;
    int flags;
  };
  // Flag bit 0 marks compressed text, bit 1 the CRC. The short texts gain nothing and stay at
  // 0x02; the 360 and 300 repetitive characters shrink and give 0x03.
  const std::vector<Case> cases = {
      {"ACME GmbH", 0x02},
      {"jane.doe@example.com", 0x02},
      {QString("abcabcabc").repeated(40), 0x03},
      {QString(300, QChar('x')), 0x03},
  };
  ContactInfoCipher c(contact_info_key);
  for (const Case& k : cases) {
    const QByteArray bytes = QByteArray::fromBase64(c.encrypt_text(k.text).toLatin1());
    ASSERT_GE(bytes.size(), 3);
    EXPECT_EQ(static_cast<int>(static_cast<unsigned char>(bytes[1])), k.flags) << k.text.left(20).toStdString();
    EXPECT_EQ(c.decrypt_text(c.encrypt_text(k.text)), k.text);
  }
}

// Each body byte is XORed with the scrambled byte before it, so the lead difference 0x11 ^ 0xA7 =
// 0xB6 carries through to the end. The comparison starts at index 2 because version and flags are
// equal in both forms.
TEST(ContactInfoCipher, DifferentLeadBytesGiveDifferentFormsThatReadAlike) {
  const QString text = "Müller & Söhne";
  const QString a = cipher_with_lead(0x11).encrypt_text(text);
  const QString b = cipher_with_lead(0xA7).encrypt_text(text);
  EXPECT_NE(a, b);
  const QByteArray ba = QByteArray::fromBase64(a.toLatin1());
  const QByteArray bb = QByteArray::fromBase64(b.toLatin1());
  // Every byte of the chained body differs once the lead byte does.
  for (qsizetype i = 2; i < ba.size(); ++i) EXPECT_NE(ba[i], bb[i]) << i;
  ContactInfoCipher reader(contact_info_key);
  EXPECT_EQ(reader.decrypt_text(a), text);
  EXPECT_EQ(reader.decrypt_text(b), text);
}

TEST(ContactInfoCipher, DamagedInputReadsEmpty) {
  ContactInfoCipher c = cipher_with_lead(0x42);
  const QByteArray good = c.encrypt_bytes("Jane Doe");
  struct Case {
    const char* what;
    QByteArray input;
    bool warns;
  };
  QByteArray wrong_version = good;
  wrong_version[0] = 0x02;
  QByteArray altered = good;
  // Version and flags stay intact here, so it is the checksum that rejects the data, without a
  // warning.
  altered[altered.size() - 1] = static_cast<char>(altered[altered.size() - 1] ^ 0x5A);
  QByteArray short_input = good.left(2);
  const std::vector<Case> cases = {
      {"version", wrong_version, true},
      {"altered body", altered, false},
      {"too short", short_input, false},
      {"empty", QByteArray(), false},
  };
  for (const Case& k : cases) {
    WarningCapture capture;
    EXPECT_TRUE(c.decrypt_bytes(k.input).isEmpty()) << k.what;
    if (k.warns) {
      ASSERT_EQ(WarningCapture::messages().size(), 1u) << k.what;
      EXPECT_EQ(WarningCapture::messages()[0], "Invalid version or not a cyphertext.");
    } else {
      EXPECT_TRUE(WarningCapture::messages().empty()) << k.what;
    }
  }
  // Text that is not Base64 at all, and a value scrambled under another key.
  WarningCapture capture;
  EXPECT_EQ(c.decrypt_text("!!!"), "");
  // Flips a single bit in key byte 1, which is enough for the checksum to fail.
  ContactInfoCipher other(contact_info_key ^ 0x0100);
  EXPECT_EQ(other.decrypt_text(c.encrypt_text("Jane Doe")), "");
}

TEST(ContactInfoCipher, TextsOfOtherScriptsRoundTrip) {
  ContactInfoCipher c(contact_info_key);
  const std::vector<QString> texts = {
      "Ärger über Öl", "Crème brûlée", "Łódź", "東京都", "Ελληνικά", "Москва", "😀 emoji",
      QString("Grüße ").repeated(50)};
  for (const QString& t : texts) EXPECT_EQ(c.decrypt_text(c.encrypt_text(t)), t) << t.toStdString();
}

TEST(ContactInfoCipher, KeyByteZeroIsTheLeastSignificant) {
  ContactInfoCipher c(0x0807060504030201ull);
  EXPECT_EQ(c.key_bytes(), (std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6, 7, 8}));
  // With lead byte 0 the first chained byte is the lead XOR key byte 0.
  c.set_lead_byte_source([] { return 0x100; });  // only the low 8 bits count
  const QByteArray bytes = c.encrypt_bytes("");
  ASSERT_EQ(bytes.size(), 5);
  EXPECT_EQ(static_cast<unsigned char>(bytes[2]), 0x01);
  // CRC of no bytes is 0x0000: high byte 0 ^ key byte 1 ^ previous.
  EXPECT_EQ(static_cast<unsigned char>(bytes[3]), 0x02 ^ 0x01);
  // Low CRC byte 0 ^ key byte 2 (value 3) ^ previous byte 3 gives 0.
  EXPECT_EQ(static_cast<unsigned char>(bytes[4]), 0x03 ^ (0x02 ^ 0x01));
}

TEST(ContactInfoCipher, OtherPoliciesAndSha1RoundTrip) {
  ContactInfoCipher c(contact_info_key);
  c.set_integrity_check(ContactInfoCipher::IntegrityCheck::Sha1);
  c.set_compression_policy(ContactInfoCipher::CompressionPolicy::Always);
  QByteArray bytes = c.encrypt_bytes("abc");
  // Bit 2 marks SHA-1 and bit 0 compression, which this policy applies even to three bytes.
  EXPECT_EQ(static_cast<int>(bytes[1]), 0x05);
  EXPECT_EQ(c.decrypt_bytes(bytes), "abc");
  c.set_integrity_check(ContactInfoCipher::IntegrityCheck::None);
  c.set_compression_policy(ContactInfoCipher::CompressionPolicy::Never);
  bytes = c.encrypt_bytes("abc");
  EXPECT_EQ(static_cast<int>(bytes[1]), 0x00);
  // Header, lead byte and text: without a check nothing stands between the last two.
  EXPECT_EQ(bytes.size(), 2 + 1 + 3);
  EXPECT_EQ(c.decrypt_bytes(bytes), "abc");
}

}  // namespace
}  // namespace quorlitex
