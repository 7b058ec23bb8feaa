/*
 * Builds a small session by hand and a picking environment whose answers a test sets through plain
 * fields, then joins both to a real Picking object. A call that Picking makes to its environment
 * either reads one of those fields or leaves a trace: a counter, the last value or a text in
 * calls. Tests therefore set fields, pick by surface or face number, and compare the selection and
 * the traces. The numbers used in the tests rest on the layout made here: ten surfaces, two for
 * each of five components.
 */
#pragma once
// A small session for picking tests: two assemblies, part 0 placed three times, parts 1 and
// 2 once each, two local surfaces per part, one compact face per surface and three nets of
// which nets 1 and 2 form a group.

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "QuorlitexCore/src/Session/ActiveSession.h"
#include "QuorlitexCore/src/Session/OptionsAccess.h"
#include "QuorlitexCore/src/Session/Session.h"
#include "QuorlitexGUI/src/Standalone/GUI/picking/Picking.h"
#include "QuorlitexGUI/src/Standalone/Tools/Undo.h"
#include "electrics/src/Domains/Domain.h"

namespace quorlitex::testing {

class RecordingEnvironment : public PickingEnvironment {
 public:
  int CurrentPage() const override { return page; }
  bool NetGroupsSwitchedOn() const override { return net_groups_on; }
  int WorkflowNetGroupMode() const override { return net_group_mode; }
  bool UsesFaceIds() const override { return face_ids; }
  bool RendererReady() const override { return ready; }
  std::set<int> WorkflowSourceNets() const override { return workflow_sources; }
  std::set<int> PathFilterSourceNets() const override { return filter_sources; }
  std::set<int> PathFilterTargetNets() const override { return filter_targets; }
  ToolStates Tools() const override { return tools; }
  void ApplySelectionHighlight(SelectionMode, const std::set<int>&, const std::set<int>&,
                               const std::set<int>&) override {
    ++highlights;
  }
  void ShowSelectionMode(SelectionMode m) override { shown_mode = m; }
  void UpdatePositioningButtons() override { ++positioning_updates; }
  void UpdateWorkflowUi() override { ++workflow_updates; }
  void DeliverHover(const std::set<int>& faces, int face,
                    const KestMath::Vec3Prototype<double>& position, bool click) override {
    hover = {faces, face, position, click};
    calls.push_back("hover");
  }
  void PcbGroundPick(int face, const KestMath::Vec3Prototype<double>&) override {
    calls.push_back("pcb " + std::to_string(face));
  }
  // The pick handlers return different fixed numbers, 7 here and 5 from VirtualNetPick, so a
  // returned value shows which handler answered. The position is left out of the log.
  int DomainPick(int index, const KestMath::Vec3Prototype<double>&, int, int, int) override {
    calls.push_back("domain " + std::to_string(index));
    return 7;
  }
  // Logs the pick and returns positioning_result, so a test can choose the answer; its start value
  // -1 is also what the positioning tool returns while it is inactive.
  int PositioningPick(int index, int, int) override {
    calls.push_back("positioning " + std::to_string(index));
    return positioning_result;
  }
  int VirtualNetPick(int face, const KestMath::Vec3Prototype<double>&, int) override {
    calls.push_back("virtual net " + std::to_string(face));
    return 5;
  }
  bool DomainWheel(int steps) override {
    calls.push_back("wheel " + std::to_string(steps));
    return false;
  }
  void ShowContextMenu(QPoint) override { calls.push_back("context menu"); }
  void ShowRotationMenu(int index, QPoint) override {
    calls.push_back("rotation menu " + std::to_string(index));
  }
  void ShowSpeedLevel(int level) override { calls.push_back("speed " + std::to_string(level)); }
  void MouseReleased() override { calls.push_back("release"); }

  struct Hover {
    std::set<int> faces;
    // -2 lies outside the surface numbers and differs from the -1 that stands for no face, so a
    // record that DeliverHover has not filled can be told apart.
    int face = -2;
    KestMath::Vec3Prototype<double> position;
    bool click = false;
  } hover;
  std::vector<std::string> calls;
  int positioning_result = -1;

  int page = 0;
  bool net_groups_on = false;
  int net_group_mode = 1;
  bool face_ids = false;
  bool ready = true;
  std::set<int> workflow_sources, filter_sources, filter_targets;
  ToolStates tools;
  int highlights = 0;
  int workflow_updates = 0;
  int positioning_updates = 0;
  SelectionMode shown_mode = SelectionMode::None;
};

class NoOptions final : public QuorlitexCore::OptionsAccess {};

// Global surface 2c + l is local surface l of component c. Components 0, 1, 2 place part 0
// (assembly 0), component 3 part 1 (assembly 0), component 4 part 2 (assembly 1). Compact
// face f lies on surface f; face 6 carries net 0 by its net index.
inline std::unique_ptr<QuorlitexCore::ActiveSession> make_picking_session() {
  auto session = QuorlitexCore::create_session();
  auto& mesh = session->m_model;
  mesh.m_assemblies.resize(2);
  mesh.m_assemblies[0].m_part_indices = {0, 1};
  mesh.m_assemblies[0].m_component_indices = {0, 1, 2, 3};
  mesh.m_assemblies[1].m_part_indices = {2};
  mesh.m_assemblies[1].m_component_indices = {4};
  mesh.m_parts.resize(3);
  mesh.m_parts[0].import_root = 0;
  mesh.m_parts[0].component_indices = {0, 1, 2};
  mesh.m_parts[1].import_root = 0;
  mesh.m_parts[1].component_indices = {3};
  mesh.m_parts[2].import_root = 1;
  mesh.m_parts[2].component_indices = {4};
  // Both tables are indexed by component. Surface 9, for example, gives component 9 / 2 = 4, and
  // with it part 2 and assembly 1.
  const int part_of[] = {0, 0, 0, 1, 2};
  const int assembly_of[] = {0, 0, 0, 0, 1};
  mesh.m_components.resize(5);
  for (int c = 0; c < 5; ++c) {
    auto& component = mesh.m_components[static_cast<std::size_t>(c)];
    component.part_index = part_of[c];
    component.parent_assembly = assembly_of[c];
    // Keeps both directions in step: component 3 lists surfaces 6 and 7, and the two entries
    // appended next make m_global_surfaces[6] = (3, 0) and [7] = (3, 1). The loop must run in
    // ascending order for that.
    component.surface_ids = {2 * c, 2 * c + 1};
    mesh.m_global_surfaces.emplace_back(c, 0);
    mesh.m_global_surfaces.emplace_back(c, 1);
  }
  mesh.m_faces.resize(10);
  for (int f = 0; f < 10; ++f) {
    auto& face = mesh.m_faces[static_cast<std::size_t>(f)];
    face.id = f;
    face.surface = f;
    face.component = f / 2;
    face.part = part_of[f / 2];
    face.partner_key = f == 6 ? 0 : -1;
  }
  auto& nets = session->current_domain().electric_nets();
  for (int n = 0; n < 3; ++n) nets.nets().emplace_back(KestElectrics::ConductiveElementList{});
  // Nets 1 and 2 share surface 8, while surface 9 lies in net 2 alone; surfaces 0 to 5 and 7 lie
  // in no net.
  nets.nets()[0].add_global_brep(6);
  nets.nets()[1].add_global_brep(8);
  nets.nets()[2].add_global_brep(9);
  nets.nets()[2].add_global_brep(8);  // the lowest net index wins
  nets.net_groups().emplace_back(L"Group");
  // Membership is stored on both sides, as a list in the group and as an index in each net, and
  // the two must agree.
  nets.net_groups()[0].member_nets() = {1, 2};
  nets.nets()[1].set_group_index(0);
  nets.nets()[2].set_group_index(0);
  return std::make_unique<QuorlitexCore::ActiveSession>(std::move(session),
                                                        std::make_unique<NoOptions>());
}

struct PickingFixture {
  // Members are initialised in the order of their declaration, not in the order written here, so
  // env, session and undo must stay declared above picking, which is built from them.
  PickingFixture()
      : session(make_picking_session()),
        undo(std::make_shared<UndoManager>([](bool, bool) {})),
        picking(&env, undo, session.get()) {}

  std::size_t Steps() { return undo->GetHistory().UndoSize(); }

  RecordingEnvironment env;
  std::unique_ptr<QuorlitexCore::ActiveSession> session;
  std::shared_ptr<UndoManager> undo;
  Picking picking;
};

}  // namespace quorlitex::testing
