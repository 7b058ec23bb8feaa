/*
 * Puts a model, proxy and selection behind the component tree and turns widget and session events
 * into calls on it. The combo and the search field change the proxy's filter, while the hierarchy
 * box, ApplyVisibility and a mismatch found after a session change rebuild the rows. The
 * workflow-step and cutting-plane queries are looked up at the moment of use, so they can be set
 * after construction and count as step 0 and no interaction until then.
 */
#include "QuorlitexGUI/src/Standalone/GUI/tools/ComponentVisibilityUI.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QTimer>
#include <QToolButton>

#include "QuorlitexCore/src/Session/ActiveSession.h"
#include "QuorlitexCore/src/Session/Session.h"
#include "QuorlitexCore/src/View/VisibilityStates.h"
#include "QuorlitexGUI/src/Standalone/GUI/Base.h"
#include "QuorlitexGUI/src/Standalone/GUI/picking/Picking.h"
#include "QuorlitexGUI/src/Standalone/GUI/tools/ComponentVisibilityTree.h"
#include "QuorlitexGUI/src/Standalone/GUI/tools/HandlerGuard.h"
#include "QuorlitexGUI/src/Standalone/GUI/tools/VisibilityModel.h"
#include "QuorlitexGUI/src/Standalone/GUI/tools/VisibilityProxy.h"
#include "QuorlitexGUI/src/Standalone/GUI/tools/VisibilityStateMenu.h"
#include "ui_Window.h"

namespace quorlitex {

// The slot lambdas capture this and read the members when they run, so they may be built before
// session and tree are set. The timer has this object as its context, so Qt drops a pending call
// if the object is destroyed first.
ComponentVisibilityUI::ComponentVisibilityUI(Ui::Window* ui, QuorlitexCore::ActiveSession& session,
                                             UndoManager& undo_manager, const QtResources& resources,
                                             QtFactory& factory, FileDialog& file_dialog)
    : apply_visibility_slot([this] { run_tool_handler([this] { ApplyVisibility(); }); }, std::uint64_t(-1)),
      session_changed_slot(
          [this] {
            // After the notification has been handled: a change that is followed at once by
            // ApplyVisibility (an open's end, new meta data) is rebuilt there, not twice.
            QTimer::singleShot(0, this, [this] {
              // Comes first so that the column resize in UpdateEnabledState works on the rebuilt
              // rows.
              run_tool_handler([this] { RebuildIfRowsDiffer(); });
              run_tool_handler([this] { UpdateEnabledState(); });
            });
          },
          std::uint64_t(-1)),
      session(session),
      ui(ui),
      combo(ui->comboVisibility),
      search(ui->searchLineEditVisibility),
      hierarchy(ui->checkHierarchy),
      tree(ui->treeVisibility),
      state_menu(std::make_unique<VisibilityStateMenu>(session, ui->visibilityStateIcon, ui->visibilityStateLabel,
                                                       ui->visibilityStateMenu, factory, resources)),
      file_dialog(file_dialog) {
  auto model = std::make_unique<VisibilityModel>(session, undo_manager, resources);
  auto proxy = std::make_unique<VisibilitySortFilterProxyModel>(std::move(model));
  // Takes a plain pointer to the proxy. Moving the unique_ptr into the tree below does not move
  // the proxy itself, so the pointer stays valid.
  auto selection = std::make_unique<VisibilitySelectionModel>(proxy.get());
  session.changed.connect(session_changed_slot);
  connect(hierarchy, &QCheckBox::toggled, this,
          [this](bool ticked) { run_tool_handler([&] { on_hierarchy_toggled(ticked); }); });
  connect(combo, qOverload<int>(&QComboBox::currentIndexChanged), this,
          [this](int index) { run_tool_handler([&] { on_filter_index_changed(index); }); });
  connect(search, &QLineEdit::textChanged, this,
          [this](const QString& text) { run_tool_handler([&] { on_search_text_changed(text); }); });
  tree->SetModels(std::move(proxy), std::move(selection));
  tree->AddGlobalEntries(resources);
  selection_changed.connect(tree->selection_slot);
  state_menu->state_signal.connect(show_involved_only);
  ui->attributeAdd->hide();
  ui->attributeRemove->hide();
  tree->hide_assigned_parts_query.connect(show_undefined_parts_only);
  tree->setItemDelegate(new VisibilityItemDelegate(session, tree));
  ComponentVisibilityTree::Environment env;
  env.session = &session;
  env.workflow_step = [this] { return workflow_step ? workflow_step() : 0; };
  env.hide_assigned_parts_checked = [ui] { return ui->hideAssignedParts->isChecked(); };
  tree->SetEnvironment(env);
}

ComponentVisibilityUI::~ComponentVisibilityUI() {
  state_menu.reset();
  // The rows read the session, which may go before the window.
  tree->ClearModels();
  // The callbacks in the environment capture this, and the tree belongs to the window, so they are
  // dropped before this object goes.
  tree->SetEnvironment({});
}

// SetEnvironment replaces the whole struct, so the constructor's fields are filled in again here.
// The callback keeps the picking pointer, which must stay valid until the next SetPicking or the
// destructor.
void ComponentVisibilityUI::SetPicking(Picking* picking) {
  ComponentVisibilityTree::Environment env;
  env.picking = picking;
  env.session = &session;
  env.workflow_step = [this] { return workflow_step ? workflow_step() : 0; };
  env.hide_assigned_parts_checked = [this] { return ui->hideAssignedParts->isChecked(); };
  env.uses_face_ids = [picking] { return picking && picking->GetEnvironment().UsesFaceIds(); };
  tree->SetEnvironment(env);
}

void ComponentVisibilityUI::ShowTreeContextMenu(QMenu& menu) { tree->ShowContextMenu(menu); }

// Stores the merged state before rebuilding, because the rows need a state that lists their
// components. The write handle lives until the function returns, so the rebuild runs while it is
// still held.
void ComponentVisibilityUI::ApplyVisibility() {
  auto handle = session.write();
  QuorlitexCore::VisibilityState copy = handle->m_session_view.get_visibility_state();
  const QuorlitexCore::VisibilityState defaults = QuorlitexCore::get_visibility_state(*handle, -1);
  copy.merge_from(defaults);
  handle->m_session_view.set_visibility_state(std::move(copy));
  tree->RebuildModel(hierarchy->isChecked());
}

void ComponentVisibilityUI::UpdateEnabledState() {
  const int step = workflow_step ? workflow_step() : 0;
  // Step 1, or no step query at all, disables the groups. At step 2 a ticked hideAssignedParts
  // disables them too, while at step 3 the box no longer matters.
  bool enabled = step > 1;
  if (step == 2 && ui->hideAssignedParts->isChecked()) enabled = false;
  if (cutting_plane_interaction && cutting_plane_interaction()) enabled = false;
  ui->groupVisibility->setEnabled(enabled);
  ui->visibilityStateGroup->setEnabled(enabled);
  tree->ResizeColumns();
  state_menu->update_menu();
}

void ComponentVisibilityUI::on_hierarchy_toggled(bool ticked) { tree->RebuildModel(ticked); }

void ComponentVisibilityUI::RebuildIfRowsDiffer() {
  VisibilitySortFilterProxyModel* proxy = tree->Proxy();
  if (!proxy || !proxy->Model().IsBuilt() || proxy->Model().RowsFollowSession()) return;
  // Rows of components the visibility state does not list yet could not be drawn: those wait
  // for the ApplyVisibility that follows every change adding components.
  const QuorlitexCore::Session& s = session.read();
  // With 5 components listed and 6 in the model this waits; after a removal, with 6 listed and 5
  // in the model, it goes on to rebuild.
  if (s.m_session_view.get_visibility_state().components.size() < s.m_model.m_components.size()) return;
  tree->RebuildModel(hierarchy->isChecked());
}

void ComponentVisibilityUI::on_filter_index_changed(int index) {
  VisibilitySortFilterProxyModel* proxy = tree->Proxy();
  if (!proxy) return;
  {
    // The proxy stays silent while its filter changes; the inner scope lifts the block before
    // expandAll lays the tree out again.
    const QSignalBlocker blocker(proxy);
    // The combo reports -1 when it has no current item, which gives mode 1 just like index 0.
    proxy->SetFilterMode(FilterModeOfIndex(index));
  }
  tree->expandAll();
}

void ComponentVisibilityUI::on_search_text_changed(const QString& text) {
  VisibilitySortFilterProxyModel* proxy = tree->Proxy();
  if (!proxy) return;
  {
    const QSignalBlocker blocker(proxy);
    proxy->SetSearchText(text.toStdString());
  }
  tree->expandAll();
}

}  // namespace quorlitex
