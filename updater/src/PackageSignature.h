#pragma once
// Update packages are signed: a detached Ed25519 signature (64 bytes) over the archive's
// bytes, made with the maker's private key. The updater holds only the public key, which is
// compiled into the program; nothing from a package is unpacked before its signature
// verified.

#include <QByteArray>

#include <filesystem>
#include <optional>
#include <string>

namespace QuorlitexUpdater {

inline constexpr int kSignatureSize = 64;
inline constexpr int kPublicKeySize = 32;

// The raw 32-byte public key of this build (empty when the build has none: every package
// is then refused). Defined by the program, or by the tests with their own key.
QByteArray package_public_key();

// True when signature is a valid Ed25519 signature of the file's whole contents under
// public_key. A file that cannot be read, a key or signature of the wrong size: false.
bool verify_file_signature(const std::filesystem::path& file, const QByteArray& signature,
                           const QByteArray& public_key);

// The signature file beside a local archive: "<archive>.sig".
std::filesystem::path signature_path(const std::filesystem::path& archive);
// The file's bytes when it holds exactly one signature; nothing otherwise.
std::optional<QByteArray> read_signature_file(const std::filesystem::path& path);

// Checks the member list of a zip archive before anything is unpacked: every member must be
// a regular file or a folder whose name stays inside the target folder (no absolute path,
// no drive name, no ".." component, no symbolic link or special file). Nothing when the
// archive passes, else the reason.
std::optional<std::wstring> check_archive_members(const std::filesystem::path& archive);

}  // namespace QuorlitexUpdater
