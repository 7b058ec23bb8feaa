#pragma once
// Small conversions shared by the user interface: Qt strings on standard streams, matrices,
// and the decoder of the program's scrambled texts.

#include <QMatrix4x4>
#include <QString>

#include <ostream>
#include <string>

#include "foundation/math/Matrix.h"

namespace KestUtil {
struct Date;
}

namespace quorlitex {

// Registers the program's compiled resources (shaders under ":/Shader/"); true when they
// resolve. Called first thing by the main function.
bool register_resources();

// UTF-8 bytes of the text, no terminator.
std::ostream& write_qstring(std::ostream& stream, const QString& text);
std::wostream& write_qstring_w(std::wostream& stream, const QString& text);
// Element (r, c) is the same in both.
QMatrix4x4 to_qmatrix(const KestMath::Matrix4x4& m);

// Printable ASCII text from its scrambled form; empty for an odd length or a damaged pair.
std::string descramble_text(const std::string& scrambled);
// The inverse, for making the stored texts; characters outside 32..126 are refused with
// std::invalid_argument.
std::string scramble_text(const std::string& text);

// directory + "YYMMDD_hhmmss_" + base (+ "_i" for i >= 1) + "." + extension, the year modulo
// 100 without leading zero: the first of i = 0..999 that does not exist; empty when all do.
// It creates nothing. Without `when`, the time stamp is taken anew for each try.
QString make_unique_file_name(const QString& directory, const QString& base, const QString& extension,
                              const KestUtil::Date& when);
QString make_unique_file_name(const QString& directory, const QString& base, const QString& extension);

}  // namespace quorlitex
