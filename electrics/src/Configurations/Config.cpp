/*
 * Carries a configuration's identity through building, duplicating and moving. Building takes a
 * new uid, duplicating builds first and then fills in the options and contexts, and moving hands
 * the uid over and leaves -1 behind. Lookups scan the contexts in stored order.
 */
#include "electrics/src/Configurations/Config.h"

#include <algorithm>
#include <utility>

namespace KestElectrics {

Config::Config(std::wstring name) : m_name(std::move(name)), m_uid(take_config_uid()) {}

Config Config::copy_with_new_uids(const Config& source) {
  Config copy(source.m_name);
  copy.m_options = source.m_options;
  copy.m_contexts.reserve(source.m_contexts.size());
  for (const Context& context : source.m_contexts)
    copy.m_contexts.push_back(context.copy_with_new_uid());
  return copy;
}

Config::Config(Config&& other) noexcept
    : m_name(std::move(other.m_name)),
      m_contexts(std::move(other.m_contexts)),
      m_options(std::move(other.m_options)),
      m_uid(other.m_uid) {
  other.m_uid = -1;
}

Config& Config::operator=(Config&& other) noexcept {
  // Without this test a self-move would end with the uid at -1.
  if (this != &other) {
    m_name = std::move(other.m_name);
    m_contexts = std::move(other.m_contexts);
    m_options = std::move(other.m_options);
    m_uid = other.m_uid;
    other.m_uid = -1;
  }
  return *this;
}

void Config::add_context(Context context) { m_contexts.push_back(std::move(context)); }

// Null when no context has the uid. The pointer goes into the vector's storage, so an add_context
// that reallocates leaves it dangling.
Context* Config::find_context(ContextUid uid) {
  auto it = std::find_if(m_contexts.begin(), m_contexts.end(),
                         [uid](const Context& c) { return c.uid() == uid; });
  return it == m_contexts.end() ? nullptr : &*it;
}

const Context* Config::find_context(ContextUid uid) const {
  return const_cast<Config*>(this)->find_context(uid);
}

bool Config::has_context_of_type(int type) const {
  return std::any_of(m_contexts.begin(), m_contexts.end(),
                     [type](const Context& c) { return c.type() == type; });
}

}  // namespace KestElectrics
