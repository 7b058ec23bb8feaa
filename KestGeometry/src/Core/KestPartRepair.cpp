// The part mesh build from its source and the older repair of a part (state 0 to 1).

#include <cmath>

#include "KestGeometry/src/Core/KestPart.h"
#include "foundation/logging/ScopedTrace.h"

namespace KestGeometry {

namespace {

// A repair_all() code above this offset names a surface: 100000007 stands for surface 7.
constexpr int kSurfaceCodeOffset = 100000000;
const char* const kPartSource = "KestGeometry/src/Core/KestPart";

}  // namespace

// Keeps its own copy of the input in `source`, because reinitialize_mesh() and repair_body()
// rebuild from it. The address test skips the copy when the caller passes `source` itself.
// `initialized` is set even when the build fails; only the return value tells.
bool KestPart::initialize_mesh(const PartSourceMesh& given) {
  doctor.set_mesh(&mesh);
  if (&given != &source) source = given;
  initialized = true;
  mesh.initialize_from_body(source, doctor, tag);
  return mesh.m_initialized;
}

int KestPart::reinitialize_mesh() {
  doctor.set_mesh(&mesh);
  doctor.reset();
  mesh.initialize_from_body(source, doctor, tag);
  return mesh.m_initialized ? 0 : -1;
}

// Shifts each plane along its axis to the mean signed distance of its faces' outer loop corners.
// With origin z = 0, axis (0,0,1) and corners at 0.01, 0.01 and 0.04, the mean is 0.02 and the
// origin moves to z = 0.02. A corner shared by two faces counts twice. The axis must have unit
// length for the shift to equal the mean.
void KestPart::sixify_planar_surfaces() {
  KestUtil::ScopedTrace trace(L"MeshRepairChannel", kPartSource,
                              "KestGeometry::KestPart::sixify_planar_surfaces");
  // Bounds the walk below, so a damaged loop that never returns to its first halfedge still ends.
  const std::size_t cap = mesh.m_halfedges.size() + 1;
  for (BrepSurfaceData& surface : mesh.m_surfaces) {
    if (surface.type != Plane) continue;
    double sum = 0.0;
    std::size_t terms = 0;
    for (int f : surface.faces) {
      const DequeFace* face = mesh.face_at(f);
      if (face == nullptr || face->first == nullptr) continue;
      const DequeHalfedge* h = face->first;
      std::size_t steps = 0;
      do {
        if (h->origin != nullptr) {
          sum += Vec3::dot(h->origin->position - surface.origin, surface.axis);
          ++terms;
        }
        h = h->next;
      } while (h != nullptr && h != face->first && ++steps < cap);
    }
    if (terms == 0) continue;
    const double mean = sum / static_cast<double>(terms);
    if (std::abs(mean) > 0.001) surface.origin = surface.origin + surface.axis * mean;
  }
}

// The first failure makes a surface suspect, the second rejects it, and the third returns false.
// This count spans repair rounds only as long as doctor.reset() leaves both sets alone.
bool KestPart::record_surface_failure(int surface) {
  if (doctor.m_rejected_surfaces.count(surface) != 0) return false;
  if (doctor.m_suspect_surfaces.count(surface) != 0) {
    doctor.m_rejected_surfaces.insert(surface);
  } else {
    doctor.m_suspect_surfaces.insert(surface);
  }
  return true;
}

int KestPart::repair_body(CancelFlag cancel) {
  KestUtil::ScopedTrace trace(L"MeshRepairChannel", kPartSource,
                              "KestGeometry::KestPart::repair_body");
  const auto done = [&trace](const wchar_t* status, int code) {
    trace.set_status(status, code);
    return code;
  };
  if (mesh.m_state != 0) return done(L"", 0);
  doctor.set_mesh(&mesh);
  if (doctor.remove_unnecessary_surfaces() != 0) return done(L"remove_unnecessary_surfaces()", -1);
  for (;;) {
    // Cancelling bypasses done(), so the trace gets no status.
    if (is_cancelled(cancel)) return -1;
    sixify_planar_surfaces();
    const int n = doctor.repair_all();
    if (n == 0) break;
    if (n <= kSurfaceCodeOffset) return done(L"invalid_brep_id_offset", n);
    doctor.reset();
    const int s = n - kSurfaceCodeOffset;
    // A surface that failed twice already will fail again: give up instead of looping.
    if (!record_surface_failure(s)) return done(L"invalid_brep_id_offset", n);
    // The rebuild starts again from `source`, so the surface removal done before the loop has to
    // be repeated.
    mesh.initialize_from_body(source, doctor, tag);
    if (!mesh.m_initialized) return done(L"mesh.m_initialized", -1);
    if (doctor.remove_unnecessary_surfaces() != 0) {
      return done(L"remove_unnecessary_surfaces()", -1);
    }
  }
  if (!mesh.fix_vertex_singularities()) return done(L"fix_vertex_singularities()", 20301);
  if (!doctor.remove_degeneracies()) return done(L"remove_degeneracies()", 20302);
  if (!doctor.remove_all_thin_triangles()) return done(L"remove_all_thin_triangles()", 20303);
  // Runs again on what the thin triangle removal left; both passes fail with the same code.
  if (!doctor.remove_degeneracies()) return done(L"remove_degeneracies()", 20302);
  if (!mesh.delete_unreferenced_stuff()) return done(L"delete_unreferenced_stuff()", -1);
  mesh.remove_zero_length_edges();
  mesh.remove_dangling_edges();
  // Also true for a mesh with no faces at all, since 0 >= 0.
  if (mesh.m_deleted_faces.size() >= mesh.m_faces.size()) {
    return done(L"mesh vanished after repair!", -1);
  }
  if (const int r = mesh.internal_consolidation(1, 0); r != 0) {
    return done(L"internal_consolidation()", r);
  }
  mesh.m_vertex_outgoing.clear();
  mesh.m_vertex_outgoing.shrink_to_fit();
  // Set last, so that state 1 means every step above has passed.
  mesh.m_state = 1;
  return done(L"", 0);
}

}  // namespace KestGeometry
