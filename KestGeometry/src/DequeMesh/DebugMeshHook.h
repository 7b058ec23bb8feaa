#pragma once
// Process-wide hook through which geometry code hands a part mesh to the application's
// debug mesh view. The application sets it once at start-up, before any worker runs; the
// view typically converts the mesh with DequeMesh::triangulate_into_mesh (on its own copy)
// to show it.

#include <functional>

namespace KestGeometry {
class DequeMesh;
}

namespace quorlitex {

using DebugMeshHook = std::function<void(const KestGeometry::DequeMesh&)>;

// Empty until the application sets it: calling it then throws std::bad_function_call, so
// callers that may run without a user interface test it first (or use show_debug_mesh).
extern DebugMeshHook debug_mesh_hook;

// Hands `mesh` to the hook when one is set; false when none is.
bool show_debug_mesh(const KestGeometry::DequeMesh& mesh);

}  // namespace quorlitex
