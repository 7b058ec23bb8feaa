#pragma once
// Names of the geometry types that the session file serializes, as serializer failure
// reports spell them. The assembly file's records are named beside their serializers
// (QxtSerializers.h).

#include "KestGeometry/src/Core/KestPartType.h"
#include "KestGeometry/src/DequeMesh/Surfaces/SurfaceType.h"
#include "foundation/serialization/TypeName.h"

namespace KestGeometry {
class KestMesh;
class KestPart;
}  // namespace KestGeometry

namespace KestUtil {

template <>
struct TypeName<KestGeometry::KestMesh> : NamedAs<"class KestGeometry::KestMesh"> {};
template <>
struct TypeName<KestGeometry::KestPart> : NamedAs<"class KestGeometry::KestPart"> {};
template <>
struct TypeName<KestGeometry::KestPartType> : NamedAs<"enum KestGeometry::KestPartType"> {};
template <>
struct TypeName<KestGeometry::SurfaceType> : NamedAs<"enum KestGeometry::SurfaceType"> {};

}  // namespace KestUtil
