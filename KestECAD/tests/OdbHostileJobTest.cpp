// Small hand-made jobs shaped to exhaust the job loader, each read whole (walk, readers,
// preparation) in a child under 1 GiB of address space: every one ends in the loader's error
// naming the file and line, never in a crash or an exhausted memory.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "KestECAD/src/OdbImport/OdbImportExceptionRelease.h"
#include "KestECAD/src/OdbImport/OdbJobLoader.h"
#include "KestECAD/tests/OdbSupport/OdbWholeJob.h"
#include "foundation/tests/LimitedChild.h"
#include "foundation/text/TextUtils.h"

using namespace KestECAD;
using namespace KestECADTest;

namespace {

class HostileNoUnzipper final : public KestUtil::Unzipper {
 public:
  std::optional<std::filesystem::path> unzip(const std::filesystem::path&) override { return std::nullopt; }
};

// The loader's answer: "complete" or the text the user is shown.
std::string load_answer(const OdbJobWriter& writer) {
  HostileNoUnzipper unzipper;
  try {
    const PreparedOdbJob prepared = load_odb_job(
        writer.root(), [](OdbImportOptions&) { return std::optional<std::uint32_t>(0); },
        [](OdbImportOptions&) { return true; }, make_odb_unzipper(unzipper), false);
    return prepared.is_complete() ? "complete" : KestUtil::wide_to_utf8(prepared.job.error);
  } catch (const OdbImportExceptionRelease& refusal) {
    return KestUtil::wide_to_utf8(refusal.user_message(writer.root()));
  }
}

// A surface of `islands` islands followed by as many holes (triangles), 0.5 MB at 10,000.
std::string surface_of_islands_and_holes(int islands) {
  std::string text = "UNITS=MM\n$0 r100\nS P 0\n";
  for (const char kind : {'I', 'H'}) {
    for (int i = 0; i < islands; ++i) {
      const std::string x = std::to_string(i % 100), y = std::to_string(i / 100);
      text += std::string("OB ") + x + " " + y + " " + kind + "\nOS " + x + " " + y + ".5\nOS " + x + ".5 " + y +
              "\nOS " + x + " " + y + "\nOE\n";
    }
  }
  return text + "SE\n";
}

std::filesystem::path job_file(const OdbJobWriter& writer, const std::wstring& relative) {
  return KestUtil::to_path(writer.root() + relative);
}

}  // namespace

TEST(OdbHostileJob, EachClassEndsInTheLoadersErrorWithinOneGiB) {
  const struct {
    const char* what;
    std::function<void(OdbJobWriter&)> make;
    std::string answer;
  } cases[] = {
      {"a step repeated 10,000 x 10,000 times",
       [](OdbJobWriter& w) {
         w.write_stephdr("pcb", "UNITS=MM\nSTEP-REPEAT {\nNAME=pcb\nX=0\nY=0\nDX=1\nDY=1\nNX=10000\nNY=10000\n"
                                "ANGLE=0\nMIRROR=NO\n}\n");
       },
       "Error parsing ODB++ file: /steps/pcb/stephdr:2"},
      {"a surface of 10,000 islands and 10,000 holes",
       [](OdbJobWriter& w) { w.write_layer_features("pcb", "top", surface_of_islands_and_holes(10000)); },
       "Error parsing ODB++ file: /steps/pcb/layers/top/features:100004"},
      {"a features file sparse to 4 GiB",
       [](OdbJobWriter& w) {
         std::filesystem::resize_file(job_file(w, w.write_layer_features("pcb", "top", "UNITS=MM\n")),
                                      std::uintmax_t{4} << 30);
       },
       "Error parsing ODB++ file: /steps/pcb/layers/top/features"},
      // Held whole, its text alone would take 1.25 GiB; sparse zeros read slowly, so it is not
      // made longer.
      {"a features line of 256 MiB",
       [](OdbJobWriter& w) {
         const auto path = job_file(w, w.write_layer_features("pcb", "top", "UNITS=MM\n$0 r100\nP 1 1 0 P 0 0 "));
         std::filesystem::resize_file(path, std::uintmax_t{256} << 20);
         std::ofstream(path, std::ios::binary | std::ios::in | std::ios::out | std::ios::ate) << "\n";
       },
       "Error parsing ODB++ file: /steps/pcb/layers/top/features:3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    OdbJobWriter writer;
    write_whole_job(writer);
    c.make(writer);
    EXPECT_EQ(limited_child::result_within_one_gib([&] { return load_answer(writer); }), c.answer);
  }
}
