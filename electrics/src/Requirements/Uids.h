#pragma once
// Process-wide identity counters of domains, configurations and contexts. Each starts at 0
// and gives every newly built object the next value; loading a session raises a counter
// to the next value stored in the file.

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

}  // namespace KestElectrics
