#include "KestGeometry/src/Core/QxtFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <fstream>
#include <istream>
#include <ostream>
#include <stdexcept>
#include <system_error>
#include <utility>
#include <vector>

#include "KestGeometry/src/Core/QxtSerializers.h"

namespace fs = std::filesystem;

namespace KestGeometry {

namespace {

std::string quoted(const std::string& name) { return "\"" + name + "\""; }

std::string node_text(const CAD_Assembly& a, std::size_t n) {
  return "node " + std::to_string(n) + " " + quoted(a.nodes[n].name);
}

bool is_index_of(int index, std::size_t size) {
  return index >= 0 && static_cast<std::size_t>(index) < size;
}

// `components` is the number of components the file holds.
std::string hierarchy_fault(const CAD_Assembly& a, std::size_t components) {
  const std::string broken = "Assembly hierarchy available but broken! ";
  for (std::size_t n = 0; n < a.nodes.size(); ++n) {
    const auto& children = a.nodes[n].children;
    for (std::size_t c = 0; c < children.size(); ++c) {
      const auto [index, is_assembly] = children[c];
      const std::size_t limit = is_assembly ? a.nodes.size() : components;
      if (!is_index_of(index, limit)) {
        return broken + node_text(a, n) + ", child " + std::to_string(c) + ": " +
               (is_assembly ? "node index " : "component index ") + std::to_string(index) +
               ", but there are " + std::to_string(limit) +
               (is_assembly ? " nodes." : " components.");
      }
    }
  }
  // Depth-first over the assembly children; reaching a node that is still open is a cycle.
  enum : std::uint8_t { kNew, kOpen, kDone };
  std::vector<std::uint8_t> state(a.nodes.size(), kNew);
  std::vector<std::pair<std::size_t, std::size_t>> stack;  // (node, next child)
  for (std::size_t start = 0; start < a.nodes.size(); ++start) {
    if (state[start] != kNew) continue;
    state[start] = kOpen;
    stack.emplace_back(start, 0);
    while (!stack.empty()) {
      auto& [n, next] = stack.back();
      const auto& children = a.nodes[n].children;
      if (next == children.size()) {
        state[n] = kDone;
        stack.pop_back();
        continue;
      }
      const auto [index, is_assembly] = children[next++];
      if (!is_assembly) continue;
      const auto child = static_cast<std::size_t>(index);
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
      const std::string where = "part " + std::to_string(p) + " " + quoted(part.name) + ", body " +
                                std::to_string(b) + ", triangle ";
      for (std::size_t t = 0; t < body.triangles.size(); ++t) {
        const BodyTriangle& tri = body.triangles[t];
        for (int v : tri.vertices) {
          if (!is_index_of(v, body.vertices.size()))
            return where + std::to_string(t) + ": vertex index " + std::to_string(v) +
                   ", but the body has " + std::to_string(body.vertices.size()) + " vertices.";
        }
        if (!is_index_of(tri.surface, body.surfaces.size()))
          return where + std::to_string(t) + ": surface index " + std::to_string(tri.surface) +
                 ", but the body has " + std::to_string(body.surfaces.size()) + " surfaces.";
      }
    }
  }
  return {};
}

// A file beside the target that is removed again unless it has been given the target's
// name.
class TemporaryFile {
 public:
  explicit TemporaryFile(const fs::path& target) {
    static std::atomic<unsigned> counter{0};
    const fs::path folder = target.parent_path();
    for (int attempt = 0; attempt < 100; ++attempt) {
      fs::path candidate =
          folder / ("." + target.filename().string() + "." + std::to_string(::getpid()) + "." +
                    std::to_string(counter.fetch_add(1)) + ".tmp");
      const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
      if (fd >= 0) {
        ::close(fd);
        m_path = std::move(candidate);
        return;
      }
      if (errno != EEXIST) break;
    }
    throw fs::filesystem_error("Cannot create a temporary file for the qxt file", target,
                               std::error_code(errno, std::generic_category()));
  }
  ~TemporaryFile() {
    if (!m_path.empty()) ::unlink(m_path.c_str());
  }
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;

  const fs::path& path() const { return m_path; }
  void release() { m_path.clear(); }

 private:
  fs::path m_path;
};

// Throws when anything is at path (a dangling link included), or when that cannot be found
// out.
void refuse_existing(const fs::path& path) {
  std::error_code ec;
  const fs::file_status status = fs::symlink_status(path, ec);
  if (status.type() == fs::file_type::not_found) return;
  if (ec) throw fs::filesystem_error("Cannot check the target of the qxt file", path, ec);
  throw fs::filesystem_error("The qxt file already exists and is not overwritten", path,
                             std::make_error_code(std::errc::file_exists));
}

bool sync_file(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool synced = ::fsync(fd) == 0;
  ::close(fd);
  return synced;
}

// Gives the complete temporary file the target's name without replacing a file that
// appeared there meanwhile.
void publish(TemporaryFile& temporary, const fs::path& target) {
  // On success the temporary name goes with the destructor.
  if (::link(temporary.path().c_str(), target.c_str()) == 0) return;
  // A file that appeared meanwhile stays; file systems without hard links get a rename.
  refuse_existing(target);
  if (::rename(temporary.path().c_str(), target.c_str()) != 0)
    throw fs::filesystem_error("Cannot rename the temporary qxt file", temporary.path(), target,
                               std::error_code(errno, std::generic_category()));
  temporary.release();
}

// Faults of the indices that the file stores (part indices are resolved from names), with
// `components` the number of components the file holds.
std::string stored_index_fault(const CAD_Assembly& assembly, std::size_t components) {
  std::string fault = hierarchy_fault(assembly, components);
  return fault.empty() ? geometry_fault(assembly) : fault;
}

}  // namespace

std::string find_index_fault(const CAD_Assembly& assembly) {
  std::string fault = stored_index_fault(assembly, assembly.components.size());
  if (!fault.empty()) return fault;
  for (std::size_t c = 0; c < assembly.components.size(); ++c) {
    const CAD_Component& component = assembly.components[c];
    if (component.part_index != -1 && !is_index_of(component.part_index, assembly.parts.size())) {
      return "component " + std::to_string(c) + " " + quoted(component.part_name) +
             ": part index " + std::to_string(component.part_index) + ", but there are " +
             std::to_string(assembly.parts.size()) + " parts.";
    }
  }
  return {};
}

CAD_Assembly ImportQXT(const fs::path& path) {
  std::error_code ec;
  if (!fs::exists(path, ec)) {
    throw fs::filesystem_error(
        "The qxt file does not exist", path,
        ec ? ec : std::make_error_code(std::errc::no_such_file_or_directory));
  }
  std::ifstream file(path, std::ios::in | std::ios::binary);
  ArchiveWithVersion<std::istream> archive(file, kQxtNewestVersion, KestUtil::never_cancel);
  CAD_Assembly assembly;
  KestUtil::serialize(assembly, archive);
  if (file.fail()) throw KestUtil::detail::read_failure<CAD_Assembly>();
  assembly.resolve_part_indices();
  if (const std::string fault = find_index_fault(assembly); !fault.empty())
    throw std::runtime_error("Invalid qxt file " + path.string() + ": " + fault);
  return assembly;
}

void ExportQXT(const CAD_Assembly& assembly, const fs::path& path) {
  if (assembly.components.empty() && assembly.parts.empty())
    throw std::runtime_error("no components and no parts in the qxt.file");
  // Parts without components are written with one component that places them.
  const std::size_t written_components =
      assembly.components.empty() ? 1 : assembly.components.size();
  if (const std::string fault = stored_index_fault(assembly, written_components); !fault.empty())
    throw std::runtime_error("Cannot write the qxt file " + path.string() + ": " + fault);
  refuse_existing(path);

  TemporaryFile temporary(path);
  {
    std::ofstream file(temporary.path(), std::ios::out | std::ios::binary | std::ios::trunc);
    ArchiveWithVersion<std::ostream> archive(file, kQxtNewestVersion, KestUtil::never_cancel);
    KestUtil::serialize(assembly, archive);
    file.close();
    if (file.fail()) throw KestUtil::detail::write_failure<CAD_Assembly>();
  }
  if (!sync_file(temporary.path())) throw KestUtil::detail::write_failure<CAD_Assembly>();
  publish(temporary, path);
}

}  // namespace KestGeometry
