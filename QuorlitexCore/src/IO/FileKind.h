#pragma once
// Chooses the reader of a path from the path alone.

#include <cstdint>
#include <filesystem>

namespace QuorlitexCore {

class SupportedFileTypes;

enum class FileKind : std::uint8_t {
  LegacySessionFile = 0,
  SessionFile = 1,
  AssemblyFile = 2,
  EcadComponentFile = 3,
  StepFile = 4,
  MeshFile = 5,
  PcbJob = 6,
};

// True when the path's extension, lower-cased, equals the literal (with its dot, lower case).
bool has_extension(const std::filesystem::path& path, const wchar_t* extension);
bool has_extension(const std::filesystem::path& path, const wchar_t* first, const wchar_t* second);

// The lower-cased extension without its dot is one of the supported import extensions.
bool is_supported_import_file(const SupportedFileTypes& types, const std::filesystem::path& path);

// An archive that the board import unpacks: .tgz, .tar, .zip or .gz (.tar.gz among them),
// without regard to case.
bool is_board_archive(const std::filesystem::path& path);

// Directories, supported import types and board archives are board jobs; then session, assembly, component
// and STEP extensions; everything else is a mesh file. A path that does not exist is
// classified by its name; any other status failure throws std::filesystem::filesystem_error.
FileKind detect_file_kind(const std::filesystem::path& path, const SupportedFileTypes& types,
                          bool step_variant);

}  // namespace QuorlitexCore
