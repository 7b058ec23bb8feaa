#pragma once
// The layer stack of a parsed job: the top-to-bottom type check, generated dielectric
// layers between signal layers, default thicknesses and the user's layer options.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "KestECAD/src/OdbImport/Parser/OdbJob.h"

namespace KestECAD {

enum class Multiplicity : std::uint8_t { AtMostOne = 0, Any = 1, ExactlyOne = 2, AtLeastOne = 3 };

// Layer type -> (multiplicity, count).
class StackupStage {
 public:
  StackupStage(std::initializer_list<std::pair<OdbLayerType, Multiplicity>> entries);
  bool lists(OdbLayerType type) const { return m_entries.count(type) != 0; }
  void count(OdbLayerType type) { ++m_entries.at(type).second; }
  bool counts_hold() const;

 private:
  std::map<OdbLayerType, std::pair<Multiplicity, std::uint32_t>> m_entries;
};

class StackupValidator {
 public:
  StackupValidator(const std::vector<OdbLayer>& layers, bool restrict_solder_masks)
      : m_layers(layers), m_restrict_solder_masks(restrict_solder_masks) {}
  void validate() const;

 private:
  void check_component_layer_names() const;

  const std::vector<OdbLayer>& m_layers;
  bool m_restrict_solder_masks;
};

void insert_dielectric_layer(std::vector<OdbLayer>& layers, size_t upper, std::optional<size_t> lower);
void complete_layer_stack(std::vector<OdbLayer>& layers);

// Millimetres; nothing when the attribute is missing, not a number or below 0.001.
std::optional<double> board_thickness(const OdbAttributeList& attributes);
void set_default_layer_thicknesses(std::vector<OdbLayer>& layers, const OdbAttributeList& attributes);

using LayerOptionsCallback = std::function<bool(OdbImportOptions&)>;

class LayerOptionsStep {
 public:
  LayerOptionsStep(OdbJob& job, OdbImportOptions& options, LayerOptionsCallback callback)
      : m_job(job), m_options(options), m_callback(std::move(callback)) {}

  // Nothing when the callback declines.
  std::optional<OdbLayerSelection> run();

 private:
  void fill_options();
  OdbLayerSelection make_selection();

  OdbJob& m_job;
  OdbImportOptions& m_options;
  LayerOptionsCallback m_callback;
};

void apply_layer_options(std::vector<OdbLayer>& layers, OdbLayerSelection& selection);

}  // namespace KestECAD
