#pragma once
// A file-system path tagged with the kind of session file it names, so that neither session
// reader can be handed the other's file.

#include <filesystem>

namespace QuorlitexCore::IO {

struct QXS2Path_ {};  // legacy session files
struct QXS3Path_ {};  // current session files

template <class Tag>
struct IOPath {
  std::filesystem::path path;
};

}  // namespace QuorlitexCore::IO
