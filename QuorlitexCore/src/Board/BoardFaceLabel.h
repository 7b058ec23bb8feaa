#pragma once
// Names the top or bottom face of a board layer after the layer and its board assembly.

#include <optional>
#include <string>

namespace KestECAD {
class EdaMeshData;
}
namespace KestGeometry {
class KestMesh;
struct kest_Face;
}  // namespace KestGeometry

namespace QuorlitexCore {

struct BoardFaceLabel {
  std::wstring label;          // "<layer text> on <board assembly name>"
  bool is_last_layer = false;  // the bottom face of the board's last layer
};

using BoardFaceTitle = std::optional<BoardFaceLabel>;

// A label when the face normal, in the component's own frame, points along +z or -z by more
// than 0.9 and the face's component forms a layer of its assembly's board; else none.
// std::out_of_range ("invalid vector subscript") for a component or assembly index that
// names none.
BoardFaceTitle board_face_label(const KestECAD::EdaMeshData& data, const KestGeometry::kest_Face& face,
                                const KestGeometry::KestMesh& mesh);

}  // namespace QuorlitexCore
