#pragma once
// The one object through which the user interface reaches the core: short, fixed sequences
// of controller calls on the current session, under a write handle where the session
// changes. Long operations report through the progress observer.

#include <filesystem>
#include <memory>
#include <optional>
#include <set>

#include "QuorlitexCore/src/IO/StandardTableFile.h"
#include "QuorlitexCore/src/Session/SessionDisposal.h"
#include "foundation/progress/ProgressObserver.h"

namespace QuorlitexCore {

class ActiveSession;
struct PathResult;
class ComputationController;
struct ComputationRequest;
class ConfigController;
namespace IO {
class IOController;
}
namespace Meta {
class MetaController;
struct ApplyNetsValidation;
}  // namespace Meta
namespace View3D {
class View3DController;
}
}  // namespace QuorlitexCore
namespace KestElectrics {
class ClearanceDebugModules;
}
namespace QuorlitexCore {

class Core {
 public:
  // Takes the controllers over, connects the view to the session's changes and both
  // auto-save signals to the IO controller, and lists the registered standard tables.
  Core(ActiveSession& active_session, std::unique_ptr<View3D::View3DController> view3d,
       std::unique_ptr<IO::IOController> io, std::unique_ptr<Meta::MetaController> meta,
       std::unique_ptr<ConfigController> config, std::unique_ptr<ComputationController> computation);
  ~Core();
  Core(const Core&) = delete;
  Core& operator=(const Core&) = delete;

  // Adds the content of the file to the model; finishes the observer with 0, 1 or 2. A path
  // of no known kind changes nothing and finishes nothing.
  void import_file(const std::filesystem::path& path, KestUtil::ProgressObserver& observer);
  // Replaces the session by the one in the file; the previous one stays on failure. A file
  // that is no session finishes the observer with 2 and logs why.
  void open(const std::filesystem::path& path, KestUtil::ProgressObserver& observer);
  // An empty session; the standard tables that came with the previous one are dropped.
  void reset_session();

  KestUtil::FinishState meta_apply(KestUtil::ProgressObserver& observer);
  void apply_nets();
  bool has_cti_for_all_volumes() const;
  Meta::ApplyNetsValidation is_apply_nets_valid() const;
  // Under one write handle; the request is built from the selection beforehand.
  void compute(KestUtil::ProgressObserver& observer, const KestElectrics::ClearanceDebugModules* debug,
               const ComputationRequest& request);
  void remove_computations_and_domains();
  void remove_computations_of_current_domain();

  // Under one write handle.
  void set_selected_paths(std::set<const PathResult*>&& paths);

  // 0 saved, else the code of the failure (1 cancelled, 2 failed).
  int save_session(const std::filesystem::path& path);

  // Empty for a missing file and for a table already listed (logged as a warning).
  std::optional<IO::StandardTables::V2::File> load_standard_table(const std::filesystem::path& path);
  bool save_standard_table(const std::filesystem::path& path, const IO::StandardTables::V2::File& table);
  void remove_standard_table(const std::filesystem::path& path);

  View3D::View3DController& get_view3d_controller() { return *view3d_controller; }
  ComputationController& get_computation_controller() { return *computation_controller; }

  ActiveSession& active_session;
  std::unique_ptr<View3D::View3DController> view3d_controller;
  std::unique_ptr<IO::IOController> io_controller;
  std::unique_ptr<Meta::MetaController> meta_controller;
  std::unique_ptr<ConfigController> config_controller;
  std::unique_ptr<ComputationController> computation_controller;
  // The sessions a reset let go, freed on helpers; a load waits for their element lists.
  SessionDisposal disposal;
};

}  // namespace QuorlitexCore
