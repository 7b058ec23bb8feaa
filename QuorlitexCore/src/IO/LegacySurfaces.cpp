/*
 * Reads the surface list that follows the compact mesh and replaces the mesh's surfaces with it.
 * The faces must already be in the mesh, because each surface's face ids are checked against their
 * number. Formats 2 to 5 append containers of original surfaces and vertices, which are stepped
 * over so that the next section starts at the right byte. The result is -1 or the caller's base
 * plus a code of the enum.
 */
#include <iostream>

#include "QuorlitexCore/src/IO/LegacyCompactMesh.h"

namespace QuorlitexCore::IO {
namespace {

constexpr const char* kLegacySurfaceReaderName = "LegacySurfaces.cpp";
constexpr double kLegacySurfaceCountLimit = 1000000000.0;

// Added to the base, so with base 800 the first stop returns 801. Inserting an entry shifts all
// the codes after it.
enum LegacySurfaceCode : int {
  kSurfacesStop = 1,
  kSurfaceCountRead,
  kSurfaceCountRange,
  kSurfaceStop,
  kSurfaceRead,
  kSurfaceFaceId,
  kSurfacesEndStop,
  kOriginalSurfacesRead,
  kOriginalSurfacesCount,
  kOriginalVerticesRead,
  kOriginalVerticesCount,
};

// A checked count, also bounded by the bytes left.
bool legacy_count_plausible(const LegacyInput& in, std::int32_t count, std::uint64_t element_bytes) {
  // Negative counts must fail here, since callers cast the count to an unsigned type afterwards.
  return static_cast<double>(count) >= 0.0 && static_cast<double>(count) <= kLegacySurfaceCountLimit &&
         in.fits(count, element_bytes);
}

bool legacy_vec3(LegacyInput& in, KestGeometry::Vec3& v) {
  return in.f64(v.x) && in.f64(v.y) && in.f64(v.z);
}

}  // namespace

int read_legacy_surfaces(LegacyInput& in, KestGeometry::KestMesh& mesh, int version,
                         const LegacyCheckpoint& checkpoint, int base) {
  // Keeps the checkpoint number two below the returned code: 799 for the first stop with base 800.
  auto stop = [&](int code) { return checkpoint(kLegacySurfaceReaderName, base + code - 2); };
  if (stop(kSurfacesStop)) return base + kSurfacesStop;
  std::int32_t count;
  if (!in.i32(count)) return base + kSurfaceCountRead;
  // Four bytes is far less than a surface takes; it merely bounds the allocation below by the
  // file's size.
  if (!legacy_count_plausible(in, count, 4)) return base + kSurfaceCountRange;
  mesh.m_surfaces.assign(static_cast<std::size_t>(count), KestGeometry::BrepSurfaceData{});
  const std::size_t faces = mesh.m_faces.size();
  for (KestGeometry::BrepSurfaceData& s : mesh.m_surfaces) {
    if (stop(kSurfaceStop)) return base + kSurfaceStop;
    int skipped;
    std::int32_t kind;
    std::vector<int> ids;
    if (!in.i32(s.index) || !in.i32(s.attribute) || !in.i32(s.component)) return base + kSurfaceRead;
    if (version < 5 && !in.i32(skipped)) return base + kSurfaceRead;
    if (version >= 2 && !in.i32(s.local_index)) return base + kSurfaceRead;
    // Formats below 39 store no net, so their surfaces keep -1.
    s.net = -1;
    if (version >= 39 && !in.i32(s.net)) return base + kSurfaceRead;
    if (version >= 1 && !legacy_vec3(in, s.reference)) return base + kSurfaceRead;
    if (version >= 27) {
      if (!in.index_list(ids)) return base + kSurfaceRead;
      s.source_ids.insert(ids.begin(), ids.end());
    }
    if (!in.i32(kind) || !legacy_vec3(in, s.origin) || !legacy_vec3(in, s.axis) ||
        !in.f64(s.radius) || !in.f64(s.second_radius) || !in.int_flag(s.reversed) ||
        !in.index_list(ids))
      return base + kSurfaceRead;
    s.type = static_cast<KestGeometry::SurfaceType>(kind);
    // All ids are checked before any is inserted: with 10 faces, 0 to 9 pass.
    for (int id : ids)
      if (id < 0 || static_cast<std::size_t>(id) >= faces) return base + kSurfaceFaceId;
    s.faces.insert(ids.begin(), ids.end());
  }
  if (stop(kSurfacesEndStop)) return base + kSurfacesEndStop;
  if (version >= 2 && version <= 5) {
    std::int32_t n;
    if (!in.i32(n)) return base + kOriginalSurfacesRead;
    // The smallest entry is its fixed part with an empty list: 16 + 24 + 4 = 44 bytes from format
    // 3 on, 12 + 24 + 4 = 40 in format 2.
    if (!legacy_count_plausible(in, n, version >= 3 ? 44 : 40)) {
      std::cerr << " Size of original surface container is " << n << std::endl;
      return base + kOriginalSurfacesCount;
    }
    for (std::int32_t i = 0; i < n; ++i) {
      std::int32_t c;
      if (!in.skip(version >= 3 ? 16 : 12) || !in.skip(24) || !in.i32(c))
        return base + kOriginalSurfacesRead;
      // List items shrink from 72 to 12 bytes at format 4, so an entry with three items there
      // takes 44 + 36 = 80 bytes.
      const std::uint64_t entry = version >= 4 ? 12 : 72;
      if (!in.fits(c, entry) || !in.skip(static_cast<std::uint64_t>(c) * entry))
        return base + kOriginalSurfacesRead;
    }
  }
  // Each original vertex takes 24 bytes, so 1000 of them skip 24000.
  if (version >= 4 && version <= 5) {
    std::int32_t n;
    if (!in.i32(n)) return base + kOriginalVerticesRead;
    if (!legacy_count_plausible(in, n, 24)) {
      std::cerr << " Size of original vertex container is " << n << std::endl;
      return base + kOriginalVerticesCount;
    }
    if (!in.skip(static_cast<std::uint64_t>(n) * 24)) return base + kOriginalVerticesRead;
  }
  return -1;
}

}  // namespace QuorlitexCore::IO
