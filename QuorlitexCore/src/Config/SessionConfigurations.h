#pragma once
// Creating, selecting, renaming and removing the configurations of a session's current
// domain. A new configuration copies an existing one, or gets the default contexts: "MCAD"
// over every entity and one "PCB: <board>" context per board that several entities reach.

#include <optional>
#include <string>

#include "electrics/src/Requirements/Uids.h"

namespace KestElectrics {
class Config;
}

namespace QuorlitexCore {

class Session;
struct WorkflowSelection;

// Appends the configuration to the current domain and selects it (and its first context).
// With a source (a configuration of the current domain) it copies its contexts, standard
// tables, path results and saved path filter states; without one it gets the default
// contexts. The current path filter state becomes the default one.
KestElectrics::Config& add_configuration(Session& session, const std::wstring& name,
                                         std::optional<KestElectrics::ConfigUid> source);
// Selects the configuration in the view, then its first context.
void select_configuration(Session& session, KestElectrics::ConfigUid uid);
// Removes it from the current domain and selects the first remaining one.
void remove_configuration(Session& session, KestElectrics::ConfigUid uid);
// Every configuration with that uid, in every domain.
void rename_configuration(Session& session, KestElectrics::ConfigUid uid, const std::wstring& name);
// The configuration the selection resolves to has an ECAD rules context.
bool config_has_ecad_context(const Session& session, const WorkflowSelection& selection);

}  // namespace QuorlitexCore
