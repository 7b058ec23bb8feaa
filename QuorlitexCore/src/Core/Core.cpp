/*
 * Runs each user-level operation as a fixed chain of controller calls on the session that the
 * ActiveSession holds. Changes to the session's content go through a write handle, joined by a
 * worker claim in import, meta_apply and compute. File readers yield either parts, which the meta
 * controller merges into the session, or a whole session, which is merged or takes the place of
 * the current one. Removal runs from the results down to the data they were computed from. Import
 * and open turn a CoreOperationException into the observer's finish state, while saving returns
 * its code.
 */
#include "QuorlitexCore/src/Core/Core.h"

#include <functional>

#include "KestECAD/src/Board/EdaMeshData.h"
#include "KestGeometry/src/Core/CadAssembly.h"
#include "KestGeometry/src/Core/KestMesh.h"
#include "QuorlitexCore/src/Config/ConfigController.h"
#include "QuorlitexCore/src/Computation/ComputationController.h"
#include "QuorlitexCore/src/Core/CoreOperationException.h"
#include "QuorlitexCore/src/IO/IOController.h"
#include "QuorlitexCore/src/Meta/MetaController.h"
#include "QuorlitexCore/src/Session/ActiveSession.h"
#include "QuorlitexCore/src/Session/Session.h"
#include "QuorlitexCore/src/Session/StandardTableList.h"
#include "QuorlitexCore/src/View/View3DController.h"
#include "QuorlitexCore/src/View/VisibilityStates.h"
#include "foundation/events/ScopeGuard.h"
#include "foundation/logging/Logger.h"
#include "foundation/text/TextUtils.h"

namespace QuorlitexCore {

namespace {

const wchar_t* const kIoChannel = L"QuorlitexCore_IO";

// The exception codes 1 and 2 are finish states already, so a cast is enough; the result still
// passes through normalized() before an observer sees it.
KestUtil::FinishState finish_state_of(const CoreOperationException& e) {
  return KestUtil::normalized(static_cast<KestUtil::FinishState>(e.code));
}

}  // namespace

Core::Core(ActiveSession& active, std::unique_ptr<View3D::View3DController> view3d,
           std::unique_ptr<IO::IOController> io, std::unique_ptr<Meta::MetaController> meta,
           std::unique_ptr<ConfigController> config, std::unique_ptr<ComputationController> computation)
    : active_session(active),
      view3d_controller(std::move(view3d)),
      io_controller(std::move(io)),
      meta_controller(std::move(meta)),
      config_controller(std::move(config)),
      computation_controller(std::move(computation)) {
  // The constructor parameters have been moved from and are null by now, so the wiring has to go
  // through the members.
  active_session.changed.connect(view3d_controller->session_slot);
  computation_controller->auto_save_signal.connect(io_controller->auto_save_slot);
  meta_controller->auto_save_signal.connect(io_controller->auto_save_slot);
  io_controller->load_registered_standard_tables(active_session.get_standard_tables());
}

// Defined here, where the controllers are complete types: the header only declares them, and
// unique_ptr needs the full type to delete its object.
Core::~Core() = default;

void Core::import_file(const std::filesystem::path& path, KestUtil::ProgressObserver& observer) {
  disposal.wait_for_storage();
  // The claim is taken before the write handle and, as locals are destroyed in reverse order,
  // given up after it. Both outlive the try block, so they are still held when the observer is
  // finished, on success and on failure alike.
  const ActiveSession::WorkerClaim claim(active_session);
  WritableSession session = active_session.write();
  const OptionsAccess& options = active_session.get_options();
  try {
    // Inside the try block, so that a CoreOperationException from the type detection also reaches
    // the observer.
    const FileKind kind = io_controller->get_file_type(path, options);
    switch (kind) {
      case FileKind::LegacySessionFile:
      case FileKind::SessionFile: {
        // Both readers get the shared table list itself, not a copy as in open(), because the
        // claim is held during the whole import.
        std::unique_ptr<Session> other =
            kind == FileKind::LegacySessionFile ? io_controller->open_legacy_session(path, active_session.get_standard_tables(), observer, options)
                   : io_controller->open_session(path, active_session.get_standard_tables(), observer, options);
        meta_controller->add_session(*session, std::move(other), observer);
        break;
      }
      case FileKind::AssemblyFile: {
        std::unique_ptr<KestGeometry::CAD_Assembly> assembly = io_controller->import_assembly_file(path);
        meta_controller->add_assembly(*session, std::move(*assembly), options, observer);
        break;
      }
      case FileKind::EcadComponentFile: {
        std::unique_ptr<KestGeometry::KestMesh> mesh = io_controller->import_ecad_component(path, observer);
        meta_controller->add_mesh(*session, std::move(*mesh), observer);
        break;
      }
      case FileKind::StepFile: {
        std::unique_ptr<KestGeometry::CAD_Assembly> assembly = io_controller->import_step(path, observer);
        meta_controller->add_assembly(*session, std::move(*assembly), options, observer);
        break;
      }
      case FileKind::MeshFile: {
        auto [assembly, records] = io_controller->import_meshes(path, options);
        meta_controller->add_assembly(*session, std::move(*assembly), options, observer);
        // Stored only after the assembly has been added: if add_assembly throws, the session keeps
        // the records it had.
        session->m_mesh_import_records = std::move(records);
        break;
      }
      case FileKind::PcbJob: {
        auto [board, data] = io_controller->import_pcb(path, options, observer);
        meta_controller->add_pcb(*session, std::move(*board), std::move(*data), observer);
        break;
      }
      default:
        return;
    }
    // Reached by every kind that added something; the default case has returned before the refresh
    // and before the observer is finished.
    refresh_visibility_state(*session);
    // The 3D view's steps: on its own thread, ahead of the notification after the import.
    active_session.run_on_listeners_thread([this] { view3d_controller->refit_cutting_planes(); });
    observer.finish(KestUtil::FinishState::Ok);
  } catch (const CoreOperationException& e) {
    observer.finish(finish_state_of(e));
  }
}

void Core::open(const std::filesystem::path& path, KestUtil::ProgressObserver& observer) {
  // The storage of a session let go just before is taken again by this one.
  disposal.wait_for_storage();
  const OptionsAccess& options = active_session.get_options();
  try {
    const FileKind kind = io_controller->get_file_type(path, options);
    // Settled before anything is read, so a wrong kind of file leaves both the table list and the
    // current session untouched.
    if (kind != FileKind::LegacySessionFile && kind != FileKind::SessionFile) {
      KestUtil::get_logger()->log_warning(
          kIoChannel, L"Cannot open \"" + KestUtil::from_path(path) + L"\": it is no session file");
      observer.finish(KestUtil::FinishState::Failed);
      return;
    }
    // The reader lists the session's tables in a copy: the window may read the list meanwhile.
    // What it listed stays listed, also when it fails.
    StandardTableList tables = active_session.get_standard_tables();
    std::unique_ptr<Session> session;
    {
      // The guard hands the copy back when the block is left, by an exception too. It claims the
      // session only for that short store, not for the long read. It is declared after the copy it
      // refers to, and the block ends its claim before the next one is taken below.
      KestUtil::ScopeGuard list_tables([this, &tables] {
        const ActiveSession::WorkerClaim claim(active_session);
        active_session.get_standard_tables() = std::move(tables);
      });
      session = kind == FileKind::LegacySessionFile
                    ? io_controller->open_legacy_session(path, tables, observer, options)
                    : io_controller->open_session(path, tables, observer, options);
    }
    // A reader that returns no session without throwing counts as a failure: this lands in the
    // handler below and finishes the observer with 2, before the current session has been touched.
    if (!session) throw CoreOperationError();
    {
      // Nothing else may read the session while it is replaced.
      const ActiveSession::WorkerClaim claim(active_session);
      active_session.replace_session(std::move(session));
    }
    // The 3D view's steps: on its own thread, ahead of the notification after the load.
    active_session.run_on_listeners_thread([this] {
      // The claim has ended by now and the new session is in place, so the view refits its planes
      // to the new content before session_replaced tells its listeners.
      view3d_controller->refit_cutting_planes();
      view3d_controller->session_replaced.emit();
    });
    observer.finish(KestUtil::FinishState::Ok);
  } catch (const CoreOperationException& e) {
    observer.finish(finish_state_of(e));
  }
}

void Core::reset_session() {
  // A large session takes long to free: that goes on beside whatever comes next.
  disposal.dispose(active_session.exchange_session(io_controller->create_session()));
  active_session.get_standard_tables().remove_session_entries();
}

// Unlike import_file() and open(), this hands the finish state back to the caller as its return
// value.
KestUtil::FinishState Core::meta_apply(KestUtil::ProgressObserver& observer) {
  const ActiveSession::WorkerClaim claim(active_session);
  WritableSession session = active_session.write();
  return meta_controller->meta_apply(*session, observer);
}

void Core::apply_nets() {
  WritableSession session = active_session.write();
  meta_controller->apply_nets(*session);
  // Comes second, so that the default configurations are created on a session whose nets have
  // already been applied.
  config_controller->create_default_configurations(*session);
}

bool Core::has_cti_for_all_volumes() const {
  return meta_controller->has_cti_for_all_volumes(active_session.read());
}

Meta::ApplyNetsValidation Core::is_apply_nets_valid() const {
  return meta_controller->is_apply_nets_valid(active_session.read(), std::nullopt);
}

void Core::compute(KestUtil::ProgressObserver& observer, const KestElectrics::ClearanceDebugModules* debug,
                   const ComputationRequest& request) {
  // Claim and write handle are held for the whole computation, so the session stays reserved until
  // the controller returns.
  const ActiveSession::WorkerClaim claim(active_session);
  WritableSession session = active_session.write();
  computation_controller->compute(*session, observer, debug, request);
}

void Core::remove_computations_and_domains() {
  WritableSession session = active_session.write();
  // The order matters: stored results depend on the configurations and the meta data, so they go
  // first and the data they were built on goes last.
  computation_controller->remove_all_results(*session);
  config_controller->remove_all_configurations(*session, active_session.get_standard_tables());
  meta_controller->discard_meta_data(*session);
}

void Core::remove_computations_of_current_domain() {
  WritableSession session = active_session.write();
  // The same order as for the full removal, but limited to the current domain; the nets are
  // invalidated at the end, where the full removal discards the meta data.
  computation_controller->remove_current_domain_results(*session);
  config_controller->remove_current_domain_configurations(*session, active_session.get_standard_tables());
  meta_controller->invalidate_nets(*session);
}

void Core::set_selected_paths(std::set<const PathResult*>&& paths) {
  WritableSession session = active_session.write();
  session->m_session_view.set_selected_paths(std::move(paths));
}

int Core::save_session(const std::filesystem::path& path) {
  try {
    // Needs only read access. Failures reported as CoreOperationException become the return code;
    // an exception of another type passes through to the caller.
    io_controller->save_session(path, active_session.read(), active_session.get_options());
  } catch (const CoreOperationException& e) {
    return e.code;
  }
  return 0;
}

std::optional<IO::StandardTables::V2::File> Core::load_standard_table(const std::filesystem::path& path) {
  std::optional<IO::StandardTables::V2::File> table = io_controller->read_standard_table(path);
  if (!table) return std::nullopt;
  StandardTableList& list = active_session.get_standard_tables();
  // Checked before the path is registered, so a duplicate changes neither the registration nor the
  // list and sends no notification.
  if (list.contains(*table)) {
    KestUtil::get_logger()->log_warning(
        kIoChannel, L"Standard table \"" + KestUtil::from_path(path) + L"\" is already loaded");
    return std::nullopt;
  }
  io_controller->register_standard_table(path);
  list.add(*table, false);
  active_session.notify();
  return table;
}

bool Core::save_standard_table(const std::filesystem::path& path,
                               const IO::StandardTables::V2::File& table) {
  const bool written = io_controller->write_standard_table(path, table);
  // The list takes the table and the listeners are notified whatever the write returned; the
  // result tells the caller only about the file.
  active_session.get_standard_tables().set(table, false);
  active_session.notify();
  return written;
}

void Core::remove_standard_table(const std::filesystem::path& path) {
  io_controller->unregister_standard_table(path);
  active_session.get_standard_tables().remove(path);
  // Notified last, so that listeners find the table gone from the list.
  active_session.notify();
}

}  // namespace QuorlitexCore
