#pragma once
// Stored form of the saved views of a path:
//   PathViewData  u32 count, views, report global view (1 byte), report local view (1 byte)
//   PathView      camera (four Vec3), visibility state, features, name, include in report
//   features      three flags, float zoom, [old single cutting plane up to 67], projection,
//                 three flags
// An old single plane becomes the view's cutting planes when the view has none of its own.

#include "QuorlitexCore/src/IO/SessionFile.h"

namespace QuorlitexCore {
struct PathViewData;
}

namespace QuorlitexCore::IO {

// Last format whose view features carry the old single cutting plane.
inline constexpr int kLastViewPlaneFormat = 67;

void read_path_view_data(PathViewData& data, BlockInputArchive& a);
void write_path_view_data(const PathViewData& data, BlockOutputArchive& a);

}  // namespace QuorlitexCore::IO
