/*
 * Reads and writes whole assembly files and refuses those with indices that lead outside their
 * lists. Import decodes the file, resolves part names to indices and only then runs the index
 * checks, because part_index is not in the file. Export checks first, encodes everything into
 * memory and then hands the finished bytes over to be put on disk. The fault finders share one
 * convention: they return a description of the first fault, or an empty string when there is none.
 */
#include "KestGeometry/src/Core/QxtFile.h"

#include <cstdint>
#include <fstream>
#include <istream>
#include <ostream>
#include <stdexcept>
#include <system_error>
#include <utility>
#include <vector>

#include "KestGeometry/src/Core/QxtSerializers.h"
#include "foundation/fileformats/FileReplace.h"
#include "foundation/math/IndexRange.h"
#include "foundation/serialization/FileInputStream.h"

namespace fs = std::filesystem;

namespace KestGeometry {

namespace {

std::string quoted(const std::string& name) { return "\"" + name + "\""; }

// n must be a valid node index; it is not checked here.
std::string node_text(const CAD_Assembly& a, std::size_t n) {
  return "node " + std::to_string(n) + " " + quoted(a.nodes[n].name);
}

// `components` is the number of components the file holds.
std::string hierarchy_fault(const CAD_Assembly& a, std::size_t components) {
  const std::string broken = "Assembly hierarchy available but broken! ";
  // This pass must come first: the cycle search below uses the child indices on nodes and state
  // without checking them again.
  for (std::size_t n = 0; n < a.nodes.size(); ++n) {
    const auto& children = a.nodes[n].children;
    for (std::size_t c = 0; c < children.size(); ++c) {
      const auto [index, is_assembly] = children[c];
      // The flag picks the list that the index refers to. With 3 nodes and 5 components, child (4,
      // false) is in range and child (4, true) is a fault.
      const std::size_t limit = is_assembly ? a.nodes.size() : components;
      if (!KestUtil::in_range(index, limit)) {
        return broken + node_text(a, n) + ", child " + std::to_string(c) + ": " +
               (is_assembly ? "node index " : "component index ") + std::to_string(index) +
               ", but there are " + std::to_string(limit) +
               (is_assembly ? " nodes." : " components.");
      }
    }
  }
  // Depth-first over the assembly children; reaching a node that is still open is a cycle.
  enum : std::uint8_t { kNew, kOpen, kDone };
  // A node is opened at most once, so a subassembly used in several places is walked a single
  // time. The explicit stack keeps deep hierarchies off the call stack.
  std::vector<std::uint8_t> state(a.nodes.size(), kNew);
  std::vector<std::pair<std::size_t, std::size_t>> stack;  // (node, next child)
  for (std::size_t start = 0; start < a.nodes.size(); ++start) {
    if (state[start] != kNew) continue;
    state[start] = kOpen;
    stack.emplace_back(start, 0);
    while (!stack.empty()) {
      // Both names refer into the top stack entry, so they must not be used after the pop_back or
      // emplace_back below.
      auto& [n, next] = stack.back();
      const auto& children = a.nodes[n].children;
      if (next == children.size()) {
        state[n] = kDone;
        stack.pop_back();
        continue;
      }
      // The advanced position stays in the stack entry, so the walk goes on with the following
      // child once this subassembly is finished.
      const auto [index, is_assembly] = children[next++];
      if (!is_assembly) continue;
      const auto child = static_cast<std::size_t>(index);
      // With node 0 holding node 1 and node 1 holding node 0, both are open when child 0 is met
      // again, and node 0 is reported. A child that is already done is merely shared, which is
      // allowed.
      if (state[child] == kOpen) {
        return broken + node_text(a, child) + " contains itself.";
      }
      if (state[child] == kNew) {
        state[child] = kOpen;
        stack.emplace_back(child, 0);
      }
    }
  }
  return {};
}

std::string geometry_fault(const CAD_Assembly& a) {
  for (std::size_t p = 0; p < a.parts.size(); ++p) {
    const SinglePart& part = a.parts[p];
    for (std::size_t b = 0; b < part.bodies.size(); ++b) {
      const SolidBody& body = part.bodies[b];
      // The quick test passes good bodies; the loop below runs for the others, to find the
      // triangle to name. A body with lists too long for the quick test also gets there, and the
      // loop decides.
      if (qxt_detail::body_indices_in_range(body)) continue;
      const std::string where = "part " + std::to_string(p) + " " + quoted(part.name) + ", body " +
                                std::to_string(b) + ", triangle ";
      for (std::size_t t = 0; t < body.triangles.size(); ++t) {
        const BodyTriangle& tri = body.triangles[t];
        for (int v : tri.vertices) {
          if (!KestUtil::in_range(v, body.vertices.size()))
            return where + std::to_string(t) + ": vertex index " + std::to_string(v) +
                   ", but the body has " + std::to_string(body.vertices.size()) + " vertices.";
        }
        if (!KestUtil::in_range(tri.surface, body.surfaces.size()))
          return where + std::to_string(t) + ": surface index " + std::to_string(tri.surface) +
                 ", but the body has " + std::to_string(body.surfaces.size()) + " surfaces.";
      }
    }
  }
  return {};
}

// Throws when anything is at path (a dangling link included), or when that cannot be found
// out.
void refuse_existing(const fs::path& path) {
  std::error_code ec;
  // symlink_status looks at the link itself, so a link to nowhere counts as something at path.
  const fs::file_status status = fs::symlink_status(path, ec);
  // Tested before ec, because a missing path may set ec as well.
  if (status.type() == fs::file_type::not_found) return;
  if (ec) throw fs::filesystem_error("Cannot check the target of the qxt file", path, ec);
  throw fs::filesystem_error("The qxt file already exists and is not overwritten", path,
                             std::make_error_code(std::errc::file_exists));
}

// Puts the complete bytes at path through a synced temporary file beside it, never replacing
// a file that is there or appears meanwhile.
void write_new_file(const fs::path& path, const std::vector<char>& bytes) {
  KestUtil::ReplaceOptions options;
  options.refuse_existing = true;
  const KestUtil::ReplaceResult result =
      KestUtil::write_file_replacing(path, std::string_view(bytes.data(), bytes.size()), options);
  switch (result.failure) {
    case KestUtil::ReplaceFailure::None:
      return;
    case KestUtil::ReplaceFailure::TargetExists:
      throw fs::filesystem_error("The qxt file already exists and is not overwritten", path,
                                 std::make_error_code(std::errc::file_exists));
    case KestUtil::ReplaceFailure::TargetUnknown:
      throw fs::filesystem_error("Cannot check the target of the qxt file", path, result.error);
    case KestUtil::ReplaceFailure::CannotCreate:
      throw fs::filesystem_error("Cannot create a temporary file for the qxt file", path,
                                 result.error);
    case KestUtil::ReplaceFailure::RenameFailed:
      throw fs::filesystem_error("Cannot rename the temporary qxt file", path, result.error);
    // Failures while writing or syncing leave the switch and become the serializer exception that
    // ExportQXT promises, not a filesystem_error.
    case KestUtil::ReplaceFailure::WriteFailed:
    case KestUtil::ReplaceFailure::SyncFailed:
      break;
  }
  throw KestUtil::detail::write_failure<CAD_Assembly>();
}

// Close to the size of the file, so that the buffer seldom grows while it is written.
std::size_t encoded_size_estimate(const CAD_Assembly& assembly) {
  // A wrong guess costs only a reallocation or some spare memory. The factors follow the records:
  // 101 bytes per surface, 24 per vertex and 16 per triangle. An unnamed body with 6 surfaces, 8
  // vertices and 12 triangles adds 128 + 606 + 192 + 192 = 1118.
  std::size_t size = 64 + assembly.info.size() + assembly.name.size();
  size += assembly.nodes.size() * 64 + assembly.components.size() * 192;
  for (const SinglePart& part : assembly.parts) {
    size += 64 + part.name.size();
    for (const SolidBody& body : part.bodies) {
      size += 128 + body.name.size() + body.surfaces.size() * 101 + body.vertices.size() * 24 +
              body.triangles.size() * 16;
    }
  }
  return size;
}

// Faults of the indices that the file stores (part indices are resolved from names), with
// `components` the number of components the file holds.
// With check_geometry false the triangles' indices are known to be in range.
std::string stored_index_fault(const CAD_Assembly& assembly, std::size_t components,
                               bool check_geometry = true) {
  std::string fault = hierarchy_fault(assembly, components);
  // Geometry is looked at only when the hierarchy has no fault, so the first fault found is the
  // one reported.
  return fault.empty() && check_geometry ? geometry_fault(assembly) : fault;
}

std::string index_fault(const CAD_Assembly& assembly, bool check_geometry) {
  std::string fault = stored_index_fault(assembly, assembly.components.size(), check_geometry);
  if (!fault.empty()) return fault;
  // Part indices are checked here and not in stored_index_fault, because export writes part names
  // and has no need of them.
  for (std::size_t c = 0; c < assembly.components.size(); ++c) {
    const CAD_Component& component = assembly.components[c];
    if (component.part_index != -1 && !KestUtil::in_range(component.part_index, assembly.parts.size())) {
      return "component " + std::to_string(c) + " " + quoted(component.part_name) +
             ": part index " + std::to_string(component.part_index) + ", but there are " +
             std::to_string(assembly.parts.size()) + " parts.";
    }
  }
  return {};
}

}  // namespace

std::string find_index_fault(const CAD_Assembly& assembly) { return index_fault(assembly, true); }

CAD_Assembly ImportQXT(const fs::path& path) {
  std::error_code ec;
  // exists also returns false when the check itself fails; ec then holds the real cause and is
  // reported in place of the missing file.
  if (!fs::exists(path, ec)) {
    throw fs::filesystem_error(
        "The qxt file does not exist", path,
        ec ? ec : std::make_error_code(std::errc::no_such_file_or_directory));
  }
  // Read in large blocks; a file that cannot be read has no bytes, and decoding reports
  // where the data ran out.
  KestUtil::FileInputStream in(path);
  // The version passed here does not steer the decoding: the assembly's serializer takes it from
  // the file's header.
  ArchiveWithVersion<KestUtil::FileInputStream> archive(in, kQxtNewestVersion,
                                                        KestUtil::never_cancel);
  CAD_Assembly assembly;
  KestUtil::serialize(assembly, archive);
  // Tested before the assembly is used, so data from a failed stream reach neither the name
  // resolution nor the index checks.
  if (in.fail()) throw KestUtil::detail::read_failure<CAD_Assembly>();
  // Must run before index_fault, which tests the part_index values set here.
  assembly.resolve_part_indices();
  // The reader has checked the triangles of every body while they were at hand.
  if (const std::string fault = index_fault(assembly, !archive.body_indices_in_range);
      !fault.empty())
    throw std::runtime_error("Invalid qxt file " + path.string() + ": " + fault);
  return assembly;
}

void ExportQXT(const CAD_Assembly& assembly, const fs::path& path) {
  if (assembly.components.empty() && assembly.parts.empty())
    throw std::runtime_error("no components and no parts in the qxt.file");
  // Parts without components are written with one component that places them.
  const std::size_t written_components =
      assembly.components.empty() ? 1 : assembly.components.size();
  // The count includes the component that the writer adds. With one part and no components, a node
  // child (0, false) is therefore valid, while (1, false) is refused.
  if (const std::string fault = stored_index_fault(assembly, written_components); !fault.empty())
    throw std::runtime_error("Cannot write the qxt file " + path.string() + ": " + fault);
  // Refusing here saves the encoding. write_new_file refuses again, since a file can appear in the
  // meantime.
  refuse_existing(path);

  QuorlitexCore::IO::VectorOutputStream out;
  out.bytes.reserve(encoded_size_estimate(assembly));
  {
    ArchiveWithVersion<QuorlitexCore::IO::VectorOutputStream> archive(out, kQxtNewestVersion,
                                                                      KestUtil::never_cancel);
    // The encoding goes to memory, so an exception from a serializer leaves nothing on disk.
    KestUtil::serialize(assembly, archive);
  }

  write_new_file(path, out.bytes);
}

}  // namespace KestGeometry
