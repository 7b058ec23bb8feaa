#include "electrics/src/Requirements/Uids.h"

#include <atomic>

namespace KestElectrics {

namespace {

std::atomic<int> g_domain_uid{0};
std::atomic<int> g_config_uid{0};
std::atomic<int> g_context_uid{0};

void raise(std::atomic<int>& counter, int value) {
  int current = counter.load();
  while (current < value && !counter.compare_exchange_weak(current, value)) {
  }
}

}  // namespace

DomainUid take_domain_uid() { return g_domain_uid.fetch_add(1); }
ConfigUid take_config_uid() { return g_config_uid.fetch_add(1); }
ContextUid take_context_uid() { return g_context_uid.fetch_add(1); }

DomainUid next_domain_uid() { return g_domain_uid.load(); }
ConfigUid next_config_uid() { return g_config_uid.load(); }
ContextUid next_context_uid() { return g_context_uid.load(); }

void raise_next_domain_uid(DomainUid value) { raise(g_domain_uid, value); }
void raise_next_config_uid(ConfigUid value) { raise(g_config_uid, value); }
void raise_next_context_uid(ContextUid value) { raise(g_context_uid, value); }

}  // namespace KestElectrics
