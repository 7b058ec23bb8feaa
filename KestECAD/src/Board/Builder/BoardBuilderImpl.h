#pragma once
// The board builder's state: its contour lists, the outline operators, the feature sheets,
// the stacked parts and the layer interfaces between them.

#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "KestECAD/src/Board/Builder/BoardRecords.h"
#include "KestECAD/src/Board/Builder/ContourGroups.h"
#include "KestGeometry/src/Planar/LayerInterface.h"
#include "KestGeometry/src/Planar/PolygonOperator.h"
#include "foundation/math/BoundingBox.h"

namespace KestGeometry {
class DequeMesh;
struct DequeFace;
}  // namespace KestGeometry

namespace KestECAD {

// (outline index, cut-out indices), compared lexicographically.
using OutlineKey = std::pair<int, std::vector<int>>;

// A face with its outer loop's 2-D box and the box's area.
using FaceWithBox = KestGeometry::FaceBoxRecord;
// Largest box first; equal areas keep their insertion order.
using SheetMap = std::multimap<double, FaceWithBox, std::greater<double>>;
void file_sheet_face(SheetMap& sheets, KestGeometry::DequeFace* face);

// The copper sheets of one feature list, by the side of the part they will lie on.
struct FeatureSheets {
  SheetMap down_faces;  // imprinted into the top faces of the part below
  SheetMap up_faces;    // imprinted into the bottom faces of the part above
  std::set<int> up_surfaces;
  std::set<int> down_surfaces;
};

// One part of the stack. kind: 0 board layer, 5 extruded body.
struct StackedPart {
  BoardPartRecord record;
  double z = 0.0;  // top of the part
  bool has_top_features = false;
  bool has_bottom_features = false;
  std::uint8_t kind = 0;

  StackedPart(const BoardPartRecord& record_, double z_, std::uint8_t kind_);
  double bottom_z() const { return z - record.thickness; }
};

// The horizontal plane between two consecutive parts (or above the top, below the bottom).
class LayerInterface {
 public:
  explicit LayerInterface(KestGeometry::DequeMesh& mesh) : m_mesh(&mesh) {}

  // Boundary half-edges per input segment: first set the part above, second the part below.
  SpanMap edge_registry;
  int upper_surface_index = -1;  // surface of the upper part's bottom faces
  int lower_surface_index = -1;  // surface of the lower part's top faces
  StackedPart* upper = nullptr;
  StackedPart* lower = nullptr;

  StackedPart* upper_part() const { return upper; }
  StackedPart* lower_part() const { return lower; }
  int upper_surface() const { return upper_surface_index; }
  int lower_surface() const { return lower_surface_index; }
  int upper_kind() const { return upper != nullptr ? upper->kind : 8; }
  int lower_kind() const { return lower != nullptr ? lower->kind : 8; }
  // Bottom copper material of a board layer above, else top copper material of a board
  // layer below, else -1.
  int interface_material() const;
  // Splits and pairs the coincident boundary edges of both parts, line by line; the
  // unpaired half-edges of the part below (first) and above (second).
  KestGeometry::UnpairedIds relate_boundary_edges();
  // The contact faces of the two parts: first those for the upper part, second those for
  // the lower part; both empty unless the interface has both parts.
  std::pair<std::vector<FaceWithBox>, std::vector<FaceWithBox>> contact_faces(
      const ContourLists& outlines);

 private:
  KestGeometry::DequeMesh* m_mesh;
};

class PcbBoardBuilderImpl {
 public:
  PcbBoardBuilderImpl(KestGeometry::DequeMesh& mesh, ContourLists outlines_,
                      ElementLists outline_elements_, ContourLists cutouts_,
                      ElementLists cutout_elements_, ContourLists features_,
                      ElementLists feature_elements_, const OutlineStack& stack);

  KestGeometry::DequeMesh& board_mesh;
  ContourLists outlines;
  ElementLists outline_elements;
  ContourLists cutouts;
  ElementLists cutout_elements;
  ContourLists features;
  ElementLists feature_elements;
  OutlineStack outline_stack;

  std::map<OutlineKey, PolygonOperator> outline_operators;
  std::map<int, FeatureSheets> feature_sheets;
  PolygonOperator::AttributeMap construction_registry;
  KestMath::BoundingBox2D outline_box;
  std::deque<StackedPart> stacked_parts;
  std::deque<LayerInterface> interfaces;
  bool board_layer_added = false;

  // --- creation and outlines ---
  void build_outline_operators();
  // An operator on the builder's grid (the outline box), or without grid when there is no
  // outline.
  PolygonOperator make_grid_operator() const;
  // The outline box, merged with the extent of `list` where its contours leave the outline box
  // grown by 1.0 (the operators' margin): the box whose grid an operator needs to merge them.
  KestMath::BoundingBox2D grid_box_for(const ContourList& list) const;
  bool add_outline(PolygonOperator& op, int outline_index);
  int add_cutouts(PolygonOperator& op, const std::vector<int>& cutout_indices);
  PolygonOperator* find_outline_operator(int outline_index, const std::vector<int>& cutout_indices);
  const PlanarContourList& planar_outlines(std::size_t i);
  const PlanarContourList& planar_cutouts(std::size_t i);
  const PlanarContourList& planar_features(std::size_t i);
  // Side-wall geometry tables of the element lists.
  const std::vector<SurfaceGeometry>* outline_table(int i) const;
  const std::vector<SurfaceGeometry>* feature_table(int i) const;
  SideWallTables wall_tables(int outline_index, int feature_index) const;

  bool add_part(const BoardPartRecord& record, double z);

  // --- copper ---
  std::optional<std::map<int, PolygonOperator>> unite_feature_list(std::size_t i);
  std::optional<std::vector<std::map<int, PolygonOperator>>> unite_feature_lists(
      const std::set<std::uint64_t>& feature_indices);
  std::pair<int, int> add_horizontal_surface_pair(int tag, int material);
  int build_layers(const std::set<std::uint64_t>& feature_indices, std::pair<int, int> top_bottom);

  // --- extruded bodies and land patterns ---
  bool add_extruded_component(const BoardPartRecord& record, double z);
  bool add_detailed_component(KestGeometry::DequeMesh& component_mesh,
                              const BoardPartRecord& record, double z_shift);

  // --- faces ---
  bool build_faces();
  void place_upper_side(FeatureSheets& sheets, double top_z, const StackedPart& part);
  void place_lower_side(FeatureSheets& sheets, double top_z, const StackedPart& part);

  // --- stitching ---
  bool link_horizontal_faces();
  bool merge_coincident_face(KestGeometry::DequeFace& face, std::set<std::pair<int, int>>& pairs);
  bool merge_related_halfedge(KestGeometry::DequeHalfedge& h,
                              std::set<std::pair<int, int>>& pairs);
  void link_partner_faces(KestGeometry::DequeHalfedge* loop);
  void reassign_vertex_halfedge(KestGeometry::DequeHalfedge& h);

 private:
  std::vector<std::unique_ptr<PlanarContourList>> m_planar_outlines;
  std::vector<std::unique_ptr<PlanarContourList>> m_planar_cutouts;
  std::vector<std::unique_ptr<PlanarContourList>> m_planar_features;
  std::vector<std::vector<SurfaceGeometry>> m_outline_tables;
  std::vector<std::vector<SurfaceGeometry>> m_cutout_tables;
  std::vector<std::vector<SurfaceGeometry>> m_feature_tables;
  // Operators of extruded bodies: the construction registry refers to their edges.
  std::list<PolygonOperator> m_body_operators;
};

// Sets the z of every vertex of the face's outer and inner loops.
void set_face_loop_z(KestGeometry::DequeFace& face, double z);
// Faces take their surface's material value; ids of faces on another surface leave its set.
void sync_surface_faces(KestGeometry::DequeMesh& mesh);
// Hands a mesh to the application's debug view when one is set.
void show_board_debug_mesh(KestGeometry::DequeMesh& mesh);

}  // namespace KestECAD
