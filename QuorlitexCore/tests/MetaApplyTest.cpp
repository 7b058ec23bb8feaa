// "Apply Meta Data" through the meta controller: the combined mesh, the elements, the nets of
// the selected domain, the ray scene, the auto-save, and every way out before the end.

#include <gtest/gtest.h>

#if defined(__x86_64__) || defined(__i386__)
#include <xmmintrin.h>
#endif

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "KestECAD/src/Board/EdaMeshData.h"
#include "QuorlitexCore/src/Meta/EcadMergeSuggestions.h"
#include "QuorlitexCore/src/Meta/MetaController.h"
#include "QuorlitexCore/src/Meta/SessionQueries.h"
#include "QuorlitexCore/src/View/VisibilityStates.h"
#include "QuorlitexCore/tests/CombinedSessionFixture.h"
#include "QuorlitexCore/tests/QuietObserver.h"
#include "electrics/src/Domains/Domain.h"
#include "foundation/events/Signal.h"

namespace {

using namespace QuorlitexCoreTest;
using KestGeometry::Vec3;
using KestGeometryTest::FaceStyle;
using KestUtil::FinishState;
using QuorlitexCore::Session;
using QuorlitexCore::Meta::EcadMergeSuggestion;
using QuorlitexCore::Meta::MetaControllerImpl;
using QuorlitexCore::Meta::ModelEditing;

constexpr int kBottom = 0;
constexpr int kTop = 1;

KestGeometryTest::TestSolid cube() { return KestGeometryTest::make_cube(1.0, FaceStyle::Polygons); }

// The product's model operations, with a combined mesh build that can be made to fail or to
// be cancelled.
struct SwitchedBuild final : ModelEditing {
  std::unique_ptr<ModelEditing> product = QuorlitexCore::Meta::make_model_editing();
  std::optional<int> failure;  // returned without building
  bool cancel = false;         // sets the cancel flag and fails
  bool finish = false;         // builds, then finishes the observer without the cancel flag
  int builds = 0;
  KestUtil::ProgressObserver* observer = nullptr;

  int merge_mesh(KestGeometry::KestMesh& mesh, KestGeometry::CancelFlag cancel_flag,
                 const KestGeometry::KestMesh& other, int net_offset) override {
    return product->merge_mesh(mesh, cancel_flag, other, net_offset);
  }
  int add_assembly(KestGeometry::KestMesh& mesh, KestGeometry::CancelFlag cancel_flag,
                   const KestGeometry::CAD_Assembly& assembly, bool prefer_body_names) override {
    return product->add_assembly(mesh, cancel_flag, assembly, prefer_body_names);
  }
  bool remove_elements(KestGeometry::KestMesh& mesh, const std::set<int>& components,
                       const std::set<int>& parts, const std::set<int>& assemblies,
                       const std::vector<int>& net_renumbering) override {
    return product->remove_elements(mesh, components, parts, assemblies, net_renumbering);
  }
  bool can_place_replacement() const override { return product->can_place_replacement(); }
  bool place_replacement(Session& session, QuorlitexCore::Meta::AssemblyElement element,
                         const QuorlitexCore::Meta::ReplacementExtents& before) override {
    return product->place_replacement(session, element, before);
  }
  int build_combined_mesh(KestGeometry::KestMesh& mesh,
                          KestGeometry::CancelFlag cancel_flag) override {
    ++builds;
    if (cancel) {
      observer->cancel_state().set_cancelled();
      return -1;
    }
    if (failure) return *failure;
    const int built = product->build_combined_mesh(mesh, cancel_flag);
    if (finish) observer->finish(FinishState::Cancelled);
    return built;
  }
};

// A session of test parts in state 2 with its global domain selected, one stand-in element
// as the previous meta data, and a controller whose callbacks and auto-save are counted.
struct MetaApplyFixture {
  explicit MetaApplyFixture(const std::vector<TestPart>& parts, bool auto_save_slot = true) {
    add_test_parts(session->m_model, parts);
    session->reset_domains();
    QuorlitexCore::refresh_visibility_state(*session);
    session->m_conductive_element_data.elements.emplace_back(std::set<int>{7}, std::set<int>{});
    auto editing = std::make_unique<SwitchedBuild>();
    build = editing.get();
    build->observer = &observer;
    controller = std::make_unique<MetaControllerImpl>(
        [this](Session& s) {
          ++nets_changed;
          if (on_nets_changed) on_nets_changed(s);
        },
        [this](std::vector<EcadMergeSuggestion>& s, KestUtil::ProgressObserver& o) {
          ++feedbacks;
          if (on_feedback) on_feedback(s, o);
        },
        std::move(editing));
    if (!auto_save_slot) return;
    controller->auto_save_signal.connect([this](QuorlitexCore::IO::AutoSaveType type) {
      saves.push_back(type);
      return KestUtil::ScopeGuard([this] { ++saves_ended; });
    });
  }
  FinishState apply() { return controller->meta_apply(*session, observer); }
  const std::vector<KestElectrics::ElectricNet>& nets() const {
    return session->current_domain().electric_nets_const().nets();
  }
  bool previous_data_kept() const {
    const auto& elements = session->m_conductive_element_data.elements;
    return elements.size() == 1 && elements[0].faces() == std::set<int>{7};
  }

  std::unique_ptr<Session> session = QuorlitexCore::create_session();
  SwitchedBuild* build = nullptr;
  std::unique_ptr<MetaControllerImpl> controller;
  QuietObserver observer;
  int nets_changed = 0;
  int feedbacks = 0;
  std::vector<QuorlitexCore::IO::AutoSaveType> saves;
  int saves_ended = 0;
  std::function<void(Session&)> on_nets_changed;
  std::function<void(std::vector<EcadMergeSuggestion>&, KestUtil::ProgressObserver&)> on_feedback;
};

// Two cubes side by side and one 1.5 away.
std::vector<TestPart> three_cubes() {
  return {{cube(), 0, {}, {}, {Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(3.5, 0, 0)}}};
}

// Conductors that touch end up in one net, the others in nets of their own; the insulating
// material gives the CTI classes in use.
TEST(MetaApply, TouchingConductorsShareANet) {
  struct Case {
    std::string name;
    std::vector<TestPart> parts;
    std::set<std::set<int>> net_components;  // the components of every net
    std::set<KestElectrics::CtiClass> classes;
  };
  const TestPart boxes{
      KestGeometryTest::make_box(Vec3(0, 0, 0), Vec3(2, 2, 2), FaceStyle::Polygons),
      0,
      {},
      {},
      {Vec3(2, 3, 1), Vec3(4, 3, 1), Vec3(8, 3, 1)}};
  const TestPart plate{
      KestGeometryTest::make_box(Vec3(0, 0, 0), Vec3(12, 10, 1), FaceStyle::Polygons), 400};
  const Case cases[] = {
      {"CubesSideBySide", three_cubes(), {{0, 1}, {2}}, {}},
      // A and B touch each other and the plate, C stands apart on the plate.
      {"BoxesOnACti400Plate", {plate, boxes}, {{1, 2}, {3}}, {KestElectrics::CtiClass::II}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MetaApplyFixture f(c.parts);
    EXPECT_EQ(f.apply(), FinishState::Ok);
    const Session& s = *f.session;
    EXPECT_EQ(s.m_model.current_state(), 3);
    const auto& data = s.m_conductive_element_data;
    EXPECT_EQ(data.elements.size(), 3u);
    EXPECT_EQ(data.touching_pairs().size(), 1u);
    EXPECT_EQ(f.nets().size(), c.net_components.size());
    // The faces carry the net of their component's element; insulating faces none.
    std::map<int, std::set<int>> net_components;
    std::map<int, std::set<int>> component_nets;
    for (const KestGeometry::kest_Face& face : s.m_model.m_faces) {
      component_nets[face.component].insert(face.partner_key);
      if (face.partner_key >= 0) net_components[face.partner_key].insert(face.component);
    }
    std::set<std::set<int>> groups;
    for (const auto& [net, components] : net_components) groups.insert(components);
    EXPECT_EQ(groups, c.net_components);
    for (const auto& [component, nets] : component_nets) EXPECT_EQ(nets.size(), 1u) << component;
    EXPECT_EQ(QuorlitexCore::cti_classes_in_use(s), c.classes);
    EXPECT_EQ(f.nets_changed, 1);
    EXPECT_EQ(f.feedbacks, 0);
    EXPECT_EQ(f.saves, (std::vector<QuorlitexCore::IO::AutoSaveType>{
                           QuorlitexCore::IO::AutoSaveType::MetaApply}));
    EXPECT_EQ(f.saves_ended, 1);
  }
}

// The nets rebuilt are those of the domain selected in the view, also when another domain
// is current.
TEST(MetaApply, SelectedDomainThatIsNotCurrent) {
  MetaApplyFixture f(three_cubes());
  f.session->add_domain();
  ASSERT_EQ(f.session->get_current_domain_index(), 1);
  EXPECT_EQ(f.apply(), FinishState::Ok);
  EXPECT_EQ(f.session->get_domains().front().electric_nets_const().nets().size(), 2u);
}

TEST(MetaApply, InvalidAndSheetPartsAreLeftOut) {
  MetaApplyFixture f(
      {{cube(), 0}, {cube(), 0, {}, {}, {Vec3(3, 0, 0)}}, {cube(), 0, {}, {}, {Vec3(6, 0, 0)}}});
  f.session->m_model.m_invalid_parts.insert(1);
  f.session->m_model.m_sheet_parts.insert(2);
  EXPECT_EQ(f.apply(), FinishState::Ok);
  EXPECT_EQ(f.session->m_model.m_excluded_components, (std::set<int>{1, 2}));
  EXPECT_EQ(f.session->m_conductive_element_data.elements.size(), 1u);
  const auto& shown = f.session->m_session_view.get_visibility_state().components;
  ASSERT_EQ(shown.size(), 3u);
  EXPECT_TRUE(shown[0].visible);
  EXPECT_FALSE(shown[1].visible);
  EXPECT_FALSE(shown[2].visible);
}

// The scene is over the combined mesh afterwards only when it was so before, and then over
// the new one.
TEST(MetaApply, RaySceneKeepsWhatItCovered) {
  struct Case {
    std::string name;
    void (*prepare)(MetaApplyFixture&);
    bool built;
    bool compact;
  };
  const Case cases[] = {
      {"NotBuilt", [](MetaApplyFixture&) {}, true, false},
      {"OverThePartMeshes",
       [](MetaApplyFixture& f) { f.session->m_ray_scene.build(f.session->m_model, false); }, true,
       false},
      {"OverTheCombinedMesh",
       [](MetaApplyFixture& f) {
         ASSERT_EQ(f.apply(), FinishState::Ok);
         f.session->m_ray_scene.build(f.session->m_model, true);
         // The next combined mesh is smaller: a scene left over this one would be stale.
         f.session->m_model.m_excluded_components.insert(2);
       },
       true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MetaApplyFixture f(three_cubes());
    c.prepare(f);
    EXPECT_EQ(f.apply(), FinishState::Ok);
    EXPECT_EQ(f.session->m_ray_scene.is_built(), c.built);
    EXPECT_EQ(f.session->m_ray_scene.uses_compact_mesh(), c.compact);
    if (c.compact) {
      std::size_t triangles = 0;
      for (const KestGeometry::kest_Face& face : f.session->m_model.m_faces)
        triangles += face.triangles.size();
      EXPECT_EQ(f.session->m_ray_scene.triangle_map().size(), triangles);
    } else {
      // The scene over the parts is the one a build after the run makes.
      KestElectrics::MeshRayScene fresh;
      fresh.build(f.session->m_model, false);
      EXPECT_FALSE(fresh.uses_compact_mesh());
      EXPECT_EQ(f.session->m_ray_scene.triangle_map(), fresh.triangle_map());
      EXPECT_EQ(f.session->m_ray_scene.face_boxes(), fresh.face_boxes());
      EXPECT_EQ(f.session->m_ray_scene.bounds(), fresh.bounds());
      const auto hit = f.session->m_ray_scene.intersect(Vec3(0.25, 0.3, 5.0), Vec3(0, 0, -1), 0.0f, 100.0f);
      const auto fresh_hit = fresh.intersect(Vec3(0.25, 0.3, 5.0), Vec3(0, 0, -1), 0.0f, 100.0f);
      ASSERT_TRUE(hit.has_value());
      ASSERT_TRUE(fresh_hit.has_value());
      EXPECT_EQ(hit->face, fresh_hit->face);
      EXPECT_EQ(hit->distance, fresh_hit->distance);
    }
  }
}

// A run that stops after the scene over the parts was set going leaves the scene as a stopped
// run always has: rebuilt over the part meshes, whole.
TEST(MetaApply, StoppedRunWaitsForTheSceneBuiltBeside) {
  for (const bool prebuilt : {false, true}) {
    SCOPED_TRACE(prebuilt ? "built before" : "not built before");
    MetaApplyFixture f(three_cubes());
    if (prebuilt) f.session->m_ray_scene.build(f.session->m_model, false);
    f.session->m_eda_mesh_data.nets.emplace_back(L"N", -1, KestECAD::ComponentSurfaceSet{{0, kTop}});
    f.on_feedback = [](std::vector<EcadMergeSuggestion>&, KestUtil::ProgressObserver& observer) {
      observer.cancel_state().set_cancelled();
    };
    EXPECT_EQ(f.apply(), FinishState::Cancelled);
    EXPECT_TRUE(f.session->m_ray_scene.is_built());
    EXPECT_FALSE(f.session->m_ray_scene.uses_compact_mesh());
    KestElectrics::MeshRayScene fresh;
    fresh.build(f.session->m_model, false);
    EXPECT_EQ(f.session->m_ray_scene.triangle_map(), fresh.triangle_map());
  }
}

#if defined(__x86_64__) || defined(__i386__)
// The scene over the combined mesh sets flush-to-zero and denormals-are-zero on the thread that
// builds it: the elements' distances and the merge feedback after them run with the flags a
// build on the calling thread would have set, whichever thread built the scene.
TEST(MetaApply, ElementsRunWithTheSceneBuildsFlags) {
  constexpr unsigned kFlushAndDenormalsToZero = 0x8040u;
  MetaApplyFixture f({{cube(), 0, {}, {}, {Vec3(0, 0, 0), Vec3(3, 0, 0)}}});
  f.session->m_eda_mesh_data.nets.emplace_back(L"VCC", -1,
                                               KestECAD::ComponentSurfaceSet{{0, kTop}});
  unsigned in_feedback = 0;
  f.on_feedback = [&](std::vector<EcadMergeSuggestion>&, KestUtil::ProgressObserver&) {
    in_feedback = _mm_getcsr();
  };
  const unsigned control = _mm_getcsr();
  _mm_setcsr(control & ~kFlushAndDenormalsToZero);
  const FinishState result = f.apply();
  _mm_setcsr(control);
  EXPECT_EQ(result, FinishState::Ok);
  EXPECT_EQ(f.feedbacks, 1);
  EXPECT_EQ(in_feedback & kFlushAndDenormalsToZero, kFlushAndDenormalsToZero);
}
#endif

// Board nets found on a net's copper name it, sorted and joined by "/", and make it a
// potential net; board content means the merge feedback is asked, even with no suggestion.
TEST(MetaApply, NetsAreNamedAfterTheirBoardNets) {
  MetaApplyFixture f({{cube(), 0, {}, {}, {Vec3(0, 0, 0), Vec3(3, 0, 0)}}});
  f.session->m_eda_mesh_data.nets.emplace_back(L"VCC", -1,
                                               KestECAD::ComponentSurfaceSet{{0, kTop}});
  f.session->m_eda_mesh_data.nets.emplace_back(L"GND", -1,
                                               KestECAD::ComponentSurfaceSet{{0, kBottom}});
  std::size_t listed = 99;
  f.on_feedback = [&](std::vector<EcadMergeSuggestion>& s, KestUtil::ProgressObserver&) {
    listed = s.size();
  };
  EXPECT_EQ(f.apply(), FinishState::Ok);
  EXPECT_EQ(f.feedbacks, 1);
  EXPECT_EQ(listed, 0u);
  ASSERT_EQ(f.nets().size(), 2u);
  EXPECT_EQ(f.nets()[0].name(), L"GND/VCC");
  EXPECT_EQ(f.nets()[0].type_flag(), 3);
  EXPECT_EQ(f.nets()[1].name().find(L'/'), std::wstring::npos);
}

// Every way out before the end leaves the mesh in state 2 without a combined mesh; the
// previous meta data stays unless the new data was already stored.
TEST(MetaApply, FailuresAndCancellation) {
  struct Case {
    std::string name;
    void (*arrange)(MetaApplyFixture&);
    FinishState result;
    int builds;
    bool previous_data_kept;
    int nets_changed;
  };
  const Case cases[] = {
      {"BuildFails", [](MetaApplyFixture& f) { f.build->failure = 50900; }, FinishState::Failed, 1,
       true, 0},
      {"CancelledDuringTheBuild", [](MetaApplyFixture& f) { f.build->cancel = true; },
       FinishState::Cancelled, 1, true, 0},
      // The elements stop while the scene over the combined mesh is built beside them.
      {"FinishedAfterTheBuild", [](MetaApplyFixture& f) { f.build->finish = true; },
       FinishState::Cancelled, 1, true, 0},
      {"CancelledInTheMergeFeedback",
       [](MetaApplyFixture& f) {
         f.session->m_eda_mesh_data.nets.emplace_back(L"N", -1,
                                                      KestECAD::ComponentSurfaceSet{{0, kTop}});
         f.on_feedback = [](std::vector<EcadMergeSuggestion>&, KestUtil::ProgressObserver& o) {
           o.cancel_state().set_cancelled();
           o.finish(FinishState::Cancelled);
         };
       },
       FinishState::Cancelled, 1, true, 0},
      {"ObserverFinishedWithoutTheCancelFlag",
       [](MetaApplyFixture& f) {
         f.session->m_eda_mesh_data.nets.emplace_back(L"N", -1,
                                                      KestECAD::ComponentSurfaceSet{{0, kTop}});
         f.on_feedback = [](std::vector<EcadMergeSuggestion>&, KestUtil::ProgressObserver& o) {
           o.finish(FinishState::Cancelled);
         };
       },
       FinishState::Cancelled, 1, true, 0},
      {"CancelledAfterTheNets",
       [](MetaApplyFixture& f) {
         f.on_nets_changed = [&f](Session&) { f.observer.cancel_state().set_cancelled(); };
       },
       FinishState::Cancelled, 1, false, 1},
      {"SelectedDomainMissing",
       [](MetaApplyFixture& f) {
         f.session->m_session_view.select_domain(f.session->current_domain().uid() + 100);
       },
       FinishState::Failed, 0, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MetaApplyFixture f(three_cubes());
    const KestElectrics::DomainUid domain = f.session->get_domains().front().uid();
    c.arrange(f);
    EXPECT_EQ(f.apply(), c.result);
    EXPECT_EQ(f.build->builds, c.builds);
    EXPECT_EQ(f.session->m_model.current_state(), 2);
    EXPECT_TRUE(f.session->m_model.m_faces.empty());
    EXPECT_EQ(f.previous_data_kept(), c.previous_data_kept);
    EXPECT_EQ(f.nets_changed, c.nets_changed);
    // No scene is left over the dropped combined mesh.
    if (f.session->m_ray_scene.is_built()) {
      EXPECT_FALSE(f.session->m_ray_scene.uses_compact_mesh());
    }
    ASSERT_EQ(f.session->get_domains().size(), 1u);
    EXPECT_EQ(f.session->get_domains().front().uid(), domain);
    EXPECT_EQ(f.saves_ended, 1);
  }
}

TEST(MetaApply, NeedsAnAutoSaveSlot) {
  MetaApplyFixture f(three_cubes(), false);
  EXPECT_THROW(f.controller->meta_apply(*f.session, f.observer), KestEventSystem::NoSlotConnected);
  EXPECT_EQ(f.build->builds, 0);
  EXPECT_EQ(f.session->m_model.current_state(), 2);
  EXPECT_TRUE(f.previous_data_kept());
}

}  // namespace
