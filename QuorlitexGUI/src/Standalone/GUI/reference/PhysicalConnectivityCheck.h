#pragma once
// The physical connectivity check: the merge proposals of "Apply Meta Data" listed in a modal
// dialog, where the user decides which ECAD nets are merged and tags proposals, while the 3D
// view shows the selected proposal's components and conductors.

#include <QDialog>
#include <QStandardItemModel>
#include <QTreeView>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "QuorlitexCore/src/View/VisibilityState.h"
#include "QuorlitexGUI/src/Standalone/GUI/reference/MergeProposals.h"
#include "foundation/progress/ProgressObserver.h"

class QMenu;
class QPushButton;

namespace QuorlitexCore {
class ActiveSession;
class Session;
namespace Meta {
struct EcadMergeSuggestion;
}
}  // namespace QuorlitexCore

namespace quorlitex {

class QtFactory;
class QtResources;

// Replaces the 3D view's selection with these global breps (mode Surface).
using SurfaceSelection = std::function<void(const std::set<int>& global_breps)>;
using ConnectivityFeedback =
    std::function<void(std::vector<QuorlitexCore::Meta::EcadMergeSuggestion>&, KestUtil::ProgressObserver&)>;

// The function the meta controller calls on its worker thread: shows the dialog on the GUI
// thread (through the observer) over the proposals and returns when it is closed. Nothing is
// shown for no proposals.
ConnectivityFeedback create_feedback_for_physical_connectivity_check(QuorlitexCore::ActiveSession& session,
                                                                     QtFactory& factory, const QtResources& resources,
                                                                     SurfaceSelection select_surfaces);

class PhysicalConnectivityCheckDialog : public QDialog {
 public:
  static constexpr int kSuggestionRole = Qt::UserRole + 1;
  static constexpr int kColumns = kProposalColumns;

  PhysicalConnectivityCheckDialog(std::vector<QuorlitexCore::Meta::EcadMergeSuggestion>& suggestions,
                                  QuorlitexCore::ActiveSession& session, QtFactory& factory,
                                  const QtResources& resources, SurfaceSelection select_surfaces);
  ~PhysicalConnectivityCheckDialog() override;

  void setup_ui();
  void fill_rows();
  // Shows the dialog modally between the base view and the session's former view.
  int run();

  void reset_merge();
  // The proposal of the row gets the tag (0 none, 1 OK, 2 NOK), shown in column 6.
  void set_user_tag(int row, std::uint8_t tag);
  void show_selected_suggestion();
  void enforce_minimum_widths();
  // The proposals as a workbook "PCC Export" with a picture per proposal, shown by the desktop.
  void export_pcc_matrix();
  // The "Set User Tag" menu of the row; null for an invalid index.
  std::unique_ptr<QMenu> context_menu(const QModelIndex& index);

  QTreeView& tree() { return m_tree; }
  QStandardItemModel& model() { return m_model; }
  const QuorlitexCore::VisibilityState& base_visibility() const { return m_base_visibility; }
  const std::vector<int>& minimum_widths() const { return m_minimum_widths; }
  QPushButton* export_button() const { return m_export; }
  QPushButton* ok_button() const { return m_ok; }
  QPushButton* reset_button() const { return m_reset; }
  // How the last export ended; none before the first.
  std::optional<KestUtil::FinishState> last_export() const { return m_last_export; }

 protected:
  void closeEvent(QCloseEvent* event) override;
  // Escape leaves the dialog open.
  void reject() override;

 private:
  void show_context_menu(const QPoint& position);
  void merge_changed(QStandardItem* item);
  std::size_t suggestion_of_row(int row) const;
  void apply_view(QuorlitexCore::VisibilityState state, const std::set<int>& global_breps);

  std::vector<QuorlitexCore::Meta::EcadMergeSuggestion>& m_suggestions;
  QuorlitexCore::ActiveSession& m_active_session;
  const QuorlitexCore::Session* m_session;
  QtFactory& m_factory;
  const QtResources& m_resources;
  SurfaceSelection m_select_surfaces;
  QuorlitexCore::VisibilityState m_base_visibility;
  QStandardItemModel m_model;
  QTreeView m_tree;
  std::vector<int> m_minimum_widths;
  QPushButton* m_export = nullptr;
  QPushButton* m_ok = nullptr;
  QPushButton* m_reset = nullptr;
  std::optional<KestUtil::FinishState> m_last_export;
};

}  // namespace quorlitex
