#pragma once
// What the core facade asks of the file side: the kind of a path, the readers and writers of
// sessions, models and standard tables, and the auto-save before a change.

#include <filesystem>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "QuorlitexCore/src/IO/AutoSaveType.h"
#include "QuorlitexCore/src/IO/FileKind.h"
#include "QuorlitexCore/src/IO/StandardTableFile.h"
#include "foundation/events/ScopeGuard.h"
#include "foundation/events/Signal.h"

namespace KestGeometry {
class KestMesh;
class CAD_Assembly;
}  // namespace KestGeometry
namespace KestECAD {
class EdaMeshData;
}
namespace KestUtil {
class ProgressObserver;
}

namespace QuorlitexCore {
class OptionsAccess;
class Session;
class StandardTableList;
struct MeshImportRecord;
}  // namespace QuorlitexCore

namespace QuorlitexCore::IO {

// Readers throw CoreOperationCancelled or CoreOperationError and log why.
class IOController {
 public:
  IOController() : auto_save_slot([this](AutoSaveType type) { return auto_save(type); }) {}
  virtual ~IOController() = default;
  IOController(const IOController&) = delete;
  IOController& operator=(const IOController&) = delete;

  // Connected to the controllers' auto-save signals.
  KestEventSystem::Slot<KestUtil::ScopeGuard(AutoSaveType)> auto_save_slot;

  virtual KestUtil::ScopeGuard auto_save(AutoSaveType type) = 0;
  virtual FileKind get_file_type(const std::filesystem::path& path, const OptionsAccess& options) = 0;

  virtual std::unique_ptr<Session> open_legacy_session(const std::filesystem::path& path,
                                                       StandardTableList& tables,
                                                       KestUtil::ProgressObserver& observer,
                                                       const OptionsAccess& options) = 0;
  virtual std::unique_ptr<Session> open_session(const std::filesystem::path& path,
                                                StandardTableList& tables,
                                                KestUtil::ProgressObserver& observer,
                                                const OptionsAccess& options) = 0;
  virtual std::unique_ptr<KestGeometry::CAD_Assembly> import_assembly_file(
      const std::filesystem::path& path) = 0;
  virtual std::unique_ptr<KestGeometry::KestMesh> import_ecad_component(
      const std::filesystem::path& path, KestUtil::ProgressObserver& observer) = 0;
  virtual std::unique_ptr<KestGeometry::CAD_Assembly> import_step(
      const std::filesystem::path& path, KestUtil::ProgressObserver& observer) = 0;
  // The assembly and the records of the import.
  virtual std::pair<std::unique_ptr<KestGeometry::CAD_Assembly>, std::vector<MeshImportRecord>>
  import_meshes(const std::filesystem::path& path, const OptionsAccess& options) = 0;
  // The board mesh and its board data.
  virtual std::pair<std::unique_ptr<KestGeometry::KestMesh>, std::unique_ptr<KestECAD::EdaMeshData>>
  import_pcb(const std::filesystem::path& path, const OptionsAccess& options,
             KestUtil::ProgressObserver& observer) = 0;

  virtual std::unique_ptr<Session> create_session() = 0;
  virtual void save_session(const std::filesystem::path& path, const Session& session,
                            const OptionsAccess& options) = 0;

  // Empty when there is no such file.
  virtual std::optional<StandardTables::V2::File> read_standard_table(const std::filesystem::path& path) = 0;
  virtual bool write_standard_table(const std::filesystem::path& path,
                                    const StandardTables::V2::File& table) = 0;
  virtual void register_standard_table(const std::filesystem::path& path) = 0;
  virtual void unregister_standard_table(const std::filesystem::path& path) = 0;
  virtual void load_registered_standard_tables(StandardTableList& tables) = 0;
};

}  // namespace QuorlitexCore::IO
