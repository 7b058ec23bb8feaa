// A ".Z" member of a job (compress(1) or gzip data) unpacked through the system's gzip under
// a byte cap, then read as a features file of line records.
//
// Input: the member's bytes.
//
// Checks: the unpacking is done, too large or failed; a done member holds at most the cap
// and reads as line records or fails with the reader's own error; a member that is not done
// leaves no file behind.

#include <cstdint>
#include <filesystem>
#include <memory>

#include "KestECAD/src/OdbImport/OdbImportExceptionRelease.h"
#include "KestECAD/src/OdbImport/Parser/FileParser.h"
#include "foundation/deployment/GzipUnpack.h"
#include "foundation/logging/Logger.h"
#include "foundation/text/TextUtils.h"
#include "fuzz/FuzzSupport.h"

namespace fs = std::filesystem;
using QuorlitexFuzz::require;

namespace {

constexpr std::uint64_t kCap = 1 << 20;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  KestUtil::set_logger(std::make_unique<KestUtil::NullLogger>());
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const fs::path& member = QuorlitexFuzz::input_file(data, size, ".Z");
  const fs::path target = member.string() + ".features";
  std::error_code error;
  fs::remove(target, error);
  const auto result = QuorlitexDeployment::gunzip_to_file(member, target, kCap);
  if (result != QuorlitexDeployment::GunzipResult::Done) {
    require(!fs::exists(fs::symlink_status(target, error)), "a member not unpacked left its file");
    return 0;
  }
  require(fs::file_size(target, error) <= kCap && !error, "an unpacked member beyond its cap");
  try {
    KestECAD::LineRecordParser parser(0, std::make_shared<KestECAD::PassThroughOdbUnzipper>());
    const auto file = parser.parse_file(KestUtil::from_path(target));
    require(file.has_value(), "a required file read as absent");
  } catch (const KestECAD::OdbImportExceptionRelease&) {
  }
  fs::remove(target, error);
  return 0;
}
