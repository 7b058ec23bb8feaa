#pragma once
// The whole state of one analysis: the model, the board data, the conductive element data,
// the domains with their configurations and contexts, the computation results, the
// ray-query scene, the stored visibility states, the view and selection, the standard tables
// of the contexts, the documentation report, the version numbers and the path filters.
//
// Members refer back to the session (the domains to the model, the view to the session), so
// a session is never copied or moved: it is held by std::unique_ptr.

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "KestECAD/src/Board/EdaMeshData.h"
#include "KestGeometry/src/Core/KestMesh.h"
#include "QuorlitexCore/src/IO/StandardTableFile.h"
#include "QuorlitexCore/src/Meta/ConductiveElementData.h"
#include "QuorlitexCore/src/Results/PathRecords.h"
#include "QuorlitexCore/src/Session/WorkflowSelection.h"
#include "QuorlitexCore/src/View/SessionView.h"
#include "QuorlitexCore/src/View/VisibilityState.h"
#include "electrics/src/Nets/DomainCollection.h"
#include "electrics/src/RayScene/MeshRayScene.h"

namespace KestElectrics {
class Config;
class Context;
}  // namespace KestElectrics

namespace QuorlitexCore {

// Keys the results and the saved path filter states of one domain and configuration.
struct DomainConfigKey {
  KestElectrics::DomainUid domain = 0;
  KestElectrics::ConfigUid config = 0;

  friend bool operator==(const DomainConfigKey&, const DomainConfigKey&) = default;
  // By domain, then configuration, each as an unsigned 32-bit number.
  friend bool operator<(const DomainConfigKey& a, const DomainConfigKey& b) {
    const auto ad = static_cast<std::uint32_t>(a.domain);
    const auto bd = static_cast<std::uint32_t>(b.domain);
    if (ad != bd) return ad < bd;
    return static_cast<std::uint32_t>(a.config) < static_cast<std::uint32_t>(b.config);
  }
};

// 64-bit FNV-1a of the four little-endian bytes of a value.
std::uint64_t fnv1a_64(std::uint32_t value);

// FNV-1a of the domain, exclusive or FNV-1a of (configuration + 1000) modulo 2^32.
struct DomainConfigKeyHash {
  std::size_t operator()(const DomainConfigKey& key) const;
};

// A name followed by fixed-size data, as the last import of mesh files handed it back.
struct MeshImportRecord {
  std::wstring name;
  std::vector<std::uint8_t> data;
};

// What a selection names; each pointer is null when not resolved. Valid until the domains,
// configurations or nets change.
struct ResolvedSelection {
  KestElectrics::Domain* domain = nullptr;
  KestElectrics::Config* config = nullptr;
  KestElectrics::Context* context = nullptr;
  const KestElectrics::ElectricEntity* source = nullptr;
  const KestElectrics::ElectricEntity* target = nullptr;
};

using EntityList = std::vector<const KestElectrics::ElectricEntity*>;

// Expands a list of entities of the domain's nets by the mode (see NetGroupMode).
EntityList expand_entities(const EntityList& entities, NetGroupMode mode,
                           const KestElectrics::DomainElectricNets& nets);

class Session {
 public:
  using ComputationResultsMap = std::map<DomainConfigKey, ComputationResults>;
  using PathFilterStatesMap =
      std::unordered_map<DomainConfigKey, std::vector<PathFilterState>, DomainConfigKeyHash>;
  using StandardTablesMap = std::unordered_map<KestElectrics::ContextUid, IO::StandardTables::V2::File>;

  // An empty session: no domains (edit domain current), no results, the default view.
  Session(std::int32_t session_version, ProductVersion product_version);
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;
  ~Session();

  // --- lookups ---
  ComputationResults* find_computation_results(const DomainConfigKey& key);
  const ComputationResults* find_computation_results(const DomainConfigKey& key) const;
  // The first context, in domain, configuration and context order, with the selection's
  // ContextUid. The selection must name an existing context.
  const KestElectrics::Context& find_context(const WorkflowSelection& selection) const;
  KestElectrics::Context& get_context(const WorkflowSelection& selection);
  KestElectrics::Domain& get_current_domain() { return m_domains.current_domain(); }
  KestElectrics::Domain& current_domain() { return m_domains.current_domain(); }
  const KestElectrics::Domain& current_domain() const { return m_domains.current_domain(); }
  int get_current_domain_index() const { return m_domains.current_index(); }
  // Stores the index only (used by the readers): nets are not assigned, the view stays.
  void set_current_domain_index(int index);
  const std::deque<KestElectrics::Domain>& get_domains() const { return m_domains.domains_const(); }
  std::deque<KestElectrics::Domain>& domains() { return m_domains.domains(); }
  KestElectrics::DomainCollection& domain_collection() { return m_domains; }
  const std::vector<VisibilityState>& get_visibility_states() const { return m_visibility_states; }

  // --- domain operations ---
  // Appends "New Domain" around the model box and makes it current; the view is unchanged.
  void add_domain();
  // Nothing while the global domain is current.
  void change_current_domain_type(KestElectrics::DomainType type);
  void set_exclude_for_current_domain(bool exclude);
  void set_global_nets_for_current_domain(bool uses_global_nets);
  // Erases the current added domain and makes the global domain current; the view stays.
  void remove_current_domain();
  // The global domain keeps its name.
  void rename_current_domain(const std::string& name);
  // Makes the domain current and selects it in the view (clearing the selection below it).
  void set_current_domain(int index);
  // One "Global Domain", current and selected.
  void reset_domains();
  // With `reset`, every domain discarded and a new global domain made; always the selection
  // below the domain cleared and the mode NetGroups.
  void set_use_single_domain(bool reset);

  // --- model and data ---
  // A new empty model; board data and stored visibility states emptied; default view state.
  void reset_model();
  // Drops the parts an old session file lists as deleted (after the reference check, which
  // may throw CoreOperationError) and renumbers the part indices behind them, in the part
  // records and in the combined mesh. Nothing happens for an empty set.
  void remove_deleted_parts(const std::set<int>& deleted);
  // Takes the data over and rebuilds the current domain's nets from it, one per element.
  void set_conductive_element_data(Meta::ConductiveElementData&& data);
  // Names the current domain's nets after the board nets whose copper they hold.
  void name_current_nets_after_ecad_nets();

  // --- selection ---
  ResolvedSelection resolve_selection(const WorkflowSelection& selection) const;
  EntityList get_selected_sources(const WorkflowSelection& selection) const;
  EntityList get_selected_targets(const WorkflowSelection& selection) const;

  // --- members, in declaration order ---
  KestGeometry::KestMesh m_model;
  KestECAD::EdaMeshData m_eda_mesh_data;
  Meta::ConductiveElementData m_conductive_element_data;
  KestElectrics::DomainCollection m_domains;
  ComputationResultsMap m_computation_results;
  KestElectrics::MeshRayScene m_ray_scene;
  // The combined-mesh scene of the last stored computation, for the next one to keep when
  // the mesh still gives the same triangles.
  KestElectrics::MeshRayScene m_computation_scene;
  std::vector<VisibilityState> m_visibility_states;
  SessionView m_session_view;
  StandardTablesMap m_standard_tables;
  std::vector<MeshImportRecord> m_mesh_import_records;
  std::vector<std::uint8_t> m_documentation_report;
  std::int32_t m_session_version;
  ProductVersion m_product_version;
  PathFilterStatesMap m_path_filter_states;
  PathFilterState m_path_filter_state;

 private:
  // The callback handed to the domains whenever they rebuild the current domain's nets.
  KestElectrics::DomainCollection::NamingCallback naming_callback();
  EntityList selected_entities(const WorkflowSelection& selection, bool targets) const;
};

// A new empty session of format version 80 and product version 3016.
std::unique_ptr<Session> create_session();

class SessionFactory {
 public:
  virtual ~SessionFactory() = default;
  virtual std::unique_ptr<Session> create() = 0;
};

class SessionFactoryImpl final : public SessionFactory {
 public:
  // As create_session.
  std::unique_ptr<Session> create() override;
};

}  // namespace QuorlitexCore
