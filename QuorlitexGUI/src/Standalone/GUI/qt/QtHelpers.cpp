/*
 * Connects Qt types with standard streams and the program's own matrix, codes printable text into
 * character pairs and back, and finds free file names. scramble_text and descramble_text share
 * first_offset, second_offset and wrap, so a change to one of these makes texts scrambled earlier
 * unreadable. Both make_unique_file_name overloads end in unique_file_name and differ only in
 * where the time comes from.
 */
#include "QuorlitexGUI/src/Standalone/GUI/qt/QtHelpers.h"

#include <QFile>
#include <QFileInfo>

#include <stdexcept>

#include "foundation/progress/TimeUtils.h"
#include "foundation/text/QtText.h"
#include "foundation/text/TextUtils.h"

// Outside any namespace, as the resource compiler's functions are.
static void init_shader_resources() { Q_INIT_RESOURCE(quorlitex_shaders); }

namespace quorlitex {

bool register_resources() {
  init_shader_resources();
  return QFile::exists(":/Shader/antialiasingVertex.glsl");
}

namespace {

// Each pair k carries its character twice, under two different shifts.
int first_offset(std::size_t k) {
  // Pair 0 shifts by 17 here and by 41 below, so 'A' (65) is stored as 82 and 106, and both lead
  // back to 65 when read.
  return static_cast<int>(3 * (k % 7) + 5 * (k % 4) + k / 16 + 17);
}
int second_offset(std::size_t k) {
  return static_cast<int>(7 * (k % 5) + 2 * (k % 9) + 2 * (k / 16) + 41);
}

// Into 32..126, modulo 95.
char wrap(long value) {
  // The remainder of a negative number is negative in C++, hence the correction: 44 read at k = 0
  // gives 27, then -5, then 90, and so 122.
  long r = (value - 32) % 95;
  if (r < 0) r += 95;
  return static_cast<char>(r + 32);
}

}  // namespace

std::ostream& write_qstring(std::ostream& stream, const QString& text) {
  const std::string bytes = KestUtil::wide_to_utf8(KestUtil::from_qstring(text));
  stream.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return stream;
}

std::wostream& write_qstring_w(std::wostream& stream, const QString& text) {
  stream << KestUtil::from_qstring(text);
  return stream;
}

QMatrix4x4 to_qmatrix(const KestMath::Matrix4x4& m) {
  // The QMatrix4x4 constructor reads sixteen floats row by row, so m must count its elements in
  // the same order.
  float e[16];
  for (int i = 0; i < 16; ++i) e[i] = static_cast<float>(m[static_cast<std::size_t>(i)]);
  return QMatrix4x4(e);  // row order
}

std::string descramble_text(const std::string& scrambled) {
  if (scrambled.size() % 2 != 0) return {};
  std::string out;
  out.reserve(scrambled.size() / 2);
  for (std::size_t k = 0; 2 * k < scrambled.size(); ++k) {
    const auto a = static_cast<unsigned char>(scrambled[2 * k]);
    const auto b = static_cast<unsigned char>(scrambled[2 * k + 1]);
    const char first = wrap(static_cast<long>(a) - first_offset(k));
    const char second = wrap(static_cast<long>(b) - second_offset(k));
    // When the two readings differ, the whole text is dropped rather than returned in part.
    if (first != second) return {};
    out.push_back(first);
  }
  return out;
}

std::string scramble_text(const std::string& text) {
  std::string out;
  out.reserve(2 * text.size());
  for (std::size_t k = 0; k < text.size(); ++k) {
    const auto c = static_cast<unsigned char>(text[k]);
    // wrap would fold other characters onto valid ones: 127 would come back as a space.
    if (c < 32 || c > 126) throw std::invalid_argument("scramble_text: not printable ASCII");
    out.push_back(wrap(static_cast<long>(c) + first_offset(k)));
    out.push_back(wrap(static_cast<long>(c) + second_offset(k)));
  }
  return out;
}

namespace {

QString two_digits(int value) { return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0')); }

QString time_stamp(const KestUtil::Date& when) {
  return QString::number(when.year % 100) + two_digits(when.month) + two_digits(when.day) + QLatin1Char('_') +
         two_digits(when.hour) + two_digits(when.minute) + two_digits(when.second);
}

QString unique_file_name(const QString& directory, const QString& base, const QString& extension,
                         const KestUtil::Date* when) {
  for (int i = 0; i < 1000; ++i) {
    // The directory is put in front as it is, so it must end with its separator.
    QString name = directory + time_stamp(when ? *when : KestUtil::Date::now()) + QLatin1Char('_') + base;
    if (i > 0) name += QLatin1Char('_') + QString::number(i);
    name += QLatin1Char('.') + extension;
    if (!QFileInfo::exists(name)) return name;
  }
  return {};
}

}  // namespace

QString make_unique_file_name(const QString& directory, const QString& base, const QString& extension,
                              const KestUtil::Date& when) {
  return unique_file_name(directory, base, extension, &when);
}

QString make_unique_file_name(const QString& directory, const QString& base, const QString& extension) {
  return unique_file_name(directory, base, extension, nullptr);
}

}  // namespace quorlitex
