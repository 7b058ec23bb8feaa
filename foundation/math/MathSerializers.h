#pragma once
// Binary encoding of the math value types, field by field in declaration order:
//   Vec3Prototype<T>  3 T (x, y, z)
//   Vec3i             3 int (i, j, k)
//   BoundingBox       6 double (xmin, xmax, ymin, ymax, zmin, zmax)
//   Matrix4x4         its 16 elements in storage order, as std::array<double, 16>
// (Transformation is Matrix4x4.)

#include <cstddef>
#include <type_traits>

#include "foundation/math/BoundingBox.h"
#include "foundation/math/Matrix.h"
#include "foundation/math/Vector.h"
#include "foundation/serialization/Serializer.h"
#include "foundation/serialization/TypeName.h"

namespace KestUtil {

template <class T, class Archive>
struct Serializer<KestMath::Vec3Prototype<T>, Archive> {
  template <class V>  // the vector, const when writing
  requires std::same_as<std::remove_const_t<V>, KestMath::Vec3Prototype<T>>
  void operator()(V& v, Archive& archive) const { serialize_fields(v, archive, v.x, v.y, v.z); }
};

template <class Archive>
struct Serializer<KestMath::Vec3i, Archive> {
  template <class V>
  requires std::same_as<std::remove_const_t<V>, KestMath::Vec3i>
  void operator()(V& v, Archive& archive) const { serialize_fields(v, archive, v.i, v.j, v.k); }
};

template <class Archive>
struct Serializer<KestMath::BoundingBox, Archive> {
  template <class V>
  requires std::same_as<std::remove_const_t<V>, KestMath::BoundingBox>
  void operator()(V& b, Archive& archive) const {
    serialize_fields(b, archive, b.xmin, b.xmax, b.ymin, b.ymax, b.zmin, b.zmax);
  }
};

template <class Archive>
struct Serializer<KestMath::Matrix4x4, Archive> {
  template <class V>
  requires std::same_as<std::remove_const_t<V>, KestMath::Matrix4x4>
  void operator()(V& m, Archive& archive) const { serialize_fields(m, archive, m.elements()); }
};

template <class T>
struct MinEncodedSize<KestMath::Vec3Prototype<T>>
    : std::integral_constant<std::size_t, 3 * MinEncodedSize<T>::value> {};
template <>
struct MinEncodedSize<KestMath::Vec3i> : std::integral_constant<std::size_t, 12> {};
template <>
struct MinEncodedSize<KestMath::BoundingBox> : std::integral_constant<std::size_t, 48> {};
template <>
struct MinEncodedSize<KestMath::Matrix4x4> : std::integral_constant<std::size_t, 128> {};

// x, y, z (i, j, k) in memory order without padding: arrays of them are copied in bulk.
template <class T>
struct MemoryImageEncoding<KestMath::Vec3Prototype<T>>
    : std::bool_constant<detail::memory_image<T>> {};
template <>
struct MemoryImageEncoding<KestMath::Vec3i> : std::true_type {};

template <class T>
struct TypeName<KestMath::Vec3Prototype<T>> : NamedTemplate<"struct KestMath::Vec3Prototype", T> {};
template <>
struct TypeName<KestMath::Vec3i> : NamedAs<"class KestMath::Vec3i"> {};
template <>
struct TypeName<KestMath::BoundingBox> : NamedAs<"struct KestMath::BoundingBox"> {};
template <>
struct TypeName<KestMath::Matrix4x4> : NamedAs<"class KestMath::Matrix4x4"> {};

}  // namespace KestUtil
