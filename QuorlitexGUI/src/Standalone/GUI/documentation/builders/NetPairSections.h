#pragma once
// The compact form of the report's paths: one row per pair of source and target entity and
// path family with its requirement and shortest path, followed by that path's pictures, in a
// "Creepage" and a "Clearance" section.

#include <memory>
#include <utility>
#include <vector>

#include "QuorlitexCore/src/Results/PathRecords.h"
#include "QuorlitexCore/src/View/SessionView.h"
#include "QuorlitexGUI/src/Standalone/GUI/documentation/DocuIndicators.h"
#include "QuorlitexGUI/src/Standalone/GUI/documentation/DocuTable.h"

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
class DocuSection;
class FileDialog;
struct ReportContext;

struct NetPairSectionOptions {
  int as_groups = 0;  // groups (true) or chapters
  bool minor_as_violation = true;
  bool fold_images = false;  // a fourth column "Images" with fold toggles; folding picture rows
};

using DocuSectionPair = std::pair<std::unique_ptr<DocuSection>, std::unique_ptr<DocuSection>>;

// The per-pair state of appending rows.
struct NetPairRowWriter {
  const std::vector<QuorlitexCore::EvaluatedPathResult>* lists[2] = {nullptr, nullptr};  // clearance, other
  NetPairSectionOptions options;
  const KestElectrics::ElectricEntity* source = nullptr;
  const KestElectrics::ElectricEntity* target = nullptr;
  const std::vector<KestElectrics::Context>* contexts = nullptr;
  const QuorlitexCore::SessionView* view = nullptr;
  DocumentationImageGenerator* generator = nullptr;
  int column_count = 3;

  // The pair row, the first path's pictures and a separator line; nothing for an empty list.
  // `family`: 0 clearance, 1 creepage and the board paths.
  void append_rows(DocuTable& table, int family, AltitudeFactor altitude) const;
};

// `context`: the configuration's first standard-table context, or null (no altitude factor).
// Returns ("Creepage", "Clearance").
DocuSectionPair build_net_pair_sections(DocumentationImageGenerator& generator, const NetPairSectionOptions& options,
                                        const QuorlitexCore::Session& session,
                                        const QuorlitexCore::OptionsAccess& filter,
                                        const QuorlitexCore::WorkflowSelection& selection,
                                        const KestElectrics::Context* context, FileDialog* file_dialog);
// The same over the run's report context: its selection, context and visibility state.
DocuSectionPair build_net_pair_sections(DocumentationImageGenerator& generator, const NetPairSectionOptions& options,
                                        const ReportContext& report, const QuorlitexCore::OptionsAccess& filter,
                                        FileDialog* file_dialog);

std::unique_ptr<DocuTable> make_net_pairs_table(bool fold_images);
QStringList net_pairs_table_header(bool fold_images);
DocuTableRow net_pair_row(const NetPairSectionOptions& options, const KestElectrics::ElectricEntity& source,
                          const KestElectrics::ElectricEntity& target, const QuorlitexCore::EvaluatedPathResult& first,
                          AltitudeFactor altitude, const std::vector<KestElectrics::Context>& contexts);
DocuSectionPair make_creepage_clearance_sections(bool as_groups, FileDialog* file_dialog);

// The largest altitude factor of the context's correction; absent without a context or rows.
AltitudeFactor largest_altitude_factor(const KestElectrics::Context* context);

}  // namespace quorlitex
