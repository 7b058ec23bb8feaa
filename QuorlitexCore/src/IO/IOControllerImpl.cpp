#include "QuorlitexCore/src/IO/IOControllerImpl.h"

#include <atomic>
#include <algorithm>
#include <exception>
#include <future>
#include <limits>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "KestECAD/src/Board/OdbLoaderResult.h"
#include "KestECAD/src/Board/PrecomputedComponent.h"
#include "KestGeometry/src/Core/CadAssembly.h"
#include "KestGeometry/src/Core/KestMesh.h"
#include "KestGeometry/src/Core/QxtFile.h"
#include "QuorlitexCore/src/Core/CoreOperationException.h"
#include "QuorlitexCore/src/IO/FileKind.h"
#include "QuorlitexCore/src/IO/LegacyResultsConversion.h"
#include "QuorlitexCore/src/IO/LegacySessionConversion.h"
#include "QuorlitexCore/src/IO/LegacySessionReader.h"
#include "QuorlitexCore/src/IO/ODBImporter.h"
#include "QuorlitexCore/src/IO/SessionFile.h"
#include "QuorlitexCore/src/IO/StandardTableIO.h"
#include "QuorlitexCore/src/Results/PathLists.h"
#include "QuorlitexCore/src/IO/WorkingDirectory.h"
#include "QuorlitexCore/src/Session/OptionsAccess.h"
#include "QuorlitexCore/src/Session/Session.h"
#include "QuorlitexCore/src/Session/StandardTableList.h"
#include "QuorlitexCore/src/View/VisibilityStates.h"
#include "foundation/events/ScopeGuard.h"
#include "foundation/fileformats/Unzipper.h"
#include "foundation/logging/Logger.h"
#include "foundation/text/TextDecoding.h"
#include "foundation/text/TextUtils.h"
#include "foundation/threads/HelperThreads.h"
#include "foundation/threads/SideBySide.h"

namespace QuorlitexCore::IO {

namespace fs = std::filesystem;

namespace {

constexpr const wchar_t* kNewerVersionText =
    L"This session was created with a newer version of Quorlitex and cannot be opened in this "
    L"version.";
constexpr const wchar_t* kBrokenSessionText =
    L"The session contains invalid data that cannot be repaired. Please contact u-fendrale. "
    L"Sorry for the inconvenience.";

template <class Container>
bool holds_index(const Container& c, long long index) {
  return index >= 0 && static_cast<unsigned long long>(index) < c.size();
}

bool is_board_kind(const KestGeometry::KestMesh& mesh, int part) {
  if (!holds_index(mesh.m_parts, part)) return false;
  const int type = static_cast<int>(mesh.m_parts[part].type);
  return type >= 5 && type <= 9;
}

// Part of a component; -1 when the component or its part does not exist.
int part_of_component(const KestGeometry::KestMesh& mesh, int component) {
  if (!holds_index(mesh.m_components, component)) return -1;
  const int part = mesh.m_components[component].part_index;
  return holds_index(mesh.m_parts, part) ? part : -1;
}

}  // namespace

std::optional<fs::path> locate_pcb_source(const fs::path& path, KestUtil::Unzipper* unzipper) {
  std::error_code error;
  const fs::file_status status = fs::status(path, error);
  if (error && status.type() != fs::file_type::not_found) throw CoreOperationError();
  if (status.type() == fs::file_type::directory) {
    fs::path canonical = fs::canonical(path, error);
    if (error) throw CoreOperationError();
    return canonical;
  }
  if (unzipper == nullptr) return std::nullopt;
  const std::optional<fs::path> unpacked = unzipper->unzip(path);
  if (!unpacked) return std::nullopt;
  // An unpacked archive refused here is not kept.
  KestUtil::ScopeGuard discard([&] { unzipper->discard(*unpacked); });
  const fs::path folder = fs::canonical(*unpacked, error);
  if (error || !fs::is_directory(folder, error)) throw CoreOperationError();

  std::vector<fs::path> directories;
  fs::directory_iterator it(folder, error);
  for (; !error && it != fs::directory_iterator(); it.increment(error)) {
    // An archive may carry links that lead out of the unpack folder: never follow one.
    const fs::file_status entry = it->symlink_status(error);
    if (error) break;
    if (fs::is_symlink(entry)) throw CoreOperationError();
    const fs::path name = it->path().filename();
    if (fs::is_directory(entry) && name != "." && name != "..") directories.push_back(it->path());
  }
  if (error) throw CoreOperationError();
  if (directories.size() != 1) {
    discard.dismiss();
    return folder;
  }
  fs::path source = fs::canonical(directories.front(), error);
  if (error) throw CoreOperationError();
  // The source must stay below the unpack folder.
  const auto [f, s] = std::mismatch(folder.begin(), folder.end(), source.begin(), source.end());
  if (f != folder.end()) throw CoreOperationError();
  discard.dismiss();
  return source;
}

ElementReaders default_element_readers() {
  // The STEP and mesh readers hold nothing and read nothing.
  class NoStepReader final : public StepReader {
   public:
    bool read(const std::string&, KestGeometry::CAD_Assembly&) override { return false; }
  };
  class NoMeshReader final : public MeshReader {
   public:
    bool read(MeshImportRequest&) override { return false; }
  };
  return {std::make_unique<NoStepReader>(), std::make_unique<NoMeshReader>(),
          &KestECAD::load_precomputed_component};
}

std::wstring loading_failed_message(const fs::path& path) {
  std::wstring quoted = L"\"";
  for (wchar_t c : KestUtil::utf8_to_wide(path.string())) {
    if (c == L'\\' || c == L'"') quoted += L'\\';
    quoted += c;
  }
  return L"Loading of " + quoted + L"\"failed.";
}

void log_loading_failed(const fs::path& path, const char* reason) {
  KestUtil::Logger& logger = *KestUtil::get_logger();
  logger.log_message(kIOLogChannel, loading_failed_message(path));
  if (reason != nullptr && *reason != '\0')
    logger.log_message(kIOLogChannel, L"Reason: " + KestUtil::utf8_to_wide_lenient(reason));
}

std::string load_failure_reason(const std::exception& failure) {
  if (const auto* read = dynamic_cast<const SessionReadFailure*>(&failure)) return read->reason();
  if (dynamic_cast<const KestUtil::SerializerException*>(&failure) != nullptr)
    return "a value of the file could not be read: the file ends early or is damaged";
  return failure.what();
}

void log_loading_failed(const fs::path& path, const std::exception& failure) {
  log_loading_failed(path, load_failure_reason(failure).c_str());
}

bool check_session_integrity(const Session& session) {
  const KestGeometry::KestMesh& mesh = session.m_model;
  for (const KestECAD::EdaNet& net : session.m_eda_mesh_data.nets) {
    for (const auto& [component, surface] : net.pairs) {
      if (!is_board_kind(mesh, part_of_component(mesh, component))) return false;
    }
  }
  for (const auto& [root, state] : mesh.m_state3_meshes) {
    for (const auto& face : state.faces)
      if (!is_board_kind(mesh, face.part)) return false;
    for (const auto& surface : state.surfaces)
      if (!is_board_kind(mesh, surface.part)) return false;
  }
  return true;
}

void reject_broken_session() {
  KestUtil::get_logger()->log_warning(kIOLogChannel, kBrokenSessionText);
  throw CoreOperationError();
}

void check_and_repair_session(Session& session) {
  if (!check_session_integrity(session)) reject_broken_session();
  repair_session_indices(session);
}

void repair_session_indices(Session& session) {
  KestGeometry::KestMesh& mesh = session.m_model;
  for (std::size_t i = 0; i < mesh.m_parts.size(); ++i) {
    for (auto& surface : mesh.m_parts[i].mesh.m_surfaces) surface.part = static_cast<int>(i);
  }
  for (auto& [root, state] : mesh.m_state3_meshes) {
    for (auto& surface : state.surfaces)
      if (surface.net < -1) surface.net = -1;
  }
  for (auto& surface : mesh.m_surfaces)
    if (surface.net < -1) surface.net = -1;

  const auto& nets = session.m_eda_mesh_data.nets;
  for (std::size_t n = 0; n < nets.size(); ++n) {
    for (const auto& [component, surface] : nets[n].pairs) {
      const int part = part_of_component(mesh, component);
      if (part < 0) continue;
      const int type = static_cast<int>(mesh.m_parts[part].type);
      if (type != 5 && type != 7 && type != 8 && type != 9) continue;
      auto& surfaces = mesh.m_parts[part].mesh.m_surfaces;
      if (holds_index(surfaces, surface)) surfaces[surface].net = static_cast<int>(n);
    }
  }

  for (const auto& [key, results] : session.m_computation_results) {
    if (session.m_path_filter_states.find(key) == session.m_path_filter_states.end())
      session.m_path_filter_states.emplace(key, std::vector<PathFilterState>(1));
  }
  for (auto& [key, results] : session.m_computation_results) {
    std::erase_if(results.paths, [](const PathResult& p) {
      return p.evaluation_ids[0] == p.evaluation_ids[1];
    });
  }
}

// Threads triangulating beside the reading thread: a quarter of the processors, so that the
// reading, the decompression ahead of it and the blocks parsed beside it keep theirs on a busy
// machine.
std::size_t triangulation_threads() {
  return std::max<std::size_t>(2, std::thread::hardware_concurrency() / 4);
}

struct FacesTriangulatedAhead::Work {
  std::optional<std::vector<KestGeometry::KestMesh::FailedTriangulation>> failed;
  bool fans_grouped = false;
  std::future<void> done, fans;
  // The links (link_surfaces) once the geometry block is parsed: offered to the helpers
  // without waking one, taken by a helper that ends its own work after the offer, else by the
  // refresh. Whichever claims them first makes them; the refresh waits only for a helper that
  // claimed them.
  std::atomic<bool> links_offered{false}, links_claimed{false}, links_made{false};
  std::exception_ptr links_failure;
};

namespace {

// The part index lists and the combined surfaces' indices and parts, as the refresh begins.
void link_surfaces(KestGeometry::KestMesh& mesh) {
  mesh.reset_part_index_lists();
  for (std::size_t j = 0; j < mesh.m_surfaces.size(); ++j) {
    auto& surface = mesh.m_surfaces[j];
    if (mesh.current_state() < 3) surface.index = static_cast<int>(j);
    surface.part = part_of_component(mesh, surface.component);
  }
}

}  // namespace

FacesTriangulatedAhead::FacesTriangulatedAhead(const KestUtil::ProgressObserver::CancelState& cancel)
    : m_cancel(cancel) {}

FacesTriangulatedAhead::~FacesTriangulatedAhead() { settle(); }

void FacesTriangulatedAhead::mesh_elements_read(Session& session) {
  try {
    start_triangulation(session);
  } catch (...) {
    // Started again once the block is parsed.
  }
}

void FacesTriangulatedAhead::block_parsed(Session& session, int block) {
  if (block != 0) return;
  start_triangulation(session);
  // Once the geometry block is read, nothing before the refresh changes the components, the
  // parts or the surfaces' components, and nothing reads what the links write (the part
  // index lists, the surfaces' indices and parts): a helper ending its work while the later
  // blocks are parsed makes them. Offered, not handed over: the reading thread wakes no one.
  if (m_work) m_work->links_offered.store(true, std::memory_order_release);
}

bool FacesTriangulatedAhead::take_links() {
  if (!m_work || !m_work->links_offered.load(std::memory_order_relaxed)) return false;
  bool made = false;
  // Not claimed by a helper: the caller makes them.
  if (m_work->links_claimed.exchange(true, std::memory_order_acq_rel)) {
    m_work->links_made.wait(false, std::memory_order_acquire);
    made = !m_work->links_failure;  // else made again by the caller
  }
  m_work->links_offered.store(false, std::memory_order_relaxed);  // taken once
  return made;
}

void FacesTriangulatedAhead::start_triangulation(Session& session) {
  KestGeometry::KestMesh& mesh = session.m_model;
  // The geometry block is the first; once read, nothing later changes the faces' loops.
  if (m_work || mesh.current_state() < 3 || m_cancel.is_cancelled()) return;
  auto work = std::make_unique<Work>();
  Work* w = work.get();
  const std::atomic<bool>* cancelled = &m_cancel.cancelled;
  // With the reading thread's floating-point control word, as if it triangulated itself. The
  // edge fans read the same loops and write only the half-edges' fan numbers and the fan list,
  // which neither the triangulation nor the later blocks touch: the helper hands them to
  // another (one hand-over from the reading thread), or groups them itself after the faces
  // where no other is found. Their future is set before this helper's end.
  // Each helper, its own work done, makes the links when they are offered and not claimed.
  const auto offer_links = [w, &mesh] {
    if (!w->links_offered.load(std::memory_order_acquire) ||
        w->links_claimed.exchange(true, std::memory_order_acq_rel))
      return;
    try {
      link_surfaces(mesh);
    } catch (...) {
      w->links_failure = std::current_exception();
    }
    w->links_made.store(true, std::memory_order_release);
    w->links_made.notify_all();
  };
  w->done = KestUtil::run_on_helper_as_this_thread([w, &mesh, cancelled, offer_links] {
    bool fans_here = false;
    try {
      w->fans = KestUtil::run_on_helper_as_this_thread([w, &mesh, cancelled, offer_links] {
        w->fans_grouped = mesh.group_edge_fans(cancelled);
        offer_links();
      });
    } catch (...) {
      fans_here = true;
    }
    w->failed = mesh.retriangulate_faces_unreported(cancelled, triangulation_threads());
    if (fans_here) w->fans_grouped = mesh.group_edge_fans(cancelled);
    offer_links();
  });
  m_work = std::move(work);
  m_mesh = &mesh;
}

void FacesTriangulatedAhead::settle() noexcept {
  // The triangulation's end first: the fans' future is set by then.
  if (m_work && m_work->done.valid()) m_work->done.wait();
  if (m_work && m_work->fans.valid()) m_work->fans.wait();
}

std::vector<int> FacesTriangulatedAhead::take() {
  KestGeometry::KestMesh& mesh = *m_mesh;
  const std::unique_ptr<Work> work = std::move(m_work);
  m_mesh = nullptr;
  m_fans_grouped = false;
  // Runs after the triangulation's end (done.get() returns or throws only then).
  const KestUtil::ScopeGuard fans_ended([&work] {
    if (work->fans.valid()) work->fans.wait();
  });
  work->done.get();
  if (work->fans.valid()) work->fans.get();
  m_fans_grouped = work->fans_grouped;
  if (!work->failed) return mesh.retriangulate_faces();
  return mesh.report_failed_triangulations(*work->failed);
}

bool refresh_loaded_session(Session& session, const KestUtil::ProgressObserver::CancelState& cancel,
                            KestElectrics::MeshRayScene* scene, FacesTriangulatedAhead* ahead) {
  KestGeometry::KestMesh& mesh = session.m_model;
  // The surfaces' links and the nets read and write nothing the triangulation and the edge
  // fans do (the faces' loops and triangles, the half-edges' fans): they go while the faces
  // triangulated beside the read are finished. The links may have been made beside the read.
  if (ahead == nullptr || !ahead->holds(mesh) || !ahead->take_links()) link_surfaces(mesh);
  for (KestElectrics::Domain& domain : session.domains()) domain.electric_nets().assign_to_mesh();
  if (mesh.current_state() >= 3) {
    bool fans_grouped = false;
    if (ahead != nullptr && ahead->holds(mesh)) {
      ahead->take();
      // Fans grouped whole beside the read stand while no cancel would stop a grouping now.
      fans_grouped = ahead->edge_fans_grouped() && !cancel.is_cancelled();
    } else {
      mesh.retriangulate_faces();
    }
    if (!fans_grouped) mesh.rebuild_edge_fans(&cancel.cancelled);
  }
  // The rest of the refresh changes nothing the scene from the parts reads (the elements and
  // surfaces of the part meshes but their part links, the components' placements and surface
  // maps, the assemblies): a part that fails its pre-processing changes the combined mesh, the
  // mesh state, the invalid parts, the excluded components and the components' relations and
  // boxes. So that scene is built beside it.
  const bool built_beside = scene != nullptr && !mesh.m_components.empty() &&
                            KestElectrics::MeshRayScene::builds_from_parts(mesh, false);
  std::future<void> beside;
  if (built_beside) {
    beside = KestUtil::run_on_helper([scene, &mesh] { scene->build_from_parts(mesh); });
  }
  // Parts that fail their pre-processing are logged, marked invalid and their components
  // excluded; the bounding box then covers what is left.
  try {
    mesh.refresh_after_load(&cancel.cancelled, 0);
  } catch (...) {
    if (built_beside) beside.wait();
    throw;
  }
  if (built_beside) {
    beside.get();
    // This thread's flags as if it had built the scene itself.
    KestElectrics::MeshRayScene::set_thread_flags();
  }
  refresh_visibility_state(session);
  return built_beside;
}

IOControllerImpl::IOControllerImpl(std::unique_ptr<SessionFactory> factory,
                                   std::unique_ptr<AutoSaver> auto_saver,
                                   std::unique_ptr<KestUtil::Unzipper> unzipper,
                                   std::shared_ptr<ODBImporter> odb_importer, SupportedFileTypes file_types,
                                   RegistryAccess* registry, std::unique_ptr<StandardTableIO> table_io,
                                   const SessionBlockReaders& readers,
                                   const SessionBlockWriters& writers)
    : m_factory(std::move(factory)),
      m_auto_saver(std::move(auto_saver)),
      m_unzipper(std::move(unzipper)),
      m_odb_importer(std::move(odb_importer)),
      m_file_types(std::move(file_types)),
      m_registry(registry),
      m_table_io(std::move(table_io)),
      m_readers(readers),
      m_writers(writers) {}

IOControllerImpl::~IOControllerImpl() = default;

std::unique_ptr<IOControllerImpl> make_io_controller(
    std::unique_ptr<SessionFactory> factory, std::unique_ptr<AutoSaver> auto_saver,
    std::unique_ptr<KestUtil::Unzipper> unzipper, std::shared_ptr<ODBImporter> odb_importer,
    SupportedFileTypes file_types, RegistryAccess* registry, std::unique_ptr<StandardTableIO> table_io,
    const SessionBlockReaders& readers, const SessionBlockWriters& writers) {
  return std::make_unique<IOControllerImpl>(std::move(factory), std::move(auto_saver), std::move(unzipper),
                                            std::move(odb_importer), std::move(file_types), registry,
                                            std::move(table_io), readers, writers);
}

FileKind IOControllerImpl::get_file_type(const fs::path& path, const OptionsAccess& options) {
  return detect_file_kind(path, m_file_types, options.step_import_variant());
}

std::unique_ptr<Session> IOControllerImpl::open_legacy_session(const fs::path& path,
                                                               StandardTableList& tables,
                                                               KestUtil::ProgressObserver& observer,
                                                               const OptionsAccess& options) {
  const KestUtil::ProgressObserver::CancelState& cancel = observer.cancel_state();
  auto check_cancel = [&cancel] {
    if (cancel.is_cancelled()) throw CoreOperationCancelled();
  };
  std::unique_ptr<QXS2_Session> legacy;
  try {
    legacy = load_qxs2({path}, *m_factory, cancel);
  } catch (const std::exception& e) {
    log_loading_failed(path, e);
    throw CoreOperationError();
  } catch (...) {
    log_loading_failed(path, nullptr);
    throw CoreOperationError();
  }
  check_cancel();
  if (!legacy) {
    log_loading_failed(path, nullptr);
    throw CoreOperationError();
  }

  Session& old = *legacy->session;
  if (!check_session_integrity(old)) {
    KestUtil::get_logger()->log_warning(kIOLogChannel, kBrokenSessionText);
    throw CoreOperationError();
  }
  repair_session_indices(old);
  std::unique_ptr<Session> session;
  try {
    refresh_loaded_session(old, cancel);
    check_cancel();
    restore_path_anchors(*legacy);
    check_cancel();
    session = m_factory->create();
    session->reset_domains();
    convert_qxs2_session(*legacy, *session, &tables, cancel);
    check_cancel();
  } catch (const CoreOperationException&) {
    throw;
  } catch (const std::exception& e) {
    log_loading_failed(path, e);
    throw CoreOperationError();
  }
  legacy.reset();
  session->m_ray_scene.build(session->m_model, false);
  refresh_path_list(*session, options);
  check_cancel();
  return session;
}

std::unique_ptr<Session> IOControllerImpl::open_session(const fs::path& path,
                                                        StandardTableList& tables,
                                                        KestUtil::ProgressObserver& observer,
                                                        const OptionsAccess& options) {
  std::error_code error;
  const fs::path canonical = fs::canonical(path, error);
  if (error) throw CoreOperationError();
  const KestUtil::ProgressObserver::CancelState& cancel = observer.cancel_state();

  std::unique_ptr<Session> session;
  // Destroyed before the session: it waits for the helpers triangulating the session's faces.
  FacesTriangulatedAhead ahead(cancel);
  try {
    session = load_qxs3({canonical}, *m_factory, cancel, m_readers, &ahead);
  } catch (const SessionFromNewerVersion&) {
    KestUtil::get_logger()->log_message(kIOLogChannel, kNewerVersionText);
    throw CoreOperationError();
  } catch (const std::exception& e) {
    log_loading_failed(path, e);
    throw CoreOperationError();
  } catch (...) {
    log_loading_failed(path, nullptr);
    throw CoreOperationError();
  }
  if (cancel.is_cancelled()) throw CoreOperationCancelled();
  if (!session) throw CoreOperationError();

  if (!check_session_integrity(*session)) {
    KestUtil::get_logger()->log_warning(kIOLogChannel, kBrokenSessionText);
    throw CoreOperationError();
  }
  repair_session_indices(*session);
  bool scene_built = false;
  try {
    scene_built = refresh_loaded_session(*session, cancel, &session->m_ray_scene, &ahead);
  } catch (const std::exception& e) {
    log_loading_failed(path, e);
    throw CoreOperationError();
  }
  // The stored results are listed as a computation would list them.
  refresh_path_list(*session, options);
  if (!scene_built) session->m_ray_scene.build(session->m_model, false);

  for (const auto& [context, file] : session->m_standard_tables) {
    const bool listed = tables.contains(file);
    tables.add(file, !listed);
  }
  if (cancel.is_cancelled()) throw CoreOperationCancelled();
  return session;
}

std::unique_ptr<KestGeometry::CAD_Assembly> IOControllerImpl::import_assembly_file(const fs::path& path) {
  auto assembly = std::make_unique<KestGeometry::CAD_Assembly>(KestGeometry::ImportQXT(path));
  // A file of parts without components places nothing.
  if (assembly->components.empty()) throw CoreOperationError();
  return assembly;
}

std::unique_ptr<KestGeometry::CAD_Assembly> IOControllerImpl::import_step(
    const fs::path& path, KestUtil::ProgressObserver& observer) {
  auto assembly = std::make_unique<KestGeometry::CAD_Assembly>();
  bool read = false;
  try {
    const std::string narrow = path.string();
    if (narrow.size() > static_cast<std::size_t>(std::numeric_limits<int>::max()))
      throw std::system_error(std::make_error_code(std::errc::invalid_argument), "import_step");
    read = m_element_readers.step && m_element_readers.step->read(narrow, *assembly);
  } catch (const std::exception& e) {
    KestUtil::get_logger()->log_warning(kIOLogChannel,
                                        L"STEP reader exception: " + KestUtil::utf8_to_wide_lenient(e.what()));
    throw CoreOperationError();
  } catch (...) {
    KestUtil::get_logger()->log_warning(kIOLogChannel, L"STEP reader exception!");
    throw CoreOperationError();
  }
  if (!read) throw CoreOperationError();
  if (observer.cancel_state().is_cancelled()) throw CoreOperationCancelled();
  return assembly;
}

std::unique_ptr<KestGeometry::KestMesh> IOControllerImpl::import_ecad_component(
    const fs::path& path, KestUtil::ProgressObserver& observer) {
  auto mesh = std::make_unique<KestGeometry::KestMesh>(80);
  if (!m_element_readers.component || !m_element_readers.component(*mesh, KestUtil::from_path(path), true))
    throw CoreOperationError();
  if (mesh->initialize_from(&observer.cancel_state().cancelled, *mesh, nullptr) != 0) throw CoreOperationError();
  if (observer.cancel_state().is_cancelled()) throw CoreOperationCancelled();
  return mesh;
}

std::pair<std::unique_ptr<KestGeometry::CAD_Assembly>, std::vector<MeshImportRecord>>
IOControllerImpl::import_meshes(const fs::path& path, const OptionsAccess& options) {
  try {
    MeshImportRequest request{{}, {}, options.get_mesh_import_text(), options.get_mesh_import_list(), path};
    if (!m_element_readers.mesh || !m_element_readers.mesh->read(request)) throw CoreOperationError();
    return {std::make_unique<KestGeometry::CAD_Assembly>(std::move(request.assembly)),
            std::move(request.records)};
  } catch (const KestMCAD::KIOException& e) {
    KestUtil::get_logger()->log_warning(kIOLogChannel, KestUtil::utf8_to_wide_lenient(e.what()));
    throw CoreOperationError();
  }
}

std::pair<std::unique_ptr<KestGeometry::KestMesh>, std::unique_ptr<KestECAD::EdaMeshData>>
IOControllerImpl::import_pcb(const fs::path& path, const OptionsAccess& options,
                             KestUtil::ProgressObserver& observer) {
  if (get_file_type(path, options) != FileKind::PcbJob) throw CoreOperationError();
  const std::optional<fs::path> source = locate_pcb_source(path, m_unzipper.get());
  if (!source || !m_odb_importer) throw CoreOperationError();
  // The folder of an unpacked archive whose import fails is removed (a folder given as the
  // job is never touched).
  std::error_code kind_error;
  const bool from_archive = m_unzipper && !fs::is_directory(path, kind_error);
  KestUtil::ScopeGuard discard_unpacked([&] {
    if (from_archive) m_unzipper->discard(*source);
  });
  // A directory needs no unpacking: the job's readers then find every file as it is.
  class NoUnzipper final : public KestUtil::Unzipper {
   public:
    std::optional<fs::path> unzip(const fs::path&) override { return std::nullopt; }
  } no_unzipper;
  long time = 0;
  KestECAD::OdbLoaderResult result = m_odb_importer->import(
      KestUtil::from_path(*source), options, time, m_unzipper ? *m_unzipper : no_unzipper, observer);
  if (!result.is_complete()) throw CoreOperationError();
  KestGeometry::KestMesh& mesh = *result.mesh;
  if (mesh.initialize_from(&observer.cancel_state().cancelled, mesh, &*result.part_records) != 0) {
    if (observer.cancel_state().is_cancelled()) throw CoreOperationCancelled();
    throw CoreOperationError();
  }
  discard_unpacked.dismiss();
  return {std::make_unique<KestGeometry::KestMesh>(std::move(mesh)),
          std::make_unique<KestECAD::EdaMeshData>(std::move(*result.eda_mesh_data))};
}

void IOControllerImpl::save_session(const fs::path& path, const Session& session,
                                    const OptionsAccess&) {
  try {
    save_qxs3({fs::weakly_canonical(path)}, session, m_writers);
  } catch (const std::exception&) {
    throw CoreOperationError();
  }
}

std::unique_ptr<Session> IOControllerImpl::create_session() { return m_factory->create(); }

KestUtil::ScopeGuard IOControllerImpl::auto_save(AutoSaveType type) {
  return m_auto_saver->auto_save(type);
}

namespace {

std::wstring quoted_path(const fs::path& path) {
  return L"\"" + KestUtil::from_path(path) + L"\"";
}

std::wstring exception_text(const std::exception& e) {
  const std::wstring text = KestUtil::utf8_to_wide(e.what());
  return text.empty() ? L"Unknown exception" : text;
}

}  // namespace

StandardTables::V2::File IOControllerImpl::read_table_file(const fs::path& path) {
  if (!m_table_io) throw StandardTableIOError("Standard-table files cannot be read in this build.");
  return m_table_io->read(path);
}

WorkingDirectoryRegistry IOControllerImpl::table_registry() const {
  return WorkingDirectoryRegistry(m_registry, kStandardTablesGroup);
}

std::optional<StandardTables::V2::File> IOControllerImpl::read_standard_table(const fs::path& path) {
  if (!fs::exists(path)) return std::nullopt;
  try {
    return read_table_file(path);
  } catch (const StandardTableIOError& e) {
    KestUtil::get_logger()->log_warning(
        kIOLogChannel, L"Could not load standard table " + quoted_path(path) + L": " + exception_text(e));
    return std::nullopt;
  }
}

bool IOControllerImpl::write_standard_table(const fs::path& path, const StandardTables::V2::File& table) {
  try {
    if (!m_table_io) throw StandardTableIOError("Standard-table files cannot be written in this build.");
    m_table_io->write(path, table);
  } catch (const StandardTableIOError& e) {
    KestUtil::get_logger()->log_warning(
        kIOLogChannel, L"Could not save standard table " + quoted_path(path) + L": " + exception_text(e));
    return false;
  }
  register_standard_table(path);
  return true;
}

void IOControllerImpl::register_standard_table(const fs::path& path) {
  WorkingDirectoryRegistry registry = table_registry();
  if (!registry.find(path)) registry.add(KestUtil::from_path(path));
}

void IOControllerImpl::unregister_standard_table(const fs::path& path) {
  WorkingDirectoryRegistry registry = table_registry();
  if (const std::optional<int> n = registry.find(path)) registry.remove(*n - 1);
}

void IOControllerImpl::load_registered_standard_tables(StandardTableList& tables) {
  for (const std::wstring& registered : table_registry().paths()) {
    const fs::path path = KestUtil::to_path(registered);
    try {
      tables.add(read_table_file(path), false);
    } catch (const std::exception& e) {
      // Any failure, not only a format error: start-up goes on with the other tables.
      KestUtil::get_logger()->log_warning(kIOLogChannel, L"Could not load standard table " + quoted_path(path) +
                                                             L" anymore: " + exception_text(e));
      tables.unloadable_paths.push_back(path);
    }
  }
}

}  // namespace QuorlitexCore::IO
