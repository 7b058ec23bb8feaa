#include "electrics/src/Creepage/Engine/CreepageImpl.h"

#include "electrics/src/Entities/DomainElectricNets.h"
#include "foundation/progress/ProgressObserver.h"

namespace KestElectrics {

namespace {

const std::wstring kProgressText = L"Creepage";

}  // namespace

CreepageImpl::CreepageImpl(const KestGeometry::KestMesh& mesh, const MeshRayScene& scene,
                           const Domain& domain, const DomainElectricNets& nets,
                           std::unique_ptr<GalopPathFilter> filter,
                           std::unique_ptr<CreepageConfigurationAdapter> adapter,
                           const CreepageOptions& options, KestUtil::ProgressObserver& progress,
                           void* /*debug_record*/, const FactorClasses& classes)
    : m_state(mesh, classes, options.creepage_error),
      m_scene(&scene),
      m_domain(&domain),
      m_nets(&nets),
      m_reached_targets(std::move(filter)),
      m_progress(&progress),
      m_adapter(std::move(adapter)),
      m_options(options) {
  // Every path point still referred to by edge windows, queued work or terminals.
  m_garbage_collector = std::make_unique<PathPointsGarbageCollector>(
      m_state.path_points(), [this](const PathPointVisitor& visit) {
        const PathPointWalk edge_arrivals = [this](const PathPointVisitor& v) {
          for (const CreepageEdge& e : m_state.edges()) {
            for (const EdgeSegment& s : e.segments()) {
              for (const EdgeWindow& w : s.windows()) v(w.path_point);
            }
          }
        };
        m_state.events().for_each_path_point(edge_arrivals, m_state.terminals(), visit);
      });
  m_propagation_switches.fill(true);
  m_parameters.factor_classes = &m_state.factor_tables();
  m_parameters.creepage_error = options.creepage_error;
}

CreepageImpl::~CreepageImpl() = default;

bool CreepageImpl::cancelled() const { return m_progress->is_finished(); }

void CreepageImpl::set_maximum_distance(double distance) {
  m_parameters.maximum_distance = distance;
  m_parameters.compute_fan_angle_steps();
}

void CreepageImpl::initialize_surfaces() {
  m_facet_half_edges.clear();
  m_concave_facet_faces.clear();
}

bool CreepageImpl::propagate() {
  m_reached_targets.clear();
  m_settled_entities.clear();
  m_current_entity = -1;
  m_current_distance = 0.0;
  CreepageEventQueue& queue = m_state.events();
  queue.start(m_state.sources());
  while (queue.has_work()) {
    if (cancelled()) {
      m_state.reset();
      return false;
    }
    if (queue.launch_first()) {
      queue.pop_launch(queue.first_launch());
      continue;
    }
    process_event(queue.pop_event());
    m_garbage_collector->collect_if_due();
  }
  return true;
}

void CreepageImpl::process_event(const CreepageEvent& event) {
  m_current_entity = event.kind == 0 ? event.primary() : m_current_entity;
  m_current_distance = event.distance;
}

std::vector<ClearancePathRecord> CreepageImpl::pass_results() { return {}; }

void CreepageImpl::append_context_paths(std::vector<ClearancePathRecord>&& records,
                                        std::vector<ContextPath>& out) const {
  for (ClearancePathRecord& r : records) {
    if (r.segments.empty()) continue;
    out.push_back(ContextPath{r.distance, m_parameters.groove_width, std::move(r.segments)});
  }
}

ComputationResult CreepageImpl::run(const std::vector<ComputationRequest>& requests,
                                    const DistanceFactors& distance_factors) {
  for (std::size_t i = 0; i < distance_factors.size(); ++i) {
    m_parameters.distance_factors[i] = distance_factors[i];
  }
  const std::vector<SourceGroup> groups = build_source_groups(requests, *m_nets);
  if (groups.empty()) return {};

  progress().start_level(kProgressText, 0);
  initialize_surfaces();
  m_state.map_electric_edges(m_nets->nets());
  m_state.build_terminals(m_nets->nets());
  progress().start_level(kProgressText, static_cast<std::int32_t>(groups.size()));

  ComputationResult result;
  for (std::size_t i = 0; i < groups.size(); ++i) {
    const SourceGroup& group = groups[i];
    progress().set_progress(static_cast<std::int32_t>(i));
    m_state.clear_sources();
    for (const int s : group.source_nets) m_state.add_source(s);
    m_parameters.set_groove_width(group.groove_width);
    m_state.reset();
    m_state.set_targets(group.target_limits);
    // Nothing reached yet in this group: the previous group's record must not answer for it.
    m_reached_targets.clear();
    m_galop_pass = false;
    m_track_galop = !group.galop_targets.empty();
    // A group without targets has no limit to propagate to: both passes are skipped.
    if (group.target_limits.empty()) continue;
    set_maximum_distance(m_state.largest_target_limit());

    if (m_parameters.maximum_distance > 0.0) {
      if (!propagate()) return {};
      append_context_paths(pass_results(), result.paths);
    }

    std::map<int, double> galop;
    for (const int t : group.galop_targets) galop.emplace(t, 0.0);
    const std::map<std::int32_t, double> missed = m_reached_targets.unreached(galop);
    if (!missed.empty() && m_parameters.maximum_distance < group.galop_distance) {
      m_state.reset();
      m_state.set_targets(std::map<int, double>(missed.begin(), missed.end()));
      m_galop_pass = true;
      m_track_galop = true;
      set_maximum_distance(group.galop_distance);
      if (!propagate()) return {};
      append_context_paths(m_reached_targets.target_results(m_state.targets()), result.paths);
    }
  }
  progress().complete_level();
  result.requests = requests;
  return result;
}

ComputationPtr create_creepage(const KestGeometry::KestMesh& mesh, const MeshRayScene& scene,
                               const Domain& domain, std::unique_ptr<GalopPathFilter> filter,
                               const DomainElectricNets& nets, const CreepageOptions& options,
                               KestUtil::ProgressObserver& progress, void* debug_record,
                               const FactorClasses& classes) {
  // The adapter and the filter are owned by unique pointers until the engine takes them, so
  // a failing construction releases both.
  auto adapter = std::make_unique<CreepageConfigAdapterDummy>(&nets.nets());
  return ComputationPtr(new CreepageImpl(mesh, scene, domain, nets, std::move(filter),
                                         std::move(adapter), options, progress, debug_record,
                                         classes));
}

}  // namespace KestElectrics
