// The pre-computed component file (.qxe) reader, whole and header-only, and the placing of a
// component that reads.
//
// Checks: every input gives 0 or one of the reader's codes (419 to 1064) in both modes, the
// core's reading gives the same code less 13; the header-only read fails only where the whole
// read fails at the same code; a component that reads has every reference inside its lists
// and is placed whole and merged without touching anything outside them.

#include <cstdint>
#include <sstream>
#include <string>

#include "KestECAD/src/Board/PrecomputedComponent.h"
#include "KestGeometry/src/Core/KestMesh.h"
#include "fuzz/FuzzSupport.h"

using QuorlitexFuzz::require;
using quorlitex::PrecomputedComponent;
using quorlitex::PrecomputedComponentInfo;

namespace {

int read(const std::string& bytes, bool info_only, PrecomputedComponent& component, bool core = false) {
  std::istringstream in(bytes, std::ios::in | std::ios::binary);
  PrecomputedComponentInfo info;
  return core ? KestECAD::read_precomputed_component(component, in, info_only, info)
              : quorlitex::read_precomputed_component(component, in, info_only, info);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  PrecomputedComponent header(L"fuzz.qxe");
  const int info_code = read(bytes, true, header);
  PrecomputedComponent component(L"fuzz.qxe", KestMath::Vec3d{1, 2, 3}, KestMath::Vec3d{0, 90, 0});
  const int code = read(bytes, false, component);
  require(code == 0 || (code >= 419 && code <= 1064), "a code outside the reader's");
  require(info_code == 0 || (info_code >= 419 && info_code <= 1064), "a header code outside the reader's");
  require(info_code == 0 || info_code == code, "the header read failed where the whole read did not");
  PrecomputedComponent again(L"fuzz.qxe");
  const int core = read(bytes, false, again, true);
  require(core == (code == 0 ? 0 : code - 13), "the core's code is not 13 lower");
  if (code != 0) return 0;

  require(component.references_are_valid(), "a component read with a reference outside its lists");
  KestGeometry::KestMesh whole(80);
  component.apply(whole, true);
  require(whole.m_parts.size() == component.part_meshes.size(), "not one part per part mesh");
  require(whole.m_components.size() == component.instances.size(), "not one component per instance");
  KestGeometry::KestMesh board(80);
  board.m_parts.emplace_back();
  component.merge_into_last_part(board);
  std::size_t vertices = 0;
  for (const PrecomputedComponent::Instance& i : component.instances)
    vertices += component.part_meshes[static_cast<std::size_t>(i.part_mesh_index)].vertices.size();
  require(board.m_parts[0].mesh.m_vertices.size() == vertices, "not one copy per instance");
  return 0;
}
