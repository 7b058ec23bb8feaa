#pragma once
// The state of one ODB++ import on the user-interface side: the converted job, the board
// being built, the component caches and the options; the status of outline operations.

#include <QString>

#include <array>
#include <climits>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "KestECAD/src/Board/Builder/BoardRecords.h"
#include "KestECAD/src/OdbImport/Parser/OdbJob.h"
#include "KestGeometry/src/Core/CadAssembly.h"
#include "KestGeometry/src/Core/KestMesh.h"
#include "QuorlitexGUI/src/Standalone/GUI/odbimport/OdbImportRecords.h"
#include "QuorlitexCore/src/Results/PathRecords.h"
#include "foundation/math/BoundingBox.h"
#include "foundation/math/Matrix.h"

namespace KestECAD {
class EdaMeshData;
struct OdbLoaderResult;
}
namespace QuorlitexCore {
class OptionsAccess;
}
namespace KestUtil {
class ProgressObserver;
}

namespace quorlitex {

class PrecomputedComponent;

// Outlines one list (a layer's features, its drills, its outline) may gather over its
// features, step copies and user symbols; the feature that passes it fails. Far above the
// pads and traces of real layers, far below what would exhaust memory.
inline constexpr std::size_t kMostListOutlines = 1000000;
class ComponentFileCache;

// 0 handled, -1 tolerated, INT_MAX not set, otherwise the line of the offending record.
class FeatureStatus {
 public:
  static constexpr std::int32_t handled = 0;
  static constexpr std::int32_t tolerated = -1;
  static constexpr std::int32_t unset = INT_MAX;

  FeatureStatus() = default;
  FeatureStatus(std::int32_t value) : m_value(value) {}  // NOLINT: a status is its value

  std::int32_t value() const { return m_value; }
  // Not handled; unless strict, a tolerated status counts as handled.
  bool failed(bool strict) const { return m_value != handled && (strict || m_value != tolerated); }
  bool operator==(const FeatureStatus& other) const { return m_value == other.m_value; }

 private:
  std::int32_t m_value = unset;
};

std::wostream& operator<<(std::wostream& stream, const FeatureStatus& status);

// Components of one definition share a mesh part. The package name and the component name
// are carried, not compared.
struct ComponentDefinitionKey {
  std::uint64_t step = 0;
  std::uint64_t package = 0;
  std::wstring package_name;
  std::wstring distinguishing_name;
  std::optional<std::wstring> component_name;
  const PrecomputedComponent* precomputed = nullptr;
  bool mirror = false;

  bool operator<(const ComponentDefinitionKey& other) const;
  bool operator==(const ComponentDefinitionKey& other) const;
};

// One placed component; ordered by layer, step copy, placement and component number.
struct ComponentInstance {
  std::uint64_t layer = 0;
  std::uint64_t step_copy = 0;
  std::uint64_t placement = 0;
  std::uint64_t component = 0;
  std::vector<std::array<double, 4>> pin_boxes;
  KestMath::Matrix4x4 matrix;
  std::int32_t mesh_component = -1;

  bool operator<(const ComponentInstance& other) const;
};

class ODBInternal {
 public:
  // Neither pointer is owned.
  ODBInternal(KestECAD::EdaMeshData* eda, KestUtil::ProgressObserver* observer);
  ODBInternal(const ODBInternal&) = delete;
  ODBInternal& operator=(const ODBInternal&) = delete;
  ~ODBInternal();

  // The value of the record attribute whose name the attribute-name table gives once
  // (ignoring case); nothing when the name is missing or repeated, when no attribute text
  // starts with "<number>=" or when the rest is no number.
  static std::optional<double> attribute_double(const QString& name,
                                                const std::vector<AttributeLookupEntry>& names,
                                                const std::vector<QString>& attributes);
  static std::optional<int> attribute_int(const QString& name, const std::vector<AttributeLookupEntry>& names,
                                          const std::vector<QString>& attributes);

  // Component files come from the components folder of `options` (not owned, must outlive
  // this); the import options' matching entries say which file stands for which component.
  void use_component_files(const QuorlitexCore::OptionsAccess& options);
  // The cached component for the names (letter case ignored); null without a match, without
  // `use_component_files`, or when the file does not load.
  const PrecomputedComponent* component_file_for(const std::wstring& footprint_name, const std::wstring& part_name);
  std::unique_ptr<PrecomputedComponent> load_component_file(const KestECAD::ComponentMatching& entry) const;
  // Merges the component into the board mesh's last part; status 0.
  int apply_component_file(int& status, const PrecomputedComponent* component);

  // --- feature outlines (lengths in millimetres unless said otherwise) ---

  // The shape of a pad's symbol round the origin. A standard symbol is built in thousandths
  // of its unit and leaves `symbol_units` set; a user symbol clears it and is built in
  // millimetres. An unknown name logs "Invalid Symbol: " and fails with the symbol's line.
  FeatureStatus& parse_standard_symbol(FeatureStatus& status, const SymbolReference& symbol, bool& symbol_units,
                                       KestECAD::OutlineList& outlines, KestECAD::ElementList& elements);

  // The outlines of a features list. With a drill kind (0 drill, 1 rout) every outline
  // becomes a hole of that kind whose CTI follows the ".drill" attribute.
  FeatureStatus& add_features(FeatureStatus& status, const FeaturesFile& file, KestECAD::OutlineList& outlines,
                              KestECAD::ElementList& elements, std::optional<int> drill_kind = std::nullopt);
  FeatureStatus& add_line_feature(FeatureStatus& status, const FeaturesLine& line, const SymbolReference& symbol,
                                  bool inch, KestECAD::OutlineList& outlines, KestECAD::ElementList& elements);
  FeatureStatus& add_arc_feature(FeatureStatus& status, const FeaturesArc& arc, const SymbolReference& symbol,
                                 bool inch, KestECAD::OutlineList& outlines, KestECAD::ElementList& elements);
  FeatureStatus& add_text_feature(FeatureStatus& status, const FeaturesText& text, bool inch,
                                  KestECAD::OutlineList& outlines, KestECAD::ElementList& elements);
  FeatureStatus& add_surface_outlines(FeatureStatus& status, const FeaturesSurface& surface, bool inch,
                                      KestECAD::OutlineList& outlines, KestECAD::ElementList& elements);
  FeatureStatus& fill_outline_from_contour(FeatureStatus& status, const std::vector<SurfaceContourPoint>& contour,
                                           bool inch, KestECAD::Outline& outline, bool& island,
                                           KestECAD::ElementList& elements);

  // --- placed features and packages ---

  // Moves outlines and arc centres from the given positions by the placement; a mirrored
  // placement reverses the outlines, keeping their arc flags.
  static void apply_placement(KestECAD::OutlineList& outlines, KestECAD::ElementList& elements,
                              std::size_t first_outline, std::size_t first_element, const LayerStepEntry& placement);
  FeatureStatus& add_repeated_features(FeatureStatus& status, const LayerStepData& data, std::int32_t cti_default,
                                       int drill_kind, KestECAD::OutlineList& outlines,
                                       KestECAD::ElementList& elements);
  FeatureStatus& add_placed_features(FeatureStatus& status, const MatrixLayer& layer, const LayerStepData& data,
                                     std::int32_t cti, KestECAD::OutlineList& outlines,
                                     KestECAD::ElementList& elements);
  // Status 1 when the profiles do not qualify (nothing appended).
  FeatureStatus& add_layer_profile(FeatureStatus& status, const LayerStepData& data, std::int32_t cti,
                                   KestECAD::OutlineList& outlines, KestECAD::ElementList& elements);
  FeatureStatus& add_package_outlines(FeatureStatus& status, const EdaData& eda_data, EdaFootprint& footprint,
                                      std::int32_t cti, bool pins, bool mirror, KestECAD::OutlineList& outlines,
                                      KestECAD::ElementList& elements);
  // One box (minimum x, minimum y, maximum x, maximum y) per pin; empty pins give the empty box.
  FeatureStatus& collect_pin_boxes(FeatureStatus& status, std::vector<std::array<double, 4>>& boxes,
                                   const EdaData& eda_data, const EdaFootprint& footprint, bool mirror);

  // --- board load ---

  // load, then finalize; on success the board mesh, its assembly nodes and an empty name
  // set go into the result. False (the result untouched) on failure or cancellation.
  bool run(KestECAD::OdbLoaderResult& result);
  // The board of the job: layer slabs with their copper, mask, paste and silk screen layers
  // and components as mesh parts, the board's assembly nodes and ECAD records. False when
  // the load fails or is cancelled.
  bool load();
  // Marks, names, nets and holes of the loaded board; false when it has no geometry.
  bool finalize();

  KestECAD::EdaMeshData* eda = nullptr;
  KestGeometry::KestMesh mesh{QuorlitexCore::kSessionFormatVersion};
  std::vector<KestGeometry::AssemblyNode> assembly_nodes;
  std::uint32_t board_number = 0;
  std::uint32_t first_new_part = 0;
  std::uint32_t first_new_component = 0;
  std::uint32_t first_new_net = 0;
  std::uint32_t first_new_class = 0;
  KestUtil::ProgressObserver* observer = nullptr;

  // The converted job.
  QString job_name;
  std::int32_t version_major = 8;
  std::int32_t version_minor = 1;
  bool inch = true;
  AttributeList job_attributes;
  std::vector<OdbFont> fonts;
  UserSymbolMap symbols;
  std::vector<OdbStep> steps;
  std::vector<MatrixLayer> layers;

  std::int32_t pin_counter = 0;
  std::map<ComponentDefinitionKey, std::int32_t> definition_cache;  // mesh part, -1 until made
  // Component files of the detailed representation; made by `use_component_files`.
  std::unique_ptr<ComponentFileCache> component_file_cache;
  std::map<std::int32_t, std::int32_t> drill_nets;  // negative drill net -> net it had
  std::set<ComponentInstance> plain_instances;
  std::set<ComponentInstance> file_instances;
  KestECAD::OdbImportOptions import_options;
  double curve_error = 0.03;
  double detail_threshold = 0.0;
  // Outlines one features list may gather (see FeatureHandling.cpp); lowered only where a
  // smaller board is wanted.
  std::size_t most_list_outlines = kMostListOutlines;
  std::set<QString> problems;
  std::set<QString> unimplemented_features;
  // While set, add_features records for every outline that a feature of `traced_file` adds the
  // feature's line in `traced_lines` (at the outline's position), so that warnings can name it.
  const FeaturesFile* traced_file = nullptr;
  std::vector<std::int32_t>* traced_lines = nullptr;
  // User symbols being expanded: one that reaches itself again fails instead of recursing.
  std::set<QString, CaseInsensitiveNameLess> expanding_symbols;
  std::size_t expansion_start = 0;  // outline count when the outermost user symbol began
  // The user symbol's features file that holds the line of the last failed expansion; empty
  // when that line lies in the file that named the outermost symbol.
  QString failed_symbol_file;

  // --- finalization ---

  // The extent of the board surfaces of one id: a cylinder (radius and axis point) while
  // every surface of the id is the same cylinder, else the largest double in both.
  struct CylinderBounding {
    bool set = false;
    double radius = std::numeric_limits<double>::max();
    std::array<double, 3> axis_point{std::numeric_limits<double>::max(), std::numeric_limits<double>::max(),
                                     std::numeric_limits<double>::max()};
    KestMath::BoundingBox box;

    bool is_cylinder() const { return radius != std::numeric_limits<double>::max(); }
  };
  using HoleMap = std::map<std::int32_t, CylinderBounding>;

  // The id of the one hole entry that the query meets; -1 for none or several.
  static std::int32_t match_hole(const HoleMap& holes, const CylinderBounding& query);
};

}  // namespace quorlitex
