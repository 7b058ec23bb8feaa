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

#include "updater/src/UpdaterRecords.h"

namespace QuorlitexDeployment {
struct UpdaterSettings;
}

namespace QuorlitexUpdater {

int updater_main(int argc, char** argv);

// Never throws; a failed check gives the default (invalid) record.
UpdaterArguments parse_arguments(const QStringList& arguments, const QuorlitexDeployment::UpdaterSettings& settings);
// The check itself: throws std::runtime_error with the message of the failed check.
UpdaterArguments check_arguments(const QStringList& arguments, const QuorlitexDeployment::UpdaterSettings& settings);
int parse_number(const QString& text);
std::filesystem::path parse_application_directory(const QString& text);
QStringList collect_token_files(const UpdaterArguments& arguments);
QString load_style_sheet();

// Starts the product again unless silent or without a product; true when a start was made.
bool restart_product(const UpdaterArguments& arguments);
bool start_detached(const QString& program, const QString& working_directory);
QString native_absolute_path(const QString& path);

}  // namespace QuorlitexUpdater
