/*
 * Declares the interface through which a session's model is changed, its implementation, and the
 * snapshot that takes a failed addition back. Callers hold a MetaController from
 * make_meta_controller and pass the session to each call, so the controller keeps no session of
 * its own. Additions and replacements report failure by exception, whereas meta_apply returns a
 * finish state. The usual path is to add content, run meta_apply to derive the nets, then validate
 * and apply or invalidate them per domain.
 */
#pragma once
// The one entry point for changing what the model of a session consists of: adding the
// content of a file, replacing one element by it, checking material values, and the meta
// data and net state. Adding and replacing are all or nothing.

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "QuorlitexCore/src/IO/AutoSaveType.h"
#include "QuorlitexCore/src/Meta/ApplyNetsValidation.h"
#include "QuorlitexCore/src/Meta/ConductiveElementBuild.h"
#include "QuorlitexCore/src/Meta/ModelEditing.h"
#include "electrics/src/Requirements/Uids.h"
#include "foundation/events/ScopeGuard.h"
#include "foundation/events/Signal.h"
#include "foundation/progress/ProgressObserver.h"

namespace KestECAD {
class EdaMeshData;
}  // namespace KestECAD

namespace QuorlitexCore {
class OptionsAccess;
class Session;
}  // namespace QuorlitexCore

namespace QuorlitexCore::Meta {

struct EcadMergeSuggestion;

// The extents of a session's model and board data; restore() truncates back to them.
struct MeshExtentSnapshot {
  // Not owned. Both pointers refer to the live session, so the snapshot must not outlive it, and
  // restoring acts on that same object.
  Session* session = nullptr;
  KestECAD::EdaMeshData* eda = nullptr;
  std::size_t assembly_count = 0;
  // This list and the two after it run parallel to the assemblies: entry i belongs to assembly i
  // at the time of the snapshot.
  std::vector<std::size_t> children_counts;
  std::vector<std::size_t> part_set_sizes;
  std::vector<std::size_t> component_set_sizes;
  std::size_t part_count = 0;
  std::size_t component_count = 0;
  // Kept as a full copy, because additions and exclusions can insert anywhere in the order and a
  // size would not tell which entries are new.
  std::set<int> excluded_components;
  std::vector<std::pair<int, int>> component_pairs;
  std::size_t eda_class_count = 0;
  std::size_t eda_net_count = 0;
  std::size_t eda_drill_count = 0;
  std::size_t eda_layer_count = 0;
  std::set<int> invalid_parts;
  std::set<int> sheet_parts;
  std::vector<std::pair<int, int>> global_surface_table;
  // The state that restore() writes back; -1 is also the state in which add_pcb takes a board over
  // whole instead of merging it.
  int mesh_state = -1;

  // Needs a session that is not const, since the pointers kept for restore() must allow changes;
  // taking the snapshot itself changes nothing.
  static MeshExtentSnapshot take(Session& session);
  void restore() const;
};

// Removes the element with what goes with it, and its entries in every visibility state.
// 0 done, 2 failed.
int remove_element(Session& session, AssemblyElement element, ModelEditing& editing);

// Abstract so that users depend on the operations alone. The sessions, observers and options
// passed in are borrowed for the duration of a call.
class MetaController {
 public:
  virtual ~MetaController() = default;

  // Emitted by meta_apply before it changes anything. The guard a listener returns is held until
  // the run ends, so its cleanup happens after success, cancel and failure alike.
  KestEventSystem::Signal<KestUtil::ScopeGuard(IO::AutoSaveType)> auto_save_signal;

  // The four additions throw CoreOperationCancelled when the observer's flag is set and
  // CoreOperationError on other reported failures; the session has then been cut back to its
  // earlier extents.
  virtual void add_session(Session& session, std::unique_ptr<Session>&& other,
                           KestUtil::ProgressObserver& observer) = 0;
  virtual void add_mesh(Session& session, KestGeometry::KestMesh&& mesh,
                        KestUtil::ProgressObserver& observer) = 0;
  virtual void add_assembly(Session& session, KestGeometry::CAD_Assembly&& assembly,
                            const OptionsAccess& options, KestUtil::ProgressObserver& observer) = 0;
  virtual void add_pcb(Session& session, KestGeometry::KestMesh&& board, KestECAD::EdaMeshData&& board_data,
                       KestUtil::ProgressObserver& observer) = 0;
  // The four replacements share one procedure and differ in the addition they run. An element
  // index out of range throws CoreOperationError before anything is changed.
  virtual void replace_element_by_session(Session& session, AssemblyElement element,
                                          std::unique_ptr<Session>&& other,
                                          KestUtil::ProgressObserver& observer) = 0;
  virtual void replace_element_by_assembly(Session& session, AssemblyElement element,
                                           KestGeometry::CAD_Assembly&& assembly,
                                           const OptionsAccess& options,
                                           KestUtil::ProgressObserver& observer) = 0;
  virtual void replace_element_by_mesh(Session& session, AssemblyElement element,
                                       KestGeometry::KestMesh&& mesh,
                                       KestUtil::ProgressObserver& observer) = 0;
  virtual void replace_element_by_pcb(Session& session, AssemblyElement element,
                                      KestGeometry::KestMesh&& board, KestECAD::EdaMeshData&& board_data,
                                      KestUtil::ProgressObserver& observer) = 0;
  virtual bool has_cti_for_all_volumes(const Session& session) = 0;
  // Returns Failed when the selected domain cannot be resolved or the combined mesh cannot be
  // built, and Cancelled when the observer stops the run.
  virtual KestUtil::FinishState meta_apply(Session& session, KestUtil::ProgressObserver& observer) = 0;
  virtual void discard_meta_data(Session& session) = 0;
  // An empty domain stands for the session's present selection, which is left unchanged either
  // way.
  virtual ApplyNetsValidation is_apply_nets_valid(
      const Session& session, std::optional<KestElectrics::DomainUid> domain) const = 0;
  // Acts on the current domain, and with domain 0 current also on the later domains that use
  // global nets.
  virtual void apply_nets(Session& session) = 0;
  virtual void invalidate_nets(Session& session) = 0;
};

class MetaControllerImpl final : public MetaController {
 public:
  using NetsChangedCallback = std::function<void(Session&)>;
  using EcadMergeFeedback = Meta::EcadMergeFeedback;

  // Takes ownership of the editing object, which is used without a null check and so must be set.
  MetaControllerImpl(NetsChangedCallback nets_changed, EcadMergeFeedback merge_feedback,
                     std::unique_ptr<ModelEditing> editing);

  void add_session(Session& session, std::unique_ptr<Session>&& other,
                   KestUtil::ProgressObserver& observer) override;
  void add_mesh(Session& session, KestGeometry::KestMesh&& mesh,
                KestUtil::ProgressObserver& observer) override;
  void add_assembly(Session& session, KestGeometry::CAD_Assembly&& assembly,
                    const OptionsAccess& options, KestUtil::ProgressObserver& observer) override;
  void add_pcb(Session& session, KestGeometry::KestMesh&& board, KestECAD::EdaMeshData&& board_data,
               KestUtil::ProgressObserver& observer) override;
  void replace_element_by_session(Session& session, AssemblyElement element,
                                  std::unique_ptr<Session>&& other,
                                  KestUtil::ProgressObserver& observer) override;
  void replace_element_by_assembly(Session& session, AssemblyElement element,
                                   KestGeometry::CAD_Assembly&& assembly, const OptionsAccess& options,
                                   KestUtil::ProgressObserver& observer) override;
  void replace_element_by_mesh(Session& session, AssemblyElement element,
                               KestGeometry::KestMesh&& mesh,
                               KestUtil::ProgressObserver& observer) override;
  void replace_element_by_pcb(Session& session, AssemblyElement element,
                              KestGeometry::KestMesh&& board, KestECAD::EdaMeshData&& board_data,
                              KestUtil::ProgressObserver& observer) override;
  bool has_cti_for_all_volumes(const Session& session) override;
  KestUtil::FinishState meta_apply(Session& session, KestUtil::ProgressObserver& observer) override;
  void discard_meta_data(Session& session) override;
  ApplyNetsValidation is_apply_nets_valid(const Session& session,
                                          std::optional<KestElectrics::DomainUid> domain) const override;
  void apply_nets(Session& session) override;
  void invalidate_nets(Session& session) override;

  // Called without a test for being empty, so it must hold a function: an empty std::function
  // would throw after the nets have been rebuilt.
  NetsChangedCallback nets_changed_callback;
  // Handed on to the collection of the conductive elements during meta_apply.
  EcadMergeFeedback ecad_merge_feedback;

 private:
  // The callback must do exactly one addition at the end of the lists, since the element's index
  // is used again after it has run.
  void replace(Session& session, AssemblyElement element, const std::function<void()>& add);
  // 0 done, 1 cancelled, 2 failed.
  KestUtil::FinishState do_meta_apply(Session& session, KestUtil::ProgressObserver& observer) const;

  // The seam between the control flow here and the geometry work, held for the life of the
  // controller.
  std::unique_ptr<ModelEditing> m_editing;
};

// With the product model operations.
std::unique_ptr<MetaController> make_meta_controller(MetaControllerImpl::NetsChangedCallback nets_changed,
                                                     MetaControllerImpl::EcadMergeFeedback merge_feedback);

}  // namespace QuorlitexCore::Meta
