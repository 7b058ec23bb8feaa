/*
 * Turns file contents held in memory into an update package on disk with a detached signature.
 * make_manifest lists the entries and has their checksum computed from temporary copies;
 * write_package then stores that manifest and the files through write_zip and signs the finished
 * archive through sign_file. The two take their file lists separately, so a caller who wants a
 * consistent package must pass the same contents to both.
 */
#include "updater/tests/support/PackageBuilder.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <sys/stat.h>
#include <zip.h>

#include <cstdio>
#include <memory>

#include "QuorlitexTestPaths.h"
#include "foundation/deployment/FilesToken.h"
#include "updater/tests/support/TempTree.h"

namespace fs = std::filesystem;

namespace UpdaterTesting {

// The members must stay unchanged until this returns, because libzip reads their bytes only in
// zip_close. After a failed step the loop goes on and the archive is still closed, so a false
// result can leave a file at path.
bool write_zip(const fs::path& path, const std::vector<ZipMember>& members, const std::string& password) {
  int error = 0;
  zip_t* zip = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (!zip) return false;
  bool ok = true;
  for (const ZipMember& member : members) {
    if (member.kind == ZipMember::Folder) {
      ok = ok && zip_dir_add(zip, member.name.c_str(), ZIP_FL_ENC_UTF_8) >= 0;
      continue;
    }
    // The final 0 keeps ownership of the buffer here: libzip neither copies nor frees it.
    zip_source_t* source = zip_source_buffer(zip, member.bytes.data(), member.bytes.size(), 0);
    const zip_int64_t index = source ? zip_file_add(zip, member.name.c_str(), source, ZIP_FL_ENC_UTF_8) : -1;
    // A successful zip_file_add takes over the source; after a failed one it still belongs to this
    // function and must be freed.
    if (index < 0) {
      if (source) zip_source_free(source);
      ok = false;
      continue;
    }
    // A link is stored as an entry whose contents are its target, and only the Unix mode marks it
    // as a link. The mode sits in the upper 16 bits: 0120777 is 0xA1FF, giving 0xA1FF0000. Links
    // stay unencrypted even when a password is given.
    if (member.kind == ZipMember::Symlink) {
      ok = ok && zip_file_set_external_attributes(zip, static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_UNIX,
                                                  static_cast<zip_uint32_t>(S_IFLNK | 0777) << 16) == 0;
    } else {
      // Regular files, executable (the test programs run after their installation).
      ok = ok && zip_file_set_external_attributes(zip, static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_UNIX,
                                                  static_cast<zip_uint32_t>(S_IFREG | 0755) << 16) == 0;
      // An empty password leaves the files unencrypted.
      if (!password.empty())
        ok = ok &&
             zip_file_set_encryption(zip, static_cast<zip_uint64_t>(index), ZIP_EM_AES_256, password.c_str()) == 0;
    }
  }
  // Compression, encryption and writing happen here. When zip_close fails the handle stays open,
  // so zip_discard has to release it.
  if (zip_close(zip) != 0) {
    zip_discard(zip);
    return false;
  }
  return ok;
}

QByteArray sign_file(const fs::path& file, const fs::path& private_key_pem) {
  FILE* pem = std::fopen(private_key_pem.c_str(), "rb");
  if (!pem) return {};
  EVP_PKEY* key = PEM_read_PrivateKey(pem, nullptr, nullptr, nullptr);
  std::fclose(pem);
  if (!key) return {};
  const std::string bytes = read_file(file);
  unsigned char signature[64];
  // Going in, this is the room in the buffer; coming out, the bytes written. An Ed25519 signature
  // fills all 64.
  size_t length = sizeof signature;
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  // The digest is null because Ed25519 does its own hashing. It also has no incremental mode, so
  // the whole file is passed in one call.
  const bool ok = EVP_DigestSignInit(context, nullptr, nullptr, nullptr, key) == 1 &&
                  EVP_DigestSign(context, signature, &length, reinterpret_cast<const unsigned char*>(bytes.data()),
                                 bytes.size()) == 1;
  EVP_MD_CTX_free(context);
  EVP_PKEY_free(key);
  return ok ? QByteArray(reinterpret_cast<const char*>(signature), static_cast<qsizetype>(length)) : QByteArray();
}

fs::path test_private_key() {
  return fs::path(quorlitex_source_dir()) / "updater/tests/data/signing/test_signing_key.pem";
}
fs::path other_private_key() {
  return fs::path(quorlitex_source_dir()) / "updater/tests/data/signing/other_signing_key.pem";
}

QJsonObject make_manifest(int installed_version, int package_version, const std::vector<PackageFile>& updated,
                          const std::vector<PackageFile>& created, const std::vector<std::string>& removed,
                          const QString& checksum_key) {
  // The folder is deleted on return, so the token must be computed before then.
  QTemporaryDir dir;
  QStringList files;
  int n = 0;
  QJsonArray updated_list, created_list, removed_list;
  for (const auto* list : {&updated, &created})
    for (const PackageFile& file : *list) {
      // Numbered names run on across both lists, so entries with equal file names or subfolders
      // can't clash: two updated files and one created become 0, 1 and 2.
      const QString path = dir.filePath(QString::number(n++));
      write_file(path.toStdString(), file.bytes);
      files.append(path);
      (list == &updated ? updated_list : created_list).append(QString::fromStdString(file.entry));
    }
  for (const std::string& entry : removed) removed_list.append(QString::fromStdString(entry));
  // Going from 1 to 2, the first string is "QuorlitexUpdater 1 to 2:", so the token depends on the
  // installed version too. Removed entries don't enter it.
  const QString token = QuorlitexDeployment::compute_files_token(
      {QStringLiteral("QuorlitexUpdater %1 to %2:").arg(installed_version).arg(package_version), checksum_key}, files);
  QJsonObject manifest;
  manifest[QStringLiteral("version")] = package_version;
  manifest[QStringLiteral("date")] = QStringLiteral("2026-01-02_03-04-05");
  manifest[QStringLiteral("recommended")] = 0;
  manifest[QStringLiteral("versions")] = QJsonObject{{QStringLiteral("1"), QStringLiteral("3.16")},
                                                     {QStringLiteral("2"), QStringLiteral("3.17")}};
  manifest[QStringLiteral("features")] =
      QJsonObject{{QStringLiteral("2"), QJsonArray{QStringLiteral("Signed update packages")}}};
  manifest[QStringLiteral("files")] = QJsonObject{{QStringLiteral("updated"), updated_list},
                                                  {QStringLiteral("created"), created_list},
                                                  {QStringLiteral("removed"), removed_list}};
  manifest[QStringLiteral("checksum")] = token;
  return manifest;
}

bool write_package(const fs::path& archive, const QJsonObject& manifest, const std::vector<PackageFile>& files,
                   const std::string& password, const fs::path& key) {
  std::vector<ZipMember> members;
  members.push_back({"info.json", QJsonDocument(manifest).toJson().toStdString(), ZipMember::File});
  for (const PackageFile& file : files) members.push_back({file.entry, file.bytes, ZipMember::File});
  if (!write_zip(archive, members, password)) return false;
  // Signing has to follow write_zip, since the signature covers the archive's bytes as they are on
  // disk. If it fails, the archive stays without a signature.
  const QByteArray signature = sign_file(archive, key);
  if (signature.isEmpty()) return false;
  fs::path sig = archive;
  // Appending with += adds no separator: "a.zip" becomes "a.zip.sig".
  sig += ".sig";
  write_file(sig, signature.toStdString());
  return true;
}

}  // namespace UpdaterTesting
