// Path classification over a board: 10,000 creepage paths of three segments each on one board
// layer body of 10^6 quads, two conductor columns as nets, with a standard-table and an
// ECAD-rules context. The board and the paths are built outside the timed region. Ceiling: a
// plain loop over the same segments (summing their lengths); the ratio is printed as
// ratio_to_ceiling.

#include <benchmark/benchmark.h>

#include <chrono>
#include <deque>
#include <memory>
#include <vector>

#include "QuorlitexCore/src/Results/PathClassification.h"
#include "QuorlitexCore/src/Session/Session.h"
#include "electrics/src/Configurations/Config.h"
#include "electrics/src/Entities/ConductiveElement.h"
#include "electrics/src/Requirements/Context.h"

namespace {

using namespace QuorlitexCore;
using KestGeometry::Vec3;

// Classifies straight synthetic paths on a synthetic grid and compares the time with a bare walk
// over the same segments. The board fixture writes the mesh directly into the session's model,
// registers nets and contexts on the session's domain, and then derives the path segments from the
// same face and half-edge numbering. Classification works in place on the fixture's paths, so each
// timed pass meets the results of the pass before it, starting from an untimed one. The numbering
// is shared by the mesh builder and the path builder and must change in both together.
constexpr int kCells = 1000;  // kCells x kCells quads
constexpr std::size_t kPaths = 10000;
constexpr int kSegments = 3;

// A row has one more vertex than it has faces, so the strides differ: vertex (0, 1) is 1001 while
// face (0, 1) is 1000.
int vertex_id(int i, int j) { return j * (kCells + 1) + i; }
int face_id(int i, int j) { return j * kCells + i; }

// A flat grid of quads on z = 0; half-edge 4 f + k is side k (bottom, right, top, left) of
// face f. Boundary half-edges have no twin.
void build_grid(KestGeometry::KestMesh& mesh) {
  // All three arrays get their final size before any address is taken. The links set below are raw
  // pointers into them, and a later resize could leave those pointers dangling.
  mesh.m_vertices.resize(std::size_t(kCells + 1) * (kCells + 1));
  mesh.m_faces.resize(std::size_t(kCells) * kCells);
  mesh.m_halfedges.resize(mesh.m_faces.size() * 4);
  for (int j = 0; j <= kCells; ++j) {
    for (int i = 0; i <= kCells; ++i) {
      auto& v = mesh.m_vertices[std::size_t(vertex_id(i, j))];
      v.id = vertex_id(i, j);
      v.position = Vec3(i, j, 0);
    }
  }
  for (int j = 0; j < kCells; ++j) {
    for (int i = 0; i < kCells; ++i) {
      const int f = face_id(i, j);
      auto& face = mesh.m_faces[std::size_t(f)];
      face.id = f;
      face.normal = Vec3(0, 0, 1);
      face.part = 0;
      face.component = 0;
      // The first and last columns, which become the two nets, get attribute 0 and the cells
      // between them 600.
      face.attribute = (i == 0 || i == kCells - 1) ? 0 : 600;
      const int corners[4] = {vertex_id(i, j), vertex_id(i + 1, j), vertex_id(i + 1, j + 1), vertex_id(i, j + 1)};
      for (int k = 0; k < 4; ++k) {
        auto& h = mesh.m_halfedges[std::size_t(4 * f + k)];
        h.id = 4 * f + k;
        h.origin = &mesh.m_vertices[std::size_t(corners[k])];
        h.next = &mesh.m_halfedges[std::size_t(4 * f + (k + 1) % 4)];
        // Adding 3 steps back one side without a negative remainder: side 0 gets side 3 as its
        // predecessor.
        h.prev = &mesh.m_halfedges[std::size_t(4 * f + (k + 3) % 4)];
        h.face = &face;
        // The first face visited keeps the vertex, so an inner vertex points to the half-edge of
        // its lower left face.
        if (!h.origin->halfedge) h.origin->halfedge = &h;
      }
      face.halfedge = &mesh.m_halfedges[std::size_t(4 * f)];
      // Twins are paired with the row below and the column to the left, so each inner edge is
      // linked once, from its later face. The bottom of face 1000 (half-edge 4000) pairs with the
      // top of face 0 (half-edge 2).
      if (j > 0) {
        auto& a = mesh.m_halfedges[std::size_t(4 * f)];
        auto& b = mesh.m_halfedges[std::size_t(4 * face_id(i, j - 1) + 2)];
        a.twin = &b;
        b.twin = &a;
      }
      if (i > 0) {
        auto& a = mesh.m_halfedges[std::size_t(4 * f + 3)];
        auto& b = mesh.m_halfedges[std::size_t(4 * face_id(i - 1, j) + 1)];
        a.twin = &b;
        b.twin = &a;
      }
    }
  }
  KestGeometry::KestPart& part = mesh.m_parts.emplace_back();
  part.id = 0;
  part.type = KestGeometry::KestPartType::Ecad;
  part.import_root = 0;
}

// Owns the session, the conductive elements and the paths of one run. The constructor body relies
// on the session member, which is initialised before it.
struct Board {
  std::unique_ptr<Session> session = create_session();
  // A deque keeps references to its elements valid when it grows at the end, so adding the second
  // column does not disturb the first.
  std::deque<KestElectrics::ConductiveElement> elements;
  KestElectrics::Config* config = nullptr;
  std::vector<PathResult> paths;
  WorkflowSelection selection;

  Board() {
    build_grid(session->m_model);
    session->reset_domains();
    auto& domain = session->current_domain();
    auto& nets = domain.electric_nets();
    for (const int column : {0, kCells - 1}) {
      std::set<int> faces;
      for (int j = 0; j < kCells; ++j) faces.insert(face_id(column, j));
      nets.nets().emplace_back(KestElectrics::ConductiveElementList{elements.emplace_back(faces, std::set<int>{})});
    }
    // Both nets are in place before the entities are rebuilt, and the entities are read only
    // afterwards.
    nets.rebuild_entities();
    config = &domain.configs().emplace_back(L"Configuration");
    std::vector<KestElectrics::EntityRef> all{nets.entity(0), nets.entity(1)};
    KestElectrics::Context standard(L"Standard", KestElectrics::Context::StandardTable);
    standard.set_entities(all, {});
    config->add_context(std::move(standard));
    KestElectrics::Context board(L"PCB", KestElectrics::Context::Ecad);
    board.set_entities(all, {});
    board.set_board_index(0);
    config->add_context(std::move(board));
    selection.domain = domain.uid();
    selection.config = config->uid();

    const KestGeometry::KestMesh& mesh = session->m_model;
    paths.resize(kPaths);
    for (std::size_t p = 0; p < kPaths; ++p) {
      // Rows run from 1 to 998 and first columns from 1 to 995, so the three cells of a path stay
      // within columns 1 to 997, outside both net columns. Path 1 gets row 2 and column 38 and
      // runs from x = 38 to x = 41 at y = 2.5.
      const int row = 1 + int(p % (kCells - 2));
      const int first = 1 + int((p * 37) % (kCells - 2 - kSegments));  // some start at net 0
      auto& path = paths[p].path;
      path.groove_width = 1.0;
      for (int k = 0; k < kSegments; ++k) {
        const int f = face_id(first + k, row);
        const Vec3 a(first + k, row + 0.5, 0);
        const Vec3 b(first + k + 1, row + 0.5, 0);
        // Each segment crosses its cell from the left side (3) to the right side (1). The right
        // side is the twin of the next cell's left side, so consecutive segments meet on one mesh
        // edge.
        path.segments.emplace_back(a, b, KestElectrics::edge_primitive(mesh, 4 * f + 3),
                                   KestElectrics::edge_primitive(mesh, 4 * f + 1));
        path.length += 1.0;
      }
    }
  }
};

double segment_loop(const std::vector<PathResult>& paths) {
  double sum = 0.0;
  for (const PathResult& p : paths) {
    for (const auto& s : p.path.segments) sum += (s.end - s.start).length();
  }
  return sum;
}

// Seconds of one plain loop over the segments, the best of many runs.
double ceiling_seconds(const std::vector<PathResult>& paths) {
  // The minimum discards runs slowed by interruptions, and the start value is far above any real
  // run.
  double best = 1e9;
  for (int run = 0; run < 200; ++run) {
    const auto start = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(segment_loop(paths));
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    best = std::min(best, elapsed.count());
  }
  return best;
}

void BM_ClassifyPaths(benchmark::State& state) {
  Board board;
  classify_paths(board.paths, *board.session, board.selection);  // warm the memory
  const double ceiling = ceiling_seconds(board.paths);
  for (auto _ : state) {
    classify_paths(board.paths, *board.session, board.selection);
    benchmark::DoNotOptimize(board.paths.data());
  }
  state.counters["ceiling_us"] = ceiling * 1e6;
  // The inverted rate gives measured time / (iterations x ceiling): a pass of 500 us against a
  // ceiling of 50 us shows 10.
  state.counters["ratio_to_ceiling"] = benchmark::Counter(double(state.iterations()) * ceiling,
                                                          benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

}  // namespace

BENCHMARK(BM_ClassifyPaths)->Unit(benchmark::kMillisecond)->MinWarmUpTime(0.2);

BENCHMARK_MAIN();
