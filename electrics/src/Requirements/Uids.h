#pragma once
// Process-wide identity counters of domains, configurations and contexts. Each starts at 0
// and gives every newly built object the next value; loading a session raises a counter
// to the next value stored in the file.

#include <vector>

namespace KestElectrics {

using DomainUid = int;
using ConfigUid = int;
using ContextUid = int;

// The current value, then one more.
DomainUid take_domain_uid();
ConfigUid take_config_uid();
ContextUid take_context_uid();

// The value the next object will take (what a session file stores).
DomainUid next_domain_uid();
ConfigUid next_config_uid();
ContextUid next_context_uid();

// Raise the counter to `value` when it is lower; never lowers it.
void raise_next_domain_uid(DomainUid value);
void raise_next_config_uid(ConfigUid value);
void raise_next_context_uid(ContextUid value);

// The counter changes of work done apart whose counters must end as if it had been done at
// some later point: while a Noting lives on a thread, what that thread does with the counters
// is noted instead of done (a uid taken there is -1 and leaves its counter as it is, a raise
// changes nothing); replay() then does it all, in the same order, on the thread that calls it.
class UidUses {
 public:
  class Noting {
   public:
    explicit Noting(UidUses& uses);
    ~Noting();
    Noting(const Noting&) = delete;
    Noting& operator=(const Noting&) = delete;

   private:
    UidUses* m_outer;
  };

  enum class Counter : unsigned char { Domain, Config, Context };
  // A take (value unused), or a raise to `value`.
  struct Use {
    Counter counter;
    bool take;
    int value;
  };

  void note(Use use) { m_uses.push_back(use); }
  const std::vector<Use>& uses() const { return m_uses; }
  // Not while this thread notes.
  void replay() const;

 private:
  std::vector<Use> m_uses;
};

}  // namespace KestElectrics
