#pragma once
// The qxt assembly file: reading into and writing from a CAD_Assembly.

#include <filesystem>
#include <string>

#include "KestGeometry/src/Core/CadAssembly.h"

namespace KestGeometry {

// Reads the assembly file at `path` and resolves the components' part indices.
// Throws std::filesystem::filesystem_error when no file is there, std::logic_error
// "Invalid readVersion" for an unknown header, KestUtil::SerializerException when the data
// ends early or cannot be read, and std::runtime_error when an index in the file points
// outside its list (see find_index_fault).
CAD_Assembly ImportQXT(const std::filesystem::path& path);

// Writes the assembly as a new file at `path` in the newest format. The file appears
// complete or not at all: the data go to a temporary file beside it, which then takes the
// name. Throws std::runtime_error "no components and no parts in the qxt.file" for an empty
// assembly and std::runtime_error when a node child or triangle index points outside its
// list (part_index is not stored and not checked), both before any file is made;
// std::filesystem::filesystem_error when a file already exists at `path` (it is never overwritten)
// or the file cannot be made; KestUtil::SerializerException when writing fails.
void ExportQXT(const CAD_Assembly& assembly, const std::filesystem::path& path);

// The first index of the assembly that points outside its list, described; empty when
// there is none. Checked: each node child (a node index for an assembly child, else a
// component index) and cycles among the nodes, each component's part_index (-1 for an
// unresolved part name is allowed), and each triangle's vertex and surface indices.
std::string find_index_fault(const CAD_Assembly& assembly);

}  // namespace KestGeometry
