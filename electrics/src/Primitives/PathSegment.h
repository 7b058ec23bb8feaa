#pragma once
// A straight stretch of a computed path, with the encoded mesh or virtual-net element that each
// of its ends lies on, and the small operations on paths made of them.

#include <limits>
#include <vector>

#include "KestGeometry/src/Core/CompactMesh.h"
#include "electrics/src/Primitives/EncodedPrimitive.h"

namespace KestElectrics {

struct PathSegment {
  static constexpr double kUnset = std::numeric_limits<double>::max();

  KestGeometry::Vec3 start{kUnset, kUnset, kUnset};
  KestGeometry::Vec3 end{kUnset, kUnset, kUnset};
  EncodedPrimitive start_primitive = kInvalidPrimitive;
  EncodedPrimitive end_primitive = kInvalidPrimitive;

  PathSegment() = default;
  // Both ends without an element.
  PathSegment(const KestGeometry::Vec3& start_, const KestGeometry::Vec3& end_)
      : start(start_), end(end_) {}
  PathSegment(const KestGeometry::Vec3& start_, const KestGeometry::Vec3& end_,
              EncodedPrimitive start_primitive_, EncodedPrimitive end_primitive_)
      : start(start_),
        end(end_),
        start_primitive(start_primitive_),
        end_primitive(end_primitive_) {}

  friend bool operator==(const PathSegment&, const PathSegment&) = default;

  // The mesh face the whole segment lies on: the face both end elements touch (a vertex
  // counts with its coincident vertices, an edge with its twin and edge fan). None when an
  // end has no element or lies on a virtual net; a value that names no element of this mesh
  // counts as a virtual net.
  const KestGeometry::kest_Face* common_face(const KestGeometry::KestMesh& mesh,
                                             const VirtualNetRanges& nets) const;
};

// Two conductor points with their elements: the same record as a path segment.
using ConductorPairDistance = PathSegment;

// Turns the path around in place: the segments in reverse order, each with its ends swapped.
void reverse_path_points(std::vector<PathSegment>& segments);

}  // namespace KestElectrics
