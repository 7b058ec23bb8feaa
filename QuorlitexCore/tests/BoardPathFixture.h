#pragma once
// Two stacked board layer bodies and a component, for path classification:
//
//   layer A [0, 10] x [0, 10] x [0, 1], board 0     top face (CTI 175) is the partner of
//   layer B [0, 10] x [0, 10] x [1, 2], board 1     B's bottom face (CTI 400); B's top 600
//   component box [12, 14] x [0, 2] x [0, 2]          top 600, side y = 0 175, bottom 400
//
// Nets (conductive faces, CTI 0): 0 the x = 0 sides of A and B, 1 the x = 10 sides, 2 B's
// y = 0 side, 3 B's y = 10 side. Contexts: "Standard" (type 0) over nets 0..3, "PCB A"
// (board 0) with targets 0 and 1, "PCB B" (board 1) with targets 0, 1 and 3. Domain and
// configuration are selected in the view.

#include <cmath>
#include <deque>
#include <memory>
#include <stdexcept>
#include <vector>

#include "KestGeometry/tests/support/CompactFixtures.h"
#include "QuorlitexCore/src/Session/Session.h"
#include "electrics/src/Configurations/Config.h"
#include "electrics/src/Entities/ConductiveElement.h"
#include "electrics/src/Primitives/EncodedPrimitive.h"
#include "electrics/src/Primitives/PathSegment.h"
#include "electrics/src/Requirements/Context.h"

namespace QuorlitexCoreTest {

using KestGeometry::Vec3;

// The loop half-edge of the face (outer or inner loop) whose edge holds the point.
inline int edge_through(const KestGeometry::KestMesh& mesh, int face, const Vec3& point) {
  const KestGeometry::kest_Face& f = mesh.m_faces.at(static_cast<std::size_t>(face));
  std::vector<const KestGeometry::kest_Halfedge*> starts{f.halfedge};
  const auto inner = mesh.m_related_halfedges_2.find(face);
  if (inner != mesh.m_related_halfedges_2.end()) starts.insert(starts.end(), inner->second.begin(), inner->second.end());
  for (const auto* start : starts) {
    const KestGeometry::kest_Halfedge* h = start;
    do {
      const Vec3 a = h->origin->position;
      const Vec3 d = h->next->origin->position - a;
      const Vec3 v = point - a;
      const double t = Vec3::dot(v, d) / Vec3::dot(d, d);
      if (Vec3::cross(d, v).length() < 1e-9 && t >= -1e-12 && t <= 1 + 1e-12) return h->id;
      h = h->next;
    } while (h != start);
  }
  throw std::invalid_argument("no edge of the face holds the point");
}

// The face of the part whose normal points along `normal`.
inline int face_of(const KestGeometry::KestMesh& mesh, int part, const Vec3& normal) {
  for (const auto& f : mesh.m_faces) {
    if (f.part == part && Vec3::dot(f.normal, normal) > 0.999) return f.id;
  }
  throw std::invalid_argument("no such face");
}

struct BoardPathFixture {
  std::unique_ptr<QuorlitexCore::Session> session = QuorlitexCore::create_session();
  std::deque<KestElectrics::ConductiveElement> elements;
  KestElectrics::Domain* domain = nullptr;
  KestElectrics::Config* config = nullptr;
  KestElectrics::ContextUid standard = 0, board_a = 0, board_b = 0;
  int a_top = -1, b_bottom = -1, b_top = -1, box_top = -1, box_side = -1, box_bottom = -1;

  BoardPathFixture() {
    using KestGeometryTest::FaceStyle;
    session->m_model = KestGeometryTest::make_compact_mesh(
        {KestGeometryTest::make_plate(Vec3(0, 0, 0), 10, 10, 1, FaceStyle::Polygons),
         KestGeometryTest::make_plate(Vec3(0, 0, 1), 10, 10, 1, FaceStyle::Polygons),
         KestGeometryTest::make_box(Vec3(12, 0, 0), Vec3(14, 2, 2), FaceStyle::Polygons)});
    KestGeometry::KestMesh& m = mesh();
    for (int part = 0; part < 2; ++part) {
      m.m_parts[static_cast<std::size_t>(part)].type = KestGeometry::KestPartType::Ecad;
      m.m_parts[static_cast<std::size_t>(part)].import_root = part;
    }
    m.m_parts[2].type = KestGeometry::KestPartType::EcadComponent;
    for (auto& f : m.m_faces) f.attribute = 600;
    a_top = face_of(m, 0, {0, 0, 1});
    b_bottom = face_of(m, 1, {0, 0, -1});
    b_top = face_of(m, 1, {0, 0, 1});
    box_top = face_of(m, 2, {0, 0, 1});
    box_side = face_of(m, 2, {0, -1, 0});
    box_bottom = face_of(m, 2, {0, 0, -1});
    m.m_faces[static_cast<std::size_t>(a_top)].attribute = 175;
    m.m_faces[static_cast<std::size_t>(b_bottom)].attribute = 400;
    m.m_faces[static_cast<std::size_t>(box_side)].attribute = 175;
    m.m_faces[static_cast<std::size_t>(box_bottom)].attribute = 400;

    session->reset_domains();
    domain = &session->current_domain();
    auto& nets = domain->electric_nets();
    const std::vector<std::vector<int>> net_faces = {
        {face_of(m, 0, {-1, 0, 0}), face_of(m, 1, {-1, 0, 0})},
        {face_of(m, 0, {1, 0, 0}), face_of(m, 1, {1, 0, 0})},
        {face_of(m, 1, {0, -1, 0})},
        {face_of(m, 1, {0, 1, 0})},
    };
    for (const auto& faces : net_faces) {
      auto& element = elements.emplace_back(std::set<int>(faces.begin(), faces.end()), std::set<int>{});
      for (const int face : faces) m.m_faces[static_cast<std::size_t>(face)].attribute = 0;
      nets.nets().emplace_back(KestElectrics::ConductiveElementList{element});
    }
    nets.rebuild_entities();
    config = &domain->configs().emplace_back(L"Configuration");
    standard = add_context(L"Standard", KestElectrics::Context::StandardTable, {0, 1, 2, 3}, std::nullopt);
    board_a = add_context(L"PCB A", KestElectrics::Context::Ecad, {0, 1}, 0);
    board_b = add_context(L"PCB B", KestElectrics::Context::Ecad, {0, 1, 3}, 1);
    session->m_session_view.select_domain(domain->uid());
    session->m_session_view.select_config(config->uid());
  }

  KestGeometry::KestMesh& mesh() { return session->m_model; }
  KestElectrics::VirtualNetRanges virtual_nets() const {
    return KestElectrics::VirtualNetRanges::of_nets(domain->electric_nets_const().nets());
  }
  QuorlitexCore::WorkflowSelection selection() const {
    QuorlitexCore::WorkflowSelection s;
    s.domain = domain->uid();
    s.config = config->uid();
    return s;
  }

  KestElectrics::EncodedPrimitive edge(int face, const Vec3& point) {
    return KestElectrics::edge_primitive(mesh(), edge_through(mesh(), face, point));
  }
  KestElectrics::EncodedPrimitive face(int face) { return KestElectrics::face_primitive(mesh(), face); }
  // A segment between two points on edges of the face.
  KestElectrics::PathSegment on_face(int face, const Vec3& a, const Vec3& b) {
    return {a, b, edge(face, a), edge(face, b)};
  }
  KestElectrics::ContextPath path(std::vector<KestElectrics::PathSegment> segments, double groove_width = 1.0) {
    KestElectrics::ContextPath p;
    p.groove_width = groove_width;
    for (const auto& s : segments) p.length += (s.end - s.start).length();
    p.segments = std::move(segments);
    return p;
  }

  // Creepage over B's top from net 0 to net 1.
  KestElectrics::ContextPath outer_path() { return path({on_face(b_top, {0, 5, 2}, {10, 5, 2})}); }
  // Creepage over the component's top, side and bottom (CTI 600, 175, 400), without nets.
  KestElectrics::ContextPath component_path() {
    return path({on_face(box_top, {12, 1, 2}, {13, 0, 2}), on_face(box_side, {13, 0, 2}, {13, 0, 0}),
                 on_face(box_bottom, {13, 0, 0}, {14, 1, 0})});
  }

  // Adds a context to `config` targeting the given nets; an ECAD context with its board.
  KestElectrics::ContextUid add_context(const wchar_t* name, int type, const std::vector<int>& targets,
                                        std::optional<int> board) {
    KestElectrics::Context context(name, type);
    std::vector<KestElectrics::EntityRef> refs;
    for (const int id : targets) refs.emplace_back(domain->electric_nets_const().entity(id));
    context.set_entities(refs, {});
    if (board) context.set_board_index(*board);
    const KestElectrics::ContextUid uid = context.uid();
    config->add_context(std::move(context));
    return uid;
  }
};

}  // namespace QuorlitexCoreTest
