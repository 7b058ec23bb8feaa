// The clearance engine's third layer: the conductor proximity grids, insulator edge groups
// with their slots and vertex nodes, closest conductor points, the source connection, the
// generations of the distribution with outdated paths stopped, and the fixed stage order of
// the pre-computation and the distribution with their timing and memory lines.

#include <gtest/gtest.h>
#include <omp.h>

#include <array>
#include <chrono>
#include <atomic>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <random>
#include <set>
#include <algorithm>
#include <stdexcept>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "KestGeometry/src/Core/KestMesh.h"
#include "KestGeometry/tests/support/CompactFixtures.h"
#include "KestGeometry/tests/support/GridCube.h"
#include "KestGeometry/tests/support/RevolvedSolids.h"
#include "electrics/src/Clearance/ClearanceDebugSnapshot.h"
#include "electrics/src/Clearance/ClearanceImpl.h"
#include "electrics/src/Clearance/HandedPaths.h"
#include "electrics/src/Domains/Domain.h"
#include "electrics/src/Kernels/DistanceKernels.h"
#include "electrics/src/RayScene/MeshRayScene.h"
#include "electrics/tests/ClearanceFixtures.h"
#include "electrics/tests/VirtualNetFixtures.h"
#include "foundation/logging/Logger.h"
#include "electrics/tests/support/ClearanceNetsModel.h"
#include "electrics/tests/support/SilentObserver.h"
#include "foundation/progress/ProgressObserver.h"

using namespace KestElectrics;
using KestGeometry::Vec3;
using KestGeometryTest::make_box;

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// Keeps every debug line with its channel.
class RecordingLogger : public KestUtil::Logger {
 public:
  RecordingLogger()
      : Logger({Debug}, {L"ClearanceTiming", L"ClearanceTimingIntermediate", L"ClearanceMemory"}) {}
  void write_trace(const std::wstring&) override {}
  void write_debug(const std::wstring& message, bool) override {
    lines.push_back(message);
    if (on_line) on_line(message);
  }
  std::function<void(const std::wstring&)> on_line;
  void write_info(const std::wstring&) override {}
  void write_warning(const std::wstring&) override {}
  void write_message(const std::wstring&) override {}
  void write_error(const std::wstring&) override {}
  std::vector<std::wstring> lines;
};

// Installs a recording logger for one scope.
struct LogCapture {
  RecordingLogger* log;
  LogCapture() {
    auto owned = std::make_unique<RecordingLogger>();
    log = owned.get();
    KestUtil::set_logger(std::move(owned));
  }
  ~LogCapture() { KestUtil::set_logger(nullptr); }
  // Index of the first line starting with `prefix` at or after `from`; -1 none.
  int find(const std::wstring& prefix, int from = 0) const {
    for (int i = from; i < int(log->lines.size()); ++i) {
      if (log->lines[std::size_t(i)].rfind(prefix, 0) == 0) return i;
    }
    return -1;
  }
};

class SlotEngine : public ClearanceImpl {
 public:
  using ClearanceImpl::ClearanceImpl;
  // The small models share their insulator set-up out as large ones do.
  bool sharedSetUp = (insulatorTeamFloor = std::size_t(kParallelRecords / 4), true);
  using ClearanceImpl::cleanupSlots;
  using ClearanceImpl::connectConductorToConductor;
  using ClearanceImpl::connectConductorToSlot;
  using ClearanceImpl::connectSlotToConductor;
  using ClearanceImpl::connectSourceToConductor;
  using ClearanceImpl::DistributeSlotToSlot;
  using ClearanceImpl::closestConductorPoint;
  using ClearanceImpl::distribute;
  using ClearanceImpl::precompute;
  using ClearanceImpl::StopOutdatedPaths;
  using ClearanceImpl::workBox;
  using ClearanceImpl::helpedItems;
  using ClearanceImpl::sharedWalkTargets;
  using ClearanceImpl::foreseenWalks;
  using ClearanceImpl::lockedTableWalks;
  using ClearanceImpl::computeFinePath;
  using ClearanceImpl::computeGrainPath;
  using ClearanceImpl::computePaths;
  using ClearanceImpl::removeDegenerateSegments;
  using ClearanceImpl::isValidLastBend;
  using ClearanceImpl::isValidSlotBend;
  using ClearanceImpl::isShortenedBySliding;
  using ClearanceImpl::pointToEntity;
  using ClearanceImpl::pointToEntityWithin;
  using ClearanceImpl::entityHull;
  using ClearanceImpl::cylinderOfEdge;
  using ClearanceImpl::cylinderEdgeBox;
  using ClearanceImpl::entryBudgets;
  using ClearanceImpl::answerBoxesOf;
  const std::set<std::uint32_t>& source_set() const { return sources; }
  using ClearanceImpl::maximumDistanceOf;
  using ClearanceImpl::relaxLayer;
  using ClearanceImpl::RefinementPoint;
  using ClearanceImpl::PathPointLayer;
  // The refinement's answers of the last path computation stay in use.
  void keepPointAnswers() { entityPoints = passEntityPoints; }
  // Every later search is made afresh, without the pass's answers and conductor bounds: the
  // refinement then walks each layer's samples in full.
  void forgetPointAnswers() {
    entityPoints.reset();
    passEntityPoints.reset();
  }
  using ClearanceImpl::entityFloor;
  const KestGeometry::KestMesh& mesh_of() const { return mesh; }

  // The sources' conductor-to-slot entries made afresh one at a time on this thread: every
  // source in turn, its edge groups in order, each entry searched where its group finds it.
  void refillSourceEntriesInTurn() {
    const std::size_t n = m_graph.ConductorNodes.size();
    const auto wanted = [&](std::uint32_t a) {
      const bool source = severalSources ? sources.count(a) != 0 && is_source_capable(a) : int(a) == m_graph.currentSource;
      return source && m_graph.ConductorNodes[a].generation != 0;
    };
    const auto clear = [&](auto& nodes) {
      for (auto& node : nodes) {
        for (SlotPrecomputation& entry : node.precomputations) {
          if (entry.conductor() < n && wanted(entry.conductor())) {
            entry.set_state(SlotPrecomputation::kNotComputed);
            entry.element = kInvalidPrimitive;
            entry.distance = kLargestDistance;
            entry.point = kUnsetPoint;
          }
        }
      }
    };
    clear(m_graph.SlotNodes);
    clear(m_graph.VertexNodes);
    for (std::uint32_t a = 0; a < n; ++a) {
      if (!wanted(a)) continue;
      const ConductorNode& N = m_graph.ConductorNodes[a];
      struct Listed {
        SlotPrecomputation* entry;
        Vec3 p;
        const KestGeometry::kest_Halfedge* h;
        const KestGeometry::kest_Vertex* v;
      };
      std::vector<Listed> listed;
      std::vector<Vec3> points;
      for (int g = 0; g < int(m_graph.EdgeGroups.size()); ++g) {
        const EdgeGroup& group = m_graph.EdgeGroups[std::size_t(g)];
        const KestGeometry::kest_Halfedge& h = *group.edge;
        if (!N.box.segment_enters(h.origin->position, h.twin->origin->position, N.minimum_distance, N.reach)) continue;
        if (!conductorVoxels.entityIntersectsSegment(h, a)) continue;
        const auto add = [&](auto& node, const Vec3& p, const KestGeometry::kest_Halfedge* e,
                             const KestGeometry::kest_Vertex* v) {
          SlotPrecomputation* entry = node.findPrecomputation(a);
          if (node.generation == 0 || entry == nullptr || entry->state() != SlotPrecomputation::kNotComputed) return;
          listed.push_back({entry, p, e, v});
          points.push_back(p);
        };
        const auto vertex = [&](const KestGeometry::kest_Vertex& v) {
          const int index = m_graph.KestToVertexNodes[std::size_t(v.id)];
          if (index < 0 || m_graph.VertexNodes[std::size_t(index)].owner() != g) return;
          add(m_graph.VertexNodes[std::size_t(index)], v.position, nullptr, &v);
        };
        vertex(*h.origin);
        for (std::int32_t i = group.first_slot; i < group.first_slot + group.slot_count; ++i) {
          SlotNode& slot = m_graph.SlotNodes[std::size_t(i)];
          add(slot, point_on_edge(h, slot.t()), &h, nullptr);
        }
        vertex(*h.twin->origin);
      }
      const std::vector<double> budgets = entryBudgets(a, points, N.reach);
      for (std::size_t i = 0; i < listed.size(); ++i) {
        SlotPrecomputation& entry = *listed[i].entry;
        double d = kLargestDistance;
        Vec3 q;
        EncodedPrimitive x = kInvalidPrimitive;
        if (budgets[i] < N.minimum_distance ||
            !closestConductorPoint(a, listed[i].p, listed[i].h, listed[i].v, N.minimum_distance, budgets[i], d, q, x)) {
          entry.set_state(SlotPrecomputation::kNoneFound);
          continue;
        }
        entry.set_state(SlotPrecomputation::kFound);
        entry.point = q;
        entry.element = x;
        entry.distance = d;
      }
    }
  }

  // One source (or all with -1), as a context pass sets them.
  void prepare(const std::vector<ComputationRequest>& requests, int source) {
    reset();
    config->set_requests(requests);
    results->begin(requests);
    sources = config->source_entities();
    severalSources = source < 0 && sources.size() > 1;
    m_graph.currentSource = severalSources ? -1 : source;
  }
  ClearanceGraph& records() { return m_graph; }
  const ClearancePathLists& paths() const { return Paths; }
  void setGalopPass(bool on) { galopPass = on; }
  double& searchBound() { return maximumDistance; }
  // Every later walk covers all records, as for records set up by other means.
  void forgetTrace() {
    trace.on = false;
    nodeSights.reset();
  }
  const NodeSightCache* sightAnswers() const { return nodeSights.get(); }
  NodeSightCache* keptSights() { return nodeSights.get(); }
  using ClearanceImpl::galop_needed;
  using ClearanceImpl::shrink_galop_radius;
  const ConductorBoolVoxels& proximity() const { return conductorVoxels; }
  const ClearanceVoxels& grid() const { return voxels; }
  std::uint32_t generationReached() const { return lastGeneration; }

  // The closest conductor point searched plainly: every candidate face, then every candidate
  // edge, in list order on this thread, each with its sight tested once its distance passes
  // the bound; the candidates are collected as the engine collects them, or given (ascending).
  bool plainClosestConductorPoint(std::uint32_t k, const Vec3& P, const KestGeometry::kest_Halfedge* h,
                                  const KestGeometry::kest_Vertex* v, double a, double b, bool whole,
                                  double& distance, Vec3& Q, EncodedPrimitive& x,
                                  const std::pair<const std::vector<int>*, const std::vector<int>*>& given = {}) const {
    if (a > b) return false;
    Q = kUnsetPoint;
    x = kInvalidPrimitive;
    if (!conductorVoxels.entityContainsPoint(P, k)) return false;
    const ConductorNode& node = m_graph.ConductorNodes[k];
    std::vector<int> faces, edges;
    if (given.first != nullptr && given.second != nullptr) {
      faces = *given.first;
      edges = *given.second;
    } else if (!whole && b < 6.0 * voxels.voxelSize()) {
      voxels.collectDistinctConductorElementsAroundPoint(faces, edges, P, k, b);
    } else {
      for (std::size_t i = 0; i < node.faces.size(); ++i) faces.push_back(int(i));
      for (std::size_t i = 0; i < node.edges.size(); ++i) edges.push_back(int(i));
    }
    double best = b * b + 0.03;
    const double a2 = a * a;
    for (const int i : faces) {
      const KestGeometry::kest_Face& F = *node.faces[std::size_t(i)];
      const double f = Vec3::dot(F.normal, P) - F.plane_distance();
      if (f < 0) continue;
      const Vec3 W = P - F.normal * f;
      const bool onCylinder = F.type == KestGeometry::Cylinder && F.surface >= 0 &&
                              std::size_t(F.surface) < mesh.m_surfaces.size();
      const Vec3 test = onCylinder ? closest_point_on_cylinder(W, mesh.m_surfaces[std::size_t(F.surface)]) : W;
      const double m = (onCylinder ? (test - P).squared_length() : f * f) + 0.02;
      if (m > best || m < a2) continue;
      if (!domain.contains_point(test) || !scene.is_on_surface(W, F, f)) continue;
      if (v != nullptr ? lineOfSight.blocked_vertex_face(*v, F, W) : lineOfSight.blocked_edge_face(*h, P, F, W))
        continue;
      if (m < best) {
        best = m;
        Q = test;
        x = face_primitive(mesh, F.id);
      }
    }
    for (const int i : edges) {
      const ConductorEdge& entry = node.edges[std::size_t(i)];
      if (!entry.convex || entry.halfedge == nullptr) continue;
      const KestGeometry::kest_Halfedge& e = *entry.halfedge;
      Vec3 R;
      EncodedPrimitive y = kInvalidPrimitive;
      double d2 = point_edge_closest_point(mesh, P, e, R, &y);
      const DecodedPrimitive kind = primitive_kind(y, mesh, config->virtual_net_ranges());
      Vec3 test = R;
      if (kind.kind == PrimitiveKind::Edge) {
        if (const std::optional<int> cyl = cylinderOfEdge(e); cyl && std::size_t(*cyl) < mesh.m_surfaces.size()) {
          test = closest_point_on_cylinder(R, mesh.m_surfaces[std::size_t(*cyl)]);
          d2 = (test - P).squared_length();
        }
      }
      if (!domain.contains_point(test)) continue;
      const double d = d2 + 0.01;
      if (d > best || d < a2) continue;
      bool blocked = true;
      if (kind.kind == PrimitiveKind::Vertex) {
        const KestGeometry::kest_Vertex& w = mesh.m_vertices[kind.index];
        blocked = v != nullptr ? lineOfSight.blocked_vertex_vertex(*v, w) : lineOfSight.blocked_edge_vertex(*h, P, w);
      } else if (kind.kind == PrimitiveKind::Edge) {
        blocked = v != nullptr ? lineOfSight.blocked_vertex_edge(*v, e, R) : lineOfSight.blocked_edge_edge(*h, P, e, R);
      }
      if (blocked) continue;
      if (d < best) {
        best = d;
        Q = test;
        x = y;
      }
    }
    if (x == kInvalidPrimitive) return false;
    distance = (Q - P).length();
    return true;
  }
};

ComputationRequest clearance(ElectricEntityId s, ElectricEntityId t, double limit) {
  return ComputationRequest{{s, t}, kInf, limit, 0.0, limit};
}

// Prepares, pre-computes and distributes the requests with `threads` threads, the count before
// restored after.
void distributeWith(SlotEngine& e, const std::vector<ComputationRequest>& requests, int threads) {
  const int before = omp_get_max_threads();
  omp_set_num_threads(threads);
  e.prepare(requests, 0);
  e.precompute();
  e.distribute();
  omp_set_num_threads(before);
}

// Prepares (for `source`) and pre-computes the requests with `threads` threads, the count
// before restored after.
void precomputeWith(SlotEngine& e, const std::vector<ComputationRequest>& requests, int source, int threads) {
  const int before = omp_get_max_threads();
  omp_set_num_threads(threads);
  e.prepare(requests, source);
  e.precompute();
  omp_set_num_threads(before);
}

using Box = std::pair<Vec3, Vec3>;
const Box kCubeA{{0, 0, 0}, {1, 1, 1}};
const Box kCubeB{{3, 0, 0}, {4, 1, 1}};

// The insulating wall x in [1.9, 2.1], z in [0, 2] standing on its base plate x in [-3, 7],
// z in [-1, 0], one body along y in [-10, 11]; the wall's feet are concave edges.
KestGeometryTest::TestSolid wall_on_plate() {
  KestGeometryTest::TestSolid body;
  const std::vector<std::pair<double, double>> section = {
      {-3, -1}, {7, -1}, {7, 0}, {2.1, 0}, {2.1, 2}, {1.9, 2}, {1.9, 0}, {-3, 0}};
  for (const double y : {-10.0, 11.0})
    for (const auto& [x, z] : section) body.points.emplace_back(x, y, z);
  const int n = int(section.size());
  const auto add = [&](std::vector<int> loop) {
    const Vec3 normal = KestGeometryTest::newell_normal(body.points, loop);
    body.faces.push_back({loop, int(body.surfaces.size())});
    body.surfaces.push_back(KestGeometryTest::plane_through(body.points[std::size_t(loop[0])], normal));
  };
  std::vector<int> front, back;
  for (int i = 0; i < n; ++i) front.push_back(i);
  for (int i = n - 1; i >= 0; --i) back.push_back(i + n);
  add(front);
  add(back);
  for (int i = 0; i < n; ++i) add({i, i + n, (i + 1) % n + n, (i + 1) % n});
  KestGeometryTest::number_surfaces(body);
  return body;
}

KestGeometry::KestMesh walled_model() {
  return KestGeometryTest::make_compact_mesh(
      {make_box(kCubeA.first, kCubeA.second), make_box(kCubeB.first, kCubeB.second), wall_on_plate()});
}

// Boxes as parts 0, 1, ...; the first `conductors` carry nets 0, 1, ... and are conductive
// (face attribute 0); the others insulate (attribute 1).
struct SlotFixture : KestElectricsTest::ClearanceNetsModel<SlotEngine> {
  SlotFixture(const std::vector<Box>& boxes, int conductors, std::vector<std::uint8_t> flags = {})
      : SlotFixture(make(boxes), conductors, std::move(flags)) {}
  SlotFixture(KestGeometry::KestMesh model, int conductors, std::vector<std::uint8_t> flags = {})
      : ClearanceNetsModel(std::move(model)) {
    for (auto& face : mesh.m_faces) face.attribute = face.part < conductors ? 0 : 1;
    elements.reserve(std::size_t(conductors));
    for (int k = 0; k < conductors; ++k) {
      add_net(k, ClearanceTest::faces_of_part(mesh, k),
              std::size_t(k) < flags.size() ? flags[std::size_t(k)] : std::uint8_t(Potential));
    }
    finish();
  }
  static KestGeometry::KestMesh make(const std::vector<Box>& boxes) {
    std::vector<KestGeometryTest::TestSolid> solids;
    for (const auto& [lo, hi] : boxes) solids.push_back(make_box(lo, hi));
    return KestGeometryTest::make_compact_mesh(solids);
  }
};

// Runs the whole pre-computation and distribution of source 0 on the walled model.
struct WalledRun {
  SlotFixture f{walled_model(), 2};
  SlotEngine& e = f.make_engine();
  explicit WalledRun(int threads) {
    distributeWith(e, {clearance(0, 1, 5.0)}, threads);
  }
  // The wall's top edge at x (1.9 the near one, 2.1 the far one).
  const KestGeometry::kest_Halfedge* wallTop(double x = 1.9) const {
    const KestGeometry::kest_Halfedge* top = nullptr;
    for (const EdgeGroup& group : e.graph().EdgeGroups) {
      const Vec3 a = group.edge->origin->position;
      const Vec3 b = group.edge->twin->origin->position;
      if (std::fabs(a.x - x) < 1e-9 && std::fabs(b.x - x) < 1e-9 && a.z == 2 && b.z == 2)
        top = group.edge;
    }
    return top;
  }
};

const double kOverTheWall = 2.0 * std::sqrt(0.81 + 1.0) + 0.2;

// A layer point standing for conductor k at the given distance.
SlotEngine::RefinementPoint entityPoint(std::int32_t k, double distance) {
  SlotEngine::RefinementPoint p;
  p.kind = SlotEngine::RefinementPoint::kEntity;
  p.entity = k;
  p.distance = distance;
  return p;
}

}  // namespace

// --- conductor proximity grids ---

TEST(ConductorProximityGrid, CellSizeAndDilationFollowTheReach) {
  struct Case {
    double reach;
    double voxelSize;
    int n;
  };
  const std::vector<Case> cases = {{10.0, 2.75, 4}, {2.0, 1.0, 3}, {0.5, 1.0, 1}};
  SlotFixture f({kCubeA}, 1);
  ConductorNode node;
  node.box.extend(Vec3(0, 0, 0));
  node.box.extend(Vec3(1, 1, 1));
  for (const Case& c : cases) {
    int n = 4;
    const EntityVoxels grid(node, node.box, c.reach, n);
    EXPECT_DOUBLE_EQ(grid.voxelSize(), c.voxelSize) << c.reach;
    EXPECT_EQ(n, c.n) << c.reach;
    EXPECT_TRUE(grid.valid());
  }
}

TEST(ConductorProximityGrid, HugeBoxIsCappedNearTheCellLimit) {
  ConductorNode node;
  node.box.extend(Vec3(0, 0, 0));
  node.box.extend(Vec3(2000, 2000, 2000));
  int n = 4;
  const EntityVoxels grid(node, node.box, 10.0, n);
  const auto& c = grid.counts();
  const double cells = double(c[0]) * c[1] * c[2];
  EXPECT_LE(cells, 800000.0);
  EXPECT_GE(cells, 600000.0);
  EXPECT_GT(grid.voxelSize(), 2.75);
  EXPECT_EQ(n, 1 + int(1.1 * 10.0 / grid.voxelSize()));
}

TEST(ConductorProximityGrid, PointsNearAndFarAndPlaceholders) {
  SlotFixture f({kCubeA, kCubeB}, 2);
  SlotEngine& e = f.make_engine();
  e.prepare({clearance(0, 1, 5.0)}, 0);
  e.precompute();
  const ConductorBoolVoxels& grids = e.proximity();
  ASSERT_EQ(grids.size(), 2u);
  const double reach = e.graph().ConductorNodes[0].reach;
  ASSERT_GT(reach, 0.0);
  struct Case {
    const char* what;
    Vec3 p;
    bool inside;
  };
  const std::vector<Case> cases = {
      {"on the cube", {0.5, 0.5, 1.0}, true},
      {"just beside", {1.0 + 0.5 * reach, 0.5, 0.5}, true},
      {"far outside the grid", {1000, 0, 0}, false},
      {"below the grid", {0.5, 0.5, -1000}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(grids.entityContainsPoint(c.p, 0), c.inside) << c.what;
    EXPECT_EQ(grids.anyContainsPoint(c.p), c.inside || grids.entityContainsPoint(c.p, 1)) << c.what;
  }
  EXPECT_FALSE(grids.entityContainsPoint(Vec3(0.5, 0.5, 0.5), 7));  // past the grids
  const EntityVoxels placeholder;
  EXPECT_FALSE(placeholder.containsPoint(Vec3(0, 0, 0)));
  EXPECT_FALSE(placeholder.segmentMeetsGrid(Vec3(0, 0, 0), Vec3(1, 1, 1)));
}

TEST(ConductorProximityGrid, ContainingGridsAnswerAsThePlainScan) {
  // Two active cubes whose grids overlap between them, and an inactive one (a placeholder).
  SlotFixture f({kCubeA, kCubeB, {{20, 0, 0}, {21, 1, 1}}}, 3);
  SlotEngine& e = f.make_engine();
  e.prepare({clearance(0, 1, 5.0)}, 0);
  e.precompute();
  const ConductorBoolVoxels& grids = e.proximity();
  ASSERT_EQ(grids.size(), 3u);
  ASSERT_FALSE(grids.entity(2).valid());
  const double nan = std::numeric_limits<double>::quiet_NaN();
  std::vector<Vec3> points = {{2, 0.5, 0.5}, {0.5, 0.5, 0.5}, {20.5, 0.5, 0.5}, {1e9, 0, 0},
                              {-1e9, -1e9, -1e9}, {nan, 0.5, 0.5}};
  for (std::size_t i = 0; i < 2; ++i) {
    const EntityVoxels& grid = grids.entity(i);
    ASSERT_TRUE(grid.valid());
    const Vec3 lo = grid.origin(), hi = grid.origin() + grid.extent();
    const double v = grid.voxelSize();
    // Grid corners and faces, cell borders on every axis, and just inside and outside them.
    for (const double d : {0.0, 1e-9, -1e-9}) {
      points.push_back(lo + Vec3(d, d, d));
      points.push_back(hi + Vec3(d, d, d));
      points.push_back(Vec3(lo.x + d, 0.5, 0.5));
      points.push_back(Vec3(hi.x + d, 0.5, 0.5));
      for (int k = 1; k < grid.counts()[0]; ++k) points.push_back(Vec3(lo.x + k * v + d, 0.5, lo.z + v + d));
      for (int k = 1; k < grid.counts()[1]; ++k) points.push_back(Vec3(0.5, lo.y + k * v + d, 0.5));
      for (int k = 1; k < grid.counts()[2]; ++k) points.push_back(Vec3(2.0, 0.5, lo.z + k * v + d));
    }
  }
  std::size_t inTwo = 0, inNone = 0;
  std::vector<std::uint32_t> got;
  for (const Vec3& p : points) {
    std::vector<std::uint32_t> scan;
    for (std::uint32_t i = 0; i < grids.size(); ++i) {
      if (grids.entityContainsPoint(p, i)) scan.push_back(i);
    }
    got.assign(1, 7);
    grids.entitiesContainingPoint(p, got);
    EXPECT_EQ(got, scan) << p.x << " " << p.y << " " << p.z;
    EXPECT_EQ(grids.anyContainsPoint(p), !scan.empty()) << p.x << " " << p.y << " " << p.z;
    inTwo += scan.size() == 2 ? 1 : 0;
    inNone += scan.empty() ? 1 : 0;
  }
  EXPECT_GT(inTwo, 0u);
  EXPECT_GT(inNone, 0u);
  // Segments: every edge of the model, and edges moved beside and across the grids.
  std::size_t meeting = 0, missing = 0;
  const auto expectSegment = [&](const KestGeometry::kest_Halfedge& h) {
    bool scan = false;
    for (std::uint32_t i = 0; i < grids.size(); ++i) scan = scan || grids.entityIntersectsSegment(h, i);
    EXPECT_EQ(grids.anyIntersectsSegment(h), scan) << h.id;
    (scan ? meeting : missing) += 1;
  };
  for (const auto& h : f.mesh.m_halfedges) expectSegment(h);
  for (const Vec3& shift : {Vec3(0, 0, 0), Vec3(0, 30, 0), Vec3(-30, 0, 0), Vec3(10, 0, 0)}) {
    KestGeometry::kest_Vertex from, to;
    from.position = Vec3(-40, 0.5, 0.5) + shift;
    to.position = Vec3(40, 0.5, 0.5) + shift;
    KestGeometry::kest_Halfedge h, twin;
    h.origin = &from;
    twin.origin = &to;
    h.twin = &twin;
    twin.twin = &h;
    h.next = &twin;
    twin.next = &h;
    expectSegment(h);
  }
  EXPECT_GT(meeting, 0u);
  EXPECT_GT(missing, 0u);
}

TEST(ConductorProximityGrid, SameCellsWithOneAndEightThreads) {
  // Faces of one conductor mark shared cells from several threads.
  SlotFixture f({kCubeA}, 1);
  ConductorNode node;
  for (const auto& face : f.mesh.m_faces) node.faces.push_back(&face);
  node.box.extend(Vec3(0, 0, 0));
  node.box.extend(Vec3(1, 1, 1));
  std::vector<std::size_t> counts;
  for (const int threads : {1, 8}) {
    omp_set_num_threads(threads);
    int n = 4;
    const EntityVoxels grid(node, node.box, 6.0, n);
    counts.push_back(grid.setBitCount());
    EXPECT_TRUE(grid.containsPoint(Vec3(0.5, 0.5, 0.5)));
    EXPECT_FALSE(grid.containsPoint(Vec3(-6.9, -6.9, -6.9)));
  }
  EXPECT_EQ(counts[0], counts[1]);
}

// --- work box ---

TEST(ClearanceWorkBox, FromTheDomainRegion) {
  struct Case {
    const char* what;
    DomainType type;
    Vec3 lo, hi;
  };
  const std::vector<Case> cases = {
      {"box", DomainType::Box, {-2, -3, -4}, {12, 23, 34}},
      {"sphere", DomainType::Sphere, {-7, -7, -7}, {7, 7, 7}},
      {"none: mesh box", DomainType::None, {0, 0, 0}, {4, 1, 1}},
  };
  for (const Case& c : cases) {
    SlotFixture f({kCubeA, kCubeB}, 2);
    f.domain.set_type(c.type);
    f.domain.box_min() = Vec3(0, 0, 0);
    f.domain.box_max() = Vec3(10, 20, 30);
    f.domain.set_sphere_radius(5.0);
    SlotEngine& e = f.make_engine();
    const KestMath::BoundingBox box = e.workBox();
    EXPECT_NEAR(box.xmin, c.lo.x, 1e-12) << c.what;
    EXPECT_NEAR(box.ymin, c.lo.y, 1e-12) << c.what;
    EXPECT_NEAR(box.zmin, c.lo.z, 1e-12) << c.what;
    EXPECT_NEAR(box.xmax, c.hi.x, 1e-12) << c.what;
    EXPECT_NEAR(box.ymax, c.hi.y, 1e-12) << c.what;
    EXPECT_NEAR(box.zmax, c.hi.z, 1e-12) << c.what;
  }
}

// --- insulator edge groups, slots and vertex nodes ---

TEST(ClearanceInsulators, SlotsAlongAnEdgeAtTheSamplingDistance) {
  // A 2.5-long insulating bar beside the conductor: its long edges carry two slots each.
  SlotFixture f({kCubeA, kCubeB, {{0, 2, 0}, {2.5, 2.5, 0.5}}}, 2);
  f.options.sampling_distance = 1.0;
  SlotEngine& e = f.make_engine();
  e.prepare({clearance(0, 1, 5.0)}, 0);
  e.precompute();
  const ClearanceGraph& g = e.graph();
  ASSERT_FALSE(g.EdgeGroups.empty());
  int longEdges = 0;
  for (const EdgeGroup& group : g.EdgeGroups) {
    const double length = group.edge->length();
    if (std::fabs(length - 2.5) > 1e-9) continue;
    ++longEdges;
    ASSERT_EQ(group.slot_count, 2);
    EXPECT_NEAR(g.SlotNodes[std::size_t(group.first_slot)].t(), 1.0 / 3.0, 1e-12);
    EXPECT_NEAR(g.SlotNodes[std::size_t(group.first_slot) + 1].t(), 2.0 / 3.0, 1e-12);
  }
  EXPECT_EQ(longEdges, 4);
  // Edges of the conductors carry no group; each geometric edge maps to its one group.
  for (const auto& h : f.mesh.m_halfedges) {
    const int group = g.KestToEdgeGroups[std::size_t(h.id)];
    if (h.face->part < 2) {
      EXPECT_EQ(group, -1) << h.id;
    } else if (group != -1) {
      EXPECT_EQ(g.KestToEdgeGroups[std::size_t(h.twin->id)], group) << h.id;
    }
  }
  // Every vertex node sits at an end of a group's edge, every slot lists conductors ascending.
  EXPECT_EQ(g.VertexNodes.size(), 8u);
  for (const SlotNode& s : g.SlotNodes) {
    for (std::size_t i = 1; i < s.precomputations.size(); ++i) {
      EXPECT_LT(s.precomputations[i - 1].conductor(), s.precomputations[i].conductor());
    }
  }
}

TEST(ClearanceInsulators, ConcaveEdgesAndFarEdgesGetNoGroup) {
  // An insulating L prism: its concave edge at x = 1, z = 1 is no bend candidate.
  SlotFixture f(KestGeometryTest::make_compact_mesh(
                    {make_box(Vec3(-3, 0, 0), Vec3(-2, 1, 1)), make_box(Vec3(5, 0, 0), Vec3(6, 1, 1)),
                     ClearanceTest::l_prism(), make_box(Vec3(500, 0, 0), Vec3(501, 1, 1))}),
                2);
  SlotEngine& e = f.make_engine();
  e.prepare({clearance(0, 1, 9.0)}, 0);
  e.precompute();
  const ClearanceGraph& g = e.graph();
  ASSERT_FALSE(g.EdgeGroups.empty());
  for (const EdgeGroup& group : g.EdgeGroups) {
    const Vec3 a = group.edge->origin->position;
    const Vec3 b = group.edge->twin->origin->position;
    EXPECT_EQ(group.edge->face->part, 2) << "only the prism is near";
    const bool concave = std::fabs(a.x - 1) < 1e-9 && std::fabs(b.x - 1) < 1e-9 &&
                         std::fabs(a.z - 1) < 1e-9 && std::fabs(b.z - 1) < 1e-9;
    EXPECT_FALSE(concave);
  }
}

TEST(ClearanceInsulators, NodesNearOnlyAGroundedTargetStayInactive) {
  // Source 0 is far away; the bar lies next to the grounded cube 1 only.
  SlotFixture f({{{-40, 0, 0}, {-39, 1, 1}}, kCubeB, {{3, 2, 0}, {5.5, 2.5, 0.5}}}, 2,
                {Potential, Grounded});
  SlotEngine& e = f.make_engine();
  e.prepare({clearance(0, 1, 5.0)}, 0);
  e.precompute();
  for (const SlotNode& s : e.graph().SlotNodes) EXPECT_EQ(s.generation, 0);
  for (const VertexNode& v : e.graph().VertexNodes) EXPECT_EQ(v.generation, 0);
}

// The calls of the insulator statistics in order, one line each.
struct InsulatorCallLog final : ClearanceDebugStatistics {
  explicit InsulatorCallLog(std::vector<std::string>& out) : calls(out) {}
  struct Hook final : ClearanceInsulatorStatistic {
    explicit Hook(std::vector<std::string>& out) : calls(out) {}
    void edgeDropped(std::size_t halfedge) override { calls.push_back("edge " + std::to_string(halfedge)); }
    void sampleRejected(std::size_t examined) override {
      calls.push_back("sample " + std::to_string(examined));
    }
    void summary(std::size_t groups, std::size_t slots, std::size_t vertices) override {
      calls.push_back("summary " + std::to_string(groups) + " " + std::to_string(slots) + " " +
                      std::to_string(vertices));
    }
    std::vector<std::string>& calls;
  };
  std::unique_ptr<ClearanceInsulatorStatistic> createInsulatorStatistic() override {
    return std::make_unique<Hook>(calls);
  }
  std::vector<std::string>& calls;
};

TEST(ClearanceInsulators, SameGraphAndGridWithOneAndEightThreads) {
  // n x n conductive cubes in a grid above an insulating plate, insulating bars between the
  // rows; every right neighbour pair required. Some set-up stages run on the calling thread,
  // others share their work out by conductor, cell, insulating edge or vertex: what they leave
  // must not depend on the thread count. The larger grid has vertices enough to share out.
  for (const int n : {6, 12}) {
    SCOPED_TRACE(n);
    std::vector<Box> boxes;
    for (int j = 0; j < n; ++j)
      for (int i = 0; i < n; ++i) boxes.push_back({{1.2 * i, 1.2 * j, 0.2}, {1.2 * i + 0.6, 1.2 * j + 0.6, 0.8}});
    const int conductors = int(boxes.size());
    boxes.push_back({{-0.6, -0.6, -0.5}, {1.2 * n, 1.2 * n, 0}});
    for (int j = 0; j + 1 < n; ++j) boxes.push_back({{-0.3, 1.2 * j + 0.75, 0.2}, {1.2 * n - 0.3, 1.2 * j + 1.05, 0.5}});
    // A post at the edge of the first cube's reach (some of its edges kept, some dropped) and a
    // box beyond every reach, whose edges are dropped in the order they come.
    boxes.push_back({{-1.66, -1.66, 0.2}, {-1.56, -1.56, 0.8}});
    boxes.push_back({{40, 0, 0}, {41, 1, 1}});
    SlotFixture f(boxes, conductors);
    f.options.sampling_distance = 0.5;
    std::vector<ComputationRequest> requests;
    for (int j = 0; j < n; ++j)
      for (int i = 0; i + 1 < n; ++i) requests.push_back(clearance(n * j + i, n * j + i + 1, 1.0));

    struct Run {
      std::vector<std::string> calls;
      ClearanceDebugModules modules{std::make_unique<InsulatorCallLog>(calls), nullptr, nullptr, nullptr};
      std::unique_ptr<SlotEngine> engine;
    };
    const auto run = [&](Run& r, int threads) {
      r.engine = std::make_unique<SlotEngine>(
          f.mesh, f.scene, f.domain, true, std::make_unique<ClearanceConfigAdapterRevised>(f.nets, f.options),
          std::make_unique<ClearanceResultsAdapterRevised>(), f.options, f.observer, r.modules);
      precomputeWith(*r.engine, requests, -1, threads);
    };
    Run one, eight;
    run(one, 1);
    run(eight, 8);
    const ClearanceGraph& a = one.engine->graph();
    const ClearanceGraph& b = eight.engine->graph();

    if (n == 12) ASSERT_GE(f.mesh.m_vertices.size(), 1024u) << "vertices enough to share out";
    ASSERT_GT(a.EdgeGroups.size(), 8u);
    ASSERT_FALSE(a.SlotNodes.empty());
    EXPECT_EQ(one.calls, eight.calls);
    EXPECT_GT(std::count_if(one.calls.begin(), one.calls.end(),
                            [](const std::string& c) { return c.rfind("edge ", 0) == 0; }),
              12);
    EXPECT_EQ(a.KestToEdgeGroups, b.KestToEdgeGroups);
    EXPECT_EQ(a.KestToVertexNodes, b.KestToVertexNodes);
    ASSERT_EQ(a.EdgeGroups.size(), b.EdgeGroups.size());
    for (std::size_t g = 0; g < a.EdgeGroups.size(); ++g) {
      EXPECT_EQ(a.EdgeGroups[g].edge, b.EdgeGroups[g].edge) << g;
      EXPECT_EQ(a.EdgeGroups[g].first_slot, b.EdgeGroups[g].first_slot) << g;
      EXPECT_EQ(a.EdgeGroups[g].slot_count, b.EdgeGroups[g].slot_count) << g;
    }
    const auto sameNode = [](const auto& x, const auto& y, std::size_t i) {
      EXPECT_EQ(x.element, y.element) << i;
      EXPECT_EQ(x.second, y.second) << i;
      EXPECT_EQ(x.generation, y.generation) << i;
      ASSERT_EQ(x.precomputations.size(), y.precomputations.size()) << i;
      for (std::size_t k = 0; k < x.precomputations.size(); ++k) {
        const SlotPrecomputation& p = x.precomputations[k];
        const SlotPrecomputation& q = y.precomputations[k];
        EXPECT_EQ(p.conductor(), q.conductor()) << i;
        EXPECT_EQ(p.state(), q.state()) << i;
        EXPECT_EQ(p.element, q.element) << i;
        EXPECT_EQ(p.distance, q.distance) << i;
      }
    };
    ASSERT_EQ(a.SlotNodes.size(), b.SlotNodes.size());
    for (std::size_t i = 0; i < a.SlotNodes.size(); ++i) sameNode(a.SlotNodes[i], b.SlotNodes[i], i);
    ASSERT_EQ(a.VertexNodes.size(), b.VertexNodes.size());
    for (std::size_t i = 0; i < a.VertexNodes.size(); ++i) sameNode(a.VertexNodes[i], b.VertexNodes[i], i);
    ASSERT_EQ(a.ConductorPrecomputations.size(), b.ConductorPrecomputations.size());
    for (std::size_t k = 0; k < a.ConductorPrecomputations.size(); ++k) {
      const ConductorPrecomputation& p = a.ConductorPrecomputations[k];
      const ConductorPrecomputation& q = b.ConductorPrecomputations[k];
      EXPECT_EQ(p.distance, q.distance) << k;
      EXPECT_EQ(p.unobstructed_minimum, q.unobstructed_minimum) << k;
      EXPECT_EQ(p.secondaries.size(), q.secondaries.size()) << k;
    }

    // Every cell holds the same keys in the same order.
    const ClearanceVoxels& ga = one.engine->grid();
    const ClearanceVoxels& gb = eight.engine->grid();
    ASSERT_EQ(ga.counts(), gb.counts());
    std::size_t conductorKeys = 0;
    const auto keys = [](const auto& set) { return std::vector(set.begin(), set.end()); };
    for (int i = 0; i < int(ga.counts()[0]); ++i) {
      for (int j = 0; j < int(ga.counts()[1]); ++j) {
        for (int k = 0; k < int(ga.counts()[2]); ++k) {
          const ClearanceVoxel& x = ga.cell(i, j, k);
          const ClearanceVoxel& y = gb.cell(i, j, k);
          conductorKeys += x.conductorEdges.size() + x.conductorFaces.size();
          EXPECT_TRUE(keys(x.conductorEdges) == keys(y.conductorEdges)) << i << " " << j << " " << k;
          EXPECT_TRUE(keys(x.conductorFaces) == keys(y.conductorFaces)) << i << " " << j << " " << k;
          EXPECT_TRUE(keys(x.insulatorEdges) == keys(y.insulatorEdges)) << i << " " << j << " " << k;
        }
      }
    }
    EXPECT_GT(conductorKeys, 1024u) << "enough keys to share the cells out";
    // The per-conductor index answers alike around every slot.
    std::vector<int> fa, ea, fb, eb;
    for (std::size_t s = 0; s < a.SlotNodes.size(); ++s) {
      Vec3 p;
      ASSERT_TRUE(a.nodePosition(std::int32_t(s), f.mesh, {}, p));
      for (std::uint32_t c = 0; c < std::uint32_t(conductors); ++c) {
        ga.collectDistinctConductorElementsAroundPoint(fa, ea, p, c, 0.8);
        gb.collectDistinctConductorElementsAroundPoint(fb, eb, p, c, 0.8);
        EXPECT_EQ(fa, fb) << s << " " << c;
        EXPECT_EQ(ea, eb) << s << " " << c;
      }
    }
  }
}

TEST(ClearanceInsulators, NodesFollowTheirEdgesAndVerticesInOrder) {
  // The groups come in half-edge order with their slots one after another; each slot sits at
  // its step along its edge; a vertex node stands for the lowest of its vertices, in vertex
  // order, owned by the lowest group around it; a node near a conductor lists the conductors
  // whose grids hold its point, the others none. Small and large models (large enough to
  // share out edges, slots and vertices), at each thread count; and long bars whose slots
  // fall between the grids, so that a group with slots is left out before a kept one.
  struct Case {
    const char* what;
    int n;  // n x n conductive cubes with insulating bars between the rows
    double sampling;
    std::vector<Box> longBars;  // more insulators, after the others
    bool leavesOutBeforeKept;
  };
  const std::vector<Case> cases = {
      {"a few cubes, long steps", 3, 0.7, {}, false},
      {"many cubes", 12, 0.5, {}, false},
      // The first bar passes the cubes with its slots beyond their grids; the second starts
      // within a grid (kept) and has its slots far off.
      {"a bar left out before a kept one", 2, 12.0,
       {{{-25, -0.9, 0.3}, {25, -0.7, 0.5}}, {{1, 2, 0.3}, {31, 2.2, 0.5}}}, true},
  };
  for (const Case& c : cases) {
    std::vector<Box> boxes;
    for (int j = 0; j < c.n; ++j)
      for (int i = 0; i < c.n; ++i) boxes.push_back({{1.2 * i, 1.2 * j, 0.2}, {1.2 * i + 0.6, 1.2 * j + 0.6, 0.8}});
    const int conductors = int(boxes.size());
    boxes.push_back({{-0.6, -0.6, -0.5}, {1.2 * c.n, 1.2 * c.n, 0}});
    for (int j = 0; j + 1 < c.n; ++j)
      boxes.push_back({{-0.3, 1.2 * j + 0.75, 0.2}, {1.2 * c.n - 0.3, 1.2 * j + 1.05, 0.5}});
    // Insulating posts in the gaps of each row: many vertex nodes.
    for (int j = 0; j < c.n; ++j)
      for (int i = 0; i + 1 < c.n; ++i)
        boxes.push_back({{1.2 * i + 0.75, 1.2 * j + 0.1, 0.2}, {1.2 * i + 1.05, 1.2 * j + 0.4, 0.5}});
    boxes.insert(boxes.end(), c.longBars.begin(), c.longBars.end());
    boxes.push_back({{-1.66, -1.66, 0.2}, {-1.56, -1.56, 0.8}});
    boxes.push_back({{40, 0, 0}, {41, 1, 1}});
    SlotFixture f(boxes, conductors);
    f.options.sampling_distance = c.sampling;
    std::vector<ComputationRequest> requests;
    for (int j = 0; j < c.n; ++j)
      for (int i = 0; i + 1 < c.n; ++i) requests.push_back(clearance(c.n * j + i, c.n * j + i + 1, 1.0));
    std::vector<std::vector<int>> oneThreadCells;
    for (const int threads : {1, 4}) {
      const std::string what = std::string(c.what) + ", " + std::to_string(threads) + " threads";
      SlotEngine& e = f.make_engine();
      precomputeWith(e, requests, -1, threads);
      const ClearanceGraph& g = e.graph();
      const KestGeometry::KestMesh& mesh = f.mesh;
      ASSERT_GT(g.EdgeGroups.size(), 4u) << what;
      if (c.n == 12) {
        ASSERT_GE(g.SlotNodes.size(), 1024u) << what;
        ASSERT_GE(g.VertexNodes.size(), 256u) << what;
      }
      std::vector<std::uint32_t> holding;
      const auto sameConductors = [&](const auto& node, const Vec3& p, const std::string& which) {
        if (node.generation == 0) {
          EXPECT_TRUE(node.precomputations.empty()) << what << ", " << which;
          return;
        }
        e.proximity().entitiesContainingPoint(p, holding);
        std::vector<std::uint32_t> listed, expected;
        for (const SlotPrecomputation& entry : node.precomputations) listed.push_back(entry.conductor());
        for (const std::uint32_t k : holding)
          if (k < g.ConductorNodes.size()) expected.push_back(k);
        EXPECT_EQ(listed, expected) << what << ", " << which;
      };
      std::int32_t nextSlot = 0;
      for (std::size_t k = 0; k < g.EdgeGroups.size(); ++k) {
        const EdgeGroup& group = g.EdgeGroups[k];
        const KestGeometry::kest_Halfedge& h = *group.edge;
        const std::string which = "group " + std::to_string(k) + " of edge " + std::to_string(h.id);
        if (k > 0) EXPECT_LT(g.EdgeGroups[k - 1].edge->id, h.id) << what << ", " << which;
        EXPECT_EQ(g.KestToEdgeGroups[std::size_t(h.id)], int(k)) << what << ", " << which;
        EXPECT_EQ(g.KestToEdgeGroups[std::size_t(h.twin->id)], int(k)) << what << ", " << which;
        EXPECT_EQ(group.first_slot, nextSlot) << what << ", " << which;
        const int n = int(h.length() / c.sampling);
        ASSERT_EQ(group.slot_count, n) << what << ", " << which;
        for (int w = 0; w < n; ++w) {
          const SlotNode& slot = g.SlotNodes[std::size_t(group.first_slot + w)];
          EXPECT_EQ(slot.element, edge_primitive(mesh, h.id)) << what << ", " << which;
          EXPECT_EQ(slot.t(), (w + 1) * (1.0 / (n + 1))) << what << ", " << which << ", slot " << w;
          sameConductors(slot, point_on_edge(h, slot.t()), which + ", slot " + std::to_string(w));
        }
        nextSlot += n;
      }
      EXPECT_EQ(std::size_t(nextSlot), g.SlotNodes.size()) << what;
      if (c.leavesOutBeforeKept) {
        // An edge with slots, near a conductor and meeting its grid, without a group; then a
        // group with slots on a later edge.
        const auto leftOut = [&](const KestGeometry::kest_Halfedge& h) {
          if (h.face->part < conductors || h.twin->face->part < conductors) return false;
          if (int(h.length() / c.sampling) == 0 || g.KestToEdgeGroups[std::size_t(h.id)] != -1) return false;
          const Vec3& a = h.origin->position;
          const Vec3& b = h.twin->origin->position;
          for (const ConductorNode& node : g.ConductorNodes) {
            if (node.generation != 0 && node.box.intersects_segment(a, b, node.reach))
              return e.proximity().anyIntersectsSegment(h);
          }
          return false;
        };
        int firstLeftOut = -1;
        for (const auto& h : mesh.m_halfedges) {
          if (leftOut(h)) {
            firstLeftOut = h.id;
            break;
          }
        }
        ASSERT_NE(firstLeftOut, -1) << what;
        EXPECT_TRUE(std::any_of(g.EdgeGroups.begin(), g.EdgeGroups.end(), [&](const EdgeGroup& group) {
          return group.slot_count > 0 && group.edge->id > firstLeftOut;
        })) << what;
      }
      // The lowest group around a vertex (the fixture's vertices have no copies).
      const auto ringOwner = [&](const KestGeometry::kest_Vertex& v) {
        int owner = -1;
        const KestGeometry::kest_Halfedge* h = v.halfedge;
        for (int s = 0; h != nullptr && s < 64; ++s) {
          const int group = g.KestToEdgeGroups[std::size_t(h->id)];
          if (group != -1 && (owner == -1 || group < owner)) owner = group;
          h = h->twin->next;
          if (h == v.halfedge) break;
        }
        return owner;
      };
      std::size_t nextNode = 0;
      for (const KestGeometry::kest_Vertex& v : mesh.m_vertices) {
        const int owner = ringOwner(v);
        const int index = g.KestToVertexNodes[std::size_t(v.id)];
        const std::string which = "vertex " + std::to_string(v.id);
        if (owner == -1) {
          EXPECT_EQ(index, -1) << what << ", " << which;
          continue;
        }
        ASSERT_EQ(index, int(nextNode)) << what << ", " << which;
        ++nextNode;
        const VertexNode& node = g.VertexNodes[std::size_t(index)];
        EXPECT_EQ(node.element, vertex_primitive(mesh, v.id)) << what << ", " << which;
        EXPECT_EQ(node.owner(), node.precomputations.empty() ? 0 : owner) << what << ", " << which;
        sameConductors(node, v.position, which);
      }
      EXPECT_EQ(nextNode, g.VertexNodes.size()) << what;
      // Every cell holds the groups whose edges pass it, whichever way they were added.
      std::vector<std::vector<int>> cellGroups;
      const ClearanceVoxels& grid = e.grid();
      for (int i = 0; i < int(grid.counts()[0]); ++i)
        for (int j = 0; j < int(grid.counts()[1]); ++j)
          for (int k = 0; k < int(grid.counts()[2]); ++k) {
            const auto& keys = grid.cell(i, j, k).insulatorEdges;
            cellGroups.emplace_back(keys.begin(), keys.end());
          }
      if (threads == 1) {
        oneThreadCells = cellGroups;
      } else {
        EXPECT_TRUE(cellGroups == oneThreadCells) << what;
      }
    }
  }
}

TEST(ClearanceInsulators, EdgesAreDroppedExactlyWhenTheyPassEveryReach) {
  // Insulating bars within and beyond the conductors' reach, beside one conductor or between
  // two, and a long conductor that spans many buckets of the reach boxes: an edge is
  // dropped when its segment meets no reach box of a conductor that takes part, else it may
  // get a group. Both are checked against every conductor in turn, at each thread count.
  struct Case {
    const char* what;
    double limit;
    std::vector<Box> conductors, insulators;
  };
  const std::vector<Case> cases = {
      {"a row, bars near and far", 1.0,
       {{{0, 0, 0}, {1, 1, 1}}, {{3, 0, 0}, {4, 1, 1}}, {{6, 0, 0}, {7, 1, 1}}},
       {{{0, 1.5, 0}, {1, 1.8, 0.5}}, {{3.2, -2.4, 0}, {3.8, -2.1, 0.5}}, {{9, 0, 0}, {9.4, 1, 1}},
        {{0, 30, 0}, {7, 31, 1}}}},
      {"a bar between two conductors, one beside a corner", 1.0,
       {{{0, 0, 0}, {1, 1, 1}}, {{2, 0, 0}, {3, 1, 1}}, {{0, 2, 0}, {1, 3, 1}}},
       {{{1.2, 0, 0}, {1.8, 1, 0.5}}, {{3.3, 1.3, 0.2}, {3.6, 1.6, 0.8}}, {{-4, -4, 0}, {-3.6, -3.6, 1}}}},
      {"a long conductor among small ones", 1.0,
       {{{0, 0, 0}, {40, 0.5, 0.5}}, {{0, 3, 0}, {0.5, 3.5, 0.5}}, {{10, 3, 0}, {10.5, 3.5, 0.5}},
        {{20, 3, 0}, {20.5, 3.5, 0.5}}, {{30, 3, 0}, {30.5, 3.5, 0.5}}},
       {{{5, 1.2, 0}, {6, 1.5, 0.4}}, {{15, -2.5, 0}, {15.3, -2.2, 0.4}}, {{25, 4.2, 0}, {25.5, 4.6, 0.4}},
        {{41.5, 0, 0}, {42, 0.5, 0.5}}, {{60, 0, 0}, {61, 1, 1}}}},
  };
  for (const Case& c : cases) {
    std::vector<Box> boxes = c.conductors;
    boxes.insert(boxes.end(), c.insulators.begin(), c.insulators.end());
    const int conductors = int(c.conductors.size());
    SlotFixture f(boxes, conductors);
    f.options.sampling_distance = 0.5;
    std::vector<ComputationRequest> requests;
    for (int i = 0; i < conductors; ++i)
      for (int j = i + 1; j < conductors; ++j) requests.push_back(clearance(i, j, c.limit));
    for (const int threads : {1, 2, 4}) {
      std::vector<std::string> calls;
      ClearanceDebugModules modules{std::make_unique<InsulatorCallLog>(calls), nullptr, nullptr, nullptr};
      SlotEngine e(f.mesh, f.scene, f.domain, true, std::make_unique<ClearanceConfigAdapterRevised>(f.nets, f.options),
                   std::make_unique<ClearanceResultsAdapterRevised>(), f.options, f.observer, modules);
      precomputeWith(e, requests, -1, threads);
      const ClearanceGraph& g = e.graph();
      const auto nearSome = [&](const KestGeometry::kest_Halfedge& h) {
        const Vec3& a = h.origin->position;
        const Vec3& b = h.twin->origin->position;
        for (const ConductorNode& node : g.ConductorNodes) {
          if (node.generation != 0 && node.box.intersects_segment(a, b, node.reach)) return true;
        }
        return false;
      };
      std::size_t dropped = 0;
      for (const std::string& call : calls) {
        if (call.rfind("edge ", 0) != 0) continue;
        ++dropped;
        EXPECT_FALSE(nearSome(f.mesh.m_halfedges[std::stoul(call.substr(5))])) << c.what << ", " << call;
      }
      for (const EdgeGroup& group : g.EdgeGroups) {
        EXPECT_TRUE(nearSome(*group.edge)) << c.what << ", group of edge " << group.edge->id;
      }
      EXPECT_GT(dropped, 0u) << c.what << ", " << threads << " threads";
      EXPECT_GT(g.EdgeGroups.size(), 0u) << c.what << ", " << threads << " threads";
    }
  }
}

// --- closest conductor point ---

TEST(ClearanceClosestPoint, BandAndVisibility) {
  WalledRun run(1);
  SlotEngine& e = run.e;
  // From the wall's top edge to cube 0.
  const KestGeometry::kest_Halfedge* top = run.wallTop();
  ASSERT_NE(top, nullptr);
  const Vec3 p(1.9, 0.5, 2.0);
  struct Case {
    const char* what;
    double a, b;
    bool found;
    double distance;  // and the point's x (its z is 1)
    double x;
  };
  const double nearEdge = std::sqrt(0.81 + 1.0);
  const std::vector<Case> cases = {
      {"within the band: the near top edge", 0.0, 3.0, true, nearEdge, 1.0},
      {"maximum below the distance", 0.0, 1.0, false, 0, 0},
      {"minimum above the near edge: the far top edge", 1.5, 3.0, true, std::sqrt(3.61 + 1.0), 0.0},
      {"minimum above maximum", 2.0, 1.0, false, 0, 0},
  };
  for (const Case& c : cases) {
    double d = -1;
    Vec3 q;
    EncodedPrimitive x = kInvalidPrimitive;
    EXPECT_EQ(e.closestConductorPoint(0, p, top, nullptr, c.a, c.b, d, q, x), c.found) << c.what;
    if (c.found) {
      EXPECT_NEAR(d, c.distance, 1e-9) << c.what;
      EXPECT_NEAR(q.x, c.x, 1e-9) << c.what;
      EXPECT_NEAR(q.z, 1.0, 1e-9) << c.what;
      EXPECT_NE(x, kInvalidPrimitive) << c.what;
    } else {
      EXPECT_EQ(d, -1) << c.what << ": nothing written";
    }
  }
  // Cube 1 lies behind the wall: every straight leg from this edge runs through it.
  double d = -1;
  Vec3 q;
  EncodedPrimitive x = kInvalidPrimitive;
  EXPECT_FALSE(e.closestConductorPoint(1, p, top, nullptr, 0, 20, d, q, x));
}

namespace {

// Per edge group in order: a node on every slot, the group edge's origin as a vertex node,
// and with `off_slots` the edge's origin and middle seen from the edge itself.
struct ProbeNode {
  Vec3 p;
  const KestGeometry::kest_Halfedge* h;
  const KestGeometry::kest_Vertex* v;
};
std::vector<ProbeNode> probe_nodes(const ClearanceGraph& g, bool off_slots) {
  std::vector<ProbeNode> nodes;
  for (const EdgeGroup& group : g.EdgeGroups) {
    const KestGeometry::kest_Halfedge& h = *group.edge;
    for (std::int32_t s = group.first_slot; s < group.first_slot + group.slot_count; ++s) {
      nodes.push_back({point_on_edge(h, g.SlotNodes[std::size_t(s)].t()), &h, nullptr});
    }
    nodes.push_back({h.origin->position, nullptr, h.origin});
    if (off_slots) {
      nodes.push_back({h.origin->position, &h, nullptr});
      nodes.push_back({point_on_edge(h, 0.5), &h, nullptr});
    }
  }
  return nodes;
}

// A board: a laminate with a finely gridded thin copper plane above it, a trace below it and a
// part body over the plane.
KestGeometry::KestMesh thin_plane_board() {
  KestGeometryTest::TestSolid plane = KestGeometryTest::make_grid_cube(8);
  const auto thin = [](const Vec3& p) { return Vec3(2.0 + 1.6 * p.x, 2.0 + 1.6 * p.y, 1.65 + 0.01 * p.z); };
  for (Vec3& p : plane.points) p = thin(p);
  for (KestGeometry::AnalyticalSurfaceData& side : plane.surfaces) side.origin = thin(side.origin);
  return KestGeometryTest::make_compact_mesh(
      {plane, make_box(Vec3(5, 9, -0.15), Vec3(15, 11, -0.05)), make_box(Vec3(0, 0, 0), Vec3(20, 20, 1.6)),
       make_box(Vec3(8, 8, 1.9), Vec3(12, 12, 3))});
}

}  // namespace

// The nearest-first walk (edges in the order of their box bounds, an edge's closest point
// found only when its bound may win) answers as the plain scan in list order: from slots and
// vertex nodes of the wall and the plate, to both cubes (two nets), within budgets whose bound
// lies just above, on and just below the answer's biased distance, with the minimum just at,
// below and above the answer.
TEST(ClearanceClosestPoint, NearestFirstWalkAnswersAsThePlainScan) {
  WalledRun run(1);
  SlotEngine& e = run.e;
  const ClearanceGraph& g = e.graph();
  std::vector<ProbeNode> nodes = probe_nodes(g, true);
  ASSERT_GT(nodes.size(), 20u);
  int found = 0, cases = 0, corners = 0;
  const auto same = [&](std::uint32_t k, const ProbeNode& n, double a, double b, bool whole, const std::string& what) {
    double d0 = -1, d1 = -1;
    Vec3 q0, q1;
    EncodedPrimitive x0 = kInvalidPrimitive, x1 = kInvalidPrimitive;
    const bool fast = e.closestConductorPoint(k, n.p, n.h, n.v, a, b, d0, q0, x0, whole);
    const bool plain = e.plainClosestConductorPoint(k, n.p, n.h, n.v, a, b, whole, d1, q1, x1);
    ++cases;
    EXPECT_EQ(fast, plain) << what;
    if (!fast || !plain) return false;
    EXPECT_EQ(d0, d1) << what;
    EXPECT_EQ(q0.x, q1.x) << what;
    EXPECT_EQ(q0.y, q1.y) << what;
    EXPECT_EQ(q0.z, q1.z) << what;
    EXPECT_EQ(x0, x1) << what;
    return true;
  };
  for (std::size_t i = 0; i < nodes.size(); ++i)
  for (const std::uint32_t k : {0u, 1u})
  for (const bool whole : {false, true}) {
    const ProbeNode& n = nodes[i];
    const std::string at = "node " + std::to_string(i) + ", conductor " + std::to_string(k) +
                           (whole ? ", whole" : ", collected");
    double d = -1;
    Vec3 q;
    EncodedPrimitive x = kInvalidPrimitive;
    for (const double b : {0.5, 1.0, 1.5, 2.5, 5.0, 20.0}) {
      if (!same(k, n, 0.0, b, whole, at + ", budget " + std::to_string(b))) continue;
      ++found;
      e.closestConductorPoint(k, n.p, n.h, n.v, 0.0, b, d, q, x, whole);
    }
    if (x == kInvalidPrimitive) continue;
    const DecodedPrimitive kind = primitive_kind(x, e.mesh_of(), {});
    if (kind.kind == PrimitiveKind::Vertex) ++corners;
    // The answer's biased squared distance met by the bound b * b + 0.03, and just missed.
    const double m = d * d + (kind.kind == PrimitiveKind::Face ? 0.02 : 0.01);
    const double tie = std::sqrt(std::max(0.0, m - 0.03));
    for (const double b : {tie, std::nextafter(tie, 0.0), std::nextafter(tie, kInf), tie + 1e-9, tie - 1e-9}) {
      if (same(k, n, 0.0, b, whole, at + ", budget at the answer " + std::to_string(b))) ++found;
    }
    // The minimum at the answer's distance and just around it.
    for (const double a : {d, std::nextafter(d, 0.0), std::nextafter(d, kInf), std::sqrt(std::max(0.0, d * d - 0.01)), d + 0.05}) {
      if (same(k, n, a, 20.0, whole, at + ", minimum " + std::to_string(a))) ++found;
    }
  }
  EXPECT_GT(found, 100) << cases << " cases";
  EXPECT_GT(corners, 4) << "corners offered by several edges at once";
}

// A conductor of many elements searched far wider than a voxel (a finely gridded cube and a
// tube of cylinders, an insulating block between them): its convex edges within reach
// are found by their kept boxes (those on cylinders always) and walked nearest first; the
// answers are those of the plain scan of every element, from the slots and corners of both
// conductors, for budgets from a voxel to beyond both conductors.
TEST(ClearanceClosestPoint, ManyEdgesWithinReachAnswerAsThePlainScan) {
  SlotFixture f(KestGeometryTest::make_compact_mesh(
                    {KestGeometryTest::make_grid_cube(6), KestGeometryTest::make_tube(96).translated(Vec3(15, 5, 2)),
                     make_box(Vec3(10.5, 0, 0), Vec3(12.5, 10, 4))}),
                2);
  SlotEngine& e = f.make_engine();
  e.prepare({clearance(0, 1, 20.0)}, 0);
  e.precompute();
  const ClearanceGraph& g = e.graph();
  for (const std::uint32_t k : {0u, 1u}) {
    ASSERT_GE(g.ConductorNodes[k].edges.size(), 256u) << "conductor " << k << " has many edges";
  }
  const std::vector<ProbeNode> all = probe_nodes(g, true);
  ASSERT_GT(all.size(), 50u);
  // Some thirty of them, spread over both conductors and the block.
  std::vector<ProbeNode> nodes;
  for (std::size_t i = 0; i < all.size(); i += all.size() / 30) nodes.push_back(all[i]);
  int cases = 0, found = 0;
  for (std::size_t i = 0; i < nodes.size(); ++i)
  for (const std::uint32_t k : {0u, 1u})
  for (const bool whole : {false, true})
  for (const double b : {e.grid().voxelSize(), 7.5, 40.0}) {
    const ProbeNode& n = nodes[i];
    const std::string what = "node " + std::to_string(i) + ", conductor " + std::to_string(k) +
                             (whole ? ", whole" : ", collected") + ", budget " + std::to_string(b);
    double d0 = -1, d1 = -1;
    Vec3 q0, q1;
    EncodedPrimitive x0 = kInvalidPrimitive, x1 = kInvalidPrimitive;
    const bool fast = e.closestConductorPoint(k, n.p, n.h, n.v, 0.0, b, d0, q0, x0, whole);
    const bool plain = e.plainClosestConductorPoint(k, n.p, n.h, n.v, 0.0, b, whole, d1, q1, x1);
    ++cases;
    ASSERT_EQ(fast, plain) << what;
    if (!fast) continue;
    ++found;
    EXPECT_EQ(d0, d1) << what;
    EXPECT_EQ(q0, q1) << what;
    EXPECT_EQ(x0, x1) << what;
  }
  EXPECT_GT(found, 60) << cases << " cases";
}

// A board: a laminate with a finely gridded copper plane above it, a trace below it and a
// part body over the plane. Seen from the slots and corners of the laminate and the body, most
// of the plane's edge points and corners lie where every connection runs into the body at the
// node (the searches pass over them without testing them); the answers (points on the plane's
// grid lines and at its corners) are those of the plain scan of every element, for budgets
// from a voxel to beyond the board, with one thread and with four alike.
TEST(ClearanceClosestPoint, BoardElementsWhereTheNodeIsBlindAnswerAsThePlainScan) {
  const KestGeometry::KestMesh board = thin_plane_board();
  struct Answer {
    bool found;
    double d;
    Vec3 q;
    EncodedPrimitive x;
  };
  std::vector<Answer> first;
  for (const int threads : {1, 4}) {
    const int before = omp_get_max_threads();
    omp_set_num_threads(threads);
    SlotFixture f(board, 2);
    SlotEngine& e = f.make_engine();
    e.prepare({clearance(0, 1, 20.0)}, 0);
    e.precompute();
    const ClearanceGraph& g = e.graph();
    ASSERT_GE(g.ConductorNodes[0].edges.size(), 256u) << "the plane has many edges";
    const std::vector<ProbeNode> all = probe_nodes(g, true);
    ASSERT_GT(all.size(), 50u);
    // Some forty of them, and every one of the body's, above the plane.
    std::vector<ProbeNode> nodes;
    for (std::size_t i = 0; i < all.size(); ++i) {
      if (i % (all.size() / 40) == 0 || all[i].p.z > 1.8) nodes.push_back(all[i]);
    }
    std::vector<Answer> answers;
    int found = 0, corners = 0;
    for (std::size_t i = 0; i < nodes.size(); ++i)
    for (const std::uint32_t k : {0u, 1u})
    for (const bool whole : {false, true})
    for (const double b : {e.grid().voxelSize(), 7.5, 40.0}) {
      const ProbeNode& n = nodes[i];
      const std::string what = std::to_string(threads) + " threads, node " + std::to_string(i) + ", conductor " +
                               std::to_string(k) + (whole ? ", whole" : ", collected") + ", budget " +
                               std::to_string(b);
      Answer fast{}, plain{};
      fast.x = plain.x = kInvalidPrimitive;
      fast.found = e.closestConductorPoint(k, n.p, n.h, n.v, 0.0, b, fast.d, fast.q, fast.x, whole);
      plain.found = e.plainClosestConductorPoint(k, n.p, n.h, n.v, 0.0, b, whole, plain.d, plain.q, plain.x);
      ASSERT_EQ(fast.found, plain.found) << what;
      answers.push_back(fast);
      if (!fast.found) continue;
      ++found;
      if (primitive_kind(fast.x, e.mesh_of(), {}).kind == PrimitiveKind::Vertex) ++corners;
      EXPECT_EQ(fast.d, plain.d) << what;
      EXPECT_EQ(fast.q, plain.q) << what;
      EXPECT_EQ(fast.x, plain.x) << what;
    }
    omp_set_num_threads(before);
    EXPECT_GT(found, 40) << answers.size() << " cases";
    EXPECT_GT(corners, 10) << "answers at the plane's corners";
    if (first.empty()) {
      first = answers;
      continue;
    }
    ASSERT_EQ(answers.size(), first.size());
    for (std::size_t i = 0; i < answers.size(); ++i) {
      EXPECT_EQ(answers[i].found, first[i].found) << "case " << i;
      if (!answers[i].found || !first[i].found) continue;
      EXPECT_EQ(answers[i].d, first[i].d) << "case " << i;
      EXPECT_EQ(answers[i].x, first[i].x) << "case " << i;
    }
  }
}

// A conductor of many elements searched within a few voxels takes the elements its voxels
// hold as they come, in no order, on a thread of its own; equal answers (feet on the grid
// lines and corners of a finely gridded cube, seen from the corners and edges of an insulating
// block above it) must still go to the lowest index, as the plain scan of the ascending lists
// gives them: as they come and reversed, with one thread and with four.
TEST(ClearanceClosestPoint, ElementsCollectedInNoOrderAnswerAsThePlainScan) {
  SlotFixture f(KestGeometryTest::make_compact_mesh({KestGeometryTest::make_grid_cube(10),
                                                     make_box(Vec3(20, 0, 0), Vec3(21, 1, 1)),
                                                     make_box(Vec3(2, 2, 11), Vec3(8, 8, 12))}),
                2);
  SlotEngine& e = f.make_engine();
  e.prepare({clearance(0, 1, 20.0)}, 0);
  e.precompute();
  const std::vector<ProbeNode> nodes = probe_nodes(e.graph(), true);
  ASSERT_GT(nodes.size(), 20u);
  const double voxel = e.grid().voxelSize();
  int many = 0, found = 0, ties = 0;
  for (const bool reversed : {false, true})
  for (const int threads : {1, 4}) {
    e.set_collected_reversed(reversed);
    const int before = omp_get_max_threads();
    omp_set_num_threads(threads);
    for (std::size_t i = 0; i < nodes.size(); ++i)
    for (const double b : {1.5, 3.0, 5.9 * voxel}) {
      const ProbeNode& n = nodes[i];
      if (!(b < 6.0 * voxel)) continue;
      const std::string what = std::to_string(threads) + " threads" + (reversed ? ", reversed" : "") + ", node " +
                               std::to_string(i) + ", budget " + std::to_string(b);
      std::vector<int> faces, edges;
      e.grid().collectDistinctConductorElementsAroundPoint(faces, edges, n.p, 0, b);
      if (faces.size() >= 256 || edges.size() >= 256) ++many;
      double d0 = -1, d1 = -1;
      Vec3 q0, q1;
      EncodedPrimitive x0 = kInvalidPrimitive, x1 = kInvalidPrimitive;
      const bool fast = e.closestConductorPoint(0, n.p, n.h, n.v, 0.0, b, d0, q0, x0);
      const bool plain = e.plainClosestConductorPoint(0, n.p, n.h, n.v, 0.0, b, false, d1, q1, x1);
      ASSERT_EQ(fast, plain) << what;
      if (!fast) continue;
      ++found;
      EXPECT_EQ(d0, d1) << what;
      EXPECT_EQ(q0, q1) << what;
      EXPECT_EQ(x0, x1) << what;
      // A foot on a grid line or corner of the top: the faces around it answer alike.
      const double fx = q0.x - std::floor(q0.x), fy = q0.y - std::floor(q0.y);
      if (q0.z == 10.0 && (fx == 0.0 || fy == 0.0)) ++ties;
    }
    omp_set_num_threads(before);
  }
  EXPECT_GT(many, 20) << "searches over many collected elements";
  EXPECT_GT(found, 40);
  EXPECT_GT(ties, 10) << "answers shared by several elements";
}

// The conductor-to-slot pass searches a conductor of many edges within a few voxels over the
// edges its voxels hold, read from the pass's block of edge boxes: every entry it fills there
// answers as the plain scan of the collected lists within the entry's budget (feet on the grid
// lines and corners of a finely gridded cube, seen from an insulating block above it), with one
// thread and with four.
TEST(ClearanceClosestPoint, EntriesOverManyCollectedEdgesAnswerAsThePlainScan) {
  for (const double limit : {2.0, 2.5})
  for (const int threads : {1, 4}) {
    SlotFixture f(KestGeometryTest::make_compact_mesh({KestGeometryTest::make_grid_cube(20),
                                                       make_box(Vec3(12, 0, 0), Vec3(13, 1, 1)),
                                                       make_box(Vec3(2, 2, 11), Vec3(8, 8, 12))}),
                  2);
    SlotEngine& e = f.make_engine();
    // Every entry searched within the conductor's reach, below six voxels.
    e.set_region_cut(false, 1.0);
    e.prepare({clearance(0, 1, limit)}, 0);
    const int before = omp_get_max_threads();
    omp_set_num_threads(threads);
    e.precompute();
    omp_set_num_threads(before);
    const ClearanceGraph& g = e.graph();
    const ConductorNode& N = g.ConductorNodes[0];
    ASSERT_GE(N.edges.size(), 256u);
    const double voxel = e.grid().voxelSize();
    // The filled entries of conductor 0, where they stand.
    struct Filled {
      const SlotPrecomputation* entry;
      Vec3 p;
      const KestGeometry::kest_Halfedge* h;
      const KestGeometry::kest_Vertex* v;
      std::string what;
    };
    std::vector<Filled> filled;
    const auto add = [&](const auto& node, const Vec3& p, const KestGeometry::kest_Halfedge* h,
                         const KestGeometry::kest_Vertex* v, std::string what) {
      const SlotPrecomputation* entry = findEntry(node.precomputations, 0);
      if (node.generation == 0 || entry == nullptr || entry->state() == SlotPrecomputation::kNotComputed) return;
      filled.push_back({entry, p, h, v, std::move(what)});
    };
    const std::string run = "limit " + std::to_string(limit) + ", " + std::to_string(threads) + " threads";
    for (const EdgeGroup& group : g.EdgeGroups) {
      for (std::int32_t i = group.first_slot; i < group.first_slot + group.slot_count; ++i) {
        const SlotNode& n = g.SlotNodes[std::size_t(i)];
        add(n, point_on_edge(*group.edge, n.t()), group.edge, nullptr, run + ", slot " + std::to_string(i));
      }
    }
    for (std::size_t i = 0; i < g.KestToVertexNodes.size(); ++i) {
      const int k = g.KestToVertexNodes[i];
      if (k < 0) continue;
      const KestGeometry::kest_Vertex& w = e.mesh_of().m_vertices[i];
      add(g.VertexNodes[std::size_t(k)], w.position, nullptr, &w, run + ", vertex " + std::to_string(i));
    }
    std::vector<Vec3> points;
    for (const Filled& c : filled) points.push_back(c.p);
    const std::vector<double> budgets = e.entryBudgets(0, points, N.reach);
    int many = 0, found = 0;
    for (std::size_t i = 0; i < filled.size(); ++i) {
      const Filled& c = filled[i];
      const double b = budgets[i];
      if (!(b >= N.minimum_distance) || !(b < 6.0 * voxel)) continue;
      std::vector<int> faces, edges;
      e.grid().collectDistinctConductorElementsAroundPoint(faces, edges, c.p, 0, b);
      if (edges.size() < 256) continue;
      ++many;
      double d = -1;
      Vec3 q;
      EncodedPrimitive x = kInvalidPrimitive;
      const bool plain = e.plainClosestConductorPoint(0, c.p, c.h, c.v, N.minimum_distance, b, false, d, q, x);
      ASSERT_EQ(c.entry->state() == SlotPrecomputation::kFound, plain) << c.what;
      if (!plain) continue;
      ++found;
      EXPECT_EQ(c.entry->point, q) << c.what;
      EXPECT_EQ(c.entry->element, x) << c.what;
      EXPECT_EQ(c.entry->distance, d) << c.what;
    }
    EXPECT_GT(many, 20) << run << ": entries over many collected edges";
    EXPECT_GT(found, 10) << run;
  }
}

// The sources' conductor-to-slot entries, listed for all sources' edge groups at once and then
// searched side by side, are those made one at a time (each source in turn, its groups in
// order, each entry searched where it is found), with one thread and with four: on a board (a
// laminate under a finely gridded plane with a trace and a part body) from one source and from
// both, on a grid of boxes on a plate from every source, and on a gridded cube beside a box
// from one source, its entries searched within the whole reach. Every entry of every node is compared: state, point, element and distance.
TEST(ClearanceClosestPoint, SourceEntriesListedTogetherAnswerAsEachSourceInTurn) {
  const KestGeometry::KestMesh board = thin_plane_board();
  constexpr int kSide = 5;
  std::vector<Box> boxes;
  for (int i = 0; i < kSide * kSide; ++i) {
    const Vec3 lo(1.5 * (i % kSide), 1.5 * (i / kSide), 0.0);
    boxes.push_back({lo, lo + Vec3(1, 1, 1)});
  }
  boxes.push_back({Vec3(-1, -1, -1), Vec3(1.5 * kSide + 1, 1.5 * kSide + 1, 0)});
  std::vector<ComputationRequest> grid;
  for (int i = 0; i + 1 < kSide * kSide; ++i) grid.push_back(clearance(ElectricEntityId(i), ElectricEntityId(i + 1), 1.2));
  struct Case {
    std::string what;
    std::function<KestGeometry::KestMesh()> mesh;
    int conductors;
    std::vector<ComputationRequest> requests;
    int source;  // -1: all sources
    bool regionCut = true;  // off: every entry searched within its conductor's reach
  };
  const std::vector<Case> cases = {
      {"board, one source", [&] { return board; }, 2, {clearance(0, 1, 20.0)}, 0},
      {"board, both sources", [&] { return board; }, 2, {clearance(0, 1, 20.0), clearance(1, 0, 20.0)}, -1},
      {"grid of boxes, every source", [&] { return SlotFixture::make(boxes); }, kSide * kSide, grid, -1},
      {"gridded cube beside a box",
       [] {
         return KestGeometryTest::make_compact_mesh({KestGeometryTest::make_grid_cube(12),
                                                     make_box(Vec3(12, 0, 0), Vec3(13, 1, 1)),
                                                     make_box(Vec3(2, 2, 11), Vec3(8, 8, 12))});
       },
       2, {clearance(0, 1, 2.5)}, 0, false},
  };
  // Every entry of every slot and vertex node, in node order.
  const auto entriesOf = [](const ClearanceGraph& g) {
    std::vector<SlotPrecomputation> all;
    for (const SlotNode& n : g.SlotNodes) all.insert(all.end(), n.precomputations.begin(), n.precomputations.end());
    for (const VertexNode& n : g.VertexNodes) all.insert(all.end(), n.precomputations.begin(), n.precomputations.end());
    return all;
  };
  const auto expectSame = [](const std::vector<SlotPrecomputation>& got, const std::vector<SlotPrecomputation>& want,
                             const std::string& what) {
    ASSERT_EQ(got.size(), want.size()) << what;
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].state_and_conductor, want[i].state_and_conductor) << what << ", entry " << i;
      EXPECT_EQ(got[i].element, want[i].element) << what << ", entry " << i;
      EXPECT_EQ(got[i].distance, want[i].distance) << what << ", entry " << i;
      EXPECT_EQ(got[i].point, want[i].point) << what << ", entry " << i;
    }
  };
  const int before = omp_get_max_threads();
  for (const Case& c : cases) {
    std::vector<SlotPrecomputation> first;
    for (const int threads : {1, 4}) {
      const std::string what = c.what + ", " + std::to_string(threads) + " threads";
      SlotFixture f(c.mesh(), c.conductors);
      SlotEngine& e = f.make_engine();
      e.set_region_cut(c.regionCut, 1.0);
      e.prepare(c.requests, c.source);
      omp_set_num_threads(threads);
      e.precompute();
      omp_set_num_threads(before);
      const std::vector<SlotPrecomputation> together = entriesOf(e.graph());
      int found = 0, none = 0;
      for (const SlotPrecomputation& p : together) {
        found += p.state() == SlotPrecomputation::kFound ? 1 : 0;
        none += p.state() == SlotPrecomputation::kNoneFound ? 1 : 0;
      }
      EXPECT_GT(found, 20) << what;
      EXPECT_GT(none, 0) << what;
      omp_set_num_threads(1);
      e.refillSourceEntriesInTurn();
      omp_set_num_threads(before);
      expectSame(together, entriesOf(e.graph()), what + ", against each source in turn");
      if (first.empty()) {
        first = together;
      } else {
        expectSame(together, first, what + ", against one thread");
      }
    }
  }
}

// A conductor's entries answer only inside its element boxes, so the budget an entry of the
// other conductor gets at a node, added to the node's distance from this one, never falls
// below the maximum distance: from the slots and corners of a coarse tube (whose cylinder
// faces and rim edges bulge beyond their corners' boxes), a box, a block beside the tube and
// a block over the middle of its top faces' bulge, to the tube and to the box.
TEST(ClearanceClosestPoint, EntryBudgetsLeaveEveryAnswerWithinTheMaximumDistance) {
  SlotFixture f(KestGeometryTest::make_compact_mesh({make_box(Vec3(0, 4, 0), Vec3(1, 5, 1)),
                                                     KestGeometryTest::make_tube(6).translated(Vec3(8, 5, 2)),
                                                     make_box(Vec3(3.5, 0, 0), Vec3(4.5, 10, 4)),
                                                     make_box(Vec3(5, 8, 0), Vec3(11, 9, 4))}),
                2);
  SlotEngine& e = f.make_engine();
  e.prepare({clearance(0, 1, 12.0)}, 0);
  e.precompute();
  const double m = e.maximumDistanceOf(0);
  ASSERT_GT(m, 12.0);
  const std::vector<ProbeNode> nodes = probe_nodes(e.graph(), true);
  ASSERT_GT(nodes.size(), 50u);
  std::vector<Vec3> points;
  for (const ProbeNode& n : nodes) points.push_back(n.p);
  const double kInfinite = std::numeric_limits<double>::infinity();
  const std::vector<double> budgets[2] = {e.entryBudgets(0, points, kInfinite), e.entryBudgets(1, points, kInfinite)};
  int found = 0, tight = 0;
  for (std::size_t i = 0; i < nodes.size(); ++i)
  for (const std::uint32_t k : {0u, 1u}) {
    const ProbeNode& n = nodes[i];
    double d = -1;
    Vec3 q;
    EncodedPrimitive x = kInvalidPrimitive;
    if (!e.closestConductorPoint(k, n.p, n.h, n.v, 0.0, 2.0 * m, d, q, x)) continue;
    ++found;
    // The entry of the other conductor: its budget leaves room for this answer.
    const double budget = budgets[1 - k][i];
    EXPECT_GE(budget + d, m) << "node " << i << ", conductor " << k << " at " << d;
    tight += budget + d < m + 0.05 ? 1 : 0;
  }
  EXPECT_GT(found, 100);
  EXPECT_GT(tight, 10);  // answers on the boxes' faces: the bound is as near as it may be
}

// The entry budgets of a grid of conductors (the other conductors found nearest first by the
// box around each one's boxes) are those of the scan over every other active conductor's
// boxes: from every slot and corner of the grid and from points over, between and beyond the
// boxes, for conductors at the corner, the edge and the middle of the grid, with and without
// a reach of their own.
TEST(ClearanceClosestPoint, EntryBudgetsOfAGridOfConductorsAnswerAsTheScanOverEveryConductor) {
  constexpr int kSide = 6;
  std::vector<Box> boxes;
  for (int i = 0; i < kSide * kSide; ++i) {
    const Vec3 lo(1.5 * (i % kSide), 1.5 * (i / kSide), 0.0);
    boxes.push_back({lo, lo + Vec3(1, 1, 1)});
  }
  boxes.push_back({Vec3(-1, -1, -1), Vec3(1.5 * kSide + 1, 1.5 * kSide + 1, 0)});  // the plate
  SlotFixture f(boxes, kSide * kSide);
  SlotEngine& e = f.make_engine();
  std::vector<ComputationRequest> requests;
  for (int i = 0; i < kSide * kSide; ++i) {
    if (i % kSide + 1 < kSide) requests.push_back(clearance(ElectricEntityId(i), ElectricEntityId(i + 1), 1.0));
    if (i + kSide < kSide * kSide) requests.push_back(clearance(ElectricEntityId(i), ElectricEntityId(i + kSide), 1.0));
  }
  requests.push_back(clearance(0, kSide * kSide - 1, 2.5));  // one source reaching further
  e.prepare(requests, -1);
  e.precompute();
  const ClearanceGraph& g = e.graph();
  const std::size_t n = g.ConductorNodes.size();
  ASSERT_EQ(n, std::size_t(kSide * kSide));
  double m = 0.0;
  for (const std::uint32_t s : e.source_set()) {
    if (s < n) m = std::max(m, e.maximumDistanceOf(s));
  }
  const double limit = m * (1.0 + 1e-9) + 1e-9;
  std::vector<std::vector<NearestBoxTree::Box>> lists(n);
  std::vector<bool> active(n, false), everywhere(n, false);
  for (std::size_t c = 0; c < n; ++c) {
    active[c] = g.ConductorNodes[c].generation != 0;
    if (active[c]) everywhere[c] = !e.answerBoxesOf(std::uint32_t(c), lists[c]);
  }
  ASSERT_GT(std::count(active.begin(), active.end(), true), kSide * kSide / 2);
  const auto scan = [&](std::uint32_t a, const Vec3& P, double reach) {
    double least = limit * limit;
    bool beyond = true;
    for (std::size_t c = 0; c < n; ++c) {
      if (!active[c] || c == a) continue;
      if (everywhere[c]) return reach;
      for (const NearestBoxTree::Box& b : lists[c]) {
        const double gx = std::max({b.low.x - P.x, P.x - b.high.x, 0.0});
        const double gy = std::max({b.low.y - P.y, P.y - b.high.y, 0.0});
        const double gz = std::max({b.low.z - P.z, P.z - b.high.z, 0.0});
        const double g2 = gx * gx + gy * gy + gz * gz;
        if (g2 <= least) {
          least = g2;
          beyond = false;
        }
      }
      if (least == 0.0) return reach;
    }
    if (beyond) return -1.0;
    return std::min(reach, limit - std::sqrt(least) * (1.0 - 1e-9));
  };
  std::vector<Vec3> points;
  for (const ProbeNode& p : probe_nodes(g, true)) points.push_back(p.p);
  for (double x = -3.0; x <= 1.5 * kSide + 2.0; x += 0.35)
    for (double y = -3.0; y <= 1.5 * kSide + 2.0; y += 0.55)
      for (const double z : {0.5, 1.0, 1.7, 4.0}) points.push_back(Vec3(x, y, z));
  int cut = 0, none = 0;
  for (const std::uint32_t a : {0u, 5u, 14u, 21u, 35u})
  for (const double reach : {std::numeric_limits<double>::infinity(), 0.4}) {
    const std::vector<double> budgets = e.entryBudgets(a, points, reach);
    ASSERT_EQ(budgets.size(), points.size());
    for (std::size_t i = 0; i < points.size(); ++i) {
      const double want = scan(a, points[i], reach);
      EXPECT_EQ(budgets[i], want) << "conductor " << a << ", reach " << reach << ", point " << i << " at "
                                  << points[i].x << " " << points[i].y << " " << points[i].z;
      cut += want >= 0.0 && want < reach ? 1 : 0;
      none += want < 0.0 ? 1 : 0;
    }
  }
  EXPECT_GT(cut, 1000);  // budgets cut by a nearer conductor
  EXPECT_GT(none, 100);  // points beyond every other conductor's reach
}

// A conductor of many elements is boxed in parts side by side at top level: the boxes, their
// orders and corners, are those one thread makes, for plane faces, faces and edges on cylinders
// and vertices alike.
TEST(ClearanceClosestPoint, AnswerBoxesOfManyElementsMadeInPartsAreThoseOfOneThread) {
  SlotFixture f(KestGeometryTest::make_compact_mesh(
                    {KestGeometryTest::make_grid_cube(24), KestGeometryTest::make_tube(1500).translated(Vec3(40, 5, 2)),
                     make_box(Vec3(30, 0, 0), Vec3(32, 10, 4))}),
                2);
  SlotEngine& e = f.make_engine();
  e.prepare({clearance(0, 1, 20.0)}, 0);
  e.precompute();
  const ClearanceGraph& g = e.graph();
  const int before = omp_get_max_threads();
  for (const std::uint32_t k : {0u, 1u}) {
    SCOPED_TRACE(k == 0 ? "gridded cube" : "tube");
    const auto& node = g.ConductorNodes[k];
    ASSERT_GE(node.faces.size() + node.edges.size() + node.vertices.size(), NearestBoxTree::kSharedBuildBoxes);
    std::vector<NearestBoxTree::Box> alone;
    omp_set_num_threads(1);
    ASSERT_TRUE(e.answerBoxesOf(k, alone));
    ASSERT_GE(alone.size(), NearestBoxTree::kSharedBuildBoxes);
    for (const int threads : {2, 4, 7}) {
      omp_set_num_threads(threads);
      std::vector<NearestBoxTree::Box> parts;
      EXPECT_TRUE(e.answerBoxesOf(k, parts)) << threads << " threads";
      ASSERT_EQ(parts.size(), alone.size()) << threads << " threads";
      std::size_t differing = 0;
      for (std::size_t i = 0; i < alone.size(); ++i) {
        differing += parts[i].order != alone[i].order || !(parts[i].low == alone[i].low) ||
                     !(parts[i].high == alone[i].high);
      }
      EXPECT_EQ(differing, 0u) << threads << " threads";
    }
  }
  omp_set_num_threads(before);
}

// A tube of 90 segments, whose rim edges lie on cylinders, beside two blocks.
KestGeometry::KestMesh tubeBesideBlocks() {
  return KestGeometryTest::make_compact_mesh({KestGeometryTest::make_tube(90).translated(Vec3(15, 5, 2)),
                                              make_box(Vec3(0, 4, 0), Vec3(1, 5, 1)),
                                              make_box(Vec3(10.5, 0, 0), Vec3(12.5, 10, 4))});
}

// The search from `p` on `h` within `b` answers as the plain scan of the same lists (collected
// when none are given): found alike, at the same distance, point and element.
struct ScanAnswer {
  bool found = false;
  bool onRim = false;  // on an edge lying on a cylinder
  double distance = -1;
};
ScanAnswer expectAsPlainScan(SlotEngine& e, const KestGeometry::kest_Halfedge& h, const Vec3& p, double b,
                             bool whole, const std::string& what,
                             const std::pair<const std::vector<int>*, const std::vector<int>*>& lists = {}) {
  double d0 = -1, d1 = -1;
  Vec3 q0, q1;
  EncodedPrimitive x0 = kInvalidPrimitive, x1 = kInvalidPrimitive;
  const bool fast = e.closestConductorPoint(0, p, &h, nullptr, 0.0, b, d0, q0, x0, whole, lists);
  const bool plain = e.plainClosestConductorPoint(0, p, &h, nullptr, 0.0, b, whole, d1, q1, x1, lists);
  EXPECT_EQ(fast, plain) << what;
  if (!fast || !plain) return {};
  EXPECT_EQ(d0, d1) << what;
  EXPECT_EQ(q0, q1) << what;
  EXPECT_EQ(x0, x1) << what;
  const KestGeometry::KestMesh& mesh = e.mesh_of();
  const DecodedPrimitive kind = primitive_kind(x0, mesh, {});
  return {true, kind.kind == PrimitiveKind::Edge && e.cylinderOfEdge(mesh.m_halfedges[kind.index]).has_value(), d1};
}

// The edges on cylinders of a conductor searched far wider than a voxel are passed over when
// a box holding every point they answer (the edge and its ends' feet on the axis, widened by
// the radius) lies beyond the best answer so far. The tube's 90 segments put two of its
// extremes inside rim edges, whose points on the cylinder then leave the edge's own box. Every
// box holds its edge's points moved onto the cylinder; from points all along the block's edges,
// beside and beyond both rims, the answers are those of the plain scan, many of them inner
// points of rim edges.
TEST(ClearanceClosestPoint, EdgesOnCylindersPassedOverByTheirBoxesAnswerAsThePlainScan) {
  SlotFixture f(tubeBesideBlocks(), 2);
  SlotEngine& e = f.make_engine();
  e.prepare({clearance(0, 1, 20.0)}, 0);
  e.precompute();
  const ClearanceGraph& g = e.graph();
  ASSERT_GE(g.ConductorNodes[0].edges.size(), 256u);
  const KestGeometry::KestMesh& mesh = e.mesh_of();
  int outside = 0, onCylinders = 0;
  for (const ConductorEdge& entry : g.ConductorNodes[0].edges) {
    if (entry.halfedge == nullptr) continue;
    const KestGeometry::kest_Halfedge& h = *entry.halfedge;
    const std::optional<int> cylinder = e.cylinderOfEdge(h);
    if (!cylinder) continue;
    ++onCylinders;
    const auto box = e.cylinderEdgeBox(7, h, *cylinder);
    EXPECT_EQ(box.index, 7);
    const Vec3& a = h.origin->position;
    const Vec3& b = h.twin->origin->position;
    for (int s = 0; s <= 16; ++s) {
      const Vec3 foot = a + (b - a) * (s / 16.0);
      const Vec3 q = s == 0 || s == 16 ? foot : closest_point_on_cylinder(foot, mesh.m_surfaces[std::size_t(*cylinder)]);
      EXPECT_TRUE(q.x >= box.low.x && q.y >= box.low.y && q.z >= box.low.z && q.x <= box.high.x &&
                  q.y <= box.high.y && q.z <= box.high.z)
          << "edge " << h.id << " at " << s << " / 16";
      const auto beyond = [](double v, double l, double u) { return v < l || v > u; };
      if (beyond(q.x, std::min(a.x, b.x), std::max(a.x, b.x)) || beyond(q.y, std::min(a.y, b.y), std::max(a.y, b.y)) ||
          beyond(q.z, std::min(a.z, b.z), std::max(a.z, b.z)))
        ++outside;
    }
  }
  EXPECT_GT(onCylinders, 300);
  EXPECT_GT(outside, 10) << "points on the cylinder outside their edge's box";
  int cases = 0, found = 0, onRims = 0;
  for (const EdgeGroup& group : g.EdgeGroups) {
    const KestGeometry::kest_Halfedge& h = *group.edge;
    // The block's edges only: their points see the tube's rims from beside and beyond.
    if (h.face == nullptr || h.face->part != 2) continue;
    for (int s = 1; s < 6; ++s) {
      const double t = s / 6.0;
      const Vec3 p = point_on_edge(h, t);
      const std::uint32_t k = 0;
      for (const auto& [whole, b] : {std::pair{true, 40.0}, std::pair{false, 7.5}}) {
        const std::string what = "edge " + std::to_string(h.id) + " at " + std::to_string(t) + ", conductor " +
                                 std::to_string(k) + (whole ? ", whole" : ", collected") + ", budget " +
                                 std::to_string(b);
        const ScanAnswer answer = expectAsPlainScan(e, h, p, b, whole, what);
        ++cases;
        found += answer.found ? 1 : 0;
        onRims += answer.onRim ? 1 : 0;
      }
    }
  }
  EXPECT_GT(found, 60) << cases << " cases";
  EXPECT_GT(onRims, 20) << "answers on rim edges of " << found;
}

// Lists handed in by the caller, each short of some of the edges in reach (every third, or
// every third of those on the tube's cylinder), over a tube whose rim edges lie on cylinders:
// a search over many listed edges brings them in by the conductor's kept boxes, yet measures
// only the listed ones, each as itself; the answers are those of the plain scan of the same
// lists, from the block's edges beside the tube, with one thread and with four.
TEST(ClearanceClosestPoint, ListsShortOfEdgesInReachAnswerAsThePlainScanOfTheLists) {
  SlotFixture f(tubeBesideBlocks(), 2);
  SlotEngine& e = f.make_engine();
  e.prepare({clearance(0, 1, 20.0)}, 0);
  e.precompute();
  const ClearanceGraph& g = e.graph();
  const ConductorNode& N = g.ConductorNodes[0];
  ASSERT_GE(N.faces.size(), 256u);
  std::vector<int> faces(N.faces.size());
  for (std::size_t i = 0; i < faces.size(); ++i) faces[i] = int(i);
  struct Lists {
    const char* what;
    std::vector<int> edges;
  };
  std::vector<Lists> lists = {{"every edge", {}}, {"every third left out", {}}, {"every third rim edge left out", {}}};
  int rim = 0;
  for (std::size_t i = 0; i < N.edges.size(); ++i) {
    const KestGeometry::kest_Halfedge* h = N.edges[i].halfedge;
    const bool onCylinder = h != nullptr && e.cylinderOfEdge(*h).has_value();
    lists[0].edges.push_back(int(i));
    if (i % 3 != 0) lists[1].edges.push_back(int(i));
    if (!onCylinder || rim++ % 3 != 0) lists[2].edges.push_back(int(i));
  }
  ASSERT_GT(rim, 300);
  for (const int threads : {1, 4}) {
    const int before = omp_get_max_threads();
    omp_set_num_threads(threads);
    int cases = 0, found = 0, onRims = 0, unlisted = 0;
    for (const Lists& l : lists)
    for (const EdgeGroup& group : g.EdgeGroups) {
      const KestGeometry::kest_Halfedge& h = *group.edge;
      if (h.face == nullptr || h.face->part != 2) continue;
      for (int s = 1; s < 6; ++s) {
        const Vec3 p = point_on_edge(h, s / 6.0);
        for (const double b : {3.5, 7.5}) {
          const std::string what = std::string(l.what) + ", " + std::to_string(threads) + " threads, edge " +
                                   std::to_string(h.id) + " at " + std::to_string(s) + " / 6, budget " +
                                   std::to_string(b);
          const ScanAnswer answer = expectAsPlainScan(e, h, p, b, false, what, {&faces, &l.edges});
          ++cases;
          if (!answer.found) continue;
          ++found;
          onRims += answer.onRim ? 1 : 0;
          // Where the full lists answer nearer, the left-out edges would have answered.
          double d2 = -1;
          Vec3 q2;
          EncodedPrimitive x2 = kInvalidPrimitive;
          if (e.plainClosestConductorPoint(0, p, &h, nullptr, 0.0, b, false, d2, q2, x2, {&faces, &lists[0].edges}) &&
              d2 < answer.distance)
            ++unlisted;
        }
      }
    }
    omp_set_num_threads(before);
    EXPECT_GT(found, 100) << cases << " cases";
    EXPECT_GT(onRims, 40) << "answers on rim edges of " << found;
    EXPECT_GT(unlisted, 3) << "answers a left-out edge would have taken";
  }
}

TEST(ClearanceClosestPoint, KeptAnswersMatchTheSearchForEveryBudget) {
  WalledRun run(1);
  SlotEngine& e = run.e;
  e.computePaths();
  e.keepPointAnswers();
  const KestGeometry::kest_Halfedge* top = run.wallTop();
  ASSERT_NE(top, nullptr);
  const EncodedPrimitive onTop = edge_primitive(e.mesh_of(), top->id);
  // The near top edge of cube 0 lies at 1.81 squared plus its bias 0.01 from the wall's top
  // edge: budgets whose bound b * b + 0.03 lies just above, on and just below it, then wider
  // and narrower ones in turn, each asked after a wider one was answered. Cube 1, behind the
  // wall, is never seen.
  const double edge = std::sqrt(1.82 - 0.03);
  const std::vector<double> budgets = {20.0, 5.0, 3.0, edge + 1e-3, edge + 1e-7, edge, edge - 1e-7,
                                       edge - 1e-3, 1.0, 2.0, 0.0, 1.5, 4.0, 10.0, 7.0};
  for (const std::uint32_t k : {0u, 1u})
  for (const double y : {0.1, 0.5, 0.9}) {
    const Vec3 p(1.9, y, 2.0);
    for (const double b : budgets) {
      double d0 = -1, d1 = -1;
      Vec3 q0, q1;
      EncodedPrimitive x0 = kInvalidPrimitive, x1 = kInvalidPrimitive;
      const bool direct = e.closestConductorPoint(k, p, top, nullptr, 0.0, b, d0, q0, x0);
      const bool kept = e.pointToEntity(p, onTop, k, b, d1, q1, x1);
      EXPECT_EQ(kept, direct) << "conductor " << k << ", y " << y << ", budget " << b;
      EXPECT_EQ(kept, k == 0 && b > edge) << "conductor " << k << ", y " << y << ", budget " << b;
      if (!direct || !kept) continue;
      EXPECT_EQ(d1, d0) << "y " << y << ", budget " << b;
      EXPECT_EQ(q1.x, q0.x);
      EXPECT_EQ(q1.y, q0.y);
      EXPECT_EQ(q1.z, q0.z);
      EXPECT_EQ(x1, x0);
    }
  }
}

// The answers of searches over part of a large conductor, kept for the pass, against the
// search itself: each point is first asked with a reach short of its answer (nothing found
// there says nothing of the budget), then within budgets and reaches around the answer.
TEST(ClearanceClosestPoint, KeptPartAnswersMatchTheSearchForEveryReach) {
  for (const int threads : {1, 4}) {
    SCOPED_TRACE(std::to_string(threads) + " threads");
    SlotFixture f(KestGeometryTest::make_compact_mesh({make_box(kCubeA.first, kCubeA.second),
                                                      KestGeometryTest::make_grid_cube(10).translated(Vec3(3, -4.5, 0)),
                                                      wall_on_plate()}),
                  2);
    SlotEngine& e = f.make_engine();
    const int before = omp_get_max_threads();
    omp_set_num_threads(threads);
    e.prepare({clearance(0, 1, 7.0)}, 0);
    e.precompute();
    e.distribute();
    e.computePaths();
    omp_set_num_threads(before);
    e.keepPointAnswers();
    ASSERT_GE(e.graph().ConductorNodes[1].faces.size(), 256u);
    // The wall's top edges and the gridded cube beyond: points between the refinement's samples.
    const std::uint32_t k = 1;
    int narrowedInVain = 0, asked = 0;
    for (const double x : {1.9, 2.1}) {
      const KestGeometry::kest_Halfedge* top = nullptr;
      for (const EdgeGroup& group : e.graph().EdgeGroups) {
        const Vec3 a = group.edge->origin->position;
        const Vec3 b = group.edge->twin->origin->position;
        if (std::fabs(a.x - x) < 1e-9 && std::fabs(b.x - x) < 1e-9 && a.z == 2 && b.z == 2) top = group.edge;
      }
      ASSERT_NE(top, nullptr) << x;
      const EncodedPrimitive onTop = edge_primitive(e.mesh_of(), top->id);
      for (const double y : {-3.217, -0.731, 0.377, 2.913, 4.161}) {
        const Vec3 p(x, y, 2.0);
        const auto direct = [&](double b, double& d, Vec3& q, EncodedPrimitive& el) {
          return e.closestConductorPoint(k, p, top, nullptr, 0.0, b, d, q, el);
        };
        double d = -1;
        Vec3 q;
        EncodedPrimitive el = kInvalidPrimitive;
        ASSERT_TRUE(direct(7.0, d, q, el)) << x << " " << y;
        struct Ask {
          double budget, reach;  // as multiples of the answer's distance d
        };
        const std::vector<Ask> asks = {{7.0 / d, 0.5}, {7.0 / d, 7.0 / d}, {1.3, 0.8}, {1.3, 1.3},
                                       {1.1, 1.1},     {0.9, 0.9},         {5.0, 5.0}, {2.0, 1.05}};
        for (const Ask& ask : asks) {
          const double budget = ask.budget * d, reach = std::min(ask.reach * d, budget);
          const std::string what = "x " + std::to_string(x) + ", y " + std::to_string(y) + ", budget " +
                                   std::to_string(budget) + ", reach " + std::to_string(reach);
          double d0 = -1, d1 = -1;
          Vec3 q0, q1;
          EncodedPrimitive x0 = kInvalidPrimitive, x1 = kInvalidPrimitive;
          const bool searched = direct(budget, d0, q0, x0);
          const bool kept = e.pointToEntityWithin(p, onTop, k, budget, reach, d1, q1, x1);
          ++asked;
          if (reach < budget && !kept) ++narrowedInVain;
          if (searched && d0 <= reach) {
            EXPECT_TRUE(kept) << what;
          }
          if (!kept) continue;
          ASSERT_TRUE(searched) << what;
          EXPECT_EQ(d1, d0) << what;
          EXPECT_EQ(q1.x, q0.x) << what;
          EXPECT_EQ(q1.y, q0.y) << what;
          EXPECT_EQ(q1.z, q0.z) << what;
          EXPECT_EQ(x1, x0) << what;
        }
      }
    }
    EXPECT_GT(narrowedInVain, 0) << asked;
    EXPECT_GT(e.keptPartAnswerCount(), 0u);
  }
}

// The refinement leaves out the searches of samples whose distance to a conductor's hull
// already loses: every answer must lie inside the hull, and a hull is refused where an answer
// may leave the corners' box (a point moved onto the true cylinder).
TEST(ClearanceClosestPoint, ConductorHullHoldsEveryAnswer) {
  WalledRun run(1);
  SlotEngine& e = run.e;
  e.computePaths();
  Vec3 low, high;
  ASSERT_TRUE(e.entityHull(0, low, high));
  EXPECT_NEAR(low.x, -0.03, 1e-9);
  EXPECT_NEAR(low.z, -0.03, 1e-9);
  EXPECT_NEAR(high.x, 1.03, 1e-9);
  EXPECT_NEAR(high.y, 1.03, 1e-9);
  const KestGeometry::kest_Halfedge* top = run.wallTop();
  ASSERT_NE(top, nullptr);
  int found = 0;
  for (const double y : {0.0, 0.3, 0.7, 1.0})
  for (const double b : {1.5, 3.0, 20.0}) {
    const Vec3 p(1.9, y, 2.0);
    double d = -1;
    Vec3 q;
    EncodedPrimitive x = kInvalidPrimitive;
    if (!e.closestConductorPoint(0, p, top, nullptr, 0.0, b, d, q, x)) continue;
    ++found;
    EXPECT_TRUE(q.x >= low.x && q.y >= low.y && q.z >= low.z && q.x <= high.x && q.y <= high.y &&
                q.z <= high.z)
        << "y " << y << ", budget " << b;
    const double gx = std::max({low.x - p.x, p.x - high.x, 0.0});
    const double gy = std::max({low.y - p.y, p.y - high.y, 0.0});
    const double gz = std::max({low.z - p.z, p.z - high.z, 0.0});
    EXPECT_LE(std::sqrt(gx * gx + gy * gy + gz * gz), d) << "y " << y << ", budget " << b;
  }
  EXPECT_GT(found, 0);

  SlotFixture cylinder(KestGeometryTest::make_compact_mesh(
                           {KestGeometryTest::make_cylinder(1.0, 1.0, 16), make_box(Vec3(6, 0, 0), Vec3(7, 1, 1))}),
                       2);
  SlotEngine& c = cylinder.make_engine();
  c.prepare({clearance(0, 1, 6.0)}, 0);
  c.precompute();
  c.distribute();
  c.computePaths();
  EXPECT_FALSE(c.entityHull(0, low, high)) << "cylinder";
  EXPECT_TRUE(c.entityHull(1, low, high)) << "box";
  EXPECT_FALSE(c.entityHull(7, low, high)) << "no such conductor";
  // The cylinder's floor comes from its elements' boxes: no more than the distance to the
  // true cylinder, the least any of its answers can lie from the point.
  EXPECT_GT(c.entityFloor(0, Vec3(3, 0.5, 0.5)), 1.9) << "cylinder";
  EXPECT_LE(c.entityFloor(0, Vec3(3, 0.5, 0.5)), std::hypot(3.0, 0.5) - 1.0) << "cylinder";
  EXPECT_GT(c.entityFloor(1, Vec3(3, 0.5, 0.5)), 2.9) << "box";
  EXPECT_EQ(c.entityFloor(7, Vec3(3, 0.5, 0.5)), 0.0) << "no such conductor";
}

// The floor of a conductor's answers lies at most at every answer, and on an answer the
// search takes unobstructed from its nearest element: equal totals of two samples must keep
// equal floors. From the wall's near top edge cube 0 is seen (its top edge, its corners), from
// the far one cube 1; the other cube lies behind the wall.
TEST(ClearanceClosestPoint, ConductorFloorLiesAtTheNearestAnswer) {
  WalledRun run(1);
  SlotEngine& e = run.e;
  e.computePaths();
  const KestGeometry::kest_Halfedge* nearTop = run.wallTop();
  const KestGeometry::kest_Halfedge* farTop = run.wallTop(2.1);
  ASSERT_NE(nearTop, nullptr);
  ASSERT_NE(farTop, nullptr);
  struct Case {
    const char* what;
    const KestGeometry::kest_Halfedge* edge;
    std::uint32_t seen;  // the conductor seen from the edge
  };
  const std::vector<Case> cases = {{"near top edge", nearTop, 0}, {"far top edge", farTop, 1}};
  for (const Case& c : cases) {
    const Vec3 o = c.edge->origin->position;
    const Vec3 d = c.edge->twin->origin->position - o;
    int found = 0;
    for (const std::uint32_t k : {0u, 1u})
    for (const double y : {-2.0, -0.5, 0.0, 0.3, 0.5, 1.0, 1.2, 3.0}) {
      const Vec3 p = o + d * ((y - o.y) / d.y);
      const double floor = e.entityFloor(k, p);
      Vec3 low, high;
      ASSERT_TRUE(e.entityHull(k, low, high));
      const double gx = std::max({low.x - p.x, p.x - high.x, 0.0});
      const double gy = std::max({low.y - p.y, p.y - high.y, 0.0});
      const double gz = std::max({low.z - p.z, p.z - high.z, 0.0});
      EXPECT_GE(floor, std::sqrt(gx * gx + gy * gy + gz * gz) * (1.0 - 1e-9)) << c.what << ", y " << y;
      for (const double b : {2.0, 3.0, 20.0}) {
        double distance = -1;
        Vec3 q;
        EncodedPrimitive x = kInvalidPrimitive;
        if (!e.closestConductorPoint(k, p, c.edge, nullptr, 0.0, b, distance, q, x)) continue;
        ++found;
        EXPECT_EQ(k, c.seen) << c.what << ", y " << y << ", budget " << b;
        EXPECT_EQ(floor, distance) << c.what << ", y " << y << ", budget " << b;
      }
    }
    EXPECT_GE(found, 16) << c.what;
  }
}

// The hulls are kept without a lock: threads asking at the same time, each first, get the
// answers of one thread asking alone.
TEST(ClearanceClosestPoint, ConductorHullsFromManyThreadsAtOnce) {
  const auto engineAfterPaths = [](SlotFixture& f) -> SlotEngine& {
    SlotEngine& e = f.make_engine();
    e.prepare({clearance(0, 1, 6.0)}, 0);
    e.precompute();
    e.distribute();
    e.computePaths();
    return e;
  };
  const auto shapes = [] {
    return KestGeometryTest::make_compact_mesh(
        {KestGeometryTest::make_cylinder(1.0, 1.0, 16), make_box(Vec3(6, 0, 0), Vec3(7, 1, 1))});
  };
  struct Answer {
    bool bounded = false;
    Vec3 low, high;
  };
  const std::uint32_t asked[] = {1, 0, 7, 1, 0};
  SlotFixture alone(shapes(), 2);
  SlotEngine& one = engineAfterPaths(alone);
  std::vector<Answer> expected;
  for (const std::uint32_t k : asked) {
    Answer a;
    a.bounded = one.entityHull(k, a.low, a.high);
    expected.push_back(a);
  }
  ASSERT_TRUE(expected[0].bounded);
  ASSERT_FALSE(expected[1].bounded);

  SlotFixture together(shapes(), 2);
  SlotEngine& many = engineAfterPaths(together);
  constexpr int kThreads = 8;
  std::vector<std::vector<Answer>> answers(kThreads);
#pragma omp parallel num_threads(kThreads)
  {
    std::vector<Answer>& mine = answers[std::size_t(omp_get_thread_num())];
    for (const std::uint32_t k : asked) {
      Answer a;
      a.bounded = many.entityHull(k, a.low, a.high);
      mine.push_back(a);
    }
  }
  for (int t = 0; t < kThreads; ++t) {
    ASSERT_EQ(answers[std::size_t(t)].size(), expected.size()) << "thread " << t;
    for (std::size_t i = 0; i < expected.size(); ++i) {
      const Answer& a = answers[std::size_t(t)][i];
      EXPECT_EQ(a.bounded, expected[i].bounded) << "thread " << t << ", conductor " << asked[i];
      if (!a.bounded) continue;
      EXPECT_EQ(a.low, expected[i].low) << "thread " << t << ", conductor " << asked[i];
      EXPECT_EQ(a.high, expected[i].high) << "thread " << t << ", conductor " << asked[i];
    }
  }
}

// A search whose band the conductor's hull lies beyond answers nothing without looking at an
// element. The pass keeps the hulls from the pre-computation on. From the nodes of the wall and
// the plate and from points within the hull's widening of cube 0 to both cubes, with budgets
// whose band top b * b + 0.02 (the edge bias) lies just above, on and just below the hull's
// squared gap, and small ones, the answers are the plain scan's.
TEST(ClearanceClosestPoint, HullBeyondTheBandAnswersAsThePlainScan) {
  WalledRun run(1);
  SlotEngine& e = run.e;
  const ClearanceGraph& g = e.graph();
  std::array<Vec3, 2> low, high;
  for (const std::uint32_t k : {0u, 1u}) ASSERT_TRUE(e.entityHull(k, low[k], high[k])) << "kept since the pre-computation";
  std::vector<ProbeNode> nodes = probe_nodes(g, false);
  // Points just off cube 0's top face and a side face (away from their diagonals: the faces
  // answer), top edges and corner, within the hull's widening: the wall's top corner looks at
  // their answers.
  const KestGeometry::kest_Vertex* corner = nullptr;
  for (const KestGeometry::kest_Vertex& v : e.mesh_of().m_vertices) {
    if (v.position == Vec3(1.9, 11, 2)) corner = &v;
  }
  ASSERT_NE(corner, nullptr);
  const std::size_t firstNear = nodes.size();
  for (const double off : {0.02, 0.05, 0.1, 0.2}) {
    for (const Vec3& p : {Vec3(0.5, 0.15, 1 + off), Vec3(1 + off, 0.5, 1 + off), Vec3(0.5, 1 + off, 1 + off),
                          Vec3(1 + off, 1 + off, 1 + off), Vec3(1 + off, 0.5, 0.15)}) {
      nodes.push_back({p, nullptr, corner});
    }
  }
  int cut = 0, kept = 0, near = 0, faceAnswers = 0;
  for (std::size_t i = 0; i < nodes.size(); ++i)
  for (const std::uint32_t k : {0u, 1u}) {
    const ProbeNode& n = nodes[i];
    const double gx = std::max({low[k].x - n.p.x, n.p.x - high[k].x, 0.0});
    const double gy = std::max({low[k].y - n.p.y, n.p.y - high[k].y, 0.0});
    const double gz = std::max({low[k].z - n.p.z, n.p.z - high[k].z, 0.0});
    const double gap = gx * gx + gy * gy + gz * gz;
    const double top = std::sqrt(std::max(0.0, gap - 0.02));
    for (const double b : {top, std::nextafter(top, 0.0), std::nextafter(top, kInf), top - 1e-6, top + 1e-6,
                           top + 0.05, top + 1.0, 0.05, 0.1, 0.15, 0.25}) {
      const std::string what = "node " + std::to_string(i) + ", conductor " + std::to_string(k) + ", budget " +
                               std::to_string(b);
      double d0 = -1, d1 = -1;
      Vec3 q0, q1;
      EncodedPrimitive x0 = kInvalidPrimitive, x1 = kInvalidPrimitive;
      const bool fast = e.closestConductorPoint(k, n.p, n.h, n.v, 0.0, b, d0, q0, x0);
      const bool plain = e.plainClosestConductorPoint(k, n.p, n.h, n.v, 0.0, b, false, d1, q1, x1);
      ASSERT_EQ(fast, plain) << what;
      (b * b + 0.02 < gap ? cut : kept) += 1;
      if (!fast) {
        EXPECT_EQ(d0, -1) << what << ": nothing written";
        EXPECT_EQ(x0, kInvalidPrimitive) << what;
        continue;
      }
      if (i >= firstNear && k == 0) {
        ++near;
        if (primitive_kind(x0, e.mesh_of(), {}).kind == PrimitiveKind::Face) ++faceAnswers;
      }
      EXPECT_EQ(d0, d1) << what;
      EXPECT_EQ(q0, q1) << what;
      EXPECT_EQ(x0, x1) << what;
    }
  }
  EXPECT_GT(cut, 20);
  EXPECT_GT(kept, 20);
  EXPECT_GT(near, 20) << "answers within the hull's widening";
  EXPECT_GT(faceAnswers, 10);
}

// A pass measures a conductor's floor for a point once, or each time on a conductor of few
// elements: threads asking at the same time, in turns and again, get the floors of a pass
// measuring each alone in another order, each conductor its own at the same points. The boxes
// have few elements, the gridded cube many.
TEST(ClearanceClosestPoint, KeptFloorsFromManyThreadsAtOnce) {
  struct Case {
    const char* what;
    std::function<KestGeometry::KestMesh()> model;
    std::vector<double> xs, ys;
    double z;
  };
  const std::vector<Case> cases = {
      {"two boxes beside a wall", walled_model, {-1.0, 1.5, 1.9, 2.1, 4.0}, {-0.5, 0.5, 2.0}, 2.0},
      {"gridded cube and a box",
       [] {
         return KestGeometryTest::make_compact_mesh(
             {KestGeometryTest::make_grid_cube(3), make_box({14, 0, 0}, {15, 1, 1})});
       },
       {-1.0, 4.0, 11.0, 12.5, 16.0},
       {-0.5, 5.0, 11.0},
       11.0},
  };
  // The whole pre-computation and distribution of source 0 on one thread.
  struct Run {
    SlotFixture f;
    SlotEngine& e = f.make_engine();
    explicit Run(KestGeometry::KestMesh model) : f(std::move(model), 2) {
      const int before = omp_get_max_threads();
      omp_set_num_threads(1);
      e.prepare({clearance(0, 1, 5.0)}, 0);
      e.precompute();
      e.distribute();
      omp_set_num_threads(before);
    }
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::pair<std::uint32_t, Vec3>> asked;
    for (const std::uint32_t k : {0u, 1u})
    for (const double x : c.xs)
    for (const double y : c.ys) {
      asked.push_back({k, Vec3(x, y, c.z)});
    }
    // Measured alone from the last conductor's points back.
    Run alone(c.model());
    std::vector<double> expected(asked.size());
    for (std::size_t i = asked.size(); i-- > 0;) expected[i] = alone.e.entityFloor(asked[i].first, asked[i].second);
    ASSERT_GT(expected[0], 0.0);
    EXPECT_NE(expected[1], expected[asked.size() / 2 + 1]) << "two conductors at one point";
    for (std::size_t i = 0; i < asked.size(); ++i) {
      EXPECT_EQ(alone.e.entityFloor(asked[i].first, asked[i].second), expected[i]) << "asked again, " << i;
    }

    Run together(c.model());
    constexpr int kThreads = 8;
    std::vector<std::vector<double>> floors(kThreads, std::vector<double>(asked.size(), -1.0));
#pragma omp parallel num_threads(kThreads)
    {
      const int t = omp_get_thread_num();
      for (int round = 0; round < 2; ++round)
      for (std::size_t j = 0; j < asked.size(); ++j) {
        const std::size_t i = (j + std::size_t(t) * 5) % asked.size();
        floors[std::size_t(t)][i] = together.e.entityFloor(asked[i].first, asked[i].second);
      }
    }
    for (int t = 0; t < kThreads; ++t)
    for (std::size_t i = 0; i < asked.size(); ++i) {
      EXPECT_EQ(floors[std::size_t(t)][i], expected[i]) << "thread " << t << ", asked " << i;
    }
  }
}

// --- the distribution ---

TEST(ClearanceDistribution, PathOverTheWallConvergesWithItsChain) {
  WalledRun run(1);
  const ClearanceGraph& g = run.e.graph();
  const ConductorNode& target = g.ConductorNodes[1];
  EXPECT_NEAR(target.distance, kOverTheWall, 0.01);
  EXPECT_GE(target.distance, kOverTheWall - 1e-9);
  // Conductor <- slot on x = 2.1 <- slot on x = 1.9 <- link on the source.
  std::vector<double> xs;
  std::int32_t id = target.predecessor;
  for (int step = 0; step < 10; ++step) {
    const DecodedNode node = g.decodeNodeId(id);
    if (node.kind == NodeKind::Link) {
      EXPECT_EQ(g.ConductorLinks[std::size_t(node.index)].conductor, 0u);
      break;
    }
    ASSERT_TRUE(node.kind == NodeKind::Slot || node.kind == NodeKind::Vertex) << step;
    Vec3 p;
    ASSERT_TRUE(run.e.nodePosition(id, p));
    EXPECT_NEAR(p.z, 2.0, 1e-9);
    xs.push_back(p.x);
    id = node.kind == NodeKind::Slot ? g.SlotNodes[std::size_t(node.index)].predecessor
                                     : g.VertexNodes[std::size_t(node.index)].predecessor;
  }
  ASSERT_EQ(xs.size(), 2u);
  EXPECT_NEAR(xs[0], 2.1, 1e-9);
  EXPECT_NEAR(xs[1], 1.9, 1e-9);
  EXPECT_TRUE(g.isChainCurrent(target.predecessor, target.generation));
}

TEST(ClearanceDistribution, ConvergedGraphAnswersNoChangeToEveryPass) {
  WalledRun run(1);
  SlotEngine& e = run.e;
  const std::uint32_t u = e.generationReached() - 1;  // the generation that changed nothing
  ASSERT_GT(u, 3u);
  std::vector<double> before;
  for (const SlotNode& n : e.graph().SlotNodes) before.push_back(n.distance);
  EXPECT_FALSE(e.connectSlotToConductor(u));
  EXPECT_FALSE(e.connectConductorToSlot(u));
  EXPECT_FALSE(e.connectConductorToConductor(u));
  EXPECT_FALSE(e.DistributeSlotToSlot(u));
  EXPECT_FALSE(e.StopOutdatedPaths());
  for (std::size_t i = 0; i < before.size(); ++i) EXPECT_EQ(e.graph().SlotNodes[i].distance, before[i]);
  // Every reached node's chain is current.
  for (std::size_t i = 0; i < e.graph().SlotNodes.size(); ++i) {
    const SlotNode& n = e.graph().SlotNodes[i];
    if (n.generation < 2) continue;
    EXPECT_TRUE(e.graph().isChainCurrent(n.predecessor, n.generation)) << i;
  }
}

TEST(ClearanceDistribution, SameDistancesWithOneAndEightThreads) {
  WalledRun one(1);
  WalledRun eight(8);
  const ClearanceGraph& a = one.e.graph();
  const ClearanceGraph& b = eight.e.graph();
  ASSERT_EQ(a.SlotNodes.size(), b.SlotNodes.size());
  ASSERT_EQ(a.VertexNodes.size(), b.VertexNodes.size());
  for (std::size_t i = 0; i < a.ConductorNodes.size(); ++i) {
    EXPECT_EQ(a.ConductorNodes[i].distance, b.ConductorNodes[i].distance) << i;
  }
  for (std::size_t i = 0; i < a.SlotNodes.size(); ++i) {
    EXPECT_EQ(a.SlotNodes[i].distance, b.SlotNodes[i].distance) << i;
  }
  for (std::size_t i = 0; i < a.VertexNodes.size(); ++i) {
    EXPECT_EQ(a.VertexNodes[i].distance, b.VertexNodes[i].distance) << i;
  }
}

TEST(ClearanceDistribution, SameNodesOnAGriddedCubeWithAnyThreadCount) {
  // One source before a gridded insulating cube, the other behind it: many groups reach one
  // another, offers of equal length meet from both sides of every grid line, and the walks
  // share their targets out over the threads, which work out the sight answers of the groups
  // after the walking one between the runs. Every node must end with the distance,
  // predecessor and generation one thread leaves, in every round.
  struct Node {
    double distance;
    std::int32_t predecessor;
    std::uint32_t generation;
    bool operator==(const Node&) const = default;
  };
  const auto run = [](int threads, std::size_t* shared, std::size_t* foreseen = nullptr) {
    SlotFixture f(KestGeometryTest::make_compact_mesh({make_box({-3, 4, 4}, {-2, 6, 6}), make_box({12, 4, 4}, {13, 6, 6}),
                                                      KestGeometryTest::make_grid_cube(8)}),
                  2);
    SlotEngine& e = f.make_engine();
    distributeWith(e, {clearance(0, 1, 40.0)}, threads);
    if (shared != nullptr) *shared = e.sharedWalkTargets();
    if (foreseen != nullptr) *foreseen = e.foreseenWalks();
    std::vector<Node> nodes;
    for (const SlotNode& n : e.graph().SlotNodes) nodes.push_back({n.distance, n.predecessor, n.generation});
    for (const VertexNode& n : e.graph().VertexNodes) nodes.push_back({n.distance, n.predecessor, n.generation});
    for (const ConductorNode& n : e.graph().ConductorNodes) nodes.push_back({n.distance, n.predecessor, n.generation});
    return nodes;
  };
  const std::vector<Node> one = run(1, nullptr);
  ASSERT_GT(one.size(), 1000u);
  ASSERT_GT(std::count_if(one.begin(), one.end(), [](const Node& n) { return n.distance < kLargestDistance; }), 1000);
  std::size_t foreseenByOne = 0;
  run(1, nullptr, &foreseenByOne);
  EXPECT_EQ(foreseenByOne, 0u);
  for (const int threads : {2, 3, 4, 8}) {
    for (int round = 0; round < 2; ++round) {
      SCOPED_TRACE(testing::Message() << threads << " threads, round " << round);
      std::size_t shared = 0, foreseen = 0;
      const std::vector<Node> many = run(threads, &shared, &foreseen);
      EXPECT_GT(shared, 0u);
      EXPECT_GT(foreseen, 0u);
      ASSERT_EQ(one.size(), many.size());
      std::size_t differing = 0;
      for (std::size_t i = 0; i < one.size(); ++i) differing += one[i] == many[i] ? 0 : 1;
      EXPECT_EQ(differing, 0u);
    }
  }
}

TEST(ClearanceDistribution, CancelWhileTheWalksShareOutReturnsWithoutAResult) {
  // Cancelled from another thread at some point of the distribution, with the walks' targets
  // shared out over a team or not: every thread must leave its waits and the engine hands in
  // nothing.
  for (const int threads : {1, 4}) {
    for (const int delayMs : {0, 2, 8, 30}) {
      SCOPED_TRACE(testing::Message() << threads << " threads, cancelled after " << delayMs << " ms");
      LogCapture capture;
      SlotFixture f(KestGeometryTest::make_compact_mesh({make_box({-3, 4, 4}, {-2, 6, 6}),
                                                        make_box({12, 4, 4}, {13, 6, 6}),
                                                        KestGeometryTest::make_grid_cube(8)}),
                    2);
      SlotEngine& e = f.make_engine();
      const int before = omp_get_max_threads();
      omp_set_num_threads(threads);
      e.prepare({clearance(0, 1, 40.0)}, 0);
      e.precompute();
      std::thread canceller([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
        f.observer.finish(KestUtil::FinishState::Cancelled);
      });
      e.distribute();
      canceller.join();
      omp_set_num_threads(before);
      EXPECT_EQ(capture.find(L"Finish clearance distribution at "), -1);
      EXPECT_FALSE(e.results_adapter().is_computed(0, 1));
    }
  }
}

// The gridded cube between two sources offers each grid corner from many slots at once, where
// some of them see it and others run into the body there: passing over one visible offer
// changes some node's distance or predecessor, and so this digest of every node.
TEST(ClearanceDistribution, GriddedCubeNodesKeepTheirDistancesAndPredecessors) {
  SlotFixture f(KestGeometryTest::make_compact_mesh({make_box({-3, 4, 4}, {-2, 6, 6}), make_box({12, 4, 4}, {13, 6, 6}),
                                                    KestGeometryTest::make_grid_cube(8)}),
                2);
  SlotEngine& e = f.make_engine();
  e.prepare({clearance(0, 1, 40.0)}, 0);
  e.precompute();
  e.distribute();
  std::uint64_t h = 1469598103934665603ull;
  const auto mix = [&](std::uint64_t x) { h = (h ^ x) * 1099511628211ull; };
  const auto mixDistance = [&](double d) {
    std::uint64_t bits;
    std::memcpy(&bits, &d, sizeof bits);
    mix(bits);
  };
  for (const SlotNode& n : e.graph().SlotNodes) {
    mixDistance(n.distance);
    mix(std::uint64_t(n.predecessor));
  }
  for (const VertexNode& n : e.graph().VertexNodes) {
    mixDistance(n.distance);
    mix(std::uint64_t(n.predecessor));
  }
  for (const ConductorNode& n : e.graph().ConductorNodes) mixDistance(n.distance);
  EXPECT_EQ(h, 0xa81b6048366b1c9dull);
}

// The source faces the gridded cube's side x = 0 and the target its side z = 0, so paths
// bend around the edge between them; with a small limit the cube's far side lies beyond the
// maximum distance. Leaving the offers above it out must leave every node at or below it and
// every path as walking them does; only a GALOP-tagged pair walks them still.
TEST(ClearanceDistribution, OffersBeyondTheMaximumDistanceChangeNoPathAndNoNodeWithinIt) {
  struct Node {
    double distance;
    std::int32_t predecessor;
    std::uint32_t generation;
  };
  struct Run {
    std::vector<Node> nodes;  // slots, vertex nodes, conductors
    std::vector<std::vector<ClearancePath>> paths;
    double m = 0.0;
  };
  const auto run = [](const ComputationRequest& request, bool bound, int threads) {
    SlotFixture f(KestGeometryTest::make_compact_mesh({make_box({-3, 4, 4}, {-2, 6, 6}), make_box({4, 4, -3}, {6, 6, -2}),
                                                      KestGeometryTest::make_grid_cube(5)}),
                  2);
    SlotEngine& e = f.make_engine();
    e.set_reach_bound(bound);
    e.set_region_cut(false);  // nodes the cut leaves out hold other distances within m
    distributeWith(e, {request}, threads);
    Run r;
    r.m = e.searchBound();
    for (const SlotNode& n : e.graph().SlotNodes) r.nodes.push_back({n.distance, n.predecessor, n.generation});
    for (const VertexNode& n : e.graph().VertexNodes) r.nodes.push_back({n.distance, n.predecessor, n.generation});
    for (const ConductorNode& n : e.graph().ConductorNodes) r.nodes.push_back({n.distance, n.predecessor, n.generation});
    r.paths = e.paths();
    return r;
  };
  ComputationRequest galop = clearance(0, 1, 9.0);
  galop.galop_distance = 9.0;
  const struct {
    const char* what;
    ComputationRequest request;
    int threads;
    bool walkedBeyond;  // with the bound on
  } cases[] = {
      {"limit 9, one thread", clearance(0, 1, 9.0), 1, false},
      {"limit 9, four threads", clearance(0, 1, 9.0), 4, false},
      {"limit 11, one thread", clearance(0, 1, 11.0), 1, false},
      {"GALOP-tagged pair", galop, 1, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Run all = run(c.request, false, c.threads);
    const Run bounded = run(c.request, true, c.threads);
    ASSERT_EQ(all.m, bounded.m);
    ASSERT_EQ(all.nodes.size(), bounded.nodes.size());
    std::size_t within = 0, beyondAll = 0, beyondBounded = 0;
    for (std::size_t i = 0; i < all.nodes.size(); ++i) {
      const Node& a = all.nodes[i];
      const Node& b = bounded.nodes[i];
      beyondAll += a.distance > all.m && a.distance < kLargestDistance ? 1 : 0;
      beyondBounded += b.distance > all.m && b.distance < kLargestDistance ? 1 : 0;
      if (a.distance > all.m) {
        EXPECT_GT(b.distance, all.m) << "node " << i;
        continue;
      }
      ++within;
      EXPECT_EQ(a.distance, b.distance) << "node " << i;
      EXPECT_EQ(a.predecessor, b.predecessor) << "node " << i;
      EXPECT_EQ(a.generation, b.generation) << "node " << i;
    }
    EXPECT_GT(within, 50u);
    EXPECT_GT(beyondAll, 50u);  // the fixture has nodes beyond the bound
    if (c.walkedBeyond) {
      EXPECT_EQ(beyondBounded, beyondAll);
    } else {
      EXPECT_EQ(beyondBounded, 0u);
    }
    ASSERT_EQ(all.paths.size(), bounded.paths.size());
    std::size_t paths = 0;
    for (std::size_t t = 0; t < all.paths.size(); ++t) {
      ASSERT_EQ(all.paths[t].size(), bounded.paths[t].size()) << "target " << t;
      for (std::size_t k = 0; k < all.paths[t].size(); ++k) {
        const ClearancePath& a = all.paths[t][k];
        const ClearancePath& b = bounded.paths[t][k];
        ++paths;
        EXPECT_EQ(a.distance, b.distance) << "target " << t << ", path " << k;
        ASSERT_EQ(a.segments.size(), b.segments.size()) << "target " << t << ", path " << k;
        for (std::size_t j = 0; j < a.segments.size(); ++j) {
          EXPECT_EQ(a.segments[j].start, b.segments[j].start);
          EXPECT_EQ(a.segments[j].end, b.segments[j].end);
        }
      }
    }
    EXPECT_GT(paths, 0u);
  }
}

// The source faces the gridded cube's side x = 0, the target its side z = 0, and a bar
// behind the source lies within the source's reach but farther than the maximum distance from
// the target. Leaving out the source's entries of nodes that far from every other conductor
// must leave every path, and every node whose distance plus its gap to the other conductor
// lies within the maximum distance, as filling them does: with one source, and with both
// conductors as sources, where the target's distribution reads the source's entries as legs.
// A region planted too small must not.
TEST(ClearanceDistribution, EntriesBeyondEveryOtherConductorChangeNoPath) {
  struct Predecessor {
    std::int32_t node;  // -1: a link
    std::uint32_t conductor;
    Vec3 point;
    EncodedPrimitive element;
    bool operator==(const Predecessor&) const = default;
  };
  // What one source's distribution leaves.
  struct Run {
    std::vector<double> distance;  // slots, then vertex nodes
    std::vector<Predecessor> predecessor;
    std::vector<std::uint32_t> generation;
    std::vector<std::vector<ClearancePath>> paths;
    std::vector<double> conductors;
    double m = 0.0;
  };
  struct Runs {
    std::vector<Run> sources;  // in the order distributed
    std::vector<Vec3> position;
    std::size_t none = 0;  // entries of conductor 0 without an answer
  };
  const auto run = [](double limit, bool both, bool cut, double factor, int threads) {
    SlotFixture f(KestGeometryTest::make_compact_mesh({make_box({-3, 4, 4}, {-2, 6, 6}), make_box({4, 4, -3}, {6, 6, -2}),
                                                      KestGeometryTest::make_grid_cube(5),
                                                      make_box({-16, 4, 4}, {-4, 6, 6})}),
                  2);
    SlotEngine& e = f.make_engine();
    e.set_region_cut(cut, factor);
    const int before = omp_get_max_threads();
    omp_set_num_threads(threads);
    if (both) {
      e.prepare({clearance(0, 1, limit), clearance(1, 0, limit)}, -1);
    } else {
      e.prepare({clearance(0, 1, limit)}, 0);
    }
    e.precompute();
    Runs out;
    const ClearanceGraph& g = e.graph();
    const auto count = [&](const auto& node) {
      const SlotPrecomputation* entry = findEntry(node.precomputations, 0);
      if (node.generation != 0 && entry != nullptr && entry->state() == SlotPrecomputation::kNoneFound) ++out.none;
    };
    for (const SlotNode& n : g.SlotNodes) count(n);
    for (const VertexNode& n : g.VertexNodes) count(n);
    out.position.assign(g.SlotNodes.size() + g.VertexNodes.size(), Vec3());
    for (const EdgeGroup& group : g.EdgeGroups) {
      for (std::int32_t i = group.first_slot; i < group.first_slot + group.slot_count; ++i) {
        out.position[std::size_t(i)] = point_on_edge(*group.edge, g.SlotNodes[std::size_t(i)].t());
      }
    }
    for (std::size_t v = 0; v < g.KestToVertexNodes.size(); ++v) {
      const int k = g.KestToVertexNodes[v];
      if (k >= 0) out.position[g.SlotNodes.size() + std::size_t(k)] = f.mesh.m_vertices[v].position;
    }
    for (const int s : both ? std::vector<int>{0, 1} : std::vector<int>{0}) {
      if (both) e.records().currentSource = s;
      e.distribute();
      Run& r = out.sources.emplace_back();
      r.m = e.searchBound();
      // A link's number follows the links made before it; what it stands for is its record.
      const auto add = [&](const auto& n) {
        r.distance.push_back(n.distance);
        r.generation.push_back(n.generation);
        const std::int32_t link = n.predecessor - g.linkNodeId(0);
        if (link >= 0 && std::size_t(link) < g.ConductorLinks.size()) {
          const ConductorLink& l = g.ConductorLinks[std::size_t(link)];
          r.predecessor.push_back({-1, l.conductor, l.point, l.element});
        } else {
          r.predecessor.push_back({n.predecessor, 0, Vec3(), kInvalidPrimitive});
        }
      };
      for (const SlotNode& n : g.SlotNodes) add(n);
      for (const VertexNode& n : g.VertexNodes) add(n);
      for (const ConductorNode& n : g.ConductorNodes) r.conductors.push_back(n.distance);
      r.paths = e.paths();
    }
    omp_set_num_threads(before);
    return out;
  };
  // The gap from P to the box of the conductor other than source s.
  const auto gap = [](int s, const Vec3& P) {
    const Vec3 lo = s == 0 ? Vec3(4, 4, -3) : Vec3(-3, 4, 4);
    const Vec3 hi = s == 0 ? Vec3(6, 6, -2) : Vec3(-2, 6, 6);
    const double x = std::max({lo.x - P.x, P.x - hi.x, 0.0});
    const double y = std::max({lo.y - P.y, P.y - hi.y, 0.0});
    const double z = std::max({lo.z - P.z, P.z - hi.z, 0.0});
    return std::sqrt(x * x + y * y + z * z);
  };
  // What differs from the runs that fill every entry: paths, conductors and the nodes that
  // can lie on a kept path.
  const auto differences = [&](const Runs& all, const Runs& cut) {
    std::size_t d = 0;
    if (all.sources.size() != cut.sources.size()) return std::size_t(1000000);
    for (std::size_t s = 0; s < all.sources.size(); ++s) {
      const Run& a = all.sources[s];
      const Run& b = cut.sources[s];
      if (a.m != b.m || a.distance.size() != b.distance.size() || a.paths.size() != b.paths.size())
        return std::size_t(1000000);
      for (std::size_t i = 0; i < a.distance.size(); ++i) {
        if (a.distance[i] + gap(int(s), all.position[i]) > a.m) continue;
        d += a.distance[i] != b.distance[i] || !(a.predecessor[i] == b.predecessor[i]) ||
             a.generation[i] != b.generation[i];
      }
      for (std::size_t c = 0; c < a.conductors.size(); ++c) d += a.conductors[c] != b.conductors[c];
      for (std::size_t t = 0; t < a.paths.size(); ++t) {
        if (a.paths[t].size() != b.paths[t].size()) {
          d += 1000;
          continue;
        }
        for (std::size_t k = 0; k < a.paths[t].size(); ++k) {
          const ClearancePath& p = a.paths[t][k];
          const ClearancePath& q = b.paths[t][k];
          bool same = p.distance == q.distance && p.segments.size() == q.segments.size();
          for (std::size_t j = 0; same && j < p.segments.size(); ++j) {
            same = p.segments[j].start == q.segments[j].start && p.segments[j].end == q.segments[j].end;
          }
          d += same ? 0 : 1;
        }
      }
    }
    return d;
  };
  const struct {
    const char* what;
    double limit;
    bool both;
    int threads;
  } cases[] = {
      {"limit 9, one thread", 9.0, false, 1},
      {"limit 9, four threads", 9.0, false, 4},
      {"limit 11, one thread", 11.0, false, 1},
      {"both sources, limit 9, one thread", 9.0, true, 1},
      {"both sources, limit 9, four threads", 9.0, true, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Runs all = run(c.limit, c.both, false, 1.0, c.threads);
    const Runs cut = run(c.limit, c.both, true, 1.0, c.threads);
    EXPECT_GT(cut.none, all.none + 20);  // the bar's nodes are left out
    std::size_t paths = 0;
    for (const Run& r : all.sources) {
      for (const auto& list : r.paths) paths += list.size();
    }
    EXPECT_GE(paths, all.sources.size());
    EXPECT_EQ(differences(all, cut), 0u);
    // A region that reaches only half as far leaves out entries that kept paths need.
    const Runs planted = run(c.limit, c.both, true, 0.5, c.threads);
    EXPECT_GT(differences(all, planted), 0u);
  }
}

// The walks that would test every group take them from grid cells instead: the same groups
// in the same order. On the gridded cube with a long reach (with one and four threads) and on
// a field of boxes much wider than the reach, whose far boxes the cells leave out.
TEST(ClearanceDistribution, GroupsFromGridCellsLeaveEveryNodeAsTestingEveryGroup) {
  struct Node {
    double distance;
    std::int32_t predecessor;
    std::uint32_t generation;
    bool operator==(const Node&) const = default;
  };
  const auto run = [](KestGeometry::KestMesh mesh, double limit, int threads, int cellsFrom) {
    SlotFixture f(std::move(mesh), 2);
    SlotEngine& e = f.make_engine();
    e.set_group_cells_from(cellsFrom);
    distributeWith(e, {clearance(0, 1, limit)}, threads);
    std::vector<Node> nodes;
    for (const SlotNode& n : e.graph().SlotNodes) nodes.push_back({n.distance, n.predecessor, n.generation});
    for (const VertexNode& n : e.graph().VertexNodes) nodes.push_back({n.distance, n.predecessor, n.generation});
    for (const ConductorNode& n : e.graph().ConductorNodes) nodes.push_back({n.distance, n.predecessor, n.generation});
    return nodes;
  };
  const auto cube = [] {
    return KestGeometryTest::make_compact_mesh(
        {make_box({-3, 4, 4}, {-2, 6, 6}), make_box({12, 4, 4}, {13, 6, 6}), KestGeometryTest::make_grid_cube(6)});
  };
  const auto field = [] {
    // The conductors beside the field's corner, ten by ten unit boxes three apart.
    std::vector<Box> boxes = {{{-3, 0, 0}, {-2, 1, 1}}, {{-3, 5, 0}, {-2, 6, 1}}};
    for (int i = 0; i < 12; ++i) {
      for (int j = 0; j < 12; ++j) boxes.push_back({{4.0 * i, 4.0 * j, 0}, {4.0 * i + 1, 4.0 * j + 1, 0.5}});
    }
    return SlotFixture::make(boxes);
  };
  const struct {
    const char* what;
    std::function<KestGeometry::KestMesh()> mesh;
    double limit;
    int threads;
  } cases[] = {
      {"gridded cube, one thread", cube, 40.0, 1},
      {"gridded cube, four threads", cube, 40.0, 4},
      {"field of boxes, one thread", field, 12.0, 1},
      {"field of boxes, four threads", field, 12.0, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<Node> every = run(c.mesh(), c.limit, c.threads, std::numeric_limits<int>::max());
    const std::vector<Node> cells = run(c.mesh(), c.limit, c.threads, 0);
    ASSERT_EQ(every.size(), cells.size());
    ASSERT_GT(std::count_if(every.begin(), every.end(), [](const Node& n) { return n.distance < kLargestDistance; }), 100);
    std::size_t differing = 0;
    for (std::size_t i = 0; i < every.size(); ++i) differing += every[i] == cells[i] ? 0 : 1;
    EXPECT_EQ(differing, 0u);
  }
}

// What a distribution leaves: every slot, vertex and conductor node, and every path.
struct LeftByDistribution {
  struct Node {
    double distance;
    std::int32_t predecessor;
    std::uint32_t generation;
    bool operator==(const Node&) const = default;
  };
  std::vector<Node> nodes;
  std::vector<std::vector<ClearancePath>> paths;

  explicit LeftByDistribution(SlotEngine& e) {
    for (const SlotNode& n : e.graph().SlotNodes) nodes.push_back({n.distance, n.predecessor, n.generation});
    for (const VertexNode& n : e.graph().VertexNodes) nodes.push_back({n.distance, n.predecessor, n.generation});
    for (const ConductorNode& n : e.graph().ConductorNodes) nodes.push_back({n.distance, n.predecessor, n.generation});
    paths = e.paths();
  }

  // Every node and every path (length and segment ends) alike; the count of reached nodes.
  std::size_t expectSameAs(const LeftByDistribution& o) const {
    EXPECT_EQ(nodes.size(), o.nodes.size());
    std::size_t differing = 0, reached = 0;
    for (std::size_t i = 0; i < nodes.size() && i < o.nodes.size(); ++i) {
      differing += nodes[i] == o.nodes[i] ? 0 : 1;
      reached += nodes[i].distance < kLargestDistance ? 1 : 0;
    }
    EXPECT_EQ(differing, 0u);
    EXPECT_EQ(paths.size(), o.paths.size());
    for (std::size_t t = 0; t < paths.size() && t < o.paths.size(); ++t) {
      EXPECT_EQ(paths[t].size(), o.paths[t].size()) << "target " << t;
      for (std::size_t k = 0; k < paths[t].size() && k < o.paths[t].size(); ++k) {
        const ClearancePath& a = paths[t][k];
        const ClearancePath& b = o.paths[t][k];
        EXPECT_EQ(a.distance, b.distance) << "target " << t << ", path " << k;
        EXPECT_EQ(a.segments.size(), b.segments.size()) << "target " << t << ", path " << k;
        for (std::size_t j = 0; j < a.segments.size() && j < b.segments.size(); ++j) {
          EXPECT_EQ(a.segments[j].start, b.segments[j].start);
          EXPECT_EQ(a.segments[j].end, b.segments[j].end);
        }
      }
    }
    return reached;
  }
};

// The source beside the gridded cube's side x = 0 and the target beside its side z = 0 (paths
// bend around the edge), or both beside opposite sides; a field of boxes wider than the reach.
KestGeometry::KestMesh cubeWithConductorsAround(int grid, bool opposite) {
  return KestGeometryTest::make_compact_mesh(
      {make_box({-3, 4, 4}, {-2, 6, 6}), opposite ? make_box({12, 4, 4}, {13, 6, 6}) : make_box({4, 4, -3}, {6, 6, -2}),
       KestGeometryTest::make_grid_cube(grid)});
}
KestGeometry::KestMesh fieldOfBoxes() {
  std::vector<Box> boxes = {{{-3, 0, 0}, {-2, 1, 1}}, {{-3, 5, 0}, {-2, 6, 1}}};
  for (int i = 0; i < 12; ++i) {
    for (int j = 0; j < 12; ++j) boxes.push_back({{4.0 * i, 4.0 * j, 0}, {4.0 * i + 1, 4.0 * j + 1, 0.5}});
  }
  return SlotFixture::make(boxes);
}

// The walks pass over the nodes of a target that the listing found farther from every source
// than the sources' offers can reach below the nodes' distances: every node and path stays as
// visiting every node of the target leaves it, with one and with four threads, and for a
// GALOP-tagged pair, whose walks take offers beyond the maximum distance too.
TEST(ClearanceDistribution, NodesListedOutOfReachLeaveEveryNodeAsVisitingThemAll) {
  const auto run = [](KestGeometry::KestMesh mesh, double limit, bool galop, int threads, bool listed,
                       std::size_t* listedOut) {
    SlotFixture f(std::move(mesh), 2);
    SlotEngine& e = f.make_engine();
    e.set_listed_nodes(listed);
    const int before = omp_get_max_threads();
    omp_set_num_threads(threads);
    ComputationRequest request = clearance(0, 1, limit);
    if (galop) request.galop_distance = limit;  // walks every offer, also beyond the maximum distance
    e.prepare({request}, 0);
    e.precompute();
    e.distribute();
    omp_set_num_threads(before);
    if (listedOut != nullptr) *listedOut = e.nodesListedOut();
    return LeftByDistribution(e);
  };
  const struct {
    const char* what;
    std::function<KestGeometry::KestMesh()> mesh;
    double limit;
    bool galop;
    int threads;
  } cases[] = {
      {"gridded cube, opposite sides, one thread", [] { return cubeWithConductorsAround(6, true); }, 40.0, false, 1},
      {"gridded cube, opposite sides, four threads", [] { return cubeWithConductorsAround(6, true); }, 40.0, false, 4},
      {"gridded cube, around an edge, one thread", [] { return cubeWithConductorsAround(5, false); }, 9.0, false, 1},
      {"gridded cube, around an edge, four threads", [] { return cubeWithConductorsAround(5, false); }, 9.0, false, 4},
      {"gridded cube, around an edge, GALOP-tagged pair", [] { return cubeWithConductorsAround(5, false); }, 9.0, true, 1},
      {"field of boxes, one thread", fieldOfBoxes, 12.0, false, 1},
      {"field of boxes, four threads", fieldOfBoxes, 12.0, false, 4},
  };
  std::size_t listedOut = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::size_t out = 0;
    const LeftByDistribution every = run(c.mesh(), c.limit, c.galop, c.threads, false, nullptr);
    const LeftByDistribution listed = run(c.mesh(), c.limit, c.galop, c.threads, true, &out);
    EXPECT_GT(listed.expectSameAs(every), 100u);
    listedOut += out;
  }
  EXPECT_GT(listedOut, 0u);  // the listing left nodes out somewhere
}

// Two conductors at one corner of a field of n x n low boxes, 3 apart.
KestGeometry::KestMesh fieldOfLowBoxes(int n) {
  std::vector<Box> boxes = {{{-3, 0, 0}, {-2, 1, 1}}, {{-3, 5, 0}, {-2, 6, 1}}};
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j) boxes.push_back({{3.0 * i, 3.0 * j, 0}, {3.0 * i + 1, 3.0 * j + 1, 0.5}});
  }
  return SlotFixture::make(boxes);
}

// The walks of a team read their group's sight answers without the group's lock and store a
// run's answers all at once: with few nodes (answers in rows) and with many (hash tables),
// through every generation of a distribution and into the next source's, every node and path
// stays as one thread leaves it, in every round.
TEST(ClearanceDistribution, TeamWalksWithRowsOrTablesOfSightAnswersLeaveWhatOneThreadLeaves) {
  const auto run = [](const KestGeometry::KestMesh& mesh, double limit, int threads, std::size_t* nodes) {
    SlotFixture f(KestGeometry::KestMesh(mesh), 2);
    SlotEngine& e = f.make_engine();
    distributeWith(e, {clearance(0, 1, limit), clearance(1, 0, limit)}, threads);
    if (nodes != nullptr) *nodes = e.graph().SlotNodes.size() + e.graph().VertexNodes.size();
    return LeftByDistribution(e);
  };
  const struct {
    const char* what;
    KestGeometry::KestMesh mesh;
    double limit;
    bool tables;  // more nodes than the cache keeps rows for
  } cases[] = {{"rows, gridded cube", cubeWithConductorsAround(6, true), 40.0, false},
               {"hash tables, field of boxes", fieldOfLowBoxes(24), 36.0, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::size_t nodes = 0;
    const LeftByDistribution one = run(c.mesh, c.limit, 1, &nodes);
    EXPECT_EQ(nodes > 8192, c.tables) << nodes;
    for (int round = 0; round < 2; ++round) {
      SCOPED_TRACE(testing::Message() << "round " << round);
      EXPECT_GT(run(c.mesh, c.limit, 4, nullptr).expectSameAs(one), 100u);
    }
  }
}

// A walk whose turn comes while a thread looking ahead at its group stays in it (here made to
// wait before each sight test) goes on without it, reading the group's sight answers under
// the lock while that thread stores more: every node and path stays as one thread
// leaves it, with rows of answers and with hash tables.
TEST(ClearanceDistribution, WalksThatFindALookAheadInTheirGroupLeaveWhatOneThreadLeaves) {
  const auto run = [](const KestGeometry::KestMesh& mesh, double limit, int threads, std::chrono::microseconds pause,
                      std::size_t* locked) {
    SlotFixture f(KestGeometry::KestMesh(mesh), 2);
    SlotEngine& e = f.make_engine();
    e.set_look_ahead_pause(pause);
    distributeWith(e, {clearance(0, 1, limit), clearance(1, 0, limit)}, threads);
    if (locked != nullptr) *locked = e.lockedTableWalks();
    return LeftByDistribution(e);
  };
  const struct {
    const char* what;
    KestGeometry::KestMesh mesh;
    double limit;
  } cases[] = {{"rows, gridded cube", cubeWithConductorsAround(6, true), 40.0},
               {"hash tables, field of boxes", fieldOfLowBoxes(24), 36.0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::size_t locked = 0;
    const LeftByDistribution one = run(c.mesh, c.limit, 1, std::chrono::microseconds(0), &locked);
    EXPECT_EQ(locked, 0u);
    EXPECT_GT(run(c.mesh, c.limit, 4, std::chrono::microseconds(50), &locked).expectSameAs(one), 100u);
    EXPECT_GT(locked, 0u);
  }
}

// Every sight answer one thread keeps over a distribution is kept alike when the walks share
// their targets out over a team and its other threads look ahead: the answers worked out in
// the runs, by the walking thread alone and while looking ahead are all in by the end, with
// rows of answers and with hash tables.
// Every node's distance, predecessor and the generation that last lowered it, as the
// distribution leaves them, with one thread and with a team: a walk that reads its sources'
// distances as they stood before its group's own turn lowered them takes longer offers in
// that generation and leaves nodes to later ones.
TEST(ClearanceDistribution, NodesKeepTheGenerationsThatLoweredThem) {
  const auto run = [](const KestGeometry::KestMesh& mesh, double limit, int threads) {
    SlotFixture f(KestGeometry::KestMesh(mesh), 2);
    SlotEngine& e = f.make_engine();
    distributeWith(e, {clearance(0, 1, limit)}, threads);
    std::uint64_t h = 1469598103934665603ull;
    const auto mix = [&](std::uint64_t x) { h = (h ^ x) * 1099511628211ull; };
    const auto node = [&](double d, std::int32_t predecessor, std::uint32_t generation) {
      std::uint64_t bits;
      std::memcpy(&bits, &d, sizeof bits);
      mix(bits);
      mix(std::uint64_t(std::uint32_t(predecessor)));
      mix(generation);
    };
    for (const SlotNode& n : e.graph().SlotNodes) node(n.distance, n.predecessor, n.generation);
    for (const VertexNode& n : e.graph().VertexNodes) node(n.distance, n.predecessor, n.generation);
    for (const ConductorNode& n : e.graph().ConductorNodes) node(n.distance, n.predecessor, n.generation);
    return h;
  };
  const struct {
    const char* what;
    KestGeometry::KestMesh mesh;
    double limit;
    std::uint64_t expected;
  } cases[] = {{"gridded cube, opposite sides", cubeWithConductorsAround(6, true), 40.0, 0xb5c0d3e87e72d566ull},
               {"gridded cube, around an edge", cubeWithConductorsAround(5, false), 9.0, 0x15043355faca69beull},
               {"field of boxes", fieldOfBoxes(), 12.0, 0x2884f6b820985082ull},
               {"field of low boxes", fieldOfLowBoxes(24), 36.0, 0x04a483f83885d24cull}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(run(c.mesh, c.limit, 1), c.expected);
    EXPECT_EQ(run(c.mesh, c.limit, 4), c.expected);
  }
}

TEST(ClearanceDistribution, TeamWalksKeepEverySightAnswerOneThreadKeeps) {
  struct Kept {
    std::vector<NodeSightCache::Answer> answers;  // by asking node, then by every `step`th node
    std::size_t known = 0;
  };
  const auto run = [](const KestGeometry::KestMesh& mesh, double limit, int threads, int step) {
    SlotFixture f(KestGeometry::KestMesh(mesh), 2);
    SlotEngine& e = f.make_engine();
    e.set_kept_sight_limit(std::size_t(1) << 30);
    distributeWith(e, {clearance(0, 1, limit), clearance(1, 0, limit)}, threads);
    Kept kept;
    const ClearanceGraph& graph = e.graph();
    const std::int32_t slots = std::int32_t(graph.SlotNodes.size());
    const std::int32_t nodes = slots + std::int32_t(graph.VertexNodes.size());
    NodeSightCache& sights = *e.keptSights();
    const auto ask = [&](int g, std::int32_t from) {
      const std::int32_t at = sights.place(g, from);
      for (std::int32_t to = 0; to < nodes; to += step) {
        kept.answers.push_back(sights.findAt(g, at, from, to));
        kept.known += kept.answers.back() != NodeSightCache::Answer::Unknown ? 1 : 0;
      }
    };
    for (std::size_t g = 0; g < graph.EdgeGroups.size(); ++g) {
      const EdgeGroup& group = graph.EdgeGroups[g];
      for (std::int32_t s = group.first_slot; s < group.first_slot + group.slot_count; ++s) ask(int(g), s);
    }
    for (std::size_t v = 0; v < graph.VertexNodes.size(); ++v) {
      const std::int32_t owner = graph.VertexNodes[v].owner();
      if (owner >= 0) ask(owner, slots + std::int32_t(v));
    }
    return kept;
  };
  const struct {
    const char* what;
    KestGeometry::KestMesh mesh;
    double limit;
    int step;  // of the nodes asked about
  } cases[] = {{"rows, gridded cube", cubeWithConductorsAround(6, true), 40.0, 2},
               {"hash tables, field of boxes", fieldOfLowBoxes(24), 36.0, 7}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Kept one = run(c.mesh, c.limit, 1, c.step);
    EXPECT_GT(one.known, 1000u);
    {
      const Kept many = run(c.mesh, c.limit, 4, c.step);
      ASSERT_EQ(many.answers.size(), one.answers.size());
      std::size_t missing = 0, differing = 0;
      for (std::size_t i = 0; i < one.answers.size(); ++i) {
        if (one.answers[i] == NodeSightCache::Answer::Unknown) continue;
        missing += many.answers[i] == NodeSightCache::Answer::Unknown ? 1 : 0;
        differing += many.answers[i] != NodeSightCache::Answer::Unknown && many.answers[i] != one.answers[i] ? 1 : 0;
      }
      EXPECT_EQ(missing, 0u);
      EXPECT_EQ(differing, 0u);
    }
  }
}

// A pre-computation whose graph has its nodes laid out as the last one's takes over that
// graph's sight answers, unless they hold more memory than kept answers may; one laid out
// otherwise starts afresh. Either way every node and path stays as on an engine of its own.
TEST(ClearanceDistribution, SightAnswersServeTheNextGraphLaidOutAlike) {
  constexpr std::size_t kDefault = ClearanceImpl::kKeptSightLimit;
  const struct {
    const char* what;
    double first, second;  // limits
    int threads;
    std::size_t keptBytes;  // the most the kept answers may hold
  } cases[] = {
      {"same limit, one thread", 9.0, 9.0, 1, kDefault},
      {"same limit, four threads", 9.0, 9.0, 4, kDefault},
      {"longer limit, one thread", 9.0, 11.0, 1, kDefault},
      {"shorter limit, four threads", 11.0, 9.0, 4, kDefault},
      {"same limit, answers over a small bound", 9.0, 9.0, 4, 1024},
      {"same limit, nothing may be kept", 9.0, 9.0, 1, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const int before = omp_get_max_threads();
    omp_set_num_threads(c.threads);
    SlotFixture f(cubeWithConductorsAround(5, false), 2);
    SlotEngine& e = f.make_engine();
    e.set_kept_sight_limit(c.keptBytes);
    e.prepare({clearance(0, 1, c.first)}, 0);
    e.precompute();
    const std::size_t firstSlots = e.graph().SlotNodes.size();
    e.distribute();
    const NodeSightCache* asked = e.sightAnswers();
    ASSERT_NE(asked, nullptr);
    const std::size_t askedBytes = asked->bytes();
    e.prepare({clearance(0, 1, c.second)}, 0);
    e.precompute();
    const bool alike = e.graph().SlotNodes.size() == firstSlots;
    ASSERT_NE(e.sightAnswers(), nullptr);
    const std::size_t startBytes = e.sightAnswers()->bytes();
    e.distribute();
    const LeftByDistribution again(e);

    SlotFixture g(cubeWithConductorsAround(5, false), 2);
    SlotEngine& fresh = g.make_engine();
    fresh.prepare({clearance(0, 1, c.second)}, 0);
    fresh.precompute();
    fresh.distribute();
    omp_set_num_threads(before);
    EXPECT_GT(again.expectSameAs(LeftByDistribution(fresh)), 50u);
    if (c.first == c.second && c.keptBytes == kDefault) {
      EXPECT_EQ(e.sightAnswers(), asked);  // taken over
      EXPECT_EQ(startBytes, askedBytes);
    } else if (c.first == c.second) {
      EXPECT_TRUE(alike);
      EXPECT_GT(askedBytes, c.keptBytes);  // the fixture's answers are over the bound
      EXPECT_LT(startBytes, askedBytes);   // dropped: the graph starts without answers
    } else {
      EXPECT_FALSE(alike);  // the limits place the slots otherwise
    }
  }
}

TEST(ClearanceDistribution, StageLinesInOrder) {
  LogCapture capture;
  WalledRun run(1);
  const std::vector<std::wstring> order = {
      L"Start clearance precomputation at ",
      L"Compute from conductor 0: ",
      L"Initialization: ",
      L"Maximum Distance: ",
      L"initializeConductorNodes: ",
      L"ClearanceVoxels::initialize: ",
      L"ClearanceVoxels::initializeConductors: ",
      L"precomputeConductorToConductorOverlaps: ",
      L"precomputeConductorToConductorDistances: ",
      L"precompute_virtual_net_to_conductor: ",
      L"precompute_conductor_to_plane_virtual_net: ",
      L"precompute_conductor_to_object_virtual_net: ",
      L"precompute_point_virtual_net_to_virtual_net: ",
      L"precomputeMaximumDistances: ",
      L"ConductorVoxels::initialize: ",
      L"initializeInsulators: ",
      L"ClearanceVoxels::initializeInsulators: ",
      L"precomputeConductorToSlots: ",
      L"connectSourceToConductor: ",
      L"connectSourceToSlot: ",
      L"Iteration 3",
      L"\tStep 1: connectSlotToConductor ",
      L"\tStep 2: connectConductorToSlot ",
      L"\tStep 2: connectConductorToConductor ",
      L"\tStep 3: DistributeSlotToSlot ",
      L"\tStep 4: StopOutdatedPaths ",
      L"connectSlotToConductor: ",
      L"connectConductorToSlot: ",
      L"connectConductorToConductor: ",
      L"distributeSlotToSlot: ",
      L"stopOutdatedPaths: ",
      L"Number of Elements and Memory Consumption:",
      L"Finish clearance distribution at ",
  };
  int at = 0;
  for (const std::wstring& prefix : order) {
    const int found = capture.find(prefix, at);
    ASSERT_GE(found, 0) << std::string(prefix.begin(), prefix.end());
    at = found + 1;
  }
  // Single source: no per-source lines, no ECAD group stage.
  EXPECT_EQ(capture.find(L"Compute All: "), -1);
  EXPECT_EQ(capture.find(L"cleanupSlots: "), -1);
  EXPECT_EQ(capture.find(L"reinitializeConductorNodesAndVoxelsForEcadContext: "), -1);
  // The last generation changed nothing: the final line names the one after it.
  const std::wstring& last = capture.log->lines.back();
  const std::wstring generation =
      L" at generation " + std::to_wstring(run.e.generationReached()) + L" after ";
  EXPECT_NE(last.find(generation), std::wstring::npos);
  EXPECT_GT(run.e.generationReached(), 3u);
  // state0 + state1 + state2 equals the entry count.
  for (const std::wstring& line : capture.log->lines) {
    const auto pos = line.find(L" SlotPrecomputations, ");
    if (pos == std::wstring::npos) continue;
    const unsigned long total = std::stoul(line.substr(0, pos));
    unsigned long a = 0, b = 0, c = 0;
    ASSERT_EQ(swscanf(line.c_str() + line.find(L"state0"), L"state0 %lu state1 %lu state2 %lu", &a, &b,
                      &c),
              3);
    EXPECT_EQ(a + b + c, total);
    EXPECT_GT(total, 0u);
  }
}

TEST(ClearanceDistribution, CancelDuringThePrecomputationStopsItsLines) {
  LogCapture capture;
  SlotFixture f(walled_model(), 2);
  SlotEngine& e = f.make_engine();
  e.prepare({clearance(0, 1, 5.0)}, 0);
  f.observer.finish(KestUtil::FinishState::Cancelled);
  e.precompute();
  EXPECT_GE(capture.find(L"Initialization: "), 0);
  EXPECT_EQ(capture.find(L"Maximum Distance: "), -1);
  EXPECT_EQ(capture.find(L"initializeConductorNodes: "), -1);
  e.distribute();
  EXPECT_EQ(capture.find(L"Finish clearance distribution at "), -1);
}

TEST(ClearanceDistribution, MemoryReportWithoutNodes) {
  LogCapture capture;
  // Two cubes without any insulator: no slots and no vertex nodes.
  SlotFixture f({kCubeA, kCubeB}, 2);
  SlotEngine& e = f.make_engine();
  e.prepare({clearance(0, 1, 5.0)}, 0);
  e.precompute();
  e.distribute();
  EXPECT_NEAR(e.graph().ConductorNodes[1].distance, 2.0, 1e-9);
  const int line = capture.find(L"0 SlotPrecomputations, ");
  ASSERT_GE(line, 0);
  EXPECT_NE(capture.log->lines[std::size_t(line)].find(L"min 2147483647, max 0, avg 0"),
            std::wstring::npos);
}

TEST(ClearanceDistribution, SeveralSourcesCleanUpBetweenSources) {
  LogCapture capture;
  SlotFixture f(walled_model(), 2);
  SlotEngine& e = f.make_engine();
  e.prepare({clearance(0, 1, 5.0), clearance(1, 0, 5.0)}, -1);
  e.precompute();
  for (const int s : {0, 1}) {
    e.records().currentSource = s;
    e.distribute();
    EXPECT_NEAR(e.graph().ConductorNodes[std::size_t(1 - s)].distance, kOverTheWall, 0.01) << s;
  }
  int count = 0;
  for (int at = capture.find(L"cleanupSlots: "); at >= 0; at = capture.find(L"cleanupSlots: ", at + 1))
    ++count;
  EXPECT_EQ(count, 2);
  EXPECT_GE(capture.find(L"Compute All: 1 "), 0);
}

namespace {

// What one source's distribution leaves: every node's path fields, the links and the paths.
struct DistributionState {
  std::vector<std::tuple<double, std::int32_t, std::uint32_t>> nodes;
  std::vector<std::tuple<std::uint32_t, Vec3, EncodedPrimitive>> links;
  std::vector<std::vector<std::pair<std::vector<PathSegment>, double>>> paths;
  std::uint32_t generation = 0;
  bool operator==(const DistributionState&) const = default;
};

DistributionState stateOf(SlotEngine& e) {
  DistributionState out;
  const ClearanceGraph& g = e.graph();
  for (const SlotNode& n : g.SlotNodes) out.nodes.emplace_back(n.distance, n.predecessor, n.generation);
  for (const VertexNode& n : g.VertexNodes) out.nodes.emplace_back(n.distance, n.predecessor, n.generation);
  for (const ConductorNode& n : g.ConductorNodes) out.nodes.emplace_back(n.distance, n.predecessor, n.generation);
  for (const ConductorLink& l : g.ConductorLinks) out.links.emplace_back(l.conductor, l.point, l.element);
  for (const auto& list : e.paths()) {
    out.paths.emplace_back();
    for (const ClearancePath& p : list) out.paths.back().emplace_back(p.segments, p.distance);
  }
  out.generation = e.generationReached();
  return out;
}

// Two conductors on each side of the insulating wall.
KestGeometry::KestMesh fourBoxesAtTheWall() {
  return KestGeometryTest::make_compact_mesh({make_box(kCubeA.first, kCubeA.second),
                                              make_box(kCubeB.first, kCubeB.second),
                                              make_box(Vec3(0, 3, 0), Vec3(1, 4, 1)),
                                              make_box(Vec3(3, 3, 0), Vec3(4, 4.5, 1)),
                                              wall_on_plate()});
}

// The memory lines of a capture from line `from` on (timing lines name durations).
std::vector<std::wstring> memoryLines(const LogCapture& capture, std::size_t from) {
  std::vector<std::wstring> out;
  for (std::size_t i = from; i < capture.log->lines.size(); ++i) {
    const std::wstring& l = capture.log->lines[i];
    if (l.find(L" ms") != std::wstring::npos || l.find(L" seconds") != std::wstring::npos ||
        l.rfind(L"Finish", 0) == 0 || l.rfind(L"Start", 0) == 0)
      continue;
    out.push_back(l);
  }
  return out;
}

}  // namespace

// Each source's walks visit only the records the source reached; the full walks over every
// record leave the same graph, paths and memory lines source after source.
TEST(ClearanceDistribution, ReachedRecordsStandForTheWholeGraph) {
  LogCapture capture;
  const std::vector<ComputationRequest> requests = {
      clearance(0, 1, 5.0), clearance(1, 0, 5.0), clearance(2, 3, 5.0),
      clearance(3, 2, 5.0), clearance(0, 3, 5.0), clearance(2, 1, 5.0)};
  SlotFixture traced(fourBoxesAtTheWall(), 4);
  SlotFixture full(fourBoxesAtTheWall(), 4);
  SlotEngine& a = traced.make_engine();
  SlotEngine& b = full.make_engine();
  a.prepare(requests, -1);
  b.prepare(requests, -1);
  a.precompute();
  b.precompute();
  b.forgetTrace();
  std::vector<std::wstring> linesA, linesB;
  int reached = 0;
  for (const int s : {0, 1, 2, 3, 0}) {
    a.records().currentSource = s;
    b.records().currentSource = s;
    std::size_t at = capture.log->lines.size();
    a.distribute();
    const DistributionState sa = stateOf(a);
    for (const std::wstring& l : memoryLines(capture, at)) linesA.push_back(l);
    at = capture.log->lines.size();
    b.distribute();
    const DistributionState sb = stateOf(b);
    for (const std::wstring& l : memoryLines(capture, at)) linesB.push_back(l);
    EXPECT_TRUE(sa == sb) << "source " << s;
    for (const auto& list : sa.paths) reached += list.empty() ? 0 : 1;
  }
  EXPECT_GT(reached, 4);
  EXPECT_EQ(linesA, linesB);
}

// The refinement takes a node's first entry of a target as its candidate: repeats behind it
// (found at no distance) change no path.
TEST(ClearancePathSelection, NodesOfferTheirFirstEntryOfATarget) {
  SlotFixture plain{walled_model(), 2};
  SlotFixture repeated{walled_model(), 2};
  SlotEngine& a = plain.make_engine();
  SlotEngine& b = repeated.make_engine();
  for (SlotEngine* e : {&a, &b}) {
    e->prepare({clearance(0, 1, 5.0)}, 0);
    e->precompute();
  }
  std::size_t repeats = 0;
  const auto repeat = [&](auto& nodes) {
    for (auto& n : nodes) {
      std::vector<SlotPrecomputation>& entries = n.precomputations;
      const std::size_t count = entries.size();
      for (std::size_t i = 0; i < count; ++i) {
        SlotPrecomputation again = entries[i];
        again.set_state(SlotPrecomputation::kFound);
        again.distance = 0.0;
        entries.push_back(again);
        ++repeats;
      }
    }
  };
  repeat(b.records().SlotNodes);
  repeat(b.records().VertexNodes);
  ASSERT_GT(repeats, 0u);
  a.distribute();
  b.distribute();
  const DistributionState x = stateOf(a);
  const DistributionState y = stateOf(b);
  ASSERT_GT(x.paths.size(), 1u);
  ASSERT_FALSE(x.paths[1].empty());
  EXPECT_NEAR(x.paths[1].front().second, kOverTheWall, 0.01);
  EXPECT_EQ(x.paths, y.paths);
}

namespace {

// A whole run of the four boxes at the wall with every source, sources one after another or
// side by side on `threads` threads; the results, the level-1 progress and the debug lines.
struct SourcesRun {
  std::vector<ContextPath> paths;
  int progress = 0;
  std::vector<std::wstring> lines;
  std::size_t helped = 0;  // items of shared loops taken by threads other than their source's
  std::vector<ContextPath> passedOn;  // the copies passed on to a reader, ordered by place
};

const std::vector<ComputationRequest>& fourSourceRequests() {
  static const std::vector<ComputationRequest> requests = {
      clearance(0, 1, 5.0), clearance(1, 0, 5.0), clearance(2, 3, 5.0),
      clearance(3, 2, 5.0), clearance(0, 3, 5.0), clearance(2, 1, 5.0)};
  return requests;
}

// Twenty unit boxes 0.5 apart in a 5 x 4 grid, each required against the next: more sources
// than threads.
struct BoxChain {
  std::vector<Box> boxes;
  std::vector<ComputationRequest> requests;
};

BoxChain boxChain() {
  BoxChain chain;
  for (int i = 0; i < 5; ++i)
    for (int j = 0; j < 4; ++j)
      chain.boxes.push_back({Vec3(1.5 * i, 1.5 * j, 0), Vec3(1.5 * i + 1, 1.5 * j + 1, 1)});
  for (int k = 0; k + 1 < int(chain.boxes.size()); ++k) chain.requests.push_back(clearance(k, k + 1, 1.0));
  return chain;
}

SourcesRun runSources(bool sideBySide, int threads, KestGeometry::KestMesh model, int conductors,
                      const std::vector<ComputationRequest>& requests, int heldSource = -1) {
  LogCapture capture;
  SlotFixture f(std::move(model), conductors);
  const auto handed = std::make_shared<HandedPaths>();
  f.options.handed_paths = handed;
  SlotEngine& e = f.make_engine();
  e.set_sources_side_by_side(sideBySide);
  e.set_shared_hold_source(heldSource);
  const int before = omp_get_max_threads();
  omp_set_num_threads(threads);
  SourcesRun out;
  out.paths = e.run(requests, DistanceFactors{}).paths;
  omp_set_num_threads(before);
  handed->close();
  std::vector<HandedBatch> batches, some;
  while (handed->take(some)) batches.insert(batches.end(), some.begin(), some.end());
  std::stable_sort(batches.begin(), batches.end(),
                   [](const HandedBatch& a, const HandedBatch& b) { return a.place < b.place; });
  for (const HandedBatch& b : batches) out.passedOn.insert(out.passedOn.end(), b.paths.begin(), b.paths.end());
  out.helped = e.helpedItems();
  out.progress = f.observer.level(KestUtil::ProgressObserver::ProgressIndex::Second).current;
  for (const std::wstring& l : capture.log->lines) {
    // Durations and clock times differ from run to run.
    if (l.find(L" ms") != std::wstring::npos || l.find(L" seconds") != std::wstring::npos ||
        l.rfind(L"Finish", 0) == 0 || l.rfind(L"Start", 0) == 0)
      continue;
    out.lines.push_back(l);
  }
  return out;
}

SourcesRun runSources(bool sideBySide, int threads) {
  return runSources(sideBySide, threads, fourBoxesAtTheWall(), 4, fourSourceRequests());
}

class FailingHandIn : public ClearanceResultsAdapter {
 public:
  void begin(const std::vector<ComputationRequest>&) override {}
  ComputationResult take_results() override { return {}; }
  void add_paths(const ClearancePathRecordLists&, std::uint32_t, bool) override { throw std::bad_alloc(); }
  bool is_computed(std::uint32_t, std::uint32_t) const override { return false; }
};

// Notes the thread and the source of every hand-in.
class HandInLog : public ClearanceResultsAdapter {
 public:
  void begin(const std::vector<ComputationRequest>&) override {}
  ComputationResult take_results() override { return {}; }
  void add_paths(const ClearancePathRecordLists&, std::uint32_t source, bool) override {
    const std::lock_guard<std::mutex> guard(lock);
    calls.emplace_back(std::this_thread::get_id(), source);
  }
  bool is_computed(std::uint32_t, std::uint32_t) const override { return false; }
  std::mutex lock;
  std::vector<std::pair<std::thread::id, std::uint32_t>> calls;
};

// Keeps what every hand-in gave: the source and its lists, one per target, as given.
class HandInCopy : public ClearanceResultsAdapter {
 public:
  struct Record {
    double distance;
    bool direct;
    std::vector<PathSegment> segments;
    bool operator==(const Record&) const = default;
  };
  void begin(const std::vector<ComputationRequest>&) override {}
  ComputationResult take_results() override { return {}; }
  void add_paths(const ClearancePathRecordLists& lists, std::uint32_t source, bool) override {
    std::vector<std::vector<Record>>& copy = handed.emplace_back(source, lists.size()).second;
    for (std::size_t t = 0; t < lists.size(); ++t)
      for (const ClearancePathRecord& r : lists[t]) copy[t].push_back({r.distance, r.direct, r.segments});
  }
  bool is_computed(std::uint32_t, std::uint32_t) const override { return false; }
  std::vector<std::pair<std::uint32_t, std::vector<std::vector<Record>>>> handed;
};

}  // namespace

// Each hand-in of sources side by side gives one list per target, holding the same records as
// the lists of sources one after another: nothing of an earlier source stays behind.
TEST(ClearanceSourcesSideBySide, HandsInTheListsPerTargetOfOneAfterAnother) {
  const auto handed = [](bool sideBySide) {
    SlotFixture f(fourBoxesAtTheWall(), 4);
    auto copy = std::make_unique<HandInCopy>();
    HandInCopy& kept = *copy;
    SlotEngine e(f.mesh, f.scene, f.domain, true,
                 std::make_unique<ClearanceConfigAdapterRevised>(f.nets, f.options), std::move(copy),
                 f.options, f.observer, f.debug);
    e.set_sources_side_by_side(sideBySide);
    const int before = omp_get_max_threads();
    omp_set_num_threads(4);
    e.run(fourSourceRequests(), DistanceFactors{});
    omp_set_num_threads(before);
    return kept.handed;
  };
  const auto sequential = handed(false);
  ASSERT_EQ(sequential.size(), 4u);
  std::size_t records = 0;
  for (const auto& [source, lists] : sequential) {
    EXPECT_EQ(lists.size(), 4u) << "source " << source;
    for (const auto& list : lists) records += list.size();
  }
  ASSERT_GT(records, 0u);
  EXPECT_TRUE(handed(true) == sequential);
}

// Sources distributed side by side, each on its own copy of the path records, hand in the
// same paths in the same order, report the same progress and write the same lines (each
// source's lines together, in source order) as sources one after another.
TEST(ClearanceSourcesSideBySide, SameResultsProgressAndLinesAsOneAfterAnother) {
  const SourcesRun sequential = runSources(false, 4);
  ASSERT_FALSE(sequential.paths.empty());
  EXPECT_EQ(sequential.progress, 4 + 2);
  for (const int threads : {2, 4, 8}) {
    const SourcesRun parallel = runSources(true, threads);
    EXPECT_TRUE(parallel.paths == sequential.paths) << threads << " threads";
    EXPECT_EQ(parallel.progress, sequential.progress) << threads << " threads";
    EXPECT_EQ(parallel.lines, sequential.lines) << threads << " threads";
  }
  // One thread: the sources run one after another whatever the switch says.
  EXPECT_TRUE(runSources(true, 1).paths == sequential.paths);
}

// With more sources than threads, the sources side by side come from parts of the list far
// apart and finish out of source order: they still hand in the same paths, count every source
// in the progress and write their lines in source order.
TEST(ClearanceSourcesSideBySide, ManySourcesGiveTheResultsProgressAndLinesOfOneAfterAnother) {
  const BoxChain chain = boxChain();
  const int conductors = int(chain.boxes.size());
  const SourcesRun sequential =
      runSources(false, 4, SlotFixture::make(chain.boxes), conductors, chain.requests);
  ASSERT_FALSE(sequential.paths.empty());
  EXPECT_GE(sequential.progress, int(chain.requests.size()));
  // A reader of the paths gets each source's as it finishes: by place, they are the run's.
  EXPECT_TRUE(sequential.passedOn == sequential.paths);
  for (const int threads : {3, 4}) {
    const SourcesRun parallel = runSources(true, threads, SlotFixture::make(chain.boxes), conductors, chain.requests);
    EXPECT_TRUE(parallel.paths == sequential.paths) << threads << " threads";
    EXPECT_TRUE(parallel.passedOn == sequential.paths) << threads << " threads";
    EXPECT_EQ(parallel.progress, sequential.progress) << threads << " threads";
    EXPECT_EQ(parallel.lines, sequential.lines) << threads << " threads";
  }
}

// Twenty boxes with a gridded cube in the middle of the list (entity 10) whose conductor holds
// most of the elements, with paths to the eight boxes of the two columns nearest to it: a long
// source among short ones.
struct LongSourceModel {
  KestGeometry::KestMesh model;
  std::vector<ComputationRequest> requests;
  int conductors = 21;
  int cube = 10;
};

LongSourceModel longSourceModel() {
  const BoxChain chain = boxChain();
  // Boxes 0-9, the cube (entity 10), boxes 10-19 (entities 11-20).
  const auto entity = [](int box) { return box < 10 ? box : box + 1; };
  std::vector<KestGeometryTest::TestSolid> solids;
  for (int k = 0; k < int(chain.boxes.size()); ++k) {
    if (k == 10) solids.push_back(KestGeometryTest::make_grid_cube(10).translated(Vec3(8.5, -1, 0)));
    solids.push_back(make_box(chain.boxes[std::size_t(k)].first, chain.boxes[std::size_t(k)].second));
  }
  const int cube = 10;
  std::vector<ComputationRequest> requests;
  for (int k = 0; k + 1 < int(chain.boxes.size()); ++k) requests.push_back(clearance(entity(k), entity(k + 1), 1.0));
  for (int k = 12; k < 20; ++k) requests.push_back(clearance(cube, entity(k), 3.5));
  requests.push_back(clearance(entity(18), cube, 2.0));
  return {KestGeometryTest::make_compact_mesh(solids), std::move(requests), 21, cube};
}

// The long source is still at work when the others have finished: the threads without a source
// take up its targets and their candidates on its work copy. Paths, progress and lines stay those
// of the sources one after another.
TEST(ClearanceSourcesSideBySide, LongSourceSharedOutGivesTheResultsProgressAndLinesOfOneAfterAnother) {
  const LongSourceModel m = longSourceModel();
  const KestGeometry::KestMesh& model = m.model;
  const std::vector<ComputationRequest>& requests = m.requests;
  const int conductors = m.conductors;
  const SourcesRun sequential = runSources(false, 4, model, conductors, requests);
  ASSERT_FALSE(sequential.paths.empty());
  EXPECT_GE(sequential.progress, conductors);
  EXPECT_EQ(sequential.helped, 0u);
  for (const int threads : {2, 3, 4, 8}) {
    // As it comes, and with the cube's targets surely shared out: it waits for the others to
    // finish and a thread to take one of its targets.
    for (const int held : {-1, m.cube}) {
      const SourcesRun parallel = runSources(true, threads, model, conductors, requests, held);
      EXPECT_TRUE(parallel.paths == sequential.paths) << threads << " threads, held " << held;
      EXPECT_EQ(parallel.progress, sequential.progress) << threads << " threads, held " << held;
      EXPECT_EQ(parallel.lines, sequential.lines) << threads << " threads, held " << held;
      if (held >= 0) EXPECT_GT(parallel.helped, 0u) << threads << " threads";
    }
  }
}

// A refinement statistic that fails when a candidate is walked on another thread than the one
// that asked for the statistic, that is in a target taken by a thread without a source.
class FailingOnHelpers : public ClearanceDebugStatistics {
 public:
  class Statistic : public ClearanceRefinementStatistic {
   public:
    void startCandidate() override {
      if (std::this_thread::get_id() != owner) throw std::runtime_error("statistic failed on another thread");
    }
    std::thread::id owner = std::this_thread::get_id();
  };
  std::unique_ptr<ClearanceRefinementStatistic> createRefinementStatistic() override {
    return std::make_unique<Statistic>();
  }
};

// A failure in a target another thread took leaves with its source's failure: the run ends
// with it, in its words, and nothing waits for ever.
TEST(ClearanceSourcesSideBySide, FailureInASharedTargetEndsTheRun) {
  const LongSourceModel m = longSourceModel();
  SlotFixture f(m.model, m.conductors);
  ClearanceDebugModules modules{std::make_unique<FailingOnHelpers>(), nullptr, nullptr, nullptr};
  SlotEngine e(f.mesh, f.scene, f.domain, true, std::make_unique<ClearanceConfigAdapterRevised>(f.nets, f.options),
               std::make_unique<ClearanceResultsAdapterRevised>(), f.options, f.observer, modules);
  e.set_sources_side_by_side(true);
  e.set_shared_hold_source(m.cube);
  const int before = omp_get_max_threads();
  omp_set_num_threads(4);
  try {
    e.run(m.requests, DistanceFactors{});
    ADD_FAILURE() << "the run ended without the failure";
  } catch (const std::runtime_error& failure) {
    EXPECT_STREQ(failure.what(), "statistic failed on another thread");
  }
  omp_set_num_threads(before);
  EXPECT_GT(e.helpedItems(), 0u);
}

// An environment that allows nested OpenMP regions changes nothing: the loops inside one
// source's distribution stay on that source's thread, which holds its work copy.
TEST(ClearanceSourcesSideBySide, NestedRegionsAllowedGiveTheSameResults) {
  const SourcesRun sequential = runSources(false, 4);
  ASSERT_FALSE(sequential.paths.empty());
  const int levels = omp_get_max_active_levels();
  omp_set_max_active_levels(2);
  const SourcesRun parallel = runSources(true, 4);
  omp_set_max_active_levels(levels);
  EXPECT_TRUE(parallel.paths == sequential.paths);
  EXPECT_EQ(parallel.progress, sequential.progress);
  EXPECT_EQ(parallel.lines, sequential.lines);
}

TEST(ClearanceSourcesSideBySide, FailedHandInStopsTheRunAndMarksTheObserverFailed) {
  SlotFixture f(fourBoxesAtTheWall(), 4);
  SlotEngine e(f.mesh, f.scene, f.domain, true, std::make_unique<ClearanceConfigAdapterRevised>(f.nets, f.options),
               std::make_unique<FailingHandIn>(), f.options, f.observer, f.debug);
  e.set_sources_side_by_side(true);
  const int before = omp_get_max_threads();
  omp_set_num_threads(4);
  EXPECT_THROW(e.run(fourSourceRequests(), DistanceFactors{}), std::bad_alloc);
  omp_set_num_threads(before);
  EXPECT_EQ(f.observer.finish_state(), KestUtil::FinishState::Failed);
  EXPECT_TRUE(f.observer.cancel_state().is_cancelled());
}

// Workers never wait for one another's hand-in: the calling thread hands every source in, in
// source order, while the others go on with the next sources.
TEST(ClearanceSourcesSideBySide, CallingThreadHandsInEverySourceInOrder) {
  SlotFixture f(fourBoxesAtTheWall(), 4);
  auto log = std::make_unique<HandInLog>();
  HandInLog& calls = *log;
  SlotEngine e(f.mesh, f.scene, f.domain, true, std::make_unique<ClearanceConfigAdapterRevised>(f.nets, f.options),
               std::move(log), f.options, f.observer, f.debug);
  e.set_sources_side_by_side(true);
  const int before = omp_get_max_threads();
  omp_set_num_threads(4);
  e.run(fourSourceRequests(), DistanceFactors{});
  omp_set_num_threads(before);
  std::vector<std::uint32_t> sources;
  for (const auto& [thread, source] : calls.calls) {
    EXPECT_EQ(thread, std::this_thread::get_id()) << "source " << source;
    sources.push_back(source);
  }
  EXPECT_EQ(sources, (std::vector<std::uint32_t>{0, 1, 2, 3}));
}

TEST(ClearanceSourcesSideBySide, CancelledRunHandsInNothingMore) {
  SlotFixture f(fourBoxesAtTheWall(), 4);
  SlotEngine& e = f.make_engine();
  e.set_sources_side_by_side(true);
  f.observer.finish(KestUtil::FinishState::Cancelled);
  const int before = omp_get_max_threads();
  omp_set_num_threads(4);
  const ComputationResult result = e.run(fourSourceRequests(), DistanceFactors{});
  omp_set_num_threads(before);
  EXPECT_TRUE(result.paths.empty());
}

// The work copies of sources side by side are handed on from one computation to the next:
// computations of different graphs in a row, larger and smaller, each give what its sources
// one after another give.
TEST(ClearanceSourcesSideBySide, ComputationsInARowThroughKeptWorkCopies) {
  const BoxChain chain = boxChain();
  const std::vector<Box>& boxes = chain.boxes;
  const std::vector<ComputationRequest>& requests = chain.requests;
  const auto grid = [&](bool sideBySide) {
    SlotFixture f(boxes, int(boxes.size()));
    SlotEngine& e = f.make_engine();
    e.set_sources_side_by_side(sideBySide);
    const int before = omp_get_max_threads();
    omp_set_num_threads(4);
    std::vector<ContextPath> paths = e.run(requests, DistanceFactors{}).paths;
    omp_set_num_threads(before);
    return paths;
  };
  const std::vector<ContextPath> gridInTurn = grid(false);
  const std::vector<ContextPath> wallInTurn = runSources(false, 4).paths;
  ASSERT_FALSE(gridInTurn.empty());
  ASSERT_FALSE(wallInTurn.empty());
  for (int round = 0; round < 2; ++round) {
    EXPECT_TRUE(grid(true) == gridInTurn) << "round " << round;
    EXPECT_TRUE(runSources(true, 4).paths == wallInTurn) << "round " << round;
  }
}

// Record i of two computations field by field, secondaries included (their elements too
// when asked).
void expect_same_record(const ConductorPrecomputation& x, const ConductorPrecomputation& y, std::size_t i,
                        bool secondary_elements) {
  EXPECT_EQ(x.distance, y.distance) << i;
  EXPECT_EQ(x.unobstructed_minimum, y.unobstructed_minimum) << i;
  EXPECT_EQ(x.first_point, y.first_point) << i;
  EXPECT_EQ(x.second_point, y.second_point) << i;
  EXPECT_EQ(x.first_element, y.first_element) << i;
  EXPECT_EQ(x.second_element, y.second_element) << i;
  ASSERT_EQ(x.secondaries.size(), y.secondaries.size()) << i;
  for (std::size_t k = 0; k < x.secondaries.size(); ++k) {
    EXPECT_EQ(x.secondaries[k].distance, y.secondaries[k].distance) << i << " " << k;
    EXPECT_EQ(x.secondaries[k].first_point, y.secondaries[k].first_point) << i << " " << k;
    EXPECT_EQ(x.secondaries[k].second_point, y.secondaries[k].second_point) << i << " " << k;
    if (!secondary_elements) continue;
    EXPECT_EQ(x.secondaries[k].first_element, y.secondaries[k].first_element) << i << " " << k;
    EXPECT_EQ(x.secondaries[k].second_element, y.secondaries[k].second_element) << i << " " << k;
  }
}

// The conductor-pair distances of many entities run entity by entity side by side; the records
// equal those of the entities taken one after another, equal distances included.
TEST(ClearancePairRecords, EntitiesSideBySideKeepTheOrderOfOneAfterAnother) {
  const BoxChain chain = boxChain();
  const std::vector<Box>& boxes = chain.boxes;
  const std::vector<ComputationRequest>& requests = chain.requests;
  const auto records = [&](int threads, std::size_t memoLimit) {
    SlotFixture f(boxes, int(boxes.size()));
    SlotEngine& e = f.make_engine();
    e.set_sight_memo_limit(memoLimit);
    const int before = omp_get_max_threads();
    omp_set_num_threads(threads);
    e.prepare(requests, -1);
    e.precompute();
    omp_set_num_threads(before);
    return e.graph().ConductorPrecomputations;
  };
  // 20 entities: side by side with 4 threads, one after another with 8; the sight memo kept
  // whole, or starting afresh after every answer.
  const std::vector<ConductorPrecomputation> inTurn = records(8, SlotEngine::kSightMemoLimit);
  for (const auto& [threads, memoLimit] : {std::pair<int, std::size_t>{4, SlotEngine::kSightMemoLimit},
                                           {4, 1}, {8, 1}, {1, 1}}) {
    SCOPED_TRACE(std::to_string(threads) + " threads, memo of " + std::to_string(memoLimit));
    const std::vector<ConductorPrecomputation> together = records(threads, memoLimit);
    ASSERT_EQ(together.size(), inTurn.size());
    int measured = 0;
    for (std::size_t i = 0; i < together.size(); ++i) {
      const ConductorPrecomputation& x = together[i];
      expect_same_record(x, inTurn[i], i, /*secondary_elements=*/false);
      if (x.distance != kLargestDistance) ++measured;
    }
    EXPECT_GE(measured, 31);  // every neighbour pair in the grid, straight and diagonal
  }
}

// Pair records equal field by field, secondaries with their elements included; the number of
// records that differ.
int differingRecords(const std::vector<ConductorPrecomputation>& a, const std::vector<ConductorPrecomputation>& b) {
  EXPECT_EQ(a.size(), b.size());
  int differ = 0;
  for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
    const ConductorPrecomputation& x = a[i];
    const ConductorPrecomputation& y = b[i];
    bool same = x.distance == y.distance && x.unobstructed_minimum == y.unobstructed_minimum &&
                x.first_point == y.first_point && x.second_point == y.second_point &&
                x.first_element == y.first_element && x.second_element == y.second_element &&
                x.secondaries.size() == y.secondaries.size();
    for (std::size_t k = 0; same && k < x.secondaries.size(); ++k) {
      const ConductorSecondary& s = x.secondaries[k];
      const ConductorSecondary& t = y.secondaries[k];
      same = s.distance == t.distance && s.first_point == t.first_point && s.second_point == t.second_point &&
             s.first_element == t.first_element && s.second_element == t.second_element;
    }
    if (!same) ++differ;
  }
  return differ;
}

// A conductor of many edges beside others: its edges are shared out between the threads in
// runs, each thread keeping the sight answers of its own runs. The records, secondaries with
// their elements included, equal those of one thread, whatever the thread count and however
// few answers the memos keep. Two conductors (each measured with its elements in parallel) and
// a gridded cube beside a chain of twenty boxes (the cube measured alone after the boxes side
// by side with three and four threads, beside them with one; with eight every entity in turn).
TEST(ClearancePairRecords, ManyEdgesSharedOutKeepTheRecordsOfOneThread) {
  struct Model {
    const char* what;
    std::function<KestGeometry::KestMesh()> make;
    int conductors;
    std::vector<ComputationRequest> requests;
    int source;  // -1: all sources
  };
  // The cube first: an entity's edges are measured against the entities after it.
  const BoxChain chain = boxChain();
  std::vector<ComputationRequest> cubeAndChain;
  for (int k = 0; k + 1 < int(chain.boxes.size()); ++k) cubeAndChain.push_back(clearance(k + 1, k + 2, 1.0));
  cubeAndChain.push_back(clearance(0, 17, 2.0));
  cubeAndChain.push_back(clearance(0, 1, 2.0));
  const std::vector<Model> models = {
      {"gridded cube and tube",
       [] {
         return KestGeometryTest::make_compact_mesh(
             {KestGeometryTest::make_grid_cube(6), KestGeometryTest::make_tube(96).translated(Vec3(15, 5, 2)),
              make_box(Vec3(10.5, 0, 0), Vec3(12.5, 10, 4))});
       },
       2,
       {clearance(0, 1, 20.0)},
       0},
      {"two gridded cubes",
       [] {
         return KestGeometryTest::make_compact_mesh(
             {KestGeometryTest::make_grid_cube(6), KestGeometryTest::make_grid_cube(5).translated(Vec3(12, 3, 4)),
              make_box(Vec3(10.5, 0, 0), Vec3(11.5, 10, 6))});
       },
       2,
       {clearance(0, 1, 20.0)},
       0},
      {"gridded cube and box chain",
       [&] {
         std::vector<KestGeometryTest::TestSolid> solids = {
             KestGeometryTest::make_grid_cube(10).translated(Vec3(8.5, -1, 0))};
         for (const auto& [lo, hi] : chain.boxes) solids.push_back(make_box(lo, hi));
         return KestGeometryTest::make_compact_mesh(solids);
       },
       21,
       cubeAndChain,
       -1},
  };
  for (const Model& model : models) {
    SCOPED_TRACE(model.what);
    const auto records = [&](int threads, std::size_t memoLimit) {
      SlotFixture f(model.make(), model.conductors);
      SlotEngine& e = f.make_engine();
      e.set_sight_memo_limit(memoLimit);
      const int before = omp_get_max_threads();
      omp_set_num_threads(threads);
      e.prepare(model.requests, model.source);
      e.precompute();
      omp_set_num_threads(before);
      std::size_t most = 0;
      for (const ConductorNode& n : e.graph().ConductorNodes) most = std::max(most, n.edges.size());
      EXPECT_GE(most, 600u) << "one conductor has many edges";
      return e.graph().ConductorPrecomputations;
    };
    const std::vector<ConductorPrecomputation> one = records(1, SlotEngine::kSightMemoLimit);
    std::size_t secondaries = 0;
    int measured = 0;
    for (const ConductorPrecomputation& r : one) {
      secondaries += r.secondaries.size();
      if (r.distance != kLargestDistance) ++measured;
    }
    EXPECT_GE(measured, model.conductors - 1);
    EXPECT_GT(secondaries, 20u);
    for (const auto& [threads, memoLimit] : {std::pair<int, std::size_t>{4, SlotEngine::kSightMemoLimit},
                                             {3, SlotEngine::kSightMemoLimit}, {4, 1}, {8, 7}, {1, 1}}) {
      SCOPED_TRACE(std::to_string(threads) + " threads, memo of " + std::to_string(memoLimit));
      const std::vector<ConductorPrecomputation> shared = records(threads, memoLimit);
      ASSERT_EQ(shared.size(), one.size());
      for (std::size_t i = 0; i < shared.size(); ++i) {
        expect_same_record(shared[i], one[i], i, /*secondary_elements=*/true);
      }
    }
  }
}

// Each edge of a conductor skips the partners whose edges all lie beyond its reach (a gridded
// cube ten wide beside a chain of small boxes, searched 2.7 around): the records, secondaries
// included, equal those of every partner measured, on one thread and on four. A bound taken at
// half the reach drops connections that count, and the records show it.
TEST(ClearancePairRecords, PartnersBeyondAnEdgesReachAreSkippedAlike) {
  const BoxChain chain = boxChain();
  std::vector<KestGeometryTest::TestSolid> solids = {KestGeometryTest::make_grid_cube(10).translated(Vec3(8.5, -1, 0))};
  for (const auto& [lo, hi] : chain.boxes) solids.push_back(make_box(lo, hi));
  const KestGeometry::KestMesh model = KestGeometryTest::make_compact_mesh(solids);
  std::vector<ComputationRequest> requests;
  for (int k = 0; k + 1 < int(chain.boxes.size()); ++k) requests.push_back(clearance(k + 1, k + 2, 1.0));
  requests.push_back(clearance(0, 17, 2.0));
  requests.push_back(clearance(0, 1, 2.0));
  int skipped = 0;  // cube edges and partners with records lying beyond reach of each other
  const auto records = [&](int threads, double bound) {
    SlotFixture f(model, 21);
    SlotEngine& e = f.make_engine();
    e.set_edge_partner_bound(bound);
    const int before = omp_get_max_threads();
    omp_set_num_threads(threads);
    e.prepare(requests, -1);
    e.precompute();
    omp_set_num_threads(before);
    const ClearanceGraph& g = e.graph();
    const double reach = e.searchBound();
    const auto box = [](const KestGeometry::kest_Halfedge& h) {
      const Vec3 a = h.origin->position, b = h.twin->origin->position;
      return std::pair<Vec3, Vec3>{Vec3(std::min(a.x, b.x), std::min(a.y, b.y), std::min(a.z, b.z)),
                                   Vec3(std::max(a.x, b.x), std::max(a.y, b.y), std::max(a.z, b.z))};
    };
    skipped = 0;
    for (std::uint32_t b = 1; b < 21; ++b) {
      if (g.ConductorPrecomputationsIndices[0][b] < 0) continue;
      Vec3 lo(1e9, 1e9, 1e9), hi(-1e9, -1e9, -1e9);
      for (const ConductorEdge& c : g.ConductorNodes[b].edges) {
        const auto [l, h] = box(*c.halfedge);
        lo = Vec3(std::min(lo.x, l.x), std::min(lo.y, l.y), std::min(lo.z, l.z));
        hi = Vec3(std::max(hi.x, h.x), std::max(hi.y, h.y), std::max(hi.z, h.z));
      }
      for (const ConductorEdge& c : g.ConductorNodes[0].edges) {
        const auto [l, h] = box(*c.halfedge);
        const double dx = std::max({lo.x - h.x, l.x - hi.x, 0.0});
        const double dy = std::max({lo.y - h.y, l.y - hi.y, 0.0});
        const double dz = std::max({lo.z - h.z, l.z - hi.z, 0.0});
        if (dx * dx + dy * dy + dz * dz > 1.01 * reach * reach) ++skipped;
      }
    }
    return g.ConductorPrecomputations;
  };
  const double kEvery = std::numeric_limits<double>::infinity();
  for (const int threads : {1, 4}) {
    SCOPED_TRACE(std::to_string(threads) + " threads");
    const std::vector<ConductorPrecomputation> every = records(threads, kEvery);
    std::size_t secondaries = 0;
    for (const ConductorPrecomputation& r : every) secondaries += r.secondaries.size();
    EXPECT_GT(secondaries, 100u);
    EXPECT_EQ(differingRecords(records(threads, 1.0), every), 0);
    EXPECT_GT(skipped, 1000) << "the bound fires";
    EXPECT_GT(differingRecords(records(threads, 0.5), every), 0) << "a bound at half the reach";
  }
}

// Runs of a partner's edges beyond reach of an edge are passed over whole, and each run of a
// conductor's edges keeps only the partners within reach of the run: a chain of small boxes
// beside a gridded cube ten wide, the cube numbered last (its edge runs are passed over by the
// boxes' edges) or first (its edge runs keep their partners), every box paired with the cube
// and searched 2.7 around. The records, secondaries included, equal those of every partner
// and every edge measured, on one thread and on four; runs passed over at half the bound drop
// connections that count, and the records show it.
TEST(ClearancePairRecords, EdgeRunsBeyondReachArePassedOverAlike) {
  const BoxChain chain = boxChain();
  const int boxes = int(chain.boxes.size());
  struct Layout {
    const char* what;
    bool cubeFirst;
  };
  for (const Layout& layout : {Layout{"cube numbered last", false}, Layout{"cube numbered first", true}}) {
    SCOPED_TRACE(layout.what);
    const int cube = layout.cubeFirst ? 0 : boxes;
    const int first = layout.cubeFirst ? 1 : 0;
    std::vector<KestGeometryTest::TestSolid> solids;
    const KestGeometryTest::TestSolid gridded = KestGeometryTest::make_grid_cube(10).translated(Vec3(8.5, -1, 0));
    if (layout.cubeFirst) solids.push_back(gridded);
    for (const auto& [lo, hi] : chain.boxes) solids.push_back(make_box(lo, hi));
    if (!layout.cubeFirst) solids.push_back(gridded);
    const KestGeometry::KestMesh model = KestGeometryTest::make_compact_mesh(solids);
    std::vector<ComputationRequest> requests;
    for (int k = 0; k < boxes; ++k) requests.push_back(clearance(first + k, cube, 2.0));
    // Cube edge runs of sixteen whose box lies beyond reach of a box edge measured with it.
    int runsBeyond = 0;
    const auto records = [&](int threads, double partnerBound, double runBound) {
      SlotFixture f(model, boxes + 1);
      SlotEngine& e = f.make_engine();
      e.set_edge_partner_bound(partnerBound);
      e.set_edge_run_bound(runBound);
      precomputeWith(e, requests, -1, threads);
      const ClearanceGraph& g = e.graph();
      const double reach = e.searchBound();
      using Span = std::pair<Vec3, Vec3>;
      const auto grow = [](Span& s, const Vec3& a) {
        s.first = Vec3(std::min(s.first.x, a.x), std::min(s.first.y, a.y), std::min(s.first.z, a.z));
        s.second = Vec3(std::max(s.second.x, a.x), std::max(s.second.y, a.y), std::max(s.second.z, a.z));
      };
      const auto gap = [](const Span& a, const Span& b) {
        const double dx = std::max({a.first.x - b.second.x, b.first.x - a.second.x, 0.0});
        const double dy = std::max({a.first.y - b.second.y, b.first.y - a.second.y, 0.0});
        const double dz = std::max({a.first.z - b.second.z, b.first.z - a.second.z, 0.0});
        return dx * dx + dy * dy + dz * dz;
      };
      const auto edgeSpan = [](const KestGeometry::kest_Halfedge& h) {
        Span s{h.origin->position, h.origin->position};
        const Vec3 b = h.twin->origin->position;
        s.first = Vec3(std::min(s.first.x, b.x), std::min(s.first.y, b.y), std::min(s.first.z, b.z));
        s.second = Vec3(std::max(s.second.x, b.x), std::max(s.second.y, b.y), std::max(s.second.z, b.z));
        return s;
      };
      const std::vector<ConductorEdge>& cubeEdges = g.ConductorNodes[std::size_t(cube)].edges;
      EXPECT_GE(cubeEdges.size(), 600u) << "the cube has many edge runs";
      runsBeyond = 0;
      for (int k = first; k < first + boxes; ++k) {
        const int index = g.ConductorPrecomputationsIndices[std::size_t(std::min(k, cube))][std::size_t(std::max(k, cube))];
        if (index < 0 || g.ConductorPrecomputations[std::size_t(index)].distance == kLargestDistance) continue;
        for (std::size_t r = 0; r < cubeEdges.size(); r += 16) {
          Span run = edgeSpan(*cubeEdges[r].halfedge);
          for (std::size_t j = r; j < std::min(cubeEdges.size(), r + 16); ++j) {
            const Span s = edgeSpan(*cubeEdges[j].halfedge);
            grow(run, s.first);
            grow(run, s.second);
          }
          for (const ConductorEdge& c : g.ConductorNodes[std::size_t(k)].edges) {
            if (gap(edgeSpan(*c.halfedge), run) > 1.01 * reach * reach) ++runsBeyond;
          }
        }
      }
      return g.ConductorPrecomputations;
    };
    const double kEvery = std::numeric_limits<double>::infinity();
    for (const int threads : {1, 4}) {
      SCOPED_TRACE(std::to_string(threads) + " threads");
      const std::vector<ConductorPrecomputation> every = records(threads, kEvery, 1.0);
      std::size_t secondaries = 0;
      int measured = 0;
      for (const ConductorPrecomputation& r : every) {
        secondaries += r.secondaries.size();
        if (r.distance != kLargestDistance && r.distance > 0.0) ++measured;
      }
      EXPECT_GE(measured, 4) << "the boxes next to the cube";
      EXPECT_GT(secondaries, 20u);
      EXPECT_EQ(differingRecords(records(threads, 1.0, 1.0), every), 0);
      EXPECT_GT(runsBeyond, 100) << "runs lie beyond reach";
      EXPECT_GT(differingRecords(records(threads, 1.0, 0.5), every), 0) << "runs passed over at half the bound";
    }
  }
}

// --- clean-up and outdated paths on hand-made records ---

TEST(ClearanceOutdatedPaths, ChainsBackToTheSource) {
  SlotFixture f({kCubeA, kCubeB}, 2);
  SlotEngine& e = f.make_engine();
  struct Case {
    const char* what;
    std::uint16_t predecessorGeneration;  // of slot 0, the predecessor of slot 1
    std::int32_t slot0Predecessor;        // link id offset or -1
    bool slot1Reset;
  };
  // Slot 1 (generation 4) takes its distance from slot 0.
  const std::vector<Case> cases = {
      {"predecessor older", 3, 0, false},
      {"predecessor improved later", 5, 0, true},
      {"chain ends in -1", 3, -1, true},
  };
  for (const Case& c : cases) {
    ClearanceGraph& g = e.records();
    g.clear();
    g.currentSource = 0;
    g.ConductorNodes.resize(2);
    g.SlotNodes.resize(2);
    g.ConductorLinks.push_back({0, Vec3(0, 0, 0), kInvalidPrimitive});
    g.SlotNodes[0].generation = c.predecessorGeneration;
    g.SlotNodes[0].distance = 1.0;
    g.SlotNodes[0].predecessor = c.slot0Predecessor < 0 ? -1 : g.linkNodeId(0);
    g.SlotNodes[1].generation = 4;
    g.SlotNodes[1].distance = 2.0;
    g.SlotNodes[1].predecessor = g.slotNodeId(0);
    const bool removed = e.StopOutdatedPaths();
    EXPECT_EQ(removed, c.slot1Reset) << c.what;
    EXPECT_EQ(g.SlotNodes[1].generation == 1, c.slot1Reset) << c.what;
    if (c.slot1Reset) {
      EXPECT_EQ(g.SlotNodes[1].distance, kLargestDistance) << c.what;
      EXPECT_EQ(g.SlotNodes[1].predecessor, -1) << c.what;
    }
  }
}

// Graphs of random chains (shared stretches, cycles, links on other or unknown conductors,
// predecessors naming a conductor or nothing): the pass resets exactly the nodes that rounds of chain
// walks, each reset counting for the later walks, would reset, and answers the same.
TEST(ClearanceOutdatedPaths, ResetsWhatRoundsOfChainWalksReset) {
  SlotFixture f({kCubeA, kCubeB}, 2);
  SlotEngine& e = f.make_engine();
  std::mt19937 random(7);
  const auto pick = [&](int n) { return int(random() % std::uint32_t(n)); };
  int resets = 0, kept = 0;
  for (int round = 0; round < 400; ++round) {
    ClearanceGraph& g = e.records();
    g.clear();
    g.currentSource = 0;
    g.ConductorNodes.resize(std::size_t(1 + pick(4)));
    g.SlotNodes.resize(std::size_t(1 + pick(8)));
    g.VertexNodes.resize(std::size_t(pick(4)));
    const int C = int(g.ConductorNodes.size());
    for (int k = 0, links = 1 + pick(5); k < links; ++k) {
      // Mostly the source, sometimes a conductor past the last one.
      const int c = pick(3) == 0 ? pick(C + 1) : 0;
      g.ConductorLinks.push_back({std::uint32_t(c), Vec3(k, 0, 0), kInvalidPrimitive});
    }
    const int ids = int(g.SlotNodes.size() + g.VertexNodes.size() + g.ConductorNodes.size() + g.ConductorLinks.size());
    const auto fill = [&](auto& node, std::int32_t& predecessor) {
      node.generation = decltype(node.generation)(pick(7));
      node.distance = 1.0 + pick(9);
      predecessor = pick(8) == 0 ? -1 : pick(ids + 2);  // now and then an id past the links
    };
    for (SlotNode& n : g.SlotNodes) fill(n, n.predecessor);
    for (VertexNode& n : g.VertexNodes) fill(n, n.predecessor);
    for (ConductorNode& n : g.ConductorNodes) {
      fill(n, n.predecessor);
      n.reach_point = Vec3(1, 2, 3);
      n.reach_element = 5;
    }
    // The rounds of walks, on a copy.
    ClearanceGraph expected = g;
    bool removed = false;
    for (;;) {
      bool any = false;
      const auto check = [&](auto& node) {
        if (node.generation <= 2 || expected.isChainCurrent(node.predecessor, node.generation)) return false;
        ++resets;
        node.generation = 1;
        node.distance = kLargestDistance;
        node.predecessor = -1;
        any = true;
        return true;
      };
      for (ConductorNode& c : expected.ConductorNodes) {
        if (!check(c)) continue;
        c.reach_point = kUnsetPoint;
        c.reach_element = kInvalidPrimitive;
      }
      for (SlotNode& n : expected.SlotNodes) check(n);
      for (VertexNode& n : expected.VertexNodes) check(n);
      if (!any) break;
      removed = true;
    }
    EXPECT_EQ(e.StopOutdatedPaths(), removed) << round;
    const auto same = [&](const auto& a, const auto& b, const char* kind, std::size_t i) {
      EXPECT_EQ(a.generation, b.generation) << round << kind << i;
      EXPECT_EQ(a.distance, b.distance) << round << kind << i;
      EXPECT_EQ(a.predecessor, b.predecessor) << round << kind << i;
      if (b.generation > 2) ++kept;
    };
    for (std::size_t i = 0; i < g.ConductorNodes.size(); ++i) {
      same(g.ConductorNodes[i], expected.ConductorNodes[i], " conductor ", i);
      EXPECT_EQ(g.ConductorNodes[i].reach_point, expected.ConductorNodes[i].reach_point) << round << " " << i;
      EXPECT_EQ(g.ConductorNodes[i].reach_element, expected.ConductorNodes[i].reach_element) << round << " " << i;
    }
    for (std::size_t i = 0; i < g.SlotNodes.size(); ++i) same(g.SlotNodes[i], expected.SlotNodes[i], " slot ", i);
    for (std::size_t i = 0; i < g.VertexNodes.size(); ++i) {
      same(g.VertexNodes[i], expected.VertexNodes[i], " vertex ", i);
    }
  }
  // Both outcomes occur often: nodes reset and nodes past generation 2 kept.
  EXPECT_GT(resets, 200);
  EXPECT_GT(kept, 200);
}

TEST(ClearanceCleanup, InactiveNodesStayInactive) {
  SlotFixture f({kCubeA, kCubeB}, 2);
  SlotEngine& e = f.make_engine();
  ClearanceGraph& g = e.records();
  g.ConductorNodes.resize(2);
  g.ConductorNodes[0].generation = 0;
  g.ConductorNodes[1].generation = 5;
  g.ConductorNodes[1].distance = 3;
  g.SlotNodes.resize(2);
  g.SlotNodes[0].generation = 0;
  g.SlotNodes[1].generation = 4;
  g.SlotNodes[1].predecessor = 3;
  g.ConductorLinks.resize(3);
  e.cleanupSlots();
  EXPECT_EQ(g.ConductorNodes[0].generation, 0u);
  EXPECT_EQ(g.ConductorNodes[1].generation, 1u);
  EXPECT_EQ(g.ConductorNodes[1].distance, kLargestDistance);
  EXPECT_EQ(g.SlotNodes[0].generation, 0);
  EXPECT_EQ(g.SlotNodes[1].generation, 1);
  EXPECT_EQ(g.SlotNodes[1].predecessor, -1);
  EXPECT_TRUE(g.ConductorLinks.empty());
}

// --- source connection and conductor passes on hand-made records ---

namespace {

// Three conductors with a pair record for each pair: (0, 1) 2.0, (0, 2) 9.0, (1, 2) 1.5.
void threeConductors(ClearanceGraph& g) {
  g.clear();
  g.ConductorNodes.resize(3);
  g.ConductorPrecomputationsIndices = {{-1, 0, 1}, {0, -1, 2}, {1, 2, -1}};
  g.ConductorPrecomputations.resize(3);
  const double distances[3] = {2.0, 9.0, 1.5};
  for (int k = 0; k < 3; ++k) {
    ConductorPrecomputation& r = g.ConductorPrecomputations[std::size_t(k)];
    r.distance = distances[k];
    r.first_point = Vec3(k, 0, 0);
    r.second_point = Vec3(k, 1, 0);
  }
  for (ConductorNode& n : g.ConductorNodes) {
    n.generation = 1;
    n.reach = 5.0;
  }
  g.currentSource = 0;
  g.ConductorNodes[0].distance = 0.0;
}

}  // namespace

TEST(ClearanceSourceConnection, DirectConductorsGetGenerationTwo) {
  struct Case {
    const char* what;
    std::uint32_t generationOf2;
    bool dropPair2;
    std::uint32_t expected2;  // generation of conductor 2 afterwards
  };
  const std::vector<Case> cases = {
      {"beyond its reach still connects", 1, false, 2},
      {"inactive target stays inactive", 0, false, 0},
      {"dropped pair record gives none", 1, true, 1},
  };
  for (const Case& c : cases) {
    SlotFixture f({kCubeA, kCubeB, {{10, 0, 0}, {11, 1, 1}}}, 3);
    SlotEngine& e = f.make_engine();
    e.prepare({clearance(0, 1, 5.0)}, 0);
    ClearanceGraph& g = e.records();
    threeConductors(g);
    g.ConductorNodes[2].generation = c.generationOf2;
    if (c.dropPair2) g.ConductorPrecomputations[1].distance = kLargestDistance;
    e.connectSourceToConductor();
    EXPECT_EQ(g.ConductorNodes[1].generation, 2u) << c.what;
    EXPECT_EQ(g.ConductorNodes[1].distance, 2.0) << c.what;
    EXPECT_EQ(g.ConductorNodes[1].reach_point, Vec3(0, 1, 0)) << c.what << ": its own end";
    const DecodedNode link = g.decodeNodeId(g.ConductorNodes[1].predecessor);
    ASSERT_EQ(link.kind, NodeKind::Link) << c.what;
    EXPECT_EQ(g.ConductorLinks[std::size_t(link.index)].point, Vec3(0, 0, 0)) << c.what;
    EXPECT_EQ(g.ConductorNodes[2].generation, c.expected2) << c.what;
    if (c.expected2 == 2) EXPECT_EQ(g.ConductorNodes[2].distance, 9.0) << c.what;
    EXPECT_EQ(g.ConductorLinks.size(), c.expected2 == 2 ? 2u : 1u) << c.what;
  }
}

TEST(ClearanceConductorPasses, FloatingConductorsPassDistancesOnWithinReach) {
  struct Case {
    const char* what;
    std::uint8_t flag1;
    std::uint32_t generation1;
    double reach2;
    bool improves;
  };
  // Conductor 1 at 2.0 passes on 1.5 to conductor 2 (now 9.0): 3.5 in iteration 3.
  const std::vector<Case> cases = {
      {"floating, improved last generation", PotentialFloating, 2, 5.0, true},
      {"not floating", Potential, 2, 5.0, false},
      {"floating but improved earlier", PotentialFloating, 1, 5.0, false},
      {"sum beyond the target's reach", PotentialFloating, 2, 3.0, false},
  };
  for (const Case& c : cases) {
    SlotFixture f({kCubeA, kCubeB, {{10, 0, 0}, {11, 1, 1}}}, 3, {Potential, c.flag1, Potential});
    SlotEngine& e = f.make_engine();
    e.prepare({clearance(0, 1, 5.0)}, 0);
    ClearanceGraph& g = e.records();
    threeConductors(g);
    g.ConductorNodes[1].generation = c.generation1;
    g.ConductorNodes[1].distance = 2.0;
    g.ConductorNodes[2].generation = 2;
    g.ConductorNodes[2].distance = 9.0;
    g.ConductorNodes[2].reach = c.reach2;
    EXPECT_EQ(e.connectConductorToConductor(3), c.improves) << c.what;
    EXPECT_EQ(g.ConductorNodes[2].distance, c.improves ? 3.5 : 9.0) << c.what;
    EXPECT_EQ(g.ConductorNodes[2].generation, c.improves ? 3u : 2u) << c.what;
    if (c.improves) {
      const DecodedNode link = g.decodeNodeId(g.ConductorNodes[2].predecessor);
      ASSERT_EQ(link.kind, NodeKind::Link);
      EXPECT_EQ(g.ConductorLinks[std::size_t(link.index)].conductor, 1u);
    }
  }
}

// A floating conductor lowered by another in this pass propagates in the next one only,
// even when it was improved in the previous generation as well.
TEST(ClearanceConductorPasses, ConductorLoweredInThePassWaitsForTheNext) {
  SlotFixture f({kCubeA, kCubeB, {{10, 0, 0}, {11, 1, 1}}, {{20, 0, 0}, {21, 1, 1}}}, 4,
                {Potential, PotentialFloating, PotentialFloating, Potential});
  SlotEngine& e = f.make_engine();
  e.prepare({clearance(0, 3, 5.0)}, 0);
  ClearanceGraph& g = e.records();
  g.clear();
  g.ConductorNodes.resize(4);
  // Records: 0-1 at 2.0, 1-2 at 1.5, 2-3 at 1.0.
  g.ConductorPrecomputationsIndices = {{-1, 0, -1, -1}, {0, -1, 1, -1}, {-1, 1, -1, 2}, {-1, -1, 2, -1}};
  g.ConductorPrecomputations.resize(3);
  const double distances[3] = {2.0, 1.5, 1.0};
  for (int k = 0; k < 3; ++k) g.ConductorPrecomputations[std::size_t(k)].distance = distances[k];
  for (ConductorNode& n : g.ConductorNodes) {
    n.generation = 1;
    n.reach = 5.0;
  }
  g.currentSource = 0;
  g.ConductorNodes[0].distance = 0.0;
  g.ConductorNodes[1].generation = 2;
  g.ConductorNodes[1].distance = 2.0;
  g.ConductorNodes[2].generation = 2;
  g.ConductorNodes[2].distance = 9.0;
  EXPECT_TRUE(e.connectConductorToConductor(3));
  EXPECT_EQ(g.ConductorNodes[2].distance, 3.5);
  EXPECT_EQ(g.ConductorNodes[2].generation, 3u);
  EXPECT_EQ(g.ConductorNodes[3].generation, 1u);
  EXPECT_EQ(g.ConductorNodes[3].distance, kLargestDistance);
  EXPECT_TRUE(e.connectConductorToConductor(4));
  EXPECT_EQ(g.ConductorNodes[3].distance, 4.5);
  EXPECT_EQ(g.ConductorNodes[3].generation, 4u);
}

// A node answers for a conductor with its first entry for it, whatever the order of its
// entries: reversed entries followed by repeats that claim a zero distance change nothing.
TEST(ClearanceConductorPasses, NodesAnswerWithTheirFirstEntryOfAConductor) {
  SlotFixture plain{walled_model(), 2};
  SlotFixture reordered{walled_model(), 2};
  SlotEngine& a = plain.make_engine();
  SlotEngine& b = reordered.make_engine();
  for (SlotEngine* e : {&a, &b}) {
    e->prepare({clearance(0, 1, 5.0)}, 0);
    e->precompute();
  }
  std::size_t repeats = 0;
  const auto reorder = [&](auto& nodes) {
    for (auto& n : nodes) {
      std::vector<SlotPrecomputation>& entries = n.precomputations;
      std::reverse(entries.begin(), entries.end());
      const std::size_t count = entries.size();
      for (std::size_t i = 0; i < count; ++i) {
        SlotPrecomputation repeat = entries[i];
        repeat.set_state(SlotPrecomputation::kFound);
        repeat.distance = 0.0;
        entries.push_back(repeat);
        ++repeats;
      }
    }
  };
  reorder(b.records().SlotNodes);
  reorder(b.records().VertexNodes);
  ASSERT_GT(repeats, 0u);
  a.distribute();
  b.distribute();
  const ClearanceGraph& x = a.graph();
  const ClearanceGraph& y = b.graph();
  EXPECT_NEAR(x.ConductorNodes[1].distance, kOverTheWall, 0.01);
  for (std::size_t i = 0; i < x.ConductorNodes.size(); ++i) {
    EXPECT_EQ(x.ConductorNodes[i].distance, y.ConductorNodes[i].distance) << i;
    EXPECT_EQ(x.ConductorNodes[i].predecessor, y.ConductorNodes[i].predecessor) << i;
  }
  for (std::size_t i = 0; i < x.SlotNodes.size(); ++i) {
    EXPECT_EQ(x.SlotNodes[i].distance, y.SlotNodes[i].distance) << i;
  }
  for (std::size_t i = 0; i < x.VertexNodes.size(); ++i) {
    EXPECT_EQ(x.VertexNodes[i].distance, y.VertexNodes[i].distance) << i;
  }
}

TEST(ClearanceDistribution, CancelInAGenerationKeepsTheSummaryOnly) {
  LogCapture capture;
  SlotFixture f(walled_model(), 2);
  SlotEngine& e = f.make_engine();
  e.prepare({clearance(0, 1, 5.0)}, 0);
  e.precompute();
  capture.log->on_line = [&](const std::wstring& line) {
    if (line == L"Iteration 4") f.observer.finish(KestUtil::FinishState::Cancelled);
  };
  e.distribute();
  for (const wchar_t* total : {L"connectSlotToConductor: ", L"connectConductorToSlot: ",
                               L"connectConductorToConductor: ", L"distributeSlotToSlot: ",
                               L"stopOutdatedPaths: "}) {
    EXPECT_GE(capture.find(total), 0) << std::string(total, total + std::wcslen(total));
  }
  EXPECT_EQ(capture.find(L"\tStep 1: connectSlotToConductor ", capture.find(L"Iteration 4")), -1);
  EXPECT_EQ(capture.find(L"Number of Elements and Memory Consumption:"), -1);
  EXPECT_EQ(capture.find(L"Finish clearance distribution at "), -1);
  EXPECT_FALSE(e.results_adapter().is_computed(0, 1));
}

TEST(ClearanceInsulators, ShortEdgesKeepTheirGroupWithoutSlots) {
  // A 0.3 cube beside the conductor: every edge is below the sampling distance (0.4).
  SlotFixture f(KestGeometryTest::make_compact_mesh(
                    {make_box(kCubeA.first, kCubeA.second), make_box(kCubeB.first, kCubeB.second),
                     make_box(Vec3(1.5, 0, 0), Vec3(1.8, 0.3, 0.3),
                              KestGeometryTest::FaceStyle::Polygons)}),
                2);
  SlotEngine& e = f.make_engine();
  e.prepare({clearance(0, 1, 5.0)}, 0);
  e.precompute();
  const ClearanceGraph& g = e.graph();
  EXPECT_EQ(g.EdgeGroups.size(), 12u);
  EXPECT_TRUE(g.SlotNodes.empty());
  EXPECT_EQ(g.VertexNodes.size(), 8u);
  for (const EdgeGroup& group : g.EdgeGroups) EXPECT_EQ(group.slot_count, 0);
  // The pre-computation filled the source's entry of every active vertex node.
  for (const VertexNode& v : g.VertexNodes) {
    ASSERT_NE(v.generation, 0);
    const SlotPrecomputation* entry = v.findPrecomputation(0);
    ASSERT_NE(entry, nullptr);
    EXPECT_NE(entry->state(), SlotPrecomputation::kNotComputed);
    EXPECT_GE(v.owner(), 0);
  }
}

TEST(ClearanceClosestPoint, PointVirtualNetBehindTheWall) {
  // Cube 1 is insulating here; net 1, the source, is a point at (3, 0.5, 1) behind the wall.
  SlotFixture f(walled_model(), 1);
  f.nets.nets().emplace_back(ConductiveElementList{});
  f.nets.nets().back().set_type_flag(Potential);
  f.nets.nets().back().virtual_net_list().push_back(
      ElectricsTest::point_net(Vec3(3, 0.5, 1), Vec3(0, 0, 1), 0.0));
  f.nets.rebuild_entities();
  SlotEngine& e = f.make_engine();
  e.prepare({clearance(1, 0, 5.0)}, 1);
  e.precompute();
  ASSERT_GT(e.graph().ConductorNodes[1].reach, 0.0);
  const KestGeometry::kest_Halfedge* far = nullptr;
  for (const EdgeGroup& group : e.graph().EdgeGroups) {
    const Vec3 a = group.edge->origin->position;
    const Vec3 b = group.edge->twin->origin->position;
    if (std::fabs(a.x - 2.1) < 1e-9 && std::fabs(b.x - 2.1) < 1e-9 && a.z == 2 && b.z == 2)
      far = group.edge;
  }
  ASSERT_NE(far, nullptr);
  const Vec3 p(2.1, 0.5, 2.0);
  struct Case {
    const char* what;
    double a, b;
    bool found;
  };
  const std::vector<Case> cases = {
      {"within the band", 0.0, 3.0, true},
      {"maximum below", 0.0, 1.3, false},
      {"minimum above", 1.4, 3.0, false},
  };
  for (const Case& c : cases) {
    double d = -1;
    Vec3 q;
    EncodedPrimitive x = kInvalidPrimitive;
    EXPECT_EQ(e.closestConductorPoint(1, p, far, nullptr, c.a, c.b, d, q, x), c.found) << c.what;
    if (c.found) {
      EXPECT_NEAR(d, std::sqrt(1.81), 1e-9) << c.what;
      EXPECT_EQ(q, Vec3(3, 0.5, 1)) << c.what;
      EXPECT_NE(x, kInvalidPrimitive) << c.what;
    }
  }
  // The pre-computation filled the source's entry of that slot alike.
  const EdgeGroup* group = nullptr;
  for (const EdgeGroup& g : e.graph().EdgeGroups) {
    if (g.edge == far) group = &g;
  }
  ASSERT_NE(group, nullptr);
  int found = 0;
  for (int i = group->first_slot; i < group->first_slot + group->slot_count; ++i) {
    const SlotNode& slot = e.graph().SlotNodes[std::size_t(i)];
    const SlotPrecomputation* entry = slot.findPrecomputation(1);
    if (entry == nullptr || entry->state() != SlotPrecomputation::kFound) continue;
    ++found;
    EXPECT_EQ(entry->point, Vec3(3, 0.5, 1));
  }
  EXPECT_GT(found, 0);
}

TEST(ClearanceClosestPoint, CylinderPointsLieOnTheTrueCylinder) {
  // Conductor 0: a 16-facet cylinder of radius 1 around the z axis; an insulating block
  // beside it; conductor 1 farther off.
  SlotFixture f(KestGeometryTest::make_compact_mesh(
                    {KestGeometryTest::make_cylinder(1.0, 1.0, 16),
                     make_box(Vec3(6, 0, 0), Vec3(7, 1, 1)),
                     make_box(Vec3(2.5, -0.25, 0), Vec3(3, 0.25, 1),
                              KestGeometryTest::FaceStyle::Polygons)}),
                2);
  SlotEngine& e = f.make_engine();
  e.prepare({clearance(0, 1, 6.0)}, 0);
  e.precompute();
  const KestGeometry::kest_Halfedge* edge = nullptr;
  for (const EdgeGroup& group : e.graph().EdgeGroups) {
    const Vec3 a = group.edge->origin->position;
    const Vec3 b = group.edge->twin->origin->position;
    if (a.x == 2.5 && b.x == 2.5 && a.y == 0.25 && b.y == 0.25) edge = group.edge;
  }
  ASSERT_NE(edge, nullptr);
  const Vec3 p(2.5, 0.25, 0.5);
  double d = -1;
  Vec3 q;
  EncodedPrimitive x = kInvalidPrimitive;
  ASSERT_TRUE(e.closestConductorPoint(0, p, edge, nullptr, 0.0, 3.0, d, q, x));
  EXPECT_NEAR(std::hypot(q.x, q.y), 1.0, 1e-9);
  EXPECT_NEAR(d, (q - p).length(), 1e-12);
  EXPECT_NEAR(d, std::hypot(2.5, 0.25) - 1.0, 0.01);
}

TEST(ClearanceDistribution, EcadGroupPassReinitialisesOnce) {
  LogCapture capture;
  SlotFixture f(ClearanceTest::board_model(), 2);
  SlotEngine& e = f.make_engine();
  e.run({clearance(0, 1, 5.0)}, {1, 1, 1, 1, 1, 1});
  const std::wstring start = L"Start clearance precomputation at ";
  const std::wstring reinit = L"reinitializeConductorNodesAndVoxelsForEcadContext: ";
  const int first = capture.find(start);
  const int second = capture.find(start, first + 1);
  ASSERT_GE(first, 0);
  ASSERT_GT(second, first);
  EXPECT_EQ(capture.find(start, second + 1), -1);
  const int at = capture.find(reinit);
  EXPECT_GT(at, second);
  EXPECT_EQ(capture.find(reinit, at + 1), -1);
  EXPECT_GT(capture.find(L"precomputeConductorToConductorDistances: ", at), at);
}

namespace {

class TextOutput : public ClearanceStatisticOutput {
 public:
  explicit TextOutput(std::wstring& sink) : m_sink(sink) {}
  void write(TextProducer text) override { m_sink += text(); }

 private:
  std::wstring& m_sink;
};

}  // namespace

TEST(ConductorProximityGrid, DebugTexts) {
  SlotFixture f({kCubeA, kCubeB}, 2);
  SlotEngine& e = f.make_engine();
  e.prepare({clearance(0, 1, 5.0)}, 0);
  e.precompute();
  const auto name = [](unsigned i) { return L"net " + std::to_wstring(i); };
  struct Case {
    unsigned index;
    bool withGrid;
  };
  for (const Case& c : {Case{0xFFFFFFFFu, false}, Case{0u, true}}) {
    std::wstring text;
    e.proximity().debug(std::make_unique<TextOutput>(text), c.index, name);
    EXPECT_EQ(text.rfind(L"EntityVoxels Debug: 2entities, 2 sorted", 0), 0u) << c.index;
    EXPECT_EQ(text.find(L"EntityVoxels Source Debug:\n\tnet 0 valid\n\tsize: ") != std::wstring::npos,
              c.withGrid)
        << c.index;
    if (c.withGrid) {
      const EntityVoxels& grid = e.proximity().entity(0);
      const std::wstring content = L"\tcontent: " + std::to_wstring(grid.bitCount()) + L" " +
                                   std::to_wstring(grid.setBitCount()) + L" " +
                                   std::to_wstring(grid.bitCount() - grid.setBitCount()) + L"\n";
      EXPECT_NE(text.find(content), std::wstring::npos);
    }
  }
}

// --- path construction and selection ---

namespace {

// Keeps the refinement channel's lines.
class RefinementLogger : public KestUtil::Logger {
 public:
  RefinementLogger() : Logger({Debug}, {L"ClearanceRefinement"}) {}
  void write_trace(const std::wstring&) override {}
  void write_debug(const std::wstring& message, bool) override { lines.push_back(message); }
  void write_info(const std::wstring&) override {}
  void write_warning(const std::wstring&) override {}
  void write_message(const std::wstring&) override {}
  void write_error(const std::wstring&) override {}
  std::vector<std::wstring> lines;
};

// Runs source 0 against target 1 with `limit` on `mesh` (the first two parts conduct).
struct PathRun {
  SlotFixture f;
  SlotEngine& e;
  PathRun(KestGeometry::KestMesh mesh, double limit) : f(std::move(mesh), 2), e(f.make_engine()) {
    e.prepare({clearance(0, 1, limit)}, 0);
    e.precompute();
    e.distribute();
  }
};

KestGeometry::KestMesh two_cubes() {
  return KestGeometryTest::make_compact_mesh(
      {make_box(kCubeA.first, kCubeA.second), make_box(kCubeB.first, kCubeB.second)});
}

}  // namespace

TEST(ClearancePathSelection, StoredPathsPerModelAndLimit) {
  struct Case {
    const char* what;
    bool wall;
    double limit;
    std::size_t paths;
    double distance;
    std::size_t segments;
    bool exactly;  // else at least `paths`, the first one checked
  };
  const std::vector<Case> cases = {
      {"over the wall", true, 5.0, 1, kOverTheWall, 3, true},
      {"straight without the wall", false, 5.0, 1, 2.0, 1, true},
      {"wall and a limit below the way over it", true, 2.5, 0, 0.0, 0, true},
  };
  for (const Case& c : cases) {
    PathRun run(c.wall ? walled_model() : two_cubes(), c.limit);
    const std::vector<ClearancePath>& list = run.e.paths()[1];
    if (c.exactly) {
      ASSERT_EQ(list.size(), c.paths) << c.what;
    } else {
      ASSERT_GE(list.size(), c.paths) << c.what;
    }
    EXPECT_TRUE(run.e.paths()[0].empty()) << c.what;
    for (std::size_t i = 1; i < list.size(); ++i) {
      EXPECT_LE(list[i - 1].distance, list[i].distance) << c.what;
    }
    if (c.paths == 0) continue;
    const ClearancePath& p = list.front();
    EXPECT_NEAR(p.distance, c.distance, 0.002) << c.what;
    ASSERT_EQ(p.segments.size(), c.segments) << c.what;
    EXPECT_TRUE(p.direct) << c.what;
    // From the source cube (x <= 1) to the target cube (x >= 3), segments joined end to start.
    EXPECT_NEAR(p.segments.front().start.x, 1.0, 1e-6) << c.what;
    EXPECT_NEAR(p.segments.back().end.x, 3.0, 1e-6) << c.what;
    double sum = 0.0;
    for (std::size_t i = 0; i < p.segments.size(); ++i) {
      sum += (p.segments[i].end - p.segments[i].start).length();
      if (i > 0) {
        EXPECT_NEAR((p.segments[i].start - p.segments[i - 1].end).length(), 0.0, 1e-9) << c.what;
      }
    }
    EXPECT_NEAR(sum, p.distance, 1e-9) << c.what;
    if (c.wall) {
      EXPECT_NEAR(p.segments[0].end.x, 1.9, 1e-6);
      EXPECT_NEAR(p.segments[0].end.z, 2.0, 1e-6);
      EXPECT_NEAR(p.segments[1].end.x, 2.1, 1e-6);
      EXPECT_NEAR(p.segments[1].end.z, 2.0, 1e-6);
    }
  }
}

// Equal parallel links between one pair of facing faces count once; links from two separate
// faces of the source stay apart.
TEST(ClearancePathSelection, ParallelLinksOfOneFacingPairCountOnce) {
  struct Case {
    const char* what;
    std::vector<Box> sourceBoxes;
    Box target;
    std::size_t paths;
  };
  const std::vector<Case> cases = {
      {"one face facing one face", {kCubeA}, kCubeB, 1},
      {"one face facing a wider face", {kCubeA}, {{3, -1, -1}, {4, 2, 2}}, 1},
      {"two faces of the source facing one face", {kCubeA, {{0, 3, 0}, {1, 4, 1}}}, {{3, 0, 0}, {4, 4, 1}}, 2},
  };
  for (const Case& c : cases) {
    std::vector<KestGeometryTest::TestSolid> solids{make_box(c.target.first, c.target.second)};
    for (const auto& [lo, hi] : c.sourceBoxes) solids.push_back(make_box(lo, hi));
    KestElectricsTest::ClearanceNetsModel<SlotEngine> m(KestGeometryTest::make_compact_mesh(solids));
    for (auto& face : m.mesh.m_faces) face.attribute = 0;
    std::vector<int> sourceFaces;
    for (int part = 1; part <= int(c.sourceBoxes.size()); ++part) {
      for (const int f : ClearanceTest::faces_of_part(m.mesh, part)) sourceFaces.push_back(f);
    }
    m.elements.reserve(2);
    m.add_net(0, sourceFaces, Potential);
    m.add_net(1, ClearanceTest::faces_of_part(m.mesh, 0), Potential);
    m.finish();
    SlotEngine& e = m.make_engine();
    e.prepare({clearance(0, 1, 5.0)}, 0);
    e.precompute();
    e.distribute();
    const std::vector<ClearancePath>& list = e.paths()[1];
    ASSERT_EQ(list.size(), c.paths) << c.what;
    for (const ClearancePath& p : list) {
      EXPECT_NEAR(p.distance, 2.0, 1e-9) << c.what;
      ASSERT_EQ(p.segments.size(), 1u) << c.what;
      EXPECT_NEAR(p.segments.front().start.x, 1.0, 1e-9) << c.what;
      EXPECT_NEAR(p.segments.front().end.x, 3.0, 1e-9) << c.what;
    }
    if (c.paths == 2) {
      // One from each source box.
      EXPECT_NE(list[0].segments.front().start.y < 2.0, list[1].segments.front().start.y < 2.0) << c.what;
    }
  }
}

// A direct link is a local shortest connection only when no end can slide along the planar
// faces around it and shorten it.
TEST(ClearancePathSelection, DirectLinkThatSlidingShortensIsNoLocalShortest) {
  PathRun run(two_cubes(), 5.0);
  const KestGeometry::KestMesh& mesh = run.f.mesh;
  const auto vertexAt = [&](const Vec3& p) {
    for (const auto& v : mesh.m_vertices) {
      if ((v.position - p).length() < 1e-9) return vertex_primitive(mesh, v.id);
    }
    return kInvalidPrimitive;
  };
  const auto edgeFrom = [&](const Vec3& a, const Vec3& b) {
    for (const auto& h : mesh.m_halfedges) {
      if ((h.origin->position - a).length() < 1e-9 && (h.next->origin->position - b).length() < 1e-9) {
        return edge_primitive(mesh, h.id);
      }
    }
    return kInvalidPrimitive;
  };
  const auto faceFacing = [&](int part, const Vec3& n) {
    for (const auto& f : mesh.m_faces) {
      if (f.part == part && (f.normal - n).length() < 1e-9) return face_primitive(mesh, f.id);
    }
    return kInvalidPrimitive;
  };
  const EncodedPrimitive targetFace = faceFacing(1, Vec3(-1, 0, 0));
  const EncodedPrimitive sourceFace = faceFacing(0, Vec3(1, 0, 0));
  const EncodedPrimitive corner = vertexAt(Vec3(1, 0, 0));
  const EncodedPrimitive bottomEdge = edgeFrom(Vec3(1, 0, 0), Vec3(1, 1, 0));
  ASSERT_NE(targetFace, kInvalidPrimitive);
  ASSERT_NE(bottomEdge, kInvalidPrimitive);
  struct Case {
    const char* what;
    std::vector<PathSegment> segments;
    bool shortened;
  };
  const std::vector<Case> cases = {
      {"corner straight to the facing face", {{Vec3(1, 0, 0), Vec3(3, 0, 0), corner, targetFace}}, false},
      {"inside the face, leaving it obliquely", {{Vec3(1, 0.5, 0.5), Vec3(3, 0, 0), sourceFace, vertexAt(Vec3(3, 0, 0))}},
       true},
      {"inside the face, leaving it square", {{Vec3(1, 0.5, 0.5), Vec3(3, 0.5, 0.5), sourceFace, targetFace}}, false},
      {"edge, leaving within its wedge", {{Vec3(1, 0.5, 0), Vec3(3, 0.5, -1), bottomEdge, kInvalidPrimitive}}, false},
      {"edge, leaving along it", {{Vec3(1, 0.5, 0), Vec3(3, 1.5, 0), bottomEdge, kInvalidPrimitive}}, true},
      {"corner, leaving along an edge's side", {{Vec3(1, 0, 0), Vec3(3, 1, 0), corner, kInvalidPrimitive}}, true},
      {"two segments are not judged",
       {{Vec3(1, 0.5, 0.5), Vec3(2, 0, 2), sourceFace, kInvalidPrimitive}, {Vec3(2, 0, 2), Vec3(3, 0, 0), kInvalidPrimitive, targetFace}},
       false},
  };
  for (const Case& c : cases) {
    RefinedPath path;
    path.segments = c.segments;
    EXPECT_EQ(run.e.isShortenedBySliding(path), c.shortened) << c.what;
  }
}

TEST(ClearancePathSelection, FallbackPathRunsFromSourceToTarget) {
  PathRun run(walled_model(), 5.0);
  ClearanceGraph& g = run.e.records();
  // No candidate survives: the target's slot entries count as not found and the pair keeps no
  // direct connection.
  for (SlotNode& s : g.SlotNodes) {
    if (SlotPrecomputation* x = s.findPrecomputation(1)) x->set_state(SlotPrecomputation::kNoneFound);
  }
  for (VertexNode& v : g.VertexNodes) {
    if (SlotPrecomputation* x = v.findPrecomputation(1)) x->set_state(SlotPrecomputation::kNoneFound);
  }
  g.ConductorPrecomputations[std::size_t(g.ConductorPrecomputationsIndices[0][1])].secondaries.clear();
  auto owned = std::make_unique<RefinementLogger>();
  RefinementLogger* log = owned.get();
  KestUtil::set_logger(std::move(owned));
  run.e.computePaths();
  const std::vector<std::wstring> lines = log->lines;
  KestUtil::set_logger(nullptr);

  const std::vector<ClearancePath>& list = run.e.paths()[1];
  ASSERT_EQ(list.size(), 1u);
  const ClearancePath& p = list.front();
  ASSERT_FALSE(p.segments.empty());
  EXPECT_NEAR(p.distance, kOverTheWall, 0.01);
  EXPECT_LE(p.segments.front().start.x, 1.0 + 1e-6);
  EXPECT_GE(p.segments.back().end.x, 3.0 - 1e-6);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].rfind(L"Clearance refinement failed: ", 0), 0u);
}

TEST(ClearancePathSelection, ChainCodesOfGrainAndFinePaths) {
  PathRun run(walled_model(), 5.0);
  ClearanceGraph& g = run.e.records();
  const std::int32_t start = g.ConductorNodes[1].predecessor;
  ASSERT_EQ(g.decodeNodeId(start).kind, NodeKind::Slot);
  // A link on the target itself, and a slot that is its own predecessor.
  g.ConductorLinks.push_back({1, Vec3(3, 0.5, 1), kInvalidPrimitive});
  const std::int32_t targetLink = g.linkNodeId(std::int32_t(g.ConductorLinks.size()) - 1);
  const std::int32_t loop = start;
  struct Case {
    const char* what;
    std::int32_t node;
    bool selfLoop;
    int grain, fine;
  };
  const std::vector<Case> cases = {
      {"converged chain", start, false, 0, 0},
      {"link of the target", targetLink, false, 1, -1},
      {"no node", -1, false, -1, -5},
      {"chain longer than the step limit", loop, true, -4, -4},
  };
  for (const Case& c : cases) {
    SlotNode& s = g.SlotNodes[std::size_t(loop)];
    const std::int32_t saved = s.predecessor;
    if (c.selfLoop) s.predecessor = loop;
    const PathCandidate candidate{0, 0, c.node, -1, 3.0};
    RefinedPath grain, fine;
    EXPECT_EQ(run.e.computeGrainPath(1, candidate, grain), c.grain) << c.what;
    EXPECT_EQ(run.e.computeFinePath(1, candidate, fine), c.fine) << c.what;
    s.predecessor = saved;
    if (c.grain == 0) {
      // Both run from the source to the target; the fine path is never longer.
      EXPECT_NEAR(grain.segments.front().start.x, 1.0, 1e-6) << c.what;
      EXPECT_NEAR(fine.segments.front().start.x, 1.0, 1e-6) << c.what;
      EXPECT_NEAR(fine.segments.back().end.x, 3.0, 1e-6) << c.what;
      EXPECT_LE(fine.distance, grain.distance + 1e-9) << c.what;
      EXPECT_NEAR(fine.distance, kOverTheWall, 0.002) << c.what;
    }
  }
}

// Over the wall: the target, samples on the middle of the wall's far top edge, samples along
// its near top edge, the source. Samples measured from the source may stay open until the far edge's
// samples ask for them; every layer must come out as when all are measured at once, and the
// samples left open must be ones that could not win.
TEST(ClearancePathSelection, OpenSamplesGiveTheLayersOfTheFullWalk) {
  WalledRun run(1);
  SlotEngine& e = run.e;
  e.computePaths();
  e.keepPointAnswers();
  const KestGeometry::kest_Halfedge* nearTop = run.wallTop();
  const KestGeometry::kest_Halfedge* farTop = run.wallTop(2.1);
  ASSERT_NE(nearTop, nullptr);
  ASSERT_NE(farTop, nullptr);
  using Point = SlotEngine::RefinementPoint;
  using Layer = SlotEngine::PathPointLayer;
  const auto& entity = entityPoint;
  const auto samples = [&](const KestGeometry::kest_Halfedge& h, int first, int last) {
    Layer layer;
    const Vec3 o = h.origin->position;
    const Vec3 d = h.twin->origin->position - o;
    for (int j = first; j <= last; ++j) {
      Point p;
      p.kind = Point::kPoint;
      p.position = o + d * (0.1 * j);
      p.primitive = edge_primitive(e.mesh_of(), h.id);
      layer.push_back(p);
    }
    return layer;
  };
  // Few samples on the far edge, around its middle: the near edge's outer samples cannot win.
  std::vector<Layer> full = {{entity(1, kInf)}, samples(*farTop, 4, 6), samples(*nearTop, 1, 9), {entity(0, 0.0)}};
  std::vector<Layer> open = full;
  // Samples stay open only for a layer walked on one thread; a parallel walk settles them all.
  const int before = omp_get_max_threads();
  omp_set_num_threads(1);
  for (const bool defer : {false, true}) {
    std::vector<Layer>& L = defer ? open : full;
    int error = 0;
    e.relaxLayer(error, L[2], L[3], nullptr, defer);
    e.relaxLayer(error, L[1], L[2], &L[3], false);
    e.relaxLayer(error, L[0], L[1], &L[2], false);
    EXPECT_EQ(error, 0) << defer;
  }
  omp_set_num_threads(before);
  const Point& target = open[0][0];
  EXPECT_NEAR(target.distance, kOverTheWall, 0.01);
  EXPECT_EQ(target.distance, full[0][0].distance);
  EXPECT_EQ(target.successor, full[0][0].successor);
  EXPECT_EQ(target.position.x, full[0][0].position.x);
  EXPECT_EQ(target.primitive, full[0][0].primitive);
  for (std::size_t i = 0; i < open[1].size(); ++i) {
    EXPECT_FALSE(open[1][i].pending) << i;
    EXPECT_EQ(open[1][i].distance, full[1][i].distance) << i;
    EXPECT_EQ(open[1][i].successor, full[1][i].successor) << i;
  }
  int left = 0;
  for (std::size_t i = 0; i < open[2].size(); ++i) {
    const Point& p = open[2][i];
    if (p.pending) {
      ++left;
      EXPECT_LE(p.bound, full[2][i].distance) << i;
      continue;
    }
    EXPECT_EQ(p.distance, full[2][i].distance) << i;
    EXPECT_EQ(p.connection_point.x, full[2][i].connection_point.x) << i;
  }
  EXPECT_GT(left, 0) << "every search was made";
  // The chain from the target runs through settled samples.
  const Point& far = open[1][std::size_t(target.successor)];
  EXPECT_FALSE(open[2][std::size_t(far.successor)].pending);
}

// The walks that leave samples out (by the floors of their totals, the open samples settled
// only when they may win) against the full walk in sample order, every search made: the same
// distances, successors and points, bit for bit. Samples along the wall's top edges above the
// cubes all reach the same totals (their feet lie on the cubes' top edges), so the first sample
// of equal totals must win; samples beyond the cubes reach their corners.
TEST(ClearancePathSelection, LeftOutSamplesGiveTheFullWalk) {
  struct Case {
    const char* what;
    std::vector<double> far, near;  // y of the samples on the far and the near top edge
  };
  const std::vector<double> over = {0.0, 0.25, 0.5, 0.75, 1.0};
  const std::vector<double> along = {-0.5, 0.0, 0.2, 0.4, 0.6, 0.8, 1.0, 1.5};
  const auto twice = [](std::vector<double> y) {
    const std::size_t n = y.size();
    for (std::size_t i = 0; i < n; ++i) y.push_back(y[i]);
    return y;
  };
  const auto reversed = [](std::vector<double> y) {
    std::reverse(y.begin(), y.end());
    return y;
  };
  const std::vector<Case> cases = {
      {"over the cubes", over, along},
      {"every sample twice", twice(over), twice(along)},
      {"in reverse order", reversed(over), reversed(along)},
      {"beyond the cubes' ends", {-3.0, -1.0, 2.0, 4.0}, {-4.0, -2.0, -0.3, 1.3, 3.0, 5.0}},
      {"one sample each", {0.5}, {0.5}},
  };
  using Point = SlotEngine::RefinementPoint;
  using Layer = SlotEngine::PathPointLayer;
  struct Walk {
    WalledRun run{1};
    explicit Walk(bool full) {
      run.e.computePaths();
      if (full) {
        run.e.forgetPointAnswers();
      } else {
        run.e.keepPointAnswers();
      }
    }
    const KestGeometry::kest_Halfedge* top(double x) const { return run.wallTop(x); }
    std::vector<Layer> layers(const Case& c) const {
      const auto& entity = entityPoint;
      const auto samples = [&](double x, const std::vector<double>& ys) {
        const KestGeometry::kest_Halfedge* h = top(x);
        Layer layer;
        if (h == nullptr) return layer;
        const Vec3 o = h->origin->position;
        const Vec3 d = h->twin->origin->position - o;
        for (const double y : ys) {
          Point p;
          p.kind = Point::kPoint;
          p.position = o + d * ((y - o.y) / d.y);
          p.primitive = edge_primitive(run.e.mesh_of(), h->id);
          layer.push_back(p);
        }
        return layer;
      };
      return {{entity(1, kInf)}, samples(2.1, c.far), samples(1.9, c.near), {entity(0, 0.0)}};
    }
    void solve(std::vector<Layer>& L, bool defer) {
      int error = 0;
      run.e.relaxLayer(error, L[2], L[3], nullptr, defer);
      run.e.relaxLayer(error, L[1], L[2], &L[3], false);
      run.e.relaxLayer(error, L[0], L[1], &L[2], false);
      EXPECT_EQ(error, 0);
    }
  };
  const int before = omp_get_max_threads();
  omp_set_num_threads(1);
  Walk full(true), pruned(false);
  ASSERT_NE(full.top(1.9), nullptr);
  ASSERT_NE(full.top(2.1), nullptr);
  const auto same = [](const Point& a, const Point& b) {
    return a.distance == b.distance && a.successor == b.successor && a.position.x == b.position.x &&
           a.position.y == b.position.y && a.position.z == b.position.z && a.primitive == b.primitive &&
           a.connection_point.x == b.connection_point.x && a.connection_point.y == b.connection_point.y &&
           a.connection_point.z == b.connection_point.z && a.connection_primitive == b.connection_primitive;
  };
  for (const Case& c : cases) {
    std::vector<Layer> expected = full.layers(c);
    full.solve(expected, false);
    ASSERT_NE(expected[0][0].successor, -1) << c.what;
    EXPECT_GE(expected[0][0].distance, kOverTheWall - 0.01) << c.what;
    for (const bool defer : {false, true}) {
      std::vector<Layer> got = pruned.layers(c);
      pruned.solve(got, defer);
      const std::string what = std::string(c.what) + (defer ? ", open samples" : "");
      EXPECT_TRUE(same(got[0][0], expected[0][0])) << what;
      for (std::size_t i = 0; i < got[1].size(); ++i) {
        EXPECT_TRUE(same(got[1][i], expected[1][i])) << what << ", far sample " << i;
      }
      for (std::size_t i = 0; i < got[2].size(); ++i) {
        const Point& p = got[2][i];
        if (p.pending) {
          EXPECT_LE(p.bound, expected[2][i].distance) << what << ", near sample " << i;
          continue;
        }
        EXPECT_TRUE(same(p, expected[2][i])) << what << ", near sample " << i;
      }
    }
  }
  // The whole fine path of the converged chain, with and without the left-out searches.
  const PathCandidate candidate{0, 0, full.run.e.graph().ConductorNodes[1].predecessor, -1, 3.0};
  RefinedPath a, b;
  ASSERT_EQ(full.run.e.computeFinePath(1, candidate, a), 0);
  ASSERT_EQ(pruned.run.e.computeFinePath(1, candidate, b), 0);
  EXPECT_EQ(a.distance, b.distance);
  EXPECT_EQ(a.segments, b.segments);
  EXPECT_EQ(a.element, b.element);
  omp_set_num_threads(before);
}

namespace {

// The paths between the first two of `conductors` (up to 7 apart), a wall on a plate beside
// them, on `threads` threads: `set` sets the engine up before, `after` reads it once they are made.
ClearancePathLists pathsBesideAWall(const std::vector<KestGeometryTest::TestSolid>& conductors, int threads,
                                    const std::function<void(SlotEngine&)>& set,
                                    const std::function<void(SlotEngine&)>& after = {}) {
  std::vector<KestGeometryTest::TestSolid> solids = conductors;
  solids.push_back(wall_on_plate());
  SlotFixture f(KestGeometryTest::make_compact_mesh(solids), 2);
  SlotEngine& e = f.make_engine();
  set(e);
  const int before = omp_get_max_threads();
  omp_set_num_threads(threads);
  e.prepare({clearance(0, 1, 7.0)}, 0);
  e.precompute();
  e.distribute();
  e.computePaths();
  omp_set_num_threads(before);
  if (after) after(e);
  return e.paths();
}

// The paths of two runs that differ (a list or a path more or fewer, or a path with another
// length, point or element), counted.
std::size_t pathDifferences(const ClearancePathLists& a, const ClearancePathLists& b) {
  std::size_t n = a.size() == b.size() ? 0 : 1;
  for (std::size_t t = 0; t < std::min(a.size(), b.size()); ++t) {
    n += a[t].size() == b[t].size() ? 0 : 1;
    for (std::size_t k = 0; k < std::min(a[t].size(), b[t].size()); ++k) {
      const ClearancePath& p = a[t][k];
      const ClearancePath& q = b[t][k];
      bool same = p.distance == q.distance && p.segments.size() == q.segments.size();
      for (std::size_t j = 0; same && j < p.segments.size(); ++j) {
        same = p.segments[j].start == q.segments[j].start && p.segments[j].end == q.segments[j].end &&
               p.segments[j].start_primitive == q.segments[j].start_primitive &&
               p.segments[j].end_primitive == q.segments[j].end_primitive;
      }
      n += same ? 0 : 1;
    }
  }
  return n;
}

}  // namespace

// Conductors with cylinder faces (a via barrel, a tube with its hole) answer points moved
// onto their cylinders, off their corners' boxes: their floors come from their elements' boxes
// instead, and the refinement leaves out the samples' searches that cannot win on them as on
// other conductors; a conductor of very many elements (a finely gridded cube) takes its floors
// from those boxes too. Every path, with every search made (or the floors measured element by
// element) against those left out by the boxes' floors, bit for bit; a floor planted too high
// must change some path.
TEST(ClearancePathSelection, FloorsFromElementBoxesLeaveEveryPath) {
  using KestGeometryTest::make_cylinder;
  using KestGeometryTest::make_tube;
  using Solids = std::vector<KestGeometryTest::TestSolid>;
  struct Case {
    const char* what;
    Solids conductors;  // the source, then the target
  };
  const auto barrel = [](double x) { return make_cylinder(0.5, 1.0, 16).translated(Vec3(x, 0.5, 0.0)); };
  const std::vector<Case> cases = {
      {"cube to a via barrel", {make_box(kCubeA.first, kCubeA.second), barrel(3.5)}},
      {"cube to a tube with its hole", {make_box(kCubeA.first, kCubeA.second), make_tube(12).translated(Vec3(5, 0.5, 0))}},
      {"barrel to barrel", {barrel(0.5), barrel(3.5)}},
      {"cube to a gridded cube", {make_box(kCubeA.first, kCubeA.second),
                                  KestGeometryTest::make_grid_cube(10).translated(Vec3(3, -4.5, 0))}},
  };
  const auto run = [](const Solids& conductors, bool floors, double factor, int threads) {
    return pathsBesideAWall(conductors, threads, [&](SlotEngine& e) { e.set_box_floors(floors, factor); });
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ClearancePathLists every = run(c.conductors, false, 1.0, 1);
    std::size_t paths = 0;
    for (const auto& list : every) paths += list.size();
    EXPECT_GT(paths, 0u);
    for (const int threads : {1, 4}) {
      EXPECT_EQ(pathDifferences(run(c.conductors, true, 1.0, threads), every), 0u) << threads << " threads";
    }
    // On one thread the samples beside the source also wait with their floors.
    EXPECT_GT(pathDifferences(run(c.conductors, true, 1.5, 1), every), 0u) << "a planted floor";
  }
}

// A sample's closest conductor point is searched only as far as the sample can still win:
// the paths are those of searches within the whole budget, on one thread and on four, and a
// reach planted too short loses some.
TEST(ClearancePathSelection, NarrowedSearchesLeaveEveryPath) {
  using KestGeometryTest::make_cylinder;
  using Solids = std::vector<KestGeometryTest::TestSolid>;
  struct Case {
    const char* what;
    Solids conductors;  // the source, then the target
    bool planted;       // a reach planted too short loses a kept path
  };
  const auto barrel = [](double x) { return make_cylinder(0.5, 1.0, 16).translated(Vec3(x, 0.5, 0.0)); };
  const auto grid = [](double x, double y) { return KestGeometryTest::make_grid_cube(10).translated(Vec3(x, y, 0)); };
  const std::vector<Case> cases = {
      {"cube to a gridded cube", {make_box(kCubeA.first, kCubeA.second), grid(3, -4.5)}, true},
      {"via barrel to a gridded cube", {barrel(0.5), grid(3, -4.5)}, false},
      {"gridded cube to a gridded cube", {grid(-9, -4.5), grid(3, -4.5)}, false},
  };
  std::size_t narrowedCount = 0;
  const auto run = [&narrowedCount](const Solids& conductors, bool narrowed, double factor, int threads) {
    return pathsBesideAWall(
        conductors, threads, [&](SlotEngine& e) { e.set_narrowed_searches(narrowed, factor); },
        [&](SlotEngine& e) { narrowedCount = e.narrowedSearchCount(); });
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ClearancePathLists every = run(c.conductors, false, 1.0, 1);
    std::size_t paths = 0;
    for (const auto& list : every) paths += list.size();
    EXPECT_GT(paths, 0u);
    for (const int threads : {1, 4}) {
      EXPECT_EQ(pathDifferences(run(c.conductors, true, 1.0, threads), every), 0u) << threads << " threads";
      EXPECT_GT(narrowedCount, 0u) << threads << " threads";
      EXPECT_EQ(pathDifferences(run(c.conductors, false, 1.0, threads), every), 0u) << threads << " threads, whole";
    }
    if (c.planted) EXPECT_GT(pathDifferences(run(c.conductors, true, 0.5, 1), every), 0u) << "a planted reach";
  }
}

// A point's closest conductor point found by a search over part of the conductor's elements
// is kept for the pass and answers the later searches for that point within other budgets, of
// the same source and of the next: every path as with each search made, on one thread and on
// four.
TEST(ClearancePathSelection, KeptPartAnswersLeaveEveryPath) {
  struct Case {
    const char* what;
    std::vector<KestGeometryTest::TestSolid> conductors;  // beside the wall
    std::vector<ComputationRequest> requests;
  };
  const auto grid = [](double x, double y) { return KestGeometryTest::make_grid_cube(10).translated(Vec3(x, y, 0)); };
  const std::vector<Case> cases = {
      {"cube and a gridded cube, both ways",
       {make_box(kCubeA.first, kCubeA.second), grid(3, -4.5)},
       {clearance(0, 1, 7.0), clearance(1, 0, 7.0)}},
      {"two gridded cubes, both ways", {grid(-9, -4.5), grid(3, -4.5)}, {clearance(0, 1, 7.0), clearance(1, 0, 7.0)}},
      {"two cubes to one gridded cube over the wall",
       {make_box(kCubeA.first, kCubeA.second), make_box({0, 1.2, 0}, {1, 2.2, 1}), grid(3, -4.5)},
       {clearance(0, 2, 7.0), clearance(1, 2, 7.0), clearance(2, 0, 7.0), clearance(2, 1, 7.0)}},
  };
  std::size_t taken = 0;
  const auto run = [&taken](const Case& c, bool kept, int threads) {
    std::vector<KestGeometryTest::TestSolid> solids = c.conductors;
    solids.push_back(wall_on_plate());
    SlotFixture f(KestGeometryTest::make_compact_mesh(solids), int(c.conductors.size()));
    SlotEngine& e = f.make_engine();
    e.set_kept_part_answers(kept);
    const int before = omp_get_max_threads();
    omp_set_num_threads(threads);
    const ComputationResult result = e.run(c.requests, DistanceFactors{});
    omp_set_num_threads(before);
    taken = e.keptPartAnswerCount();
    return result.paths;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<ContextPath> every = run(c, false, 1);
    EXPECT_EQ(taken, 0u);
    EXPECT_FALSE(every.empty());
    for (const int threads : {1, 4}) {
      EXPECT_EQ(run(c, true, threads), every) << threads << " threads";
      EXPECT_GT(taken, 0u) << threads << " threads";
    }
  }
}

TEST(ClearancePathSelection, DegenerateSegmentsAreMerged) {
  const Vec3 A(0, 0, 0), B(1, 0, 0), C(1, 1, 0);
  using Segments = std::vector<PathSegment>;
  struct Case {
    const char* what;
    Segments in, out;
  };
  const std::vector<Case> cases = {
      {"middle point", {{A, B, 1, 2}, {B, B, 3, 4}, {B, C, 5, 6}}, {{A, B, 1, 4}, {B, C, 5, 6}}},
      {"leading point", {{B, B, 3, 4}, {B, C, 5, 6}}, {{B, C, 3, 6}}},
      {"one segment", {{B, B, 3, 4}}, {{B, B, 3, 4}}},
      {"nothing short", {{A, B, 1, 2}, {B, C, 5, 6}}, {{A, B, 1, 2}, {B, C, 5, 6}}},
  };
  for (const Case& c : cases) {
    Segments s = c.in;
    SlotEngine::removeDegenerateSegments(s);
    EXPECT_EQ(s, c.out) << c.what;
  }
}

// An engine run again frees the records of its last run on a helper while it sets up anew:
// it answers as a fresh engine does, on one thread and on four.
TEST(ClearanceRunAgain, AnswersAsAFreshEngine) {
  struct Case {
    const char* what;
    std::function<KestGeometry::KestMesh()> model;
    double limit;
  };
  const std::vector<Case> cases = {
      {"over the wall", [] { return walled_model(); }, 5.0},
      {"cube to a gridded cube", [] {
         return KestGeometryTest::make_compact_mesh({make_box(kCubeA.first, kCubeA.second),
                                                     KestGeometryTest::make_grid_cube(10).translated(Vec3(3, -4.5, 0)),
                                                     wall_on_plate()});
       }, 7.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<ContextPath> fresh;
    for (const int threads : {1, 4}) {
      const int before = omp_get_max_threads();
      omp_set_num_threads(threads);
      SlotFixture f(c.model(), 2);
      SlotEngine& e = f.make_engine();
      const std::vector<ComputationRequest> requests{ComputationRequest{{0, 1}, kInf, c.limit, 0.0, c.limit}};
      const ComputationResult first = e.run(requests, DistanceFactors{});
      const ComputationResult again = e.run(requests, DistanceFactors{});
      const ComputationResult third = e.run(requests, DistanceFactors{});
      omp_set_num_threads(before);
      ASSERT_FALSE(first.paths.empty()) << threads << " threads";
      EXPECT_EQ(again.paths, first.paths) << threads << " threads";
      EXPECT_EQ(third.paths, first.paths) << threads << " threads";
      if (fresh.empty()) fresh = first.paths;
      EXPECT_EQ(first.paths, fresh) << threads << " threads";
    }
  }
}

// --- GALOP pass ---

TEST(ClearanceGalopPass, RunsOnlyForPairsLeftWithoutAPath) {
  struct Case {
    const char* what;
    double limit, galop;
    std::size_t paths;
  };
  const std::vector<Case> cases = {
      {"ordinary pass finds the path", 5.0, 5.0, 1},
      {"GALOP pass finds the path beyond the limit", 1.0, 5.0, 1},
      {"no GALOP distance", 1.0, 0.0, 0},
      {"GALOP distance below the way over the wall", 1.0, 2.5, 0},
  };
  for (const Case& c : cases) {
    SlotFixture f(walled_model(), 2);
    SlotEngine& e = f.make_engine();
    const ComputationResult result =
        e.run({ComputationRequest{{0, 1}, kInf, c.limit, c.galop, c.limit}}, DistanceFactors{});
    ASSERT_EQ(result.paths.size(), c.paths) << c.what;
    if (c.paths == 0) continue;
    const ContextPath& p = result.paths.front();
    EXPECT_NEAR(p.length, kOverTheWall, 0.002) << c.what;
    ASSERT_EQ(p.segments.size(), 3u) << c.what;
    EXPECT_NEAR(p.segments.front().start.x, 1.0, 1e-6) << c.what;
    EXPECT_NEAR(p.segments.back().end.x, 3.0, 1e-6) << c.what;
  }
}

// A point virtual net 3 mm in front of cube A: the ordinary pass with limit 1 finds nothing,
// the GALOP pass up to 5 finds exactly the straight path.
TEST(ClearanceGalopPass, PointNetInFrontOfAConductor) {
  struct Case {
    const char* what;
    double limit, galop;
    std::size_t paths;
  };
  const std::vector<Case> cases = {
      {"ordinary pass", 5.0, 0.0, 1},
      {"GALOP pass beyond the limit", 1.0, 5.0, 1},
      {"GALOP distance below the gap", 1.0, 2.5, 0},
  };
  for (const Case& c : cases) {
    SlotFixture f({kCubeA}, 1);
    f.nets.nets().emplace_back(ConductiveElementList{});
    f.nets.nets().back().set_type_flag(Potential);
    f.nets.nets().back().virtual_net_list().push_back(ElectricsTest::point_net(Vec3(4, 0.5, 0.5), Vec3(1, 0, 0), 0.0));
    f.nets.rebuild_entities();
    SlotEngine& e = f.make_engine();
    const ComputationResult result =
        e.run({ComputationRequest{{1, 0}, kInf, c.limit, c.galop, c.limit}}, DistanceFactors{});
    ASSERT_EQ(result.paths.size(), c.paths) << c.what;
    if (c.paths == 0) continue;
    const ContextPath& p = result.paths.front();
    EXPECT_NEAR(p.length, 3.0, 1e-6) << c.what;
    ASSERT_EQ(p.segments.size(), 1u) << c.what;
    EXPECT_NEAR((p.segments.front().start - Vec3(4, 0.5, 0.5)).length(), 0.0, 1e-9) << c.what;
    EXPECT_NEAR(p.segments.front().end.x, 1.0, 1e-9) << c.what;
  }
}

TEST(ClearanceGalopPass, NeededAndRadiusFollowTheOpenTargets) {
  SlotFixture f({kCubeA, kCubeB, {{0, 3, 0}, {1, 4, 1}}}, 3);
  SlotEngine& e = f.make_engine();
  e.prepare({ComputationRequest{{0, 1}, kInf, 1.0, 5.0, 1.0},
             ComputationRequest{{0, 2}, kInf, 1.0, 5.0, 1.0}},
            0);
  e.precompute();
  EXPECT_TRUE(e.galop_needed());
  e.setGalopPass(true);
  struct Case {
    const char* what;
    double d1, d2, before, after;
  };
  const std::vector<Case> cases = {
      {"a target still unreached", 3.0, kLargestDistance, 100.0, 100.0},
      {"both reached", 3.0, 4.0, 100.0, 4.9},
      {"radius above the bound", 3.0, 4.0, 2.0, 2.0},
  };
  for (const Case& c : cases) {
    e.records().ConductorNodes[1].distance = c.d1;
    e.records().ConductorNodes[2].distance = c.d2;
    e.searchBound() = c.before;
    e.shrink_galop_radius();
    EXPECT_NEAR(e.searchBound(), c.after, 1e-12) << c.what;
  }

  SlotFixture g({kCubeA, kCubeB}, 2);
  SlotEngine& plain = g.make_engine();
  plain.prepare({clearance(0, 1, 1.0)}, 0);
  plain.precompute();
  EXPECT_FALSE(plain.galop_needed());
}

TEST(ClearanceGalopPass, NeededWhenAnyOfManySourcesHasAnOpenPair) {
  // A row of cubes, each neighbour pair required, at most one with a GALOP distance: with all
  // sources the pass is needed exactly when that pair is there, wherever it lies in the row,
  // however many threads ask the conductors.
  constexpr int kCubes = 300;
  std::vector<Box> boxes;
  for (int i = 0; i < kCubes; ++i) boxes.push_back({{1.5 * i, 0, 0}, {1.5 * i + 1, 1, 1}});
  SlotFixture f(boxes, kCubes);
  for (const int open : {-1, 0, 1, kCubes / 2, kCubes - 2}) {
    std::vector<ComputationRequest> requests;
    for (int i = 0; i + 1 < kCubes; ++i) {
      requests.push_back(ComputationRequest{{ElectricEntityId(i), ElectricEntityId(i + 1)}, kInf, 1.0,
                                            i == open ? 5.0 : 0.0, 1.0});
    }
    for (const int threads : {1, 4}) {
      SlotEngine& e = f.make_engine();
      e.prepare(requests, -1);
      e.records().ConductorNodes.resize(kCubes);
      const int before = omp_get_max_threads();
      omp_set_num_threads(threads);
      const bool needed = e.galop_needed();
      omp_set_num_threads(before);
      EXPECT_EQ(needed, open >= 0) << "open pair " << open << ", " << threads << " threads";
    }
  }
}

// --- virtual-net connections ---

TEST(ClearanceVirtualNets, PointNetInFrontOfAConductor) {
  struct Case {
    const char* what;
    Vec3 point;
    double distance;
    PrimitiveKind kind;  // of the conductor end
  };
  const std::vector<Case> cases = {
      {"in front of a face", Vec3(4, 0.5, 0.5), 3.0, PrimitiveKind::Face},
      {"beside an edge", Vec3(4, 2, 0.5), std::sqrt(10.0), PrimitiveKind::Edge},
  };
  for (const Case& c : cases) {
    SlotFixture f({kCubeA}, 1);
    f.nets.nets().emplace_back(ConductiveElementList{});
    f.nets.nets().back().set_type_flag(Potential);
    f.nets.nets().back().virtual_net_list().push_back(ElectricsTest::point_net(c.point, Vec3(1, 0, 0), 0.0));
    f.nets.rebuild_entities();
    SlotEngine& e = f.make_engine();
    e.prepare({clearance(1, 0, 5.0)}, 1);
    e.precompute();
    const ConductorPrecomputation& r = e.graph().precomputation_of(0, 1);
    EXPECT_NEAR(r.distance, c.distance, 1e-9) << c.what;
    EXPECT_EQ(primitive_kind(r.first_element, f.mesh, e.configuration().virtual_net_ranges()).kind, c.kind)
        << c.what;
    EXPECT_NEAR((r.second_point - c.point).length(), 0.0, 1e-9) << c.what;
    e.distribute();
    const std::vector<ClearancePath>& list = e.paths()[0];
    ASSERT_FALSE(list.empty()) << c.what;
    EXPECT_NEAR(list.front().distance, c.distance, 1e-6) << c.what;
    ASSERT_EQ(list.front().segments.size(), 1u) << c.what;
    EXPECT_NEAR((list.front().segments.front().start - c.point).length(), 0.0, 1e-9) << c.what;
    EXPECT_NEAR(list.front().segments.front().end.x, 1.0, 1e-9) << c.what;
  }
}

TEST(ClearanceVirtualNets, TwoPointNetsAreMeasuredOnce) {
  SlotFixture f({kCubeA}, 1);
  for (const Vec3& p : {Vec3(4, 0.5, 0.5), Vec3(4, 0.5, 2.5)}) {
    f.nets.nets().emplace_back(ConductiveElementList{});
    f.nets.nets().back().set_type_flag(Potential);
    f.nets.nets().back().virtual_net_list().push_back(ElectricsTest::point_net(p, Vec3(1, 0, 0), 0.0));
  }
  f.nets.rebuild_entities();
  SlotEngine& e = f.make_engine();
  e.prepare({clearance(1, 2, 5.0), clearance(1, 0, 5.0)}, 1);
  e.precompute();
  const ConductorPrecomputation& r = e.graph().precomputation_of(1, 2);
  EXPECT_NEAR(r.distance, 2.0, 1e-9);
  EXPECT_NEAR(r.first_point.z, 0.5, 1e-9);   // entity 1's point first
  EXPECT_NEAR(r.second_point.z, 2.5, 1e-9);
}

TEST(ClearanceVirtualNets, PlaneNetAgainstAConductor) {
  struct Case {
    const char* what;
    ElectricNetVirtualNet plane;
    double distance;
  };
  const std::vector<Case> cases = {
      {"vertices below the polygon", ElectricsTest::square_net(-1, -1, 2, 2, 3.0), 2.0},
      {"plane cutting the conductor's edges", ElectricsTest::square_net(-1, -1, 2, 2, 0.5), 0.0},
      {"polygon beside the conductor, corner to corner", ElectricsTest::square_net(3, 3, 4, 4, 1.0),
       std::sqrt(8.0)},
      {"two corners only: edges measured, no interior", ElectricsTest::plane_net({Vec3(-1, 3, 2), Vec3(2, 3, 2)}, Vec3(0, 0, 1)),
       std::sqrt(5.0)},
  };
  for (const Case& c : cases) {
    SlotFixture f({kCubeA}, 1);
    f.nets.nets().emplace_back(ConductiveElementList{});
    f.nets.nets().back().set_type_flag(Potential);
    f.nets.nets().back().virtual_net_list().push_back(c.plane);
    f.nets.rebuild_entities();
    SlotEngine& e = f.make_engine();
    e.prepare({clearance(1, 0, 5.0)}, 1);
    e.precompute();
    const ConductorPrecomputation& r = e.graph().precomputation_of(0, 1);
    EXPECT_NEAR(r.distance, c.distance, 1e-6) << c.what;
    EXPECT_NEAR((r.first_point - r.second_point).length(), c.distance, 1e-6) << c.what;
  }
}

namespace {

// The square [x0, x1] x [y0, y1] at height z as a cover facing down, two triangles over one
// surface record (none: a surface of unset kind). Open: its border edges have one face only.
// Its diagonal and border pass the cube [0, 1]^3 more than 2.2 away.
ElectricNetVirtualNet cover_patch(double x0, double y0, double x1, double y1, double z, bool planar) {
  KestGeometryTest::TestSolid patch;
  patch.points = {Vec3(x0, y0, z), Vec3(x0, y1, z), Vec3(x1, y1, z), Vec3(x1, y0, z)};
  patch.faces.push_back({{0, 1, 2, 3}, planar ? 0 : -1});
  if (planar) patch.surfaces.push_back(KestGeometryTest::plane_through(patch.points[0], Vec3(0, 0, -1)));
  return ElectricsTest::solid_net(patch, VirtualNetType::SurfaceCover);
}

}  // namespace

// Surface covers and objects against conductor A: vertices to the net's faces, edges piercing
// its faces (touching), edges to its edges.
TEST(ClearanceVirtualNets, CoversAndObjectsAgainstAConductor) {
  struct Case {
    const char* what;
    ElectricNetVirtualNet net;
    double distance;
    PrimitiveKind kind;  // of the conductor end; Invalid: either a vertex or an edge
    bool path;
  };
  const std::vector<Case> cases = {
      {"cover above the cube, planar", cover_patch(-1, -6, 8, 2, 3.0, true), 2.0, PrimitiveKind::Vertex, true},
      {"cover above the cube, unset surface", cover_patch(-1, -6, 8, 2, 3.0, false), 2.0, PrimitiveKind::Vertex,
       true},
      {"object cut by the cube's vertical edges",
       ElectricsTest::solid_net(make_box(Vec3(0.5, -0.5, 0.25), Vec3(2, 1.5, 0.75)), VirtualNetType::Object), 0.0,
       PrimitiveKind::Edge, false},
      {"object beside the cube, edge to edge",
       ElectricsTest::solid_net(make_box(Vec3(2, 2, 0), Vec3(3, 3, 1)), VirtualNetType::Object), std::sqrt(2.0),
       PrimitiveKind::Invalid, true},
  };
  for (const Case& c : cases) {
    SlotFixture f({kCubeA}, 1);
    f.nets.nets().emplace_back(ConductiveElementList{});
    f.nets.nets().back().set_type_flag(Potential);
    f.nets.nets().back().virtual_net_list().push_back(c.net);
    f.nets.rebuild_entities();
    SlotEngine& e = f.make_engine();
    e.prepare({clearance(1, 0, 5.0)}, 1);
    e.precompute();
    const ConductorPrecomputation& r = e.graph().precomputation_of(0, 1);
    EXPECT_NEAR(r.distance, c.distance, 1e-6) << c.what;
    EXPECT_NEAR((r.first_point - r.second_point).length(), c.distance, 1e-5) << c.what;
    const PrimitiveKind kind = primitive_kind(r.first_element, f.mesh, e.configuration().virtual_net_ranges()).kind;
    if (c.kind != PrimitiveKind::Invalid) {
      EXPECT_EQ(kind, c.kind) << c.what;
    } else {
      EXPECT_TRUE(kind == PrimitiveKind::Vertex || kind == PrimitiveKind::Edge) << c.what;
    }
    EXPECT_EQ(primitive_kind(r.second_element, f.mesh, e.configuration().virtual_net_ranges()).kind,
              PrimitiveKind::VirtualNet)
        << c.what;
    if (!c.path) continue;
    e.distribute();
    const std::vector<ClearancePath>& list = e.paths()[0];
    ASSERT_FALSE(list.empty()) << c.what;
    EXPECT_NEAR(list.front().distance, c.distance, 1e-6) << c.what;
    ASSERT_EQ(list.front().segments.size(), 1u) << c.what;
  }
}

TEST(ClearancePathSelection, LastBendMustWrapAroundTheSolid) {
  PathRun run(walled_model(), 5.0);
  ASSERT_EQ(run.e.paths()[1].size(), 1u);
  const std::vector<PathSegment> over = run.e.paths()[1].front().segments;
  ASSERT_EQ(over.size(), 3u);
  const EncodedPrimitive targetFace = face_primitive(run.f.mesh, ClearanceTest::faces_of_part(run.f.mesh, 1).front());
  struct Case {
    const char* what;
    std::function<void(std::vector<PathSegment>&)> edit;
    bool valid;
  };
  const std::vector<Case> cases = {
      {"over the wall", [](std::vector<PathSegment>&) {}, true},
      {"one segment", [](std::vector<PathSegment>& s) { s.resize(1); }, true},
      {"bend on the target's own face", [&](std::vector<PathSegment>& s) { s.back().start_primitive = targetFace; }, false},
      {"bend in free space", [](std::vector<PathSegment>& s) { s.back().start_primitive = kInvalidPrimitive; }, false},
      {"previous segment ends elsewhere", [](std::vector<PathSegment>& s) { s[1].end.z += 0.1; }, true},
      {"leaves the edge upwards", [](std::vector<PathSegment>& s) { s.back().end = s.back().start + Vec3(0, 0, 1); }, false},
  };
  for (const Case& c : cases) {
    RefinedPath path;
    path.segments = over;
    c.edit(path.segments);
    EXPECT_EQ(run.e.isValidLastBend(path, 1), c.valid) << c.what;
  }
}

TEST(ClearancePathSelection, SlotBendTowardsTheTarget) {
  PathRun run(walled_model(), 5.0);
  ClearanceGraph& g = run.e.records();
  const std::int32_t id = g.ConductorNodes[1].predecessor;
  ASSERT_EQ(g.decodeNodeId(id).kind, NodeKind::Slot);
  SlotNode& slot = g.SlotNodes[std::size_t(id)];
  const SlotPrecomputation* found = slot.findPrecomputation(1);
  ASSERT_NE(found, nullptr);
  Vec3 P;
  ASSERT_TRUE(run.e.nodePosition(id, P));
  struct Case {
    const char* what;
    Vec3 target;
    bool selfPredecessor;
    bool valid;
  };
  const std::vector<Case> cases = {
      {"down the far side to the target", found->point, false, true},
      {"target point on the slot", P, false, true},
      {"predecessor on the slot", P + Vec3(0, 0, 1), true, true},
      {"straight up from the edge", P + Vec3(0, 0, 1), false, false},
      {"back over the wall", P + Vec3(-1, 0, 0.1), false, false},
  };
  const std::int32_t saved = slot.predecessor;
  for (const Case& c : cases) {
    SlotPrecomputation entry = *found;
    entry.point = c.target;
    slot.predecessor = c.selfPredecessor ? id : saved;
    EXPECT_EQ(run.e.isValidSlotBend(id, entry), c.valid) << c.what;
  }
  slot.predecessor = saved;
}

// --- diagnostic modules ---

namespace {

// Every statistic event counted; safe from the parallel loops.
struct StatisticCounts {
  std::atomic<int> pairCounts{0}, lastPairCount{-1}, connections{0};
  std::atomic<int> slotStatistics{0}, conductorsStarted{0}, outside{0}, within{0}, rejected{0}, accepted{0},
      entries{0}, found{0}, notFound{0}, conductorsFinished{0};
  std::atomic<int> insulatorStatistics{0}, edgesDropped{0}, samplesRejected{0};
  std::atomic<int> candidatesStarted{0}, candidatesFinished{0}, refinementStatistics{0};
  std::vector<std::array<std::size_t, 3>> slotSummaries, insulatorSummaries;
  std::vector<std::wstring> conductorVoxelTexts, voxelTexts;
  std::mutex mutex;
  double shortestConnection = kLargestDistance;
};

class CountingSlots : public ClearanceConductorToSlotsStatistic {
 public:
  explicit CountingSlots(StatisticCounts& c) : c_(c) { ++c_.slotStatistics; }
  void conductorStarted() override { ++c_.conductorsStarted; }
  void edgeGroupOutsideReach() override { ++c_.outside; }
  void edgeGroupsOutsideReach(std::size_t count) override { c_.outside += int(count); }
  void edgeGroupWithinReach() override { ++c_.within; }
  void edgeGroupRejectedByVoxels() override { ++c_.rejected; }
  void edgeGroupAccepted() override { ++c_.accepted; }
  void entryComputed() override { ++c_.entries; }
  void conductorFound(bool found) override { ++(found ? c_.found : c_.notFound); }
  void conductorFinished(std::uint32_t, std::size_t) override { ++c_.conductorsFinished; }
  void summary(std::size_t g, std::size_t s, std::size_t v) override { c_.slotSummaries.push_back({g, s, v}); }

 private:
  StatisticCounts& c_;
};

class CountingInsulators : public ClearanceInsulatorStatistic {
 public:
  explicit CountingInsulators(StatisticCounts& c) : c_(c) { ++c_.insulatorStatistics; }
  void edgeDropped(std::size_t) override { ++c_.edgesDropped; }
  void sampleRejected(std::size_t) override { ++c_.samplesRejected; }
  void summary(std::size_t g, std::size_t s, std::size_t v) override { c_.insulatorSummaries.push_back({g, s, v}); }

 private:
  StatisticCounts& c_;
};

class CountingRefinement : public ClearanceRefinementStatistic {
 public:
  explicit CountingRefinement(StatisticCounts& c) : c_(c) { ++c_.refinementStatistics; }
  void startCandidate() override { ++c_.candidatesStarted; }
  void finishCandidate() override { ++c_.candidatesFinished; }

 private:
  StatisticCounts& c_;
};

// Builds the text it is handed.
class TextKeeper : public ClearanceStatisticOutput {
 public:
  explicit TextKeeper(std::vector<std::wstring>& texts) : texts_(texts) {}
  void write(TextProducer text) override { texts_.push_back(text()); }

 private:
  std::vector<std::wstring>& texts_;
};

class CountingStatistics : public ClearanceDebugStatistics {
 public:
  explicit CountingStatistics(StatisticCounts& c) : c_(c) {}
  bool isActive() const override { return true; }
  void conductorPrecomputationCount(std::size_t n) override {
    ++c_.pairCounts;
    c_.lastPairCount = int(n);
  }
  void conductorConnection(std::size_t, const PathSegment& s) override {
    ++c_.connections;
    if (s.start_primitive == kInvalidPrimitive) return;
    const std::lock_guard<std::mutex> lock(c_.mutex);
    c_.shortestConnection = std::min(c_.shortestConnection, (s.end - s.start).length());
  }
  std::unique_ptr<ClearanceConductorToSlotsStatistic> createConductorToSlotsStatistic() override {
    return std::make_unique<CountingSlots>(c_);
  }
  std::unique_ptr<ClearanceInsulatorStatistic> createInsulatorStatistic() override {
    return std::make_unique<CountingInsulators>(c_);
  }
  std::unique_ptr<ClearanceStatisticOutput> createConductorVoxelsOutput() override {
    return std::make_unique<TextKeeper>(c_.conductorVoxelTexts);
  }
  std::unique_ptr<ClearanceStatisticOutput> createVoxelsOutput() override {
    return std::make_unique<TextKeeper>(c_.voxelTexts);
  }
  std::unique_ptr<ClearanceRefinementStatistic> createRefinementStatistic() override {
    return std::make_unique<CountingRefinement>(c_);
  }

 private:
  StatisticCounts& c_;
};

class ActiveField : public ClearanceDebugDistanceField {
 public:
  bool isActive() const override { return true; }
  void publishGeometry() override { ++published; }
  void resetData() override { ++resets; }
  int published = 0, resets = 0;
};

class ActiveSlots : public ClearanceDebugSlotSelection {
 public:
  bool isActive() const override { return true; }
};

class ActiveVoxels : public ClearanceDebugVoxelization {
 public:
  bool isActive() const override { return true; }
  void updateVoxels(const ClearanceVoxels& v) override { cells = v.voxelCount(); ++updates; }
  std::size_t cells = 0;
  int updates = 0;
};

// The walled model run through `run` with recording modules.
struct DiagnosedRun {
  StatisticCounts counts;
  ActiveField* field;
  ActiveSlots* slots;
  ActiveVoxels* voxels;
  ClearanceDebugModules modules;
  SlotFixture f;
  std::unique_ptr<SlotEngine> e;

  DiagnosedRun(KestGeometry::KestMesh model, int conductors, const std::vector<ComputationRequest>& requests)
      : modules(std::make_unique<CountingStatistics>(counts), std::make_unique<ActiveField>(),
                std::make_unique<ActiveSlots>(), std::make_unique<ActiveVoxels>()),
        f(std::move(model), conductors) {
    field = static_cast<ActiveField*>(&modules.distance_field());
    slots = static_cast<ActiveSlots*>(&modules.slot_selection());
    voxels = static_cast<ActiveVoxels*>(&modules.voxelization());
    e = std::make_unique<SlotEngine>(f.mesh, f.scene, f.domain, true,
                                     std::make_unique<ClearanceConfigAdapterRevised>(f.nets, f.options),
                                     std::make_unique<ClearanceResultsAdapterRevised>(), f.options, f.observer,
                                     modules);
    e->run(requests, DistanceFactors{});
  }
};

}  // namespace

// Each source examines only the edge groups near its box and counts the others outside reach:
// over many sources, the groups found within reach are exactly those whose segment enters the
// source's box widened by its reach, and within and outside add up to every group per source.
TEST(ClearanceDiagnostics, SourcesCountTheGroupsWithinReachExactly) {
  const BoxChain chain = boxChain();
  // Insulating walls in the gaps between the columns of boxes.
  std::vector<Box> solids = chain.boxes;
  for (int i = 0; i < 4; ++i) solids.push_back({Vec3(1.5 * i + 1.1, -0.2, 0), Vec3(1.5 * i + 1.4, 5.7, 0.8)});
  DiagnosedRun run(SlotFixture::make(solids), int(chain.boxes.size()), chain.requests);
  const StatisticCounts& c = run.counts;
  const ClearanceGraph& g = run.e->graph();
  const int sources = int(chain.requests.size());
  ASSERT_EQ(c.conductorsStarted, sources);
  int within = 0;
  for (int a = 0; a < sources; ++a) {
    const ConductorNode& N = g.ConductorNodes[std::size_t(a)];
    for (const EdgeGroup& group : g.EdgeGroups) {
      const Vec3& p = group.edge->origin->position;
      const Vec3& q = group.edge->twin->origin->position;
      if (N.box.segment_enters(p, q, N.minimum_distance, N.reach)) ++within;
    }
  }
  ASSERT_GT(within, 0);
  EXPECT_EQ(c.within, within);
  EXPECT_EQ(c.outside + c.within, sources * int(g.EdgeGroups.size()));
  EXPECT_GT(c.outside, c.within);  // the far groups of every source
}

TEST(ClearanceDiagnostics, RecordingModulesSeeEveryStage) {
  DiagnosedRun run(walled_model(), 2, {clearance(0, 1, 5.0)});
  const StatisticCounts& c = run.counts;
  const ClearanceGraph& g = run.e->graph();
  const std::array<std::size_t, 3> sizes{g.EdgeGroups.size(), g.SlotNodes.size(), g.VertexNodes.size()};
  ASSERT_GT(sizes[0], 0u);

  // Conductor nodes and pairs: one pair; its shortest straight connection runs through the wall.
  EXPECT_EQ(c.pairCounts, 1);
  EXPECT_EQ(c.lastPairCount, 1);
  EXPECT_GT(c.connections, 0);
  EXPECT_NEAR(c.shortestConnection, 2.0, 1e-9);
  // Insulators and conductor-to-slot points, one statistic each.
  EXPECT_EQ(c.insulatorStatistics, 1);
  ASSERT_EQ(c.insulatorSummaries.size(), 1u);
  EXPECT_EQ(c.insulatorSummaries[0], sizes);
  EXPECT_GT(c.edgesDropped, 0);  // the plate's far edges
  EXPECT_EQ(c.slotStatistics, 1);
  EXPECT_EQ(c.conductorsStarted, 1);
  EXPECT_EQ(c.conductorsFinished, 1);
  EXPECT_EQ(c.outside + c.within, int(sizes[0]));
  EXPECT_EQ(c.accepted + c.rejected, c.within.load());
  EXPECT_GT(c.entries, 0);
  EXPECT_EQ(c.found + c.notFound, c.entries.load());
  ASSERT_EQ(c.slotSummaries.size(), 1u);
  EXPECT_EQ(c.slotSummaries[0], sizes);
  // Grid descriptions are built when asked for: the proximity grids with the source's own.
  ASSERT_EQ(c.conductorVoxelTexts.size(), 2u);
  EXPECT_EQ(c.conductorVoxelTexts[0].rfind(L"EntityVoxels Debug: 2entities", 0), 0u);
  EXPECT_EQ(c.conductorVoxelTexts[1].rfind(L"EntityVoxels Source Debug:", 0), 0u);
  // The voxel grid's description after the insulator stage and in the memory report.
  ASSERT_EQ(c.voxelTexts.size(), 2u);
  EXPECT_FALSE(c.voxelTexts[0].empty());
  EXPECT_EQ(c.voxelTexts[1], c.voxelTexts[0]);
  // Path selection: the one path over the wall.
  EXPECT_EQ(c.refinementStatistics, 1);
  EXPECT_GE(c.candidatesStarted, c.candidatesFinished.load());
  EXPECT_GE(c.candidatesFinished, 1);

  // The distance field took the graph and the path.
  const ActiveField& field = *run.field;
  EXPECT_EQ(field.published, 1);
  EXPECT_EQ(field.edgeSegments.size(), sizes[0]);
  ASSERT_EQ(field.nodePoints.size(), sizes[1] + sizes[2] + g.ConductorNodes.size());
  EXPECT_EQ(field.pairSegments.size(), g.ConductorPrecomputations.size());
  EXPECT_EQ(field.secondarySegments.size(), g.ConductorPrecomputations.size());
  EXPECT_EQ(field.reachSegments.size(), g.ConductorNodes.size());
  EXPECT_FALSE(field.reachSegments[1].empty());
  EXPECT_EQ(field.pathSegments.size(), 3u);
  const DebugNodePoint& target = field.nodePoints.back();
  EXPECT_EQ(target.kind, 2);
  EXPECT_TRUE(target.hasPredecessor);
  EXPECT_NEAR(target.position[0], 3.0f, 1e-5f);

  // The slot selection holds its own copy; the voxelization got the grid.
  const ClearanceDebugSnapshot* snapshot = run.slots->snapshot();
  ASSERT_NE(snapshot, nullptr);
  EXPECT_EQ(snapshot->mesh, &run.f.mesh);
  EXPECT_EQ(snapshot->graph.SlotNodes.size(), sizes[1]);
  EXPECT_EQ(snapshot->graph.ConductorNodes[1].distance, g.ConductorNodes[1].distance);
  EXPECT_NE(&snapshot->graph.SlotNodes, &g.SlotNodes);
  EXPECT_EQ(snapshot->selectedNode, 0);
  EXPECT_EQ(run.voxels->updates, 1);
  EXPECT_GT(run.voxels->cells, 0u);

  // Resetting the set drops the snapshot and the field's data.
  const int resets = run.field->resets;
  run.modules.reset();
  EXPECT_EQ(run.slots->snapshot(), nullptr);
  EXPECT_EQ(run.field->resets, resets + 1);
}

TEST(ClearanceDiagnostics, SeveralSourcesTakeNoGeometry) {
  DiagnosedRun run(SlotFixture::make({kCubeA, kCubeB, {{0, 3, 0}, {1, 4, 1}}}), 3,
                   {clearance(0, 1, 5.0), clearance(2, 1, 5.0)});
  EXPECT_EQ(run.field->published, 0);
  EXPECT_EQ(run.slots->snapshot(), nullptr);
  EXPECT_EQ(run.voxels->updates, 0);
  EXPECT_EQ(run.counts.pairCounts, 1);  // the statistics are still fed
  EXPECT_EQ(run.counts.lastPairCount, 3);
}

TEST(ClearanceDiagnostics, CreatedModulesAreInert) {
  const std::unique_ptr<ClearanceDebugModules> modules = create_debug_modules();
  ASSERT_NE(modules, nullptr);
  EXPECT_FALSE(modules->anyActive());
  bool called = false;
  const auto producer = [&called]() {
    called = true;
    return std::wstring(L"text");
  };
  ClearanceDebugStatistics& statistics = modules->statistics();
  statistics.createRefinementStatistic()->reportRefinement(producer);
  statistics.createRefinementStatistic()->reportGrain(producer);
  statistics.createVoxelsOutput()->write(producer);
  statistics.createConductorVoxelsOutput()->write(producer);
  EXPECT_NE(statistics.createConductorToSlotsStatistic(), nullptr);
  EXPECT_NE(statistics.createInsulatorStatistic(), nullptr);

  // A whole run with the created modules: no text built, no geometry taken.
  PathRun run(walled_model(), 5.0);
  bool asked = false;
  modules->distance_field().collect(run.f.mesh, run.e.configuration(),
                                    [&asked](std::int32_t) -> std::optional<Vec3> {
                                      asked = true;
                                      return std::nullopt;
                                    },
                                    run.e.graph(), collect_path_records(run.e.paths()));
  modules->slot_selection().takeSnapshot(run.f.mesh, run.e.configuration(), run.e.graph());
  EXPECT_FALSE(called);
  EXPECT_FALSE(asked);
  EXPECT_TRUE(modules->distance_field().nodePoints.empty());
  EXPECT_EQ(modules->slot_selection().snapshot(), nullptr);
  modules->reset();  // nothing to drop
  modules->initializeView();
  modules->resizeView(640, 480);
  modules->createResources();
  modules->releaseResources();
  EXPECT_EQ(modules->slot_selection().snapshot(), nullptr);
}
