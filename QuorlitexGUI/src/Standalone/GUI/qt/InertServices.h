#pragma once
// Services whose subsystems this build does not have. Each is made where start-up makes the
// real one and handed to the same owner; it is never active and shows nothing, and a call
// that still reaches it logs "<what> is not available in this build" on "Quorlitex" and
// fails (an empty answer, false or an exception), never reporting success.

#include <QObject>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "QuorlitexCore/src/Config/AltitudeCorrectionsDirector.h"
#include "QuorlitexCore/src/IO/ODBImporter.h"
#include "QuorlitexCore/src/Session/WorkflowSelection.h"
#include "QuorlitexCore/src/View/View3DController.h"
#include "foundation/events/Signal.h"

namespace quorlitex {

class FileDialog;
class ProgressObserverFactoryQt;

// The warning every stand-in writes.
void log_not_available(const std::wstring& what);

// The standard-tables editor dialog.
class StandardTablesUIQT {
 public:
  // Logs that the editor is not available; false.
  bool open();
};

// Board jobs: the IO controller's board import fails on its own in this build.
class InertOdbImporter final : public QuorlitexCore::IO::ODBImporter {};

// Altitude-correction files and their dialog: reading and writing throw
// WorkingDirectoryException; the dialog chooses nothing.
class InertAltitudeCorrectionIO final
    : public QuorlitexCore::WorkingDirectoryIO<KestElectrics::AltitudeCorrection> {
 public:
  void write(const KestElectrics::AltitudeCorrection& item) override;
  KestElectrics::AltitudeCorrection read(
      const std::wstring& path,
      QuorlitexCore::WorkingDirectoryValidator<KestElectrics::AltitudeCorrection>& validator) override;
};

class InertAltitudeCorrectionDialog final
    : public QuorlitexCore::WorkingDirectoryDialog<KestElectrics::AltitudeCorrection> {
 public:
  std::wstring show(bool selection, const std::wstring& preselected, bool display) override;
};

}  // namespace quorlitex
