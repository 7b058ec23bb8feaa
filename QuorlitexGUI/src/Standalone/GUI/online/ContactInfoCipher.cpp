/*
 * Packs bytes into a keyed, framed form and restores them. encrypt_bytes() compresses first, takes
 * the check value over the bytes it will store, puts the lead byte and check in front and chains
 * the whole body; decrypt_bytes() undoes this in reverse, so a change to one needs its counterpart
 * in the other. The flag byte stays unscrambled and tells decryption which options were used, so
 * the reader's own policies need not match the writer's.
 */
#include "QuorlitexGUI/src/Standalone/GUI/online/ContactInfoCipher.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QtDebug>

#include <cstdlib>

namespace quorlitex {
namespace {

quint16 crc16(const QByteArray& data) { return qChecksum(data, Qt::ChecksumIso3309); }

QByteArray sha1(const QByteArray& data) {
  return QCryptographicHash::hash(data, QCryptographicHash::Sha1);
}

}  // namespace

ContactInfoCipher::ContactInfoCipher(std::uint64_t key) : key(key) {
  std::srand(static_cast<unsigned>(QDateTime::currentMSecsSinceEpoch() & 0xFFFF));
  derive_key_bytes();
}

void ContactInfoCipher::derive_key_bytes() {
  // Lowest byte first: a key of 0x0102030405060708 gives keys[0] = 0x08 and keys[7] = 0x01. The i
  // % 8 indexing relies on exactly eight entries.
  keys.assign(8, 0);
  for (int i = 0; i < 8; ++i) keys[i] = static_cast<std::uint8_t>(key >> (8 * i));
}

QByteArray ContactInfoCipher::encrypt_bytes(const QByteArray& plain) const {
  if (keys.empty()) {
    qWarning("No key set.");
    return {};
  }
  QByteArray payload = plain;
  std::uint8_t flags = 0;
  if (compression == CompressionPolicy::Always) {
    payload = qCompress(payload, 9);
    flags |= FlagCompressed;
  } else if (compression == CompressionPolicy::WhenSmaller) {
    QByteArray packed = qCompress(payload, 9);
    // qCompress() adds a 4-byte length header, so very short texts usually grow and stay
    // uncompressed.
    if (packed.size() < payload.size()) {
      payload = packed;
      flags |= FlagCompressed;
    }
  }
  QByteArray check;
  if (integrity == IntegrityCheck::Crc16) {
    flags |= FlagCrc16;
    const quint16 crc = crc16(payload);
    check.append(static_cast<char>(crc >> 8));
    check.append(static_cast<char>(crc & 0xFF));
  } else if (integrity == IntegrityCheck::Sha1) {
    flags |= FlagSha1;
    check = sha1(payload);
  }
  const int lead = lead_source ? lead_source() : std::rand();
  QByteArray body;
  body.reserve(1 + check.size() + payload.size());
  body.append(static_cast<char>(lead & 0xFF));
  body.append(check);
  body.append(payload);

  std::uint8_t prev = 0;
  for (qsizetype i = 0; i < body.size(); ++i) {
    // Example with keys 0x08, 0x07, lead 0x10 and a next byte of 0x41: 0x10 ^ 0x08 ^ 0 = 0x18,
    // then 0x41 ^ 0x07 ^ 0x18 = 0x5E.
    const std::uint8_t out = static_cast<std::uint8_t>(body[i]) ^ keys[i % 8] ^ prev;
    body[i] = static_cast<char>(out);
    prev = out;
  }
  QByteArray result;
  result.reserve(2 + body.size());
  result.append(static_cast<char>(Version));
  result.append(static_cast<char>(flags));
  result.append(body);
  return result;
}

QByteArray ContactInfoCipher::decrypt_bytes(const QByteArray& scrambled) const {
  if (keys.empty()) {
    qWarning("No key set.");
    return {};
  }
  // Version, flags and lead byte are the least a valid input can hold.
  if (scrambled.size() < 3) return {};
  if (static_cast<std::uint8_t>(scrambled[0]) != Version) {
    qWarning("Invalid version or not a cyphertext.");
    return {};
  }
  const std::uint8_t flags = static_cast<std::uint8_t>(scrambled[1]);
  QByteArray body = scrambled.mid(2);
  std::uint8_t prev = 0;
  for (qsizetype i = 0; i < body.size(); ++i) {
    const std::uint8_t c = static_cast<std::uint8_t>(body[i]);
    body[i] = static_cast<char>(c ^ keys[i % 8] ^ prev);
    // The chain runs over the scrambled bytes, so the value read is kept, not the restored one:
    // 0x5E ^ 0x07 ^ 0x18 gives 0x41 again.
    prev = c;
  }
  body.remove(0, 1);  // lead byte

  QByteArray payload;
  if (flags & FlagCrc16) {
    if (body.size() < 2) return {};
    const quint16 stored = static_cast<quint16>((static_cast<std::uint8_t>(body[0]) << 8) |
                                                static_cast<std::uint8_t>(body[1]));
    payload = body.mid(2);
    // Checked before unpacking, because the value was taken over the compressed bytes.
    if (crc16(payload) != stored) return {};
  } else if (flags & FlagSha1) {
    if (body.size() < 20) return {};
    payload = body.mid(20);
    if (sha1(payload) != body.left(20)) return {};
  } else {
    payload = body;
  }
  if (flags & FlagCompressed) {
    QByteArray unpacked = qUncompress(payload);
    if (unpacked.isEmpty() && !payload.isEmpty()) {
      // qUncompress answers empty for damaged data; an empty original has a 4-byte zero length.
      if (payload.size() < 4 || payload.left(4) != QByteArray(4, '\0')) return {};
    }
    payload = unpacked;
  }
  return payload;
}

QString ContactInfoCipher::encrypt_text(const QString& text) const {
  return QString::fromLatin1(encrypt_bytes(text.toUtf8()).toBase64());
}

QString ContactInfoCipher::decrypt_text(const QString& scrambled) const {
  // A failed decryption and an empty original both come back as an empty string.
  return QString::fromUtf8(decrypt_bytes(QByteArray::fromBase64(scrambled.toLatin1())));
}

}  // namespace quorlitex
