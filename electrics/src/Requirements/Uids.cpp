/*
 * Hands out and raises three process-wide counters, or records these operations for later. Taking
 * and raising first look at a thread-local recorder: without one they change the atomic counter,
 * with one they append to its list. Replaying goes straight to the counters, while the next_
 * readers ignore the recorder and show the shared value.
 */
#include "electrics/src/Requirements/Uids.h"

#include <atomic>

namespace KestElectrics {

namespace {

std::atomic<int> g_domain_uid{0};
std::atomic<int> g_config_uid{0};
std::atomic<int> g_context_uid{0};

thread_local UidUses* t_noted = nullptr;

std::atomic<int>& counter_of(UidUses::Counter c) {
  switch (c) {
    case UidUses::Counter::Domain:
      return g_domain_uid;
    case UidUses::Counter::Config:
      return g_config_uid;
    case UidUses::Counter::Context:
      // Context leaves the switch for the final return, so every path ends with a counter.
      break;
  }
  return g_context_uid;
}

void raise(std::atomic<int>& counter, int value) {
  int current = counter.load();
  // A failed exchange reloads current, so the loop ends once value is stored or another thread has
  // reached it. From 5, raising to 9 stores 9; raising to 3 stores nothing.
  while (current < value && !counter.compare_exchange_weak(current, value)) {
  }
}

int take(UidUses::Counter c) {
  if (t_noted != nullptr) {
    t_noted->note({c, true, 0});
    return -1;
  }
  // fetch_add returns the value before the increment in one atomic step, so concurrent takers get
  // different uids.
  return counter_of(c).fetch_add(1);
}

void raise(UidUses::Counter c, int value) {
  if (t_noted != nullptr)
    t_noted->note({c, false, value});
  else
    raise(counter_of(c), value);
}

}  // namespace

// Remembering the outer recorder lets Notings nest; they must end in reverse order, on the thread
// that began them.
UidUses::Noting::Noting(UidUses& uses) : m_outer(t_noted) { t_noted = &uses; }
UidUses::Noting::~Noting() { t_noted = m_outer; }

void UidUses::replay() const {
  for (const Use& use : m_uses) {
    if (use.take)
      counter_of(use.counter).fetch_add(1);
    else
      raise(counter_of(use.counter), use.value);
  }
}

DomainUid take_domain_uid() { return take(UidUses::Counter::Domain); }
ConfigUid take_config_uid() { return take(UidUses::Counter::Config); }
ContextUid take_context_uid() { return take(UidUses::Counter::Context); }

DomainUid next_domain_uid() { return g_domain_uid.load(); }
ConfigUid next_config_uid() { return g_config_uid.load(); }
ContextUid next_context_uid() { return g_context_uid.load(); }

void raise_next_domain_uid(DomainUid value) { raise(UidUses::Counter::Domain, value); }
void raise_next_config_uid(ConfigUid value) { raise(UidUses::Counter::Config, value); }
void raise_next_context_uid(ContextUid value) { raise(UidUses::Counter::Context, value); }

}  // namespace KestElectrics
