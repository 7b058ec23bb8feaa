/*
 * Examines an update archive without unpacking it: one check covers its bytes against a signature
 * and key, the other its list of members. signature_path and read_signature_file supply the
 * signature kept beside a local archive. The functions do not call one another, so their order is
 * up to the caller. The senses differ: verify_file_signature answers true for a match, while
 * check_archive_members returns nothing for a pass and a reason for a refusal.
 */
#include "updater/src/PackageSignature.h"

#include <QFile>

#include <openssl/evp.h>
#include <sys/stat.h>
#include <zip.h>

#include <memory>

#include "foundation/text/TextUtils.h"
#include "updater/src/FileHelpers.h"

namespace QuorlitexUpdater {

bool verify_file_signature(const std::filesystem::path& file, const QByteArray& signature,
                           const QByteArray& public_key) {
  // The sizes are settled first because OpenSSL receives bare pointers into these arrays.
  if (signature.size() != kSignatureSize || public_key.size() != kPublicKeySize) return false;
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
      EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char*>(public_key.data()),
                                  static_cast<size_t>(public_key.size())),
      &EVP_PKEY_free);
  if (!key) return false;
  QFile input(QString::fromStdString(file.string()));
  if (!input.open(QIODevice::ReadOnly)) return false;
  const qint64 size = input.size();
  QByteArray copy;
  const unsigned char* bytes = nullptr;
  // An empty file cannot be mapped, so bytes stays null and the verify call below gets the address
  // of a dummy byte with length 0.
  if (size > 0) {
    // The mapping lasts only while input exists, so input must outlive the verification.
    bytes = input.map(0, size);
    if (!bytes) {  // not mappable (a pipe, a special file): read it
      copy = input.readAll();
      if (copy.size() != size) return false;
      bytes = reinterpret_cast<const unsigned char*>(copy.constData());
    }
  }
  static const unsigned char nothing = 0;
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  // Ed25519 takes no separate digest, hence the null type, and verifies in one call, which is why
  // the whole file has to be available as one block of memory.
  if (!context || EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1) return false;
  return EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char*>(signature.constData()),
                          static_cast<size_t>(signature.size()), bytes ? bytes : &nothing,
                          static_cast<size_t>(size)) == 1;
}

std::filesystem::path signature_path(const std::filesystem::path& archive) {
  std::filesystem::path path = archive;
  path += ".sig";
  return path;
}

std::optional<QByteArray> read_signature_file(const std::filesystem::path& path) {
  QFile file(QString::fromStdString(path.string()));
  // Testing the size before reading keeps a large file out of memory; the second test catches a
  // read that came up short.
  if (!file.open(QIODevice::ReadOnly) || file.size() != kSignatureSize) return std::nullopt;
  QByteArray bytes = file.readAll();
  if (bytes.size() != kSignatureSize) return std::nullopt;
  return bytes;
}

// The try block spans the whole function, so a std::exception thrown while the names are examined
// becomes a refusal and does not reach the caller.
std::optional<std::wstring> check_archive_members(const std::filesystem::path& archive) try {
  int error = 0;
  // zip_discard closes the archive without writing anything back.
  std::unique_ptr<zip_t, decltype(&zip_discard)> zip(zip_open(archive.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &error),
                                                      &zip_discard);
  if (!zip) return std::wstring(L"not a readable zip archive");
  const zip_int64_t count = zip_get_num_entries(zip.get(), 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    const char* raw = zip_get_name(zip.get(), static_cast<zip_uint64_t>(i), ZIP_FL_ENC_GUESS);
    if (!raw) return std::wstring(L"unreadable member name");
    std::string name(raw);
    const std::wstring wide = KestUtil::utf8_to_wide(name);
    const bool folder = !name.empty() && (name.back() == '/' || name.back() == '\\');
    // is_contained_entry refuses a trailing separator, so the one that marks a folder is removed
    // first: "docs/" is tested as "docs", while "docs//" becomes "docs/" and is still refused.
    if (folder) name.pop_back();
    if (!is_contained_entry(KestUtil::utf8_to_wide(name))) return L"member outside the target folder: " + wide;
    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(zip.get(), static_cast<zip_uint64_t>(i), 0, &system, &attributes) != 0)
      return L"unreadable member attributes: " + wide;
    if (system == ZIP_OPSYS_UNIX) {
      // Archives made on Unix keep the file mode in the upper 16 bits. Attributes of 0xA1FF0000
      // give mode 0120777, whose type bits 0120000 denote a symbolic link.
      const mode_t mode = static_cast<mode_t>(attributes >> 16);
      const mode_t type = mode & S_IFMT;
      // Type 0 means the archive recorded no file type, and such a member is accepted.
      if (type != 0 && type != S_IFREG && type != S_IFDIR) return L"member is a link or special file: " + wide;
      // A member recorded as a folder must also have a name that ends in a separator, so that name
      // and mode agree.
      if (type == S_IFDIR && !folder) return L"member is a link or special file: " + wide;
    }
  }
  return std::nullopt;
} catch (const std::exception&) {
  return std::wstring(L"unreadable member name");
}

}  // namespace QuorlitexUpdater
