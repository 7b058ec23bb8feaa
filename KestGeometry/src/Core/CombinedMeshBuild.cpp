/*
 * Turns a mesh's parts into one half-edge mesh in world space and converts that into the compact
 * form that state 3 stands for. Parts are first repaired in their own coordinates, then copied per
 * component into consecutive blocks of a mesh sized beforehand, with the stored state-3 meshes
 * behind them. Contacts are detected on the result, and a conflict may lead to a new assembly from
 * the same repaired parts. The finishing steps then clean, validate and convert it. Parts that
 * cannot be repaired are flagged in the mesh, and those flags decide which components get a block,
 * so preparation has to come before assembly.
 */
#include "KestGeometry/src/Core/CombinedMeshBuild.h"

#include <omp.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <exception>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "KestGeometry/src/BodyContact/BodyContact.h"
#include "KestGeometry/src/Core/KestMesh.h"
#include "KestGeometry/src/DequeMesh/Building/CombinationPreparation.h"
#include "KestGeometry/src/DequeMesh/DequeMesh.h"
#include "KestGeometry/src/DequeMesh/Display/DebugMeshHook.h"
#include "foundation/logging/Logger.h"
#include "foundation/math/IndexRange.h"
#include "foundation/text/TextUtils.h"
#include "foundation/threads/HelperThreads.h"
#include "foundation/threads/SideBySide.h"

namespace KestGeometry {

using KestUtil::is_index_of;

namespace {

const wchar_t* const kChannel = L"KestGeometry";
// Rounds of a part's preparation that may ask to go again before the part is given up.
constexpr int kPreparationRounds = 16;

// p transformed by a row-major matrix with the translation in the fourth column.
Vec3 transform_point(const KestMath::Transformation& m, const Vec3& p) {
  return {m[0] * p.x + m[1] * p.y + m[2] * p.z + m[3], m[4] * p.x + m[5] * p.y + m[6] * p.z + m[7],
          m[8] * p.x + m[9] * p.y + m[10] * p.z + m[11]};
}

// v transformed by the upper 3 x 3 block.
Vec3 transform_vector(const KestMath::Transformation& m, const Vec3& v) {
  return {m[0] * v.x + m[1] * v.y + m[2] * v.z, m[4] * v.x + m[5] * v.y + m[6] * v.z,
          m[8] * v.x + m[9] * v.y + m[10] * v.z};
}

// Expanded along the first row; a negative value means that the placement mirrors. Scaling x by -1
// alone gives -1.
double upper_determinant(const KestMath::Transformation& m) {
  return m[0] * (m[5] * m[10] - m[6] * m[9]) - m[1] * (m[4] * m[10] - m[6] * m[8]) +
         m[2] * (m[4] * m[9] - m[5] * m[8]);
}

// Normalised, or unchanged with a warning line when shorter than 1e-10.
Vec3 checked_unit(Vec3 n) {
  // Stops a vector without a usable direction from being divided by almost zero. A NaN length
  // fails this comparison and goes on to normalize; finish_steps replaces NaN normals later.
  if (n.length() < 1e-10) {
    std::cout << " WARNING!! Currupt normal!" << std::endl;
    return n;
  }
  n.normalize();
  return n;
}

// Decides whether component c gets a block in the combined mesh. The part index is checked first
// because the tests below use it to reach the part.
bool is_included(const KestMesh& mesh, int c) {
  const int part = mesh.m_components[static_cast<std::size_t>(c)].part_index;
  if (!is_index_of(part, mesh.m_parts)) return false;
  return !mesh.m_parts[static_cast<std::size_t>(part)].is_ecad() &&
         !mesh.is_component_excluded(c) && !mesh.IsPartInvalid(part) && !mesh.IsSheetPart(part);
}

// Flags the part and all components in its list, so that is_included turns them down from here on.
// The flagging does not depend on a logger being present.
void give_up_part(KestMesh& mesh, int i) {
  const KestPart& part = mesh.m_parts[static_cast<std::size_t>(i)];
  if (KestUtil::Logger* logger = KestUtil::get_logger()) {
    logger->log_warning(kChannel, L"Part " + KestUtil::utf8_to_wide(part.name) +
                                      L" becomes invalid after pre-processing and will be excluded!");
  }
  mesh.m_invalid_parts.insert(i);
  mesh.m_excluded_components.insert(part.component_indices.begin(), part.component_indices.end());
}

// Element offsets of one block of the combined mesh.
struct Offsets {
  // Counted in elements, not bytes. assemble_combined_mesh uses the same record for the totals and
  // for the start of the next block.
  std::size_t vertex = 0;
  std::size_t halfedge = 0;
  std::size_t face = 0;
  std::size_t surface = 0;
};

// Copies one pre-processed part mesh into its block as component c.
class ComponentBlock {
 public:
  // The initialisers build on one another in member order: component, part, world matrix, then
  // what is derived from the matrix. The component's part index must be valid, which is_included
  // has checked. The scale is the length of the first column, so a uniform scaling by 2 turns a
  // radius of 3 into 6.
  ComponentBlock(KestMesh& mesh, const DequeMesh& source, DequeMesh& combined, int c,
                 const Offsets& at)
      : m_p(source), m_out(combined), m_c(c), m_at(at),
        m_component(mesh.m_components[static_cast<std::size_t>(c)]),
        m_part(mesh.m_parts[static_cast<std::size_t>(m_component.part_index)]),
        m_w(mesh.component_world_transformation(c)), m_n(m_w.normal_matrix()),
        m_scale(m_w.column0_length()), m_mirrored(upper_determinant(m_w) < 0.0) {}

  // Surfaces must go before faces: copy_surfaces empties the face sets that copy_faces fills. The
  // links between vertices, halfedges and faces need nothing but addresses, which exist since the
  // resize.
  void copy() {
    copy_surfaces();
    copy_vertices();
    copy_halfedges();
    copy_faces();
    for (const SpecialElectricEdge& e : m_p.m_special_electric_edges) {
      // The edge takes this block's component in place of the one stored with the source, and its
      // halfedge id moves by the block's start.
      m_out.m_special_electric_edges.insert(
          SpecialElectricEdge(static_cast<int>(m_at.halfedge) + e.halfedge_id, m_c, e.surface_tag));
    }
  }

 private:
  // Finds the counterpart by id, not by address, so ids in the source must equal positions in its
  // container. The target may still be unfilled. Null and out-of-range ids give null.
  DequeHalfedge* halfedge(const DequeHalfedge* h) const {
    if (h == nullptr || !is_index_of(h->id, m_p.m_halfedges)) return nullptr;
    return &m_out.m_halfedges[m_at.halfedge + static_cast<std::size_t>(h->id)];
  }
  DequeVertex* vertex(const DequeVertex* v) const {
    if (v == nullptr || !is_index_of(v->id, m_p.m_vertices)) return nullptr;
    return &m_out.m_vertices[m_at.vertex + static_cast<std::size_t>(v->id)];
  }

  void copy_surfaces() {
    for (std::size_t j = 0; j < m_p.m_surfaces.size(); ++j) {
      const std::size_t k = m_at.surface + j;
      BrepSurfaceData& s = m_out.m_surfaces[k];
      s = m_p.m_surfaces[j];
      s.origin = transform_point(m_w, s.origin);
      // Mirrored blocks also run their halfedge loops backwards, see copy_halfedges; the axis and
      // the flag are turned before the normal matrix is applied.
      if (m_mirrored) {
        s.axis = -s.axis;
        s.reversed = !s.reversed;
      }
      // An axis shorter than 1e-10 has no direction to normalise and stays as it is.
      if (s.axis.squared_length() >= 1e-20) {
        s.axis = transform_vector(m_n, s.axis);
        s.axis.normalize();
      }
      s.radius *= m_scale;
      s.second_radius *= m_scale;
      // The copied set holds face ids of the source mesh; copy_faces enters the combined ids.
      s.faces.clear();
      s.index = static_cast<int>(k);
      // Such a part's working mesh comes from build_special_geometry and not from a copy of the
      // part's mesh, so no index into the part's own surfaces is kept.
      if (m_part.has_replaceable_geometry()) s.local_index = -1;
      s.part = m_component.part_index;
      s.component = m_c;
    }
  }

  void copy_vertices() {
    for (std::size_t j = 0; j < m_p.m_vertices.size(); ++j) {
      const DequeVertex& v = m_p.m_vertices[j];
      DequeVertex& out = m_out.m_vertices[m_at.vertex + j];
      out.position = transform_point(m_w, v.position);
      out.id = static_cast<int>(m_at.vertex + j);
      const DequeHalfedge* h = v.halfedge;
      // After the reversal the halfedge that used to end at the vertex starts there. In a loop AB,
      // BC, CA the vertex A had AB; mirrored, CA runs from A to C and takes its place.
      if (m_mirrored && h != nullptr) h = h->prev;
      out.halfedge = halfedge(h);
      // The box is in world coordinates and was reset by assemble_combined_mesh before the blocks
      // were copied.
      m_component.bounding_box.extend(out.position);
    }
  }

  void copy_halfedges() {
    for (std::size_t j = 0; j < m_p.m_halfedges.size(); ++j) {
      const DequeHalfedge& h = m_p.m_halfedges[j];
      DequeHalfedge& out = m_out.m_halfedges[m_at.halfedge + j];
      out.id = static_cast<int>(m_at.halfedge + j);
      out.face = h.face != nullptr && is_index_of(h.face->id, m_p.m_faces)
                     ? &m_out.m_faces[m_at.face + static_cast<std::size_t>(h.face->id)]
                     : nullptr;
      // Twins stay twins in a mirrored block, because both halves of the edge are reversed.
      out.twin = halfedge(h.twin);
      out.generator = h.generator;
      // Mirroring turns the loops round: next and prev change places and the origin becomes the
      // old end point, which is the origin of the old next. AB followed by BC becomes BA, reached
      // from CB.
      if (m_mirrored) {
        out.next = halfedge(h.prev);
        out.prev = halfedge(h.next);
        out.origin = h.next != nullptr ? vertex(h.next->origin) : nullptr;
      } else {
        out.next = halfedge(h.next);
        out.prev = halfedge(h.prev);
        out.origin = vertex(h.origin);
      }
      for (const int r : h.related) out.related.insert(r + static_cast<int>(m_at.halfedge));
    }
  }

  void copy_faces() {
    for (std::size_t j = 0; j < m_p.m_faces.size(); ++j) {
      const DequeFace& f = m_p.m_faces[j];
      DequeFace& out = m_out.m_faces[m_at.face + j];
      out.id = static_cast<int>(m_at.face + j);
      m_component.related_ids.insert(out.id);
      // The face and its surface refer to each other, so the new id also goes into the surface's
      // set. A face without a valid surface keeps -1 and takes the part's tag.
      if (is_index_of(f.surface, m_p.m_surfaces)) {
        out.surface = static_cast<int>(m_at.surface) + f.surface;
        m_out.m_surfaces[static_cast<std::size_t>(out.surface)].faces.insert(out.id);
        const int a = m_p.m_surfaces[static_cast<std::size_t>(f.surface)].attribute;
        // A negative surface attribute means that the part's tag applies. With tag 7, an attribute
        // of -1 gives 7 and an attribute of 3 stays 3.
        out.attribute = a < 0 ? m_part.tag : a;
      } else {
        out.surface = -1;
        out.attribute = m_part.tag;
      }
      out.normal = checked_unit(transform_vector(m_n, f.normal));
      out.part = m_component.part_index;
      out.component = m_c;
      out.surface_type = f.surface_type;
      out.first = halfedge(f.first);
      out.inner_loops.clear();
      for (const DequeHalfedge* h : f.inner_loops) out.inner_loops.push_back(halfedge(h));
      // Partners lie in the same source mesh, so the block's start is added; any negative value
      // becomes -1.
      out.partner = f.partner >= 0 ? static_cast<int>(m_at.face) + f.partner : -1;
    }
  }

  const DequeMesh& m_p;
  DequeMesh& m_out;
  int m_c;
  Offsets m_at;
  // Not const: copying extends this component's bounding box and fills its related ids.
  KestComponent& m_component;
  const KestPart& m_part;
  KestMath::Transformation m_w;
  KestMath::Transformation m_n;
  double m_scale;
  bool m_mirrored;
};

// Copies one stored state-3 mesh into its block, placed by F.
void copy_state3_block(KestMesh& mesh, const PointerlessState3Mesh& s3,
                       const KestMath::Transformation& f, DequeMesh& out, const Offsets& at) {
  // Stored indices are positions within s3, so adding the block's start gives the combined
  // position: halfedge 5 of a block starting at 100 becomes 105. Surfaces come first because the
  // faces register with them, and vertices come last because they read the component of a finished
  // face.
  const int vo = static_cast<int>(at.vertex);
  const int ho = static_cast<int>(at.halfedge);
  const int fo = static_cast<int>(at.face);
  const int so = static_cast<int>(at.surface);
  // Links outside the stored halfedges, such as -1, become null.
  auto hp = [&](int id) -> DequeHalfedge* {
    return is_index_of(id, s3.halfedges) ? &out.m_halfedges[static_cast<std::size_t>(ho + id)]
                                         : nullptr;
  };
  for (std::size_t j = 0; j < s3.surfaces.size(); ++j) {
    BrepSurfaceData& s = out.m_surfaces[at.surface + j];
    s = s3.surfaces[j];
    s.origin = transform_point(f, s.origin);
    s.axis = transform_vector(f, s.axis);
    s.axis.normalize();
    s.faces.clear();
    s.index = static_cast<int>(at.surface + j);
  }
  for (std::size_t j = 0; j < s3.halfedges.size(); ++j) {
    const PointerlessEdgeWithNeighbors& h = s3.halfedges[j];
    DequeHalfedge& o = out.m_halfedges[at.halfedge + j];
    o.id = ho + static_cast<int>(j);
    o.origin = is_index_of(h.origin, s3.vertices)
                   ? &out.m_vertices[static_cast<std::size_t>(vo + h.origin)]
                   : nullptr;
    o.twin = hp(h.twin);
    o.next = hp(h.next);
    o.prev = hp(h.prev);
    o.face = is_index_of(h.face, s3.faces) ? &out.m_faces[static_cast<std::size_t>(fo + h.face)]
                                           : nullptr;
    o.generator = h.generator;
    // The end of a related halfedge is the origin of its next one, and it is recorded as a partner
    // of this halfedge's origin. If r = 8 has next 9, whose origin is 4, and the vertices start at
    // 100, vertex 104 is entered.
    for (const int r : h.related) {
      if (!is_index_of(r, s3.halfedges)) continue;
      const int end = s3.halfedges[static_cast<std::size_t>(r)].next;
      if (o.origin != nullptr && is_index_of(end, s3.halfedges)) {
        const int v = s3.halfedges[static_cast<std::size_t>(end)].origin;
        if (is_index_of(v, s3.vertices)) o.origin->partners.insert(vo + v);
      }
      o.related.insert(ho + r);
    }
  }
  for (std::size_t j = 0; j < s3.faces.size(); ++j) {
    const PointerlessFaceWithNeighbor& face = s3.faces[j];
    DequeFace& o = out.m_faces[at.face + j];
    o.id = fo + static_cast<int>(j);
    o.first = hp(face.first);
    o.inner_loops.clear();
    for (const int h : face.inner_loops) o.inner_loops.push_back(hp(h));
    o.normal = checked_unit(transform_vector(f, face.normal));
    o.surface = is_index_of(face.surface, s3.surfaces) ? so + face.surface : -1;
    if (o.surface >= 0) out.m_surfaces[static_cast<std::size_t>(o.surface)].faces.insert(o.id);
    o.attribute = face.attribute;
    // Component and part are indices into the whole mesh, not into s3, so no offset is added.
    o.component = face.component;
    o.part = face.part;
    o.surface_type = face.surface_type;
    o.partner = face.partner >= 0 ? fo + face.partner : -1;
    // Faces with a partner are left out of their component's related ids.
    if (face.partner < 0 && is_index_of(face.component, mesh.m_components)) {
      mesh.m_components[static_cast<std::size_t>(face.component)].related_ids.insert(o.id);
    }
  }
  for (std::size_t j = 0; j < s3.vertices.size(); ++j) {
    const PointerlessVertex& v = s3.vertices[j];
    DequeVertex& o = out.m_vertices[at.vertex + j];
    o.id = vo + static_cast<int>(j);
    o.position = transform_point(f, v.position);
    o.halfedge = hp(v.halfedge);
    // A stored mesh can hold several components, so the vertex finds its own through the face of
    // its halfedge. A vertex without such a face extends no box.
    if (o.halfedge != nullptr && o.halfedge->face != nullptr &&
        is_index_of(o.halfedge->face->component, mesh.m_components)) {
      mesh.m_components[static_cast<std::size_t>(o.halfedge->face->component)]
          .bounding_box.extend(o.position);
    }
  }
  // Unlike in ComponentBlock, the stored component index is kept, since s3 already names
  // components of the mesh.
  for (const SpecialElectricEdge& e : s3.special_electric_edges) {
    out.m_special_electric_edges.insert(
        SpecialElectricEdge(ho + e.halfedge_id, e.component_index, e.surface_tag));
  }
}

}  // namespace

namespace {

// How preparing one part came out, before anything of it reaches the mesh.
enum class PartStep { Skipped, Prepared, GivenUp, Refused, Cancelled };

// Prepares part k into `working` (left empty for a part that is not processed) from the mesh
// as it is, changing nothing but `working`.
PartStep prepare_alone(const KestMesh& mesh, std::size_t k, DequeMesh& working, CancelFlag cancel) {
  const int i = static_cast<int>(k);
  const KestPart& part = mesh.m_parts[k];
  // A skipped part leaves `working` empty and adds no elements if its entry is used in the
  // assembly.
  if (part.mesh.m_faces.empty() || mesh.IsPartInvalid(i) ||
      mesh.are_all_part_components_excluded(i)) {
    return PartStep::Skipped;
  }
  if (part.is_ecad()) return PartStep::Skipped;
  if (part.has_replaceable_geometry()) {
    part.build_special_geometry(working);
    return PartStep::Prepared;
  }
  // Each round starts again from a fresh copy of the part's stored mesh, never from the elements
  // the round before has changed.
  for (int round = 0;; ++round) {
    // The first round needs no check, because the callers look at the flag just before they start
    // a part.
    if (round > 0 && is_cancelled(cancel)) return PartStep::Cancelled;
    working.release_editing_data();
    DequeMesh::assign_copy(part.mesh, working);
    working.remove_dangling_spikes();
    working.classify_face_surfaces();
    working.remove_sliver_faces();
    if (!working.validate_faces_against_surfaces()) return PartStep::Refused;
    // Negative means failure, 0 means settled and positive asks for another round. With a limit of
    // 16, a positive result in round 15, the sixteenth, gives the part up.
    const int rc = prepare_for_combination(working);
    // A part that never settles is given up like one that fails.
    const bool failed = rc < 0 || working.m_faces.empty() ||
                        (rc > 0 && round + 1 >= kPreparationRounds);
    if (failed) return PartStep::GivenUp;
    if (rc <= 0) return PartStep::Prepared;
  }
}

// Applies the step of part k to the mesh. False when the pre-processing stops there:
// cancelled, or the part's faces failed their surfaces (the faulty part is then put into the
// mesh so that it can be inspected; the mesh is not ready for the engines).
bool apply_step(KestMesh& mesh, std::size_t k, PartStep step, DequeMesh& working) {
  const int i = static_cast<int>(k);
  switch (step) {
    case PartStep::GivenUp:
      // A part that is already invalid is neither logged nor flagged a second time.
      if (!mesh.IsPartInvalid(i)) give_up_part(mesh, i);
      return true;
    case PartStep::Refused:
      working.triangulate_into_mesh(mesh);
      mesh.set_current_state(2);
      return false;
    case PartStep::Cancelled:
      return false;
    // Skipped and Prepared leave nothing to do in the mesh.
    default:
      return true;
  }
}

// Decides and applies in one go, for parts handled in part order on the calling thread.
bool prepare_part(KestMesh& mesh, std::size_t k, DequeMesh& working, CancelFlag cancel) {
  return apply_step(mesh, k, prepare_alone(mesh, k, working, cancel), working);
}

// Parts up to this many faces are prepared side by side, each on one thread; larger ones in
// part order afterwards, where their own loops may share out.
constexpr std::size_t kSideBySideFaces = 4096;

// Part k's step taken ahead, with what it read of the mesh to decide whether to run at all.
struct StepAhead {
  // Stays false for large parts, after a cancellation and for parts passed over behind a refused
  // one; preprocess_parts_unkept prepares those itself if it gets that far.
  bool taken = false;
  bool invalid = false;
  bool excluded = false;
  PartStep step = PartStep::Skipped;
  std::unique_ptr<DequeMesh> refused;  // the working mesh of a refused part
};

// The steps of the small parts, taken side by side on the helper threads: a part's step reads
// only its own part and its own flags in the mesh, so it comes out as it would in part order
// unless those flags changed by then, which the caller checks. Nothing is taken once
// cancelled, nor beyond the first refused part.
std::vector<StepAhead> steps_ahead(const KestMesh& mesh, CancelFlag cancel) {
  const std::size_t n = mesh.m_parts.size();
  std::vector<StepAhead> ahead(n);
  std::vector<std::size_t> small;
  for (std::size_t k = 0; k < n; ++k)
    if (mesh.m_parts[k].mesh.m_faces.size() <= kSideBySideFaces) small.push_back(k);
  const std::size_t threads = std::max<std::size_t>(1, std::thread::hardware_concurrency());
  // Asks for at least two small parts per chunk. Eight threads and six small parts give three
  // chunks; three small parts give one, which is not worth sharing out, so the caller does
  // everything.
  const std::size_t chunks = std::min(threads, small.size() / 2);
  if (chunks < 2) return ahead;
  std::atomic<std::size_t> next{0};
  // Starts at n, which is above every part index, so nothing is passed over until a part is
  // refused.
  std::atomic<std::size_t> first_refused{n};
  KestUtil::side_by_side(chunks, [&](std::size_t) {
    // One thread per part: the parts already have the processors.
    const int saved_threads = omp_get_max_threads();
    // The OpenMP setting belongs to the thread running this chunk, which is why it is put back at
    // the end.
    omp_set_num_threads(1);
    for (;;) {
      // The increment hands a part to exactly one chunk. Relaxed order is enough because the
      // counter publishes no other data.
      const std::size_t t = next.fetch_add(1, std::memory_order_relaxed);
      if (t >= small.size() || is_cancelled(cancel)) break;
      const std::size_t k = small[t];
      // The caller stops at the first refused part, so later ones would be wasted work. Earlier
      // ones are still needed, since one of them may be refused too.
      if (k > first_refused.load(std::memory_order_relaxed)) continue;
      // No lock is needed: entry k is written by the one chunk that drew part k, and the caller
      // reads after side_by_side.
      StepAhead& a = ahead[k];
      // Noted before the step runs, so that the caller can tell whether the step was decided on
      // flags that still hold.
      a.invalid = mesh.IsPartInvalid(static_cast<int>(k));
      a.excluded = mesh.are_all_part_components_excluded(static_cast<int>(k));
      DequeMesh working;
      a.step = prepare_alone(mesh, k, working, cancel);
      if (a.step == PartStep::Cancelled) break;
      if (a.step == PartStep::Refused) {
        // Kept because apply_step puts the refused part into the mesh; the other working meshes
        // are dropped here and nothing but their step survives.
        a.refused = std::make_unique<DequeMesh>(std::move(working));
        std::size_t seen = first_refused.load();
        // Lowers the shared minimum. A failed exchange reloads `seen`, so parts 4 and 6 refused at
        // the same time leave 4, whichever thread comes first.
        while (k < seen && !first_refused.compare_exchange_weak(seen, k)) {
        }
      }
      a.taken = true;
    }
    omp_set_num_threads(saved_threads);
  });
  return ahead;
}

}  // namespace

// Gives one working mesh per part, at the part's index. The entry of a given-up part may still
// hold elements, but its flags keep its components out of the assembly. No result means cancelled
// or refused.
std::optional<std::deque<DequeMesh>> preprocess_parts(KestMesh& mesh, CancelFlag cancel) {
  std::deque<DequeMesh> result(mesh.m_parts.size());
  for (std::size_t k = 0; k < mesh.m_parts.size(); ++k) {
    if (is_cancelled(cancel)) return std::nullopt;
    if (!prepare_part(mesh, k, result[k], cancel)) return std::nullopt;
  }
  return result;
}

// Runs the same preparation for its effect on the mesh alone, the flags and a refused part's
// faces, and keeps no working mesh. Steps taken ahead are applied strictly in part order.
bool preprocess_parts_unkept(KestMesh& mesh, CancelFlag cancel) {
  std::vector<StepAhead> ahead = steps_ahead(mesh, cancel);
  for (std::size_t k = 0; k < mesh.m_parts.size(); ++k) {
    if (is_cancelled(cancel)) return false;
    const int i = static_cast<int>(k);
    StepAhead& a = ahead[k];
    // A step counts only if the part's flags are what they were when it was taken. If the part was
    // not excluded then but is now, it is prepared anew below.
    if (a.taken && a.invalid == mesh.IsPartInvalid(i) &&
        a.excluded == mesh.are_all_part_components_excluded(i)) {
      // A refused step is the one case in which apply_step reads the mesh, so an empty one serves
      // for the rest.
      DequeMesh none;
      if (!apply_step(mesh, k, a.step, a.refused ? *a.refused : none)) return false;
      continue;
    }
    // Each working mesh goes before the next part is prepared; the last one is freed on a
    // helper while the caller goes on. It is held by pointer, so that handing it over moves no
    // mesh (a moved mesh binds every cylinder frame to its surfaces again).
    auto working = std::make_unique<DequeMesh>();
    if (!prepare_part(mesh, k, *working, cancel)) return false;
    if (k + 1 == mesh.m_parts.size()) KestUtil::destroy_on_helper(std::move(working));
  }
  return true;
}

// Has to run after assemble_combined_mesh, which sets the boxes. A component whose part index is
// out of range keeps the default values of the two board flags.
NonContactPairs non_contact_pairs(const KestMesh& mesh) {
  std::vector<NonContactPairs::Component> components(mesh.m_components.size());
  for (std::size_t i = 0; i < components.size(); ++i) {
    NonContactPairs::Component& c = components[i];
    c.box = mesh.m_components[i].bounding_box;
    c.records = !mesh.is_component_excluded(static_cast<int>(i));
    const int p = mesh.m_components[i].part_index;
    if (is_index_of(p, mesh.m_parts)) {
      const KestPart& part = mesh.m_parts[static_cast<std::size_t>(p)];
      c.ecad_component = part.type == KestPartType::EcadComponent;
      c.board = part.is_ecad();
    }
  }
  return NonContactPairs(std::move(components));
}

// Works in two passes: the first adds up the sizes, the second fills the blocks. All containers
// get their full size in between because the elements point at each other, also at ones not filled
// yet, and growing later could move them.
bool assemble_combined_mesh(KestMesh& mesh, const std::deque<DequeMesh>& parts,
                            DequeMesh& combined) {
  combined.release_editing_data();
  // Checked before any component is changed, since the key is used as an assembly index further
  // down.
  for (const auto& entry : mesh.m_state3_meshes) {
    if (!is_index_of(entry.first, mesh.m_assemblies)) return false;
  }
  Offsets total;
  std::vector<int> included;
  for (std::size_t c = 0; c < mesh.m_components.size(); ++c) {
    KestComponent& component = mesh.m_components[c];
    // Done for components left out as well, so that nothing remains of an earlier assembly.
    component.related_ids.clear();
    component.bounding_box = KestMath::BoundingBox();
    if (!is_included(mesh, static_cast<int>(c)) ||
        !is_index_of(component.part_index, parts)) {
      continue;
    }
    included.push_back(static_cast<int>(c));
    const DequeMesh& p = parts[static_cast<std::size_t>(component.part_index)];
    total.vertex += p.m_vertices.size();
    total.halfedge += p.m_halfedges.size();
    total.face += p.m_faces.size();
    total.surface += p.m_surfaces.size();
  }
  for (const auto& entry : mesh.m_state3_meshes) {
    total.vertex += entry.second.vertices.size();
    total.halfedge += entry.second.halfedges.size();
    total.face += entry.second.faces.size();
    total.surface += entry.second.surfaces.size();
  }
  // With two components of an 8-vertex part and a stored mesh of 20 vertices the size is 36, and
  // the blocks start at 0, 8 and 16.
  combined.m_vertices.resize(total.vertex);
  combined.m_halfedges.resize(total.halfedge);
  combined.m_faces.resize(total.face);
  combined.m_surfaces.resize(total.surface);

  Offsets at;
  for (const int c : included) {
    const DequeMesh& p =
        parts[static_cast<std::size_t>(mesh.m_components[static_cast<std::size_t>(c)].part_index)];
    ComponentBlock(mesh, p, combined, c, at).copy();
    at.vertex += p.m_vertices.size();
    at.halfedge += p.m_halfedges.size();
    at.face += p.m_faces.size();
    at.surface += p.m_surfaces.size();
  }
  // Must come before the stored meshes are copied, because copy_state3_block takes the face
  // attributes as they stand.
  refresh_pointerless_attributes(mesh);
  for (const auto& [key, s3] : mesh.m_state3_meshes) {
    copy_state3_block(mesh, s3, mesh.m_assemblies[static_cast<std::size_t>(key)].transformation(),
                      combined, at);
    at.vertex += s3.vertices.size();
    at.halfedge += s3.halfedges.size();
    at.face += s3.faces.size();
    at.surface += s3.surfaces.size();
  }
  combined.m_initialized = true;
  combined.m_state = 2;
  // Left until all blocks are in place, when the surfaces have their world origin and axis.
  combined.build_missing_surface_frames();
  return true;
}

// Carries the current attributes of the part surfaces into the stored meshes, whose own copies may
// be out of date. Surfaces without a valid part or local index, such as -1, keep what they have.
void refresh_pointerless_attributes(KestMesh& mesh) {
  for (auto& entry : mesh.m_state3_meshes) {
    PointerlessState3Mesh& s3 = entry.second;
    for (BrepSurfaceData& s : s3.surfaces) {
      if (!is_index_of(s.part, mesh.m_parts)) continue;
      const KestPart& part = mesh.m_parts[static_cast<std::size_t>(s.part)];
      if (!is_index_of(s.local_index, part.mesh.m_surfaces)) continue;
      int a = part.mesh.m_surfaces[static_cast<std::size_t>(s.local_index)].attribute;
      // The surface has no attribute of its own and takes the part's tag.
      if (a == -1) a = part.tag;
      s.attribute = a;
      for (const int f : s.faces) {
        if (is_index_of(f, s3.faces)) s3.faces[static_cast<std::size_t>(f)].attribute = a;
      }
    }
  }
}

namespace {

// Freeform surfaces lose their slivers, cones, spheres and tori their coplanar face pairs.
int clean_curved_surfaces(DequeMesh& combined, CancelFlag cancel) {
  for (std::size_t k = 0; k < combined.m_surfaces.size(); ++k) {
    if (is_cancelled(cancel)) return -1;
    const int type = combined.m_surfaces[k].type;
    // Types below 3 are not treated here; 3 to 5 get the merge and higher ones the sliver
    // collapse.
    if (type < 3) continue;
    if (type <= 5) {
      combined.merge_coplanar_faces(static_cast<int>(k), 0.9999999);
    } else if (combined.collapse_freeform_slivers(static_cast<int>(k)) != 0) {
      return 51001;
    }
  }
  return 0;
}

// Returns 0, a step's own code (50800, 50900 or 51001) or -1 for cancellation and the remaining
// failures. State 3 is set as the very last step, so an early return never announces a finished
// mesh.
int finish_steps(KestMesh& mesh, DequeMesh& combined, CancelFlag cancel) {
  if (!combined.delete_unreferenced_stuff() || is_cancelled(cancel)) return -1;
  if (!combined.merge_cylinder_regions()) return 50800;
  if (is_cancelled(cancel)) return -1;
  if (const int rc = clean_curved_surfaces(combined, cancel); rc != 0) return rc;
  for (DequeFace& f : combined.m_faces) {
    combined.remove_two_edge_face(f);
    // NaN would spread into whatever is computed from the normal, so a fixed unit vector takes its
    // place.
    if (std::isnan(f.normal.x) || std::isnan(f.normal.y) || std::isnan(f.normal.z)) {
      f.normal = Vec3(1, 0, 0);
    }
  }
  combined.refresh_related_links();
  // Taken before the loop, so faces appended during partitioning are not visited themselves.
  const std::size_t face_count = combined.m_faces.size();
  for (std::size_t k = 0; k < face_count; ++k) {
    // A face with 49 inner loops is left alone, one with 50 is partitioned.
    if (combined.m_faces[k].inner_loops.size() < 50) continue;
    if (partition_face(static_cast<int>(k), combined, 50, 0) != 0) {
      quorlitex::show_debug_mesh(combined);
      return -1;
    }
  }
  combined.close_relation_groups();
  combined.delete_unreferenced_stuff();
  // Validation comes before the conversion, so a faulty mesh never reaches the compact form.
  if (combined.validate() != 0) {
    // The faulty mesh can be inspected; the mesh is not ready for the engines.
    combined.triangulate_into_mesh(mesh);
    mesh.set_current_state(2);
    return -1;
  }
  if (combined.convert_into_compact_mesh(mesh) != 0) return 50900;
  if (is_cancelled(cancel)) return -1;
  mesh.refresh_bounds_and_edge_fans(cancel);
  mesh.set_current_state(3);
  return 0;
}

}  // namespace

// Exceptions derived from std::exception become -1 here without a log line; build_combined_mesh
// logs just those that reach it.
int finish_combined_mesh(KestMesh& mesh, DequeMesh& combined, CancelFlag cancel) {
  try {
    return finish_steps(mesh, combined, cancel);
  } catch (const std::exception&) {
    return -1;
  }
}

namespace {

void log_build_stop(const std::wstring& reason) {
  if (KestUtil::Logger* logger = KestUtil::get_logger()) {
    logger->log_error(kChannel, L"Combined mesh build stopped: " + reason);
  }
}

// Places the parts, detects the contacts (again after a conflict, when allowed) and finishes.
int combine_and_finish(KestMesh& mesh, CancelFlag cancel, bool retry_on_conflict,
                       const ContactDetection& detect) {
  // Goes first because the working meshes are copied from the part meshes afterwards, and
  // copy_faces reads the attributes from those copies.
  mesh.apply_surface_attributes();
  // The parts are prepared once; all attempts below assemble from the same unchanged result.
  const std::optional<std::deque<DequeMesh>> parts = preprocess_parts(mesh, cancel);
  if (!parts) return -1;
  // One object for every attempt: a rebuild empties its elements but keeps the pairs that
  // failed before, so that the next attempt refuses them.
  DequeMesh combined;
  for (int attempt = 1;; ++attempt) {
    if (!assemble_combined_mesh(mesh, *parts, combined)) return -1;
    combined.demote_deviating_cylinder_faces();
    // Taken anew in each attempt, as the assembly has just reset and refilled the boxes.
    const NonContactPairs separated = non_contact_pairs(mesh);
    const ContactPairTable table(combined, mesh);
    // Drops what a conflicting attempt may have entered before detection fills the list again.
    for (KestComponent& c : mesh.m_components) c.related_components.clear();
    const int rc = detect(cancel, combined, table, separated, &mesh.m_components);
    if (rc == 0) break;
    // 1 reports a conflict, the one result worth another attempt; other values end the build.
    if (rc != 1 || !retry_on_conflict || is_cancelled(cancel)) return -1;
    // Attempts count from 1, so with a limit of 3 the third conflict would end the build.
    if (attempt >= kContactAttempts) {
      if (KestUtil::Logger* logger = KestUtil::get_logger()) {
        logger->log_warning(kChannel, L"Contact detection still in conflict after " +
                                          std::to_wstring(attempt) + L" attempts");
      }
      return -1;
    }
  }
  return finish_combined_mesh(mesh, combined, cancel);
}

}  // namespace

// The result starts at -1, so an exception of any type counts as a failure and does not leave this
// function.
int build_combined_mesh(KestMesh& mesh, CancelFlag cancel, bool retry_on_conflict,
                        const ContactDetection& detect) {
  int rc = -1;
  try {
    rc = combine_and_finish(mesh, cancel, retry_on_conflict, detect);
  } catch (const std::exception& e) {
    log_build_stop(KestUtil::utf8_to_wide(e.what()));
  } catch (...) {
    log_build_stop(L"unknown error");
  }
  // Whatever a failed build converted is for inspection only.
  if (rc != 0 && mesh.current_state() > 2) mesh.set_current_state(2);
  return rc;
}

int KestMesh::build_combined_mesh(CancelFlag cancel, bool retry_on_conflict) {
  // The qualified name is needed because the member function hides the free one of the same name.
  return KestGeometry::build_combined_mesh(*this, cancel, retry_on_conflict,
                                           detect_body_contacts);
}

}  // namespace KestGeometry
