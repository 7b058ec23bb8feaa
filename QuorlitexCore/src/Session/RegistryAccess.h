#pragma once
// Typed access to the persistent user settings; implemented by the user interface. Keys are
// UTF-8; a getter is empty when the key is absent.

#include <optional>
#include <string>

namespace QuorlitexCore {

class RegistryAccess {
 public:
  virtual ~RegistryAccess() = default;
  // Later keys are relative to the group until end_group.
  virtual void begin_group(const std::string& group) = 0;
  virtual void end_group() = 0;
  // The key and every key below it.
  virtual void remove(const std::string& key) = 0;
  virtual std::optional<bool> get_bool(const std::string& key) = 0;
  virtual void set_bool(const std::string& key, bool value) = 0;
  virtual std::optional<int> get_int(const std::string& key) = 0;
  virtual void set_int(const std::string& key, int value) = 0;
  virtual std::optional<double> get_double(const std::string& key) = 0;
  virtual void set_double(const std::string& key, double value) = 0;
  virtual std::optional<std::string> get_string(const std::string& key) = 0;
  virtual void set_string(const std::string& key, const std::string& value) = 0;
  virtual std::optional<std::wstring> get_wstring(const std::string& key) = 0;
  virtual void set_wstring(const std::string& key, const std::wstring& value) = 0;
};

}  // namespace QuorlitexCore
