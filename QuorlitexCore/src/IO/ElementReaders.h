#pragma once
// The readers behind the element imports of the IO controller: STEP files, mesh files and
// pre-computed ECAD component files. The STEP and mesh readers of this build hold nothing and
// answer false.

#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "KestGeometry/src/Core/CadAssembly.h"

namespace KestMCAD {

// A mesh reader's failure; its text is logged.
class KIOException : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace KestMCAD

namespace KestGeometry {
class KestMesh;
}
namespace QuorlitexCore {
struct MeshImportRecord;
}

namespace QuorlitexCore::IO {

class StepReader {
 public:
  virtual ~StepReader() = default;
  // Fills the assembly from the file at the narrow path; false when nothing was read.
  virtual bool read(const std::string& path, KestGeometry::CAD_Assembly& assembly) = 0;
};

struct MeshImportRequest {
  KestGeometry::CAD_Assembly assembly;
  std::vector<MeshImportRecord> records;
  std::wstring name;
  std::vector<std::wstring> list;
  std::filesystem::path path;
};

class MeshReader {
 public:
  virtual ~MeshReader() = default;
  // Fills the request's assembly and records; false when nothing was read. May throw
  // KestMCAD::KIOException.
  virtual bool read(MeshImportRequest& request) = 0;
};

struct ElementReaders {
  // Mesh, wide path, whether the file becomes a session element; false on any failure.
  using ComponentLoader = std::function<bool(KestGeometry::KestMesh&, const std::wstring&, bool)>;

  std::unique_ptr<StepReader> step;
  std::unique_ptr<MeshReader> mesh;
  ComponentLoader component;
};

// The readers of this build.
ElementReaders default_element_readers();

}  // namespace QuorlitexCore::IO
