/*
 * Builds byte strings of old session sections in memory, feeds them to the legacy readers for
 * compact meshes, surfaces, parts and components, and checks what comes out. The write helpers
 * take the format version and add or drop fields by it, and the read helpers wrap the bytes in a
 * LegacyInput and return the mesh with the result and the bytes left over. A result of -1 means
 * success, while a failure gives a code above the base passed in. Field order is the substance
 * here: writer and reader must agree on it for a given version, and in places the container state
 * changes it too.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <set>
#include <sstream>
#include <string>

#include "LegacyFileWriter.h"
#include "QuorlitexCore/src/IO/LegacyCompactMesh.h"
#include "foundation/tests/LimitedChild.h"

using namespace QuorlitexCore;
using namespace QuorlitexCore::IO;
using KestGeometry::KestMesh;
using QuorlitexCoreTest::LegacyBytes;

namespace {

// Each section's tests pass a base of their own (700 here, then 800, 900 and 1000), so a failing
// result also shows which reader it came from.
constexpr int kMeshBase = 700;

struct MeshRead {
  KestMesh mesh{55};
  int result = 0;
  // Bytes the reader did not consume. Zero shows that the whole layout was walked, which a result
  // of -1 alone would not prove.
  std::uint64_t left = 0;
};

// The default checkpoint returns false, which lets the read go on; CheckpointStopsTheRead passes
// one that returns true to stop it.
MeshRead read_mesh_bytes(const std::string& bytes, int version, int state,
                         const LegacyCheckpoint& checkpoint = [](const std::string&, int) {
                           return false;
                         }) {
  MeshRead r;
  std::istringstream s(bytes);
  LegacyInput in(s);
  r.result = read_legacy_compact_mesh(in, r.mesh, version, state, checkpoint, kMeshBase);
  r.left = in.remaining();
  return r;
}

// Three counts (12 bytes) and a bounding box (48 bytes) open the section. The box alternates
// minimum and maximum per axis, so the last value, 3, comes back as zmax.
void write_counts(LegacyBytes& b, int faces, int halfedges, int vertices) {
  b.i32(faces).i32(halfedges).i32(vertices);
  for (double d : {0.0, 1.0, 0.0, 2.0, 0.0, 3.0}) b.f64(d);
}

// Face head of the loop encoding: normal, surface, attribute, component, part, type,
// partner, (skipped from 14 on), partner key, skipped.
void write_face_head(LegacyBytes& b, int version, int component = 4, int part = 5) {
  b.f64(0).f64(0).f64(1);
  b.i32(10).i32(11).i32(component).i32(part).i32(1).i32(-1);
  if (version >= 14) b.i32(99);
  b.i32(12).i32(98);
}

// Vertex i lies at (i, i * i, 0). The record size depends on the version: 32 bytes below 6 (id,
// point, outgoing), 29 from 6 to 51 (no id, one byte more), and 25 from 52 on, where the outgoing
// half-edge is no longer stored.
void write_vertices(LegacyBytes& b, int version, int count, int outgoing = -1) {
  for (int i = 0; i < count; ++i) {
    if (version < 6) b.i32(i);
    b.f64(i).f64(i * i).f64(0);
    if (version < 52) b.i32(outgoing);
    if (version >= 6) b.u8(0);
  }
}

// Follows next from the start until it comes round again. The limit of 100 ids ends the walk when
// the links form a ring that misses the start, so a wrong link gives a failed comparison and not a
// hang.
std::vector<int> origin_ids_of_loop(const KestGeometry::kest_Halfedge* start) {
  std::vector<int> ids;
  const KestGeometry::kest_Halfedge* h = start;
  do {
    ids.push_back(h->origin->id);
    h = h->next;
  } while (h != start && ids.size() < 100);
  return ids;
}

}  // namespace

TEST(LegacyCompactMesh, Version20VertexLoopMakesATriangle) {
  LegacyBytes b;
  write_counts(b, 1, 3, 10);
  write_face_head(b, 20);
  // In this encoding the loop has no count: it ends when its first vertex comes again. 4 7 9 4
  // therefore gives three half-edges, starting at vertices 4, 7 and 9.
  b.i32(4).i32(7).i32(9).i32(4);  // outer loop
  b.put<std::uint16_t>(0);
  write_vertices(b, 20, 10);
  const MeshRead r = read_mesh_bytes(b.bytes, 20, 2);
  ASSERT_EQ(r.result, -1);
  EXPECT_EQ(r.left, 0u);
  const auto& f = r.mesh.m_faces[0];
  EXPECT_EQ(f.component, 4);
  EXPECT_EQ(f.part, 5);
  EXPECT_EQ(f.partner_key, 12);
  EXPECT_EQ(f.partner, -1);
  EXPECT_FALSE(f.has_inner_loops());
  EXPECT_EQ(origin_ids_of_loop(f.halfedge), (std::vector<int>{4, 7, 9}));
  for (const auto& h : r.mesh.m_halfedges) {
    // An open edge is its own twin in this mesh, not null, so code that looks for borders has to
    // compare the twin with the half-edge itself.
    EXPECT_EQ(h.twin, &h);  // a single triangle: every edge open
    EXPECT_EQ(h.next->prev, &h);
    EXPECT_EQ(h.face, &f);
  }
  // Below 35 a vertex without a stored outgoing half-edge gets the first one it starts.
  EXPECT_EQ(r.mesh.m_vertices[7].halfedge, &r.mesh.m_halfedges[1]);
  // No half-edge starts at vertex 0, so its pointer stays null.
  EXPECT_EQ(r.mesh.m_vertices[0].halfedge, nullptr);
  EXPECT_EQ(r.mesh.bounding_box().zmax, 3.0);
}

TEST(LegacyCompactMesh, Version20TouchingInnerLoopsAreJoined) {
  LegacyBytes b;
  write_counts(b, 1, 13, 12);
  write_face_head(b, 20);
  b.i32(8).i32(9).i32(10).i32(8);  // outer loop
  // The count is 2 although three runs of vertices follow. The reader has to notice that the
  // second run ends on vertex 1 of the first loop, or it would take that run as the second inner
  // loop and leave the last one unread.
  b.put<std::uint16_t>(2);
  b.i32(1).i32(2).i32(3).i32(1);   // first inner loop
  b.i32(4).i32(5).i32(1);          // meets vertex 1: joined, does not count
  b.i32(6).i32(7).i32(11).i32(6);  // the second counted inner loop
  write_vertices(b, 20, 12);
  const MeshRead r = read_mesh_bytes(b.bytes, 20, 2);
  ASSERT_EQ(r.result, -1);
  EXPECT_EQ(r.left, 0u);
  // Three starts are kept for two counted loops, because the joined run adds its own entry.
  // starts[0] and starts[1] lie on the same ring of six half-edges, 1 2 3 1 4 5.
  const auto& starts = r.mesh.m_related_halfedges_2.at(0);
  ASSERT_EQ(starts.size(), 3u);
  EXPECT_EQ(origin_ids_of_loop(starts[0]), (std::vector<int>{1, 2, 3, 1, 4, 5}));
  EXPECT_EQ(starts[1]->origin->id, 4);
  EXPECT_EQ(starts[1]->prev->origin->id, 1);  // the extra half-edge from 1 to 4
  EXPECT_EQ(origin_ids_of_loop(starts[2]), (std::vector<int>{6, 7, 11}));
  EXPECT_TRUE(r.mesh.m_faces[0].has_inner_loops());
}

TEST(LegacyCompactMesh, Version40ExplicitLoopsLinkRunningIndices) {
  LegacyBytes b;
  write_counts(b, 1, 3, 3);
  write_face_head(b, 40);
  // Here the loop is stored as a count followed by its vertices, without repeating the first. The
  // half-edges carry no index of their own and are numbered in reading order.
  b.i32(3).i32(0).i32(1).i32(2);
  b.put<std::uint16_t>(0);
  write_vertices(b, 40, 3, -1);
  const MeshRead r = read_mesh_bytes(b.bytes, 40, 3);
  // State 3: related half-edges and vertices follow; none here, so the read ends short.
  EXPECT_GT(r.result, kMeshBase);
  LegacyBytes full;
  write_counts(full, 1, 3, 3);
  write_face_head(full, 40);
  full.i32(3).i32(0).i32(1).i32(2);
  full.put<std::uint16_t>(0);
  // Each entry is a key, a 16-bit count and that many targets. At state 3 this list stands between
  // the faces and the vertices, and the related vertices come after the vertices, so moving either
  // one shifts every later field.
  full.i32(1).i32(0).put<std::uint16_t>(1).i32(2);  // related half-edges: 0 -> {2}
  write_vertices(full, 40, 3, 3);                   // outgoing 3 = count: ignored
  full.i32(1).i32(2).put<std::uint16_t>(1).i32(0);  // related vertices: 2 -> {0}
  const MeshRead ok = read_mesh_bytes(full.bytes, 40, 3);
  ASSERT_EQ(ok.result, -1);
  EXPECT_EQ(ok.left, 0u);
  const auto& hs = ok.mesh.m_halfedges;
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(hs[i].next, &hs[(i + 1) % 3]);
    EXPECT_EQ(hs[i].twin, &hs[i]);
    EXPECT_EQ(ok.mesh.m_vertices[i].halfedge, &hs[i]);  // set by the explicit loop
  }
  EXPECT_EQ(hs[0].flag, 1);
  EXPECT_EQ(ok.mesh.m_related_halfedges.at(0).at(0), &hs[2]);
  EXPECT_EQ(ok.mesh.m_related_vertices.at(2).at(0), &ok.mesh.m_vertices[0]);
}

TEST(LegacyCompactMesh, Version55StoredIndicesAndTwins) {
  LegacyBytes b;
  write_counts(b, 2, 6, 4);
  write_face_head(b, 55);
  // After the count, each corner is a triple of vertex, half-edge index and twin index. The first
  // corner (0, 0, 3) says that half-edge 0 starts at vertex 0 and pairs with half-edge 3, which
  // the second face stores as (1, 3, 0), the same edge run from 1 back to 0.
  b.i32(3).i32(0).i32(0).i32(3).i32(1).i32(1).i32(5).i32(2).i32(2).i32(4);
  b.put<std::uint16_t>(0);
  write_face_head(b, 55);
  b.i32(3).i32(1).i32(3).i32(0).i32(0).i32(4).i32(2).i32(3).i32(5).i32(1);
  b.put<std::uint16_t>(0);
  write_vertices(b, 55, 4);
  const MeshRead r = read_mesh_bytes(b.bytes, 55, 2);
  ASSERT_EQ(r.result, -1);
  const auto& hs = r.mesh.m_halfedges;
  EXPECT_EQ(hs[0].twin, &hs[3]);
  // Half-edge 4 runs from 0 to 2 in the second face and half-edge 2 from 2 to 0 in the first, so
  // they are the two sides of one edge.
  EXPECT_EQ(hs[4].twin, &hs[2]);
  EXPECT_EQ(hs[3].face, &r.mesh.m_faces[1]);
}

TEST(LegacyCompactMesh, StoredIndicesOutsideTheirListsFail) {
  struct Row {
    const char* what;
    int version;
    std::vector<int> outer;  // raw outer loop ints
    int halfedges;
  };
  // The meshes have ten vertices and three half-edges, which makes 10 the first vertex index out
  // of range. The run 0 1 2 3 0 needs a fourth half-edge, and the two corners of the last row fill
  // slots 0 and 1 but leave slot 2 empty.
  const Row rows[] = {
      {"first vertex", 20, {10, 1, 2, 10}, 3},
      {"later vertex", 20, {0, 11, 2, 0}, 3},
      {"negative vertex", 20, {0, -4, 2, 0}, 3},
      {"more half-edges than counted", 20, {0, 1, 2, 3, 0}, 3},
      {"explicit vertex", 40, {3, 0, 1, 12}, 3},
      {"empty explicit loop", 40, {0}, 3},
      {"stored half-edge index", 55, {3, 0, 0, 1, 1, 7, 2, 2, 2, 0}, 3},
      {"stored twin index", 55, {3, 0, 0, 1, 1, 1, 2, 2, -2, 0}, 3},
      {"unused slot", 55, {2, 0, 0, 1, 1, 1, 0}, 3},
  };
  for (const Row& row : rows) {
    LegacyBytes b;
    write_counts(b, 1, row.halfedges, 10);
    write_face_head(b, row.version);
    for (int v : row.outer) b.i32(v);
    b.put<std::uint16_t>(0);
    write_vertices(b, row.version, 10);
    const MeshRead r = read_mesh_bytes(b.bytes, row.version, 2);
    EXPECT_GT(r.result, kMeshBase) << row.what;
  }
}

TEST(LegacyCompactMesh, DamagedCountsFailWithoutAllocating) {
  // Only the face count is damaged and nothing follows the header. Even 100000, a believable
  // number, must fail because no bytes are left to hold the faces.
  for (int c : {-1, INT_MAX, 1000000001, 100000}) {
    LegacyBytes b;
    write_counts(b, c, 0, 0);
    EXPECT_GT(read_mesh_bytes(b.bytes, 55, 3).result, kMeshBase) << c;
  }
}

// Counts whose records could not all follow in the bytes left fail at the counts, before the
// lists are made: 4 bytes per element would fit, the smallest stored record does not.
TEST(LegacyCompactMesh, CountsBeyondTheRecordsLeftFailAtTheCounts) {
  struct Row {
    int version;
    int faces, halfedges, vertices;
  };
  // Pinning the exact code shows that the refusal comes from the count check; a later failure,
  // such as running out of bytes inside a record, would also exceed the base.
  const int kCountRangeCode = kMeshBase + 2;
  for (const Row& row : {Row{55, 200, 0, 0}, Row{55, 0, 0, 200}, Row{55, 0, 200, 0}, Row{40, 100, 100, 100},
                         Row{20, 0, 0, 200}, Row{5, 200, 0, 0}, Row{5, 0, 200, 0}, Row{3, 0, 0, 200}}) {
    LegacyBytes b;
    write_counts(b, row.faces, row.halfedges, row.vertices);
    // 200 elements at 4 bytes need 800 of these 1000 bytes, so a bare 4-byte check would pass.
    // Real records need more: 200 version 55 vertices at 25 bytes take 5000.
    b.bytes.append(1000, '\0');
    const MeshRead r = read_mesh_bytes(b.bytes, row.version, 3);
    EXPECT_EQ(r.result, kCountRangeCode) << row.version << " " << row.faces << "/" << row.halfedges << "/"
                                         << row.vertices;
    EXPECT_TRUE(r.mesh.m_faces.empty() && r.mesh.m_halfedges.empty() && r.mesh.m_vertices.empty());
  }
}

// 40 MB that hold 3.3 million elements of each kind at 4 bytes apiece, as an old session of
// that size may claim: refused at the counts in a child under 1 GiB, before the mesh (several
// GiB of faces, half-edges and vertices) is made.
TEST(LegacyCompactMesh, FalseCountsOfALargeFileAreRefusedWithinOneGiB) {
  const std::string answer = limited_child::result_within_one_gib([] {
    LegacyBytes b;
    // 3.3 million times 4 bytes is 13.2 MB per list and 39.6 MB for all three, just under the 40
    // MiB (about 41.9 MB) appended below. A check at 4 bytes per element would therefore accept
    // these counts even when it adds them up.
    const int count = 3300000;
    write_counts(b, count, count, count);
    b.bytes.append(std::size_t{40} << 20, '\0');
    const MeshRead r = read_mesh_bytes(b.bytes, 55, 3);
    // The mesh lives in the child, so the outcome travels back as text and the comparison is made
    // on that string.
    return "result " + std::to_string(r.result) + ", " + std::to_string(r.mesh.m_faces.size()) + " faces";
  });
  EXPECT_EQ(answer, "result " + std::to_string(kMeshBase + 2) + ", 0 faces");
}

TEST(LegacyCompactMesh, Version5OldEncodingReadsStoredPointers) {
  LegacyBytes b;
  write_counts(b, 1, 3, 3);
  b.i32(0).i32(0).f64(0).f64(0).f64(1);             // id, first half-edge, normal
  // The third value here, 3, is the one that the test expects back as the face's component.
  b.i32(1).i32(2).i32(3).i32(4).i32(0).i32(6).i32(0);  // six members, skipped
  b.i32(1).i32(1);                                  // one inner loop, from half-edge 1
  b.i32(1).i32(0).i32(1).i32(2);                    // one triangle
  // Fields of a half-edge: id, origin, twin, next, previous, face, one byte and a trailing int.
  // Next and previous wrap round modulo 3, so half-edge 2 links back to 0.
  for (int i = 0; i < 3; ++i) {
    b.i32(i).i32(i).i32(i).i32((i + 1) % 3).i32((i + 2) % 3).i32(0).u8(0).i32(0);
  }
  // All three vertices store half-edge 0. That makes the check on vertex 1 below meaningful: it
  // must keep the stored 0 and not receive half-edge 1, the one that starts there.
  write_vertices(b, 5, 3, 0);
  const MeshRead r = read_mesh_bytes(b.bytes, 5, 2);
  ASSERT_EQ(r.result, -1);
  EXPECT_EQ(r.left, 0u);
  const auto& f = r.mesh.m_faces[0];
  EXPECT_EQ(f.component, 3);
  EXPECT_EQ(f.triangles.size(), 1u);
  EXPECT_EQ(r.mesh.m_related_halfedges_2.at(0).at(0), &r.mesh.m_halfedges[1]);
  EXPECT_EQ(r.mesh.m_halfedges[2].next, &r.mesh.m_halfedges[0]);
  EXPECT_EQ(r.mesh.m_vertices[1].halfedge, &r.mesh.m_halfedges[0]);

  std::string broken = b.bytes;
  // The first half-edge's origin index made 3 (one past the vertex list).
  const std::size_t origin_at = 12 + 48 + 4 + 4 + 24 + 28 + 4 + 4 + 4 + 12 + 4;
  const std::int32_t three = 3;
  std::memcpy(&broken[origin_at], &three, 4);
  EXPECT_GT(read_mesh_bytes(broken, 5, 2).result, kMeshBase);
}

TEST(LegacyCompactMesh, CheckpointStopsTheRead) {
  LegacyBytes b;
  write_counts(b, 1, 3, 10);
  write_face_head(b, 20);
  b.i32(4).i32(7).i32(9).i32(4);
  b.put<std::uint16_t>(0);
  write_vertices(b, 20, 10);
  std::set<int> codes;
  // Each pass stops one checkpoint later than the one before. Once stop_at is beyond the last
  // checkpoint the read succeeds and the loop ends, so 40 is only an upper limit.
  for (int stop_at = 0; stop_at < 40; ++stop_at) {
    int seen = 0;
    const MeshRead r = read_mesh_bytes(b.bytes, 20, 2, [&](const std::string&, int) {
      // True only on call number stop_at, counted from 0; the counter moves on at every call.
      return seen++ == stop_at;
    });
    if (r.result == -1) break;
    EXPECT_GT(r.result, kMeshBase);
    codes.insert(r.result);
  }
  // Different stopping points must give different codes, at least five of them, so that a code
  // tells where the read was stopped.
  EXPECT_GE(codes.size(), 5u);
}

namespace {

struct SurfaceRead {
  KestMesh mesh{55};
  int result = 0;
  std::uint64_t left = 0;
};

SurfaceRead read_surface_bytes(const std::string& bytes, int version, std::size_t faces) {
  SurfaceRead r;
  // Surfaces refer to faces by id, and the reader checks those ids against this list. It has to be
  // sized before the read, or even ids 0 and 2 would be refused.
  r.mesh.m_faces.resize(faces);
  std::istringstream s(bytes);
  LegacyInput in(s);
  r.result = read_legacy_surfaces(in, r.mesh, version, [](const std::string&, int) { return false; },
                                  800);
  r.left = in.remaining();
  return r;
}

// One surface record of `version`, with face ids {0, 2} and the stored flag.
void write_surface(LegacyBytes& b, int version, int flag, int face_id = 2) {
  b.i32(7).i32(8).i32(9);
  if (version < 5) b.i32(1234);
  if (version >= 2) b.i32(10);
  if (version >= 39) b.i32(11);
  if (version >= 1) b.f64(1).f64(2).f64(3);
  if (version >= 27) b.i32(1).i32(42);
  b.i32(2);  // kind
  // The seventh of these eight numbers, 2.5, is the radius.
  b.f64(0).f64(0).f64(0).f64(0).f64(0).f64(1).f64(2.5).f64(0.5);
  b.i32(flag);
  b.i32(2).i32(0).i32(face_id);
}

}  // namespace

TEST(LegacySurfaces, RecordLayoutsByVersion) {
  struct Row {
    int version;
    int flag;
    int local_index;
    int net;
    double reference_x;
    std::size_t source_ids;
    bool reversed;
  };
  // The versions sit on both sides of the layout changes. Where a field is not stored the default
  // must show: -1 for local_index (version 1 and below), for net (38 and below) and for the
  // reference point (version 0). The flag means reversed only when it is 1; both 0 and 2 give
  // false.
  const Row rows[] = {
      {0, 1, -1, -1, -1.0, 0, true}, {1, 0, -1, -1, 1.0, 0, false}, {4, 1, 10, -1, 1.0, 0, true},
      {5, 2, 10, -1, 1.0, 0, false}, {27, 1, 10, -1, 1.0, 1, true}, {38, 1, 10, -1, 1.0, 1, true},
      {39, 1, 10, 11, 1.0, 1, true}, {55, 2, 10, 11, 1.0, 1, false},
  };
  for (const Row& row : rows) {
    LegacyBytes b;
    b.i32(1);
    write_surface(b, row.version, row.flag);
    if (row.version >= 2 && row.version <= 5) {
      // One original surface with one entry, 12 bytes from 4 on, else 72.
      b.i32(1).i32(0).i32(0).i32(0);
      if (row.version >= 3) b.i32(0);
      b.f64(0).f64(0).f64(0).i32(1);
      b.raw(std::string(row.version >= 4 ? 12 : 72, '\0'));
    }
    // Versions 4 and 5 carry one more list after the original surfaces. Its contents are not
    // checked, but the bytes left would not be 0 if the reader skipped it.
    if (row.version >= 4 && row.version <= 5) b.i32(1).f64(0).f64(0).f64(0);
    const SurfaceRead r = read_surface_bytes(b.bytes, row.version, 3);
    SCOPED_TRACE(row.version);
    ASSERT_EQ(r.result, -1);
    EXPECT_EQ(r.left, 0u);
    ASSERT_EQ(r.mesh.m_surfaces.size(), 1u);
    const auto& s = r.mesh.m_surfaces[0];
    EXPECT_EQ(s.index, 7);
    EXPECT_EQ(s.attribute, 8);
    EXPECT_EQ(s.component, 9);
    EXPECT_EQ(s.part, -1);  // never stored
    EXPECT_EQ(s.local_index, row.local_index);
    EXPECT_EQ(s.net, row.net);
    EXPECT_EQ(s.reference.x, row.reference_x);
    EXPECT_EQ(s.source_ids.size(), row.source_ids);
    EXPECT_EQ(s.reversed, row.reversed);
    EXPECT_EQ(s.radius, 2.5);
    EXPECT_EQ(s.faces, (std::set<int>{0, 2}));
  }
}

TEST(LegacySurfaces, DamagedCountsAndFaceIdsFail) {
  LegacyBytes bad_face;
  bad_face.i32(1);
  write_surface(bad_face, 55, 1, 3);  // three faces: id 3 names none
  EXPECT_GT(read_surface_bytes(bad_face.bytes, 55, 3).result, 800);
  // 1000 lies within a plausible range and fails only because no records follow it.
  for (std::int32_t n : {-1, INT_MAX, 1000}) {
    LegacyBytes b;
    b.i32(n);
    EXPECT_GT(read_surface_bytes(b.bytes, 55, 3).result, 800) << n;
    LegacyBytes original;
    // With no surfaces, the second int is the count of original surfaces, a list that version 4
    // has and version 55 does not.
    original.i32(0).i32(n);
    EXPECT_GT(read_surface_bytes(original.bytes, 4, 3).result, 800) << n;
  }
}

namespace {

struct PartsRead {
  KestMesh mesh{55};
  int result = 0;
  std::uint64_t left = 0;
};

PartsRead read_parts_bytes(const std::string& bytes, int version, int state) {
  PartsRead r;
  std::istringstream s(bytes);
  LegacyInput in(s);
  r.result = read_legacy_parts(in, r.mesh, version, state,
                               [](const std::string&, int) { return false; }, 900);
  r.left = in.remaining();
  return r;
}

// The defaults describe a valid mesh: no twin, a loop that closes on half-edge 0, and a B-rep on
// the only face. A test changes one member at a time to break a single index.
struct PartMeshSpec {
  int twin_of_first = -1;
  int next_of_last = 0;
  int brep_attribute = 6;  // equal to the part's tag below
  int brep_face_id = 0;
};

// One part "Body" with tag 6 and stored type 7; with a mesh of one triangle face, one B-rep.
void write_part(LegacyBytes& b, int version, bool with_mesh, const PartMeshSpec& spec = {}) {
  b.narrow("Body");
  if (version >= 14) b.i32(3);
  b.i32(6).i32(7);
  // Below version 5 a part has no mesh bytes at all, not even the byte that says whether a mesh
  // follows.
  if (!with_mesh || version < 5) return;
  b.u8(1);
  if (version >= 32) b.i32(1).wide(L"Material").wide(L"FR4");
  if (version >= 39) b.u8(0);
  // Counts of vertices, half-edges, faces and B-reps, in the order in which the records follow.
  b.i32(3).i32(3).i32(1).i32(1);
  for (int i = 0; i < 3; ++i) b.i32(i).f64(i).f64(0).f64(0).i32(i);
  for (int i = 0; i < 3; ++i) {
    // Here -1 stands for no twin and is read as a null pointer, unlike the compact mesh, where an
    // open edge points to itself.
    b.i32(i).i32(i).i32(i == 0 ? spec.twin_of_first : -1);
    b.i32(i == 2 ? spec.next_of_last : i + 1).i32((i + 2) % 3).i32(0).u8(i == 1 ? 1 : 0);
    if (version < 6) b.i32(0);
  }
  b.i32(0).i32(0).f64(0).f64(0).f64(1).i32(0).i32(2).i32(5).i32(1).i32(0);  // face, no holes
  // The B-rep attribute is set equal to the part's tag on purpose. Up to version 53 that value
  // must come back as -1, while from 54 on it is kept as 6.
  b.i32(0).i32(spec.brep_attribute).i32(4).i32(0);
  if (version >= 39) b.i32(-1);
  b.f64(0).f64(0).f64(0);
  if (version >= 27) b.i32(0);
  b.i32(1).f64(0).f64(0).f64(0).f64(0).f64(0).f64(1).f64(0).f64(0).i32(0).i32(1).i32(spec.brep_face_id);
}

}  // namespace

TEST(LegacyParts, PartRecordsAndMeshesByVersionAndState) {
  struct Row {
    int version;
    int state;
    bool has_mesh;
    int import_root;
    int brep_attribute;
  };
  const Row rows[] = {
      {4, 1, false, 0, 0},  {5, 3, false, 0, 0},  {5, 2, true, 0, -1}, {13, 2, true, 0, -1},
      {14, 2, true, 3, -1}, {53, 3, true, 3, -1}, {54, 2, true, 3, 6},
  };
  for (const Row& row : rows) {
    // Joins both numbers into one label: version 53 at state 3 shows as 533.
    SCOPED_TRACE(row.version * 10 + row.state);
    LegacyBytes b;
    b.i32(1);
    write_part(b, row.version, row.has_mesh);
    const PartsRead r = read_parts_bytes(b.bytes, row.version, row.state);
    ASSERT_EQ(r.result, -1);
    EXPECT_EQ(r.left, 0u);
    ASSERT_EQ(r.mesh.m_parts.size(), 1u);
    const auto& part = r.mesh.m_parts[0];
    EXPECT_EQ(part.id, 0);
    EXPECT_EQ(part.name, "Body");
    EXPECT_EQ(part.tag, 6);
    EXPECT_EQ(part.import_root, row.import_root);
    EXPECT_EQ(static_cast<int>(part.type), 8);  // stored 7
    // Version 5 at state 3 is the one row without a mesh section, and its m_state stays -1.
    // Version 4 at state 1 gets 2 although its part has no mesh bytes, so m_state alone does not
    // tell that a mesh was read.
    const bool mesh_section = row.state < 3 || row.version >= 6;
    EXPECT_EQ(part.mesh.m_state, mesh_section ? 2 : -1);
    if (!row.has_mesh) {
      EXPECT_FALSE(part.initialized);
      EXPECT_TRUE(part.mesh.m_vertices.empty());
      continue;
    }
    const auto& m = part.mesh;
    EXPECT_TRUE(part.initialized);
    EXPECT_EQ(part.attributes.size(), row.version >= 32 ? 1u : 0u);
    ASSERT_EQ(m.m_halfedges.size(), 3u);
    EXPECT_EQ(m.m_halfedges[0].twin, nullptr);
    EXPECT_EQ(m.m_halfedges[2].next, &m.m_halfedges[0]);
    EXPECT_TRUE(m.m_halfedges[1].generator);
    EXPECT_EQ(m.m_vertices[1].halfedge, &m.m_halfedges[1]);
    EXPECT_EQ(m.m_faces[0].component, -1);
    EXPECT_EQ(m.m_faces[0].part, 5);
    EXPECT_EQ(m.m_faces[0].first, &m.m_halfedges[0]);
    EXPECT_EQ(m.m_surfaces[0].attribute, row.brep_attribute);
    EXPECT_EQ(m.m_surfaces[0].faces, (std::set<int>{0}));
  }
}

TEST(LegacyParts, IndicesOutsideThePartMeshFail) {
  struct Row {
    const char* what;
    PartMeshSpec spec;
  };
  // The part has three half-edges and one face, so 3 and 1 are the first indices out of range. A
  // twin of -2 must fail because only -1 means none.
  const Row rows[] = {
      {"twin past the half-edges", {3, 0, 6, 0}},
      {"twin below -1", {-2, 0, 6, 0}},
      {"next past the half-edges", {-1, 3, 6, 0}},
      {"B-rep face id past the faces", {-1, 0, 6, 1}},
  };
  for (const Row& row : rows) {
    LegacyBytes b;
    b.i32(1);
    write_part(b, 55, true, row.spec);
    EXPECT_GT(read_parts_bytes(b.bytes, 55, 2).result, 900) << row.what;
  }
  for (std::int32_t n : {-1, 10000001, INT_MAX}) {
    LegacyBytes b;
    b.i32(n);
    EXPECT_GT(read_parts_bytes(b.bytes, 55, 2).result, 900) << n;
  }
  LegacyBytes cut;
  cut.i32(1);
  write_part(cut, 55, true);
  // Cuts the file after each field in turn, and each shortened copy must fail. The full length is
  // skipped because it is a complete, valid part.
  for (std::size_t end : cut.field_ends) {
    if (end == cut.bytes.size()) continue;
    EXPECT_GT(read_parts_bytes(cut.bytes.substr(0, end), 55, 2).result, 900) << end;
  }
}

namespace {

struct ComponentsRead {
  KestMesh mesh{55};
  int result = 0;
  std::uint64_t left = 0;
};

ComponentsRead read_components_bytes(const std::string& bytes, int version, int state) {
  ComponentsRead r;
  r.mesh.m_name = "Session";
  // Components place parts by index, so two parts must exist before the read for the indices 0 and
  // 1 to pass.
  r.mesh.m_parts.resize(2);
  std::istringstream s(bytes);
  LegacyInput in(s);
  r.result = read_legacy_components(in, r.mesh, version, state,
                                    [](const std::string&, int) { return false; }, 1000);
  r.left = in.remaining();
  return r;
}

void write_component(LegacyBytes& b, int version, int part, int parent) {
  b.i32(part);
  if (version >= 14) b.i32(parent);
  if (version < 6) b.narrow("a").narrow("b");
  b.f64(1).f64(2).f64(3);
  // A row-major identity matrix with 10 at index 3, which is the x translation. Multiples of 5 are
  // the diagonal of a 4 by 4 matrix.
  for (int i = 0; i < 16; ++i) b.f64(i == 3 ? 10.0 : (i % 5 == 0 ? 1.0 : 0.0));
  if (version >= 6) b.i32(1).i32(part);
  if (version >= 26) b.i32(1).i32(77);
  if (version >= 6) b.f64(0).f64(1).f64(0).f64(1).f64(0).f64(1);
}

// Two components placing part 1 (assembly 0) and part 0 (assembly 1); in files with
// assemblies, "Top" (root, children: assembly 1 flagged 5, component 0) and an unnamed one
// (child: component 1, or "Top" again with `cycle`).
std::string write_components_section(int version, int state, bool cycle = false) {
  LegacyBytes b;
  // Below version 5, and for version 5 at state 3, components come only from the volume records at
  // the end.
  const bool component_section = version >= 6 || (version == 5 && state < 3);
  if (component_section) {
    b.i32(2);
    write_component(b, version, 1, 0);
    write_component(b, version, 0, 1);
  }
  if (version >= 14) {
    b.i32(2);
    for (int a = 0; a < 2; ++a) {
      b.narrow(a == 0 ? "Top" : "");
      for (int i = 0; i < 16; ++i) b.f64(i % 5 == 0 ? 1.0 : 0.0);
      if (version >= 34) b.i32(1).wide(L"k").wide(L"v");
      if (version >= 20) {
        b.i32(a == 0 ? 1 : 0);
        if (version >= 46) b.narrow(a == 0 ? "Top 2" : "");
        // Each child is a pair of index and flag. Top lists (1, 5), an assembly, and (0, 0), a
        // component. With cycle set, the other assembly lists (0, 5), which puts Top inside its
        // own child.
        if (a == 0)
          b.i32(2).i32(1).i32(5).i32(0).i32(0);
        else if (cycle)
          b.i32(1).i32(0).i32(5);
        else
          b.i32(1).i32(1).i32(0);
        b.i32(1).i32(a).i32(1).i32(a);
      }
    }
  }
  if (version < 6) {
    b.i32(2);
    for (int v = 0; v < 2; ++v) {
      // The third int is the part index, so volume 0 places part 0 while component 0 of the
      // component section places part 1. The point (4, 5, 6) likewise differs from (1, 2, 3), so a
      // test can see which record was read last.
      b.i32(9).i32(9).i32(v).f64(4).f64(5).f64(6).narrow("old").i32(1).i32(3);
      if (state > 2) b.f64(0).f64(2).f64(0).f64(2).f64(0).f64(2);
    }
  }
  return b.bytes;
}

}  // namespace

TEST(LegacyComponents, SectionsByVersionAndState) {
  struct Row {
    int version;
    int state;
    std::size_t root_children;  // children of assembly 0
    int first_part;             // part index of component 0
    double first_point_x;
  };
  // Root children show when the default assembly is built. For version 5 at state 1 the component
  // section has already filled the list, giving 2, and the volume records then replace part 1 with
  // 0 and x 1 with 4.
  const Row rows[] = {
      {4, 2, 0, 0, 4.0},   // default assembly built before the volumes fill the list
      {5, 3, 0, 0, 4.0},   // components only from the volume container
      {5, 1, 2, 0, 4.0},   // component section, then volume records over the same list
      {6, 2, 2, 1, 1.0},   {13, 3, 2, 1, 1.0}, {14, 2, 1, 1, 1.0}, {19, 2, 1, 1, 1.0},
      {20, 2, 2, 1, 1.0},  {26, 2, 2, 1, 1.0}, {34, 3, 2, 1, 1.0}, {46, 2, 2, 1, 1.0},
      {55, 2, 2, 1, 1.0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.version * 10 + row.state);
    const ComponentsRead r = read_components_bytes(write_components_section(row.version, row.state),
                                                   row.version, row.state);
    ASSERT_EQ(r.result, -1);
    EXPECT_EQ(r.left, 0u);
    const auto& m = r.mesh;
    ASSERT_EQ(m.m_components.size(), 2u);
    EXPECT_EQ(m.m_components[0].part_index, row.first_part);
    EXPECT_EQ(m.m_components[0].aux_vector.x, row.first_point_x);
    ASSERT_FALSE(m.m_assemblies.empty());
    const auto& a0 = m.m_assemblies[0];
    EXPECT_EQ(a0.children().size(), row.root_children);
    EXPECT_TRUE(a0.is_root());
    if (row.version < 14) {
      ASSERT_EQ(m.m_assemblies.size(), 1u);
      EXPECT_EQ(a0.name(), "Session");
      continue;
    }
    ASSERT_EQ(m.m_assemblies.size(), 2u);
    EXPECT_EQ(m.m_components[0].transformation, KestMath::Transformation(
        std::array<double, 16>{1, 0, 0, 10, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}));
    EXPECT_EQ(m.m_components[1].parent_assembly, 1);
    // Below 20 a nameless assembly takes the session name and every assembly is a root.
    EXPECT_EQ(m.m_assemblies[1].name(), row.version < 20 ? "Session" : "");
    EXPECT_EQ(m.m_assemblies[1].is_root(), row.version < 20);
    if (row.version >= 20) {
      EXPECT_EQ(a0.children()[0], (std::pair<int, bool>{1, true}));  // flag 5: an assembly
      EXPECT_EQ(a0.children()[1], (std::pair<int, bool>{0, false}));
    } else {
      // Before version 20 no child list is stored, so children follow from each component's parent
      // index. Component 0 names assembly 0, which gives it one child and part 1.
      EXPECT_EQ(a0.children()[0], (std::pair<int, bool>{0, false}));
      EXPECT_EQ(a0.part_indices(), (std::set<int>{1}));
    }
    EXPECT_EQ(a0.attributes().size(), row.version >= 34 ? 1u : 0u);
    EXPECT_EQ(a0.second_name(), row.version >= 46 ? "Top 2" : "");
    EXPECT_EQ(m.m_components[0].related_ids.size(), row.version >= 26 ? 1u : 0u);
  }
}

TEST(LegacyComponents, IndicesOutsideTheirListsFail) {
  for (const int version : {20, 55}) {  // "Top" inside its own child assembly
    SCOPED_TRACE(version);
    EXPECT_GT(read_components_bytes(write_components_section(version, 2, true), version, 2).result, 1000);
    // The same bytes without the cycle must pass, which ties the failure above to the cycle alone.
    EXPECT_EQ(read_components_bytes(write_components_section(version, 2), version, 2).result, -1);
  }
  {
    LegacyBytes b;  // a component placing part 2 of two parts
    b.i32(1);
    write_component(b, 13, 2, 0);
    EXPECT_GT(read_components_bytes(b.bytes, 13, 2).result, 1000);
  }
  {
    LegacyBytes b;  // parent assembly 3 of one assembly
    b.i32(1);
    // The parent index comes before the assembly count in the file, so it can be judged only after
    // the assemblies are known.
    write_component(b, 19, 0, 3);
    b.i32(1).narrow("A");
    for (int i = 0; i < 16; ++i) b.f64(0);
    EXPECT_GT(read_components_bytes(b.bytes, 19, 2).result, 1000);
  }
  {
    LegacyBytes b;  // a child component 4 of none
    b.i32(0).i32(1).narrow("A");
    for (int i = 0; i < 16; ++i) b.f64(0);
    // Root flag 1, then one child: index 4 with flag 0, a component. Two empty lists complete the
    // record, so the index is the only thing wrong.
    b.i32(1).i32(1).i32(4).i32(0).i32(0).i32(0);
    EXPECT_GT(read_components_bytes(b.bytes, 20, 2).result, 1000);
  }
  for (std::int32_t n : {-1, INT_MAX, 5000}) {
    LegacyBytes b;
    // A component count of 0 puts n in the place of the assembly count.
    b.i32(0).i32(n);
    EXPECT_GT(read_components_bytes(b.bytes, 55, 2).result, 1000) << n;
  }
}
