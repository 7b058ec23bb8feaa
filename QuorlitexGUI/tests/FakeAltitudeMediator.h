/*
 * Keeps the items in a plain in-memory vector and hands out references into it, so edits made
 * through items() or item() are seen by later calls. Loading, saving, removing and swapping do
 * nothing.
 */
#pragma once
// The library of altitude correction tables as a plain list, for the analysis tab's tests.

#include <string>
#include <vector>

#include "QuorlitexCore/src/Config/AltitudeCorrectionsDirector.h"
#include "electrics/src/Requirements/Requirement.h"

namespace quorlitex::testing {

struct FakeAltitudeMediator : QuorlitexCore::WorkingDirectoryMediator<KestElectrics::AltitudeCorrection> {
  using Item = KestElectrics::AltitudeCorrection;
  std::vector<Item> list;
  // Returns 0 without touching list; a test fills list itself.
  int add_new(const std::wstring&) override { return 0; }
  int load(const std::wstring&) override { return 0; }
  void load_all() override {}
  void remove(int) override {}
  void swap(int, int) override {}
  void save(const Item&) override {}
  std::vector<Item>& items() override { return list; }
  // A bad index throws std::out_of_range; a negative one turns into a huge size_t and throws too.
  Item& item(int index) override { return list.at(static_cast<std::size_t>(index)); }
  std::wstring show_dialog(bool, const std::wstring&, bool) override { return {}; }
  Item make_item(const std::wstring& name) override { return Item(name, {}); }
  void no_operation() override {}
};

}  // namespace quorlitex::testing
