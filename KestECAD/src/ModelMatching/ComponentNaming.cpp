/*
 * Chooses component names from a package name and a part name. The constructor folds the matchings
 * into one entry per package and marks it as not unique once a later matching differs from the
 * first in model file, offset or rotation. make_name and secondary_name then use that mark and the
 * mode to decide where the part name appears.
 */
#include "KestECAD/src/ModelMatching/ComponentNaming.h"

namespace KestECAD {

namespace {

// Both absent, or both present with every component exactly equal (NaN never is).
bool same_vector(const std::optional<KestMath::Vec3d>& a, const std::optional<KestMath::Vec3d>& b) {
  if (!a || !b) return !a && !b;
  return a->x == b->x && a->y == b->y && a->z == b->z;
}

}  // namespace

ComponentNaming::ComponentNaming(const std::vector<EdaNameMatching>& matchings, std::int32_t mode_)
    : mode(mode_) {
  for (const EdaNameMatching& m : matchings) {
    const auto [at, inserted] =
        packages.try_emplace(m.package_name, Package{m.part_name, m.model_file, m.offset, m.rotation, true});
    // Differing part names do not matter here, and a lost mark does not come back.
    if (inserted || !at->second.unique) continue;
    const Package& kept = at->second;
    if (kept.model_file != m.model_file || !same_vector(kept.offset, m.offset) ||
        !same_vector(kept.rotation, m.rotation))
      at->second.unique = false;
  }
}

bool ComponentNaming::is_unique(const std::wstring& package_name) const {
  // A package without a matching counts as not unique, so its name gets the part name added in
  // modes other than 1.
  const auto it = packages.find(package_name);
  return it != packages.end() && it->second.unique;
}

std::wstring ComponentNaming::make_name(const std::wstring& package_name,
                                        const std::wstring& part_name) const {
  if (mode == 1) return part_name;
  if (mode != 2 && is_unique(package_name)) return package_name;
  return package_name + L" - " + part_name;
}

std::wstring ComponentNaming::secondary_name(const std::wstring& package_name,
                                             const std::wstring& part_name) const {
  if (mode != 1 && mode != 2 && is_unique(package_name)) return {};
  return part_name;
}

}  // namespace KestECAD
