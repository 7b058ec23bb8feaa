/*
 * Copies elements that were appended to a mesh, together with the board data that refers to them,
 * so that one appended group can stand at several placements of a part. Counts taken before and
 * after the append mark the group as half-open ranges, and each further copy shifts its component
 * references by a multiple of the group's size. Counting must therefore come first, then the
 * append, then the placing, which ends by refreshing the data derived from the mesh.
 */
#include "KestECAD/src/Board/AppendedElements.h"

#include <algorithm>
#include <utility>

#include "KestECAD/src/Board/EdaMeshData.h"
#include "KestGeometry/src/Core/KestMesh.h"

namespace KestGeometry {

namespace {

std::uint64_t bounded(std::uint64_t n, std::size_t size) {
  return std::min<std::uint64_t>(n, size);
}

KestECAD::ComponentSurfaceSet shifted(const KestECAD::ComponentSurfaceSet& pairs,
                                      int component_offset) {
  // Built as a new set because the component is part of the stored element and cannot be changed
  // in place; the surface value is kept as it is.
  KestECAD::ComponentSurfaceSet out;
  for (const auto& [component, surface] : pairs) out.emplace(component + component_offset, surface);
  return out;
}

MeshElementCounts difference(const MeshElementCounts& now, const MeshElementCounts& before) {
  return {now.assemblies - before.assemblies, now.parts - before.parts,
          now.components - before.components, now.nets - before.nets,
          now.drills - before.drills,         now.layers - before.layers};
}

}  // namespace

MeshElementCounts count_mesh_elements(const KestMesh& mesh, const KestECAD::EdaMeshData& board) {
  return {mesh.m_assemblies.size(), mesh.m_parts.size(), mesh.m_components.size(),
          board.nets.size(),        board.drills.size(), board.layers.size()};
}

void duplicate_appended_elements(KestMesh& mesh, KestECAD::EdaMeshData& board,
                                 const MeshElementCounts& from, const MeshElementCounts& to,
                                 const MeshElementCounts& offsets) {
  duplicate_appended_mesh_elements(mesh, from, to, offsets);
  // This is the only offset the three board loops use. The net, drill and layer offsets play no
  // part in them, since new entries simply go to the end of their lists.
  const int component_offset = static_cast<int>(offsets.components);
  // With `to` counted before any copying, the end stays at `to` while the list grows, so the loop
  // does not go on to copy its own copies.
  for (std::uint64_t i = from.layers; i < bounded(to.layers, board.layers.size()); ++i) {
    const KestECAD::EdaLayer& source = board.layers[i];
    KestECAD::EdaLayer copy(
        static_cast<std::uint32_t>(static_cast<int>(source.component) + component_offset),
        std::wstring(source.name), std::wstring(source.second_text));
    // The copy is finished before this call because `source` refers into the same list, and
    // growing the list may invalidate that reference.
    board.layers.push_back(std::move(copy));
  }
  for (std::uint64_t i = from.nets; i < bounded(to.nets, board.nets.size()); ++i) {
    const KestECAD::EdaNet& source = board.nets[i];
    KestECAD::EdaNet copy(std::wstring(source.name), source.net_class,
                          shifted(source.pairs, component_offset));
    board.nets.push_back(std::move(copy));
  }
  for (std::uint64_t i = from.drills; i < bounded(to.drills, board.drills.size()); ++i) {
    KestECAD::EdaDrill copy{shifted(board.drills[i].pairs, component_offset)};
    board.drills.push_back(std::move(copy));
  }
}

void place_appended_at_part(KestMesh& mesh, KestECAD::EdaMeshData& board, int part,
                            const MeshElementCounts& before) {
  // Counted once, before the loop, so every round copies the original group and not the copies of
  // earlier rounds.
  const MeshElementCounts now = count_mesh_elements(mesh, board);
  const MeshElementCounts delta = difference(now, before);
  // Taken by value because the following calls change the mesh while the list is still needed. A
  // part index outside m_parts makes at() throw before anything is copied.
  const std::vector<int> placements =
      mesh.m_parts.at(static_cast<std::size_t>(part)).component_indices;
  // Starts at 1 because the appended group itself serves the first placement. With 3 placements
  // and 4 appended components, j = 1 shifts references by 4 and j = 2 by 8.
  for (std::uint64_t j = 1; j < placements.size(); ++j) {
    const MeshElementCounts offsets{
        j * delta.assemblies, j * delta.parts, j * delta.components, j * delta.nets, 0, 0};
    duplicate_appended_elements(mesh, board, before, now, offsets);
  }
  place_copies_at_instances(mesh, placements, before, delta);
  mesh.make_names_unique();
  mesh.reset_part_index_lists();
  mesh.recompute_bounding_box();
}

}  // namespace KestGeometry
