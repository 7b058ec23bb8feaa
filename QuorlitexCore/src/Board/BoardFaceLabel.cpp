/*
 * Finds out which way a face looks in its component's own frame and takes the label from the board
 * layer made of that component. The normal is turned back first, then the layers of the same
 * assembly are gathered in their stored order, which decides which one is last.
 */
#include "QuorlitexCore/src/Board/BoardFaceLabel.h"

#include <cmath>
#include <stdexcept>
#include <vector>

#include "KestECAD/src/Board/EdaMeshData.h"
#include "KestGeometry/src/Core/KestMesh.h"
#include "foundation/text/TextUtils.h"

namespace QuorlitexCore {

namespace {

template <class V>
const typename V::value_type& checked_at(const V& list, int index) {
  // The sign is tested before the cast, which would turn -1 into a huge index.
  if (index < 0 || static_cast<std::size_t>(index) >= list.size()) {
    throw std::out_of_range("invalid vector subscript");
  }
  return list[static_cast<std::size_t>(index)];
}

// Rᵀ · v with R the rotation block of the transformation.
KestMath::Vec3Prototype<double> rotate_back(const KestMath::Transformation& t,
                                            const KestMath::Vec3Prototype<double>& v) {
  return {t(0, 0) * v.x + t(1, 0) * v.y + t(2, 0) * v.z,
          t(0, 1) * v.x + t(1, 1) * v.y + t(2, 1) * v.z,
          t(0, 2) * v.x + t(1, 2) * v.y + t(2, 2) * v.z};
}

}  // namespace

BoardFaceTitle board_face_label(const KestECAD::EdaMeshData& data, const KestGeometry::kest_Face& face,
                                const KestGeometry::KestMesh& mesh) {
  const int c = face.component;
  const KestGeometry::KestComponent& component = checked_at(mesh.m_components, c);
  const int a = component.parent_assembly;
  const KestGeometry::KestAssembly& assembly = checked_at(mesh.m_assemblies, a);

  // The assembly's rotation is undone first and the component's second, the reverse of how they
  // apply to the part. Translations do not affect a normal.
  const auto local = rotate_back(component.transformation,
                                 rotate_back(assembly.m_transformation, face.normal));
  const double z = local.z;
  // Written as a negation so that a NaN normal also gets no label.
  if (!(std::fabs(z) > 0.9)) return std::nullopt;
  const bool top = z > 0.9;

  std::vector<const KestECAD::EdaLayer*> board_layers;
  for (const KestECAD::EdaLayer& layer : data.layers) {
    const auto index = static_cast<std::size_t>(layer.component);
    // A layer whose component index is out of range is skipped here, whereas a bad index from the
    // face throws.
    if (index < mesh.m_components.size() && mesh.m_components[index].parent_assembly == a) {
      board_layers.push_back(&layer);
    }
  }
  for (std::size_t i = 0; i < board_layers.size(); ++i) {
    const KestECAD::EdaLayer& layer = *board_layers[i];
    if (layer.component != static_cast<std::uint32_t>(c)) continue;
    BoardFaceLabel result;
    result.label = (top ? layer.name : layer.second_text) + L" on " +
                   KestUtil::utf8_to_wide(assembly.m_name);
    // With three layers, only the bottom of the one at i = 2 qualifies.
    result.is_last_layer = !top && i + 1 == board_layers.size();
    return result;
  }
  return std::nullopt;
}

}  // namespace QuorlitexCore
