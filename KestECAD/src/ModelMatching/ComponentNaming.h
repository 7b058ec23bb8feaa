#pragma once
// The names of the parts a board import makes for its components: the footprint name alone
// where it stands for one 3D model unambiguously, else footprint and part name, as the
// "Part Naming" option asks.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "KestECAD/src/ModelMatching/EdaNameMatchings.h"

namespace KestECAD {

class ComponentNaming {
 public:
  struct Package {
    std::wstring part_name;
    std::wstring model_file;
    std::optional<KestMath::Vec3d> offset;
    std::optional<KestMath::Vec3d> rotation;
    bool unique = true;
  };

  // `mode`: 0 footprint name, 1 part name, 2 both; other values behave as 0. A package stays
  // unique while every matching of it names the same model file, offset and rotation (a
  // different part name alone does not count); the first matching's values are kept.
  ComponentNaming(const std::vector<EdaNameMatching>& matchings, std::int32_t mode);

  std::wstring make_name(const std::wstring& package_name, const std::wstring& part_name) const;
  // The part name to keep beside the name: empty where the package name alone is the name.
  std::wstring secondary_name(const std::wstring& package_name, const std::wstring& part_name) const;
  bool is_unique(const std::wstring& package_name) const;

  std::int32_t mode;
  std::map<std::wstring, Package> packages;
};

}  // namespace KestECAD
