// ODB++ text files through their interpreters. The first byte picks the interpreter (its
// value modulo 10: info, attrlist, stephdr, font, features, profile, components, eda/data,
// matrix, tools) and the job version (its value / 10 modulo 3: 6.2, 7.0, 8.1); the rest is
// the file.
//
// Checks: every input ends in a result or an import failure that names the file and a
// line inside it (at most one past its last line).

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "KestECAD/src/OdbImport/Parser/ComponentsInterpreter.h"
#include "KestECAD/src/OdbImport/Parser/EdaDataInterpreter.h"
#include "KestECAD/src/OdbImport/Parser/FeatureInterpreter.h"
#include "KestECAD/src/OdbImport/Parser/MatrixInterpreter.h"
#include "KestECAD/src/OdbImport/Parser/SymbolToolsInterpreters.h"
#include "KestECAD/src/OdbImport/Parser/FontInterpreter.h"
#include "KestECAD/src/OdbImport/Parser/JobInterpreters.h"
#include "KestECAD/src/OdbImport/Parser/StepHeaderInterpreter.h"
#include "foundation/text/TextUtils.h"
#include "fuzz/FuzzSupport.h"

using namespace KestECAD;
using QuorlitexFuzz::require;

namespace {

// Gives the job one font, so that interpreters which look at the job's fonts find an entry. A
// letter's slot is its character code less 32: 'A' (65) goes to 33 and 'Z' (90) to 58. Each of
// these 26 slots gets one default entry; the others are left as they were.
OdbFont odb_fuzz_font() {
  OdbFont font;
  font.name = L"standard";
  font.x_size = font.y_size = 1.0;
  for (char c = 'A'; c <= 'Z'; ++c) font.characters[static_cast<size_t>(c - 32)].push_back({});
  return font;
}

// A job folder of this process; removed when the process ends normally.
struct OdbFuzzJob {
  // The process id keeps fuzzing processes that run side by side from overwriting each other's
  // files.
  std::filesystem::path root = std::filesystem::temp_directory_path() /
                               ("odb_fuzz_job_" + std::to_string(::getpid()));
  ~OdbFuzzJob() {
    // With an error code a failed removal is ignored; a filesystem exception leaving the
    // destructor would end the process.
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  }
  void write(const std::string& relative, const std::uint8_t* data, std::size_t size) const {
    // Joined as strings because the relative paths start with a slash: the path operator / would
    // take them as absolute and drop the root.
    const std::filesystem::path target = root.string() + relative;
    std::filesystem::create_directories(target.parent_path());
    // Truncation keeps the tail of a longer earlier input out of this one. The stream closes on
    // return, so the file is complete before an interpreter opens it.
    std::ofstream out(target, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
};

// Indexed by the same number as the switch below, so the two orders must change together.
const char* const odb_fuzz_paths[10] = {"/misc/info",
                                        "/misc/attrlist",
                                        "/steps/pcb/stephdr",
                                        "/fonts/standard",
                                        "/steps/pcb/layers/top/features",
                                        "/steps/pcb/profile",
                                        "/steps/pcb/layers/comp_+_top/components",
                                        "/steps/pcb/eda/data",
                                        "/matrix/matrix",
                                        "/steps/pcb/layers/drill/tools"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint8_t selector = data[0];
  // Built on the first input that is not empty and kept for the later ones, so the folder is
  // removed once, at normal exit.
  static const OdbFuzzJob job;
  const int kind = selector % 10;
  job.write(odb_fuzz_paths[kind], data + 1, size - 1);
  std::int64_t lines = 0;
  for (std::size_t i = 1; i < size; ++i) lines += data[i] == '\n';
  // A last line without a line break counts too: "a\nb" and "a\nb\n" both give 2. The size test
  // keeps the selector byte from being taken for text.
  if (size > 1 && data[size - 1] != '\n') ++lines;

  static const OdbVersion versions[3] = {{6, 2}, {7, 0}, {8, 1}};
  OdbJob result;
  result.path = KestUtil::from_path(job.root);
  // Selector 25 gives kind 5 (profile) and 25 / 10 = 2, version 8.1; selector 37 gives kind 7 and
  // 3 % 3 = 0, version 6.2.
  result.version = versions[(selector / 10) % 3];
  result.fonts.push_back(odb_fuzz_font());
  const std::wstring relative = KestUtil::utf8_to_wide(odb_fuzz_paths[kind]);
  auto unzipper = std::make_shared<PassThroughOdbUnzipper>();
  auto text_parser = [&] { return std::make_unique<StructuredTextParser>(0, unzipper); };
  auto record_parser = [&] { return std::make_unique<LineRecordParser>(0, unzipper); };

  OdbAttributeList attributes;
  OdbStepHeader header;
  Features features;
  LayerComponents components;
  EdaData eda_data;
  OdbTools tools;
  try {
    switch (kind) {
      case 0:
        InfoInterpreter(&result, text_parser()).interpret();
        break;
      case 1:
        AttributeListInterpreter(&attributes, &result, relative, text_parser()).interpret();
        break;
      case 2:
        StepHeaderInterpreter(&header, &result, relative, text_parser()).interpret();
        break;
      case 3:
        FontInterpreter(&result, relative, record_parser()).interpret();
        break;
      case 4:
        FeatureInterpreter(&features, FeatureInterpreter::FeaturesFile, &result, relative,
                           record_parser())
            .interpret();
        break;
      case 5:
        // Same interpreter as for features, switched to its profile mode.
        FeatureInterpreter(&features, FeatureInterpreter::ProfileFile, &result, relative,
                           record_parser())
            .interpret();
        break;
      case 6:
        ComponentsInterpreter(&components, &result, relative, record_parser()).interpret();
        break;
      case 7:
        EdaDataInterpreter(&eda_data, &result, relative, record_parser()).interpret();
        break;
      case 8:
        MatrixInterpreter(&result, text_parser()).interpret();
        break;
      // Only kind 9 gets here, as the remainder is at most 9.
      default:
        ToolsInterpreter(&tools, &result, relative, text_parser()).interpret();
        break;
    }
  } catch (const OdbImportExceptionRelease& e) {
    require(e.file() == result.path + relative, "the failure does not name the file");
    // For a file of two lines the accepted range is 0 to 3, for an empty one 0 to 1.
    require(e.line() >= 0 && e.line() <= lines + 1, "the failure's line lies outside the file");
  }
  return 0;
}
