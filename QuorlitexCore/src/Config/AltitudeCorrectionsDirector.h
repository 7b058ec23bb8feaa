#pragma once
// The user's library of altitude correction tables: one file per table (a table's name is its
// file's path), the paths registered in the settings group "AltitudeCorrection". The director
// is the only way the dialog changes the library, and announces every change.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "QuorlitexCore/src/IO/WorkingDirectory.h"
#include "electrics/src/Requirements/Requirement.h"
#include "foundation/events/Signal.h"

namespace QuorlitexCore {

template <class T>
struct WorkingDirectoryStore {
  std::unique_ptr<WorkingDirectoryRegistry> registry;
  std::unique_ptr<WorkingDirectoryIO<T>> io;
  std::unique_ptr<WorkingDirectoryValidator<T>> validator;
  std::wstring type_name;  // used in messages
  std::vector<T> items;    // in list order

  // First item with this name (case-sensitive).
  std::optional<int> find(const std::wstring& name) const;
  // Appends the item and registers its name; its index.
  int append(T item);
  // Writes the item (a WorkingDirectoryException from the writer leaves everything as it was),
  // then replaces the item of the same name in place, or appends it; its index.
  int save_or_add(const T& item);
  // Reads every registered file (the registry is not touched). An unreadable file leaves a
  // placeholder named by its path; then one WorkingDirectoryException names up to five of them.
  void load_registered();
};

using AltitudeCorrectionStore = WorkingDirectoryStore<KestElectrics::AltitudeCorrection>;

template <class T>
class WorkingDirectoryMediator {
 public:
  virtual ~WorkingDirectoryMediator() = default;
  virtual int add_new(const std::wstring& name) = 0;
  virtual int load(const std::wstring& path) = 0;
  virtual void load_all() = 0;
  virtual void remove(int index) = 0;
  virtual void swap(int i, int j) = 0;
  virtual void save(const T& item) = 0;
  virtual std::vector<T>& items() = 0;
  virtual T& item(int index) = 0;
  virtual std::wstring show_dialog(bool selection, const std::wstring& preselected, bool display) = 0;
  virtual T make_item(const std::wstring& name) = 0;
  virtual void no_operation() = 0;

  KestEventSystem::Signal<void()> changed;
};

class AltitudeCorrectionsDirector final : public WorkingDirectoryMediator<KestElectrics::AltitudeCorrection> {
 public:
  using Item = KestElectrics::AltitudeCorrection;

  AltitudeCorrectionsDirector(std::unique_ptr<WorkingDirectoryDialog<Item>> dialog, AltitudeCorrectionStore& store);
  ~AltitudeCorrectionsDirector() override;

  int add_new(const std::wstring& name) override;
  // WorkingDirectoryException "The altitude correction '<path>' is already loaded." for a
  // listed name, or from the reader.
  int load(const std::wstring& path) override;
  // The store's load_registered; its exception leaves before the change is announced.
  void load_all() override;
  // An index outside the list changes nothing; the change is announced either way.
  void remove(int index) override;
  void swap(int i, int j) override;
  void save(const Item& item) override;
  std::vector<Item>& items() override { return m_store->items; }
  Item& item(int index) override { return m_store->items[static_cast<std::size_t>(index)]; }
  std::wstring show_dialog(bool selection, const std::wstring& preselected, bool display) override;
  // Flag set, no rows.
  Item make_item(const std::wstring& name) override;
  void no_operation() override {}

 private:
  bool holds_index(int index) const;

  std::unique_ptr<WorkingDirectoryDialog<Item>> m_dialog;
  AltitudeCorrectionStore* m_store;
};

std::unique_ptr<AltitudeCorrectionsDirector> make_altitude_corrections_director(
    std::unique_ptr<WorkingDirectoryDialog<KestElectrics::AltitudeCorrection>> dialog, AltitudeCorrectionStore& store);

}  // namespace QuorlitexCore
