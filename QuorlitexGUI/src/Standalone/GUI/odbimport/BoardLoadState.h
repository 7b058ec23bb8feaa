#pragma once
// Working state of one board load: the three outline groups, the part descriptions, the
// colours and the component naming of the options, and the builder's working mesh; the
// small steps that the layer and component passes share.

#include <QString>

#include <cstdint>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "KestECAD/src/Board/Builder/BoardRecords.h"
#include "KestECAD/src/Board/Builder/PcbBoardBuilder.h"
#include "KestECAD/src/ModelMatching/ComponentNaming.h"
#include "KestGeometry/src/DequeMesh/DequeMesh.h"
#include "QuorlitexGUI/src/Standalone/GUI/odbimport/PcbPartDescription.h"

namespace quorlitex {

// Outline lists with their parallel element lists; a part refers to a list by its index.
struct OutlineGroup {
  std::vector<KestECAD::OutlineList> outlines;
  std::vector<KestECAD::ElementList> elements;

  // Index of a new empty list.
  std::int32_t add();
  KestECAD::ContourLists contours() const;
};

struct BoardLoad {
  explicit BoardLoad(const KestECAD::OdbImportOptions& options);

  bool overwrite_colors = false;
  KestMath::Vec3d layer_color;
  KestMath::Vec3d trace_color;
  KestMath::Vec3d component_color;
  KestECAD::ComponentNaming naming;

  OutlineGroup boards;
  OutlineGroup features;
  OutlineGroup drills;
  std::vector<PcbPartDescription> parts;
  // Reference names of the components left out (zero height, test points, fiducials, ...),
  // one per placement left out.
  std::vector<QString> skipped_components;
  std::map<std::size_t, std::size_t> layer_parts;  // matrix layer -> its description
  KestECAD::OutlineStack holes;                     // (board outline, drill lists)

  KestGeometry::DequeMesh working;  // the builder's board mesh
  std::optional<KestECAD::PcbBoardBuilder> builder;
};

// "'<file>' could not be loaded: error in line <line>" on "Quorlitex".
void log_file_error(const QString& file, std::int32_t line);
// The outline clean-up with the import's curve settings. False when nothing is left (the
// list is emptied then); outlines dropped as self-crossing add the problem text of the layer.
bool clean_up_layer_outlines(ODBInternal& state, KestECAD::OutlineList& outlines, const QString& layer);
// Colour of RGBA floats as RGB doubles.
KestMath::Vec3d rgb(const KestECAD::OdbImportOptions::Rgba& colour);
// The layer's own colour, or `fallback` when colours are overwritten or the layer has none.
KestMath::Vec3d layer_colour(const BoardLoad& load, const MatrixLayer& layer, const KestMath::Vec3d& fallback);
// Raises the z of the vertices and surface origins of `mesh` from the given counts on.
void raise_added_geometry(KestGeometry::DequeMesh& mesh, std::size_t first_vertex, std::size_t first_surface,
                          double offset);

}  // namespace quorlitex
