/*
 * Implements the settings interface on one flat map, so a test can look at what was stored without
 * a real settings store. Opening a group only lengthens a text prefix, and the setters, getters
 * and remove all address the map with that prefix plus the key. Each begin_group therefore needs
 * its end_group, or later keys land under the wrong name.
 */
#pragma once
// Settings kept in memory: keys are "<group>/<key>" while a group is open; every group that
// was opened is closed again, which the tests check.

#include <map>
#include <string>
#include <variant>
#include <vector>

#include "QuorlitexCore/src/Session/RegistryAccess.h"

namespace QuorlitexCoreTest {

class MemoryRegistry final : public QuorlitexCore::RegistryAccess {
 public:
  using Value = std::variant<bool, int, double, std::string, std::wstring>;
  std::map<std::string, Value> values;
  int open_groups = 0;

  void begin_group(const std::string& group) override {
    // Keeping the old length, not the group name, lets nested groups and names with slashes be
    // undone in one step: "A/" grows to "A/B/C/" for group "B/C" and shrinks back to "A/".
    m_lengths.push_back(m_prefix.size());
    m_prefix += group + "/";
    ++open_groups;
  }
  void end_group() override {
    // Needs an open group, since back() on an empty vector is undefined.
    m_prefix.resize(m_lengths.back());
    m_lengths.pop_back();
    --open_groups;
  }
  void remove(const std::string& key) override { values.erase(m_prefix + key); }
  std::optional<bool> get_bool(const std::string& key) override { return get<bool>(key); }
  void set_bool(const std::string& key, bool value) override { values[m_prefix + key] = value; }
  std::optional<int> get_int(const std::string& key) override { return get<int>(key); }
  void set_int(const std::string& key, int value) override { values[m_prefix + key] = value; }
  std::optional<double> get_double(const std::string& key) override { return get<double>(key); }
  void set_double(const std::string& key, double value) override { values[m_prefix + key] = value; }
  std::optional<std::string> get_string(const std::string& key) override { return get<std::string>(key); }
  void set_string(const std::string& key, const std::string& value) override { values[m_prefix + key] = value; }
  std::optional<std::wstring> get_wstring(const std::string& key) override { return get<std::wstring>(key); }
  void set_wstring(const std::string& key, const std::wstring& value) override { values[m_prefix + key] = value; }

  // The group's "Count" and "Table <n>" entries as one text: "Count=2;1=a;2=c".
  std::wstring listing(const std::string& group) const {
    std::wstring out;
    // Takes the full group path and ignores any open group; a missing count shows as "-".
    const auto count = values.find(group + "/Count");
    out += L"Count=" + (count == values.end() ? std::wstring(L"-") : std::to_wstring(std::get<int>(count->second)));
    // The map is in text order, so "Table 10" is listed before "Table 2".
    for (const auto& [key, value] : values) {
      const std::string prefix = group + "/Table ";
      if (key.rfind(prefix, 0) != 0) continue;
      out += L";" + std::wstring(key.begin() + std::ptrdiff_t(prefix.size()), key.end()) + L"=" + std::get<std::wstring>(value);
    }
    return out;
  }

 private:
  template <class T>
  std::optional<T> get(const std::string& key) const {
    const auto found = values.find(m_prefix + key);
    if (found == values.end()) return std::nullopt;
    // Throws std::bad_variant_access when the key was stored with another type, so a type mix-up
    // does not pass for a missing key.
    return std::get<T>(found->second);
  }
  std::string m_prefix;
  std::vector<std::size_t> m_lengths;
};

}  // namespace QuorlitexCoreTest
