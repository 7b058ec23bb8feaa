#pragma once
// Builds the 3-D half-edge geometry of a printed circuit board from its 2-D contours and its
// stack of parts: board layers as prisms, copper regions as sheets on the layer surfaces, and
// horizontal faces split where parts and copper meet. Failures are return values only.
//
// Call order: create, build_layers, one add operation per stacked part from top to bottom,
// build_faces, and (after the loader has consolidated the board mesh) link_horizontal_faces.

#include <cstdint>
#include <memory>
#include <set>
#include <utility>

#include "KestECAD/src/Board/Builder/BoardRecords.h"

namespace KestGeometry {
class DequeMesh;
}

namespace KestECAD {

class PcbBoardBuilderImpl;

class PcbBoardBuilder {
 public:
  // Takes the six lists over and copies the outline stack; the board mesh must outlive the
  // builder. Builds one outline operator per distinct outline and cut-out list.
  static PcbBoardBuilder create(KestGeometry::DequeMesh& board_mesh, ContourLists outlines,
                                ElementLists outline_elements, ContourLists cutouts,
                                ElementLists cutout_elements, ContourLists features,
                                ElementLists feature_elements, const OutlineStack& outline_stack);

  PcbBoardBuilder(PcbBoardBuilder&&) noexcept;
  PcbBoardBuilder& operator=(PcbBoardBuilder&&) noexcept;
  ~PcbBoardBuilder();

  // Unites the copper of the named feature lists per tag into sheets. top_bottom: the lists
  // of the outermost top and bottom copper (-1 none). 0 on success, -1 on failure.
  int build_layers(const std::set<std::uint64_t>& feature_indices, std::pair<int, int> top_bottom);
  // A board body layer whose top lies at z.
  bool add_part(const BoardPartRecord& record, double z);
  // An outline body with openings: above the board before the first board layer, else below.
  bool add_extruded_component(const BoardPartRecord& record, double z);
  // A component's land pattern as pad bodies in the component's own mesh.
  bool add_detailed_component(KestGeometry::DequeMesh& component_mesh,
                              const BoardPartRecord& record, double z_shift);
  // Places the copper sheets and splits the horizontal faces at every interface.
  bool build_faces();
  // Joins coincident copper faces with the faces below them and pairs opposite faces.
  bool link_horizontal_faces();

  PcbBoardBuilderImpl& impl() { return *m_impl; }
  const PcbBoardBuilderImpl& impl() const { return *m_impl; }

 private:
  explicit PcbBoardBuilder(std::unique_ptr<PcbBoardBuilderImpl> impl);
  std::unique_ptr<PcbBoardBuilderImpl> m_impl;
};

}  // namespace KestECAD
