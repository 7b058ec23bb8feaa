#pragma once
// The core's gateway to files: file kinds, opening, creating, saving and auto-saving
// sessions, element imports and standard-table files.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "QuorlitexCore/src/IO/SessionFile.h"
#include "QuorlitexCore/src/IO/StandardTableFile.h"
#include "foundation/events/ScopeGuard.h"
#include "foundation/events/Signal.h"
#include "foundation/progress/ProgressObserver.h"

namespace KestGeometry {
class CAD_Assembly;
class KestMesh;
}  // namespace KestGeometry

namespace QuorlitexCore {
class OptionsAccess;
class Session;
class SessionFactory;
class StandardTableList;
}  // namespace QuorlitexCore

namespace QuorlitexCore::IO {

// The operation that asks for an auto-save.
enum class AutoSaveType : int { AddAssembly = 1, MetaApply = 2, Compute = 3, Documentation = 4 };

class AutoSaver {
 public:
  virtual ~AutoSaver() = default;
  // The guard ends the auto-save.
  virtual KestUtil::ScopeGuard auto_save(AutoSaveType type) = 0;
};

// File kind of a path: 0 legacy session, 1 session, 2 assembly file, 3 pre-computed ECAD
// component, 4 and 5 STEP and other files, 6 PCB import.
using FileKindDetector =
    std::function<int(const std::filesystem::path&, const OptionsAccess&)>;

class IOController {
 public:
  using AutoSaveSlot = KestEventSystem::Slot<KestUtil::ScopeGuard(AutoSaveType)>;

  virtual ~IOController() = default;
  virtual int get_file_type(const std::filesystem::path& path, const OptionsAccess& options) = 0;
  virtual std::unique_ptr<Session> open_legacy_session(const std::filesystem::path& path,
                                                       StandardTableList& tables,
                                                       KestUtil::ProgressObserver& observer,
                                                       const OptionsAccess& options) = 0;
  virtual std::unique_ptr<Session> open_session(const std::filesystem::path& path,
                                                StandardTableList& tables,
                                                KestUtil::ProgressObserver& observer,
                                                const OptionsAccess& options) = 0;
  virtual KestGeometry::CAD_Assembly import_assembly_file(const std::filesystem::path& path) = 0;
  virtual KestGeometry::CAD_Assembly import_step(const std::filesystem::path& path,
                                                 KestUtil::ProgressObserver& observer) = 0;
  virtual KestGeometry::KestMesh import_ecad_component(const std::filesystem::path& path,
                                                       KestUtil::ProgressObserver& observer) = 0;
  virtual void save_session(const std::filesystem::path& path, const Session& session,
                            const OptionsAccess& options) = 0;
  virtual std::unique_ptr<Session> create_session() = 0;
  virtual KestUtil::ScopeGuard auto_save(AutoSaveType type) = 0;
  virtual std::optional<StandardTables::V2::File> load_standard_table(
      const std::filesystem::path& path) = 0;
  virtual void register_standard_table(const std::filesystem::path& path) = 0;
  virtual bool save_standard_table(const std::filesystem::path& path,
                                   const StandardTables::V2::File& table) = 0;
  virtual void unregister_standard_table(const std::filesystem::path& path) = 0;
  virtual void load_registered_standard_tables(StandardTableList& tables) = 0;

  // Calls auto_save; the other controllers' auto-save signals are connected here.
  AutoSaveSlot auto_save_slot;

 protected:
  IOController();
};

// The log channel of file operations.
inline constexpr const wchar_t* kIOLogChannel = L"QuorlitexCore_IO";

class IOControllerImpl final : public IOController {
 public:
  // The session file's content functions default to the program's own.
  IOControllerImpl(std::unique_ptr<SessionFactory> factory, std::unique_ptr<AutoSaver> auto_saver,
                   FileKindDetector file_kind,
                   const SessionBlockReaders& readers = session_block_readers(),
                   const SessionBlockWriters& writers = session_block_writers());
  ~IOControllerImpl() override;

  int get_file_type(const std::filesystem::path& path, const OptionsAccess& options) override;
  std::unique_ptr<Session> open_legacy_session(const std::filesystem::path& path,
                                               StandardTableList& tables,
                                               KestUtil::ProgressObserver& observer,
                                               const OptionsAccess& options) override;
  std::unique_ptr<Session> open_session(const std::filesystem::path& path,
                                        StandardTableList& tables,
                                        KestUtil::ProgressObserver& observer,
                                        const OptionsAccess& options) override;
  KestGeometry::CAD_Assembly import_assembly_file(const std::filesystem::path& path) override;
  KestGeometry::CAD_Assembly import_step(const std::filesystem::path& path,
                                         KestUtil::ProgressObserver& observer) override;
  KestGeometry::KestMesh import_ecad_component(const std::filesystem::path& path,
                                               KestUtil::ProgressObserver& observer) override;
  void save_session(const std::filesystem::path& path, const Session& session,
                    const OptionsAccess& options) override;
  std::unique_ptr<Session> create_session() override;
  KestUtil::ScopeGuard auto_save(AutoSaveType type) override;
  std::optional<StandardTables::V2::File> load_standard_table(
      const std::filesystem::path& path) override;
  void register_standard_table(const std::filesystem::path& path) override;
  bool save_standard_table(const std::filesystem::path& path,
                           const StandardTables::V2::File& table) override;
  void unregister_standard_table(const std::filesystem::path& path) override;
  void load_registered_standard_tables(StandardTableList& tables) override;

 private:
  std::unique_ptr<SessionFactory> m_factory;
  std::unique_ptr<AutoSaver> m_auto_saver;
  FileKindDetector m_file_kind;
  const SessionBlockReaders& m_readers;
  const SessionBlockWriters& m_writers;
};

std::unique_ptr<IOControllerImpl> make_io_controller(
    std::unique_ptr<SessionFactory> factory, std::unique_ptr<AutoSaver> auto_saver,
    FileKindDetector file_kind, const SessionBlockReaders& readers = session_block_readers(),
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
// nets on the mesh, and the visibility states.
void refresh_loaded_session(Session& session, const KestUtil::ProgressObserver::CancelState& cancel);

// "Loading of " + the path in double quotes (backslash and quote escaped) + "failed."
std::wstring loading_failed_message(const std::filesystem::path& path);

}  // namespace QuorlitexCore::IO
