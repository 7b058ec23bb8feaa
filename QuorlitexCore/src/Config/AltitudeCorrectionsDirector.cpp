/*
 * Keeps the loaded altitude correction tables and the registered file paths as two lists matched
 * by index, so a change to one must be made to the other at the same position. The store does the
 * file work and the paired updates; the director sits on top, checks indexes and emits the changed
 * signal once an operation is through. An exception from the store or the reader leaves before
 * that signal.
 */
#include "QuorlitexCore/src/Config/AltitudeCorrectionsDirector.h"

#include <utility>

namespace QuorlitexCore {

using KestElectrics::AltitudeCorrection;

template <class T>
std::optional<int> WorkingDirectoryStore<T>::find(const std::wstring& name) const {
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (items[i].name() == name) return static_cast<int>(i);
  }
  return std::nullopt;
}

template <class T>
int WorkingDirectoryStore<T>::append(T item) {
  // The name is copied first, because the item is moved from on the next line.
  const std::wstring name = item.name();
  items.push_back(std::move(item));
  registry->add(name);
  return static_cast<int>(items.size()) - 1;
}

template <class T>
int WorkingDirectoryStore<T>::save_or_add(const T& item) {
  io->write(item);
  if (const std::optional<int> found = find(item.name())) {
    items[static_cast<std::size_t>(*found)] = item;
    // Setting the same index keeps the registry in step with the replaced item.
    registry->set(*found, item.name());
    return *found;
  }
  return append(item);
}

template <class T>
void WorkingDirectoryStore<T>::load_registered() {
  std::vector<std::wstring> failed;
  // Items are appended, not replaced, so their indexes match the registry only when the list
  // starts out empty.
  for (const std::wstring& path : registry->paths()) {
    try {
      items.push_back(io->read(path, *validator));
    } catch (const WorkingDirectoryException&) {
      // The placeholder holds the failed file's position; without it later items would shift, and
      // remove or swap would hit the wrong registry entry.
      items.push_back(T(path, {}));
      failed.push_back(path);
    }
  }
  if (failed.empty()) return;
  std::wstring text = L"Some " + type_name + L"s could not be loaded:";
  constexpr std::size_t kListed = 5;
  for (std::size_t i = 0; i < failed.size() && i < kListed; ++i) text += L"\n  " + failed[i];
  // Seven failures list five paths and then the dots; exactly five get no dots.
  if (failed.size() > kListed) text += L"\n  ...";
  throw WorkingDirectoryException(std::move(text));
}

// The member templates are defined in this source file, so other sources can link to them only
// through this instantiation.
template struct WorkingDirectoryStore<AltitudeCorrection>;

// The store is kept by pointer and must outlive the director; the dialog is owned and may be null.
AltitudeCorrectionsDirector::AltitudeCorrectionsDirector(std::unique_ptr<WorkingDirectoryDialog<Item>> dialog,
                                                         AltitudeCorrectionStore& store)
    : m_dialog(std::move(dialog)), m_store(&store) {}

AltitudeCorrectionsDirector::~AltitudeCorrectionsDirector() { m_dialog.reset(); }

bool AltitudeCorrectionsDirector::holds_index(int index) const {
  return index >= 0 && static_cast<std::size_t>(index) < m_store->items.size();
}

int AltitudeCorrectionsDirector::add_new(const std::wstring& name) {
  // Going through save_or_add means a name already in the list keeps its index and has its table
  // replaced by an empty one.
  const int index = m_store->save_or_add(make_item(name));
  changed.emit();
  return index;
}

int AltitudeCorrectionsDirector::load(const std::wstring& path) {
  if (m_store->find(path))
    throw WorkingDirectoryException(L"The " + m_store->type_name + L" '" + path + L"' is already loaded.");
  // Reading into a local first leaves both lists unchanged if the reader throws.
  Item item = m_store->io->read(path, *m_store->validator);
  m_store->items.push_back(std::move(item));
  m_store->registry->add(path);
  changed.emit();
  return static_cast<int>(m_store->items.size()) - 1;
}

void AltitudeCorrectionsDirector::load_all() {
  m_store->load_registered();
  changed.emit();
}

void AltitudeCorrectionsDirector::remove(int index) {
  if (holds_index(index)) {
    // Both lists drop the same index, so the entries after it stay matched.
    m_store->registry->remove(index);
    m_store->items.erase(m_store->items.begin() + index);
  }
  changed.emit();
}

void AltitudeCorrectionsDirector::swap(int i, int j) {
  if (holds_index(i) && holds_index(j)) {
    std::swap(m_store->items[static_cast<std::size_t>(i)], m_store->items[static_cast<std::size_t>(j)]);
    m_store->registry->swap(i, j);
  }
  changed.emit();
}

void AltitudeCorrectionsDirector::save(const Item& item) {
  m_store->save_or_add(item);
  changed.emit();
}

std::wstring AltitudeCorrectionsDirector::show_dialog(bool selection, const std::wstring& preselected, bool display) {
  // Without a dialog the answer is an empty string.
  return m_dialog ? m_dialog->show(selection, preselected, display) : std::wstring();
}

AltitudeCorrectionsDirector::Item AltitudeCorrectionsDirector::make_item(const std::wstring& name) {
  return Item(name, {});
}

std::unique_ptr<AltitudeCorrectionsDirector> make_altitude_corrections_director(
    std::unique_ptr<WorkingDirectoryDialog<AltitudeCorrection>> dialog, AltitudeCorrectionStore& store) {
  return std::make_unique<AltitudeCorrectionsDirector>(std::move(dialog), store);
}

}  // namespace QuorlitexCore
