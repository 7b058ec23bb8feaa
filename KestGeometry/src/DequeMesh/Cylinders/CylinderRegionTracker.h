#pragma once
// The surfaces of one cylinder surface's faces while its flag and detach passes run.
//
// A region split moves every face reachable from a start face through generator edges on the
// same surface to a new surface. Done face by face, a ring of faces that comes apart one link
// at a time moves most of what is left on every cut. The tracker keeps, instead, a group per
// face and a surface per group: a group that is exactly one connected set of faces of its
// surface, joined by edges flagged on both sides, moves to a new surface by changing the
// group's surface; a cut link or a face that leaves a group splits the group by searches from
// both sides that stop once all but one side are known, relabelling only the smaller parts.
// Any other split walks the faces as the plain split does. `finish` writes every face's
// surface index and the face sets once.
//
// The tracker acts on the mesh directly (as the plain passes do) when a context listens (it
// reads the face sets at every split), when the surface is small, or when the faces of the
// surface do not pass the checks that the groups rely on (closed outer loops without holes,
// twins on the outer loops of their faces, no face outside the set on the surface).

#include <cstddef>
#include <cstdint>
#include <span>
#include <unordered_map>
#include <vector>

#include "foundation/memory/RecyclingAllocator.h"

namespace KestGeometry {

class DequeMesh;
class ContactSurfaceContext;
struct DequeFace;
struct DequeHalfedge;

class CylinderRegionTracker {
 public:
  // Surfaces with fewer faces are handled directly.
  static constexpr std::size_t kMinTrackedFaces = 16;

  // Tracks the faces of `surface`; `listed`, when given, must all be faces of it. `set_ids`,
  // when given, are the ids of its face set in ascending order, as the caller just walked it.
  CylinderRegionTracker(DequeMesh& mesh, int surface, ContactSurfaceContext* context,
                        const std::vector<DequeFace*>* listed = nullptr,
                        const KestUtil::RecycledVector<int>* set_ids = nullptr);
  ~CylinderRegionTracker();
  CylinderRegionTracker(const CylinderRegionTracker&) = delete;
  CylinderRegionTracker& operator=(const CylinderRegionTracker&) = delete;

  bool tracking() const { return m_tracking; }
  // The tracked faces in ascending id: the surface's face set when the tracker was made.
  const KestUtil::RecycledVector<DequeFace*>& faces() const { return m_faces; }
  // The outer loop of faces()[slot] in loop order from its first half-edge, as it was when
  // the tracker was made; kept after finish.
  std::span<DequeHalfedge* const> outer_loop(std::size_t slot) const {
    return {m_edges.data() + m_edge_start[slot], m_edge_start[slot + 1] - m_edge_start[slot]};
  }

  // The surface index `f` has now.
  int surface_of(const DequeFace* f) const;
  // Sets the generator flag of c.
  void set_generator(DequeHalfedge* c);
  // set_generator (outer_loop (slot)[k]) for edge = loop_start (slot) + k.
  void set_listed_generator(std::size_t slot, std::size_t edge);
  std::size_t loop_start(std::size_t slot) const { return m_edge_start[slot]; }
  // Clears the generator flag of c alone; its groups stay as they are.
  void clear_generator(DequeHalfedge* c);
  // Clears the generator flags of c and of its twin, whose face lies on c's face's surface.
  void clear_generator_pair(DequeHalfedge* c);
  // clear_generator_pair (outer_loop (slot)[k]) for edge = loop_start (slot) + k.
  void clear_listed_generator_pair(std::size_t slot, std::size_t edge);
  // DequeMesh::split_cylinder_region (h, a).
  void split(DequeHalfedge* h, int a);
  // DequeFace::detach_to_free_form_surface.
  void detach(DequeFace& F);
  // Writes the surface index of every tracked face and the face sets of the tracked surfaces;
  // the tracker acts directly afterwards.
  void finish();

 private:
  struct Group {
    int surface = -1;
    int size = 0;
    int asymmetric = 0;  // links inside the group flagged on one side only
    bool whole = true;   // connected, and no link to another group on the same surface
  };

  // finish on all threads; false, with nothing changed, when a face's surface is none of the
  // tracked ones.
  bool finish_side_by_side();
  bool build(int surface, const std::vector<DequeFace*>* listed,
             const KestUtil::RecycledVector<int>* set_ids);
  // The groups of the faces as build makes them, worked out on all threads.
  void group_side_by_side(int surface);
  int slot_of(const DequeFace* f) const;
  std::ptrdiff_t edge_index(const DequeHalfedge* h) const;
  // edge_index for h on the face of slot s (-1: none).
  std::ptrdiff_t edge_index(const DequeHalfedge* h, int s) const;
  void note_flag(const DequeHalfedge* c);
  // note_flag with the slots of c's face and of its twin's face known (kLookUp: not known).
  static constexpr int kLookUp = -2;
  void note_flag(const DequeHalfedge* c, int own_slot, int twin_slot);
  bool tidy(int group) const;
  int& surface_size(int surface);
  int copy_surface(int a);
  int add_group(const Group& group);
  std::uint32_t next_stamp();
  void regroup(int group, std::span<const int> sources);
  // regroup for two faces of the group.
  void regroup_pair(int group, int x, int y);
  // Moves the faces of `part`, a connected part of the group, into a new group of its own.
  void split_off(int group, const std::vector<int>& part);
  void move_whole_group(int group, int a);
  void walk_split(DequeFace* start, int a);
  void merge_groups(int into, int from, int from_slot);
  // The groups' bookkeeping for a new flag on the link from slot x to slot y of one surface,
  // with `twin_flag` the flag on the link's other side.
  void flag_link(int x, int y, bool twin_flag);
  bool one_surface(int x, int y) const;
  int count_asymmetric(const std::vector<int>& slots, int group) const;

  DequeMesh& m_mesh;
  ContactSurfaceContext* m_context;
  bool m_tracking = false;
  int m_base = -1;                   // the tracked surface
  std::size_t m_base_count = 0;      // surfaces before the passes; later ones are tracked too
  std::vector<int> m_surface_sizes;  // [0] the tracked surface, [k] surface m_base_count + k - 1

  // Faces by slot (ascending id) and the slot of a face id.
  KestUtil::RecycledVector<DequeFace*> m_faces;
  int m_first_id = 0;
  KestUtil::RecycledVector<int> m_slot_by_id;   // dense over ids from m_first_id
  std::unordered_map<int, int> m_sparse_slots;  // when the ids are spread out
  // Outer-loop half-edges of slot s: m_edges[m_edge_start[s] .. m_edge_start[s + 1]); the
  // slot of the face across (-1 outside the tracked faces).
  KestUtil::RecycledVector<std::size_t> m_edge_start;
  KestUtil::RecycledVector<DequeHalfedge*> m_edges;
  KestUtil::RecycledVector<int> m_across;
  // Where m_across is set: the index of the twin among the listed half-edges.
  KestUtil::UnclearedRecycledVector<int> m_twin_edge;
  // By outer-loop half-edge with a tracked face across: its flag (1) and its twin's (2), kept
  // in step with every flag that the passes change through the tracker, so that the searches
  // read a byte instead of both half-edges.
  KestUtil::RecycledVector<std::uint8_t> m_links;

  // The slots' arrays keep their large storage for the next tracker (RecyclingAllocator.h).
  KestUtil::RecycledVector<int> m_group;  // by slot
  KestUtil::RecycledVector<Group> m_groups;
  KestUtil::RecycledVector<std::uint32_t> m_stamp;  // by slot, for searches
  KestUtil::RecycledVector<int> m_owner;            // by slot: search that reached it
  std::uint32_t m_current_stamp = 0;

  // The searches of one regroup; their buffers are kept for the next one.
  struct Search {
    std::vector<int> stack;
    std::vector<int> seen;
    int root = 0;
    bool done = false;
  };
  std::vector<Search> m_searches;
  // The buffers of the merges, the walked splits and the detaches, kept from one to the next.
  std::vector<int> m_merge_stack;
  std::vector<int> m_split_region;
  std::vector<DequeFace*> m_split_stack;
  std::vector<int> m_detach_sources;
};

}  // namespace KestGeometry
