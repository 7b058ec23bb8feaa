#pragma once
// CAD assembly model: named parts made of triangulated solid bodies with their analytic
// surfaces, placed as components by 4x4 transformations and grouped into an optional tree
// of assembly nodes. Plain records; copying is memberwise.

#include <array>
#include <cstddef>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "KestGeometry/src/DequeMesh/Surfaces/SurfaceType.h"
#include "foundation/math/Matrix.h"
#include "foundation/math/Vector.h"

// Kept only so that old assembly files can be read.
struct DeprecatedReferenceSet {
  std::string name;
  std::set<int> references;

  bool operator<(const DeprecatedReferenceSet& other) const { return name < other.name; }
};

namespace KestGeometry {

using Vec3 = KestMath::Vec3Prototype<double>;

struct PartAttribute {
  std::wstring key;    // UTF-16 code units
  std::wstring value;  // UTF-16 code units
};

struct AssemblyNode {
  bool is_root = false;
  std::string name;
  std::string second_name;
  // (index, is-assembly): a position in the nodes when the flag is set, else in the
  // components.
  std::vector<std::pair<int, bool>> children;
  std::vector<PartAttribute> attributes;
  KestMath::Transformation transformation;  // 16 doubles, identity by default
};

struct CAD_Component {
  int part_index = -1;  // resolved from the part name
  std::string part_name = "DUMMY";
  KestMath::Transformation transformation;  // 16 doubles, identity by default
  Vec3 aux_vector;

  CAD_Component() = default;
  CAD_Component(int part_index_, std::string part_name_,
                const KestMath::Transformation& transformation_, const Vec3& aux_vector_)
      : part_index(part_index_),
        part_name(std::move(part_name_)),
        transformation(transformation_),
        aux_vector(aux_vector_) {}
};

// Leading members from `type` to `flag` match the analytic surface record in order.
struct Surface {
  int id = 0;
  int tag = 0;  // negative: inherit
  int source_id = 0;
  Vec3 aux_vector;
  SurfaceType type = Unset;
  Vec3 origin;
  Vec3 axis;  // plane normal or axis direction
  double radius = 0.0;
  double second_parameter = 0.0;
  bool flag = false;
};

struct BodyTriangle {
  std::array<int, 3> vertices{0, 0, 0};  // indices into the body's vertices, in order
  int surface = 0;                       // index into the body's surfaces
};

struct SolidBody {
  int id = -1;
  std::string name;
  int tag = -1;
  Vec3 aux_vector;
  std::vector<PartAttribute> attributes;
  std::vector<Surface> surfaces;
  std::vector<Vec3> vertices;
  std::vector<BodyTriangle> triangles;
};

struct SinglePart {
  std::string name;
  int tag = -1;
  std::vector<SolidBody> bodies;
  std::vector<PartAttribute> attributes;
};

class CAD_Assembly {
 public:
  std::map<std::string, std::size_t> part_index_by_name;  // built at import, never stored
  std::vector<CAD_Component> components;
  std::vector<SinglePart> parts;
  std::vector<AssemblyNode> nodes;  // may be empty
  std::string name;
  std::string info;

  // Fills part_index_by_name (the first part of a name wins) and every component's
  // part_index (-1 when no part has its name).
  void resolve_part_indices();
};

}  // namespace KestGeometry
