#pragma once
// Encoding helpers for the geometry and meta data block tests: a value written or read
// through a block archive of a chosen format version.

#include <cstdint>
#include <cstring>
#include <string>

#include "QuorlitexCore/src/IO/SessionFile.h"
#include "foundation/serialization/Serializer.h"

namespace QuorlitexCore::IO::test {

template <class T>
std::string encode_at(const T& value, int version = kSessionFormatVersion) {
  VectorOutputStream s;
  BlockOutputArchive a(s, KestUtil::never_cancel, version);
  KestUtil::serialize(value, a);
  return std::string(s.bytes.begin(), s.bytes.end());
}

template <class T>
void decode_at(const std::string& bytes, T& value, int version = kSessionFormatVersion) {
  KestUtil::ArrayInputStream s(bytes.data(), bytes.size());
  BlockInputArchive a(s, KestUtil::never_cancel, version);
  KestUtil::serialize(value, a);
}

inline std::string bytes_of(std::initializer_list<int> values) {
  std::string out;
  for (int v : values) out.push_back(static_cast<char>(v));
  return out;
}

template <class T>
std::string raw(T value) {
  std::string out(sizeof(T), '\0');
  std::memcpy(out.data(), &value, sizeof(T));
  return out;
}

}  // namespace QuorlitexCore::IO::test
