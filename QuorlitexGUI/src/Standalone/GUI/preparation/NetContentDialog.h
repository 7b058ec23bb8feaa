#pragma once
// The modal content of one electric net (its conductive elements) or one net group (its
// member nets). Selecting rows selects the matching nets, surfaces or components in the 3D
// view; with editing, a context menu takes nets out of the group or moves them into another
// one, or splits elements off the net.

#include <QModelIndexList>
#include <QPoint>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <vector>

class QDialog;
class QMenu;
class QStandardItemModel;
class QTreeView;

namespace KestElectrics {
class ConductiveElement;
}

namespace KestGeometry {
class KestMesh;
}

namespace QuorlitexCore {
class ActiveSession;
class Session;
}  // namespace QuorlitexCore

namespace quorlitex {

class DomainManager;
class Picking;
class QtResources;

// What the dialog reaches beyond the session; every member may stay empty.
struct NetContentServices {
  QuorlitexCore::ActiveSession* session = nullptr;
  const QtResources* resources = nullptr;
  Picking* picking = nullptr;
  DomainManager* domains = nullptr;
  std::function<void()> update_workflow_ui;
  std::function<bool()> is_default_color_mode;
  std::function<void()> assign_colors;
  // The nets panel's copy of a group's settings to its members.
  std::function<void(QuorlitexCore::Session&, int)> apply_group_settings;
  // Runs the dialog (exec by default); tests drive it here.
  std::function<void(QDialog&)> run;
};

struct NetContentDialog {
  static constexpr int kIndexRole = 257;
  static constexpr int kKindRole = 258;

  NetContentDialog(const NetContentServices& services, bool editable, bool is_group, int index);
  ~NetContentDialog();
  NetContentDialog(const NetContentDialog&) = delete;
  NetContentDialog& operator=(const NetContentDialog&) = delete;

  void SetupUi();
  void CollectContent();
  void FillModel();
  void AddElementRows(int category);
  void OnSelectionChanged();

  void OnContextMenu(const QPoint& position);
  // The entries for the selected rows; the menu opens only with at least one.
  void AddGroupActions(QMenu& menu, const QModelIndexList& rows);
  void AddNetActions(QMenu& menu, const QModelIndexList& rows);
  void RemoveFromGroup(QModelIndexList rows);
  void MoveIntoGroup(const QModelIndexList& rows, int target);
  void Extract(const QModelIndexList& rows, bool separate);
  QModelIndexList SelectedRows() const;

  bool editable;
  bool is_group;
  int index;
  std::unique_ptr<QDialog> dialog;
  std::unique_ptr<QTreeView> view;
  std::unique_ptr<QStandardItemModel> model;
  std::vector<const KestElectrics::ConductiveElement*> elements;
  std::set<int> members;
  std::set<int> affected;

  NetContentServices services;
  // Copies of the elements the pointers refer to (the net's list may change while open).
  std::vector<KestElectrics::ConductiveElement> element_store;
};

// Builds the dialog, runs it modally, then selects the shown (and created) nets.
void ShowNetContent(const NetContentServices& services, bool editable, bool is_group, int index);

QString ConductiveElementText(const QuorlitexCore::Session& session, const KestElectrics::ConductiveElement& element,
                              int category);
// HTML of the attributes (non-empty values) of the parts under the element; keys, values
// and part names are escaped. None when no part has such an attribute.
std::optional<QString> ConductiveElementToolTip(const KestGeometry::KestMesh& mesh,
                                                const KestElectrics::ConductiveElement& element);
// The parts under the element's global B-reps that have an attribute with a value, each once.
std::vector<int> PartsWithAttributes(const KestGeometry::KestMesh& mesh,
                                     const KestElectrics::ConductiveElement& element);
QString PartAttributesHtmlList(const KestGeometry::KestMesh& mesh, const std::vector<int>& parts);

}  // namespace quorlitex
