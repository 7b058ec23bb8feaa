#pragma once
// Scrambled printable form of short texts (the stored contact details): an XOR chain over
// the bytes, keyed by the eight bytes of a 64-bit key and started by a random lead byte,
// with optional compression and a CRC-16 or SHA-1 over the payload, framed by a version
// and a flag byte, written as Base64.

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <functional>
#include <vector>

namespace quorlitex {

class ContactInfoCipher {
 public:
  enum class CompressionPolicy : int { WhenSmaller = 0, Always = 1, Never = 2 };
  enum class IntegrityCheck : int { None = 0, Crc16 = 1, Sha1 = 2 };

  static constexpr std::uint8_t Version = 0x03;
  static constexpr std::uint8_t FlagCompressed = 0x01;
  static constexpr std::uint8_t FlagCrc16 = 0x02;
  static constexpr std::uint8_t FlagSha1 = 0x04;

  // Reseeds the C library's generator from the clock (low 16 bits of the milliseconds).
  explicit ContactInfoCipher(std::uint64_t key);

  QByteArray encrypt_bytes(const QByteArray& plain) const;
  // Empty on any failure.
  QByteArray decrypt_bytes(const QByteArray& scrambled) const;
  QString encrypt_text(const QString& text) const;
  QString decrypt_text(const QString& scrambled) const;

  void set_compression_policy(CompressionPolicy policy) { compression = policy; }
  void set_integrity_check(IntegrityCheck check) { integrity = check; }
  // Replaces rand() as the source of the lead byte (tests).
  void set_lead_byte_source(std::function<int()> source) { lead_source = std::move(source); }
  const std::vector<std::uint8_t>& key_bytes() const { return keys; }

 private:
  void derive_key_bytes();

  std::uint64_t key;
  std::vector<std::uint8_t> keys;
  CompressionPolicy compression = CompressionPolicy::WhenSmaller;
  IntegrityCheck integrity = IntegrityCheck::Crc16;
  std::function<int()> lead_source;
};

// The key of the stored contact details (settings group "ContactInfo").
inline constexpr std::uint64_t contact_info_key = 0x5A17C3E94B2D8F61ull;

}  // namespace quorlitex
