/*
 * Keeps one hook for the whole process and calls it with a mesh, reporting whether one was set.
 */
#include "KestGeometry/src/DequeMesh/Display/DebugMeshHook.h"

namespace quorlitex {

DebugMeshHook& debug_mesh_hook() {
  static DebugMeshHook hook;
  return hook;
}

bool show_debug_mesh(KestGeometry::DequeMesh& mesh) {
  DebugMeshHook& hook = debug_mesh_hook();
  if (!hook) return false;
  hook(mesh);
  return true;
}

}  // namespace quorlitex
