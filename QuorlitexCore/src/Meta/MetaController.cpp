/*
 * Changes what a session's model consists of: merges in other content, swaps one element for
 * another, removes elements, and rebuilds the electric nets from the combined mesh. An addition
 * runs under a guard holding the extents taken beforehand, and a failure truncates the session
 * back to them. A replacement chains one addition, a placement and a removal, and keeps full
 * copies for the way back. Model, board data and visibility states share component numbers, so
 * they have to change together. The geometry work goes through ModelEditing, whose product version
 * stands at the end.
 */
#include "QuorlitexCore/src/Meta/MetaController.h"

#include <xmmintrin.h>

#include <algorithm>
#include <future>
#include <stdexcept>
#include <system_error>

#include "KestECAD/src/Board/AppendedElements.h"
#include "QuorlitexCore/src/Core/CoreOperationException.h"
#include "QuorlitexCore/src/Session/OptionsAccess.h"
#include "QuorlitexCore/src/Session/Session.h"
#include "QuorlitexCore/src/View/VisibilityStates.h"
#include "electrics/src/Domains/Domain.h"
#include "foundation/threads/HelperThreads.h"

namespace QuorlitexCore::Meta {

namespace {

// The pointer leads into the observer's own cancel state, so the observer must outlive the
// operation that is given the flag. A cancel set while the operation runs is visible through it.
KestGeometry::CancelFlag cancel_flag(KestUtil::ProgressObserver& observer) {
  return &observer.cancel_state().cancelled;
}

// Called between steps, because a step may return normally although the flag has been set
// meanwhile. The exception unwinds through the caller's guard, which undoes the work so far.
void throw_if_cancelled(KestUtil::ProgressObserver& observer) {
  if (observer.cancel_state().is_cancelled()) throw CoreOperationCancelled();
}

// A failed model operation: cancelled when the flag is set, else an error.
void throw_failure(KestUtil::ProgressObserver& observer) {
  // The flag is looked at first, so that a step that broke off because of a cancel is reported as
  // cancelled and not as an error.
  throw_if_cancelled(observer);
  throw CoreOperationError();
}

// Armed with a snapshot of the session's extents; restores them unless dismissed.
KestUtil::ScopeGuard rollback_guard(Session& session) {
  // The snapshot is taken by the capture, at the moment the guard is made, so the guard has to
  // exist before the first change. It points to the session, which must outlive the guard.
  return KestUtil::ScopeGuard(
      [snapshot = MeshExtentSnapshot::take(session)] { snapshot.restore(); });
}

// Erases the tail instead of resizing, which would demand a default constructor of T. A list
// already at or below the count stays as it is.
template <class T>
void truncate(std::vector<T>& list, std::size_t count) {
  if (list.size() > count) list.erase(list.begin() + static_cast<std::ptrdiff_t>(count), list.end());
}

// A set iterates in ascending order, so the smallest indices stay. This undoes an addition as long
// as added indices lie above the earlier ones: {0, 2, 5}, recorded with size 3 and grown to {0, 2,
// 5, 8, 9}, goes back to {0, 2, 5}.
void keep_first(std::set<int>& set, std::size_t count) {
  if (set.size() <= count) return;
  auto from = set.begin();
  std::advance(from, static_cast<std::ptrdiff_t>(count));
  set.erase(from, set.end());
}

// Drops the entries of removed components and renumbers the rest in their order.
void remove_component_entries(VisibilityState& state, const std::set<int>& removed) {
  // The entries must stand in component order, since the new numbers come from their position:
  // with entries 0, 1, 2, 3 and component 1 removed, the remaining 0, 2, 3 become 0, 1, 2.
  std::erase_if(state.components, [&](const Visibility& v) { return removed.count(v.index) != 0; });
  std::int32_t next = 0;
  for (Visibility& v : state.components) v.index = next++;
}

// The mesh back in state 2 without its combined mesh; a ray scene over the combined mesh
// goes back to the part meshes.
void drop_combined_mesh(Session& session) {
  // The combined mesh has to go before the rebuild below, which is called with the same true as a
  // build over the combined mesh and falls back to the parts because that mesh is gone.
  session.m_model.drop_compact_mesh();
  KestElectrics::MeshRayScene& scene = session.m_ray_scene;
  if (scene.is_built() && scene.uses_compact_mesh()) scene.build(session.m_model, true);
}

// The upper bound is the size of the list that belongs to the kind, so an empty list accepts no
// index. A kind outside the three enumerators falls through to the last return and is refused.
bool valid_element(const KestGeometry::KestMesh& mesh, AssemblyElement element) {
  if (element.index < 0) return false;
  const auto index = static_cast<std::size_t>(element.index);
  switch (element.kind) {
    case AssemblyElement::Kind::Component:
      return index < mesh.m_components.size();
    case AssemblyElement::Kind::Part:
      return index < mesh.m_parts.size();
    case AssemblyElement::Kind::Assembly:
      return index < mesh.m_assemblies.size();
  }
  return false;
}

}  // namespace

// Lists that are undone by cutting their end are recorded by size alone; sets and tables that may
// change anywhere are copied whole. Each assembly gets three sizes, because restore() also trims
// the assemblies that stay.
MeshExtentSnapshot MeshExtentSnapshot::take(Session& session) {
  const KestGeometry::KestMesh& mesh = session.m_model;
  MeshExtentSnapshot s;
  s.session = &session;
  s.eda = &session.m_eda_mesh_data;
  s.assembly_count = mesh.m_assemblies.size();
  for (const KestGeometry::KestAssembly& assembly : mesh.m_assemblies) {
    s.children_counts.push_back(assembly.children().size());
    s.part_set_sizes.push_back(assembly.m_part_indices.size());
    s.component_set_sizes.push_back(assembly.m_component_indices.size());
  }
  s.part_count = mesh.m_parts.size();
  s.component_count = mesh.m_components.size();
  s.excluded_components = mesh.m_excluded_components;
  s.component_pairs = mesh.m_cemented_components;
  s.eda_class_count = s.eda->net_classes.size();
  s.eda_net_count = s.eda->nets.size();
  s.eda_drill_count = s.eda->drills.size();
  s.eda_layer_count = s.eda->layers.size();
  s.invalid_parts = mesh.m_invalid_parts;
  s.sheet_parts = mesh.m_sheet_parts;
  s.global_surface_table = mesh.m_global_surfaces;
  s.mesh_state = mesh.m_current_state;
  return s;
}

// Works on the live session through the stored pointers and can run without having anything to
// cut. The ray scene and the visibility states are not part of the snapshot and stay untouched.
void MeshExtentSnapshot::restore() const {
  KestGeometry::KestMesh& mesh = session->m_model;
  // Added assemblies go first, so that the loop meets those known to the snapshot, whose position
  // i still matches the recorded sizes.
  truncate(mesh.m_assemblies, assembly_count);
  for (std::size_t i = 0; i < mesh.m_assemblies.size() && i < children_counts.size(); ++i) {
    KestGeometry::KestAssembly& assembly = mesh.m_assemblies[i];
    truncate(assembly.children_mutable(), children_counts[i]);
    keep_first(assembly.m_part_indices, part_set_sizes[i]);
    keep_first(assembly.m_component_indices, component_set_sizes[i]);
  }
  if (mesh.m_parts.size() > part_count)
    mesh.m_parts.erase(mesh.m_parts.begin() + static_cast<std::ptrdiff_t>(part_count), mesh.m_parts.end());
  truncate(mesh.m_components, component_count);
  mesh.m_excluded_components = excluded_components;
  mesh.m_cemented_components = component_pairs;
  truncate(eda->net_classes, eda_class_count);
  truncate(eda->nets, eda_net_count);
  truncate(eda->drills, eda_drill_count);
  truncate(eda->layers, eda_layer_count);
  mesh.m_invalid_parts = invalid_parts;
  mesh.m_sheet_parts = sheet_parts;
  mesh.m_global_surfaces = global_surface_table;
  mesh.m_current_state = mesh_state;
  // Snapshots of the imports added since are keyed at or past the recorded assembly count.
  std::erase_if(mesh.m_state3_meshes, [this](const auto& entry) {
    // With 3 assemblies recorded, the entries keyed 3 and 4 go and 0 to 2 stay. A negative key
    // stays too: it is tested before the cast, which would turn it into a huge number.
    return entry.first >= 0 && static_cast<std::size_t>(entry.first) >= assembly_count;
  });
}

// Collects everything that goes along with the element while the mesh is still unchanged, then
// removes it from the board data, the model and the visibility states in that order. The indices
// in all three sets are those before the removal.
int remove_element(Session& session, AssemblyElement element, ModelEditing& editing) {
  KestGeometry::KestMesh& mesh = session.m_model;
  try {
    // Thrown inside the try, so an invalid element ends as result 2 just like a failed removal.
    // Exceptions not derived from std::runtime_error pass on to the caller.
    if (!valid_element(mesh, element)) throw std::runtime_error("Remove failed");
    const std::set<int> elements{element.index};
    std::set<int> components;
    std::set<int> parts;
    std::set<int> assemblies;
    switch (element.kind) {
      case AssemblyElement::Kind::Component: {
        KestGeometry::ComponentRemovalClosure closure = mesh.components_removal_closure(elements);
        components = elements;
        parts = std::move(closure.parts);
        assemblies = std::move(closure.assemblies);
        break;
      }
      case AssemblyElement::Kind::Part: {
        KestGeometry::PartRemovalClosure closure = mesh.parts_removal_closure(elements);
        parts = elements;
        components = std::move(closure.components);
        assemblies = std::move(closure.assemblies);
        break;
      }
      case AssemblyElement::Kind::Assembly: {
        KestGeometry::AssemblyRemovalClosure closure = mesh.assemblies_removal_closure(elements);
        assemblies = std::move(closure.assemblies);
        // The element itself is added to the assemblies of the closure; a set takes it without
        // harm if it is there already.
        assemblies.insert(element.index);
        parts = std::move(closure.parts);
        components = std::move(closure.components);
        break;
      }
    }
    // Needs the component count from before the removal, so it runs ahead of the model's own
    // change. It also yields the net renumbering that the model removal takes as input.
    const std::vector<std::int32_t> renumbering = session.m_eda_mesh_data.remove_components(
        static_cast<std::int32_t>(mesh.m_components.size()), components);
    const std::vector<int> net_renumbering(renumbering.begin(), renumbering.end());
    // The board data has already changed when this fails. Undoing that is up to the caller, which
    // is why replace() keeps a copy.
    if (!editing.remove_elements(mesh, components, parts, assemblies, net_renumbering))
      throw std::runtime_error("Remove failed");
    for (VisibilityState& state : session.m_visibility_states) remove_component_entries(state, components);
    // The view holds a state of its own beside the stored ones. It is edited as a copy and set
    // back, so it follows the same renumbering.
    VisibilityState current = session.m_session_view.get_visibility_state();
    remove_component_entries(current, components);
    session.m_session_view.set_visibility_state(std::move(current));
  } catch (const std::runtime_error&) {
    return 2;
  }
  return 0;
}

MetaControllerImpl::MetaControllerImpl(NetsChangedCallback nets_changed,
                                       EcadMergeFeedback merge_feedback,
                                       std::unique_ptr<ModelEditing> editing)
    : nets_changed_callback(std::move(nets_changed)),
      ecad_merge_feedback(std::move(merge_feedback)),
      m_editing(std::move(editing)) {}

// The other session is read but not moved from, so the caller's pointer still owns it afterwards.
void MetaControllerImpl::add_session(Session& session, std::unique_ptr<Session>&& other,
                                     KestUtil::ProgressObserver& observer) {
  KestUtil::ScopeGuard guard = rollback_guard(session);
  // Both counts are read before the merge makes them grow. With 12 components and 5 nets present,
  // the merge gets 5 as net offset and the board data is appended with 12.
  const auto components = static_cast<std::int32_t>(session.m_model.m_components.size());
  const auto nets = static_cast<int>(session.m_eda_mesh_data.nets.size());
  if (m_editing->merge_mesh(session.m_model, cancel_flag(observer), other->m_model, nets) != 0)
    throw_failure(observer);
  session.m_eda_mesh_data.append(other->m_eda_mesh_data, components);
  throw_if_cancelled(observer);
  // Built after the last cancel check, because the rollback does not touch the scene: a cancelled
  // addition leaves the earlier scene in place.
  session.m_ray_scene.build(session.m_model, false);
  guard.dismiss();
}

// A bare mesh brings no board data to append, yet the net offset is still passed, so that its net
// numbers do not run into those of the session.
void MetaControllerImpl::add_mesh(Session& session, KestGeometry::KestMesh&& mesh,
                                  KestUtil::ProgressObserver& observer) {
  KestUtil::ScopeGuard guard = rollback_guard(session);
  const auto nets = static_cast<int>(session.m_eda_mesh_data.nets.size());
  if (m_editing->merge_mesh(session.m_model, cancel_flag(observer), mesh, nets) != 0)
    throw_failure(observer);
  throw_if_cancelled(observer);
  session.m_ray_scene.build(session.m_model, false);
  guard.dismiss();
}

// Takes no net offset and appends no board data. The body name option decides a naming choice
// inside the library call and is the one option read here.
void MetaControllerImpl::add_assembly(Session& session, KestGeometry::CAD_Assembly&& assembly,
                                      const OptionsAccess& options,
                                      KestUtil::ProgressObserver& observer) {
  KestUtil::ScopeGuard guard = rollback_guard(session);
  if (m_editing->add_assembly(session.m_model, cancel_flag(observer), assembly,
                              options.prefer_body_names()) != 0)
    throw_failure(observer);
  session.m_ray_scene.build(session.m_model, false);
  guard.dismiss();
}

void MetaControllerImpl::add_pcb(Session& session, KestGeometry::KestMesh&& board,
                                 KestECAD::EdaMeshData&& board_data,
                                 KestUtil::ProgressObserver& observer) {
  KestUtil::ScopeGuard guard = rollback_guard(session);
  // In state -1 the board's mesh and data take the place of the session's by move, so no offsets
  // are needed. In any other state the board is merged behind the existing content.
  if (session.m_model.current_state() == -1) {
    session.m_model = std::move(board);
    session.m_eda_mesh_data = std::move(board_data);
  } else {
    const auto components = static_cast<std::int32_t>(session.m_model.m_components.size());
    const auto nets = static_cast<int>(session.m_eda_mesh_data.nets.size());
    // The board data may go first because both counts were read above. If the merge then fails,
    // the guard cuts the appended classes, nets, drills and layers off again.
    session.m_eda_mesh_data.append(board_data, components);
    if (m_editing->merge_mesh(session.m_model, cancel_flag(observer), board, nets) != 0)
      throw_failure(observer);
  }
  throw_if_cancelled(observer);
  session.m_ray_scene.build(session.m_model, false);
  guard.dismiss();
}

// Adding, placing and removing run against a full copy of the model, its board data and the
// visibility states: a removal that fails half way cannot be undone by truncation, so any
// failure puts the copy back and the session is as before the replacement.
void MetaControllerImpl::replace(Session& session, AssemblyElement element,
                                 const std::function<void()>& add) {
  // Refused before the copies are made, as nothing has changed yet and there is nothing to put
  // back.
  if (!m_editing->can_place_replacement() || !valid_element(session.m_model, element))
    throw CoreOperationError();
  KestGeometry::KestMesh model_before(session.m_model);
  KestECAD::EdaMeshData eda_before(session.m_eda_mesh_data);
  std::vector<VisibilityState> states_before = session.m_visibility_states;
  VisibilityState view_state_before = session.m_session_view.get_visibility_state();
  // Moves the copies out, so it can run just once. The scene is rebuilt as well, because a
  // successful addition has already built it over the enlarged model.
  auto put_back = [&] {
    session.m_model = std::move(model_before);
    session.m_eda_mesh_data = std::move(eda_before);
    session.m_visibility_states = std::move(states_before);
    session.m_session_view.set_visibility_state(std::move(view_state_before));
    session.m_ray_scene.build(session.m_model, false);
  };
  try {
    // Must be counted before the addition: the extents tell the placement where the appended
    // elements begin. With 7 parts before, the new ones start at index 7.
    const ReplacementExtents before = KestGeometry::count_mesh_elements(session.m_model, session.m_eda_mesh_data);
    add();
    // Placing comes before removing, since it needs the old element as its reference, and the
    // removal renumbers what comes after it. The element's index is still right here because
    // additions go to the end of the lists.
    if (!m_editing->place_replacement(session, element, before)) throw CoreOperationError();
    if (remove_element(session, element, *m_editing) != 0) throw CoreOperationError();
  } catch (...) {
    put_back();
    throw;
  }
}

// The lambda runs before replace() returns, so it may hold references to the arguments. The
// addition keeps its own rollback, and after a failure the full copies are put back on top of it.
void MetaControllerImpl::replace_element_by_session(Session& session, AssemblyElement element,
                                                    std::unique_ptr<Session>&& other,
                                                    KestUtil::ProgressObserver& observer) {
  replace(session, element, [&] { add_session(session, std::move(other), observer); });
}

void MetaControllerImpl::replace_element_by_assembly(Session& session, AssemblyElement element,
                                                     KestGeometry::CAD_Assembly&& assembly,
                                                     const OptionsAccess& options,
                                                     KestUtil::ProgressObserver& observer) {
  replace(session, element,
          [&] { add_assembly(session, std::move(assembly), options, observer); });
}

void MetaControllerImpl::replace_element_by_mesh(Session& session, AssemblyElement element,
                                                 KestGeometry::KestMesh&& mesh,
                                                 KestUtil::ProgressObserver& observer) {
  replace(session, element, [&] { add_mesh(session, std::move(mesh), observer); });
}

void MetaControllerImpl::replace_element_by_pcb(Session& session, AssemblyElement element,
                                                KestGeometry::KestMesh&& board,
                                                KestECAD::EdaMeshData&& board_data,
                                                KestUtil::ProgressObserver& observer) {
  replace(session, element,
          [&] { add_pcb(session, std::move(board), std::move(board_data), observer); });
}

// Stops at the first surface with a negative attribute. Parts with a tag of 0 or more, invalid
// parts and sheet parts do not count, and a model without a part to check gives true.
bool MetaControllerImpl::has_cti_for_all_volumes(const Session& session) {
  const KestGeometry::KestMesh& mesh = session.m_model;
  for (std::size_t p = 0; p < mesh.m_parts.size(); ++p) {
    const KestGeometry::KestPart& part = mesh.m_parts[p];
    const int index = static_cast<int>(p);
    if (part.tag >= 0 || mesh.IsPartInvalid(index) || mesh.IsSheetPart(index)) continue;
    // A part counts when at least one of its components is not excluded. A part without components
    // is skipped as well, since any_of over an empty range is false.
    const bool placed = std::any_of(part.component_indices.begin(), part.component_indices.end(),
                                    [&](int c) { return !mesh.is_component_excluded(c); });
    if (!placed) continue;
    for (const KestGeometry::BrepSurfaceData& surface : part.mesh.m_surfaces)
      if (surface.attribute < 0) return false;
  }
  return true;
}

KestUtil::FinishState MetaControllerImpl::meta_apply(Session& session,
                                                     KestUtil::ProgressObserver& observer) {
  // The guard returned by the listeners needs a name: a temporary would end at this statement,
  // while this one lives until the run is over and its result is fixed.
  KestUtil::ScopeGuard saved = auto_save_signal.emit(IO::AutoSaveType::MetaApply);
  return do_meta_apply(session, observer);
}

// Runs in this order: exclude unusable parts, build the combined mesh, collect the conductive
// elements, rebuild the nets, choose the scene to end with. Two scene builds may run on helpers
// meanwhile. Locals are destroyed in reverse order, so both waits come before the combined mesh is
// dropped.
KestUtil::FinishState MetaControllerImpl::do_meta_apply(
    Session& session, KestUtil::ProgressObserver& observer) const {
  using KestUtil::FinishState;
  KestGeometry::KestMesh& mesh = session.m_model;
  // Without the selected domain there are no nets to rebuild: nothing is changed.
  KestElectrics::Domain* domain =
      session.resolve_selection(session.m_session_view.get_domain_selection()).domain;
  if (domain == nullptr) return FinishState::Failed;
  // Components of invalid and sheet parts join the excluded ones before the combined mesh is
  // built. Indices outside the part list are passed over, and the set absorbs components that were
  // excluded already.
  for (const std::set<int>* parts : {&mesh.m_invalid_parts, &mesh.m_sheet_parts}) {
    for (int p : *parts) {
      if (p < 0 || static_cast<std::size_t>(p) >= mesh.m_parts.size()) continue;
      const auto& components = mesh.m_parts[static_cast<std::size_t>(p)].component_indices;
      mesh.m_excluded_components.insert(components.begin(), components.end());
    }
  }
  // Until the nets are rebuilt, any way out puts the mesh back into state 2, so that no face
  // keeps an element index that the stored elements do not match.
  KestUtil::ScopeGuard back_to_state_2([&session] { drop_combined_mesh(session); });
  const auto cancelled = [&observer] { return observer.cancel_state().is_cancelled(); };
  const int built = m_editing->build_combined_mesh(mesh, cancel_flag(observer));
  apply_excluded_components(session, mesh.m_excluded_components, true);
  // The cancel is tested ahead of the build's result, because an interrupted build may report
  // failure too and should still end as Cancelled.
  if (cancelled()) return FinishState::Cancelled;
  if (built != 0) return FinishState::Failed;
  // A scene over the previous combined mesh would be stale: it is always built anew. It reads
  // the mesh's vertices, triangles and parts, which the elements' collection leaves as they
  // are: it is built beside it, and the distances between the elements wait for it. Every way
  // out waits for it first.
  KestElectrics::MeshRayScene& scene = session.m_ray_scene;
  // Has to be read before the build below changes the answer. It decides at the end whether the
  // session keeps the scene over the combined mesh or returns to one over the parts.
  const bool over_combined = scene.is_built() && scene.uses_compact_mesh();
  std::future<void> scene_built;
  try {
    scene_built = KestUtil::run_on_helper([&scene, &mesh] {
      // The build sets flush-to-zero and denormals-are-zero; the helper keeps its own.
      const unsigned control = _mm_getcsr();
      try {
        scene.build(mesh, true);
      } catch (...) {
        _mm_setcsr(control);
        throw;
      }
      _mm_setcsr(control);
    });
    // This thread's flags as if it had built the scene itself.
    KestElectrics::MeshRayScene::set_thread_flags();
  } catch (const std::system_error&) {
    scene.build(mesh, true);
  }
  // Declared after the guard that drops the combined mesh, hence run before it: the helper must be
  // done with scene and mesh before either is changed. It waits without fetching the result, so
  // nothing is thrown while unwinding.
  KestUtil::ScopeGuard wait_for_combined_scene([&scene_built]() noexcept {
    if (scene_built.valid()) scene_built.wait();
  });
  // Fetching the result passes an exception of the helper on to this thread. It also empties the
  // future, so a second call and the guard above find nothing left to wait for.
  const auto await_scene = [&scene_built] {
    if (scene_built.valid()) scene_built.get();
  };
  // The scene over the part meshes that a successful run ends with reads the parts, their
  // components and the assemblies, which are final now and which nothing below changes: it is
  // built beside the conductive elements. Every way out waits for it first.
  KestElectrics::MeshRayScene over_parts;
  std::future<void> over_parts_built;
  // Not needed when the session keeps its scene over the combined mesh, so the second build starts
  // just for sessions that return to the parts.
  if (!over_combined && KestElectrics::MeshRayScene::builds_from_parts(mesh, false)) {
    try {
      over_parts_built = KestUtil::run_on_helper([&over_parts, &mesh] { over_parts.build_from_parts(mesh); });
    } catch (const std::system_error&) {
      // No helper to be had: built at the end as before.
    }
  }
  // Declared after over_parts, so the helper has finished before the scene it writes to is
  // destroyed.
  KestUtil::ScopeGuard wait_for_scene([&over_parts_built]() noexcept {
    if (over_parts_built.valid()) over_parts_built.wait();
  });
  // An observer that finished without the cancel flag stops the run as well.
  if (!build_conductive_element_data(session, ecad_merge_feedback, observer, await_scene) ||
      cancelled()) {
    return FinishState::Cancelled;
  }
  await_scene();
  // The nets and their callback come after the scene's build.
  if (over_parts_built.valid()) over_parts_built.wait();
  // From here on the elements are read alone; the touching pairs are turned into plain index
  // pairs, and the set keeps each of them once.
  const ConductiveElementData& data = session.m_conductive_element_data;
  KestElectrics::DomainElectricNets& nets = domain->electric_nets();
  // A domain other than the current one is first reset from the new elements, so that the pairs
  // below refer to the same element indices.
  if (domain != &session.current_domain()) nets.reset_from_elements(data.elements);
  std::set<std::pair<int, int>> pairs;
  for (const ConductiveElementPair& pair : data.touching_pairs())
    pairs.emplace(pair.first(), pair.second());
  nets.apply_meta(data.elements, pairs);
  nets.commit_base_nets();
  // The naming is handed in as a callback, so the ECAD names are applied within the reset and
  // after the base nets are committed.
  nets.reset_nets([&] { name_nets_after_ecad_nets(mesh, session.m_eda_mesh_data, nets.nets()); });
  nets_changed_callback(session);
  // Last point where a cancel counts. The listeners have been told by now, but the guard still
  // drops the combined mesh on this way out.
  if (cancelled()) return FinishState::Cancelled;
  // Nets and face element indices match from here on, so the combined mesh may stay.
  back_to_state_2.dismiss();
  if (over_parts_built.valid()) {
    // Rethrows a failure of the helper before the swap, so a scene that was not completed never
    // replaces the current one.
    over_parts_built.get();
    // This thread's flags as if it had built the scene itself.
    KestElectrics::MeshRayScene::set_thread_flags();
    scene.swap(over_parts);
  } else if (!over_combined) {
    // Reached when no helper build was started, be it for lack of a thread or because the scene
    // cannot be built from the parts beforehand.
    scene.build(mesh, false);
  }
  return FinishState::Ok;
}

// Undoes the combined mesh without touching the excluded components that meta_apply added.
void MetaControllerImpl::discard_meta_data(Session& session) {
  drop_combined_mesh(session);
  session.set_use_single_domain(true);
}

// Without a domain the view's present selection is checked; with one, the selection is changed on
// the copy alone.
ApplyNetsValidation MetaControllerImpl::is_apply_nets_valid(
    const Session& session, std::optional<KestElectrics::DomainUid> domain) const {
  // A copy of the view: the session's own selection stays as it is.
  SessionView view(session.m_session_view);
  if (domain) view.select_domain(*domain);
  const KestElectrics::Domain* resolved = session.resolve_selection(view.get_domain_selection()).domain;
  // A domain that cannot be found offers no pair at all.
  if (resolved == nullptr) return ApplyNetsValidation{true, {}};
  const KestElectrics::DomainElectricNets& nets = resolved->electric_nets_const();
  return validate_nets(nets.net_groups(), nets.nets(),
                       [&nets](int i) { return nets.is_combined_net(i); });
}

// The current domain is rebuilt without a check, so callers should ask is_apply_nets_valid first.
// With domain 0 current, later domains on global nets follow if they validate: if 1 and 3 use
// global nets and 3 does not validate, 0 and 1 are rebuilt and 3 stays as it is.
void MetaControllerImpl::apply_nets(Session& session) {
  auto rebuild = [](KestElectrics::Domain& domain) {
    domain.electric_nets().rebuild_entities();
    domain.set_has_valid_nets(true);
  };
  rebuild(session.current_domain());
  if (session.get_current_domain_index() != 0) return;
  auto& domains = session.domains();
  for (std::size_t i = 1; i < domains.size(); ++i) {
    if (!domains[i].uses_global_nets()) continue;
    if (is_apply_nets_valid(session, domains[i].uid()).is_valid()) rebuild(domains[i]);
  }
}

// Mirrors apply_nets but needs no validation: with domain 0 current, every later domain on global
// nets loses its entities and its valid mark. With another domain current, that one alone is
// affected.
void MetaControllerImpl::invalidate_nets(Session& session) {
  auto invalidate = [](KestElectrics::Domain& domain) {
    domain.electric_nets().clear_entities();
    domain.set_has_valid_nets(false);
  };
  invalidate(session.current_domain());
  if (session.get_current_domain_index() != 0) return;
  auto& domains = session.domains();
  for (std::size_t i = 1; i < domains.size(); ++i)
    if (domains[i].uses_global_nets()) invalidate(domains[i]);
}

namespace {

// The model operations of the geometry library.
class ProductModelEditing final : public ModelEditing {
 public:
  // Reports 0 in any case, so a cancelled merge shows up in the callers' own check of the flag
  // after the call.
  int merge_mesh(KestGeometry::KestMesh& mesh, KestGeometry::CancelFlag cancel,
                 const KestGeometry::KestMesh& other, int net_offset) override {
    mesh.merge_mesh(cancel, other, net_offset);
    return 0;
  }
  // Newer repair first, the older one as the fallback.
  int add_assembly(KestGeometry::KestMesh& mesh, KestGeometry::CancelFlag cancel,
                   const KestGeometry::CAD_Assembly& assembly, bool prefer_body_names) override {
    return mesh.add_assembly(cancel, assembly, prefer_body_names, true, true);
  }
  bool remove_elements(KestGeometry::KestMesh& mesh, const std::set<int>& components,
                       const std::set<int>& parts, const std::set<int>& assemblies,
                       const std::vector<int>& net_renumbering) override {
    return mesh.validate_mappings(components, parts, assemblies, net_renumbering);
  }
  bool can_place_replacement() const override { return true; }
  int build_combined_mesh(KestGeometry::KestMesh& mesh, KestGeometry::CancelFlag cancel) override {
    return mesh.build_combined_mesh(cancel, true);
  }
  // The extents separate the appended elements from the old ones. The part case also receives the
  // board data, the other two work on the mesh alone. False is left for a kind outside the
  // enumerators, which replace() turns into an error.
  bool place_replacement(Session& session, AssemblyElement element, const ReplacementExtents& before) override {
    KestGeometry::KestMesh& mesh = session.m_model;
    switch (element.kind) {
      case AssemblyElement::Kind::Component:
        KestGeometry::place_appended_at_component(mesh, element.index, before);
        return true;
      case AssemblyElement::Kind::Part:
        KestGeometry::place_appended_at_part(mesh, session.m_eda_mesh_data, element.index, before);
        return true;
      case AssemblyElement::Kind::Assembly:
        KestGeometry::place_appended_at_assembly(mesh, element.index, before);
        return true;
    }
    return false;
  }
};

}  // namespace

std::unique_ptr<ModelEditing> make_model_editing() { return std::make_unique<ProductModelEditing>(); }

// The one place here where the controller is tied to the geometry library; constructing
// MetaControllerImpl directly allows another ModelEditing.
std::unique_ptr<MetaController> make_meta_controller(MetaControllerImpl::NetsChangedCallback nets_changed,
                                                     MetaControllerImpl::EcadMergeFeedback merge_feedback) {
  return std::make_unique<MetaControllerImpl>(std::move(nets_changed), std::move(merge_feedback),
                                              make_model_editing());
}

}  // namespace QuorlitexCore::Meta
