/*
 * Reads and writes the view part of a session: visibility states with their cutting planes, then
 * the stored selection. The fields carry no tags, so a reader must take them in the order and
 * widths the writer used, and the archive version decides which ones exist. Older selection
 * layouts are read through and reduced to the current one. The reader then looks up the selected
 * domain in the session, so the domains must be loaded before this block.
 */
#include "QuorlitexCore/src/IO/ViewStateBlock.h"

#include <cstdint>
#include <optional>

#include "QuorlitexCore/src/IO/GeometryRecords.h"
#include "QuorlitexCore/src/Session/Session.h"
#include "QuorlitexCore/src/View/VisibilityState.h"

namespace KestUtil {

// Explicit specialisations have to be declared before the first use that would instantiate them,
// so these stand ahead of the readers.
template <>
struct TypeName<QuorlitexCore::Visibility> : NamedAs<"struct QuorlitexCore::Visibility"> {};
template <>
struct TypeName<QuorlitexCore::VisibilityState> : NamedAs<"class QuorlitexCore::VisibilityState"> {};
template <>
struct TypeName<QuorlitexCore::View3D::CuttingPlane>
    : NamedAs<"struct QuorlitexCore::View3D::CuttingPlane"> {};
template <>
struct TypeName<QuorlitexCore::View3D::CuttingPlaneCoordinateSystem>
    : NamedAs<"struct QuorlitexCore::View3D::CuttingPlaneCoordinateSystem"> {};
template <>
struct TypeName<QuorlitexCore::CuttingPlaneSnapshot>
    : NamedAs<"struct QuorlitexCore::CuttingPlaneSnapshot"> {};
template <>
struct TypeName<KestElectrics::CuttingAxis> : NamedAs<"enum KestElectrics::CuttingAxis"> {};
template <>
struct TypeName<QuorlitexCore::NetGroupMode> : NamedAs<"enum QuorlitexCore::NetGroupMode"> {};
template <>
struct TypeName<QuorlitexCore::WorkflowSelection>
    : NamedAs<"struct QuorlitexCore::WorkflowSelection"> {};
template <>
struct MinEncodedSize<QuorlitexCore::View3D::CuttingPlaneCoordinateSystem>
    : std::integral_constant<std::size_t, 72> {};

template <class Archive>
struct Serializer<QuorlitexCore::View3D::CuttingPlaneCoordinateSystem, Archive> {
  template <class V>
  void operator()(V& c, Archive& archive) const {
    serialize_fields(c, archive, c.first, c.second, c.third);
  }
};

template <>
struct TypeName<QuorlitexCore::SessionView> : NamedAs<"class QuorlitexCore::SessionView"> {};

}  // namespace KestUtil

namespace QuorlitexCore::IO {

namespace {

using records_detail::transfer;

bool stopped() { return KestUtil::detail::transfer_state.stopped; }

// The 6 is one entry as written below: 4 bytes of index and 1 for each flag. resize keeps existing
// entries, whose fields are then overwritten in place.
void read_visibilities(std::vector<Visibility>& list, BlockInputArchive& a) {
  const std::size_t count = records_detail::read_u32_count<std::vector<Visibility>>(a, 6, list.size());
  list.resize(count);
  for (Visibility& v : list) {
    // The signed index travels as an unsigned value: -1 is stored as 4294967295 and becomes -1
    // again.
    std::uint32_t id = static_cast<std::uint32_t>(v.index);
    transfer(id, a);
    v.index = static_cast<std::int32_t>(id);
    transfer(v.visible, a);
    transfer(v.transparent, a);
    KestUtil::check_stream<Visibility>(a);
  }
  KestUtil::check_stream<std::vector<Visibility>>(a);
}

void write_visibilities(const std::vector<Visibility>& list, BlockOutputArchive& a) {
  KestUtil::detail::write_count(list, a);
  for (const Visibility& v : list) {
    transfer(static_cast<std::uint32_t>(v.index), a);
    transfer(v.visible, a);
    transfer(v.transparent, a);
  }
}

void write_cutting_plane(const View3D::CuttingPlane& p, BlockOutputArchive& a) {
  transfer(p.axis, a);
  transfer(p.position, a);
  transfer(p.normal, a);
  transfer(std::int32_t{p.coordinate_system}, a);
  transfer(p.name, a);
  transfer(p.hidden, a);
}

// Works on a copy of the stored selection and sets it as a whole at the end. If the transfer has
// already stopped, the view keeps its selection.
void read_selection(SessionView& view, int version, BlockInputArchive& a) {
  if (stopped()) return;
  WorkflowSelection s = view.stored_selection();
  if (version >= kSelectionWithExtrasFormat) {
    transfer(s.domain, a);
    transfer(s.config, a);
    transfer(s.context, a);
    // Versions below kSelectionFormat carry two further optional values. They are read and dropped
    // so that the next field starts at the right byte.
    if (version < kSelectionFormat) {
      std::optional<KestElectrics::ContextUid> dropped;
      transfer(dropped, a);
    }
    transfer(s.source, a);
    if (version < kSelectionFormat) {
      std::optional<KestElectrics::ElectricEntityId> dropped;
      transfer(dropped, a);
    }
    transfer(s.net_group_mode, a);
    transfer(s.altitude_index, a);
  } else {
    WorkflowSelection scratch;
    scratch.net_group_mode = NetGroupMode::AsDefined;
    // Three full records follow one another. Each is read into scratch, so domain, config, source
    // and group mode come from the third, but the context comes from the second: contexts A, B, C
    // give B. The extra entity id is read just to keep the position. This layout has no altitude
    // index, hence the reset.
    for (int record = 0; record < 3; ++record) {
      std::optional<KestElectrics::ElectricEntityId> second;
      transfer(scratch.domain, a);
      transfer(scratch.config, a);
      transfer(scratch.context, a);
      transfer(scratch.source, a);
      transfer(second, a);
      transfer(scratch.net_group_mode, a);
      KestUtil::check_stream<SessionView>(a);
      if (record == 1) s.context = scratch.context;
    }
    s.domain = scratch.domain;
    s.config = scratch.config;
    s.source = scratch.source;
    s.net_group_mode = scratch.net_group_mode;
    s.altitude_index.reset();
  }
  view.set_stored_selection(s);
  KestUtil::check_stream<WorkflowSelection>(a);
}

}  // namespace

void read_cutting_plane(View3D::CuttingPlane& p, BlockInputArchive& a) {
  transfer(p.axis, a);
  transfer(p.position, a);
  // Older archives hold just axis and position, and the other fields keep the values p came with.
  if (a.version >= kCuttingPlaneFormat) {
    transfer(p.normal, a);
    transfer(p.coordinate_system, a);
    transfer(p.name, a);
    transfer(p.hidden, a);
  }
  KestUtil::check_stream<View3D::CuttingPlane>(a);
}

void read_visibility_state(VisibilityState& state, BlockInputArchive& a) {
  transfer(state.name, a);
  transfer(state.type, a);
  read_visibilities(state.components, a);
  read_visibilities(state.virtual_nets, a);
  if (a.version >= kCuttingPlaneFormat) {
    auto& planes = state.cutting_planes.planes;
    // The sum, 45 bytes, is the least a plane takes: axis 4, position 8, normal 24, coordinate
    // system 4, the length of an empty name 4, hidden 1.
    planes.resize(records_detail::read_u32_count<std::vector<View3D::CuttingPlane>>(
        a, 4 + 8 + 24 + 4 + 4 + 1, planes.size()));
    for (auto& p : planes) read_cutting_plane(p, a);
    KestUtil::check_stream<std::vector<View3D::CuttingPlane>>(a);
    transfer(state.cutting_planes.coordinate_systems, a);
    KestUtil::check_stream<CuttingPlaneSnapshot>(a);
  }
  KestUtil::check_stream<VisibilityState>(a);
}

// There is no version test here: planes go out in full, so the archive's version must be at least
// kCuttingPlaneFormat for read_visibility_state to take them back.
void write_visibility_state(const VisibilityState& state, BlockOutputArchive& a) {
  transfer(state.name, a);
  transfer(state.type, a);
  write_visibilities(state.components, a);
  write_visibilities(state.virtual_nets, a);
  KestUtil::detail::write_count(state.cutting_planes.planes, a);
  for (const auto& p : state.cutting_planes.planes) write_cutting_plane(p, a);
  transfer(state.cutting_planes.coordinate_systems, a);
}

void read_view_state_block(Session& session, BlockInputArchive& archive) {
  auto& states = session.m_visibility_states;
  // The 16 bytes cover an empty name, the type and two empty lists. Cutting planes are not
  // counted, as older versions lack them.
  states.resize(records_detail::read_u32_count<std::vector<VisibilityState>>(
      archive, 4 + 4 + 4 + 4, states.size()));
  for (VisibilityState& s : states) read_visibility_state(s, archive);
  KestUtil::check_stream<std::vector<VisibilityState>>(archive);
  read_selection(session.m_session_view, archive.version, archive);
  // The selection names a domain by uid, while the session wants a position. Without a match the
  // current index stays as it is.
  if (const auto& domain = session.m_session_view.get_selected_domain()) {
    const auto& domains = session.get_domains();
    for (std::size_t i = 0; i < domains.size(); ++i)
      if (domains[i].uid() == *domain) {
        session.set_current_domain_index(static_cast<int>(i));
        break;
      }
  }
}

void write_view_state_block(const Session& session, BlockOutputArchive& archive) {
  VectorOutputStream::Window window(*archive.stream);
  const auto& states = session.get_visibility_states();
  KestUtil::detail::write_count(states, archive);
  for (const VisibilityState& s : states) write_visibility_state(s, archive);
  // Below kSelectionFormat the output ends after the visibility states. The fields that follow
  // must keep the order in which read_selection takes them.
  if (archive.version < kSelectionFormat) return;
  const WorkflowSelection s = session.m_session_view.stored_selection();
  transfer(s.domain, archive);
  transfer(s.config, archive);
  transfer(s.context, archive);
  transfer(s.source, archive);
  transfer(s.net_group_mode, archive);
  transfer(s.altitude_index, archive);
}

}  // namespace QuorlitexCore::IO
