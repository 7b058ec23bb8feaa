#pragma once
// Small conversions shared by the user interface: Qt strings on standard streams, matrices,
// and the decoder of the program's scrambled texts.

#include <QMatrix4x4>
#include <QString>

#include <ostream>
#include <string>

#include "foundation/math/Matrix.h"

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

}  // namespace quorlitex
