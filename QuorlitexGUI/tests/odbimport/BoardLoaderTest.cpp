// The board load: drill spans, dielectric neighbours, z placement, and whole written jobs
// loaded into board parts (slabs with copper, bores, the solder mask, components).

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <string>

#include "KestECAD/src/Board/EdaMeshData.h"
#include "KestECAD/tests/OdbSupport/OdbWholeJob.h"
#include "QuorlitexGUI/src/Standalone/GUI/odbimport/BoardLoader.h"
#include "QuorlitexGUI/src/Standalone/GUI/odbimport/OdbRecordConversion.h"
#include "QuorlitexGUI/tests/InlineObserver.h"
#include "QuorlitexGUI/tests/RecordingLogger.h"
#include "foundation/fileformats/Unzipper.h"
#include "foundation/tests/LimitedChild.h"
#include "foundation/text/TextUtils.h"

namespace quorlitex {
namespace {

using KestECADTest::OdbJobWriter;
// The largest index value, so no position in a layer list can equal it; the neighbour test expects
// it where a side has no dielectric.
constexpr std::size_t kNoLayer = ~std::size_t{0};

// The layer starts as part of the board and included, so a test switches off just what its case
// needs. The line is kept because a load error cites it, not the layer's index.
MatrixLayer matrix_layer(const char* name, std::uint8_t type, int line) {
  MatrixLayer layer;
  layer.name = QString::fromLatin1(name);
  layer.type = type;
  layer.line = line;
  layer.board = layer.include = true;
  return layer;
}

TEST(BoardLoader, DrillSpans) {
  const struct {
    const char* name;
    const char* start;
    const char* end;
    bool include;
    bool ok;
    // Left empty in the rows where no span may come out, either because the drill layer is not
    // included or because the call fails.
    std::vector<std::size_t> span;  // layer, start, end
  } cases[] = {
      {"no names: all layers", "", "", true, true, {4, 0, 4}},
      {"named", "top", "bottom", true, true, {4, 0, 2}},
      {"ignoring case, reversed", "BOTTOM", "Top", true, true, {4, 0, 2}},
      {"the last of two matches", "inner", "", true, true, {4, 3, 4}},
      {"not included", "top", "nowhere", false, true, {}},
      {"unknown end", "top", "nowhere", true, false, {}},
      {"unknown start", "nowhere", "", true, false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::ScopedRecordingLogger logger({L"Quorlitex"});
    ODBInternal state(nullptr, nullptr);
    // The drill layer sits at index 4. "inner" and "INNER" match each other since case is ignored,
    // so the start name "inner" fits indices 1 and 3 and the later one wins: the span is 3 to 4.
    // An empty start name stands for index 0, an empty end name for the last index, here the drill
    // layer itself.
    state.layers = {matrix_layer("top", 0, 1), matrix_layer("inner", 1, 2), matrix_layer("bottom", 0, 3),
                    matrix_layer("INNER", 8, 4), matrix_layer("drill", 6, 5)};
    state.layers[4].start_name = QString::fromLatin1(c.start);
    state.layers[4].end_name = QString::fromLatin1(c.end);
    // A layer that is not included is passed over before its names matter: the row with the end
    // name "nowhere" still returns true and yields no span.
    state.layers[4].include = c.include;
    std::vector<DrillSpan> spans;
    ASSERT_EQ(drill_spans(state, spans), c.ok);
    if (!c.ok) {
      EXPECT_EQ(logger->texts(), std::vector<std::wstring>{L"'/matrix/matrix' could not be loaded: error in line 5"});
      continue;
    }
    if (c.span.empty()) {
      EXPECT_TRUE(spans.empty());
      continue;
    }
    ASSERT_EQ(spans.size(), 1u);
    EXPECT_EQ((std::vector<std::size_t>{spans[0].layer, spans[0].start, spans[0].end}), c.span);
  }
}

TEST(BoardLoader, DielectricNeighbours) {
  ODBInternal state(nullptr, nullptr);
  // mask, signal, dielectric, other, signal, dielectric, silk, signal
  state.layers = {matrix_layer("sm", 5, 1), matrix_layer("s1", 0, 2), matrix_layer("d1", 1, 3),
                  matrix_layer("o", 8, 4),  matrix_layer("s2", 0, 5), matrix_layer("d2", 1, 6),
                  matrix_layer("ss", 3, 7), matrix_layer("s3", 0, 8)};
  // The result is keyed by layer index and holds the three signal layers (type 0) at 1, 4 and 7.
  // In each pair the first value is the dielectric found before the signal layer, the second the
  // one found after it.
  const auto n = dielectric_neighbours(state);
  ASSERT_EQ(n.size(), 3u);
  // The mask at index 0 is no dielectric, so the side before s1 stays empty, while d1 at index 2
  // follows directly.
  EXPECT_EQ(n.at(1), std::make_pair(kNoLayer, std::size_t{2}));
  // Walking back from index 4 passes the type 8 layer at 3 and reaches d1 at 2; walking forward
  // meets d2 at 5 at once.
  EXPECT_EQ(n.at(4), std::make_pair(std::size_t{2}, std::size_t{5}));  // Other is skipped
  // The silk screen at 6 ends the walk back before d2 at 5 is reached, and no layer follows s3.
  EXPECT_EQ(n.at(7), std::make_pair(kNoLayer, kNoLayer));              // silk screen between
}

TEST(BoardLoader, ZPlacement) {
  struct Part {
    std::uint8_t kind;
    double thickness;
  };
  // The parts run from the top of the board down, and z is the height of a slab's or mask's upper
  // face. Origin 0 puts z 0 on the top of the first slab, origin 1 on the bottom of the last: two
  // slabs of 0.8 then start at 1.6 and 0.8.
  const struct {
    const char* name;
    std::vector<Part> parts;
    std::int32_t origin;
    std::vector<double> z;
  } cases[] = {
      {"one slab, origin on top", {{1, 1.6}}, 0, {0}},
      {"one slab, origin at the bottom", {{1, 1.6}}, 1, {1.6}},
      {"two slabs", {{1, 0.8}, {1, 0.8}}, 1, {1.6, 0.8}},
      {"masks and silk screens",
       {{3, 0.01}, {5, 0.02}, {1, 1.6}, {5, 0.02}, {3, 0.01}},
       0,
       {0.03, 0.02, 0, -1.6, -1.62}},
      {"paste and components", {{4, 0.15}, {2, 1}, {1, 1.6}, {4, 0.15}, {2, 1}}, 0, {0.15, 0, 0, -1.6, -1.6}},
      {"no slab: all before", {{5, 0.02}, {3, 0.01}, {2, 1}}, 1, {0.02, 0.03, 0}},
  };
  // In the mask row the upper mask ends at 0.02 and the silk screen on it at 0.02 + 0.01 = 0.03;
  // below, the mask starts at -1.6 and the next silk screen at -1.6 - 0.02 = -1.62. Components
  // take no room in the stack and stay on the board face, at 0 or -1.6, even next to paste.
  // Without a slab the heights add up in list order, 0.02 and then 0.03, and origin 1 shifts
  // nothing.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<PcbPartDescription> parts;
    for (const Part& p : c.parts) {
      PcbPartDescription& d = parts.emplace_back();
      d.kind = p.kind;
      // Both fields get the same number, so the expected z holds whichever of them the placement
      // reads for a kind.
      d.thickness = d.height = p.thickness;
    }
    place_parts_in_z(parts, c.origin);
    for (std::size_t i = 0; i < parts.size(); ++i) EXPECT_NEAR(parts[i].z, c.z[i], 1e-12) << i;
  }
}

class BoardNoUnzipper final : public KestUtil::Unzipper {
 public:
  // The jobs in these tests are written as plain folders and have no archive to unpack, so an
  // empty answer is enough.
  std::optional<std::filesystem::path> unzip(const std::filesystem::path&) override { return std::nullopt; }
};

// A written job read, prepared, converted and loaded.
struct LoadedBoard {
  KestECAD::PreparedOdbJob prepared;
  // A copy of the prepared data that the state works on through its address. It is declared before
  // the state so that it is destroyed after it, and it must not move while the state exists.
  KestECAD::EdaMeshData eda;
  // Stays null when the job could not be prepared, so a test has to check that the job is complete
  // or loaded before it looks into the state.
  std::unique_ptr<ODBInternal> state;
  bool loaded = false;

  // The options dialog's answer: every layer as proposed, solder masks included.
  explicit LoadedBoard(const OdbJobWriter& writer, KestUtil::ProgressObserver* observer = nullptr,
                       const std::wstring& excluded = L"") {
    BoardNoUnzipper unzipper;
    prepared = KestECAD::load_odb_job(
        writer.root(), [](KestECAD::OdbImportOptions&) -> std::optional<std::uint32_t> { return 0; },
        [&excluded](KestECAD::OdbImportOptions& options) {
          // The exclusion comes after the solder mask rule, so a mask layer named as excluded
          // stays out although the line before has just switched it on.
          for (auto& layer : options.layer_options) {
            if (layer.type == KestECAD::OdbLayerType::SolderMask) layer.include = true;
            if (layer.name == excluded) layer.include = false;
          }
          return true;
        },
        KestECAD::make_odb_unzipper(unzipper), false);
    // Everything below needs the mesh data, which is dereferenced only once the job is known to be
    // complete. On this early return the state stays null and loaded stays false.
    if (!prepared.is_complete()) return;
    eda = *prepared.eda_mesh_data;
    state = std::make_unique<ODBInternal>(&eda, observer);
    // The records have to be in the state before load(), which builds the mesh from them.
    import_records(prepared, *state);
    loaded = state->load();
  }

  // Gives the first part of the type, or null if there is none. The pointer leads into the state's
  // mesh, so it is valid only as long as the board lives, and the state must not be null.
  const KestGeometry::KestPart* part(KestGeometry::KestPartType type) const {
    for (const auto& p : state->mesh.m_parts)
      if (p.type == type) return &p;
    return nullptr;
  }
};

// Starts inside out, with min above max, so the first vertex sets both limits on each axis. A mesh
// without live vertices leaves it that way, and comparisons with real sizes then fail.
struct Box {
  double min[3] = {DBL_MAX, DBL_MAX, DBL_MAX};
  double max[3] = {-DBL_MAX, -DBL_MAX, -DBL_MAX};
};

Box vertex_box(const KestGeometry::DequeMesh& mesh) {
  Box box;
  for (const auto& v : mesh.m_vertices) {
    // Deleted vertices can still sit in the container; counting one would stretch the box beyond
    // the visible shape.
    if (mesh.is_vertex_id_deleted(v.id)) continue;
    const double p[3] = {v.position.x, v.position.y, v.position.z};
    for (int k = 0; k < 3; ++k) {
      box.min[k] = std::min(box.min[k], p[k]);
      box.max[k] = std::max(box.max[k], p[k]);
    }
  }
  return box;
}

// Live up-facing faces at height z with the given attribute.
std::size_t faces_at(const KestGeometry::DequeMesh& mesh, double z, int attribute) {
  std::size_t n = 0;
  for (const auto& f : mesh.m_faces) {
    // Drops deleted faces, faces without an edge to read a height from, and side or down-facing
    // ones: a flat top has a normal z near 1, a wall near 0.
    if (mesh.is_face_id_deleted(f.id) || f.first == nullptr || f.normal.z < 0.9) continue;
    // One vertex is enough to tell the height, because the faces left at this point lie flat.
    if (std::fabs(f.first->origin->position.z - z) > 1e-9) continue;
    const auto* surface = mesh.surface_at(f.surface);
    // A face's own attribute wins over that of its surface. The value -1 means not set, and it is
    // also the result when the face has neither.
    const int a = f.attribute != -1 ? f.attribute : surface ? surface->attribute : -1;
    n += a == attribute ? 1 : 0;
  }
  return n;
}

TEST(BoardLoaderJob, ALayersOwnProfileOutlinesItsSlab) {
  // The top layer's own profile (100 x 80) outlines the slab below it; without it the step's
  // profile (40 x 30) does.
  for (const bool own_profile : {true, false}) {
    SCOPED_TRACE(own_profile);
    OdbJobWriter writer;
    KestECADTest::write_whole_job(writer);
    // The file has to go after the job is written and before LoadedBoard reads it; from then on
    // the step's profile is the one left for the slab.
    if (!own_profile) std::filesystem::remove(std::filesystem::path(writer.root()) / "steps/pcb/layers/top/profile");
    LoadedBoard board(writer);
    ASSERT_TRUE(board.loaded);
    const KestGeometry::KestPart* slab = board.part(KestGeometry::KestPartType::Ecad);
    ASSERT_NE(slab, nullptr);
    const Box box = vertex_box(slab->mesh);
    // Compares lengths and not positions, so the check holds wherever the profile's corner lies.
    EXPECT_NEAR(box.max[0] - box.min[0], own_profile ? 100 : 40, 1e-9);
    EXPECT_NEAR(box.max[1] - box.min[1], own_profile ? 80 : 30, 1e-9);
  }
}

TEST(BoardLoaderJob, TheWrittenJobBecomesBoardParts) {
  OdbJobWriter writer;
  KestECADTest::write_whole_job(writer);
  // Without the top layer's own profile the slab takes the step's 40 x 30 outline, which the sizes
  // below rely on.
  std::filesystem::remove(std::filesystem::path(writer.root()) / "steps/pcb/layers/top/profile");
  LoadedBoard board(writer);
  ASSERT_TRUE(board.prepared.is_complete());
  ASSERT_TRUE(board.loaded);
  const KestGeometry::KestMesh& mesh = board.state->mesh;
  EXPECT_EQ(mesh.m_name, "whole_job");
  EXPECT_EQ(board.state->assembly_nodes[0].name, "whole_job");

  // One slab 40 x 30 x 1.6 mm with its bottom at z 0 (the origin is the bottom face).
  const KestGeometry::KestPart* slab = board.part(KestGeometry::KestPartType::Ecad);
  ASSERT_NE(slab, nullptr);
  EXPECT_EQ(slab->tag, 100);
  const Box box = vertex_box(slab->mesh);
  EXPECT_NEAR(box.min[0], 0, 1e-9);
  EXPECT_NEAR(box.max[0], 40, 1e-9);
  EXPECT_NEAR(box.min[1], 0, 1e-9);
  EXPECT_NEAR(box.max[1], 30, 1e-9);
  EXPECT_NEAR(box.min[2], 0, 1e-9);
  EXPECT_NEAR(box.max[2], 1.6, 1e-9);
  ASSERT_EQ(board.eda.layers.size(), 1u);
  // The mesh data's layer refers to its slab by the index of the placed component, not by the
  // index of the part.
  EXPECT_EQ(board.eda.layers[0].component, static_cast<std::uint32_t>(slab->component_indices.at(0)));

  // Top copper lies on the slab's top face, the rest of that face is insulating.
  EXPECT_GT(faces_at(slab->mesh, 1.6, 0), 0u);
  EXPECT_GT(faces_at(slab->mesh, 1.6, 100), 0u);
  // The via's bore: a cylinder of diameter 0.3 mm through the slab.
  bool bore = false;
  for (const auto& s : slab->mesh.m_surfaces)
    bore |= s.type == KestGeometry::Cylinder && std::fabs(s.radius - 0.15) < 1e-6;
  // The surface stores a radius, so the 0.3 mm bore is looked for as 0.15. A single match sets the
  // flag, and the number of cylinders does not matter.
  EXPECT_TRUE(bore);

  // The solder mask lies on the slab's top face.
  const KestGeometry::KestPart* mask = board.part(KestGeometry::KestPartType::Ecad7);
  ASSERT_NE(mask, nullptr);
  const Box mask_box = vertex_box(mask->mesh);
  EXPECT_NEAR(mask_box.min[2], 1.6, 1e-9);
  // The mask is 0.01 thick, so it fills the range from 1.6 to 1.61 above the slab.
  EXPECT_NEAR(mask_box.max[2], 1.61, 1e-9);

  // One component part for R1 (body over pins) placed at the board's top face.
  std::size_t components = 0;
  for (const auto& p : mesh.m_parts) {
    if (p.type != KestGeometry::KestPartType::EcadComponent) continue;
    ++components;
    ASSERT_EQ(p.component_indices.size(), 1u);
    // The part holds an index into the mesh's placed components, and the matrix there carries the
    // position in its last column: 11 and 10 from the record "CMP 0 11 10 0 N R1", and 1.6 as the
    // height of the top face over the origin at the bottom.
    const KestMath::Matrix4x4& m = mesh.m_components[static_cast<std::size_t>(p.component_indices[0])].transformation;
    EXPECT_NEAR(m(0, 3), 11, 1e-9);
    EXPECT_NEAR(m(1, 3), 10, 1e-9);
    EXPECT_NEAR(m(2, 3), 1.6, 1e-9);
    EXPECT_FALSE(p.mesh.m_vertices.empty());
    // The pins (numbered by the package placement) under the body, from the board face up.
    std::set<int> nets;
    for (const auto& surface : p.mesh.m_surfaces)
      if (surface.net != -1) nets.insert(surface.net);
    // A surface net of -1 means none, so pin numbers are stored below it; the two pins of R1 show
    // up as -2 and -3.
    EXPECT_EQ(nets, (std::set<int>{-2, -3}));
    // The part's own mesh starts at z 0. Its height on the board comes from the matrix alone, so
    // adding 1.6 here as well would lift it twice.
    EXPECT_NEAR(vertex_box(p.mesh).min[2], 0.0, 1e-9);
  }
  EXPECT_EQ(components, 1u);
  EXPECT_EQ(board.state->plain_instances.size(), 1u);
  // The board's compact data and the copper surfaces of the nets.
  ASSERT_EQ(mesh.m_state3_meshes.count(0), 1u);
  EXPECT_FALSE(mesh.m_state3_meshes.at(0).faces.empty());
  ASSERT_EQ(board.eda.nets.size(), 2u);
  EXPECT_FALSE(board.eda.nets[0].pairs.empty());
  EXPECT_TRUE(board.state->problems.empty());
}

TEST(BoardLoaderJob, SignalPolarity) {
  // A negative layer is copper everywhere on the board outline except under its features.
  const struct {
    const char* polarity;
    int large_face;  // attribute of the top face's largest region
  } cases[] = {{"POSITIVE", 100}, {"NEGATIVE", 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.polarity);
    OdbJobWriter writer;
    KestECADTest::write_whole_job(writer);
    std::string matrix = KestECADTest::odb_whole_job_matrix(false);
    const std::string top = "NAME=top\nPOLARITY=POSITIVE";
    // If the writer's matrix text ever changes, find gives npos and replace throws, so the test
    // cannot quietly run with the polarity unchanged.
    matrix.replace(matrix.find(top), top.size(), std::string("NAME=top\nPOLARITY=") + c.polarity);
    // Replaces the matrix written with the whole job, which must happen before the board is
    // loaded.
    writer.write_file("/matrix/matrix", matrix);
    LoadedBoard board(writer);
    ASSERT_TRUE(board.loaded);
    const KestGeometry::KestPart* slab = board.part(KestGeometry::KestPartType::Ecad);
    ASSERT_NE(slab, nullptr);
    // The up-facing face at the top with the most inner loops is the board's rest.
    const KestGeometry::DequeFace* rest = nullptr;
    for (const auto& f : slab->mesh.m_faces) {
      if (slab->mesh.is_face_id_deleted(f.id) || f.first == nullptr || f.normal.z < 0.9) continue;
      if (std::fabs(f.first->origin->position.z - 1.6) > 1e-9) continue;
      // Each feature cut out of the board's rest leaves an inner loop in it, so the rest is told
      // by its loop count and not by its area. On a tie the face found first is kept.
      if (rest == nullptr || f.inner_loops.size() > rest->inner_loops.size()) rest = &f;
    }
    ASSERT_NE(rest, nullptr);
    const auto* surface = slab->mesh.surface_at(rest->surface);
    const int a = rest->attribute != -1 ? rest->attribute : surface->attribute;
    // With positive polarity the rest around the features is insulating, 100; with negative
    // polarity it is the copper itself, 0.
    EXPECT_EQ(a, c.large_face);
  }
}

// Down-facing faces at height z with the given attribute.
std::size_t faces_below(const KestGeometry::DequeMesh& mesh, double z, int attribute) {
  std::size_t n = 0;
  for (const auto& f : mesh.m_faces) {
    // The counterpart of faces_at for the underside: the normal has to point down, with z at -0.9
    // or less, so walls and top faces drop out.
    if (mesh.is_face_id_deleted(f.id) || f.first == nullptr || f.normal.z > -0.9) continue;
    if (std::fabs(f.first->origin->position.z - z) > 1e-9) continue;
    const auto* surface = mesh.surface_at(f.surface);
    const int a = f.attribute != -1 ? f.attribute : surface ? surface->attribute : -1;
    n += a == attribute ? 1 : 0;
  }
  return n;
}

TEST(BoardLoaderJob, AnExcludedSignalLayerLendsItsOutlineButNoCopper) {
  for (const bool excluded : {false, true}) {
    SCOPED_TRACE(excluded);
    OdbJobWriter writer;
    KestECADTest::write_whole_job(writer);
    // The exclusion goes through the options callback, so the layer stays in the job and in its
    // matrix and is merely not included.
    LoadedBoard board(writer, nullptr, excluded ? L"bottom" : L"");
    ASSERT_TRUE(board.loaded);
    const KestGeometry::KestPart* slab = board.part(KestGeometry::KestPartType::Ecad);
    ASSERT_NE(slab, nullptr);
    // Compares two truth values: copper at z 0, the slab's underside, has to be there exactly when
    // the layer is not excluded.
    EXPECT_EQ(faces_below(slab->mesh, 0.0, 0) > 0, !excluded);
    // Holds in both runs: the insulating underside proves that the slab is still closed at the
    // bottom when the layer gives no copper.
    EXPECT_GT(faces_below(slab->mesh, 0.0, 100), 0u);
  }
}

TEST(BoardLoaderJob, SolderMaskOpeningsOverAPad) {
  // An opening that encloses the pad loads; one whose edge crosses the pad's copper is more
  // than the board builder can stitch, and the load says so instead of failing silently.
  const struct {
    const char* name;
    // With UNITS=MM the symbol sizes are in micrometres. Around the centre 10.5, 10 the opening
    // r900 reaches 0.45 mm and clears the pad's corners, while r700 reaches 0.35 mm and cuts them.
    // The 700 square has the same half width, but its corners reach out further and so enclose the
    // pad.
    const char* mask;
    bool loaded;
  } cases[] = {
      {"square opening around the pad", "UNITS=MM\n$0 rect700x700\nP 10.5 10 0 P 0 0\n", true},
      {"round opening around the pad", "UNITS=MM\n$0 r900\nP 10.5 10 0 P 0 0\n", true},
      {"round opening cutting the pad's corners", "UNITS=MM\n$0 r700\nP 10.5 10 0 P 0 0\n", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::ScopedRecordingLogger logger({L"Quorlitex"});
    OdbJobWriter writer;
    KestECADTest::write_whole_job(writer);
    // Overwrites the mask features of the finished job, so it has to come after write_whole_job
    // and before the load.
    writer.write_layer_features("pcb", "smt", c.mask);
    LoadedBoard board(writer);
    ASSERT_TRUE(board.prepared.is_complete());
    EXPECT_EQ(board.loaded, c.loaded);
    if (c.loaded) {
      EXPECT_NE(board.part(KestGeometry::KestPartType::Ecad7), nullptr);
      // A good load must also be a silent one; a logged message fails the case even if the mask
      // part exists.
      EXPECT_TRUE(logger->texts().empty());
    } else {
      EXPECT_EQ(logger->texts(), std::vector<std::wstring>{
                                     L"The board could not be built: the horizontal faces of the layers could not be linked"});
    }
  }
}

TEST(BoardLoaderJob, CancellationStopsTheLoad) {
  OdbJobWriter writer;
  KestECADTest::write_whole_job(writer);
  testing::InlineObserver observer([](KestUtil::ProgressObserver&) {}, nullptr, true);
  // The observer is handed to the state and not to the reading of the job. That is why the job is
  // still complete and the cancellation shows in load().
  LoadedBoard board(writer, &observer);
  ASSERT_TRUE(board.prepared.is_complete());
  EXPECT_FALSE(board.loaded);
  // A cancelled load must leave no half-built parts behind in the mesh.
  EXPECT_TRUE(board.state->mesh.m_parts.empty());
}

TEST(BoardLoader, SelfCrossingOutlinesAreCountedAsProblems) {
  const auto outline = [](std::vector<KestMath::Vec2d> points) {
    KestECAD::Outline o;
    o.points = std::move(points);
    // The indices run parallel to the points, one for each, so both lists need the same length; -1
    // ties a point to no element.
    o.element_indices.assign(o.points.size(), -1);
    return o;
  };
  // The edges from (0,0) to (2,2) and from (2,0) to (0,2) cross at (1,1). The outline closes by
  // repeating its first point, as the square does.
  const KestECAD::Outline bow_tie = outline({{0, 0}, {2, 2}, {2, 0}, {0, 2}, {0, 0}});
  const KestECAD::Outline square = outline({{0, 0}, {0, 2}, {2, 2}, {2, 0}, {0, 0}});
  const struct {
    const char* name;
    KestECAD::OutlineList outlines;
    bool kept;
    const char* problem;
  } cases[] = {
      {"all cross", {bow_tie, bow_tie}, false,
       "Unrepairable polygon self-intersections detected on layer 'top': 2 features are missing!"},
      {"one crosses", {square, bow_tie}, true,
       "Unrepairable polygon self-intersections detected on layer 'top': 1 features are missing!"},
      {"none crosses", {square}, true, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ODBInternal state(nullptr, nullptr);
    // The clean-up removes outlines from the list it is given, so it works on a copy and leaves
    // the table as it is.
    KestECAD::OutlineList outlines = c.outlines;
    // The answer tells whether an outline is left, not whether all were good: a square next to a
    // bow tie still gives true, with one problem noted.
    EXPECT_EQ(clean_up_layer_outlines(state, outlines, QStringLiteral("top")), c.kept);
    EXPECT_EQ(outlines.empty(), !c.kept);
    if (c.problem == nullptr) {
      EXPECT_TRUE(state.problems.empty());
    } else {
      // The problems are a set of texts, with one text for the layer that carries the count: two
      // bow ties give a single entry saying 2.
      EXPECT_EQ(state.problems, std::set<QString>{QString::fromLatin1(c.problem)});
    }
  }
}

TEST(BoardLoaderJob, MirroredDefinitionsAreNamedApart) {
  const struct {
    const char* record;
    const char* name;
  } cases[] = {{"CMP 0 11 10 0 N R1", "RES0603"}, {"CMP 0 11 10 0 M R1", "RES0603_mirrored"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.record);
    OdbJobWriter writer;
    KestECADTest::write_whole_job(writer);
    std::string components = KestECADTest::odb_whole_job_components();
    const std::string record = "CMP 0 11 10 0 N R1";
    // Changes just the mirror letter of R1's record from N to M. Should the record's text change
    // in the writer, replace throws on npos and the test does not pass by accident.
    components.replace(components.find(record), record.size(), c.record);
    writer.write_file("/steps/pcb/layers/comp_+_top/components", components);
    LoadedBoard board(writer);
    ASSERT_TRUE(board.loaded);
    const KestGeometry::KestPart* part = board.part(KestGeometry::KestPartType::EcadComponent);
    ASSERT_NE(part, nullptr);
    // A mirrored package has a different shape and so needs a definition of its own; the suffix
    // keeps the two names apart.
    EXPECT_EQ(part->name, c.name);
  }
}

// Boards shaped to exhaust the stack, memory or time of the board load, each loaded whole in
// a child under 1 GiB of address space: the load ends in its error naming the file and line.
// The whole job's top layer (its features are named by the nets) with one more symbol
// (number 2) and more features after its own.
void write_top_with(OdbJobWriter& w, const std::string& symbol, const std::string& features) {
  std::string top = KestECADTest::odb_whole_job_top_features();
  // The symbol line goes in front of the first pad record, among the symbol lines. The extra
  // features go to the end, so the job's own features keep their places and the nets still name
  // the right ones.
  top.insert(top.find("P "), symbol);
  w.write_layer_features("pcb", "top", top + features);
}

// Thirty times the nesting allowed; StandardSymbols.UserSymbols nests 20,000 in memory.
constexpr int kChainDepth = 2000;

TEST(BoardLoaderJob, HostileBoardsEndInTheLoadErrorWithinOneGiB) {
  const struct {
    const char* what;
    std::function<void(OdbJobWriter&)> make;
    // The full text expected back from the child, so a further message or another outcome makes
    // the comparison fail.
    std::string answer;
  } cases[] = {
      {"user symbols nested 2,000 deep",
       [](OdbJobWriter& w) {
         for (int level = 0; level < kChainDepth; ++level) {
           const std::string inner = level + 1 == kChainDepth ? "r10" : "chain" + std::to_string(level + 1);
           w.write_file("/symbols/chain" + std::to_string(level) + "/features",
                        "UNITS=MM\n$0 " + inner + "\nP 0 0 0 P 0 0\n");
         }
         write_top_with(w, "$2 chain0\n", "P 10 10 2 P 0 0\n");
       },
       "'/symbols/chain63/features' could not be loaded: error in line 2"},
      {"10,000,000 pads: 1,000 of a symbol of 10,000",
       [](OdbJobWriter& w) {
         std::string grid = "UNITS=MM\n$0 r10\n";
         for (int i = 0; i < 10000; ++i) grid += "P " + std::to_string(i % 100) + " " + std::to_string(i / 100) + " 0 P 0 0\n";
         w.write_file("/symbols/grid/features", grid);
         std::string pads;
         for (int i = 0; i < 1000; ++i) pads += "P 0 " + std::to_string(i) + " 2 P 0 0\n";
         write_top_with(w, "$2 grid\n", pads);
       },
       // 99 copies and the top layer's own outlines leave room for 9,997 of the 100th.
       "'/symbols/grid/features' could not be loaded: error in line 10000"},
      {"a thermal symbol whose inner size exceeds the outer",
       [](OdbJobWriter& w) {
         write_top_with(w, "$2 ths1000x1200x45x4x100\n", "P 10 10 2 P 0 0\n");
       },
       "'/steps/pcb/layers/top/features' could not be loaded: error in line 5"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    OdbJobWriter writer;
    KestECADTest::write_whole_job(writer);
    c.make(writer);
    EXPECT_EQ(limited_child::result_within_one_gib([&] {
                // The logger is created inside the child, because messages recorded there stay in
                // the child's memory and reach the test only through the returned string.
                testing::ScopedRecordingLogger logger({L"Quorlitex"});
                LoadedBoard board(writer);
                // Keeps the outcomes apart: a job that could not be prepared and a board that
                // loaded each get their own words, and a failed load leaves the text empty so that
                // the answer is the log alone.
                std::string answer = !board.prepared.is_complete() ? "not prepared: " + KestUtil::wide_to_utf8(board.prepared.job.error)
                                     : board.loaded                ? "loaded"
                                                                   : "";
                // Messages are joined with "; ", so a second error after the expected one would
                // show up in the answer.
                for (const std::wstring& text : logger->texts()) answer += (answer.empty() ? "" : "; ") + KestUtil::wide_to_utf8(text);
                return answer;
              }),
              c.answer);
  }
}

}  // namespace
}  // namespace quorlitex
