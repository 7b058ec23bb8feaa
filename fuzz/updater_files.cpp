// What the updater reads from a package: the manifest "info.json" and the signature file
// beside the archive.
//
// Input: byte 0 picks the reader (even: the manifest, odd: the signature file); the rest is
// the file's bytes.
//
// Checks: the manifest reader gives a manifest or nothing, never an exception; every listed
// file of a manifest read is a relative path without a ".." component, and the status page
// is made for it. A signature file read holds exactly 64 bytes, and the input's own bytes
// never verify as a signature of the input under a key made here.

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <openssl/evp.h>

#include <cstdint>
#include <string>

#include "fuzz/FuzzSupport.h"
#include "updater/src/PackageSignature.h"
#include "updater/src/UpdateManifest.h"

using QuorlitexFuzz::require;

namespace {

bool contained(const std::wstring& name) {
  if (name.empty() || name.front() == L'/' || name.front() == L'\\') return false;
  if (name.size() >= 2 && name[1] == L':') return false;
  std::size_t start = 0;
  while (start <= name.size()) {
    std::size_t end = name.find_first_of(L"/\\", start);
    if (end == std::wstring::npos) end = name.size();
    if (name.compare(start, end - start, L"..") == 0 && end - start == 2) return false;
    start = end + 1;
  }
  return true;
}

// The public key of a fixed private key (a sound key: small-order keys accept forged
// signatures by design of the curve, and no build uses one).
QByteArray fixed_public_key() {
  unsigned char seed[32];
  for (int i = 0; i < 32; ++i) seed[i] = static_cast<unsigned char>(7 * i + 1);
  EVP_PKEY* key = EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, seed, sizeof seed);
  QByteArray raw(QuorlitexUpdater::kPublicKeySize, '\0');
  std::size_t length = static_cast<std::size_t>(raw.size());
  const bool made = key && EVP_PKEY_get_raw_public_key(key, reinterpret_cast<unsigned char*>(raw.data()), &length) == 1;
  EVP_PKEY_free(key);
  require(made && length == 32, "no key could be made");
  return raw;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const char* bytes = reinterpret_cast<const char*>(data) + 1;
  const auto length = static_cast<qsizetype>(size - 1);
  if ((data[0] & 1) == 0) {
    const QJsonObject object = QJsonDocument::fromJson(QByteArray(bytes, length)).object();
    const std::optional<QuorlitexUpdater::UpdateInfo> info = QuorlitexUpdater::read_update_file_lists(object);
    if (!info) return 0;
    for (const auto* list : {&info->updated, &info->created, &info->removed})
      for (const std::wstring& name : *list) require(contained(name), "a listed file leaves its folder");
    require(!QuorlitexUpdater::update_info_page(info->version, *info).isEmpty(), "no status page");
    return 0;
  }
  const std::filesystem::path& path = QuorlitexFuzz::input_file(data + 1, size - 1, ".sig");
  const std::optional<QByteArray> signature = QuorlitexUpdater::read_signature_file(path);
  if (!signature) return 0;
  require(signature->size() == QuorlitexUpdater::kSignatureSize, "a signature of the wrong size was read");
  static const QByteArray key = fixed_public_key();
  require(!QuorlitexUpdater::verify_file_signature(path, *signature, key), "the input verified as its own signature");
  return 0;
}
