// A whole ODB++ job folder through the job loader (the walk over steps and layers, every
// file's reader, the preparation: validators, nets, layer stack) and then through the board
// load (feature outlines, the board builder, the mesh parts and their finalization).
//
// Input: records of fuzz/OdbJobFiles.h, each writing one file of the job (a later record of
// the same file replaces it); files not written are absent. Every layer is included, solder
// masks too. The board load keeps its own limits, with fewer outlines per features list
// (kBoardListOutlines) so that one input stays well below a second.
//
// Checks: the load ends in a result or the reader's own failure, never another exception;
// a complete result names the job's layers, and a result that is not complete says why. A
// built board hands out its mesh and assembly nodes, with finite vertex positions.

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <unistd.h>

#include "KestECAD/src/OdbImport/OdbImportExceptionRelease.h"
#include "KestECAD/src/OdbImport/OdbJobLoader.h"
#include "KestECAD/src/Board/OdbLoaderResult.h"
#include "QuorlitexGUI/src/Standalone/GUI/odbimport/ODBInternal.h"
#include "QuorlitexGUI/src/Standalone/GUI/odbimport/OdbRecordConversion.h"
#include "foundation/fileformats/Unzipper.h"
#include "foundation/logging/Logger.h"
#include "foundation/text/TextUtils.h"
#include "fuzz/FuzzSupport.h"
#include "fuzz/OdbJobFiles.h"

namespace fs = std::filesystem;
using QuorlitexFuzz::require;

namespace {

constexpr std::size_t kBoardListOutlines = 400;

class NoUnzipper final : public KestUtil::Unzipper {
 public:
  std::optional<fs::path> unzip(const fs::path&) override { return std::nullopt; }
};

const fs::path& job_root() {
  static const fs::path root = fs::temp_directory_path() / ("odb_job_" + std::to_string(::getpid()));
  return root;
}

// The board of a prepared job, as the import builds it.
void build_board(const KestECAD::PreparedOdbJob& prepared) {
  KestECAD::EdaMeshData eda = *prepared.eda_mesh_data;
  quorlitex::ODBInternal state(&eda, nullptr);
  quorlitex::import_records(prepared, state);
  state.most_list_outlines = kBoardListOutlines;
  state.curve_error = prepared.options->curve_error;
  state.detail_threshold = prepared.options->detail_threshold;
  KestECAD::OdbLoaderResult result;
  if (!state.run(result)) return;
  require(result.mesh.has_value() && result.part_records.has_value(), "a built board hands out its mesh");
  for (const auto& part : result.mesh->m_parts)
    for (const auto& v : part.mesh.m_vertices)
      require(part.mesh.is_vertex_id_deleted(v.id) ||
                  (std::isfinite(v.position.x) && std::isfinite(v.position.y) && std::isfinite(v.position.z)),
              "finite vertex positions");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  KestUtil::set_logger(std::make_unique<KestUtil::NullLogger>());
  std::atexit([] {
    std::error_code error;
    fs::remove_all(job_root(), error);
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::error_code error;
  fs::remove_all(job_root(), error);
  fs::create_directories(job_root());
  std::size_t pos = 0;
  while (pos + 3 <= size) {
    const std::size_t index = data[pos] % QuorlitexFuzz::kOdbJobFileCount;
    std::size_t length = data[pos + 1] | (std::size_t{data[pos + 2]} << 8);
    pos += 3;
    if (length > size - pos) length = size - pos;
    const fs::path file = job_root().string() + QuorlitexFuzz::kOdbJobFiles[index];
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data + pos), static_cast<std::streamsize>(length));
    pos += length;
  }
  NoUnzipper unzipper;
  try {
    const KestECAD::PreparedOdbJob prepared = KestECAD::load_odb_job(
        KestUtil::from_path(job_root()), [](KestECAD::OdbImportOptions&) { return std::optional<std::uint32_t>(0); },
        [](KestECAD::OdbImportOptions& options) {
          for (auto& layer : options.layer_options)
            if (layer.type == KestECAD::OdbLayerType::SolderMask) layer.include = true;
          return true;
        },
        KestECAD::make_odb_unzipper(unzipper), false);
    if (!prepared.is_complete()) {
      require(!prepared.job.error.empty(), "an incomplete job without its reason");
      return 0;
    }
    require(!prepared.job.layers.empty(), "a complete job without layers");
    build_board(prepared);
  } catch (const KestECAD::OdbImportExceptionRelease&) {
  }
  return 0;
}
