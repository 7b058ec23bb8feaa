/*
 * Plain value types that readers fill piece by piece. The job holds its steps, layers and nets by
 * value, but the subnets of a net sit behind shared pointers, so copying a job does not copy them.
 * Line numbers and many indices start at -1, which must be ruled out before such an index is used.
 * Angles and lengths are not in one unit throughout, so values need converting when they pass
 * between types. The layer selection lies beside the job and finds its entries by layer name and
 * type.
 */
#pragma once
// The whole parsed ODB++ job: components, EDA data, tools, steps and matrix layers with
// their per-step contents, the import options and the layer selection. Cross-references
// stay plain indices until the preparation resolves them.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "KestECAD/src/OdbImport/Parser/Features.h"
#include "KestECAD/src/OdbImport/Parser/OdbJobBasics.h"
#include "KestECAD/src/OdbImport/Parser/ValueParsers.h"
#include "foundation/math/Vector.h"
#include "foundation/text/TextUtils.h"

namespace KestECAD {

struct OdbProperty {
  std::int32_t line = -1;
  std::wstring name;
  std::wstring value;
  std::vector<double> numbers;
};

struct OdbToeprint {
  std::int32_t line = -1;
  std::int32_t pin = -1;
  double x = 0.0;
  double y = 0.0;
  // OdbComponent::rotation is in radians, so convert before combining the two: a quarter turn is
  // 90 here and about 1.5708 there.
  double rotation = 0.0;  // degrees as written
  bool mirrored = false;
  std::int32_t net = -1;
  std::int32_t subnet = -1;
  std::wstring name;
  // Starts from a named marker rather than from a literal -1 as net does, so compare it with
  // odb_unassigned_net.
  std::int32_t assigned_net = odb_unassigned_net;
};

struct OdbComponent {
  std::int32_t line = -1;
  std::int32_t package = -1;
  double x = 0.0;
  double y = 0.0;
  double rotation = 0.0;  // radians
  bool mirrored = false;
  std::wstring name;
  std::wstring part_name;
  std::vector<OdbProperty> properties;
  std::vector<OdbToeprint> toeprints;
  RecordAttributes attributes;
};

struct LayerComponents {
  std::wstring file;
  OdbUnits units = OdbUnits::Inch;
  std::uint32_t id = 0xFFFFFFFFu;
  std::vector<AttributeLookupEntry> attribute_names;
  std::vector<AttributeLookupEntry> attribute_texts;
  std::vector<OdbComponent> components;
};

struct EdaFeatureId {
  std::int32_t line = -1;
  std::uint8_t type = 0;  // 0 copper, 1 laminate, 2 hole
  std::int32_t layer = -1;
  std::int32_t feature = -1;
  std::vector<OdbProperty> properties;
};

// Common base of the subnet kinds. Each derived constructor passes its own constant, so kind tells
// which derived type an object has and a cast can be chosen by it. The virtual destructor allows
// deletion through a base pointer.
struct EdaNetSubnet {
  enum Kind : std::uint8_t { Toeprint = 0, Via = 1, Trace = 2, Plane = 3 };

  EdaNetSubnet(std::int32_t record_line, Kind subnet_kind) : line(record_line), kind(subnet_kind) {}
  virtual ~EdaNetSubnet() = default;

  std::int32_t line = -1;
  std::uint8_t kind = Toeprint;
  std::vector<EdaFeatureId> fids;
};

struct EdaNetToeprintSubnet final : EdaNetSubnet {
  explicit EdaNetToeprintSubnet(std::int32_t record_line) : EdaNetSubnet(record_line, Toeprint) {}
  std::uint8_t side = 0;  // 0 top, 1 bottom
  std::int32_t component = -1;
  std::int32_t toeprint = -1;
};

struct EdaNetViaSubnet final : EdaNetSubnet {
  explicit EdaNetViaSubnet(std::int32_t record_line) : EdaNetSubnet(record_line, Via) {}
};

struct EdaNetTraceSubnet final : EdaNetSubnet {
  explicit EdaNetTraceSubnet(std::int32_t record_line) : EdaNetSubnet(record_line, Trace) {}
};

struct EdaNetPlaneSubnet final : EdaNetSubnet {
  explicit EdaNetPlaneSubnet(std::int32_t record_line) : EdaNetSubnet(record_line, Plane) {}
  std::uint8_t fill_type = 0;    // 0 solid, 1 outline
  std::uint8_t cutout_type = 0;  // 0 circle, 1 rectangle, 2 octagon, 3 exact
  double fill_size = 0.0;
};

struct EdaDataNet {
  std::wstring name;
  std::vector<OdbProperty> properties;
  // Pointers keep the derived fields, which storing EdaNetSubnet by value would slice off. Copies
  // of a net share these objects, so a change made through one copy shows in the other.
  std::vector<std::shared_ptr<EdaNetSubnet>> subnets;
  RecordAttributes attributes;
};

struct EdaPin {
  std::int32_t line = -1;
  std::wstring name;
  std::uint8_t type = 0;  // 0 through, 1 blind, 2 surface, 3 undefined
  OdbPoint centre{0.0, 0.0};
  double fhs = 0.0;
  std::uint8_t electrical_type = 2;
  std::uint8_t mount_type = 7;
  std::int32_t id = -1;
  std::vector<FeaturesSurface> outlines;
  std::int32_t reserved = odb_unassigned_net;
};

struct EdaPackage {
  std::int32_t line = -1;
  std::wstring name;
  double pitch = 0.0;
  OdbPoint min{0.0, 0.0};
  OdbPoint max{0.0, 0.0};
  std::vector<FeaturesSurface> outlines;
  std::vector<OdbProperty> properties;
  std::vector<EdaPin> pins;
  RecordAttributes attributes;
};

struct EdaFeatureGroup {
  std::vector<OdbProperty> properties;
  std::vector<EdaFeatureId> fids;
};

struct EdaData {
  std::wstring file;
  OdbUnits units = OdbUnits::Inch;
  std::wstring source;
  std::vector<std::wstring> layer_names;
  std::vector<OdbProperty> properties;
  std::vector<AttributeLookupEntry> net_attribute_names;
  std::vector<AttributeLookupEntry> net_attribute_texts;
  std::vector<EdaDataNet> nets;
  std::vector<EdaPackage> packages;
  std::vector<EdaFeatureGroup> feature_groups;
};

struct OdbTool {
  std::int32_t number = -1;
  std::wstring type;
  std::wstring type2 = L"STANDARD";
  double min_tolerance = 0.0;
  double max_tolerance = 0.0;
  std::wstring bit;
  // Starts negative, so an unset finish size differs from a written 0.
  double finish_size = -1.0;
  double drill_size = 0.0;
};

struct OdbTools {
  std::wstring file;
  OdbUnits units = OdbUnits::Inch;
  std::wstring user_parameters;
  double thickness = 0.0;
  std::vector<OdbTool> tools;
};

// The matrix reader sets line, name and directory; the other members still have their defaults
// when the step joins the job.
struct OdbStep {
  std::int32_t line = -1;
  std::wstring name;
  std::wstring directory;  // "/steps/" + name
  OdbAttributeList attributes;
  OdbStepHeader header;
  Features profile;
  EdaData eda_data;
};

// Matrix words fold into these values: POWER_GROUND reads as Signal, and DIELECTRIC, MASK and
// DOCUMENT read as Other. The type is also part of the key in OdbLayerSelection, where these
// numbers set the order among equal names.
enum class OdbLayerType : std::uint8_t {
  Signal = 0, Dielectric = 1, Components = 2, SilkScreen = 3, SolderPaste = 4, SolderMask = 5,
  Drill = 6, Rout = 7, Other = 8
};

struct OdbLayerColor {
  float red = 0.0f;
  float green = 0.0f;
  float blue = 0.0f;
  float alpha = 1.0f;
  // The other defaults equal opaque black, so only this flag tells a missing colour from a black
  // one.
  bool present = false;
};

// Where a step's copy of a layer lies in the chosen step: millimetres, angle in radians.
struct OdbPlacement {
  double x = 0.0;
  double y = 0.0;
  double angle = 0.0;
  bool flip = false;
  bool mirror = false;
};

struct OdbStepLayer {
  std::int64_t step_index = -1;
  std::wstring directory;
  std::vector<OdbPlacement> placements;
  OdbAttributeList attributes;
  Features profile;
  Features features;
  LayerComponents components;
  OdbTools tools;
};

struct OdbLayer {
  std::int32_t line = -1;
  OdbLayerContext context = OdbLayerContext::Board;
  OdbLayerType type = OdbLayerType::Other;
  std::wstring import_name;
  std::wstring name;
  std::uint8_t polarity = 0;  // 0 positive, 1 negative
  std::wstring start_name;
  std::wstring end_name;
  OdbLayerColor color;
  double thickness = 0.0;  // millimetres
  bool include = false;
  std::wstring upper_name;
  std::wstring lower_name;
  std::vector<OdbStepLayer> step_layers;
};

// One footprint and part name pair of the board and the component file matched to it.
struct ComponentMatching {
  std::wstring footprint_name;
  std::wstring part_name;
  std::wstring component_file;  // base name without extension; empty when unmatched
  // Model placement from a matching file with positioning information: offset in mm and
  // rotation angles about x, y and z in degrees. Cleared whenever the file changes otherwise.
  std::optional<KestMath::Vec3d> offset;
  std::optional<KestMath::Vec3d> rotation;
};

struct OdbImportOptions {
  struct LayerOptions {
    std::wstring name;
    std::int32_t layer_index = -1;
    OdbLayerType type = OdbLayerType::Other;
    double thickness = 0.0;
    bool include = false;
  };
  // There are no default values, so a variable declared without an initialiser has undefined
  // channels. The defaults below scale byte values to the range 0 to 1: 46 becomes 46/255, about
  // 0.18.
  struct Rgba {
    float red, green, blue, alpha;
  };

  std::wstring pcb_name = L"PCB";
  std::wstring pcb_prefix;
  std::int32_t up_axis = 1;
  std::int32_t origin = 1;
  std::vector<std::wstring> step_names;
  std::uint32_t selected_step = 0;
  std::vector<LayerOptions> layer_options;
  std::vector<ComponentMatching> component_matchings;
  double curve_error = 0.03;
  double detail_threshold = 0.0;
  std::int32_t part_naming = 0;
  std::int32_t component_representation = 1;
  bool import_component_names = false;
  bool overwrite_colors = false;
  Rgba layer_color{0.0f, 115.0f / 255.0f, 46.0f / 255.0f, 1.0f};
  Rgba component_color{102.0f / 255.0f, 102.0f / 255.0f, 102.0f / 255.0f, 1.0f};
  Rgba trace_color{230.0f / 255.0f, 232.0f / 255.0f, 250.0f / 255.0f, 1.0f};
  std::int32_t default_cti = 100;
  // OdbLayer::thickness is in millimetres, so divide by 1000 when passing a value there: 10
  // becomes 0.01.
  std::uint32_t solder_mask_thickness = 10;    // micrometres
  std::uint32_t solder_paste_thickness = 150;  // micrometres
  std::uint32_t silk_screen_thickness = 10;    // micrometres
  // Empty means that no thickness was given, which is not the same as 0.
  std::optional<double> board_thickness;       // millimetres
  double min_layer_thickness = 0.001;
  double max_layer_thickness = 254.0;
};

using OdbSymbolTable = std::map<std::wstring, Features, KestUtil::CaseInsensitiveLess>;

// The job as read. Every file is addressed as `path` followed by a job-relative path.
struct OdbJob {
  std::wstring path;
  std::wstring error;
  std::wstring job_name;
  // Holds until the info file is read. It meets the 8.0 minimum set for UNITS, so an attribute
  // list read before then would not be refused for that key.
  OdbVersion version{8, 1};
  OdbUnits units = OdbUnits::Inch;
  OdbAttributeList attributes;
  std::vector<OdbFont> fonts;
  // Names compare without regard to case, so r10 and R10 are the same symbol.
  OdbSymbolTable symbols;
  // Step indices count positions in this vector, so inserting or erasing a step shifts the ones
  // after it.
  std::vector<OdbStep> steps;
  std::vector<OdbLayer> layers;
  std::map<std::int32_t, std::int32_t> drill_nets;
  OdbImportOptions options;
};

// These options are a separate copy from job.options; a change to one does not reach the other.
struct OdbParseResult {
  OdbJob job;
  OdbImportOptions options;  // the working options
};

// (layer name, layer type) -> (include flag, display name).
struct OdbLayerChoice {
  std::int32_t include = 0;
  std::wstring name;
};

// Keeps include flags and display names apart from the layers. An entry is found by the layer's
// current name and type, so changing either after insertion puts the entry out of reach.
class OdbLayerSelection {
 public:
  using Key = std::pair<std::wstring, OdbLayerType>;

  void insert_or_assign(const OdbLayer& layer, std::int32_t include, std::wstring name) {
    m_choices.insert_or_assign(Key{layer.name, layer.type}, OdbLayerChoice{include, std::move(name)});
  }
  bool contains(const OdbLayer& layer) const { return m_choices.count(Key{layer.name, layer.type}) != 0; }
  // Throws std::out_of_range for a layer without an entry.
  const std::wstring& at(const OdbLayer& layer) const { return m_choices.at(Key{layer.name, layer.type}).name; }
  // The reference stays valid while the entry exists, since map nodes do not move, but a later
  // insert_or_assign for the same layer changes what it shows.
  const OdbLayerChoice& choice(const OdbLayer& layer) const { return m_choices.at(Key{layer.name, layer.type}); }
  // Sorted by name and then type, not in the order of the job's layers.
  const std::map<Key, OdbLayerChoice>& choices() const { return m_choices; }

  std::wstring name;

 private:
  std::map<Key, OdbLayerChoice> m_choices;
};

}  // namespace KestECAD
