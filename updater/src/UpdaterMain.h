#pragma once
// The updater program's start: its command line, checked into UpdaterArguments, the window,
// the logger and the state machine, and the restart of the product at the end.
//
// Command line (after the program name), 6 or 7 arguments:
//   "-dl" or "-loc<archive.zip>", application folder, product number, version number,
//   updater password, files token, optionally "-s" (silent).

#include <QString>
#include <QStringList>

#include <filesystem>

#include "foundation/deployment/UpdateJournal.h"
#include "updater/src/UpdaterRecords.h"

namespace QuorlitexDeployment {
struct UpdaterSettings;
}

namespace QuorlitexUpdater {

int updater_main(int argc, char** argv);

// The check of the command line against the settings and the installation folder the updater
// may change (own_installation_folder() in the program). Never throws; a failed check gives
// the default (invalid) record.
UpdaterArguments parse_arguments(const QStringList& arguments, const QuorlitexDeployment::UpdaterSettings& settings,
                                 const std::filesystem::path& installation);
// The check itself: throws std::runtime_error with the message of the failed check.
UpdaterArguments check_arguments(const QStringList& arguments, const QuorlitexDeployment::UpdaterSettings& settings,
                                 const std::filesystem::path& installation);
int parse_number(const QString& text);
std::filesystem::path parse_application_directory(const QString& text);

// The folder the running updater program lies in, links resolved: the only installation it
// updates or rolls back (it may run as root through pkexec).
std::filesystem::path own_installation_folder();
// The resolved installation folder when the requested one is it: an existing folder, not a
// symbolic link itself, the same folder once both paths are resolved. Throws
// "invalid application directory" otherwise.
std::filesystem::path permitted_installation(const QString& requested, const std::filesystem::path& installation);
// Rolls back an unfinished update of the installation before the command line is checked,
// when the caller knows the updater password and names that folder. The recovery's outcome;
// Nothing when it was not attempted.
QuorlitexDeployment::Recovery recover_before_check(const QStringList& arguments,
                                                   const QuorlitexDeployment::UpdaterSettings& settings,
                                                   const std::filesystem::path& installation);
QStringList collect_token_files(const UpdaterArguments& arguments);
QString load_style_sheet();

// Starts the product again unless silent, without a product or run through pkexec (the
// product never runs as root); true when a start was made.
bool restart_product(const UpdaterArguments& arguments);
bool start_detached(const QString& program, const QString& working_directory);
QString native_absolute_path(const QString& path);

// Run through pkexec (pkexec_uid set), the settings file of the user who asked: the file the
// variable names when it is a regular file that user owns; nothing otherwise (the built-in
// defaults then apply, never root's own settings).
std::optional<QString> elevated_settings_file(const char* pkexec_uid, const char* named_file);

}  // namespace QuorlitexUpdater
