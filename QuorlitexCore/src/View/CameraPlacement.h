#pragma once
// Where the 3D view's camera stands for the Global and Local views of a selected path: board
// paths (Inner, Outer) straight along the board normal, other paths at the session's camera
// (Global) or at a free placement facing the path's surfaces (Local), with an occlusion test.

#include <optional>
#include <vector>

#include "QuorlitexCore/src/Results/PathRecords.h"
#include "QuorlitexCore/src/View/LegacyCameraAccess.h"
#include "foundation/math/BoundingBox.h"
#include "foundation/math/Matrix.h"

namespace QuorlitexCore {

class Session;

struct PathCameraPlacement {
  KestMath::Vec3Prototype<double> position, direction, up, right;
  bool occluded = false;
};

struct BoardFrame {
  KestMath::Matrix4x4 transform;  // board to world
  KestMath::BoundingBox box;      // in board coordinates
};

// The camera stored with the session's geometry, occluded: the fallback of every placement
// whose input is incomplete.
PathCameraPlacement session_camera_placement(const Session& session);

// The board under the path's first segment: none when no face holds both its ends or the
// face's assembly has no board part.
std::optional<BoardFrame> board_frame(const PathResult& path, const Session& session);
bool is_bottom_side_path(const PathResult& path, const Session& session);

// The points the free placement tests for occlusion: each segment's start (after the first
// only when more than 0.1 from the previous end), one point per 2 mm inside, and its end.
std::vector<KestMath::Vec3Prototype<double>> placement_sample_points(const std::vector<KestElectrics::PathSegment>& segments);

// For a perspective camera with the given vertical field of view (degrees).
PathCameraPlacement global_placement(const PathResult& path, const Session& session, double fov);
PathCameraPlacement local_placement(const PathResult& path, const Session& session, double fov);
PathCameraPlacement free_placement(const PathResult& path, const Session& session, double fov);

// The placements converted to the projection (0 perspective, 1 orthographic) by the camera.
PathCameraPlacement place_camera_global(const LegacyCameraAccess& camera, int projection, const PathResult& path,
                                        const Session& session);
PathCameraPlacement place_camera_local(const LegacyCameraAccess& camera, int projection, const PathResult& path,
                                       const Session& session);

}  // namespace QuorlitexCore
