/*
 * Reduces texts and files to 16-byte MD5 digests and folds those into one token. Each input is
 * hashed by itself, the digests are sorted and written out as a list, and that list is hashed
 * again, so the token depends on contents and not on file names.
 */
#include "foundation/deployment/FilesToken.h"

#include <QCryptographicHash>

#include <algorithm>

#include "foundation/deployment/ResourceFileValidation.h"

namespace QuorlitexDeployment {

Digest md5_of_text(const QString& text) {
  const QByteArray hash = QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Md5);
  Digest digest{};
  std::copy(hash.begin(), hash.end(), digest.begin());
  return digest;
}

QString hash_list_text(const std::vector<Digest>& digests) {
  QString text = QStringLiteral("[");
  for (std::size_t i = 0; i < digests.size(); ++i) {
    if (i > 0) text += QLatin1Char(',');
    const QByteArray bytes(reinterpret_cast<const char*>(digests[i].data()), 16);
    text += QLatin1Char('"') + QString::fromLatin1(bytes.toHex()) + QLatin1Char('"');
  }
  return text + QLatin1Char(']');
}

QString compute_files_token(const QStringList& texts, const QStringList& files) {
  std::vector<Digest> digests;
  digests.reserve(static_cast<std::size_t>(texts.size() + files.size()));
  for (const QString& text : texts) digests.push_back(md5_of_text(text));
  for (const QString& file : files) digests.push_back(md5_of_file(file));
  // Sorting makes the token independent of the order given. Duplicates stay in the list, so naming
  // a file twice gives another list than naming it once.
  std::sort(digests.begin(), digests.end());
  const QByteArray hash = QCryptographicHash::hash(hash_list_text(digests).toUtf8(), QCryptographicHash::Md5);
  return QString::fromLatin1(hash.toHex());
}

}  // namespace QuorlitexDeployment
