#pragma once
// The state of one ODB++ import on the user-interface side: the converted job, the board
// being built, the component caches and the options; the status of outline operations.

#include <QString>

#include <array>
#include <climits>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "KestECAD/src/OdbImport/Parser/OdbJob.h"
#include "KestGeometry/src/Core/CadAssembly.h"
#include "KestGeometry/src/Core/KestMesh.h"
#include "QuorlitexGUI/src/Standalone/GUI/odbimport/OdbImportRecords.h"
#include "QuorlitexCore/src/Results/PathRecords.h"
#include "foundation/math/Matrix.h"

namespace KestECAD {
class EdaMeshData;
}
namespace QuorlitexCore {
class OptionsAccess;
}
namespace KestUtil {
class ProgressObserver;
}

namespace quorlitex {

class PrecomputedComponent;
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
  std::set<QString> problems;
  std::set<QString> unimplemented_features;
};

}  // namespace quorlitex
