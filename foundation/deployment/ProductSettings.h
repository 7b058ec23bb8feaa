#pragma once
// Where the product keeps its settings: the settings store of the organisation and the
// application name, which the viewer and the updater share.

namespace QuorlitexDeployment {

inline constexpr const char* kSettingsOrganization = "Quorlitex";
inline constexpr const char* kSettingsApplication = "Quorlitex Viewer 3";
// Names the user's settings file for an updater that runs as root through pkexec.
inline constexpr const char* kUserSettingsVariable = "QUORLITEX_USER_SETTINGS";

}  // namespace QuorlitexDeployment
