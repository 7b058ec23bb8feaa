/*
 * Builds a board as a stack of parts in a half-edge mesh. Creation prepares one polygon operator
 * per distinct pair of outline and cut-outs, and adding a part later looks its operator up and
 * extracts the part's faces at the given height. Neighbouring parts share a layer interface, which
 * collects the boundary edges and surface indices from both sides for later linking. The public
 * class only forwards to its implementation object, which keeps a reference to the mesh, so the
 * mesh must outlive the builder.
 */
#include <limits>
#include <stdexcept>

#include "KestECAD/src/Board/Builder/BoardBuilderImpl.h"
#include "KestECAD/src/Board/Builder/PcbBoardBuilder.h"
#include "KestGeometry/src/DequeMesh/DequeMesh.h"
#include "KestGeometry/src/DequeMesh/Display/DebugMeshHook.h"
#include "KestGeometry/src/Planar/SideWalls.h"
#include "foundation/math/IndexRange.h"

namespace KestECAD {

using KestGeometry::DequeFace;
using KestGeometry::DequeHalfedge;
using KestGeometry::DequeMesh;

// --- facade ---

PcbBoardBuilder::PcbBoardBuilder(std::unique_ptr<PcbBoardBuilderImpl> impl)
    : m_impl(std::move(impl)) {}
// The move operations and the destructor are defined here, where the implementation type is
// complete, because destroying a unique_ptr needs the full type.
PcbBoardBuilder::PcbBoardBuilder(PcbBoardBuilder&&) noexcept = default;
PcbBoardBuilder& PcbBoardBuilder::operator=(PcbBoardBuilder&&) noexcept = default;
PcbBoardBuilder::~PcbBoardBuilder() = default;

PcbBoardBuilder PcbBoardBuilder::create(DequeMesh& board_mesh, ContourLists outlines,
                                        ElementLists outline_elements, ContourLists cutouts,
                                        ElementLists cutout_elements, ContourLists features,
                                        ElementLists feature_elements,
                                        const OutlineStack& outline_stack) {
  auto impl = std::make_unique<PcbBoardBuilderImpl>(
      board_mesh, std::move(outlines), std::move(outline_elements), std::move(cutouts),
      std::move(cutout_elements), std::move(features), std::move(feature_elements),
      outline_stack);
  // Must run before the builder is handed out: add_part only looks operators up and fails for a
  // pair that was not listed in the outline stack.
  impl->build_outline_operators();
  return PcbBoardBuilder(std::move(impl));
}

int PcbBoardBuilder::build_layers(const std::set<std::uint64_t>& feature_indices,
                                  std::pair<int, int> top_bottom) {
  return m_impl->build_layers(feature_indices, top_bottom);
}
bool PcbBoardBuilder::add_part(const BoardPartRecord& record, double z) {
  return m_impl->add_part(record, z);
}
bool PcbBoardBuilder::add_extruded_component(const BoardPartRecord& record, double z) {
  return m_impl->add_extruded_component(record, z);
}
bool PcbBoardBuilder::add_detailed_component(DequeMesh& component_mesh,
                                             const BoardPartRecord& record, double z_shift) {
  return m_impl->add_detailed_component(component_mesh, record, z_shift);
}
bool PcbBoardBuilder::build_faces() { return m_impl->build_faces(); }
bool PcbBoardBuilder::link_horizontal_faces() { return m_impl->link_horizontal_faces(); }

// --- shared helpers ---

void file_sheet_face(SheetMap& sheets, DequeFace* face) {
  FaceWithBox record(face);
  // Read before the record is moved. Inside the emplace call the order in which the arguments are
  // evaluated would not be fixed.
  const double area = record.box_area;
  sheets.emplace(area, std::move(record));
}

StackedPart::StackedPart(const BoardPartRecord& record_, double z_, std::uint8_t kind_)
    : record(record_),
      z(z_),
      has_top_features(record_.top_features >= 0),
      has_bottom_features(record_.bottom_features >= 0),
      kind(kind_) {}

void set_face_loop_z(DequeFace& face, double z) {
  const auto set_loop = [z](DequeHalfedge* start) {
    if (start == nullptr) return;
    DequeHalfedge* h = start;
    std::size_t steps = 0;
    // The walk ends back at the start, at a missing next link, or at the step cap, so a broken
    // loop that never returns to its start cannot hang it.
    do {
      if (h->origin != nullptr) h->origin->position.z = z;
      h = h->next;
    } while (h != nullptr && h != start && ++steps < DequeFace::kLoopWalkCap);
  };
  set_loop(face.first);
  for (DequeHalfedge* hole : face.inner_loops) set_loop(hole);
}

void sync_surface_faces(DequeMesh& mesh) {
  for (KestGeometry::BrepSurfaceData& s : mesh.m_surfaces) {
    for (auto it = s.faces.begin(); it != s.faces.end();) {
      // An id is dropped both when it no longer names a face and when the face has moved to
      // another surface. Since erase returns the following position, the iterator advances only in
      // the branch that keeps the id.
      DequeFace* f = mesh.face_at(*it);
      if (f != nullptr && f->surface == s.index) {
        f->attribute = s.attribute;
        ++it;
      } else {
        it = s.faces.erase(it);
      }
    }
  }
}

void show_board_debug_mesh(DequeMesh& mesh) { quorlitex::show_debug_mesh(mesh); }

// --- creation ---

PcbBoardBuilderImpl::PcbBoardBuilderImpl(DequeMesh& mesh, ContourLists outlines_,
                                         ElementLists outline_elements_, ContourLists cutouts_,
                                         ElementLists cutout_elements_, ContourLists features_,
                                         ElementLists feature_elements_, const OutlineStack& stack)
    : board_mesh(mesh),
      outlines(std::move(outlines_)),
      outline_elements(std::move(outline_elements_)),
      cutouts(std::move(cutouts_)),
      cutout_elements(std::move(cutout_elements_)),
      features(std::move(features_)),
      feature_elements(std::move(feature_elements_)),
      outline_stack(stack) {
  // The box covers the outlines alone. It sets the grid for the outline operators, so it has to be
  // complete before build_outline_operators runs.
  for (const ContourList& list : outlines) {
    for (const ContourPolygon& c : list) outline_box.extend_points(c.points);
  }
  // One empty slot per list; the planar forms are made on first use. The accessors index these
  // vectors without a check, so callers test the index first.
  m_planar_outlines.resize(outlines.size());
  m_planar_cutouts.resize(cutouts.size());
  m_planar_features.resize(features.size());
  // The tables keep the order of the element lists, so an outline or feature index selects its
  // table directly. wall_tables hands out pointers into these vectors, which must not be resized
  // while such pointers are in use.
  for (const ElementList& l : outline_elements) m_outline_tables.push_back(surface_table(l));
  for (const ElementList& l : feature_elements) m_feature_tables.push_back(surface_table(l));
  // One table per cut-out list, so that every cut-out source finds one.
  m_cutout_tables.resize(std::max(cutouts.size(), cutout_elements.size()));
  for (std::size_t i = 0; i < cutout_elements.size(); ++i)
    m_cutout_tables[i] = surface_table(cutout_elements[i]);
}

PolygonOperator PcbBoardBuilderImpl::make_grid_operator() const {
  // A minimum above the maximum means that the box has taken in no points, so there is no extent
  // to lay a grid over.
  if (outline_box.xmin > outline_box.xmax || outline_box.ymin > outline_box.ymax)
    return PolygonOperator();
  return PolygonOperator(outline_box);
}

void PcbBoardBuilderImpl::build_outline_operators() {
  for (const OutlineStackEntry& entry : outline_stack) {
    // An entry without an outline needs no operator.
    if (entry.first < 0) continue;
    OutlineKey key(entry.first, entry.second);
    // Cut-outs compare in order: (1, {2, 3}) and (1, {3, 2}) are two keys and get two operators,
    // although they name the same cut-outs.
    if (outline_operators.count(key) != 0) continue;  // the same outline and cut-outs
    PolygonOperator op = make_grid_operator();
    add_outline(op, entry.first);
    add_cutouts(op, entry.second);
    outline_operators.emplace(std::move(key), std::move(op));
  }
}

namespace {

const PlanarContourList& cached_planar_list(std::vector<std::unique_ptr<PlanarContourList>>& cache,
                                            const ContourLists& lists, std::size_t i) {
  // The planar form is made once from the list as it is now, so later changes to that list would
  // not show. Holding it by pointer keeps the returned reference valid even if the cache vector
  // moves its slots.
  if (!cache[i]) cache[i] = std::make_unique<PlanarContourList>(lists[i]);
  return *cache[i];
}

}  // namespace

const PlanarContourList& PcbBoardBuilderImpl::planar_outlines(std::size_t i) {
  return cached_planar_list(m_planar_outlines, outlines, i);
}
const PlanarContourList& PcbBoardBuilderImpl::planar_cutouts(std::size_t i) {
  return cached_planar_list(m_planar_cutouts, cutouts, i);
}
const PlanarContourList& PcbBoardBuilderImpl::planar_features(std::size_t i) {
  return cached_planar_list(m_planar_features, features, i);
}

bool PcbBoardBuilderImpl::add_outline(PolygonOperator& op, int outline_index) {
  if (!KestUtil::in_range(outline_index, outlines.size())) return false;
  const std::size_t i = static_cast<std::size_t>(outline_index);
  const std::vector<ContourGroup> groups = group_contours(outlines[i], false, outline_index);
  if (groups.empty()) return false;
  const PlanarContourList& planar = planar_outlines(i);
  // The first polygon that the operator rejects ends the loop, yet the result is still true. False
  // means only that the index was out of range or that the outline gave no groups.
  for (std::size_t k = 0; k < groups.size(); ++k) {
    const PolygonRecord polygon = planar.polygon(groups[k]);
    if (op.add_polygon(polygon, PolygonOperator::LoopSource(0, outline_index, static_cast<int>(k))) !=
        0)
      break;
  }
  return true;
}

int PcbBoardBuilderImpl::add_cutouts(PolygonOperator& op, const std::vector<int>& cutout_indices) {
  for (int c : cutout_indices) {
    // Returns -1 for a bad index, otherwise the operator's own non-zero code. Cut-outs added
    // earlier in the loop stay in the operator, and an empty list gives 0.
    if (!KestUtil::in_range(c, cutouts.size())) return -1;
    const std::size_t i = static_cast<std::size_t>(c);
    const std::vector<PolygonRecord> polygons =
        planar_cutouts(i).polygons(contours_as_cutouts(cutouts[i]));
    const int rc = op.add_polygons(polygons, c, 2);
    if (rc != 0) return rc;
  }
  return 0;
}

PolygonOperator* PcbBoardBuilderImpl::find_outline_operator(int outline_index,
                                                           const std::vector<int>& cutout_indices) {
  // The cut-outs must be in the same order as in the outline stack. The returned pointer stays
  // valid when further operators are added, because map insertions do not move existing entries.
  const auto it = outline_operators.find(OutlineKey(outline_index, cutout_indices));
  return it != outline_operators.end() ? &it->second : nullptr;
}

const std::vector<SurfaceGeometry>* PcbBoardBuilderImpl::outline_table(int i) const {
  return KestUtil::in_range(i, m_outline_tables.size()) ? &m_outline_tables[static_cast<std::size_t>(i)]
                                              : nullptr;
}

const std::vector<SurfaceGeometry>* PcbBoardBuilderImpl::feature_table(int i) const {
  return KestUtil::in_range(i, m_feature_tables.size()) ? &m_feature_tables[static_cast<std::size_t>(i)]
                                              : nullptr;
}

SideWallTables PcbBoardBuilderImpl::wall_tables(int outline_index, int feature_index) const {
  SideWallTables tables;
  tables.kind0 = outline_table(outline_index);
  tables.kind1 = feature_table(feature_index);
  // A part has one outline and at most one feature list here but any number of cut-outs, so the
  // whole set of cut-out tables is passed instead of a single one.
  tables.kind2 = &m_cutout_tables;
  return tables;
}

// --- board layers ---

bool PcbBoardBuilderImpl::add_part(const BoardPartRecord& record, double z) {
  // Interfaces keep raw pointers to the parts, which holds up because appending to a deque does
  // not move its existing elements.
  StackedPart* part = &stacked_parts.emplace_back(record, z, 0);
  // Only the first part creates the interface above itself; later parts reuse the one below their
  // predecessor. Two parts A and B added here give three interfaces: nothing over A, A over B, and
  // B over nothing. Parts must therefore be added from top to bottom.
  if (interfaces.empty()) interfaces.emplace_back(board_mesh);
  interfaces.back().lower = part;
  interfaces.emplace_back(board_mesh).upper = part;

  PolygonOperator* op = find_outline_operator(record.outline_index, record.cutouts);
  // The part and its interfaces are already recorded at this point, and a false return does not
  // remove them.
  if (op == nullptr) {
    show_board_debug_mesh(board_mesh);
    return false;
  }
  LayerInterface& above = interfaces[interfaces.size() - 2];
  LayerInterface& below = interfaces.back();
  PolygonOperator::FaceOutput out;
  try {
    // The -1 stands for no feature list, as a bare board layer has only outline and cut-out walls.
    out = op->extract_faces_into(board_mesh, layer_record(record), &above.edge_registry,
                                 &below.edge_registry, &construction_registry,
                                 wall_tables(record.outline_index, -1), z);
  } catch (const std::out_of_range&) {
    out.ok = false;
  }
  if (!out.ok) {
    show_board_debug_mesh(board_mesh);
    return false;
  }
  // The names are seen from the interface: this part lies below the upper interface, so its top
  // surface is that interface's lower surface, and its bottom surface is the upper surface of the
  // interface beneath.
  above.lower_surface_index = out.top_surface;
  below.upper_surface_index = out.bottom_surface;
  board_layer_added = true;
  return true;
}

}  // namespace KestECAD
