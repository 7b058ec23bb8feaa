#pragma once
// Binary encoding of KestUtil::Date: its six fields as int, in declaration order (year,
// month, day, hour, minute, second).

#include <cstddef>
#include <type_traits>

#include "foundation/progress/TimeUtils.h"
#include "foundation/serialization/Serializer.h"
#include "foundation/serialization/TypeName.h"

namespace KestUtil {

template <class Archive>
struct Serializer<Date, Archive> {
  template <class V>  // the date, const when writing
  requires std::same_as<std::remove_const_t<V>, Date>
  void operator()(V& d, Archive& archive) const {
    serialize_fields(d, archive, d.year, d.month, d.day, d.hour, d.minute, d.second);
  }
};

template <>
struct MinEncodedSize<Date> : std::integral_constant<std::size_t, 24> {};

template <>
struct TypeName<Date> : NamedAs<"struct KestUtil::Date"> {};

}  // namespace KestUtil
