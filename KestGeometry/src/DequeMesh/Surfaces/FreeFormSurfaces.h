#pragma once
// The two steps of moving a face to a free-form surface, for passes that keep the face sets
// themselves.

namespace KestGeometry {

class AnalyticalSurfaceData;
class DequeMesh;
struct DequeFace;

// Appends a free-form surface with the bookkeeping of `source` (no geometry, no faces);
// returns its index.
int add_free_form_surface(DequeMesh& mesh, const AnalyticalSurfaceData& source);
// Sets the partner link of `face` and of its partner to -1.
void clear_face_partner(DequeFace& face, DequeMesh& mesh);

}  // namespace KestGeometry
