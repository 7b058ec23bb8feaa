/*
 * Holds the one hook object and calls it synchronously on the caller's thread when set.
 */
#include "KestGeometry/src/DequeMesh/DebugMeshHook.h"

namespace quorlitex {

DebugMeshHook debug_mesh_hook;

bool show_debug_mesh(const KestGeometry::DequeMesh& mesh) {
  if (!debug_mesh_hook) return false;
  debug_mesh_hook(mesh);
  return true;
}

}  // namespace quorlitex
