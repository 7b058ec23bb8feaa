#pragma once
// The job-level entry of the ODB++ reader: parse a job directory, prepare it (reference
// checks, nets, layer stack, layer options) and hand back what the board loader needs.

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "KestECAD/src/Board/OdbLoaderResult.h"
#include "KestECAD/src/OdbImport/OdbParser.h"
#include "KestECAD/src/OdbImport/Preparation/LayerStack.h"
#include "KestECAD/src/OdbImport/Preparation/NetsInitializer.h"
#include "foundation/fileformats/Unzipper.h"

namespace KestECAD {

// Opens a job file as it is, or unpacks it from its compressed copy (the name followed by
// ".Z") when the copy unpacks into exactly one regular file of the same name.
class OdbUnzipperImpl final : public OdbUnzipper {
 public:
  explicit OdbUnzipperImpl(KestUtil::Unzipper& unzipper) : m_unzipper(unzipper) {}
  std::optional<std::filesystem::path> unzip(const std::filesystem::path& path) override;

 private:
  KestUtil::Unzipper& m_unzipper;
};

// The unzipper must outlive every parser of the job.
std::shared_ptr<OdbUnzipper> make_odb_unzipper(KestUtil::Unzipper& unzipper);

struct PreparedOdbParts {
  EdaMeshData eda_mesh_data;
  std::map<std::int32_t, std::int32_t> drill_nets;
  OdbLayerSelection layer_choices;
};

struct PreparedOdbJob {
  OdbJob job;
  std::optional<OdbImportOptions> options;
  std::optional<OdbLayerSelection> layer_choices;
  std::optional<EdaMeshData> eda_mesh_data;
  std::optional<std::map<std::int32_t, std::int32_t>> drill_nets;

  bool is_complete() const {
    return options.has_value() && layer_choices.has_value() && eda_mesh_data.has_value() && drill_nets.has_value();
  }
};

PreparedOdbJob make_failed_prepared_job(OdbParseResult&& result);
OdbLoaderResult make_failed_loader_result(PreparedOdbJob&& job);

// Preparation errors propagate; nothing when the layer-options callback declines.
std::optional<PreparedOdbParts> prepare_odb_job(OdbJob& job, OdbImportOptions& options,
                                                LayerOptionsCallback&& layer_options, bool stackup_flag);

// Parse errors end up in the job's error text of an incomplete result.
PreparedOdbJob load_odb_job(const std::wstring& path, StepCallback step_callback,
                            LayerOptionsCallback layer_options, std::shared_ptr<OdbUnzipper> unzipper,
                            bool stackup_flag);

}  // namespace KestECAD
