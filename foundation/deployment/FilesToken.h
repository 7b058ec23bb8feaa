#pragma once
// The files token: one MD5 digest over a list of texts and files, independent of their
// order. It binds the updater's command line to its caller and a package to its contents.

#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <vector>

namespace QuorlitexDeployment {

using Digest = std::array<std::uint8_t, 16>;

Digest md5_of_text(const QString& text);
// "[" + each digest as quoted lower-case hex, joined with "," + "]".
QString hash_list_text(const std::vector<Digest>& digests);
// Lower-case hex MD5 over hash_list_text of the sorted digests of texts and files.
QString compute_files_token(const QStringList& texts, const QStringList& files);

}  // namespace QuorlitexDeployment
