/*
 * Runs a whole import up to the board loader: parse the job, prepare it, then move the parts into
 * one result. A parse error or a declined options dialog gives a result that holds the job alone,
 * so is_complete is false; the job's error text tells the two apart. The unzipper adapter supplies
 * single job files to the parsers, packed or not.
 */
#include "KestECAD/src/OdbImport/OdbJobLoader.h"

#include <system_error>

#include "KestECAD/src/OdbImport/Preparation/Validators.h"

namespace KestECAD {

namespace {
namespace fs = std::filesystem;

// An absent file is a plain false, but other errors, such as denied access, are thrown instead of
// passing for absence.
bool odb_loader_exists(const fs::path& path) {
  std::error_code ec;
  const auto status = fs::status(path, ec);
  if (ec && ec != std::errc::no_such_file_or_directory)
    throw fs::filesystem_error("exists", path, ec);
  return fs::exists(status);
}
}  // namespace

std::optional<fs::path> OdbUnzipperImpl::unzip(const fs::path& path) {
  if (odb_loader_exists(path)) return path;
  fs::path compressed = path;
  compressed += ".Z";
  if (!odb_loader_exists(compressed)) return std::nullopt;
  const auto directory = m_unzipper.unzip(compressed);
  if (!directory) return std::nullopt;
  std::optional<fs::path> only;
  size_t count = 0;
  // Stops at the second entry or at one that is not a regular file. "features.Z" is accepted when
  // it unpacks into the single file "features".
  for (fs::directory_iterator it(*directory), end; it != end; ++it) {
    ++count;
    if (count > 1 || !it->is_regular_file()) break;
    only = it->path();
  }
  if (count != 1 || !only || only->filename().native() != path.filename().native()) {
    // Rejected contents are discarded at once; on success the directory stays, because the
    // returned path lies in it.
    m_unzipper.discard(*directory);
    return std::nullopt;
  }
  return only;
}

std::shared_ptr<OdbUnzipper> make_odb_unzipper(KestUtil::Unzipper& unzipper) {
  return std::make_shared<OdbUnzipperImpl>(unzipper);
}

PreparedOdbJob make_failed_prepared_job(OdbParseResult&& result) {
  PreparedOdbJob prepared;
  prepared.job = std::move(result.job);
  return prepared;
}

OdbLoaderResult make_failed_loader_result(PreparedOdbJob&& job) {
  OdbLoaderResult result;
  result.job = std::move(job.job);
  return result;
}

// The order matters: the stack is validated before it is completed, and the user is asked last,
// about the completed layers with their default thicknesses. The choices are applied after that.
std::optional<PreparedOdbParts> prepare_odb_job(OdbJob& job, OdbImportOptions& options,
                                                LayerOptionsCallback&& layer_options, bool stackup_flag) {
  FeatureValidator(job).validate();
  PinValidator(job).validate();
  InitializedNets nets = NetsInitializer(job).initialize();
  AttributeValidator().validate(job);
  StackupValidator(job.layers, stackup_flag).validate();
  complete_layer_stack(job.layers);
  set_default_layer_thicknesses(job.layers, job.attributes);
  auto selection = LayerOptionsStep(job, options, std::move(layer_options)).run();
  if (!selection) return std::nullopt;
  apply_layer_options(job.layers, *selection);
  return PreparedOdbParts{std::move(nets.eda_mesh_data), std::move(nets.drill_nets), std::move(*selection)};
}

PreparedOdbJob load_odb_job(const std::wstring& path, StepCallback step_callback,
                            LayerOptionsCallback layer_options, std::shared_ptr<OdbUnzipper> unzipper,
                            bool stackup_flag) {
  OdbParseResult result;
  {
    // The block destroys the parser, and the factory it owns, before preparation starts.
    OdbParser parser(std::make_unique<OdbFactory>(std::move(unzipper)),
                     std::make_unique<KestUtil::DirectoryIterator>(), std::move(step_callback));
    result = parser.parse(path);
  }
  if (!result.job.error.empty()) return make_failed_prepared_job(std::move(result));
  auto parts = prepare_odb_job(result.job, result.options, std::move(layer_options), stackup_flag);
  if (!parts) return make_failed_prepared_job(std::move(result));

  OdbJob& job = result.job;
  // Drill nets and options are copied into the job here, because the originals are moved into the
  // result below.
  job.drill_nets = parts->drill_nets;
  job.options = result.options;
  // Each layer must take its choice before the selection and the job are moved away.
  for (auto& layer : job.layers) {
    const OdbLayerChoice& choice = parts->layer_choices.choice(layer);
    layer.import_name = choice.name;
    layer.include = choice.include != 0;
  }
  PreparedOdbJob prepared;
  prepared.job = std::move(job);
  prepared.options = std::move(result.options);
  prepared.layer_choices = std::move(parts->layer_choices);
  prepared.eda_mesh_data = std::move(parts->eda_mesh_data);
  prepared.drill_nets = std::move(parts->drill_nets);
  return prepared;
}

}  // namespace KestECAD
