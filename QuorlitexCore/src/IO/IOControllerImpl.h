#pragma once
// The IO controller: opens sessions (with the integrity check, index repair and refresh
// every loaded session goes through), creates and saves them, forwards auto-saves, and reads,
// writes and registers standard-table files.

#include <filesystem>
#include <memory>
#include <string>

#include "QuorlitexCore/src/IO/ElementReaders.h"
#include "QuorlitexCore/src/IO/IOController.h"
#include "QuorlitexCore/src/IO/IOLogChannel.h"
#include "QuorlitexCore/src/IO/ODBImporter.h"
#include "QuorlitexCore/src/IO/SessionFile.h"
#include "QuorlitexCore/src/IO/StandardTableIO.h"
#include "QuorlitexCore/src/IO/SupportedFileTypes.h"
#include "QuorlitexCore/src/IO/WorkingDirectory.h"
#include "foundation/fileformats/Unzipper.h"
#include "foundation/progress/ProgressObserver.h"

namespace KestElectrics {
class MeshRayScene;
}

namespace KestGeometry {
class KestMesh;
}

namespace QuorlitexCore {
class RegistryAccess;
class SessionFactory;
}

namespace QuorlitexCore::IO {

class AutoSaver {
 public:
  virtual ~AutoSaver() = default;
  // The guard ends the auto-save.
  virtual KestUtil::ScopeGuard auto_save(AutoSaveType type) = 0;
};

class IOControllerImpl final : public IOController {
 public:
  // The settings store (not owned) may be null: then no table is registered. The session
  // file's content functions default to the program's own.
  IOControllerImpl(std::unique_ptr<SessionFactory> factory, std::unique_ptr<AutoSaver> auto_saver,
                   std::unique_ptr<KestUtil::Unzipper> unzipper, std::shared_ptr<ODBImporter> odb_importer,
                   SupportedFileTypes file_types, RegistryAccess* registry,
                   std::unique_ptr<StandardTableIO> table_io,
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
  // Empty for a missing file; a read failure is logged as a warning and gives nothing.
  std::optional<StandardTables::V2::File> read_standard_table(
      const std::filesystem::path& path) override;
  // Registers the path once written; a write failure is logged and gives false.
  bool write_standard_table(const std::filesystem::path& path,
                            const StandardTables::V2::File& table) override;
  void register_standard_table(const std::filesystem::path& path) override;
  void unregister_standard_table(const std::filesystem::path& path) override;
  // Adds every registered table as registered. A file whose reading fails in any way is
  // logged, listed in the unloadable paths and stays registered.
  void load_registered_standard_tables(StandardTableList& tables) override;

  // Replaces the readers of the element imports (default_element_readers at construction).
  void set_element_readers(ElementReaders readers) { m_element_readers = std::move(readers); }

 private:
  // StandardTableIOError also when no table IO was given.
  StandardTables::V2::File read_table_file(const std::filesystem::path& path);
  WorkingDirectoryRegistry table_registry() const;

  std::unique_ptr<SessionFactory> m_factory;
  std::unique_ptr<AutoSaver> m_auto_saver;
  std::unique_ptr<KestUtil::Unzipper> m_unzipper;
  std::shared_ptr<ODBImporter> m_odb_importer;
  SupportedFileTypes m_file_types;
  RegistryAccess* m_registry;
  std::unique_ptr<StandardTableIO> m_table_io;
  const SessionBlockReaders& m_readers;
  const SessionBlockWriters& m_writers;
  ElementReaders m_element_readers = default_element_readers();
};

std::unique_ptr<IOControllerImpl> make_io_controller(
    std::unique_ptr<SessionFactory> factory, std::unique_ptr<AutoSaver> auto_saver,
    std::unique_ptr<KestUtil::Unzipper> unzipper, std::shared_ptr<ODBImporter> odb_importer,
    SupportedFileTypes file_types, RegistryAccess* registry, std::unique_ptr<StandardTableIO> table_io,
    const SessionBlockReaders& readers = session_block_readers(),
    const SessionBlockWriters& writers = session_block_writers());

// The settings group of the registered standard-table files.
inline constexpr const char* kStandardTablesGroup = "StandardTables";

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
// The integrity check, then the index repair; a broken session is logged in words and ends
// with CoreOperationError.
void check_and_repair_session(Session& session);
// Logs that the session is broken and throws CoreOperationError.
[[noreturn]] void reject_broken_session();
// The faces of a session's combined mesh (state above 2) triangulated on helper threads as
// soon as its elements are read (mesh_elements_read, else once its geometry block is), while
// the rest is parsed (which does not touch the mesh's faces, loops or vertices):
// refresh_loaded_session, handed the same object,
// takes the triangles instead of making them. The triangles, the failures and their log
// lines (written when the refresh takes them) are those of triangulating in the refresh.
// A cancel stops the helpers between runs of faces; the refresh then triangulates anew.
// The edge fans are grouped beside them on a helper of their own; the refresh groups them
// anew where that was stopped or a cancel stands when it takes them. Once the geometry block
// is parsed, the part index lists and the surfaces' parts are made on a helper too.
// Must outlive nothing it reads: destroyed (or settled) before the session.
class FacesTriangulatedAhead final : public SessionReadFollower {
 public:
  explicit FacesTriangulatedAhead(const KestUtil::ProgressObserver::CancelState& cancel);
  ~FacesTriangulatedAhead() override;
  FacesTriangulatedAhead(const FacesTriangulatedAhead&) = delete;
  FacesTriangulatedAhead& operator=(const FacesTriangulatedAhead&) = delete;

  void block_parsed(Session& session, int block) override;
  void settle() noexcept override;
  // The helpers start here already, while the rest of the geometry block is parsed; where they
  // cannot, block_parsed(0) tries again.
  void mesh_elements_read(Session& session) override;

  // True when the faces of `mesh` were handed to the helpers and not yet taken.
  bool holds(const KestGeometry::KestMesh& mesh) const { return m_mesh == &mesh; }
  // Waits for the helpers, then logs the failures and returns the failed faces as
  // KestMesh::retriangulate_faces does (triangulating anew after a cancel); rethrows what
  // the helpers threw.
  std::vector<int> take();
  // True when the last take() found the mesh's edge fans grouped whole beside the read
  // (KestMesh::group_edge_fans, not stopped by a cancel).
  bool edge_fans_grouped() const { return m_fans_grouped; }
  // The part index lists and the surfaces' parts, once the geometry block was parsed, made by
  // a helper that ended its own work while the later blocks were parsed: waits for that
  // helper and gives true. False where none had claimed them (none will afterwards) or the
  // making failed: the caller makes them. Asked once; later calls give false.
  bool take_links();

 private:
  struct Work;
  void start_triangulation(Session& session);
  const KestUtil::ProgressObserver::CancelState& m_cancel;
  KestGeometry::KestMesh* m_mesh = nullptr;
  bool m_fans_grouped = false;
  std::unique_ptr<Work> m_work;
};

// Part index lists, edge fans, surface list and part indices of the combined mesh, domain
// nets on the mesh, the mesh's own refresh (part pre-processing, bounding box, part links),
// and the visibility states completed from the automatic one. With a scene given, the mesh's
// ray scene is built from the parts beside the pre-processing when the scene would be built
// from them; true when it was. Faces triangulated ahead for this session's mesh are taken
// from `ahead`.
bool refresh_loaded_session(Session& session, const KestUtil::ProgressObserver::CancelState& cancel,
                            KestElectrics::MeshRayScene* scene = nullptr,
                            FacesTriangulatedAhead* ahead = nullptr);

// The folder a PCB import reads: an existing directory itself, else what the unzipper unpacked
// the path into (its one top-level folder, or the unpack folder when it holds none or several),
// in canonical form. Empty without an unzipper or when nothing was unpacked. A link among the
// unpacked entries, a source outside the unpack folder and every file-system error throw
// CoreOperationError.
std::optional<std::filesystem::path> locate_pcb_source(const std::filesystem::path& path,
                                                      KestUtil::Unzipper* unzipper);

// "Loading of " + the path in double quotes (backslash and quote escaped) + "failed."
std::wstring loading_failed_message(const std::filesystem::path& path);
// Logs loading_failed_message at severity Message, then, when there is one, the reason as a
// second line "Reason: " + the text.
void log_loading_failed(const std::filesystem::path& path, const char* reason);
// The reason of a failed session read in words: where the file ends early or is damaged for
// the session reader's failures, a plain sentence for other serializer failures (whose own
// text names a type), else the exception's text.
std::string load_failure_reason(const std::exception& failure);
// log_loading_failed with load_failure_reason(failure).
void log_loading_failed(const std::filesystem::path& path, const std::exception& failure);

}  // namespace QuorlitexCore::IO
