/*
 * Builds the Update object and gives it its access to the running program through one
 * UpdateEnvironment of callbacks and plain values. The callbacks look up options, workflow and
 * session state at the moment they are called, while the paths and product settings are read once,
 * here. Several callbacks hold references to the controller or the file dialog, so both must stay
 * alive as long as the callbacks can be called.
 */
#include <QCoreApplication>
#include <QProcess>
#include <QSettings>

#include "QuorlitexGUI/src/Standalone/GUI/application/Application.h"
#include "QuorlitexGUI/src/Standalone/GUI/log/StandaloneLog.h"
#include "QuorlitexGUI/src/Standalone/GUI/common/WorkflowState.h"
#include "QuorlitexGUI/src/Standalone/GUI/options/Options.h"
#include "QuorlitexGUI/src/Standalone/GUI/qt/FileDialog.h"
#include "foundation/deployment/ProductSettings.h"
#include "foundation/deployment/ResourceFileValidation.h"
#include "foundation/logging/Logger.h"
#include "foundation/text/QtText.h"

namespace quorlitex {

std::unique_ptr<Update> make_update(Application& controller, QWidget& main_window, FileDialog& file_dialog) {
  UpdateEnvironment environment;
  environment.check_at_startup_enabled = [&controller] { return controller.options().getExtensionRecommendedUpdates(); };
  // The workflow state may be null; the program then counts as not busy, and the step below is
  // reported as -1.
  environment.busy = [] { return workflow_state() && workflow_state()->is_busy(); };
  environment.workflow_step = [] { return workflow_state() ? workflow_state()->current_step() : -1; };
  environment.session_in_use = [&controller] { return controller.session_in_use(); };
  // No is the default button, and an answer other than Yes gives false.
  environment.ask = [&controller](const QString& text) {
    return controller.getMessage(controller.main_window(), text, QMessageBox::Yes | QMessageBox::No, QMessageBox::No) ==
           QMessageBox::Yes;
  };
  environment.close_session = [&controller] { controller.close_session(false); };
  environment.exit_application = [&controller] { controller.exit_application(false); };
  // The text goes to the log in either case; the message box is queued just when the installed
  // logger is a StandaloneLog, because the cast gives null for another logger.
  environment.show_message = [&controller](const QString& text) {
    KestUtil::get_logger()->log_info(L"Quorlitex", KestUtil::from_qstring(text));
    if (auto* log = dynamic_cast<StandaloneLog*>(KestUtil::get_logger()))
      log->queue_message_box(&controller.update_dialog(), text.toStdString());
  };
  environment.choose_update_file = [&file_dialog, &controller] {
    return file_dialog.getOpenFileName(QStringLiteral("Choose an update file"), QStringLiteral("ZIP (*.zip)"),
                                       FileDialog::Kind::Update, &controller.update_dialog());
  };
  // A detached child keeps running after the local QProcess is destroyed and after this program
  // exits. The result tells whether the start succeeded, not how the child ended.
  environment.start_detached = [](const QString& program, const QStringList& arguments, const QString& directory) {
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    process.setWorkingDirectory(directory);
    return process.startDetached();
  };
  environment.installation_directory = KestUtil::to_qstring(QuorlitexDeployment::application_directory());
  environment.executable = QCoreApplication::applicationFilePath();
  // The temporary QSettings serves to compute the path of the user's native settings file; no
  // value is read from it.
  environment.settings_file =
      QSettings(QSettings::NativeFormat, QSettings::UserScope, QString::fromLatin1(QuorlitexDeployment::kSettingsOrganization),
                QString::fromLatin1(QuorlitexDeployment::kSettingsApplication))
          .fileName();
  return std::make_unique<Update>(&main_window, file_dialog, std::move(environment),
                                  QuorlitexDeployment::read_product_https_settings(),
                                  QuorlitexDeployment::read_product_updater_settings());
}

}  // namespace quorlitex
