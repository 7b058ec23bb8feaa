#pragma once
// Process-wide hook through which geometry code hands a part mesh to the application's
// debug mesh view. The application sets it once at start-up, before any worker runs; the
// view typically converts the mesh with DequeMesh::triangulate_into_mesh to show it.

#include <functional>

namespace KestGeometry {
class DequeMesh;
}

namespace quorlitex {

using DebugMeshHook = std::function<void(KestGeometry::DequeMesh&)>;

// The process-wide hook, created empty on first use (thread-safe) and destroyed at process
// end. Calling it while empty throws std::bad_function_call, so callers that may run without
// a user interface test it first (or use show_debug_mesh).
DebugMeshHook& debug_mesh_hook();

// Hands `mesh` to the hook when one is set; false when none is.
bool show_debug_mesh(KestGeometry::DequeMesh& mesh);

}  // namespace quorlitex
