/*
 * Unites copper contours per tag and turns the resulting regions into sheet faces of the board
 * mesh. build_layers unites all requested lists first, so a failed union returns before it adds a
 * surface or a face. It then writes a single sheet per region for the two outer lists and a double
 * sheet for the others. Surface ids and faces are filed in feature_sheets, from which the layer
 * code later takes them to set height, part and material.
 */
#include <cmath>

#include "KestECAD/src/Board/Builder/BoardBuilderImpl.h"
#include "KestGeometry/src/DequeMesh/DequeMesh.h"
#include "foundation/math/IndexRange.h"

namespace KestECAD {

using KestGeometry::DequeFace;
using KestGeometry::DequeMesh;

namespace {

// A closed quadrilateral whose opposite sides are both at most about 1.5 micrometres long.
bool is_sliver(const ContourPolygon& outer) {
  const std::vector<KestMath::Vec2d>& p = outer.points;
  // Five points are four corners plus the repeated first one, so edge(3) still reads a valid p[4].
  // A strip 0.001 wide and 2 long has one short pair of sides and counts as a sliver; one 0.002
  // wide does not.
  if (p.size() != 5) return false;
  const auto edge = [&p](std::size_t k) { return (p[k + 1] - p[k]).length(); };
  constexpr double kSliver = 0.001499999985;
  return (edge(0) <= kSliver && edge(2) <= kSliver) || (edge(1) <= kSliver && edge(3) <= kSliver);
}

}  // namespace

// Copper that starts outside an operator's grid cannot be merged, so the grid follows it
// there; a board whose copper lies inside keeps exactly the outline's grid.
KestMath::BoundingBox2D PcbBoardBuilderImpl::grid_box_for(const ContourList& list) const {
  KestMath::BoundingBox2D extent;
  for (const ContourPolygon& c : list) extent.extend_points(c.points);
  constexpr double kMargin = 1.0;
  // With an outline from 0 to 100 in x, copper reaching 100.5 keeps the outline's grid, while
  // copper reaching 102 widens it to 102.
  const bool inside = extent.xmin >= outline_box.xmin - kMargin && extent.ymin >= outline_box.ymin - kMargin &&
                      extent.xmax <= outline_box.xmax + kMargin && extent.ymax <= outline_box.ymax + kMargin;
  if (inside || extent.xmin > extent.xmax) return outline_box;
  KestMath::BoundingBox2D grown = outline_box;
  grown.merge(extent);
  return grown;
}

std::optional<std::map<int, PolygonOperator>> PcbBoardBuilderImpl::unite_feature_list(
    std::size_t i) {
  std::map<int, PolygonOperator> operators;
  const ContourList& list = features[i];
  // An empty map means there is nothing to unite and is no error; nullopt is kept for a failed
  // union. Four points are the least for a closed contour, a triangle with its first point
  // repeated.
  if (list.empty() || list.front().points.size() < 4) return operators;
  std::set<int> tags;
  for (const ContourPolygon& c : list) tags.insert(c.tag);
  const int material = list.front().material;
  const bool has_grid =
      outline_box.xmin <= outline_box.xmax && outline_box.ymin <= outline_box.ymax;
  const KestMath::BoundingBox2D grid_box = has_grid ? grid_box_for(list) : outline_box;
  // Each distinct tag gets its own operator, so contours of different tags are not united: tags 7,
  // 7, 9 give two operators. The material of the first contour holds for the whole list.
  for (int tag : tags) {
    if (has_grid) {
      operators.emplace(tag, PolygonOperator(grid_box, static_cast<std::uint32_t>(tag),
                                             static_cast<std::uint32_t>(material)));
    } else {
      PolygonOperator op;
      op.set_tags(static_cast<std::uint32_t>(tag), static_cast<std::uint32_t>(material));
      operators.emplace(tag, std::move(op));
    }
  }
  const std::vector<ContourGroup> groups = group_contours(list, false, static_cast<int>(i));
  const PlanarContourList& planar = planar_features(i);
  for (std::size_t k = 0; k < groups.size(); ++k) {
    const ContourGroup& g = groups[k];
    // A skipped sliver still uses up its k, so the source of each later polygon keeps naming its
    // position in the full grouping.
    if (is_sliver(*g.outer)) continue;
    auto it = operators.find(g.tag);
    if (it == operators.end()) it = operators.emplace(g.tag, PolygonOperator()).first;
    const PolygonOperator::LoopSource source(1, static_cast<int>(i), static_cast<int>(k));
    if (it->second.add_polygon(planar.polygon(g), source) != 0) {
      DequeMesh diagnostic = it->second.build_mesh();
      show_board_debug_mesh(diagnostic);
      return std::nullopt;
    }
  }
  return operators;
}

std::optional<std::vector<std::map<int, PolygonOperator>>> PcbBoardBuilderImpl::unite_feature_lists(
    const std::set<std::uint64_t>& feature_indices) {
  // One slot per feature list lets build_layers index by list number; lists that were not
  // requested keep an empty map.
  std::vector<std::map<int, PolygonOperator>> united(features.size());
  for (std::uint64_t index : feature_indices) {
    if (index >= features.size()) return std::nullopt;
    std::optional<std::map<int, PolygonOperator>> map =
        unite_feature_list(static_cast<std::size_t>(index));
    if (!map) return std::nullopt;
    // Collinear edges are merged once the whole list is united, since each further polygon could
    // add new ones.
    for (auto& [tag, op] : *map) op.merge_collinear_edges();
    if (!map->empty()) united[static_cast<std::size_t>(index)] = std::move(*map);
  }
  return united;
}

// Makes one surface facing +z and one facing -z and returns their indices in that order. Both
// start at height 0; place_upper_side and place_lower_side write the real height later.
std::pair<int, int> PcbBoardBuilderImpl::add_horizontal_surface_pair(int tag, int material) {
  const int up = board_mesh.add_surface(0, 0, 0, 0, 0, 1, 0, 0, 0, material, -1, -1);
  board_mesh.m_surfaces[static_cast<std::size_t>(up)].net = tag;
  const int down = board_mesh.add_surface(0, 0, 0, 0, 0, -1, 0, 0, 0, material, -1, -1);
  board_mesh.m_surfaces[static_cast<std::size_t>(down)].net = tag;
  return {up, down};
}

namespace {

// Sets both directions of the link together: the face names its surface, and the surface lists the
// face id. The surface index must be valid, as it is not checked here.
void put_on_surface(DequeMesh& mesh, DequeFace* face, int surface) {
  face->surface = surface;
  mesh.m_surfaces[static_cast<std::size_t>(surface)].faces.insert(face->id);
}

}  // namespace

int PcbBoardBuilderImpl::build_layers(const std::set<std::uint64_t>& feature_indices,
                                      std::pair<int, int> top_bottom) {
  std::optional<std::vector<std::map<int, PolygonOperator>>> united =
      unite_feature_lists(feature_indices);
  if (!united) return -1;
  for (std::uint64_t index : feature_indices) {
    const int list = static_cast<int>(index);
    FeatureSheets& sheets = feature_sheets[list];
    for (auto& [tag, op] : (*united)[static_cast<std::size_t>(index)]) {
      const int op_tag = static_cast<int>(op.tag());
      const int material = static_cast<int>(op.tag2());
      for (const PolygonOperator::Region& region : op.regions) {
        // An outer list borders a single interface side and needs one sheet. The first list goes
        // to the down set, which place_lower_side reads for a part's top copper; the second goes
        // to the up set, read by place_upper_side for bottom copper.
        if (list == top_bottom.first || list == top_bottom.second) {
          const std::pair<int, int> s = add_horizontal_surface_pair(op_tag, material);
          DequeFace* up = op.sheet_with_tags(board_mesh, region, material, material, nullptr);
          DequeFace* down = up->first->twin->face;
          put_on_surface(board_mesh, up, s.first);
          put_on_surface(board_mesh, down, s.second);
          if (list == top_bottom.first) {
            sheets.down_surfaces.insert({s.first, s.second});
            file_sheet_face(sheets.down_faces, down);
          } else {
            sheets.up_surfaces.insert({s.first, s.second});
            file_sheet_face(sheets.up_faces, up);
          }
        } else {
          const std::pair<int, int> s1 = add_horizontal_surface_pair(op_tag, material);
          sheets.up_surfaces.insert({s1.first, s1.second});
          const std::pair<int, int> s2 = add_horizontal_surface_pair(op_tag, material);
          sheets.down_surfaces.insert({s2.first, s2.second});
          // Other lists get two sheets, one for each side of the interface, so that each can take
          // the part and material of its own side. Each sheet has a front and a back face, hence
          // four faces on four surfaces: s1 holds the upper sheet, s2 the lower one, and the
          // second sheet's front faces down and therefore lies on s2.second.
          const auto [first_up, second_down] =
              op.double_sheet(region, board_mesh, material, nullptr);
          put_on_surface(board_mesh, first_up, s1.first);
          put_on_surface(board_mesh, first_up->first->twin->face, s1.second);
          put_on_surface(board_mesh, second_down, s2.second);
          put_on_surface(board_mesh, second_down->first->twin->face, s2.first);
          file_sheet_face(sheets.down_faces, second_down);
          file_sheet_face(sheets.up_faces, first_up);
        }
      }
    }
  }
  return 0;
}

}  // namespace KestECAD
