#pragma once
// The exports of the results tab: filtered paths to STEP or Zuken URF after a settings
// dialog, and the violation matrix opened as a spreadsheet.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "QuorlitexCore/src/Computation/PathsFetcher.h"
#include "QuorlitexGUI/src/Standalone/GUI/results/ResultsTabConfigSelector.h"

namespace KestUtil {
class ProgressObserverFactory;
}
namespace QuorlitexCore {
class ActiveSession;
class Session;
struct WorkflowSelection;
class OptionsAccess;
}  // namespace QuorlitexCore

namespace quorlitex {

class FileDialog;
class QtFactory;

// The log line of a spreadsheet result code; empty for 0.
std::wstring spreadsheet_result_message(std::int32_t code);
// The name with ".stp" appended unless it ends so (case-sensitive).
QString with_step_extension(const QString& name);
// The largest number of filtered paths of one unordered pair and path kind; 1 without paths.
int largest_paths_per_pair(const QuorlitexCore::WorkflowSelection& selection, const QuorlitexCore::Session& session,
                           const QuorlitexCore::OptionsAccess& options);

class ResultsExportImpl final : public ResultsExport {
 public:
  ResultsExportImpl(QtFactory& factory, FileDialog& file_dialog,
                    std::shared_ptr<KestUtil::ProgressObserverFactory> progress, QuorlitexCore::ActiveSession& session);

  bool export_violations() override;
  bool export_paths_to_step() override;
  bool can_export_urf() const override;
  bool export_paths_to_urf() override;

 private:
  std::optional<QuorlitexCore::Computation::ResultsExportConfiguration> get_export_paths_configuration() override;

  QtFactory& m_factory;
  FileDialog& m_file_dialog;
  std::shared_ptr<KestUtil::ProgressObserverFactory> m_progress;
  QuorlitexCore::ActiveSession& m_session;
};

}  // namespace quorlitex
