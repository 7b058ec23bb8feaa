/*
 * Reads a job in a fixed order: job-wide files, then the chosen step and the steps it repeats,
 * then the board layers as those steps use them. The interpreters write straight into the OdbJob,
 * and later stages build on it: choose_step needs the step list, referenced_steps the chosen
 * step's header, and LayerSelector both. An OdbImportExceptionRelease ends the parse and becomes
 * the job's error text, while what was read until then stays in the result.
 */
#include "KestECAD/src/OdbImport/OdbParser.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <stdexcept>

#include "KestECAD/src/OdbImport/OdbCommon.h"
#include "KestECAD/src/OdbImport/OdbJobPaths.h"
#include "foundation/logging/Logger.h"
#include "foundation/text/TextUtils.h"

namespace KestECAD {

// Sets the board name, with "PCB" for a nameless job, and asks for a step unless there is exactly
// one. In that case the callback is not called and step_names stays as it was.
void choose_step(const StepCallback& callback, OdbJob& job, OdbImportOptions& options) {
  options.pcb_name = job.job_name.empty() ? std::wstring(L"PCB") : job.job_name;
  if (job.steps.size() == 1) return;
  for (const auto& step : job.steps) options.step_names.push_back(step.name);
  const auto answer = callback(options);
  // A cancel and an index past the list both end the import; with no steps at all, every answer is
  // out of range.
  if (!answer || *answer >= options.step_names.size()) throw OdbImportExceptionRelease(KEST_ODB_SITE);
  options.selected_step = *answer;
}

// Returns the chosen step and the steps its header repeats, as indices without duplicates. The
// chosen header must have been read before; repeats inside the repeated steps are not followed.
std::set<std::uint32_t> referenced_steps(const std::vector<OdbStep>& steps, std::uint32_t chosen) {
  std::set<std::uint32_t> result{chosen};
  const OdbStepHeader& header = steps.at(chosen).header;
  for (const auto& repeat : header.step_repeats) {
    std::optional<std::uint32_t> match;
    size_t count = 0;
    for (std::uint32_t i = 0; i < steps.size(); ++i) {
      if (!KestUtil::equals(steps[i].name, repeat.name, false)) continue;
      match = i;
      ++count;
    }
    // A repeat must match exactly one step, ignoring case. No match, or two steps that differ in
    // case alone, is an error at the repeat's line.
    if (count != 1) {
      KestUtil::get_logger()->log_warning(L"KestECAD", L"'" + header.path + L"' could not be loaded: error in line " +
                                                           std::to_wstring(repeat.line));
      throw OdbImportExceptionRelease(KEST_ODB_SITE, header.path, repeat.line);
    }
    result.insert(*match);
  }
  return result;
}

// The chosen step comes first, marked true; the others follow by ascending index.
std::vector<std::pair<std::uint32_t, bool>> steps_for_layers(const OdbJob& job, const OdbImportOptions& options) {
  std::vector<std::pair<std::uint32_t, bool>> result{{options.selected_step, true}};
  for (std::uint32_t i : referenced_steps(job.steps, options.selected_step))
    if (i != options.selected_step) result.emplace_back(i, false);
  return result;
}

// Of the component layers just the top and bottom ones are accepted, in any letter case.
bool is_unsupported_component_layer(const OdbLayer& layer) {
  return layer.type == OdbLayerType::Components && !KestUtil::equals(layer.name, L"COMP_+_TOP", false) &&
         !KestUtil::equals(layer.name, L"COMP_+_BOT", false);
}

void StepSelector::read_header(OdbStep& step) {
  m_factory.create_step_header_interpreter(&step.header, &m_job, L"/steps/" + step.name + L"/stephdr")->interpret();
}

void StepSelector::select() {
  const std::uint32_t chosen = m_options.selected_step;
  // This header has to come first, because referenced_steps takes the repeats from it. The loop
  // below skips it so that it is not read twice.
  read_header(m_job.steps.at(chosen));
  for (std::uint32_t i : referenced_steps(m_job.steps, chosen)) {
    OdbStep& step = m_job.steps[i];
    if (i != chosen) read_header(step);
    const std::wstring base = L"/steps/" + step.name;
    m_factory.create_profile_interpreter(&step.profile, &m_job, base + L"/profile", 0)->interpret();
    m_factory.create_attribute_list_interpreter(&step.attributes, &m_job, base + L"/attrlist")->interpret();
    m_factory.create_eda_data_interpreter(&step.eda_data, &m_job, base + L"/eda/data")->interpret();
  }
}

// Gives each board layer one entry per step in use, with placements relative to the chosen step's
// origin, and reads that entry's files. StepSelector must have run, since units, origin and
// repeats come from the chosen header.
void LayerSelector::select() {
  if (m_job.layers.empty()) throw OdbImportExceptionRelease(KEST_ODB_SITE, std::wstring(L"/matrix/matrix"));
  const auto steps = steps_for_layers(m_job, m_options);
  const OdbStep& chosen = m_job.steps.at(m_options.selected_step);
  // Placements are in millimetres; inch values are multiplied by 25.4, so an origin_x of 2 inches
  // gives a placement of -50.8.
  const double u = chosen.header.units == OdbUnits::Millimetre ? 1.0 : 25.4;
  const double x0 = chosen.header.origin_x * u;
  const double y0 = chosen.header.origin_y * u;
  std::set<std::wstring> seen;
  for (auto& layer : m_job.layers) {
    if (layer.context != OdbLayerContext::Board) continue;
    // Names are collected after the context test, so a layer outside the board may share a name
    // with a board layer.
    if (!seen.insert(layer.name).second || is_unsupported_component_layer(layer))
      throw OdbImportExceptionRelease(KEST_ODB_SITE, std::wstring(L"/matrix/matrix"), layer.line);
    for (const auto& [s, is_chosen] : steps) {
      // The next emplace_back may move the entries, so this reference is used within the current
      // pass only.
      OdbStepLayer& entry = layer.step_layers.emplace_back();
      entry.step_index = s;
      entry.directory = m_job.steps[s].directory + L"/layers/" + layer.name;
      if (is_chosen) {
        entry.placements.push_back(OdbPlacement{-x0, -y0, 0.0, false, false});
      } else {
        for (const auto& repeat : chosen.header.step_repeats) {
          if (!KestUtil::equals(repeat.name, m_job.steps[s].name, false)) continue;
          // Each repeat has its own units, which may differ from the chosen step's.
          const double v = repeat.units == OdbUnits::Millimetre ? 1.0 : 25.4;
          // One placement per grid cell. In inches, with x 1, dx 2, nx 3 and an origin of 2, the x
          // values are -25.4, 25.4 and 76.2 mm. A count of zero yields none.
          for (std::int32_t i = 0; i < repeat.nx; ++i)
            for (std::int32_t j = 0; j < repeat.ny; ++j)
              entry.placements.push_back(OdbPlacement{-x0 + (repeat.x + i * repeat.dx) * v,
                                                      -y0 + (repeat.y + j * repeat.dy) * v, repeat.angle,
                                                      repeat.flip, repeat.mirror});
        }
      }
      read_step_layer(layer, entry);
    }
  }
}

// Reads the files that the layer's type calls for. A signal layer has attributes, features and a
// profile, a drill layer has attributes, features and tools, and a dielectric layer has attributes
// alone.
void LayerSelector::read_step_layer(OdbLayer& layer, OdbStepLayer& entry) {
  const auto directory = resolve_job_path(m_job.path, entry.directory);
  // A step without a directory for this layer is no error: the entry keeps its placements and
  // find_layer_step still finds it.
  if (!directory || !std::filesystem::exists(*directory)) return;
  const std::wstring base = entry.directory + L"/";
  m_factory.create_attribute_list_interpreter(&entry.attributes, &m_job, base + L"attrlist")->interpret();
  if (layer_type_has_features(layer.type))
    m_factory.create_feature_interpreter(&entry.features, &m_job, base + L"features")->interpret();
  if (layer.type == OdbLayerType::Signal)
    m_factory.create_profile_interpreter(&entry.profile, &m_job, base + L"profile", 2)->interpret();
  if (layer.type == OdbLayerType::Components)
    m_factory.create_components_interpreter(&entry.components, &m_job, base + L"components")->interpret();
  if (layer_type_has_tools(layer.type))
    m_factory.create_tools_interpreter(&entry.tools, &m_job, base + L"tools")->interpret();
}

namespace {
// The names the iterator gives, sorted, so the reading order does not depend on the file system.
std::vector<std::wstring> odb_sorted_entries(KestUtil::DirectoryIterator& directories, const std::wstring& root,
                                             const std::wstring& relative, bool files) {
  const auto directory = resolve_job_path(root, relative);
  // Callers catch this as a std::runtime_error, so such a directory is treated as if it held
  // nothing.
  if (!directory) throw std::runtime_error("directory outside the job");
  std::vector<std::wstring> names;
  auto collect = [&names](const std::filesystem::path& name) { names.push_back(KestUtil::from_path(name)); };
  if (files)
    directories.for_each_file(*directory, collect);
  else
    directories.for_each_directory(*directory, collect);
  std::sort(names.begin(), names.end());
  return names;
}
}  // namespace

// A std::runtime_error ends the font reading but not the parse, and fonts already read stay. An
// OdbImportExceptionRelease is not of that type and reaches parse.
void OdbParser::read_fonts(OdbJob& job) {
  try {
    for (const auto& name : odb_sorted_entries(*m_directories, job.path, L"/fonts", true))
      m_factory->create_font_interpreter(&job, L"/fonts/" + name)->interpret();
  } catch (const std::runtime_error&) {
  }
}

// Handles errors as read_fonts does, but lists directories, since each symbol has its own.
void OdbParser::read_symbols(OdbJob& job) {
  try {
    for (const auto& name : odb_sorted_entries(*m_directories, job.path, L"/symbols", false))
      m_factory->create_symbol_interpreter(&job, L"/symbols/" + name)->interpret();
  } catch (const std::runtime_error&) {
  }
}

// Other exception types, such as one thrown by the step callback, pass through to the caller.
OdbParseResult OdbParser::parse(const std::wstring& path) {
  OdbParseResult result;
  OdbJob& job = result.job;
  job.path = path;
  try {
    auto info = m_factory->create_info_interpreter(&job);
    info->interpret();
    auto attributes = m_factory->create_attribute_list_interpreter(&job.attributes, &job, L"/misc/attrlist");
    attributes->interpret();
    auto matrix = m_factory->create_matrix_interpreter(&job);
    matrix->interpret();
    read_fonts(job);
    read_symbols(job);
    choose_step(m_step_callback, job, result.options);
    StepSelector(*m_factory, job, result.options).select();
    LayerSelector(*m_factory, job, result.options).select();
  } catch (const OdbImportExceptionRelease& e) {
    // The job path is cut from the file name, so the message shows a job-relative one.
    job.error = e.user_message(path);
  }
  return result;
}

}  // namespace KestECAD
