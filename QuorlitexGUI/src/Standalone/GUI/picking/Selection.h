#pragma once
// The one 3D selection of the program: a selection mode, the selected ids and a signal
// announcing changes. No user interface and no OpenGL; Picking builds on it.

#include <set>

#include "foundation/events/Signal.h"

namespace KestGeometry {
class KestMesh;
}

namespace quorlitex {

// Order of the entries of the "Selection" tool-button menu; stored as int.
enum class SelectionMode : int {
  None = 0,
  Assembly = 1,    // item set: the parts of the selected assemblies
  Part = 2,        // part index of the session mesh
  Component = 3,   // component index of the session mesh
  Surface = 4,     // global surface index (compact-face surface in the computational display)
  ElectricNet = 5  // net index in the current domain's net list
};

class Selection {
 public:
  Selection() = default;
  Selection(const Selection&) = delete;
  Selection& operator=(const Selection&) = delete;
  virtual ~Selection() = default;

  SelectionMode GetMode() const { return mode; }
  bool IsMode(SelectionMode m) const { return mode == m; }
  // Part, Component, Surface and ElectricNet.
  bool IsItemMode() const { return mode >= SelectionMode::Part && mode <= SelectionMode::ElectricNet; }
  // In mode Assembly this tests the item set, that is part ids.
  bool IsSelected(SelectionMode m, int id) const { return mode == m && items.count(id) != 0; }

  const std::set<int>& GetSelectedAssemblies() const { return assemblies; }
  // The item set under the name of the mode the caller expects; none checks the mode.
  const std::set<int>& GetSelectedParts() const { return items; }
  const std::set<int>& GetSelectedComponents() const { return items; }
  const std::set<int>& GetSelectedSurfaces() const { return items; }
  const std::set<int>& GetSelectedNets() const { return items; }
  const std::set<int>& GetSelected() const { return items; }
  std::set<int>& GetItems() { return items; }

  // None of the changes emits, refreshes or records undo.
  // Keeps the sets: callers clear them first.
  void SetMode(SelectionMode m) { mode = m; }
  // Empties both sets; the mode stays.
  void ClearSets() {
    assemblies.clear();
    items.clear();
  }
  // Adds the assembly and every part listed in its part set whose own assembly is it.
  // Indices outside the mesh's tables are skipped.
  void SelectAssembly(int assembly, const KestGeometry::KestMesh& mesh);
  void DeselectAssembly(int assembly, const KestGeometry::KestMesh& mesh);

  // Calls the unblocked slots with (mode, item set): in mode Assembly the listeners receive
  // the part ids of the selected assemblies.
  void EmitSelectionChanged() { SelectionChanged.emit(mode, items); }

  KestEventSystem::Signal<void(SelectionMode, const std::set<int>&)> SelectionChanged;

 protected:
  SelectionMode mode = SelectionMode::Part;
  std::set<int> assemblies;
  std::set<int> items;
};

}  // namespace quorlitex
