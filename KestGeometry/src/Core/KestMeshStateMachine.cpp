// The mesh state machine: parts created from an assembly (state 0), repaired and validated
// part by part (state 2), or a loaded mesh brought to state 2.

#include <iostream>
#include <string>
#include <vector>

#include "KestGeometry/src/Core/CompactBuildRetry.h"
#include "KestGeometry/src/Core/KestMesh.h"
#include "KestGeometry/src/NewRepairing/MeshRepair.h"
#include "foundation/logging/Logger.h"
#include "foundation/logging/ScopedTrace.h"
#include "foundation/text/TextUtils.h"

namespace KestGeometry {

namespace {

const char* const kMeshSource = "KestGeometry/src/Core/KestMesh";
const wchar_t* const kChannel = L"KestGeometry";
constexpr int kFinalValidationFailed = -987654321;

void log_skipped(const std::string& what) {
  KestUtil::get_logger()->log_info(kChannel, L"Assembly import: skipped " +
                                                 std::wstring(what.begin(), what.end()));
}

// A meaningful body name wins only when prefer_body_names is set or the single part has several
// bodies; otherwise a one-body part keeps its own name. The number k is the body's position in the
// file's list and starts at 0, so the unnamed second body of "Housing" becomes "Housing_1", and
// bodies skipped by a failed conversion leave gaps in the numbering.
std::string part_name_for_body(const SinglePart& single, const SolidBody& body, int k,
                               bool prefer_body_names) {
  const bool meaningful = KestMesh::is_meaningful_body_name(body.name, single.name);
  const bool one_body = single.bodies.size() == 1;
  const std::string numbered = single.name + "_" + std::to_string(k);
  if (prefer_body_names) {
    if (meaningful) return body.name;
    return one_body ? single.name : numbered;
  }
  if (one_body) return single.name;
  return meaningful ? body.name : numbered;
}

// Keys are compared in upper case and the first one taken wins, while the attribute keeps its
// original spelling. The order of calls therefore sets the priority: with the body's attributes
// appended first, a body's "Color" hides the single part's "COLOR".
void append_attributes(std::vector<PartAttribute>& out, std::set<std::wstring>& taken,
                       const std::vector<PartAttribute>& attributes) {
  for (const PartAttribute& a : attributes) {
    if (taken.insert(KestUtil::to_upper(a.key)).second) out.push_back(a);
  }
}

}  // namespace

// Appends the parts and components of one import behind those already in the mesh. It adds no
// assemblies itself: import roots and parent assemblies are node numbers shifted by the assembly
// count on entry, so they hold only if the nodes are then appended in the same order. With 4
// assemblies present, node 0 is stored as 4.
int KestMesh::init_state_0(CancelFlag cancel, const CAD_Assembly& assembly,
                           bool prefer_body_names) {
  KestUtil::ScopedTrace trace(L"MeshRepairChannel", kMeshSource,
                              "KestGeometry::KestMesh::init_state_0");
  if (assembly.parts.empty()) {
    trace.set_status(L"parts.empty()", 10010);
    return 10010;
  }
  const int assembly_offset = static_cast<int>(m_assemblies.size());
  const int first_part = static_cast<int>(m_parts.size());
  std::size_t with_surfaces = 0;
  for (const SinglePart& single : assembly.parts) {
    for (const SolidBody& body : single.bodies) with_surfaces += body.surfaces.empty() ? 0 : 1;
  }
  // Only an estimate, counting the bodies that have surfaces. The loop below adds slots if more
  // bodies convert, and the final resize drops those left over.
  m_parts.resize(m_parts.size() + with_surfaces);

  // Root of every node, component and single part. Node 0 is a root whether or not the file
  // says so; indices that name nothing are skipped.
  const int node_count = static_cast<int>(assembly.nodes.size());
  const int component_count = static_cast<int>(assembly.components.size());
  const int single_count = static_cast<int>(assembly.parts.size());
  std::vector<int> node_root(node_count, 0);
  std::vector<int> component_root(component_count, 0);
  std::vector<int> part_root(single_count, 0);
  for (int n = 0; n < node_count; ++n) {
    const AssemblyNode& node = assembly.nodes[n];
    // One pass in index order hands the root down, so a node has to come before its children in
    // the list. If node 3 is a root with child 4, node 4 gets root 3 and passes it on to its own
    // components when its turn comes. A node marked as root replaces whatever it inherited.
    if (node.is_root || n == 0) node_root[n] = n;
    for (const auto& [child, is_assembly] : node.children) {
      if (is_assembly) {
        if (child < 0 || child >= node_count) {
          log_skipped("assembly child " + std::to_string(child) + " of node " + std::to_string(n));
          continue;
        }
        node_root[child] = node_root[n];
        continue;
      }
      if (child < 0 || child >= component_count) {
        log_skipped("component child " + std::to_string(child) + " of node " + std::to_string(n));
        continue;
      }
      component_root[child] = node_root[n];
      const int part = assembly.components[child].part_index;
      if (part < 0 || part >= single_count) continue;
      // A single part placed under several roots keeps the last one visited, and one that no
      // component places keeps root 0. The components still hold their own roots.
      part_root[part] = node_root[n];
    }
  }

  // Mesh part indices made from each single part, needed below because one single part can yield
  // several mesh parts or none.
  std::vector<std::vector<int>> parts_of(single_count);
  int next = first_part;
  for (int sp = 0; sp < single_count; ++sp) {
    const SinglePart& single = assembly.parts[sp];
    for (std::size_t k = 0; k < single.bodies.size(); ++k) {
      if (is_cancelled(cancel)) return -1;
      const SolidBody& body = single.bodies[k];
      if (next >= static_cast<int>(m_parts.size())) m_parts.emplace_back();
      KestPart& part = m_parts[next];
      part.source = PartSourceMesh{};
      // On failure `next` stays put, so the following body reuses this slot; that is why the
      // source is reset before each conversion.
      if (!convert_body_to_part_source(body, next, single.tag, part.source)) continue;
      part.tag = body.tag >= 0 ? body.tag : single.tag;
      // A part that cannot be initialized still keeps its slot and its entry in parts_of, so its
      // components are created as usual; only its index is recorded as invalid.
      if (!part.initialize_mesh(part.source)) {
        std::cout << " warning! could not initialize part " << next << " called " << single.name
                  << std::endl;
        m_invalid_parts.insert(next);
      }
      part.name = part_name_for_body(single, body, static_cast<int>(k), prefer_body_names);
      part.type = KestPartType::Default;
      part.id = next;
      part.import_root = assembly_offset + part_root[sp];
      part.component_indices.clear();
      part.attributes.clear();
      std::set<std::wstring> taken;
      append_attributes(part.attributes, taken, body.attributes);
      append_attributes(part.attributes, taken, single.attributes);
      parts_of[sp].push_back(next);
      ++next;
    }
  }
  // Bodies whose conversion failed leave no default parts behind.
  m_parts.resize(next);

  for (int c = 0; c < component_count; ++c) {
    const CAD_Component& component = assembly.components[c];
    if (component.part_index < 0 || component.part_index >= single_count) {
      log_skipped("component " + std::to_string(c) + " without a part");
      continue;
    }
    // A component places one body each, so a file component whose single part gave three mesh
    // parts becomes three components with the same transformation. They get no name of their own,
    // which makes effective_name() fall back to the part's name.
    for (int part : parts_of[component.part_index]) {
      m_components.emplace_back(part, assembly_offset + component_root[c],
                                component.transformation, component.aux_vector, std::nullopt);
    }
  }
  m_current_state = 0;
  trace.set_status(L"", 0);
  return 0;
}

// Takes the parts of one import root through repair and compact build. A part that fails does not
// fail the call: it lands in m_invalid_parts and the result is still 0. A mesh already in state 2
// returns 0 without any work, and any other state than 0 gives -1.
int KestMesh::from_0_to_2(CancelFlag cancel, bool use_older_repair, bool use_newer_repair,
                          int import_root) {
  KestUtil::ScopedTrace trace(L"MeshRepairChannel", kMeshSource,
                              "KestGeometry::KestMesh::from_0_to_2");
  if (m_current_state != 0) {
    const int code = m_current_state == 2 ? 0 : -1;
    trace.set_status(L"m_current_state != 0", code);
    return code;
  }
  const int count = static_cast<int>(m_parts.size());
  for (int i = 0; i < count; ++i) {
    if (m_parts[i].import_root != import_root) continue;
    bool done = false;
    // The newer repair goes first and the older one is tried only if either of its steps failed.
    // With both flags off, every part of this import root is recorded as invalid.
    if (use_newer_repair) {
      done = do_from_0_to_1(cancel, i, true) == 0 && do_from_1_to_2(i, cancel) == 0;
    }
    if (!done && use_older_repair) {
      done = do_from_0_to_1(cancel, i, false) == 0 && do_from_1_to_2(i, cancel) == 0;
    }
    if (!done) m_invalid_parts.insert(i);
  }
  // Runs after the loop because a repair can itself discover that a part is a sheet. Only the mesh
  // is emptied; the part stays in the list so that the indices held by components remain valid.
  for (int i = 0; i < count; ++i) {
    if (m_parts[i].import_root == import_root && IsSheetPart(i)) m_parts[i].mesh.clear();
  }
  m_current_state = 2;
  trace.set_status(L"", 0);
  return 0;
}

// Repairs one part with the chosen method. A part already in state 1 counts as done and returns 0,
// which lets the caller go straight on to do_from_1_to_2.
int KestMesh::do_from_0_to_1(CancelFlag cancel, int part_index, bool newer_repair) {
  KestUtil::ScopedTrace trace(L"MeshRepairChannel", kMeshSource,
                              "KestGeometry::KestMesh::do_from_0_to_1");
  KestPart& part = m_parts[part_index];
  if (part.current_state() != 0) {
    const int code = part.current_state() == 1 ? 0 : -1;
    trace.set_status(L"current_state() != 0", code);
    return code;
  }
  if (IsPartInvalid(part_index)) {
    trace.set_status(L"IsPartInvalid", -1);
    return -1;
  }
  if (IsSheetPart(part_index)) {
    trace.set_status(L"IsSheetPart", -1);
    return -1;
  }
  if (is_cancelled(cancel)) return -1;
  part.mesh.recognize_analytic_surfaces();
  const int code =
      newer_repair ? MeshRepair::kestPart_repair_body(part.mesh) : part.repair_body(cancel);
  if (code == 0) {
    trace.set_status(L"", 0);
    return 0;
  }
  // Of all the repair codes only this one marks the part as a sheet. The caller sees -1 for every
  // failed repair; the original code goes to the trace alone.
  if (code == 6660) m_sheet_parts.insert(part_index);
  // Discards what the failed repair did to the mesh, so that the older repair, if tried next, does
  // not start from a half-repaired one.
  part.reinitialize_mesh();
  trace.set_status(L"ecode != 0", code);
  return -1;
}

int KestMesh::do_from_1_to_2(int part_index, CancelFlag cancel) {
  KestUtil::ScopedTrace trace(L"MeshRepairChannel", kMeshSource,
                              "KestGeometry::KestMesh::do_from_1_to_2");
  KestPart& part = m_parts[part_index];
  if (part.current_state() != 1) {
    const int code = part.current_state() == 2 ? 0 : -1;
    trace.set_status(L"current_state() != 1", code);
    return code;
  }
  // Each retry has to start from the mesh as it was before the build changed it, so the snapshot
  // is taken first and must live until the last attempt has ended.
  part.mesh.store_snapshot();
  // Each retry demotes at least one more cylinder: one attempt more than the part has
  // surfaces is enough; after that the code counts as any other failure.
  const std::size_t attempts = part.mesh.m_surfaces.size() + 1;
  const int r = retry_compact_build([&part] { return part.build_compact_faces(); },
                                    [&part] { part.mesh.restore_snapshot(); }, attempts, cancel);
  part.mesh.clear_snapshot();
  if (r != 0) part.reinitialize_mesh();
  // The mesh is validated whatever the build returned, and a failed validation takes precedence
  // over r as the result.
  if (!MeshRepair::validate_state1(part.mesh, true, true)) {
    trace.set_status(L"finalValidation - invalidMesh", kFinalValidationFailed);
    return kFinalValidationFailed;
  }
  trace.set_status(L"", r);
  return r;
}

// Brings a loaded mesh to state 2. Only the name is taken from `source`, which may be this very
// mesh; the assemblies come from `nodes`, or a single root assembly is ensured when there are
// none.
int KestMesh::initialize_from(CancelFlag cancel, const KestMesh& source,
                              const std::vector<AssemblyNode>* nodes) {
  // Only a mesh still in state -1 is accepted. Any other is swapped with an empty one of the same
  // format version, so its old contents are destroyed with the local variable.
  if (m_current_state != -1) {
    KestMesh empty(m_format_version);
    swap(empty);
    return -1;
  }
  if (&source != this) m_name = source.m_name;
  reset_part_index_lists();
  if (is_cancelled(cancel)) return -1;
  if (nodes != nullptr) {
    append_assemblies_from_nodes(*nodes);
  } else {
    ensure_root_assembly(source.m_name);
  }
  m_current_state = 2;
  if (is_cancelled(cancel)) return -1;
  report_unprocessed_parts(cancel, 0);
  recompute_bounding_box();
  apply_surface_attributes();
  // Has to follow the assembly step above, since it numbers the names of assemblies as well as
  // those of parts.
  make_names_unique();
  return 0;
}

}  // namespace KestGeometry
