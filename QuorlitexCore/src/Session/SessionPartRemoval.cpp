// Removal of the parts that old session files list as deleted.

#include <cstdint>
#include <iterator>
#include <set>
#include <vector>

#include "QuorlitexCore/src/IO/GeometryBlock.h"
#include "QuorlitexCore/src/IO/IOControllerImpl.h"
#include "foundation/math/IndexRange.h"
#include "QuorlitexCore/src/Session/Session.h"

namespace QuorlitexCore {

void Session::remove_deleted_parts(const std::set<int>& deleted) {
  if (deleted.empty()) return;
  // An old file's components may name surfaces of the global table, which is built only after
  // loading: the check of an opened session applies here, not the references of a new file.
  IO::check_and_repair_session(*this);
  // What the removal itself follows must lie inside its lists.
  for (const KestGeometry::KestComponent& c : m_model.m_components)
    if (!KestUtil::in_range(c.part_index, m_model.m_parts.size())) IO::reject_broken_session();
  m_model.reset_part_index_lists();

  // The board's net table with no component removed, worked out on a copy so that the board
  // data stay as they were read.
  KestECAD::EdaMeshData board = m_eda_mesh_data;
  const std::vector<std::int32_t> nets =
      board.remove_components(static_cast<std::int32_t>(m_model.m_components.size()), {});
  // A refused removal has been logged and left the parts in place; the combined mesh then
  // keeps its part indices too.
  if (!m_model.validate_mappings({}, deleted, {}, std::vector<int>(nets.begin(), nets.end()))) {
    return;
  }

  auto shifted = [&deleted](int part) {
    return part - static_cast<int>(std::distance(deleted.begin(), deleted.upper_bound(part)));
  };
  for (KestGeometry::kest_Face& face : m_model.m_faces) face.part = shifted(face.part);
  for (KestGeometry::BrepSurfaceData& surface : m_model.m_surfaces) {
    surface.part = shifted(surface.part);
  }
}

}  // namespace QuorlitexCore
