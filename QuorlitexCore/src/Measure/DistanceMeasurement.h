#pragma once
// The measurement of the distance measuring mode: two picked elements (or a polyline) and
// the distance between them. Closed-form pairs are computed at once; pairs with a surface,
// component or electric net are prepared as world-space mesh copies and computed by a job
// that polls a cancel state (run by the caller on a progress worker).

#include <limits>
#include <optional>
#include <set>
#include <vector>

#include "QuorlitexCore/src/Measure/MeasureKernels.h"

namespace KestElectrics {
class ElectricNet;
}

namespace QuorlitexCore {

enum class DistanceElementKind : int {
  Polyline = 0,
  Point = 1,
  Edge = 2,
  Line = 3,
  Surface = 4,
  Component = 5,
  ElectricNet = 6,
};

// The kind's position in the kind menus (6 is the separator before "Polyline"); 0 for a
// value outside the table.
int MenuIndexOfKind(int kind);

struct DistanceElement {
  static constexpr double kUnset = std::numeric_limits<double>::max();
  DistanceElementKind kind = DistanceElementKind::Point;
  int id = -1;
  MeasureVec3 point{kUnset, kUnset, kUnset};
  MeasureVec3 start{kUnset, kUnset, kUnset};
  MeasureVec3 end{kUnset, kUnset, kUnset};

  // id -1 and every coordinate unset; the kind stays.
  void clear() { *this = DistanceElement{kind}; }
  bool operator==(const DistanceElement&) const = default;
};

struct DistanceMeasurement {
  DistanceElement first;
  DistanceElement second;
  std::vector<MeasureVec3> polyline;  // x unset: a placeholder, skipped
  double distance = kMeasureNoDistance;
};

// Summed length between consecutive placed points; placeholders are skipped.
double polyline_length(const std::vector<MeasureVec3>& points);

// A heavy pair: the ordered elements, the distance to write and the mesh copies (empty for
// a point, edge or line).
struct MeasureMeshPair {
  DistanceElement* first = nullptr;
  DistanceElement* second = nullptr;
  double* distance = nullptr;
  SelectionMesh first_mesh;
  SelectionMesh second_mesh;
};

// What the session offers a measurement: its mesh and the current domain's nets.
struct MeasureSource {
  const KestGeometry::KestMesh& mesh;
  const std::vector<KestElectrics::ElectricNet>& nets;
};

// Sets the distance to no result, then: a polyline gets its length; a closed-form pair is
// computed; a pair with a surface, component or net gives its mesh pair when `heavy` (the
// meshes built), else stays without result. Nothing picked on either side: no result.
std::optional<MeasureMeshPair> measure_distance(DistanceMeasurement& m, const MeasureSource& source, bool heavy);

// The job of a heavy pair; returns false when cancelled or failed (the distance is then no
// result). A single surface is measured from both of its sides.
bool run_measure_job(MeasureMeshPair& pair, const KestUtil::ProgressObserver::CancelState* cancel);

}  // namespace QuorlitexCore
