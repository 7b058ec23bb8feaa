#pragma once
// The detailed form of the report's "Creepage and Clearance Paths" group: per pair of source
// and target a section with the pair's summary and its creepage and clearance path tables.

#include <QString>

#include <memory>
#include <vector>

#include "QuorlitexGUI/src/Standalone/GUI/documentation/builders/PathFamilySection.h"

namespace KestElectrics {
class Context;
class ElectricEntity;
}  // namespace KestElectrics
namespace QuorlitexCore {
class OptionsAccess;
class Session;
struct WorkflowSelection;
}  // namespace QuorlitexCore

namespace quorlitex {

class DocumentationImageGenerator;
class DocuGroup;
class DocuTable;
class DocuTableImage;
class FileDialog;
struct ReportContext;

struct RequirementEntry {
  QString label;
  double value = 0.0;  // mm
};

// `context`: the configuration's first standard-table context. Without it, or without a
// domain and configuration in the selection, the group is returned empty and a line logged.
std::unique_ptr<DocuGroup> build_path_sections(DocumentationImageGenerator& generator,
                                               const PathSectionOptions& options,
                                               const QuorlitexCore::Session& session,
                                               const QuorlitexCore::OptionsAccess& filter,
                                               const QuorlitexCore::WorkflowSelection& selection,
                                               const KestElectrics::Context* context, FileDialog* file_dialog);
// The same over the run's report context: its selection, context and visibility state.
std::unique_ptr<DocuGroup> build_path_sections(DocumentationImageGenerator& generator,
                                               const PathSectionOptions& options, const ReportContext& report,
                                               const QuorlitexCore::OptionsAccess& filter, FileDialog* file_dialog);

std::unique_ptr<DocuTable> make_net_pair_summary_table(const PathSectionOptions& options,
                                                       const KestElectrics::ElectricEntity& source,
                                                       const KestElectrics::ElectricEntity& target,
                                                       const KestElectrics::Context& context,
                                                       const std::vector<KestElectrics::Context>& contexts,
                                                       int creepage_flags, int clearance_flags);

std::vector<RequirementEntry> collect_pair_requirements(int source, int target, const KestElectrics::Context& context,
                                                        const std::vector<KestElectrics::Context>& contexts);

std::unique_ptr<DocuTableImage> make_entity_cell(const KestElectrics::ElectricEntity& entity, bool include_voltage);
std::unique_ptr<DocuTableImage> make_result_cell(int flags, bool minor_as_violation);

}  // namespace quorlitex
