/*
 * Turns one part record into geometry in two ways. The extruded path loads the outline, the
 * cutouts and any openings into a grid operator, extracts its faces into the shared board mesh and
 * enters the part in the layer stack. While no board layer has been added, it opens a new
 * interface and becomes its upper part; afterwards it becomes the lower part of the last
 * interface. The detailed path builds into a mesh given by the caller and leaves the stack alone.
 */
#include <stdexcept>

#include "KestECAD/src/Board/Builder/BoardBuilderImpl.h"
#include "KestGeometry/src/DequeMesh/DequeMesh.h"
#include "foundation/math/IndexRange.h"

namespace KestECAD {

using KestGeometry::DequeMesh;

bool PcbBoardBuilderImpl::add_extruded_component(const BoardPartRecord& record, double z) {
  if (!KestUtil::in_range(record.outline_index, outlines.size())) return false;
  PolygonOperator& op = m_body_operators.emplace_back(make_grid_operator());
  op.disable_route_mode();
  if (!add_outline(op, record.outline_index)) return false;
  if (add_cutouts(op, record.cutouts) != 0) {
    DequeMesh diagnostic = op.build_mesh();
    show_board_debug_mesh(diagnostic);
    return false;
  }
  const int openings = record.top_features;
  // A negative index means the part has no openings, while 0 is a valid list. Once a list is
  // named, it has to give at least one group, or the part is rejected.
  if (openings >= 0) {
    if (!KestUtil::in_range(openings, features.size())) return false;
    const std::size_t i = static_cast<std::size_t>(openings);
    // With subtract_all set, kinds 0 and 1 cut material here as kind 2 does.
    const std::vector<ContourGroup> groups = group_contours(features[i], true, openings);
    if (groups.empty()) return false;
    if (op.add_polygons(planar_features(i).polygons(groups), openings, 1) != 0) return false;
  }
  op.merge_collinear_edges();
  const SideWallTables tables = wall_tables(record.outline_index, openings);
  const BoardLayerRecord layer = layer_record(record);

  PolygonOperator::FaceOutput out;
  if (!board_layer_added) {
    LayerInterface& below = interfaces.emplace_back(board_mesh);
    try {
      out = op.extract_faces_into(board_mesh, layer, nullptr, &below.edge_registry,
                                  &construction_registry, tables, z);
    } catch (const std::out_of_range&) {
      out.ok = false;
    }
    if (!out.ok) return false;
    below.upper_surface_index = out.bottom_surface;
    // The interface keeps a raw pointer into stacked_parts, so elements there must not move while
    // the interface is in use.
    below.upper = &stacked_parts.emplace_back(record, z, 5);
    return true;
  }
  if (interfaces.empty()) return false;
  LayerInterface& above = interfaces.back();
  try {
    out = op.extract_faces_into(board_mesh, layer, &above.edge_registry, nullptr,
                                &construction_registry, tables, z);
  } catch (const std::out_of_range&) {
    out.ok = false;
  }
  if (!out.ok) return false;
  above.lower_surface_index = out.top_surface;
  above.lower = &stacked_parts.emplace_back(record, z, 5);
  return true;
}

bool PcbBoardBuilderImpl::add_detailed_component(DequeMesh& component_mesh,
                                                 const BoardPartRecord& record, double z_shift) {
  // A negative index read as unsigned lies beyond every list.
  const std::size_t i = static_cast<std::size_t>(static_cast<unsigned>(record.top_features));
  if (i >= features.size() || i >= feature_elements.size() || features[i].empty()) return false;
  const ContourList& list = features[i];
  PolygonOperator op;
  op.set_tags(static_cast<std::uint32_t>(list.front().tag),
              static_cast<std::uint32_t>(record.sides[0].material));
  const std::vector<ContourGroup> groups = group_contours(list, false, static_cast<int>(i));
  const PlanarContourList& planar = planar_features(i);
  for (std::size_t k = 0; k < groups.size(); ++k) {
    // Kind-0 sources take their wall geometry from the land pattern's element list.
    op.insert_polygon(planar.polygon(groups[k]),
                      PolygonOperator::LoopSource(0, static_cast<int>(i), static_cast<int>(k)),
                      groups[k].tag);
  }
  return op.extract_region_faces(component_mesh, layer_record(record), feature_table(static_cast<int>(i)),
                                 z_shift);
}

}  // namespace KestECAD
