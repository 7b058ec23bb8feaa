#pragma once
// Typed persistent settings over the program's own settings store (native format, user scope,
// no fallbacks to system-wide or organisation-wide entries). Keys are UTF-8.

#include <QSettings>

#include "QuorlitexCore/src/Session/RegistryAccess.h"

namespace quorlitex {

class RegistryQt final : public QuorlitexCore::RegistryAccess {
 public:
  RegistryQt(const QString& organization, const QString& application);

  void begin_group(const std::string& group) override;
  void end_group() override;
  void remove(const std::string& key) override;
  // A missing key is empty; a value that does not convert gives the conversion's default.
  std::optional<bool> get_bool(const std::string& key) override;
  void set_bool(const std::string& key, bool value) override;
  std::optional<int> get_int(const std::string& key) override;
  void set_int(const std::string& key, int value) override;
  std::optional<double> get_double(const std::string& key) override;
  void set_double(const std::string& key, double value) override;
  std::optional<std::string> get_string(const std::string& key) override;
  void set_string(const std::string& key, const std::string& value) override;
  std::optional<std::wstring> get_wstring(const std::string& key) override;
  void set_wstring(const std::string& key, const std::wstring& value) override;

 private:
  QVariant value(const std::string& key) const;

  QSettings settings;
};

}  // namespace quorlitex
