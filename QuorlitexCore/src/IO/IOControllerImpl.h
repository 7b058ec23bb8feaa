#pragma once
// The IO controller: opens sessions (with the integrity check, index repair and refresh
// every loaded session goes through), creates and saves them and forwards auto-saves.

#include <filesystem>
#include <memory>
#include <string>

#include "QuorlitexCore/src/IO/IOController.h"
#include "QuorlitexCore/src/IO/SessionFile.h"
#include "QuorlitexCore/src/IO/SupportedFileTypes.h"
#include "foundation/progress/ProgressObserver.h"

namespace QuorlitexCore {
class SessionFactory;
}

namespace QuorlitexCore::IO {

class AutoSaver {
 public:
  virtual ~AutoSaver() = default;
  // The guard ends the auto-save.
  virtual KestUtil::ScopeGuard auto_save(AutoSaveType type) = 0;
};

// The log channel of file operations.
inline constexpr const wchar_t* kIOLogChannel = L"QuorlitexCore_IO";

class IOControllerImpl final : public IOController {
 public:
  // The session file's content functions default to the program's own.
  IOControllerImpl(std::unique_ptr<SessionFactory> factory, std::unique_ptr<AutoSaver> auto_saver,
                   SupportedFileTypes file_types,
                   const SessionBlockReaders& readers = session_block_readers(),
                   const SessionBlockWriters& writers = session_block_writers());
  ~IOControllerImpl() override;

  KestUtil::ScopeGuard auto_save(AutoSaveType type) override;
  FileKind get_file_type(const std::filesystem::path& path, const OptionsAccess& options) override;
  std::unique_ptr<Session> open_legacy_session(const std::filesystem::path& path,
                                               StandardTableList& tables,
                                               KestUtil::ProgressObserver& observer,
                                               const OptionsAccess& options) override;
  std::unique_ptr<Session> open_session(const std::filesystem::path& path,
                                        StandardTableList& tables,
                                        KestUtil::ProgressObserver& observer,
                                        const OptionsAccess& options) override;
  std::unique_ptr<KestGeometry::CAD_Assembly> import_assembly_file(
      const std::filesystem::path& path) override;
  std::unique_ptr<KestGeometry::KestMesh> import_ecad_component(
      const std::filesystem::path& path, KestUtil::ProgressObserver& observer) override;
  std::unique_ptr<KestGeometry::CAD_Assembly> import_step(
      const std::filesystem::path& path, KestUtil::ProgressObserver& observer) override;
  std::pair<std::unique_ptr<KestGeometry::CAD_Assembly>, std::vector<MeshImportRecord>>
  import_meshes(const std::filesystem::path& path, const OptionsAccess& options) override;
  std::pair<std::unique_ptr<KestGeometry::KestMesh>, std::unique_ptr<KestECAD::EdaMeshData>>
  import_pcb(const std::filesystem::path& path, const OptionsAccess& options,
             KestUtil::ProgressObserver& observer) override;
  std::unique_ptr<Session> create_session() override;
  void save_session(const std::filesystem::path& path, const Session& session,
                    const OptionsAccess& options) override;
  std::optional<StandardTables::V2::File> read_standard_table(
      const std::filesystem::path& path) override;
  bool write_standard_table(const std::filesystem::path& path,
                            const StandardTables::V2::File& table) override;
  void register_standard_table(const std::filesystem::path& path) override;
  void unregister_standard_table(const std::filesystem::path& path) override;
  void load_registered_standard_tables(StandardTableList& tables) override;

 private:
  std::unique_ptr<SessionFactory> m_factory;
  std::unique_ptr<AutoSaver> m_auto_saver;
  SupportedFileTypes m_file_types;
  const SessionBlockReaders& m_readers;
  const SessionBlockWriters& m_writers;
};

std::unique_ptr<IOControllerImpl> make_io_controller(
    std::unique_ptr<SessionFactory> factory, std::unique_ptr<AutoSaver> auto_saver,
    SupportedFileTypes file_types, const SessionBlockReaders& readers = session_block_readers(),
    const SessionBlockWriters& writers = session_block_writers());

// Checks and repairs every opened session goes through.
//
// False when a board net names a component that does not exist or whose part is not of a
// board kind (5 to 9), or a stored state mesh has a face or surface of such a part. No
// index is followed outside its list.
bool check_session_integrity(const Session& session);
// Part indices of part-mesh surfaces, nets below -1 reset to -1, board-part surfaces named
// by the board nets, default path-filter lists for results without one, and paths whose two
// requirement ids are equal dropped. Indices outside their lists are skipped.
void repair_session_indices(Session& session);
// Part index lists, edge fans, surface list and part indices of the combined mesh, domain
// nets on the mesh, and the visibility states completed from the automatic one.
void refresh_loaded_session(Session& session, const KestUtil::ProgressObserver::CancelState& cancel);

// "Loading of " + the path in double quotes (backslash and quote escaped) + "failed."
std::wstring loading_failed_message(const std::filesystem::path& path);

}  // namespace QuorlitexCore::IO
