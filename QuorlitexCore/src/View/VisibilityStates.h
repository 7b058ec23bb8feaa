#pragma once
// The stored visibility states of a session, the current one of its view, and the automatic
// states built from the model and the current domain on demand.

#include <set>
#include <string>
#include <vector>

#include "QuorlitexCore/src/View/VisibilityState.h"

namespace KestElectrics {
class ElectricNet;
}

namespace QuorlitexCore {

class Session;

// 0 and above: a copy of that stored state (std::out_of_range outside the list); negative:
// the automatic state of that type (-4: what the view's selected paths involve).
VisibilityState get_visibility_state(const Session& session, int index);
// Appends a copy of the current state under the name; returns its position (its type).
int save_visibility_state_as(Session& session, const std::wstring& name);
// Stored state <current type> becomes a copy of the current state; nothing for a negative type.
void overwrite_current_visibility_state(Session& session);
// Erases stored state <current type> (if any) and renumbers the rest; the current state
// becomes "Default Visibility State" of type -1 with its flags kept.
void delete_current_visibility_state(Session& session);
// Every component shown (excluded ones hidden), nets with virtual nets hidden.
VisibilityState make_default_visibility_state(const Session& session,
                                              const std::vector<KestElectrics::ElectricNet>& nets);
void add_virtual_net_visibility(Session& session, int net_index);
void clear_virtual_net_visibility(Session& session);
// Drops the entries of removed nets and renumbers the remaining ones.
void remove_virtual_net_visibility(Session& session, const std::set<int>& removed);
// Entry c of the current and of every stored state: visible = !hide, opaque.
void apply_excluded_components(Session& session, const std::set<int>& components, bool hide);
// Merges the automatic default state into the current and every stored state, so that new
// components and virtual nets appear; existing entries keep their flags.
void refresh_visibility_state(Session& session);

}  // namespace QuorlitexCore
