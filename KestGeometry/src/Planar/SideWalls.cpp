/*
 * Closes a flat layer sheet into a solid: each loop of the bottom face is moved down by the layer
 * thickness and joined to the top sheet by one quad per edge. A loop goes through fixed stages:
 * lowered vertices, quads grouped by the source geometry of their edge, one surface record per
 * group, re-pairing at vertices met twice, then merging of neighbouring planar quads. The stages
 * share the loop length, the twice-met vertices and the first rising edge, which are reset for the
 * next loop. Surface records must exist before merging, because merging compares them.
 */
#include "KestGeometry/src/Planar/SideWalls.h"

#include <map>
#include <set>
#include <utility>
#include <vector>

#include "KestGeometry/src/DequeMesh/DequeMesh.h"

namespace KestECAD {

// Overwrites the shape fields only, so the index, tags and attributes that new_record put into the
// target survive.
void SurfaceGeometry::copy_to(KestGeometry::AnalyticalSurfaceData& surface) const {
  surface.type = static_cast<KestGeometry::SurfaceType>(type);
  surface.origin = {origin.x, origin.y, origin.z};
  surface.axis = {axis.x, axis.y, axis.z};
  surface.radius = value;
  surface.reversed = flag != 0;
}

}  // namespace KestECAD

namespace KestGeometry {

namespace {

using KestECAD::BoardLayerRecord;
using KestECAD::SurfaceGeometry;
using OperatorEdge = KestECAD::PolygonOperator::Edge;
using Table = std::vector<SurfaceGeometry>;

struct SideFaceGroup {
  std::set<int> face_ids;
  std::int32_t tag = -1;
  std::int32_t contour_tag = -1;
};

// The wall faces of one loop. kind0 and kind1 are keyed by row in their table; kind2 has one table
// per source tag, so its key is the tag and then the row. Edges without a usable row go to
// singles, one face each.
struct SideFaceGroups {
  std::map<int, SideFaceGroup> kind0;
  std::map<std::pair<int, int>, SideFaceGroup> kind2;
  std::map<int, SideFaceGroup> kind1;
  std::vector<SideFaceGroup> singles;
  bool valid = false;
};

class SideWallBuilder {
 public:
  SideWallBuilder(DequeMesh& mesh, const BoardLayerRecord& layer,
                  const KestECAD::PolygonOperator::AttributeMap* attributes,
                  const KestECAD::SideWallTables& tables)
      : mesh_(mesh), layer_(layer), attributes_(attributes), tables_(tables) {}

  bool build_face_walls(DequeFace* bottom) {
    if (!build_loop_walls(bottom->first)) return false;
    // A failed loop stops the rest; walls already built for earlier loops stay in the mesh.
    for (DequeHalfedge* h : bottom->inner_loops)
      if (!build_loop_walls(h)) return false;
    return true;
  }

 private:
  DequeMesh& mesh_;
  const BoardLayerRecord& layer_;
  const KestECAD::PolygonOperator::AttributeMap* attributes_;
  const KestECAD::SideWallTables& tables_;
  long loop_length_ = 0;
  // Each later pass through a vertex, paired with the half-edge of the first pass.
  std::vector<std::pair<DequeHalfedge*, DequeHalfedge*>> pinches_;
  DequeHalfedge* first_rising_ = nullptr;

  // Bounds walks whose links never return to the start. lower_loop and build_wall_faces both stop
  // after 1000001 half-edges, so they cover the same ones.
  static constexpr long kLoopCap = 1000001;

  bool build_loop_walls(DequeHalfedge* p) {
    lower_loop(p);
    SideFaceGroups groups = build_wall_faces(p);
    add_group_surfaces(groups.kind0, tables_.kind0);
    add_group_surfaces(groups.kind1, tables_.kind1);
    add_pair_group_surfaces(groups.kind2);
    add_single_face_surfaces(groups.singles);
    // Must run while the walls are still separate quads: the half-edge after a bottom edge's twin
    // is then the rising edge at that edge's origin.
    for (const auto& [a, b] : pinches_) {
      // Re-pair the rising edges at a vertex the loop passes twice, crosswise.
      DequeHalfedge* x = a->twin->next;
      DequeHalfedge* y = b->twin->next;
      DequeHalfedge* xt = x->twin;
      DequeHalfedge* yt = y->twin;
      x->twin = yt;
      if (yt) yt->twin = x;
      y->twin = xt;
      if (xt) xt->twin = y;
    }
    return merge_equal_planar_faces();
  }

  void lower_loop(DequeHalfedge* p) {
    loop_length_ = 0;
    pinches_.clear();
    // Keyed by the id of the top vertex, so a vertex passed twice is lowered once. The map lasts
    // for one loop; a vertex shared with another loop gets a separate copy there.
    std::map<int, std::pair<DequeVertex*, DequeHalfedge*>> lowered;
    DequeHalfedge* h = p;
    do {
      ++loop_length_;
      DequeVertex* old = h->origin;
      auto it = lowered.find(old->id);
      if (it == lowered.end()) {
        DequeVertex* v =
            mesh_.add_vertex(old->position.x, old->position.y, old->position.z - layer_.thickness);
        v->u = old->u;
        v->v = old->v;
        lowered.emplace(old->id, std::make_pair(v, h));
        // Only this half-edge moves down. Its twin keeps the old vertices, which is where
        // add_side_quad finds the top corners.
        h->origin = v;
      } else {
        h->origin = it->second.first;
        pinches_.emplace_back(h, it->second.second);
      }
      h = h->next;
    } while (h->id != p->id && loop_length_ < kLoopCap);
  }

  SideFaceGroups build_wall_faces(DequeHalfedge* p) {
    SideFaceGroups groups;
    DequeHalfedge* descending = nullptr;
    first_rising_ = nullptr;
    DequeHalfedge* e = p;
    long steps = 0;
    do {
      DequeHalfedge* next = e->next;
      DequeFace* f = side_face_for_edge(e->id, groups);
      add_side_quad(f, e, descending, first_rising_);
      e = next;
    } while (e->id != p->id && ++steps < kLoopCap);
    // The first rising edge had no quad before it to pair with, so the last descending edge closes
    // the ring here.
    if (descending && first_rising_) {
      descending->twin = first_rising_;
      first_rising_->twin = descending;
    }
    groups.valid = true;
    return groups;
  }

  // Makes the wall face for the bottom half-edge with this id and files it in a group. An edge
  // without attributes becomes a plain face with tag 100 and its own surface.
  DequeFace* side_face_for_edge(int id, SideFaceGroups& groups) {
    const OperatorEdge* edge = nullptr;
    if (attributes_) {
      auto it = attributes_->find(id);
      if (it != attributes_->end()) edge = it->second;
    }
    if (!edge) {
      DequeFace* f = mesh_.add_face(-1, layer_.attr_b, layer_.attr_a, 1, 100);
      groups.singles.push_back({{f->id}, 100, -1});
      return f;
    }
    const OperatorEdge& a = *edge;
    std::int32_t tag = static_cast<std::int32_t>(a.contour_tag2);
    // Kind 0 sources take the layer's side tag whatever contour_tag2 says. The contour tag is kept
    // only beside a zero tag: contour_tag2 5 on a kind 1 source gives (5, -1), while 0 gives 0 and
    // the edge's contour_tag.
    if (tag < 0 || a.source.kind == 0) tag = layer_.side_tag;
    const std::int32_t contour_tag = tag != 0 ? -1 : static_cast<std::int32_t>(a.contour_tag);
    const Table* table = nullptr;
    if (a.source.kind == 0)
      table = tables_.kind0;
    else if (a.source.kind == 1)
      table = tables_.kind1;
    else if (a.source.kind == 2 && tables_.kind2)
      table = &tables_.kind2->at(static_cast<std::size_t>(a.source.tag));
    // The segment tag is the row in the chosen table. With 4 rows, tags 0 to 3 select one; 4, a
    // negative tag or a missing table falls back to kind 1 and a single face.
    int r = a.segment_tag;
    int size = -1;
    int kind = 1;
    if (table && r >= 0 && r < static_cast<int>(table->size())) {
      size = static_cast<int>(table->size());
      kind = (*table)[static_cast<std::size_t>(r)].type;
    } else {
      r = -1;
    }
    DequeFace* f = mesh_.add_face(-1, layer_.attr_b, layer_.attr_a, kind, tag);
    SideFaceGroup* group = nullptr;
    if (r == -1 || r >= size) {
      groups.singles.push_back({{}, tag, contour_tag});
      group = &groups.singles.back();
    } else if (a.source.kind == 2) {
      group = &groups.kind2[{a.source.tag, r}];
    } else if (a.source.kind == 1) {
      group = &groups.kind1[r];
    } else {
      group = &groups.kind0[r];
    }
    // Every face filed rewrites the tags, so the last edge of a group decides them.
    group->tag = tag;
    group->contour_tag = contour_tag;
    group->face_ids.insert(f->id);
    return f;
  }

  // The quad between bottom half-edge p and its top twin; returns the normal's length before
  // normalisation.
  double add_side_quad(DequeFace* f, DequeHalfedge* p, DequeHalfedge*& descending,
                       DequeHalfedge*& first_rising) {
    // The face runs s, u, t, d: back along the bottom edge, up at its origin, along the top, and
    // down at its target. next_rising relies on this order.
    DequeHalfedge* r = p->twin;
    DequeHalfedge* s = mesh_.add_halfedge();
    DequeHalfedge* u = mesh_.add_halfedge();
    DequeHalfedge* t = mesh_.add_halfedge();
    DequeHalfedge* d = mesh_.add_halfedge();
    const bool generator = f->surface_type == 2;
    s->set_links(p->next->origin, p, u, d, f, false);
    u->set_links(p->origin, descending, t, s, f, generator);
    t->set_links(r->next->origin, r, d, u, f, false);
    d->set_links(r->origin, nullptr, s, t, f, generator);
    // The edge rising here and the one descending from the previous quad are the same wall corner,
    // so they become twins.
    if (descending)
      descending->twin = u;
    else
      first_rising = u;
    p->twin = s;
    r->twin = t;
    // The old top vertices may still name a half-edge that was moved to the bottom, so all four
    // corners get one that starts at them.
    r->next->origin->halfedge = t;
    r->origin->halfedge = d;
    p->origin->halfedge = u;
    p->next->origin->halfedge = s;
    f->first = s;
    // For a bottom edge running towards -x, s points to +x and u to +z, so the normal is -y. A
    // zero-length edge or zero thickness leaves a zero normal instead of dividing by it.
    const Vec3 n = Vec3::cross(s->direction(), u->direction());
    const double length = n.length();
    f->normal = length > 0.0 ? n / length : n;
    descending = d;
    return length;
  }

  // The index is the next free slot in m_surfaces, so the record must be pushed before another one
  // is made.
  BrepSurfaceData new_record(const SideFaceGroup& g) const {
    const auto& sv = layer_.side_vector;
    return BrepSurfaceData(AnalyticalSurfaceData(static_cast<int>(mesh_.m_surfaces.size()),
                                                 layer_.attr_a, layer_.attr_b, g.contour_tag,
                                                 g.tag, Vec3(sv.x, sv.y, sv.z)));
  }

  // Links record and faces both ways, skipping deleted faces, and returns the last live face, or
  // null if there is none.
  DequeFace* assign_group_faces(BrepSurfaceData& record, const std::set<int>& ids) {
    DequeFace* last = nullptr;
    for (int id : ids) {
      if (mesh_.m_deleted_faces.count(id)) continue;
      record.faces.insert(id);
      DequeFace& f = mesh_.m_faces[static_cast<std::size_t>(id)];
      f.surface = record.index;
      last = &f;
    }
    return last;
  }

  void add_group_record(const SideFaceGroup& g, const SurfaceGeometry& geometry) {
    if (g.face_ids.empty()) return;
    BrepSurfaceData record = new_record(g);
    geometry.copy_to(record);
    DequeFace* f = assign_group_faces(record, g.face_ids);
    // A plane is taken from the built wall rather than the table, so it passes through the lowered
    // geometry.
    if (record.type == Plane && f) {
      record.origin = f->first->origin->position;
      record.axis = f->normal;
    }
    mesh_.m_surfaces.push_back(std::move(record));
  }

  void add_group_surfaces(const std::map<int, SideFaceGroup>& groups, const Table* table) {
    // A group exists only if its table was present and the row in range, so the table is not
    // touched when there are no groups.
    for (const auto& [r, g] : groups) add_group_record(g, table->at(static_cast<std::size_t>(r)));
  }

  void add_pair_group_surfaces(const std::map<std::pair<int, int>, SideFaceGroup>& groups) {
    for (const auto& [key, g] : groups)
      add_group_record(g, tables_.kind2->at(static_cast<std::size_t>(key.first))
                              .at(static_cast<std::size_t>(key.second)));
  }

  void add_single_face_surfaces(const std::vector<SideFaceGroup>& groups) {
    for (const SideFaceGroup& g : groups) {
      if (g.face_ids.empty()) continue;
      DequeFace& f = mesh_.m_faces[static_cast<std::size_t>(*g.face_ids.begin())];
      BrepSurfaceData record = new_record(g);
      record.faces.insert(f.id);
      record.set_plane(f.first->origin->position, f.normal);
      f.surface = record.index;
      f.surface_type = Plane;
      mesh_.m_surfaces.push_back(std::move(record));
    }
  }

  // Both sides need a face of surface type 1 with an assigned surface, and the two records must
  // compare equal. One face on both sides is refused, since there is nothing to join.
  bool mergeable(const DequeHalfedge* v) const {
    const DequeFace* a = v->face;
    const DequeFace* b = v->twin ? v->twin->face : nullptr;
    if (!a || !b || a == b || a->surface_type != 1 || b->surface_type != 1) return false;
    if (a->surface < 0 || b->surface < 0) return false;
    return mesh_.m_surfaces[static_cast<std::size_t>(a->surface)].equals(
        mesh_.m_surfaces[static_cast<std::size_t>(b->surface)]);
  }

  // From a rising edge over the top edge to the descending one, whose twin is the next quad's
  // rising edge. Valid only while the face ahead still has four sides.
  static DequeHalfedge* next_rising(const DequeHalfedge* v) { return v->next->next->twin; }

  bool merge_equal_planar_faces() {
    DequeHalfedge* start = first_rising_;
    if (!start) return true;
    DequeHalfedge* w = start;
    long steps = 0;
    // Look for a corner that must stay, so that the ring walk below has an end mark that is never
    // removed. If all corners could merge, none is merged.
    while (mergeable(w)) {
      w = next_rising(w);
      if (!w || w == start || ++steps > 2 * loop_length_) return true;
    }
    DequeHalfedge* v = w;
    for (steps = 0;; ++steps) {
      if (steps > 2 * loop_length_) return false;
      // Read before the removal, which destroys v. Merging joins the quad at v to the wall behind
      // it, so the quad ahead is still intact for the next step.
      DequeHalfedge* next = next_rising(v);
      if (mergeable(v)) mesh_.remove_edge_and_merge_faces(v);
      if (!next || next == w) return true;
      v = next;
    }
  }
};

}  // namespace

// Every bottom half-edge needs a twin in the top sheet on entry. A null attribute map is allowed
// and gives each edge a plain single face.
bool build_side_walls(DequeMesh& mesh, DequeFace* bottom, const BoardLayerRecord& layer,
                      const KestECAD::PolygonOperator::AttributeMap* attributes,
                      const KestECAD::SideWallTables& tables) {
  SideWallBuilder builder(mesh, layer, attributes, tables);
  return builder.build_face_walls(bottom);
}

}  // namespace KestGeometry
