#pragma once
// Builds update packages for the tests: a zip archive (AES-encrypted with the archive
// password) with the manifest and its files, and its Ed25519 signature.

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <filesystem>
#include <string>
#include <vector>

namespace UpdaterTesting {

struct ZipMember {
  enum Kind { File, Folder, Symlink };
  std::string name;
  std::string bytes;  // contents, or the link's target
  Kind kind = File;
};

// Writes the members into a new zip at path; false on any libzip error.
bool write_zip(const std::filesystem::path& path, const std::vector<ZipMember>& members, const std::string& password);

// Signs the file's bytes with the PEM private key; empty on failure.
QByteArray sign_file(const std::filesystem::path& file, const std::filesystem::path& private_key_pem);
std::filesystem::path test_private_key();   // the key the test build trusts
std::filesystem::path other_private_key();  // a key it does not

struct PackageFile {
  std::string entry;
  std::string bytes;
};

// A valid manifest object for these files: version, date 2026-01-02_03-04-05, not
// recommended, versions {1: "3.16", 2: "3.17"} with one feature for 2, the three lists and
// the checksum for installed_version.
QJsonObject make_manifest(int installed_version, int package_version, const std::vector<PackageFile>& updated,
                          const std::vector<PackageFile>& created, const std::vector<std::string>& removed,
                          const QString& checksum_key);

// The package as an archive beside its signature ("<archive>.sig", signed by key).
bool write_package(const std::filesystem::path& archive, const QJsonObject& manifest,
                   const std::vector<PackageFile>& files, const std::string& password,
                   const std::filesystem::path& key);

}  // namespace UpdaterTesting
