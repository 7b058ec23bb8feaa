#pragma once
// The dialogs that ask for the name of a new configuration (and the one to copy from) and
// for a new name of the selected configuration.

#include <optional>
#include <string>

class QDialog;

namespace QuorlitexCore {
class ActiveSession;
}

namespace quorlitex {

class QtFactory;

class ConfigNamePrompt {
 public:
  struct NewConfiguration {
    std::wstring name;  // empty when cancelled
    std::optional<std::wstring> copy_from;
  };

  virtual ~ConfigNamePrompt() = default;
  virtual NewConfiguration PromptForNewConfiguration() = 0;
  // Empty when cancelled.
  virtual std::wstring PromptForNewName() = 0;
};

class ConfigNamePromptQT final : public ConfigNamePrompt {
 public:
  ConfigNamePromptQT(QuorlitexCore::ActiveSession& session, QtFactory& factory);

  NewConfiguration PromptForNewConfiguration() override;
  std::wstring PromptForNewName() override;

 private:
  QuorlitexCore::ActiveSession& m_session;
  QtFactory& m_factory;
};

}  // namespace quorlitex
