#pragma once
// Keeps the configurations of the session's domains in step with the nets and the domain
// definitions: default configurations after nets were applied, removal before the data they
// depend on changes, reselection when the domain editor changes or picks a domain.

#include <memory>

#include "foundation/events/Signal.h"

namespace QuorlitexCore {

class Session;
class StandardTableList;

class ConfigController {
 public:
  ConfigController();
  virtual ~ConfigController() = default;
  ConfigController(const ConfigController&) = delete;
  ConfigController& operator=(const ConfigController&) = delete;

  // Called by the domain editor with the session of its write handle.
  KestEventSystem::Slot<void(Session&)> current_domain_changed;
  KestEventSystem::Slot<void(Session&)> current_domain_restored;
  KestEventSystem::Slot<void(Session&)> current_domain_selected;

  // "Default Configuration" in the current domain (with the global domain current, also in
  // every domain that follows the global nets), then its first configuration selected.
  virtual void create_default_configurations(Session& session) = 0;
  virtual void remove_all_configurations(Session& session, StandardTableList& tables) = 0;
  virtual void remove_current_domain_configurations(Session& session, StandardTableList& tables) = 0;
  virtual void on_current_domain_changed(Session& session) = 0;
  virtual void on_current_domain_restored(Session& session) = 0;
  virtual void on_current_domain_selected(Session& session) = 0;
};

class ConfigControllerImpl final : public ConfigController {
 public:
  void create_default_configurations(Session& session) override;
  void remove_all_configurations(Session& session, StandardTableList& tables) override;
  void remove_current_domain_configurations(Session& session, StandardTableList& tables) override;
  void on_current_domain_changed(Session& session) override;
  void on_current_domain_restored(Session& session) override;
  void on_current_domain_selected(Session& session) override;
};

std::unique_ptr<ConfigController> make_config_controller();

}  // namespace QuorlitexCore
