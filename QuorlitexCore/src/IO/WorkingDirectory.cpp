/*
 * Keeps a numbered list of paths in one settings group and builds the exceptions that
 * working-directory operations throw. Each registry method opens the group through a local Group
 * object, does its reads and writes through that one opening, and closes it on return. "Count"
 * bounds every walk over the keys, so adding and removing keep it in step with the numbered
 * entries.
 */
#include "QuorlitexCore/src/IO/WorkingDirectory.h"

#include <utility>

#include "QuorlitexCore/src/Session/RegistryAccess.h"
#include "foundation/text/TextUtils.h"

namespace QuorlitexCore {

WorkingDirectoryException::WorkingDirectoryException(std::wstring message)
    : m_message(std::move(message)), m_narrow(KestUtil::wide_to_utf8(m_message)) {}

// The parameters are already moved from when m_narrow is built, so it reads the members. This
// relies on m_narrow being declared after m_message and m_detail.
WorkingDirectoryException::WorkingDirectoryException(std::wstring message, std::wstring detail)
    : m_message(std::move(message)),
      m_detail(std::move(detail)),
      m_narrow(KestUtil::wide_to_utf8(m_message + m_detail)) {}

std::string registry_table_key(int n) { return "Table " + std::to_string(n); }

// Opens the group for one operation; closes it also when an exception passes.
class WorkingDirectoryRegistry::Group {
 public:
  Group(RegistryAccess& registry, const std::string& name) : m_registry(registry) { registry.begin_group(name); }
  ~Group() { m_registry.end_group(); }
  Group(const Group&) = delete;
  Group& operator=(const Group&) = delete;

  int count() const { return m_registry.get_int("Count").value_or(0); }
  std::optional<std::wstring> entry(int n) const { return m_registry.get_wstring(registry_table_key(n)); }
  // Takes the count from the caller, so the group is not opened a second time. Paths are compared
  // by their elements, without asking the disk whether two spellings name the same file.
  std::optional<int> find(const std::filesystem::path& path, int count) const {
    for (int n = 1; n <= count; ++n) {
      const std::optional<std::wstring> value = entry(n);
      if (value && KestUtil::to_path(*value) == path) return n;
    }
    return std::nullopt;
  }
  RegistryAccess& registry() { return m_registry; }

 private:
  RegistryAccess& m_registry;
};

WorkingDirectoryRegistry::WorkingDirectoryRegistry(RegistryAccess* registry, std::string group)
    : m_registry(registry), m_group(std::move(group)) {}

int WorkingDirectoryRegistry::count() const {
  if (!m_registry) return 0;
  return Group(*m_registry, m_group).count();
}

std::optional<int> WorkingDirectoryRegistry::find(const std::filesystem::path& path) const {
  if (!m_registry) return std::nullopt;
  Group group(*m_registry, m_group);
  return group.find(path, group.count());
}

std::vector<std::wstring> WorkingDirectoryRegistry::paths() const {
  std::vector<std::wstring> out;
  if (!m_registry) return out;
  Group group(*m_registry, m_group);
  const int count = group.count();
  for (int n = 1; n <= count; ++n) {
    if (std::optional<std::wstring> value = group.entry(n)) out.push_back(std::move(*value));
  }
  return out;
}

void WorkingDirectoryRegistry::add(const std::wstring& path) {
  if (!m_registry) return;
  Group group(*m_registry, m_group);
  const int next = group.count() + 1;
  m_registry->set_int("Count", next);
  m_registry->set_wstring(registry_table_key(next), path);
}

void WorkingDirectoryRegistry::set(int index, const std::wstring& path) {
  if (!m_registry) return;
  Group group(*m_registry, m_group);
  m_registry->set_wstring(registry_table_key(index + 1), path);
}

void WorkingDirectoryRegistry::remove(int index) {
  if (!m_registry) return;
  Group group(*m_registry, m_group);
  const int count = group.count();
  const int k = index + 1;
  if (k < 1 || k > count) return;
  // The entries shift down by one, from the last key to the removed one, with one value in hand.
  // With Count 3 and index 0, "Table 3" is deleted, "Table 2" gets the old third path, "Table 1"
  // the old second, and the old first is dropped.
  std::optional<std::wstring> carried = group.entry(count);
  m_registry->remove(registry_table_key(count));
  for (int n = count - 1; n >= k; --n) {
    std::optional<std::wstring> value = group.entry(n);
    // A gap in the numbering moves down as a gap, so the target key is deleted rather than left
    // with its old path.
    if (carried)
      m_registry->set_wstring(registry_table_key(n), *carried);
    else
      m_registry->remove(registry_table_key(n));
    carried = std::move(value);
  }
  m_registry->set_int("Count", count - 1);
}

void WorkingDirectoryRegistry::swap(int i, int j) {
  if (!m_registry) return;
  Group group(*m_registry, m_group);
  // Both paths are read before either key is written, as the first write replaces the value the
  // second one needs.
  const std::optional<std::wstring> a = group.entry(i + 1);
  const std::optional<std::wstring> b = group.entry(j + 1);
  if (b) m_registry->set_wstring(registry_table_key(i + 1), *b);
  if (a) m_registry->set_wstring(registry_table_key(j + 1), *a);
}

}  // namespace QuorlitexCore
