/*
 * Turns path lists stored with old configurations into current path results. convert_qxs2_results
 * walks the old domains, configurations and net pairs alongside the target's, matching them by
 * position, so the target's domains and configurations have to exist first. convert_paths builds
 * the path results, sending each custom view record through legacy_path_view and then
 * convert_qxs2_path_view, which lays the record's exceptions over a shared default visibility
 * state. restore_path_anchors rewrites path ends in the old records themselves, so it takes effect
 * only when run before the conversion copies their segments.
 */
#include "QuorlitexCore/src/IO/LegacyResultsConversion.h"

#include <algorithm>
#include <deque>
#include <limits>

#include "QuorlitexCore/src/IO/CheckedIndex.h"
#include "QuorlitexCore/src/IO/LegacyDecoders.h"
#include "QuorlitexCore/src/Results/PathStore.h"
#include "QuorlitexCore/src/Session/Session.h"
#include "QuorlitexCore/src/View/VisibilityStates.h"
#include "electrics/src/Configurations/Config.h"
#include "electrics/src/Domains/Domain.h"
#include "electrics/src/VirtualNets/VirtualNetQueries.h"
#include "foundation/text/TextDecoding.h"

namespace QuorlitexCore::IO {

namespace {

using KestElectrics::deprecated::Configuration;

// The old result list of pair (l, m) of a configuration.
const std::vector<QXS2_PairResult>& pair_results(const std::vector<std::vector<QXS2_PairResult>>& lists,
                                                 const Configuration& configuration, int l, int m) {
  // cell_index[l][m] holds a position in the flat `lists`, and each of the three lookups is
  // checked because the indices come from stored data. Callers here pass l < m.
  const std::vector<int>& row = checked_element(configuration.cell_index, l, kVectorSubscriptText);
  const int position = checked_element(row, m, kVectorSubscriptText);
  return checked_element(lists, position, kVectorSubscriptText);
}

// Component n, or the virtual net -n - 1 for a negative entry; components outside the state
// are skipped.
void set_listed_visible(VisibilityState& state, int item, bool visible) {
  // -1 is virtual net 0 and -3 is virtual net 2. Adding 1 before negating keeps the smallest int
  // in range, where negating it directly would overflow.
  if (item < 0) {
    state.set_virtual_net_visible(-(item + 1), visible);
  } else if (static_cast<std::size_t>(item) < state.components.size()) {
    state.set_component_visible(static_cast<std::size_t>(item), visible);
  }
}

void set_listed_transparent(VisibilityState& state, int item, bool transparent) {
  // Uses the numbering of set_listed_visible: with 4 components, 3 is applied, 4 is ignored and -2
  // means virtual net 1.
  if (item < 0) {
    state.set_virtual_net_transparent(-(item + 1), transparent);
  } else if (static_cast<std::size_t>(item) < state.components.size()) {
    state.set_component_transparent(static_cast<std::size_t>(item), transparent);
  }
}

// `automatic` belongs to the caller and is filled at the first custom view, so the default state
// is fetched at most once for all lists that share it. Path results are appended to `out`, while
// comment texts go straight into `results`.
void convert_paths(const Session& legacy, std::vector<PathResult>& out, ComputationResults& results,
                   const std::vector<QXS2_PairResult>& list, double groove_width,
                   std::optional<VisibilityState>& automatic) {
  for (const QXS2_PairResult& old : list) {
    // A path without segments yields no result, and its comments use up no ids.
    if (old.segments.empty()) continue;
    PathResult& result = out.emplace_back();
    result.product_version = ProductVersion{kLegacyProductVersion};
    result.path.length = old.distance;
    result.path.segments = old.segments;
    result.path.groove_width = groove_width;
    result.user_tag = legacy_user_tag(old.state);
    for (const QXS2_Comment& comment : old.comments) {
      PathComment& c = results.comments.emplace_back();
      c.author = comment.author;
      c.created = comment.date;
      c.text = comment.text;
      c.comment_flag = false;
      c.use_count = 1;
      // The path keeps only the id; the text stays in `results`. With next_comment_id at 5, two
      // comments get 5 and 6 and leave 7 for the next path, since the counter runs on across paths
      // and pairs.
      c.id = results.next_comment_id++;
      result.comment_ids.push_back(static_cast<std::uint32_t>(c.id));
    }
    // The two default view names only switch these flags on, and the rest of their records is
    // dropped. Other names become stored views.
    result.views.report_global_view = false;
    result.views.report_local_view = false;
    for (const QXS2_PathRecord& record : old.paths) {
      const LegacyPathView view = legacy_path_view(record);
      if (view.name == kLegacyAssemblyViewName) {
        result.views.report_global_view = true;
      } else if (view.name == kLegacyPathViewName) {
        result.views.report_local_view = true;
      } else {
        if (!automatic) automatic = get_visibility_state(legacy, VisibilityState::kDefault);
        result.views.views.push_back(convert_qxs2_path_view(view, *automatic));
      }
    }
  }
}

}  // namespace

LegacyPathView legacy_path_view(const QXS2_PathRecord& r) {
  LegacyPathView view;
  view.name = r.label;
  // Vector k takes three consecutive doubles: k = 2 reads geometry[6], [7] and [8].
  for (std::size_t k = 0; k < 4; ++k)
    view.camera[k] = {r.geometry[3 * k], r.geometry[3 * k + 1], r.geometry[3 * k + 2]};
  view.view_value = static_cast<std::uint32_t>(r.value_a);
  view.view_bytes = {r.flag_a, r.flag_b, r.flag_c};
  view.flags = r.value_d;
  view.visibility = r.list_a;
  view.transparency = r.list_b;
  view.cutting_axis = r.value_e;
  view.cutting_position = r.value_f;
  view.trailing_bytes = {r.flag_e, r.flag_f, r.flag_g};
  view.view_number = r.value_g;
  return view;
}

ViolationIndicator legacy_user_tag(int tag) {
  switch (tag) {
    case 1: return kTagOk;
    case 2: return kTagViolation;
    case 3: return kTagUnknown;
    default: return kViolationNone;
  }
}

// Works on a copy of `automatic`, which therefore stays unchanged for the next view, then replaces
// the cutting planes and applies flags and lists.
View3D::PathView convert_qxs2_path_view(const LegacyPathView& view, const VisibilityState& automatic) {
  View3D::PathView result;
  result.camera = {view.camera[0], view.camera[1], view.camera[2], view.camera[3]};
  result.visibility = automatic;
  // A stored 250000 becomes 2.5. The integer is converted to float first, so values beyond 2^24
  // may be rounded before the division.
  const float position = static_cast<float>(view.cutting_position) / 100000.0f;
  result.visibility.cutting_planes = make_cutting_plane_state(View3D::CuttingPlane(
      static_cast<KestElectrics::CuttingAxis>(view.cutting_axis), position, {0.0, 0.0, 0.0}, -1, std::string()));

  View3D::FeatureState& features = result.features;
  features.highlight_selected_path = view.trailing_bytes[1];
  features.focus_selected_path = view.trailing_bytes[2];
  features.path_window = view.trailing_bytes[0];
  features.path_window_zoom = static_cast<float>(view.view_number);
  features.view_features.projection = static_cast<KestElectrics::ProjectionType>(view.view_value);
  features.view_features.macro_mode = view.view_bytes[0];
  features.view_features.coordinate_axis = view.view_bytes[1];
  features.view_features.highlight = view.view_bytes[2];

  const bool hide_all = (view.flags & 1) != 0;
  // Bit 0 picks the base and the list names the exceptions: when set, components are hidden and
  // listed items shown; when clear, the automatic state stays and listed items are hidden. The
  // base has to come first, or hiding everything would undo the exceptions.
  if (hide_all) result.visibility.hide_all_components();
  for (int item : view.visibility) set_listed_visible(result.visibility, item, hide_all);
  const bool all_transparent = (view.flags & 2) != 0;
  // With flags = 2 and a list of {3}, all components turn transparent and component 3 is then made
  // opaque; with flags = 0 component 3 alone is made transparent.
  if (all_transparent) result.visibility.make_all_transparent();
  for (int item : view.transparency) set_listed_transparent(result.visibility, item, !all_transparent);

  result.name = KestUtil::utf8_to_wide_lenient(view.name);
  result.include_in_report = true;
  return result;
}

void convert_qxs2_paths(const Session& legacy, std::vector<PathResult>& out, ComputationResults& results,
                        const std::vector<QXS2_PairResult>& list, double groove_width) {
  // Lives for this one call, so the default state is fetched again for each list that holds a
  // custom view.
  std::optional<VisibilityState> automatic;
  convert_paths(legacy, out, results, list, groove_width, automatic);
}

void convert_qxs2_results(QXS2_Session& legacy, Session& target) {
  Session& old = *legacy.session;
  std::deque<KestElectrics::Domain>& old_domains = old.domains();
  std::optional<VisibilityState> automatic;
  for (std::size_t i = 0; i < old_domains.size(); ++i) {
    const KestElectrics::Domain& old_domain = old_domains[i];
    // Domains correspond by index; a target with fewer domains than the old session throws here.
    KestElectrics::Domain& domain = checked_element(target.domains(), static_cast<std::int64_t>(i), kDequeSubscriptText);
    const QXS2_DomainConfigurations& record =
        checked_element(legacy.domain_configurations, static_cast<std::int64_t>(i), kVectorSubscriptText);
    // Tested after the record lookup, so a missing record throws even for a domain that would be
    // skipped.
    if (!old_domain.has_valid_nets()) continue;
    domain.electric_nets().assign_to_mesh();

    // Pairs are counted over the old nets, whose indices also hold for the target because
    // convert_qxs2_nets keeps their order.
    const int n = static_cast<int>(old_domain.electric_nets_const().nets().size());
    auto config = domain.configs().begin();
    for (const Configuration& configuration : record.configurations) {
      if (config == domain.configs().end()) throw_bad_subscript(kVectorSubscriptText);
      // The iterator moves on before the has_results test, so a configuration without results
      // still uses up its counterpart and later ones stay aligned.
      KestElectrics::Config& current = *config++;
      if (!configuration.has_results) continue;
      const DomainConfigKey key{domain.uid(), current.uid()};
      target.m_path_filter_states[key].emplace_back();
      ComputationResults& results = target.m_computation_results[key];

      std::vector<PathResult> fresh;
      // Visits each unordered pair once and no net with itself: n = 3 gives (0,1), (0,2), (1,2),
      // and n below 2 gives none.
      for (int l = 0; l < n; ++l) {
        for (int m = l + 1; m < n; ++m) {
          // Clearance paths precede the creepage paths of the same pair in `fresh` and carry an
          // infinite groove width, as only creepage has a configured one.
          convert_paths(old, fresh, results, pair_results(configuration.clearance_results, configuration, l, m),
                        std::numeric_limits<double>::infinity(), automatic);
          const auto& creepage = pair_results(configuration.creepage_results, configuration, l, m);
          // Without creepage paths the pair's groove width is not looked up.
          if (creepage.empty()) continue;
          convert_paths(old, fresh, results, creepage, configuration.groove_width(l, m), automatic);
        }
      }
      WorkflowSelection selection;
      selection.domain = domain.uid();
      selection.config = current.uid();
      selection.net_group_mode = NetGroupMode::AsDefined;
      // Runs once per configuration, after the last pair, and hands over the whole list; with no
      // paths at all an empty list is stored.
      store_path_results(target, selection, std::move(fresh));
    }
  }
  // In an in-place conversion the report is already where it belongs.
  if (&old != &target) target.m_documentation_report = old.m_documentation_report;
}

void anchor_on_point_virtual_net(const Session& legacy, const std::vector<KestElectrics::ElectricNet>& nets,
                                 KestElectrics::EncodedPrimitive& primitive, const KestGeometry::Vec3& point) {
  const KestGeometry::KestMesh& mesh = legacy.m_model;
  const KestElectrics::VirtualNetRanges ranges = KestElectrics::VirtualNetRanges::of_nets(nets);
  const KestElectrics::DecodedPrimitive decoded = KestElectrics::primitive_kind(primitive, mesh, ranges);
  // The index check guards the m_faces access below; a primitive that is not a face keeps its
  // value.
  if (decoded.kind != KestElectrics::PrimitiveKind::Face || decoded.index >= mesh.m_faces.size()) return;
  if (mesh.m_faces[decoded.index].net_index() != -1) return;
  const int face = static_cast<int>(decoded.index);
  for (std::size_t i = 0; i < nets.size(); ++i) {
    const auto& virtual_nets = nets[i].virtual_net_list();
    for (std::size_t k = 0; k < virtual_nets.size(); ++k) {
      const KestElectrics::ElectricNetVirtualNet& v = virtual_nets[k];
      if (v.type != KestElectrics::VirtualNetType::Point || v.face != face) continue;
      const KestGeometry::Vec3 d = KestElectrics::point_position(v) - point;
      // Compares squared lengths, so the limit is a distance of 1e-4: an offset of 0.00005 gives
      // 2.5e-9 and matches, 0.0002 gives 4e-8 and does not.
      if (d.x * d.x + d.y * d.y + d.z * d.z > 1e-8) continue;
      // Only the primitive changes, not the point. The first match wins, so the lower net index
      // goes before the lower virtual net index.
      primitive = KestElectrics::virtual_net_primitive(mesh, ranges, static_cast<int>(i), static_cast<int>(k));
      return;
    }
  }
}

void restore_path_anchors(QXS2_Session& legacy) {
  Session& session = *legacy.session;
  std::deque<KestElectrics::Domain>& domains = session.domains();
  // Domains without a configuration record are left alone here, whereas convert_qxs2_results
  // throws for them.
  const std::size_t count = std::min(domains.size(), legacy.domain_configurations.size());
  for (std::size_t i = 0; i < count; ++i) {
    KestElectrics::Domain& domain = domains[i];
    if (!domain.has_valid_nets()) continue;
    domain.electric_nets().assign_to_mesh();
    const auto& nets = domain.electric_nets_const().nets();
    for (Configuration& configuration : legacy.domain_configurations[i].configurations) {
      // Goes through the flat lists directly, since no pair indices are needed to fix path ends.
      for (std::vector<QXS2_PairResult>& list : configuration.creepage_results) {
        for (QXS2_PairResult& path : list) {
          // front() and back() are undefined on an empty vector. With a single segment both refer
          // to the same one, whose start and end are handled separately.
          if (path.segments.empty()) continue;
          QXS2_Segment& first = path.segments.front();
          anchor_on_point_virtual_net(session, nets, first.start_primitive, first.start);
          QXS2_Segment& last = path.segments.back();
          anchor_on_point_virtual_net(session, nets, last.end_primitive, last.end);
        }
      }
    }
  }
}

}  // namespace QuorlitexCore::IO
