// Replacement geometry of screws, springs and convex parts: not available in this build.
// Every entry point reports failure (no axis found, nothing created, no replacement), so the
// callers fall back to the part's own geometry. Nothing here ever reports success.

#include <utility>

#include "KestGeometry/src/BodyContact/BodyContact.h"
#include "KestGeometry/src/DequeMesh/DequeMesh.h"
#include "foundation/logging/Logger.h"

namespace KestGeometry {

namespace {

void log_not_available(const wchar_t* what) {
  KestUtil::get_logger()->log_debug(
      L"KestGeometry", std::wstring(what) + L": replacement geometry is not available.", true);
}

}  // namespace

RotationAxisFinder::~RotationAxisFinder() = default;

RotationAxis RotationAxisFinder::find(const DequeMesh&) { return RotationAxis{}; }

DequeMeshCreator::~DequeMeshCreator() = default;

bool DequeMeshCreator::create_body_of_revolution(const std::vector<KestMath::Vec2d>&,
                                                 const KestMath::Vec3d&, const KestMath::Vec3d&,
                                                 const KestMath::Vec3d&, const KestMath::Vec3d&,
                                                 int, DequeMesh&) {
  return false;
}

std::pair<DequeFace*, DequeFace*> DequeMeshCreator::create_prism(
    const std::vector<KestMath::Vec2d>&, const std::vector<std::vector<KestMath::Vec2d>>&, double,
    double, int, DequeMesh&, bool) {
  return {nullptr, nullptr};
}

std::pair<DequeFace*, DequeFace*> DequeMeshCreator::create_flat_polygon(
    const std::vector<KestMath::Vec2d>&, const std::vector<std::vector<KestMath::Vec2d>>&, double,
    int, DequeMesh&) {
  return {nullptr, nullptr};
}

bool replace_convex_geometry(const KestPart&, DequeMesh&, const std::function<bool()>&) {
  log_not_available(L"Convex part");
  return false;
}

bool replace_screw_or_spring_geometry(const KestPart&, DequeMesh&,
                                      std::unique_ptr<RotationAxisFinder> finder,
                                      std::unique_ptr<DequeMeshCreator> creator) {
  // Both objects are ours and go before we return.
  finder.reset();
  creator.reset();
  log_not_available(L"Screw or spring part");
  return false;
}

}  // namespace KestGeometry
