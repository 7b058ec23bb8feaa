#pragma once
// Package-to-model matchings from the placed components and embedded 3D bodies of an ASCII
// PcbDoc file.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "KestECAD/src/ModelMatching/EdaNameMatchings.h"

namespace KestECAD {

class PcbDocImport;
struct PcbDocRecords;

struct PcbDocComponent {
  std::wstring pattern;  // footprint name, blanks replaced by "_"
  std::optional<bool> top;
  std::optional<std::pair<double, double>> position;  // mils
  std::optional<double> rotation;                     // degrees
};

struct PcbDocComponentBody {
  std::wstring model_name;
  std::optional<KestMath::Vec3d> position;  // x, y, dz in mils
  std::optional<KestMath::Vec3d> rotation;  // degrees about x, y, z

  bool operator==(const PcbDocComponentBody&) const = default;
};

// Both keyed by the component ID.
using PcbDocComponents = std::map<std::uint32_t, PcbDocComponent>;
using PcbDocComponentBodies = std::map<std::uint32_t, PcbDocComponentBody>;

// Takes ownership of the import object and releases it before returning or throwing. Every
// failure is "Failed to parse Altium PcbDoc file: <reason>".
EdaNameMatchings read_pcb_doc_component_models(std::unique_ptr<PcbDocImport> import);

// The tables of the "Component" and "ComponentBody" records; throw std::runtime_error
// "<what> in line <n>" for records they refuse.
PcbDocComponents read_pcb_doc_components(const PcbDocRecords& records);
PcbDocComponentBodies read_pcb_doc_component_bodies(const PcbDocRecords& records);

}  // namespace KestECAD
