/*
 * Completes the layer interfaces after the parts are stacked. For each interface, build_faces
 * obtains the contact faces between the two parts, then handles the upper side and the lower side
 * in the same way: the copper sheets get their part's height and data, and sheets and contact
 * faces are imprinted into that side's horizontal faces. It relies on the sheets filed by
 * build_layers and on the surface indices stored when the parts were extruded. A part's sides
 * entry 4 describes its bottom copper and entry 1 its top copper.
 */
#include "KestECAD/src/Board/Builder/FaceImprint.h"
#include "KestGeometry/src/DequeMesh/DequeMesh.h"
#include "foundation/math/IndexRange.h"

namespace KestECAD {

using KestGeometry::DequeFace;
using KestGeometry::DequeMesh;

// A kind-0 upper part takes precedence and gives its bottom side's material; otherwise a kind-0
// lower part gives that of its top side. -1 means neither part is of kind 0.
int LayerInterface::interface_material() const {
  if (upper != nullptr && upper->kind == 0) return upper->record.sides[4].material;
  if (lower != nullptr && lower->kind == 0) return lower->record.sides[1].material;
  return -1;
}

KestGeometry::UnpairedIds LayerInterface::relate_boundary_edges() {
  KestGeometry::UnpairedIds unpaired;
  // The extraction of both parts receives this same registry, so an entry can bring their edges
  // together under one key. Edges left over from all entries collect in one result, which the
  // interface faces are then built from.
  for (const auto& [key, entry] : edge_registry) {
    KestGeometry::match_coplanar_edges(*m_mesh, entry.first, entry.second, unpaired);
  }
  return unpaired;
}

namespace {

std::vector<KestMath::Vec2d> first_outline_points(const ContourLists& outlines, int index) {
  if (!KestUtil::in_range(index, outlines.size())) return {};
  const ContourList& list = outlines[static_cast<std::size_t>(index)];
  return list.empty() ? std::vector<KestMath::Vec2d>{} : list.front().points;
}

}  // namespace

std::pair<std::vector<FaceWithBox>, std::vector<FaceWithBox>> LayerInterface::contact_faces(
    const ContourLists& outlines) {
  // With a part on one side only there is no contact, and the empty lists let the imprint pass
  // without doing anything.
  if (upper == nullptr || lower == nullptr) return {};
  const KestGeometry::BrepSurfaceData* upper_s = m_mesh->surface_at(upper_surface_index);
  const KestGeometry::BrepSurfaceData* lower_s = m_mesh->surface_at(lower_surface_index);
  if (upper_s == nullptr || lower_s == nullptr) return {};
  // Copies: the interface faces add surfaces to the mesh.
  const KestGeometry::BrepSurfaceData upper_surface_copy = *upper_s;
  const KestGeometry::BrepSurfaceData lower_surface_copy = *lower_s;
  const KestGeometry::UnpairedIds unpaired = relate_boundary_edges();
  auto faces = KestGeometry::build_interface_faces(
      *m_mesh, upper_surface_copy, lower_surface_copy, unpaired,
      first_outline_points(outlines, upper->record.outline_index),
      first_outline_points(outlines, lower->record.outline_index));
  // The faces traced on the lower part's plane go to the lower side, and the reverse.
  return {std::move(faces.second), std::move(faces.first)};
}

void PcbBoardBuilderImpl::place_upper_side(FeatureSheets& sheets, double top_z,
                                           const StackedPart& part) {
  const BoardPartRecord& r = part.record;
  // The part's z is its top, so the bottom copper lies one thickness lower: z 1.6 and thickness
  // 0.2 give 1.4. The lower side's copper uses z directly.
  const double bottom = top_z - r.thickness;
  const SidePair& copper = r.sides[4];
  for (int s : sheets.up_surfaces) {
    KestGeometry::BrepSurfaceData* surface = board_mesh.surface_at(s);
    if (surface == nullptr) continue;
    surface->reference = copper.colour;
    surface->origin.z = bottom;
    surface->part = r.part_id;
    surface->component = r.component_index;
    surface->attribute = copper.material;
  }
  for (auto& [area, record] : sheets.up_faces) {
    DequeFace* face = record.face;
    // Both faces of the sheet need the same data, and the back one is reached through the twin of
    // the first half-edge. link_horizontal_faces reads this attribute: 0 leads to merging, other
    // values to partner links.
    for (DequeFace* f : {face, face->first->twin->face}) {
      f->attribute = copper.material;
      f->component = r.component_index;
      f->part = r.part_id;
    }
    set_face_loop_z(*face, bottom);
  }
}

void PcbBoardBuilderImpl::place_lower_side(FeatureSheets& sheets, double top_z,
                                           const StackedPart& part) {
  const BoardPartRecord& r = part.record;
  const SidePair& copper = r.sides[1];
  for (int s : sheets.down_surfaces) {
    KestGeometry::BrepSurfaceData* surface = board_mesh.surface_at(s);
    if (surface == nullptr) continue;
    surface->reference = copper.colour;
    surface->origin.z = top_z;
    surface->part = r.part_id;
    surface->component = r.component_index;
    surface->attribute = copper.material;
  }
  for (auto& [area, record] : sheets.down_faces) {
    DequeFace* face = record.face;
    for (DequeFace* f : {face, face->first->twin->face}) {
      f->attribute = copper.material;
      f->component = r.component_index;
      f->part = r.part_id;
    }
    set_face_loop_z(*face, top_z);
  }
}

namespace {

// Returns a copy, so the seeds stay fixed while the mesh changes. An invalid surface index gives
// an empty set, which leaves the imprint's builder without seeds.
std::set<int> surface_face_ids(const DequeMesh& mesh, int surface) {
  const KestGeometry::BrepSurfaceData* s = mesh.surface_at(surface);
  return s != nullptr ? s->faces : std::set<int>{};
}

}  // namespace

bool PcbBoardBuilderImpl::build_faces() {
  for (LayerInterface& layer : interfaces) {
    // Contacts for both sides are computed together, before either side is imprinted; first
    // belongs to the upper side and second to the lower.
    auto contacts = layer.contact_faces(outlines);
    if (StackedPart* u = layer.upper_part()) {
      // A body above the board has no feature list of its own on its lower side.
      const bool has_list = u->kind != 5 || layer.lower_part() != nullptr;
      if (has_list) {
        // A kind-5 body borrows the top list of the part below it, so its underside is imprinted
        // with that part's copper pattern.
        const int list = u->kind == 5 ? layer.lower_part()->record.top_features
                                      : u->record.bottom_features;
        // An unknown list number creates an empty entry here, and then no copper is imprinted.
        FeatureSheets& sheets = feature_sheets[list];
        place_upper_side(sheets, u->z, *u);
        InterfaceImprint imprint(board_mesh, surface_face_ids(board_mesh, layer.upper_surface()),
                                 layer.interface_material(), 0);
        // Copper goes in before the contact faces, and finish comes last because it returns the
        // hole loops to their faces. A failure returns at once and leaves the mesh partly changed.
        if (imprint.imprint_face_map(sheets.up_faces) != 0) return false;
        if (!imprint.imprint_face_list(contacts.first)) return false;
        imprint.finish();
      }
    }
    if (StackedPart* l = layer.lower_part()) {
      const bool has_list = l->kind != 5 || layer.upper_part() != nullptr;
      if (has_list) {
        // Mirrors the upper side: a kind-5 lower part borrows the bottom list of the part above
        // it.
        const int list = l->kind == 5 ? layer.upper_part()->record.bottom_features
                                      : l->record.top_features;
        FeatureSheets& sheets = feature_sheets[list];
        place_lower_side(sheets, l->z, *l);
        InterfaceImprint imprint(board_mesh, surface_face_ids(board_mesh, layer.lower_surface()),
                                 layer.interface_material(), 1);
        if (imprint.imprint_face_map(sheets.down_faces) != 0) return false;
        if (!imprint.imprint_face_list(contacts.second)) return false;
        imprint.finish();
      }
    }
  }
  // Runs once after the last interface, because imprinting can still split faces until then.
  sync_surface_faces(board_mesh);
  return true;
}

}  // namespace KestECAD
