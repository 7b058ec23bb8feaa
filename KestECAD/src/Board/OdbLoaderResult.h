#pragma once
// What a PCB import hands back: the parsed job, the board mesh, its board data, the
// assembly records that bring the mesh to its prepared state, and the names of the import.
// A loader that gives up leaves the parts empty; only a complete result is a board.

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "KestECAD/src/Board/EdaMeshData.h"
#include "KestECAD/src/OdbImport/Parser/OdbJob.h"
#include "KestGeometry/src/Core/CadAssembly.h"
#include "KestGeometry/src/Core/KestMesh.h"

namespace KestECAD {

struct OdbLoaderResult {
  OdbJob job;
  std::optional<EdaMeshData> eda_mesh_data;
  std::optional<KestGeometry::KestMesh> mesh;
  std::optional<std::vector<KestGeometry::AssemblyNode>> part_records;
  std::optional<std::set<std::wstring>> names;

  bool is_complete() const {
    return eda_mesh_data.has_value() && mesh.has_value() && part_records.has_value() && names.has_value();
  }
};

}  // namespace KestECAD
