/*
 * Decides for a path whether it counts as clearance, creepage, inner or outer, which context
 * judges it, its lowest CTI and the conductors it passes. An index from mesh elements to nets is
 * built once per classifier and then only read. The path's segments become records that name the
 * face they run over, and the records are folded into one classification. Batches can be
 * classified ahead: prepare comes first, then classify_ahead, and classify takes over those
 * results as long as the final paths match them in order.
 */
#include "QuorlitexCore/src/Results/PathClassification.h"

#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <exception>
#include <limits>
#include <stdexcept>

#include "QuorlitexCore/src/Board/BoardFaceLabel.h"
#include "QuorlitexCore/src/Session/Session.h"
#include "electrics/src/Configurations/Config.h"
#include "electrics/src/Entities/ElectricNet.h"
#include "electrics/src/Requirements/Context.h"
#include "foundation/math/IndexRange.h"
#include "foundation/threads/ParallelFor.h"

namespace QuorlitexCore {

namespace {

using KestElectrics::DecodedPrimitive;
using KestElectrics::ElectricEntityId;
using KestElectrics::EncodedPrimitive;
using KestElectrics::PrimitiveKind;
using KestGeometry::kest_Face;
using KestGeometry::kest_Halfedge;
using KestGeometry::kest_Vertex;
using KestGeometry::KestMesh;
using KestGeometry::Vec3;

// About 2.2e-16 per coordinate, so points match when their coordinates are practically equal, not
// merely close.
constexpr double kPointTolerance = 0x1p-52;
// Compared with dot products of unit vectors: a direction may tilt out of a face by about 1e-5
// radians and still count as staying in it.
constexpr double kDirectionTolerance = 1e-5;
// The largest value serves as "none yet", so that std::min can gather the lowest CTI without a
// special first case.
constexpr std::int32_t kNoCti = std::numeric_limits<std::int32_t>::max();
constexpr std::uint8_t kNotEvaluated = 4;

bool same_point(const Vec3& a, const Vec3& b) {
  return std::fabs(a.x - b.x) <= kPointTolerance && std::fabs(a.y - b.y) <= kPointTolerance &&
         std::fabs(a.z - b.z) <= kPointTolerance;
}

using KestUtil::is_index_of;

// Calls f for the half-edges of the loop starting at `start`, in order, until f returns true;
// returns the half-edge it stopped at, or null.
template <class F>
const kest_Halfedge* find_in_loop(const kest_Halfedge* start, F&& f) {
  const kest_Halfedge* h = start;
  // The step limit ends the walk on a damaged loop that never comes back to its start; a null next
  // ends it as well.
  for (int step = 0; h != nullptr && step < KestGeometry::kCompactLoopStepLimit; ++step) {
    if (f(*h)) return h;
    h = h->next;
    // Tested after the advance, because h equals start on the first step too.
    if (h == start) return nullptr;
  }
  return nullptr;
}

// Calls f for every half-edge of the loop starting at `start`.
template <class F>
void for_each_in_loop(const kest_Halfedge* start, F&& f) {
  find_in_loop(start, [&](const kest_Halfedge& h) {
    f(h);
    return false;
  });
}

// Calls f with the outer loop's start, then with the inner loops' starts, until f returns
// true; returns whether it did.
template <class F>
bool any_loop_start(const kest_Face& face, const KestMesh& mesh, F&& f) {
  if (f(face.halfedge)) return true;
  if (!face.has_inner_loops()) return false;
  const auto it = mesh.m_related_halfedges_2.find(face.id);
  if (it == mesh.m_related_halfedges_2.end()) return false;
  for (const kest_Halfedge* start : it->second) {
    if (f(start)) return true;
  }
  return false;
}

const kest_Face* face_at(const KestMesh& mesh, int index) {
  return is_index_of(index, mesh.m_faces) ? &mesh.m_faces[static_cast<std::size_t>(index)] : nullptr;
}

// Does no range check, so the index must come from the mesh itself. A value of 0 is treated below
// as a conductor's face.
std::int32_t cti_of(const KestMesh& mesh, int face) { return mesh.m_faces[static_cast<std::size_t>(face)].attribute; }

// The board id of a board layer body; none for any other part.
std::optional<int> layer_board(const KestMesh& mesh, int part) {
  if (!is_index_of(part, mesh.m_parts)) return std::nullopt;
  const KestGeometry::KestPart& p = mesh.m_parts[static_cast<std::size_t>(part)];
  if (p.type != KestGeometry::KestPartType::Ecad) return std::nullopt;
  // This number is matched against the board_id of the board contexts, so both must use the same
  // numbering.
  return p.import_root;
}

// Points away from the face for a loop running counter-clockwise about the normal. An edge along
// +x with normal +z gives x × z = -y, while the face lies on the +y side.
Vec3 outward(const kest_Halfedge& h, const Vec3& normal) { return Vec3::cross(h.direction(), normal).normalized(); }

// Whether the fan, if any, holds h.
bool fan_holds(const KestGeometry::EdgeFan* fan, const kest_Halfedge* h) {
  return fan != nullptr && std::find(fan->begin(), fan->end(), h) != fan->end();
}

// The first half-edge of the face's loops, outer loop first, that matches.
template <class Match>
const kest_Halfedge* find_in_loops(const kest_Face& face, const KestMesh& mesh, Match&& match) {
  const kest_Halfedge* found = nullptr;
  any_loop_start(face, mesh, [&](const kest_Halfedge* start) {
    found = find_in_loop(start, match);
    return found != nullptr;
  });
  return found;
}

// The first loop half-edge that lies on the edge of half-edge e: e itself, its twin, or an edge
// of the fans of e and of its twin. The fans are looked up once.
const kest_Halfedge* loop_edge(const kest_Face& face, const KestMesh& mesh, std::uint32_t halfedge) {
  const kest_Halfedge& e = mesh.m_halfedges[halfedge];
  const KestGeometry::EdgeFan* own = e.edge_fan != -1 ? mesh.edge_fan(e.edge_fan) : nullptr;
  // The twin's fan is fetched only when it differs from the edge's own, which avoids searching one
  // fan twice.
  const KestGeometry::EdgeFan* twins =
      e.twin && e.twin->edge_fan != -1 && e.twin->edge_fan != e.edge_fan ? mesh.edge_fan(e.twin->edge_fan) : nullptr;
  return find_in_loops(face, mesh, [&](const kest_Halfedge& h) {
    return &h == &e || &h == e.twin || h.twin == &e || fan_holds(own, &h) || fan_holds(own, h.twin) ||
           fan_holds(twins, &h) || fan_holds(twins, h.twin);
  });
}

// The first loop half-edge that starts at the vertex or at one coincident with it. The
// coincident vertices are looked up once.
const kest_Halfedge* loop_corner(const kest_Face& face, const KestMesh& mesh, std::uint32_t vertex) {
  const kest_Vertex& v = mesh.m_vertices[vertex];
  const std::vector<kest_Vertex*>* related = nullptr;
  if (v.has_related_vertices()) {
    const auto it = mesh.m_related_vertices.find(v.id);
    if (it != mesh.m_related_vertices.end()) related = &it->second;
  }
  return find_in_loops(face, mesh, [&](const kest_Halfedge& h) {
    return h.origin == &v ||
           (related != nullptr && std::find(related->begin(), related->end(), h.origin) != related->end());
  });
}

// Whether direction v leaves the face at the corner where loop half-edge h starts.
bool leaves_at_corner(const kest_Halfedge& h, const Vec3& normal, const Vec3& v) {
  const Vec3 n_prev = outward(*h.prev, normal);
  const Vec3 n_this = outward(h, normal);
  const bool a = Vec3::dot(v, n_prev) > kDirectionTolerance;
  const bool b = Vec3::dot(v, n_this) > kDirectionTolerance;
  // The sign tells the two corner shapes apart. On a square, an edge along +x followed by one
  // along +y has n_this = +x, so the product is 1: the corner is convex and crossing either edge
  // leaves the face. If the next edge runs along -y, the product is -1: the corner is reflex and a
  // direction leaves only when it is outside both edges.
  if (Vec3::dot(n_this, h.prev->direction()) <= 0.0) return a && b;
  return a || b;
}

std::optional<std::wstring> face_label(const Session& session, int face) {
  // Without board layers there is nothing to label, which spares the lookup for plain models.
  if (session.m_eda_mesh_data.layers.empty()) return std::nullopt;
  const kest_Face* f = face_at(session.m_model, face);
  if (!f) return std::nullopt;
  try {
    if (auto title = board_face_label(session.m_eda_mesh_data, *f, session.m_model)) return title->label;
  } catch (const std::out_of_range&) {
    // A face without a placed component carries no label.
  }
  return std::nullopt;
}

std::optional<std::wstring> first_label(const Session& session, const std::vector<int>& faces) {
  for (const int face : faces) {
    if (auto label = face_label(session, face)) return label;
  }
  return std::nullopt;
}

// Relies on nets_at returning its nets in ascending order; -1 stands for no net.
ElectricEntityId smallest(const std::vector<ElectricEntityId>& nets) { return nets.empty() ? -1 : nets.front(); }

PathConductor end_conductor(const PathClassifier& c, EncodedPrimitive primitive) {
  PathConductor conductor{smallest(c.index.nets_at(primitive)), std::nullopt};
  if (!c.session->m_eda_mesh_data.layers.empty()) {
    conductor.pcb_layer =
        first_label(*c.session, get_all_face_ids(primitive, c.session->m_model, c.index.virtual_nets()));
  }
  return conductor;
}

// Whether every conductor's net is evaluated as a target of the context.
bool all_targets(const PathClassifier& c, const KestElectrics::Context& context,
                 const std::vector<PathConductor>& conductors) {
  for (const PathConductor& conductor : conductors) {
    // A conductor without a known net (-1) fails here, so one such conductor is enough to deny the
    // path its board context.
    if (!is_index_of(conductor.entity, *c.nets)) return false;
    const auto& net = (*c.nets)[static_cast<std::size_t>(conductor.entity)];
    if (!context.is_target(net.evaluation_id())) return false;
  }
  return true;
}

}  // namespace

// --- contexts ---

EcadContextTable EcadContextTable::of(const KestElectrics::Config& config) {
  EcadContextTable table;
  for (const KestElectrics::Context& context : config.contexts_const()) {
    if (context.type() == KestElectrics::Context::Ecad) {
      if (const auto board = context.board_id()) table.boards.emplace(*board, context.uid());
    } else if (context.type() == KestElectrics::Context::StandardTable) {
      // With several standard tables the last one in the configuration's order is kept.
      table.standard = context.uid();
    }
  }
  return table;
}

// Finding nothing is an ordinary answer: segment_kind then goes on to its next case.
std::optional<KestElectrics::ContextUid> EcadContextTable::board_context(int board) const {
  const auto it = boards.find(board);
  if (it == boards.end()) return std::nullopt;
  return it->second;
}

// --- net element index ---

NetElementIndex::NetElementIndex(const KestMesh& mesh, const std::vector<KestElectrics::ElectricNet>& nets)
    : m_mesh(&mesh), m_nets(&nets), m_virtual_nets(KestElectrics::VirtualNetRanges::of_nets(nets)) {
  // Besides the face itself, the edges and corners of its outer and inner loops are recorded, so a
  // path that merely touches the border of a conductor still finds its net.
  const auto record_face_loops = [&](const kest_Face& face, ElectricEntityId id, Collected& out) {
    out.faces.emplace_back(face.id, id);
    any_loop_start(face, mesh, [&](const kest_Halfedge* start) {
      for_each_in_loop(start, [&](const kest_Halfedge& h) { record_halfedge(h, id, out); });
      return false;
    });
  };
  const auto record_net = [&](std::size_t n, Collected& out) {
    const auto id = static_cast<ElectricEntityId>(n);
    for (const int face : nets[n].KestFaces()) {
      const kest_Face* f = face_at(mesh, face);
      if (!f) continue;
      f->for_face_and_partner(mesh, [&](const kest_Face& g) { record_face_loops(g, id, out); });
    }
    // A net can also own edges directly, without a face. Indices outside the mesh are skipped, as
    // for faces.
    for (const int halfedge : nets[n].ElectricEdges()) {
      if (is_index_of(halfedge, mesh.m_halfedges))
        record_halfedge(mesh.m_halfedges[static_cast<std::size_t>(halfedge)], id, out);
    }
  };
  // The lists are sorted and made unique at the end, so the nets may be collected in any
  // order: each thread collects a run of nets into a part of its own.
  const auto count = static_cast<std::int64_t>(nets.size());
  const bool together = count >= 64 && omp_get_max_threads() > 1;
  // One part per thread that may run. The num_threads clause below uses the same size, which keeps
  // omp_get_thread_num() inside the vector.
  std::vector<Collected> parts(together ? static_cast<std::size_t>(omp_get_max_threads()) : 1);
  std::exception_ptr failure;
#pragma omp parallel num_threads(static_cast<int>(parts.size())) if (together)
  {
    Collected& out = parts[static_cast<std::size_t>(omp_get_thread_num())];
#pragma omp for schedule(static)
    for (std::int64_t n = 0; n < count; ++n) {
      // An exception must not leave an OpenMP region, or the program ends. One is kept, whichever
      // thread stores it first, and rethrown after the loop.
      try {
        record_net(static_cast<std::size_t>(n), out);
      } catch (...) {
#pragma omp critical(net_element_index_failure)
        if (!failure) failure = std::current_exception();
      }
    }
  }
  if (failure) std::rethrow_exception(failure);
  const auto join = [&](Links Collected::*list, Links& into) {
    std::size_t total = 0;
    for (const Collected& part : parts) total += (part.*list).size();
    into.reserve(total);
    for (Collected& part : parts) {
      into.insert(into.end(), (part.*list).begin(), (part.*list).end());
      // Swapping with an empty list frees a part's memory as soon as it is copied, which keeps the
      // peak lower than clearing all parts at the end.
      Links().swap(part.*list);
    }
  };
  join(&Collected::faces, m_faces);
  join(&Collected::halfedges, m_halfedges);
  join(&Collected::vertices, m_vertices);
#pragma omp parallel sections if (together)
  {
#pragma omp section
    // The three lists share no data, so they can be sorted side by side.
    sort_unique(m_faces);
#pragma omp section
    sort_unique(m_halfedges);
#pragma omp section
    sort_unique(m_vertices);
  }
  m_faces.shrink_to_fit();
  m_halfedges.shrink_to_fit();
  m_vertices.shrink_to_fit();
}

void NetElementIndex::record_vertex(const kest_Vertex& v, ElectricEntityId net, Collected& out) const {
  // The net is stored under the coincident vertices too, so a lookup needs no search for related
  // vertices whichever copy a path names.
  out.vertices.emplace_back(v.id, net);
  if (!v.has_related_vertices()) return;
  const auto it = m_mesh->m_related_vertices.find(v.id);
  if (it == m_mesh->m_related_vertices.end()) return;
  for (const kest_Vertex* w : it->second) {
    if (w) out.vertices.emplace_back(w->id, net);
  }
}

void NetElementIndex::record_halfedge(const kest_Halfedge& h, ElectricEntityId net, Collected& out) const {
  Links& halfedges = out.halfedges;
  // Runs for the half-edge and for its twin. Recording the origin of both covers the two end
  // points of the edge. Related half-edges and those of the fan are added with their twins, so the
  // same geometric edge finds the net from any of these ids.
  const auto side = [&](const kest_Halfedge& e) {
    halfedges.emplace_back(e.id, net);
    if (e.origin) record_vertex(*e.origin, net, out);
    const auto related = m_mesh->m_related_halfedges.find(e.id);
    if (related != m_mesh->m_related_halfedges.end()) {
      for (const kest_Halfedge* r : related->second) {
        if (!r) continue;
        halfedges.emplace_back(r->id, net);
        if (r->twin) halfedges.emplace_back(r->twin->id, net);
      }
    }
    if (const KestGeometry::EdgeFan* fan = m_mesh->edge_fan(e.edge_fan)) {
      for (const kest_Halfedge* g : *fan) {
        if (!g) continue;
        halfedges.emplace_back(g->id, net);
        if (g->twin) halfedges.emplace_back(g->twin->id, net);
      }
    }
  };
  side(h);
  if (h.twin) side(*h.twin);
}

void NetElementIndex::sort_unique(Links& links) {
  if (links.size() < 2) return;
  const auto [low, high] = std::minmax_element(links.begin(), links.end(),
                                               [](const auto& a, const auto& b) { return a.first < b.first; });
  const std::int64_t first = low->first;
  // Computed in 64 bits, since the difference of two int ids can exceed the range of int.
  const auto range = static_cast<std::uint64_t>(std::int64_t{high->first} - first) + 1;
  // Counting needs memory for the whole id range, so it is used when that range is small beside
  // the list. For 1000 links the bound is 4 * 1000 + 4096 = 8096: a range of 5000 is counted, one
  // of 9000 is sorted by comparison.
  if (range > 4 * links.size() + 4096) {
    std::sort(links.begin(), links.end());
    links.erase(std::unique(links.begin(), links.end()), links.end());
    return;
  }
  // Elements span a narrow range: count them into their places, then sort each element's few
  // nets. Same order as sorting the pairs.
  std::vector<std::uint32_t> ends(static_cast<std::size_t>(range) + 1, 0);
  const auto slot = [first](int element) { return static_cast<std::size_t>(element - first); };
  // Counts are stored one place further on, so the running sum turns ends[e] into the start of
  // element e. Links (5,2), (7,1), (5,0) give counts 0, 2, 0, 1 and sums 0, 2, 2, 3.
  for (const auto& link : links) ++ends[slot(link.first) + 1];
  for (std::size_t e = 1; e < ends.size(); ++e) ends[e] += ends[e - 1];
  Links placed(links.size());
  // Placing a link advances its element's start, so afterwards ends[e] is the end of element e. In
  // the example the list becomes (5,2), (5,0), (7,1) and ends begins 2, 2, 3.
  for (const auto& link : links) placed[ends[slot(link.first)]++] = link;
  std::size_t kept = 0;
  std::size_t begin = 0;
  for (std::size_t e = 0; e + 1 < ends.size(); ++e) {
    const std::size_t end = ends[e];
    if (end - begin > 1) std::sort(placed.begin() + std::ptrdiff_t(begin), placed.begin() + std::ptrdiff_t(end));
    for (std::size_t i = begin; i < end; ++i) {
      // Compacts in place. Writing never overtakes reading, as kept is at most i, so placed[i - 1]
      // still holds its sorted value when it is compared.
      if (i == begin || placed[i] != placed[i - 1]) placed[kept++] = placed[i];
    }
    begin = end;
  }
  placed.resize(kept);
  links.swap(placed);
}

void NetElementIndex::append(const Links& links, int element, std::vector<ElectricEntityId>& out) {
  // The smallest int as net sorts before any real pair of the element, so the search lands on its
  // first link. This needs the sorted lists that the constructor leaves behind.
  auto it = std::lower_bound(links.begin(), links.end(), std::make_pair(element, std::numeric_limits<int>::min()));
  for (; it != links.end() && it->first == element; ++it) out.push_back(it->second);
}

std::vector<ElectricEntityId> NetElementIndex::nets_at(EncodedPrimitive primitive) const {
  // The result is ascending and free of repeats, which net_between and smallest depend on. A
  // virtual net's decoded index is the net itself, and a primitive of another kind gives an empty
  // list.
  const DecodedPrimitive p = KestElectrics::primitive_kind(primitive, *m_mesh, m_virtual_nets);
  std::vector<ElectricEntityId> nets;
  const int index = static_cast<int>(p.index);
  switch (p.kind) {
    case PrimitiveKind::Vertex: append(m_vertices, index, nets); break;
    case PrimitiveKind::Edge: append(m_halfedges, index, nets); break;
    case PrimitiveKind::Face: append(m_faces, index, nets); break;
    case PrimitiveKind::VirtualNet: nets.push_back(index); break;
    default: break;
  }
  return nets;
}

ElectricEntityId NetElementIndex::net_between(EncodedPrimitive a, EncodedPrimitive b) const {
  const std::vector<ElectricEntityId> at_a = nets_at(a);
  const std::vector<ElectricEntityId> at_b = nets_at(b);
  // A net present at both ends comes first, and the smallest one wins because at_a is ascending.
  // With nets {2, 5, 9} and {5, 9} the answer is 5.
  for (const ElectricEntityId net : at_a) {
    if (std::binary_search(at_b.begin(), at_b.end(), net)) return net;
  }
  const auto not_evaluated = [&](ElectricEntityId net) {
    return is_index_of(net, *m_nets) && (*m_nets)[static_cast<std::size_t>(net)].type_flag() == kNotEvaluated;
  };
  // With no common net, one whose type flag matches kNotEvaluated is preferred, at a before b.
  // Failing that, the smallest net at a is taken, then the smallest at b, else -1.
  for (const auto* list : {&at_a, &at_b}) {
    const auto it = std::find_if(list->begin(), list->end(), not_evaluated);
    if (it != list->end()) return *it;
  }
  if (!at_a.empty()) return at_a.front();
  return smallest(at_b);
}

// --- faces and segments ---

std::vector<int> get_all_face_ids(EncodedPrimitive primitive, const KestMesh& mesh,
                                  const KestElectrics::VirtualNetRanges& nets) {
  const DecodedPrimitive p = KestElectrics::primitive_kind(primitive, mesh, nets);
  std::vector<int> faces;
  // A face's id is its position: no need to touch the face itself.
  const kest_Face* first = mesh.m_faces.data();
  // Taking the difference of addresses works as long as the visited faces are elements of
  // mesh.m_faces, not copies.
  const auto add = [&](const kest_Face& f) { faces.push_back(static_cast<int>(&f - first)); };
  switch (p.kind) {
    case PrimitiveKind::Vertex: mesh.m_vertices[p.index].for_each_adjacent_face(mesh, add); break;
    case PrimitiveKind::Edge: mesh.m_halfedges[p.index].for_each_adjacent_face(mesh, add); break;
    case PrimitiveKind::Face: mesh.m_faces[p.index].for_face_and_partner(mesh, add); break;
    default: break;
  }
  // segment_records intersects two of these lists with std::set_intersection, which requires them
  // sorted. A virtual net yields an empty list.
  std::sort(faces.begin(), faces.end());
  faces.erase(std::unique(faces.begin(), faces.end()), faces.end());
  return faces;
}

bool segment_leaves_face(const KestMesh& mesh, const KestElectrics::VirtualNetRanges& nets,
                         const KestElectrics::PathSegment& segment, const kest_Face& face) {
  const DecodedPrimitive a = KestElectrics::primitive_kind(segment.start_primitive, mesh, nets);
  const DecodedPrimitive b = KestElectrics::primitive_kind(segment.end_primitive, mesh, nets);
  // Both ends on one primitive give no crossing to test, so the segment counts as staying.
  if (a == b) return false;
  const Vec3 p = (segment.end - segment.start).normalized();
  const Vec3& normal = face.normal;
  using K = PrimitiveKind;
  if (a.kind == K::Edge && b.kind == K::Edge) {
    const kest_Halfedge* hs = loop_edge(face, mesh, a.index);
    const kest_Halfedge* he = loop_edge(face, mesh, b.index);
    // An end that is not found on the face's loops gives no evidence of leaving, so the answer is
    // false here and in the cases below.
    if (!hs || !he) return false;
    // The start is tested along the segment and the end against it. From the bottom edge of a
    // square (outward -y) straight up to the top edge (outward +y), both products are -1 and the
    // segment stays inside. A segment going down from the bottom edge gives +1 and leaves.
    return Vec3::dot(outward(*hs, normal), p) > kDirectionTolerance ||
           Vec3::dot(outward(*he, normal), -p) > kDirectionTolerance;
  }
  if ((a.kind == K::Vertex && b.kind == K::Edge) || (a.kind == K::Edge && b.kind == K::Vertex)) {
    const bool edge_first = a.kind == K::Edge;
    const DecodedPrimitive& edge = edge_first ? a : b;
    const DecodedPrimitive& vertex = edge_first ? b : a;
    // Turning the direction to run from edge to vertex lets one test serve both orders of the
    // ends.
    const Vec3 q = edge_first ? p : -p;  // from the edge end towards the vertex end
    const kest_Halfedge* he = loop_edge(face, mesh, edge.index);
    const kest_Halfedge* hv = loop_corner(face, mesh, vertex.index);
    if (!he || !hv) return false;
    if (Vec3::dot(outward(*he, normal), q) > kDirectionTolerance) return true;
    return leaves_at_corner(*hv, normal, -q);
  }
  if (a.kind == K::Vertex && b.kind == K::Vertex) {
    const kest_Halfedge* hs = loop_corner(face, mesh, a.index);
    const kest_Halfedge* he = loop_corner(face, mesh, b.index);
    if (!hs || !he) return false;
    return leaves_at_corner(*hs, normal, p) || leaves_at_corner(*he, normal, -p);
  }
  // Ends inside a face and virtual nets have no border to compare with, so they never count as
  // leaving.
  return false;
}

PathKindAndContext segment_kind(const kest_Face* face, const KestMesh& mesh, const EcadContextTable& table) {
  const PathKindAndContext fallback{kPathCreepage, table.standard};
  if (!face) return fallback;
  const std::optional<int> own = layer_board(mesh, face->part);
  const kest_Face* partner = face->has_partner() ? face_at(mesh, face->partner) : nullptr;
  if (partner) {
    const std::optional<int> other = layer_board(mesh, partner->part);
    // Board layers on both sides of the touching faces make the segment inner; a layer on one side
    // makes it outer. A board without a context in the table is passed over, so an inner case can
    // still end as outer on its own board, or as creepage under the standard table.
    if (own && other) {
      if (const auto context = table.board_context(*other)) return {kPathInner, context};
    }
    if (own) {
      if (const auto context = table.board_context(*own)) return {kPathOuter, context};
    }
    if (other) {
      if (const auto context = table.board_context(*other)) return {kPathOuter, context};
    }
    return fallback;
  }
  if (own) {
    if (const auto context = table.board_context(*own)) return {kPathOuter, context};
  }
  return fallback;
}

std::vector<SegmentRecord> segment_records(const std::vector<KestElectrics::PathSegment>& segments,
                                           const KestMesh& mesh, const KestElectrics::VirtualNetRanges& nets,
                                           const EcadContextTable& table) {
  std::vector<SegmentRecord> records;
  std::vector<int> common;
  for (const KestElectrics::PathSegment& segment : segments) {
    // A segment of no length on one primitive is dropped before it can open a gap, since its
    // neighbours still meet at the same point.
    if (segment.start_primitive == segment.end_primitive && same_point(segment.start, segment.end)) continue;
    SegmentRecord record;
    record.start_faces = get_all_face_ids(segment.start_primitive, mesh, nets);
    record.end_faces = get_all_face_ids(segment.end_primitive, mesh, nets);
    common.clear();
    std::set_intersection(record.start_faces.begin(), record.start_faces.end(), record.end_faces.begin(),
                          record.end_faces.end(), std::back_inserter(common));
    // The candidate with the lowest CTI is tried first, so the face chosen is the worst one the
    // segment stays within. The stable sort settles equal values by the smaller face id.
    std::stable_sort(common.begin(), common.end(),
                     [&](int x, int y) { return cti_of(mesh, x) < cti_of(mesh, y); });
    for (const int face : common) {
      const kest_Face& f = mesh.m_faces[static_cast<std::size_t>(face)];
      if (!segment_leaves_face(mesh, nets, segment, f)) {
        record.face = &f;
        break;
      }
    }
    // A stretch over a conductor gets no record. The break it leaves is how the conductor is
    // noticed: with segments A-B, B-C and C-D, where B-C runs over metal, the record of C-D finds
    // its start apart from B and sets gap.
    if (record.face && record.face->attribute == 0) continue;
    record.segment = segment;
    record.no_face = record.face == nullptr;
    if (!records.empty()) {
      const SegmentRecord& last = records.back();
      record.previous_segment = last.segment;
      record.gap = !same_point(last.segment.end, segment.start);
      // Both segments run without a face and meet at a point, so the path bends there while
      // touching whatever lies around that point.
      record.open_continuation = last.no_face && record.no_face && !record.gap;
    }
    record.length = (segment.end - segment.start).length();
    const PathKindAndContext kind = segment_kind(record.face, mesh, table);
    record.kind = kind.kind;
    record.context = kind.context;
    records.push_back(std::move(record));
  }
  return records;
}

// --- paths ---

PathClassifier::PathClassifier(const Session& session_, const KestElectrics::Config& config,
                               const std::vector<KestElectrics::ElectricNet>& nets_)
    : session(&session_), nets(&nets_), table(EcadContextTable::of(config)), index(session_.m_model, nets_) {
  // Stores pointers into the configuration, as it does for the session and the nets, so these must
  // outlive the classifier and their lists must stay unchanged.
  for (const KestElectrics::Context& context : config.contexts_const()) contexts.emplace(context.uid(), &context);
}

PathClassification classify_path(KestElectrics::ContextPath& path, const PathClassifier& c) {
  const KestMesh& mesh = c.session->m_model;
  // An infinite groove width is what marks a clearance path here.
  const bool clearance = path.groove_width == std::numeric_limits<double>::infinity();
  PathClassification result;
  result.context = c.table.standard;
  if (path.segments.empty()) {
    result.kind = clearance ? kPathClearance : kPathCreepage;
    return result;
  }
  if (clearance && path.segments.size() == 1) {
    // Only a segment after the first can put conductors between the ends of a clearance path:
    // the segment records of one segment decide nothing.
    result.conductors.push_back(end_conductor(c, path.segments.front().start_primitive));
    result.conductors.push_back(end_conductor(c, path.segments.back().end_primitive));
    result.kind = kPathClearance;
    return result;
  }
  const std::vector<SegmentRecord> records = segment_records(path.segments, mesh, c.index.virtual_nets(), c.table);
  result.conductors.push_back(end_conductor(c, path.segments.front().start_primitive));

  PathContext kind = kPathUndefined;
  std::optional<KestElectrics::ContextUid> context;
  std::int32_t cti = kNoCti;
  for (std::size_t i = 0; i < records.size(); ++i) {
    const SegmentRecord& record = records[i];
    if (i > 0) {
      const SegmentRecord& previous = records[i - 1];
      const bool touches_conductor = std::any_of(record.start_faces.begin(), record.start_faces.end(),
                                                 [&](int face) { return cti_of(mesh, face) == 0; });
      // The path passes a conductor either where records are apart or where two open segments meet
      // on a conductor's face. It is listed twice, once as reached and once as left, so the list
      // holds start, pairs in between, then end.
      if (record.gap || (record.open_continuation && touches_conductor)) {
        const ElectricEntityId net =
            c.index.net_between(previous.segment.end_primitive, record.segment.start_primitive);
        result.conductors.push_back({net, first_label(*c.session, previous.end_faces)});
        result.conductors.push_back({net, first_label(*c.session, record.start_faces)});
      }
    }
    // Clearance needs the conductors alone; kind, context and CTI are decided for the other paths.
    if (clearance) continue;
    // The largest kind so far wins, but a segment without a face takes over regardless of it, with
    // the creepage kind and standard context that segment_kind gives for no face.
    if (record.no_face || record.kind > kind) {
      kind = record.kind;
      context = record.context;
    }
    if (record.open_continuation) {
      std::int32_t lowest = kNoCti;
      for (const int face : record.start_faces) lowest = std::min(lowest, cti_of(mesh, face));
      // An open bend counts with the lowest CTI around its start point, unless a conductor is
      // among those faces. Faces with 175 and 400 give 175, while 0 and 400 give nothing.
      if (!record.start_faces.empty() && lowest > 0) cti = std::min(cti, lowest);
    } else if (record.face) {
      cti = std::min(cti, record.face->attribute);
    }
  }
  result.conductors.push_back(end_conductor(c, path.segments.back().end_primitive));

  if (clearance) {
    result.kind = kPathClearance;
    return result;
  }
  result.kind = kPathCreepage;
  if (kind == kPathInner || kind == kPathOuter || kind == (kPathInner | kPathOuter)) {
    const auto found = context ? c.contexts.find(*context) : c.contexts.end();
    // Inner and outer hold only if the context evaluates the nets of all listed conductors as
    // targets. Otherwise the path stays creepage under the standard context.
    if (found != c.contexts.end() && all_targets(c, *found->second, result.conductors)) {
      result.kind = kind;
      result.context = context;
      // Changes the caller's path: a path judged by a board context carries no groove width. Code
      // that compares paths afterwards has to allow for this.
      path.groove_width = 0.0;
    }
  } else if (kind != kPathUndefined) {
    result.kind = kind;
    result.context = context;
  }
  // Leaves the CTI unset when no segment supplied one, instead of passing on the placeholder.
  if (cti >= 1 && cti < kNoCti) result.cti = cti;
  return result;
}

void classify_paths(std::vector<PathResult>& paths, const Session& session, const WorkflowSelection& selection) {
  classify_paths(paths, session, session.resolve_selection(selection));
}

void classify_paths(std::vector<PathResult>& paths, const Session& session, const ResolvedSelection& resolved) {
  if (!resolved.domain || !resolved.config) return;
  // Building the classifier indexes all nets, so callers with several lists of paths should share
  // one through the overload below.
  classify_paths(paths, PathClassifier(session, *resolved.config, resolved.domain->electric_nets_const().nets()));
}

namespace {

void take_classification(PathResult& path, PathClassification&& c) {
  path.details.context = c.kind;
  // -1 records that no context applies.
  path.details.value = c.context.value_or(-1);
  path.details.optional_value = c.cti;
  path.details.conductors = std::move(c.conductors);
}

// Each path is classified on its own against the shared, read-only classifier; the failure
// of the first failing path in order is the one passed on.
void classify_run(PathResult* paths, std::int64_t count, const PathClassifier& classifier) {
  KestUtil::dynamic_for_rethrowing(count, 16, count >= 64, [&](std::int64_t i) {
    PathResult& path = paths[i];
    take_classification(path, classify_path(path.path, classifier));
  });
}

}  // namespace

void classify_paths(std::vector<PathResult>& paths, const PathClassifier& classifier) {
  classify_run(paths.data(), static_cast<std::int64_t>(paths.size()), classifier);
}

void PreparedClassifier::prepare(const Session& session, const WorkflowSelection& selection) {
  // Earlier state is dropped before resolving, so a selection that cannot be resolved leaves no
  // classifier and classify_ahead then does nothing. The largest place as m_ahead_end means that
  // no batch has failed.
  m_config = nullptr;
  m_classifier.reset();
  m_ahead.clear();
  m_ahead_end = std::numeric_limits<std::uint64_t>::max();
  const ResolvedSelection resolved = session.resolve_selection(selection);
  if (!resolved.domain || !resolved.config) return;
  m_classifier =
      std::make_unique<PathClassifier>(session, *resolved.config, resolved.domain->electric_nets_const().nets());
  m_config = resolved.config;
}

void PreparedClassifier::classify_ahead(std::vector<KestElectrics::HandedBatch>&& batches) {
  if (!m_classifier) return;
  for (KestElectrics::HandedBatch& batch : batches) {
    // Nothing behind a failed batch can be used, because classify takes over an unbroken run from
    // the front.
    if (batch.place > m_ahead_end) continue;
    std::vector<Ahead>& kept = m_ahead[batch.place];
    // A batch handed over again for the same place replaces the earlier one.
    kept.clear();
    kept.reserve(batch.paths.size());
    for (KestElectrics::ContextPath& path : batch.paths) {
      Ahead& ahead = kept.emplace_back();
      ahead.path = std::move(path);
      const double handed = ahead.path.groove_width;
      try {
        ahead.classification = classify_path(ahead.path, *m_classifier);
      } catch (...) {
        // The failing path is removed but those before it stay usable. The exception is not passed
        // on here: the path is classified again in classify, where a repeated failure reaches the
        // caller.
        kept.pop_back();
        m_ahead_end = batch.place;
        break;
      }
      // The path keeps the groove width it was handed with, for the comparison in classify.
      ahead.groove_width = ahead.path.groove_width;
      ahead.path.groove_width = handed;
    }
  }
}

std::size_t PreparedClassifier::classify(std::vector<PathResult>& paths, const Session& session,
                                         const ResolvedSelection& resolved) {
  if (!resolved.domain || !resolved.config) return 0;
  // Work done ahead is valid for the very same session, configuration and list of nets, compared
  // by address. Any other selection is classified from scratch below.
  if (m_classifier && m_classifier->session == &session && m_config == resolved.config &&
      m_classifier->nets == &resolved.domain->electric_nets_const().nets()) {
    // The leading paths that are those classified ahead, in order, take those classifications.
    std::size_t known = 0;
    for (auto& [place, kept] : m_ahead) {
      if (place > m_ahead_end) break;
      std::size_t i = 0;
      // Stops at the first path that differs. With batches of 3 and 2 and a different fourth path,
      // known ends at 3 and the last two paths are classified normally.
      for (; i < kept.size() && known < paths.size() && paths[known].path == kept[i].path; ++i, ++known) {
        take_classification(paths[known], std::move(kept[i].classification));
        // classify_path may have set the groove width to 0, so taking over its result includes
        // that change.
        paths[known].path.groove_width = kept[i].groove_width;
      }
      // A batch not used up, or the one that failed, ends the run: the paths after it no longer
      // line up with later batches.
      if (i < kept.size() || place == m_ahead_end) break;
    }
    // The classifications were moved out, so they serve one call. The classifier itself stays for
    // the next.
    m_ahead.clear();
    m_ahead_end = std::numeric_limits<std::uint64_t>::max();
    classify_run(paths.data() + known, static_cast<std::int64_t>(paths.size() - known), *m_classifier);
    return known;
  }
  classify_paths(paths, session, resolved);
  return 0;
}

PathKindAndContext evaluate_ecad_path_filter(const std::vector<KestElectrics::PathSegment>& segments,
                                             double groove_width, const Session& session) {
  const ResolvedSelection resolved = session.resolve_selection(session.m_session_view.get_config_selection());
  const EcadContextTable table = resolved.config ? EcadContextTable::of(*resolved.config) : EcadContextTable{};
  if (groove_width == std::numeric_limits<double>::infinity()) return {kPathClearance, table.standard};
  const auto virtual_nets = resolved.domain
                                ? KestElectrics::VirtualNetRanges::of_nets(resolved.domain->electric_nets_const().nets())
                                : KestElectrics::VirtualNetRanges{};
  PathKindAndContext largest{kPathUndefined, std::nullopt};
  for (const SegmentRecord& record : segment_records(segments, session.m_model, virtual_nets, table)) {
    // Follows the same rule for the kind as classify_path, but does not check the conductors
    // against the context's targets, so an inner or outer result stands here where classify_path
    // may fall back to creepage.
    if (record.no_face || record.kind > largest.kind) largest = {record.kind, record.context};
  }
  // No record is left when the segments are empty or run over conductors throughout.
  if (largest.kind == kPathUndefined) return {kPathCreepage, table.standard};
  return largest;
}

}  // namespace QuorlitexCore
