/*
 * Exercises the operations that add, replace, remove, invalidate and discard content in a session,
 * and checks that a failed or cancelled one leaves the session as it was. The fixture joins a
 * session to a controller over a fake model editor, whose switches report failure or set the
 * observer's cancel flag after the mesh has already been changed. Tests snapshot counts and index
 * sets before a call and compare them afterwards, so a leftover part or net shows up as an
 * inequality. The last tests use the controller and editor from the factory functions instead,
 * covering merging, removal, file import and cancellation.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

#include "KestGeometry/src/Core/CadAssembly.h"
#include "KestGeometry/src/Core/QxtFile.h"
#include "KestGeometry/tests/support/TestMeshes.h"
#include "QuorlitexCore/src/Core/CoreOperationException.h"
#include "QuorlitexCore/src/Meta/MetaController.h"
#include "QuorlitexCore/src/Session/OptionsAccess.h"
#include "QuorlitexCore/src/Session/Session.h"
#include "electrics/src/Configurations/Config.h"

using namespace QuorlitexCore;
using namespace QuorlitexCore::Meta;

namespace {

// Runs interrupting tasks at once in the caller and drops progress reports, so the tests need no
// event loop. Its cancel state is the channel through which the fake editor and the last test
// request cancellation.
class Observer final : public KestUtil::ProgressObserver {
 public:
  Observer() : ProgressObserver(3, nullptr, nullptr) {}
  KestUtil::FinishState execute() override { return KestUtil::FinishState::Failed; }
  void interrupt(Task f) override { f(); }
  void interrupt_with_3d_view(Task f) override { f(); }
  void notify_progress(ProgressIndex) override {}
};

class Options final : public OptionsAccess {};

// Appends parts, components and assemblies and erases removed components, as the model
// operations do, with switches for failure and cancellation.
struct FakeEditing final : ModelEditing {
  // Returned by merge_mesh after the mesh has been extended, so a nonzero value models a failure
  // that leaves something to undo.
  int merge_result = 0;
  int assembly_result = 0;
  // Sets the cancel flag during the add, after the mesh has grown but before the result is
  // returned. This reaches the path where cancellation is noticed only after the change.
  bool cancel_while_adding = false;
  // Reported by remove_elements after it has erased the components, so false still leaves a
  // modified mesh behind.
  bool remove_ok = true;
  bool placement = true;
  int merges = 0;
  // Stays -1 until a merge runs; afterwards it holds the number by which the controller asked for
  // net indices to be shifted.
  int last_net_offset = -1;
  // Not owned. It must be set before cancel_while_adding is turned on, because maybe_cancel
  // dereferences it.
  KestUtil::ProgressObserver* observer = nullptr;

  // Grows every container that a rollback has to shrink again: parts, components, assemblies, the
  // root's lists, the index sets and the pair lists. The mesh must already have its root at index
  // 0; otherwise the assembly created here would become index 0 and be added as its own child.
  static void append(KestGeometry::KestMesh& mesh, std::size_t parts, std::size_t components) {
    const int first_part = static_cast<int>(mesh.m_parts.size());
    const int first_component = static_cast<int>(mesh.m_components.size());
    mesh.m_parts.resize(mesh.m_parts.size() + parts);
    for (std::size_t c = 0; c < components; ++c) {
      mesh.m_components.emplace_back();
      // The new components all place the first new part. With 2 parts and 3 components in an empty
      // mesh, components 0 to 2 place part 0 and nothing places part 1.
      mesh.m_components.back().part_index = first_part;
    }
    mesh.m_assemblies.emplace_back();
    // The root assembly lists everything below it.
    mesh.m_assemblies[0].add_child(static_cast<int>(mesh.m_assemblies.size()) - 1, true);
    for (std::size_t p = 0; p < parts; ++p) mesh.m_assemblies[0].insert_part_index(first_part + int(p));
    for (std::size_t c = 0; c < components; ++c)
      mesh.m_assemblies[0].insert_component_index(first_component + int(c));
    // One entry per index container is enough to reveal a rollback that forgets it. The entries
    // use the first new indices, so they point past the end if they survive the removal of the
    // appended content.
    mesh.m_excluded_components.insert(first_component);
    mesh.m_invalid_parts.insert(first_part);
    mesh.m_sheet_parts.insert(first_part);
    mesh.m_global_surfaces.emplace_back(first_component, 0);
    mesh.m_cemented_components.emplace_back(first_component, first_component);
    // Moves the state away from the fixture's 2, so a rollback must also restore this number and
    // not just the container sizes.
    mesh.m_current_state = 3;
  }
  void maybe_cancel() {
    if (cancel_while_adding) observer->cancel_state().set_cancelled();
  }
  int merge_mesh(KestGeometry::KestMesh& mesh, KestGeometry::CancelFlag, const KestGeometry::KestMesh& other,
                 int net_offset) override {
    ++merges;
    last_net_offset = net_offset;
    // Only the counts of the other mesh matter here; its contents are not copied.
    append(mesh, other.m_parts.size(), other.m_components.size());
    maybe_cancel();
    return merge_result;
  }
  int add_assembly(KestGeometry::KestMesh& mesh, KestGeometry::CancelFlag,
                   const KestGeometry::CAD_Assembly& assembly, bool) override {
    append(mesh, assembly.parts.size(), assembly.parts.size());
    maybe_cancel();
    return assembly_result;
  }
  bool remove_elements(KestGeometry::KestMesh& mesh, const std::set<int>& components, const std::set<int>&,
                       const std::set<int>&, const std::vector<int>&) override {
    // Erases from the highest index down. Going upwards, each erase would shift the later
    // components and the remaining indices would hit the wrong ones.
    for (auto it = components.rbegin(); it != components.rend(); ++it)
      mesh.m_components.erase(mesh.m_components.begin() + *it);
    return remove_ok;
  }
  bool can_place_replacement() const override { return placement; }
  bool place_replacement(Session&, AssemblyElement, const ReplacementExtents&) override { return true; }
  int build_combined_mesh(KestGeometry::KestMesh&, KestGeometry::CancelFlag) override { return -1; }
};

// Builds one part and one component under two assemblies, the root and the child that append adds.
// Tests that count assemblies after a merge rely on that second one.
KestGeometry::KestMesh two_part_mesh() {
  KestGeometry::KestMesh mesh(-1);
  mesh.m_assemblies.emplace_back();
  FakeEditing::append(mesh, 1, 1);
  return mesh;
}

// One root assembly, two parts, three components, one board net; a stored visibility state.
struct MetaFixture {
  std::unique_ptr<Session> session = create_session();
  // Points into the editor that the controller owns, so it is valid only while the controller
  // lives. Tests use it to flip switches and read the counters.
  FakeEditing* editing = nullptr;
  std::unique_ptr<MetaControllerImpl> controller;
  Observer observer;
  Options options;

  MetaFixture() {
    auto fake = std::make_unique<FakeEditing>();
    // The raw pointer is taken before ownership moves to the controller, since the unique_ptr is
    // empty afterwards.
    editing = fake.get();
    editing->observer = &observer;
    controller = std::make_unique<MetaControllerImpl>(nullptr, nullptr, std::move(fake));
    auto& mesh = session->m_model;
    mesh.m_assemblies.emplace_back();
    FakeEditing::append(mesh, 2, 3);
    // Undoes the 3 set by append, so that state 2 is the recorded value and a leftover 3 is
    // detectable.
    mesh.m_current_state = 2;
    // One net makes the expected offset for a first merge 1, which differs from both 0 and the
    // fake's initial -1.
    session->m_eda_mesh_data.nets.emplace_back();
    session->m_eda_mesh_data.layers.emplace_back();
    VisibilityState state;
    // Only component 1 is hidden. That makes renumbering visible: once component 1 is removed, the
    // entry of old component 2 must reappear under index 1 with its visible flag.
    for (int c = 0; c < 3; ++c) state.components.push_back({c, c != 1, false});
    session->m_visibility_states.push_back(state);
    session->m_session_view.set_visibility_state(VisibilityState(state));
  }

  // Snapshot of what the operations may touch. Containers of elements are reduced to sizes, while
  // index sets and pair lists are kept whole, so a changed index is noticed even when the count is
  // the same.
  struct Extents {
    std::size_t assemblies, parts, components, root_children, root_parts, root_components;
    std::set<int> excluded, invalid, sheets;
    std::vector<std::pair<int, int>> pairs, surfaces;
    std::size_t eda_nets, eda_layers;
    int state;
    bool operator==(const Extents&) const = default;
  };
  Extents extents() const {
    const auto& m = session->m_model;
    return {m.m_assemblies.size(), m.m_parts.size(), m.m_components.size(),
            m.m_assemblies[0].children().size(), m.m_assemblies[0].part_indices().size(),
            m.m_assemblies[0].component_indices().size(), m.m_excluded_components, m.m_invalid_parts,
            m.m_sheet_parts, m.m_cemented_components, m.m_global_surfaces,
            session->m_eda_mesh_data.nets.size(), session->m_eda_mesh_data.layers.size(),
            m.m_current_state};
  }
};

TEST(CoreOperationException, CodesAndTexts) {
  EXPECT_EQ(CoreOperationCancelled().code, 1);
  EXPECT_EQ(CoreOperationError().code, 2);
  EXPECT_STREQ(CoreOperationCancelled().what(), "Core operation cancelled.");
  EXPECT_STREQ(CoreOperationError().what(), "Core operation failed.");
  // Carries the same code as CoreOperationError but the general text, so the message follows from
  // the type thrown and not from the code.
  EXPECT_STREQ(CoreOperationException(2).what(), "Core operation exception");
}

TEST(MetaController, AddingAppendsAfterTheExistingContent) {
  MetaFixture f;
  f.controller->add_mesh(*f.session, two_part_mesh(), f.observer);
  // The offset equals the one net the session had before the call; added nets are numbered after
  // it.
  EXPECT_EQ(f.editing->last_net_offset, 1);
  EXPECT_EQ(f.session->m_model.m_parts.size(), 3u);
  EXPECT_EQ(f.session->m_model.m_components.size(), 4u);

  auto other = create_session();
  other->m_model = two_part_mesh();
  other->m_eda_mesh_data.nets.emplace_back();
  f.controller->add_session(*f.session, std::move(other), f.observer);
  EXPECT_EQ(f.session->m_eda_mesh_data.nets.size(), 2u);
  EXPECT_EQ(f.session->m_model.m_components.size(), 5u);
}

// Each case changes the mesh through the fake first and then fails, so equality with the snapshot
// proves an undo rather than an early refusal. Code 1 is cancellation and 2 is failure. When both
// happen, as with result -1 under a set cancel flag, cancellation wins and 1 is expected.
TEST(MetaController, FailedOrCancelledAddingRestoresTheRecordedState) {
  struct Case {
    const char* what;
    int operation;  // 0 mesh, 1 session, 2 assembly, 3 board
    int merge_result;
    int assembly_result;
    bool cancel;
    int code;
  };
  const Case cases[] = {
      {"mesh cancelled", 0, 0, 0, true, 1},
      {"mesh merge failed", 0, 2, 0, false, 2},
      {"session cancelled", 1, 0, 0, true, 1},
      {"assembly failed", 2, 0, 3, false, 2},
      {"assembly failed while cancelled", 2, 0, -1, true, 1},
      {"board cancelled", 3, 0, 0, true, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new fixture per case keeps the cancel flag and the switches of one case from leaking into
    // the next.
    MetaFixture f;
    f.editing->merge_result = c.merge_result;
    f.editing->assembly_result = c.assembly_result;
    f.editing->cancel_while_adding = c.cancel;
    const auto before = f.extents();
    try {
      switch (c.operation) {
        case 0:
          f.controller->add_mesh(*f.session, two_part_mesh(), f.observer);
          break;
        case 1: {
          auto other = create_session();
          other->m_model = two_part_mesh();
          other->m_eda_mesh_data.nets.emplace_back();
          f.controller->add_session(*f.session, std::move(other), f.observer);
          break;
        }
        case 2: {
          KestGeometry::CAD_Assembly assembly;
          assembly.parts.resize(2);
          f.controller->add_assembly(*f.session, std::move(assembly), f.options, f.observer);
          break;
        }
        case 3: {
          KestECAD::EdaMeshData data;
          data.nets.resize(2);
          data.layers.resize(1);
          f.controller->add_pcb(*f.session, two_part_mesh(), std::move(data), f.observer);
          break;
        }
      }
      // Reached only if the operation returned normally. Without it, a missing exception would
      // pass unnoticed, because the catch block would be skipped and its check with it.
      ADD_FAILURE() << "no exception";
    } catch (const CoreOperationException& e) {
      EXPECT_EQ(e.code, c.code);
    }
    EXPECT_EQ(f.extents(), before);
  }
}

// With no model present the board is taken over directly, hence no merge call and 2 nets. The
// second board does go through a merge: its single net is shifted by 2, giving 3 in total.
TEST(MetaController, BoardIntoAnEmptySessionBecomesTheModel) {
  MetaFixture f;
  auto empty = create_session();
  KestECAD::EdaMeshData data;
  data.nets.resize(2);
  KestGeometry::KestMesh board = two_part_mesh();
  // The helper leaves state 3 through append; the board handed over here is given state 2 instead.
  board.m_current_state = 2;
  f.controller->add_pcb(*empty, std::move(board), std::move(data), f.observer);
  EXPECT_EQ(f.editing->merges, 0);
  EXPECT_EQ(empty->m_model.m_parts.size(), 1u);
  EXPECT_EQ(empty->m_eda_mesh_data.nets.size(), 2u);

  KestECAD::EdaMeshData second;
  second.nets.resize(1);
  f.controller->add_pcb(*empty, two_part_mesh(), std::move(second), f.observer);
  EXPECT_EQ(f.editing->last_net_offset, 2);
  EXPECT_EQ(empty->m_eda_mesh_data.nets.size(), 3u);
}

TEST(MetaController, ReplaceWhoseRemovalFailsLeavesTheSessionAsBefore) {
  MetaFixture f;
  f.editing->remove_ok = false;  // the fake erases the component, then reports failure
  const auto before = f.extents();
  const auto states_before = f.session->m_visibility_states;
  EXPECT_THROW(f.controller->replace_element_by_mesh(*f.session, {AssemblyElement::Kind::Component, 1},
                                                     two_part_mesh(), f.observer),
               CoreOperationError);
  // The component count alone could not prove the undo, since adding one and erasing one gives 3
  // again. The part count, the root's lists and the index sets would still differ.
  EXPECT_EQ(f.extents(), before);
  EXPECT_EQ(f.session->m_visibility_states, states_before);
  EXPECT_EQ(f.session->m_session_view.get_visibility_state(), states_before[0]);
}

// The fixture has components 0 to 2 and assemblies 0 and 1, so index 3 is the first invalid
// component. Zero merges shows that the refusal comes before the new mesh is added, not through a
// rollback.
TEST(MetaController, ReplaceRefusesBeforeAnyChange) {
  struct Case {
    const char* what;
    bool placement;
    AssemblyElement element;
  };
  const Case cases[] = {
      {"no placement", false, {AssemblyElement::Kind::Component, 0}},
      {"component out of range", true, {AssemblyElement::Kind::Component, 3}},
      {"negative part", true, {AssemblyElement::Kind::Part, -1}},
      {"assembly out of range", true, {AssemblyElement::Kind::Assembly, 9}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MetaFixture f;
    f.editing->placement = c.placement;
    const auto before = f.extents();
    EXPECT_THROW(f.controller->replace_element_by_mesh(*f.session, c.element, two_part_mesh(), f.observer),
                 CoreOperationError);
    EXPECT_EQ(f.editing->merges, 0);
    EXPECT_EQ(f.extents(), before);
  }
}

TEST(MetaController, ReplaceRemovesTheElementAndItsVisibilityEntries) {
  MetaFixture f;
  f.controller->replace_element_by_mesh(*f.session, {AssemblyElement::Kind::Component, 1}, two_part_mesh(),
                                        f.observer);
  EXPECT_EQ(f.session->m_model.m_components.size(), 3u);  // 3 + 1 added - 1 removed
  // Old component 2 has moved down to index 1 and kept its visible flag; the hidden entry of the
  // removed component is gone. The added component gets no entry.
  const std::vector<Visibility> expected{{0, true, false}, {1, true, false}};
  EXPECT_EQ(f.session->m_visibility_states[0].components, expected);
  EXPECT_EQ(f.session->m_session_view.get_visibility_state().components, expected);
}

TEST(MetaController, RemoveElementReportsFailureAsTwo) {
  MetaFixture f;
  // Index 7 must be rejected before the editor is called, because the fake erases at the given
  // position without a range check. The second call has a valid index and fails through the
  // editor's own result.
  EXPECT_EQ(remove_element(*f.session, {AssemblyElement::Kind::Component, 7}, *f.editing), 2);
  f.editing->remove_ok = false;
  EXPECT_EQ(remove_element(*f.session, {AssemblyElement::Kind::Component, 0}, *f.editing), 2);
}

// A value on the part suffices even if a surface is at -1; with the part at -1, each surface needs
// its own value. Parts that are invalid, or whose only instance is excluded, are left out of the
// question, so the result is true for them.
TEST(MetaController, CtiForAllVolumes) {
  struct Case {
    const char* what;
    int part_tag;
    int surface_attribute;
    bool excluded;
    bool invalid;
    bool expected;
  };
  const Case cases[] = {
      {"part value set", 400, -1, false, false, true},
      {"surfaces carry values", -1, 175, false, false, true},
      {"surface unset", -1, -1, false, false, false},
      {"only instance excluded", -1, -1, true, false, true},
      {"invalid part", -1, -1, false, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MetaFixture f;
    auto& mesh = f.session->m_model;
    // The fixture put part 0 and component 0 into these sets. Left there, the part would be
    // skipped in every case and the case expecting false could not be tested.
    mesh.m_invalid_parts.clear();
    mesh.m_sheet_parts.clear();
    mesh.m_excluded_components.clear();
    mesh.m_parts.resize(1);
    mesh.m_parts[0].tag = c.part_tag;
    // Component 0 is listed as the only instance, so excluding it excludes the whole part.
    mesh.m_parts[0].component_indices = {0};
    mesh.m_parts[0].mesh.m_surfaces.resize(2);
    mesh.m_parts[0].mesh.m_surfaces[0].attribute = 600;
    mesh.m_parts[0].mesh.m_surfaces[1].attribute = c.surface_attribute;
    if (c.excluded) mesh.m_excluded_components.insert(0);
    if (c.invalid) mesh.m_invalid_parts.insert(0);
    EXPECT_EQ(f.controller->has_cti_for_all_volumes(*f.session), c.expected);
  }
}

TEST(MetaController, InvalidateNetsReachesDomainsOnGlobalNetsOnlyFromTheGlobalDomain) {
  for (int current : {0, 1}) {
    SCOPED_TRACE(current);
    MetaFixture f;
    f.session->reset_domains();
    f.session->add_domain();
    f.session->add_domain();
    // Domain 2 gets nets of its own, while domain 1 stays on the global ones. Invalidating from
    // domain 0 therefore clears 0 and 1, and from domain 1 clears just 1.
    f.session->domains()[2].set_uses_global_nets(false);
    for (auto& d : f.session->domains()) d.set_has_valid_nets(true);
    f.session->set_current_domain(current);
    f.controller->invalidate_nets(*f.session);
    std::vector<bool> valid;
    for (auto& d : f.session->domains()) valid.push_back(d.has_valid_nets());
    EXPECT_EQ(valid, current == 0 ? (std::vector<bool>{false, false, true})
                                   : (std::vector<bool>{true, false, true}));
  }
}

TEST(MetaController, DiscardingMetaDataDropsTheCombinedMeshAndTheDomains) {
  MetaFixture f;
  auto& mesh = f.session->m_model;
  mesh.m_parts[0].initialized = true;
  // Sets up what discarding must undo: state 3, four faces, related ids on a component, and a
  // second domain with a configuration.
  mesh.m_current_state = 3;
  mesh.m_faces.resize(4);
  mesh.m_components[0].related_ids = {1, 2};
  f.session->reset_domains();
  f.session->add_domain();
  f.session->current_domain().configs().emplace_back(L"C");
  f.controller->discard_meta_data(*f.session);
  EXPECT_EQ(mesh.current_state(), 2);
  EXPECT_TRUE(mesh.m_faces.empty());
  EXPECT_TRUE(mesh.m_components[0].related_ids.empty());
  ASSERT_EQ(f.session->get_domains().size(), 1u);
  EXPECT_TRUE(f.session->get_domains().front().configs_const().empty());
  EXPECT_EQ(f.session->get_current_domain_index(), 0);
}

TEST(MetaController, ProductModelOperationsMergeAndRemove) {
  auto controller = make_meta_controller(nullptr, nullptr);
  MetaFixture f;
  const auto before = f.extents();
  controller->add_mesh(*f.session, two_part_mesh(), f.observer);
  EXPECT_EQ(f.session->m_model.m_parts.size(), before.parts + 1);
  EXPECT_EQ(f.session->m_model.m_components.size(), before.components + 1);
  // Both assemblies of the added mesh arrive, its root and its child, hence 2 more; the fake
  // editor appends just one.
  EXPECT_EQ(f.session->m_model.m_assemblies.size(), before.assemblies + 2);

  auto editing = make_model_editing();
  MetaFixture g;
  EXPECT_EQ(remove_element(*g.session, {AssemblyElement::Kind::Component, 2}, *editing), 0);
  EXPECT_EQ(g.session->m_model.m_components.size(), 2u);

  // Replacing component 0 (of three placing part 0) by a mesh of one part and one component:
  // the new component takes its place and places the new part.
  MetaFixture h;
  const auto before_replace = h.extents();
  EXPECT_NO_THROW(controller->replace_element_by_mesh(
      *h.session, {AssemblyElement::Kind::Component, 0}, two_part_mesh(), h.observer));
  EXPECT_EQ(h.session->m_model.m_components.size(), before_replace.components);
  const auto& model = h.session->m_model;
  // The new component ends up last and places the last part, so its part index was shifted past
  // the session's existing parts.
  EXPECT_EQ(model.m_components.back().part_index, static_cast<int>(model.m_parts.size()) - 1);
}

TEST(MetaController, ProductAssemblyImportAddsTheFileOrLeavesTheSessionAsBefore) {
  using KestGeometryTest::make_cube;
  // The process id in the name keeps test runs in parallel from overwriting each other's file.
  const auto path = std::filesystem::temp_directory_path() /
                    ("meta_two_cubes_" + std::to_string(::getpid()) + ".qxt");
  std::filesystem::remove(path);
  KestGeometry::ExportQXT(
      KestGeometryTest::to_assembly(
          "Cubes",
          {KestGeometryTest::to_single_part("A", {make_cube(1.0)}),
           KestGeometryTest::to_single_part("B", {make_cube(1.0).translated({3, 0, 0})})},
          {{"A"}, {"B"}}),
      path);
  KestGeometry::CAD_Assembly assembly = KestGeometry::ImportQXT(path);
  std::filesystem::remove(path);

  auto controller = make_meta_controller(nullptr, nullptr);
  MetaFixture f;
  const auto before = f.extents();
  controller->add_assembly(*f.session, std::move(assembly), f.options, f.observer);
  const auto& model = f.session->m_model;
  ASSERT_EQ(model.m_parts.size(), before.parts + 2);
  EXPECT_EQ(model.m_components.size(), before.components + 2);
  EXPECT_EQ(model.m_assemblies.size(), before.assemblies + 1);
  EXPECT_EQ(model.m_assemblies.back().name(), "Cubes");
  EXPECT_EQ(model.current_state(), 2);
  EXPECT_EQ(model.m_parts[before.parts].current_state(), 2);
  EXPECT_EQ(model.m_parts[before.parts + 1].current_state(), 2);

  MetaFixture g;
  const auto unchanged = g.extents();
  // An assembly without parts counts as a failure, not as an import that adds nothing.
  KestGeometry::CAD_Assembly empty;
  empty.name = "Empty";
  EXPECT_THROW(controller->add_assembly(*g.session, std::move(empty), g.options, g.observer),
               CoreOperationError);
  EXPECT_EQ(g.extents(), unchanged);
}

TEST(MetaController, CancelledProductMergeLeavesNoSnapshotBehind) {
  auto controller = make_meta_controller(nullptr, nullptr);
  MetaFixture f;
  // The session has one entry under key 0 with 2 faces, the other has keys 0 and 1 with 1 face
  // each. A leftover merge would show either as a second key or as a changed face count under key
  // 0.
  f.session->m_model.m_state3_meshes[0].faces.resize(2);
  const auto before = f.extents();
  // Compared separately because the snapshot records just the sizes of the board data and nothing
  // about the state 3 meshes.
  const auto board_before = f.session->m_eda_mesh_data;
  auto other = create_session();
  other->m_model = two_part_mesh();
  other->m_model.m_state3_meshes[0].faces.resize(1);
  other->m_model.m_state3_meshes[1].faces.resize(1);
  other->m_eda_mesh_data.nets.emplace_back();
  // Cancelled before the call starts, unlike the fake's cancellation, which comes after the mesh
  // has grown.
  f.observer.cancel_state().set_cancelled();
  EXPECT_THROW(controller->add_session(*f.session, std::move(other), f.observer),
               CoreOperationCancelled);
  EXPECT_EQ(f.extents(), before);
  ASSERT_EQ(f.session->m_model.m_state3_meshes.size(), 1u);
  EXPECT_EQ(f.session->m_model.m_state3_meshes.begin()->first, 0);
  EXPECT_EQ(f.session->m_model.m_state3_meshes.begin()->second.faces.size(), 2u);
  EXPECT_EQ(f.session->m_eda_mesh_data, board_before);
}

}  // namespace
