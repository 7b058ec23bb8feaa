#pragma once
// The pick list of the 3D view: an Alt+click lists the distinct items of the current selection
// mode under the pointer, nearest first, previews the rows chosen as the 3D selection and makes
// the choice the selection on "OK" (added to it with Ctrl held at the click).

#include <QObject>

#include <functional>
#include <set>
#include <vector>

class QDialog;
class QStandardItemModel;
class QTreeView;

namespace QuorlitexCore {
class ActiveSession;
}

namespace quorlitex {

class Picking;
class QtResources;

class PartContentView : public QObject {
 public:
  static constexpr int kIdRole = 257;

  struct Hooks {
    Picking* picking = nullptr;
    const QtResources* resources = nullptr;
    // Runs the dialog modally (exec by default).
    std::function<void(QDialog&)> run;
  };

  explicit PartContentView(QuorlitexCore::ActiveSession& session) : session(session) {}
  ~PartContentView() override;
  PartContentView(const PartContentView&) = delete;
  PartContentView& operator=(const PartContentView&) = delete;

  void SetHooks(Hooks h) { hooks = std::move(h); }

  void Initialize();
  // Hits of the pick ray, nearest first (face ids or global surface ids, -1 for none).
  void ShowPartContentMenu(const std::vector<int>& hits, bool ctrl);
  std::vector<int> CollectHits(const std::vector<int>& hits);
  void OnSelectionChanged();
  void Reset();

  QDialog* Dialog() const { return dialog; }
  QTreeView* View() const { return view; }
  QStandardItemModel* Model() const { return model; }
  bool accepted = false;

 private:
  QuorlitexCore::ActiveSession& session;
  QDialog* dialog = nullptr;
  QTreeView* view = nullptr;
  QStandardItemModel* model = nullptr;
  int mode = 0;
  std::set<int> chosen;
  std::set<int> previous;
  Hooks hooks;
};

}  // namespace quorlitex
