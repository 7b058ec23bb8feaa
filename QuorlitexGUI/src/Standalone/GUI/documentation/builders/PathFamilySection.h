#pragma once
// The detailed form of the report's paths: per pair and path family a group with a table of
// every filtered path (status and length, requirement, optional altitude status, tag, comments,
// fold toggle), optionally followed by its involved components, its pictures and a line.

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "QuorlitexCore/src/Results/PathRecords.h"
#include "QuorlitexGUI/src/Standalone/GUI/documentation/DocuIndicators.h"
#include "QuorlitexGUI/src/Standalone/GUI/documentation/DocuTable.h"
#include "QuorlitexGUI/src/Standalone/GUI/documentation/builders/PathTexts.h"

namespace KestElectrics {
class Context;
class ElectricEntity;
class ElectricNet;
}  // namespace KestElectrics
namespace QuorlitexCore {
class Session;
class SessionView;
struct WorkflowSelection;
}  // namespace QuorlitexCore

namespace quorlitex {

class DocumentationImageGenerator;
class DocuGroup;
class DocuSelection;
class FileDialog;

// The options of the paths group for one run.
struct PathSectionOptions {
  std::wstring name;
  bool minor_as_violation = true;
  bool list_net_groups = false;
  bool include_uncomputed_pairs = false;
  bool include_pairs_without_violation = false;
  bool exclude_ok_tagged_paths = false;
  bool include_voltage = false;
  bool include_comments = false;
  bool list_involved_components = false;
  const DocuSelection* involved_component_attributes = nullptr;
  bool include_images = false;
  bool foldable_images = false;
};

// The selected sources and their selected targets as pairs, each unordered pair once, under the
// first of its entities in the source list.
std::vector<std::pair<const KestElectrics::ElectricEntity*, const KestElectrics::ElectricEntity*>> selected_entity_pairs(
    const QuorlitexCore::Session& session, const QuorlitexCore::WorkflowSelection& selection);

// 1 major (required above the length), 2 minor (within the context's tolerance), 16 none.
// Without a context the tolerance is 0.
int path_status(const QuorlitexCore::EvaluatedPathResult& entry, const KestElectrics::Context* context,
                const std::vector<KestElectrics::Context>& contexts, AltitudeFactor altitude);

// The altitudes of the context's correction from which the status changes; empty without.
std::unique_ptr<DocuTableVImages> make_altitude_status_cell(const QuorlitexCore::EvaluatedPathResult& entry,
                                                            const KestElectrics::Context* context,
                                                            const std::vector<KestElectrics::Context>& contexts,
                                                            bool minor_as_violation);

// The cells of the path's row; `index` counts from 0.
DocuTableRow path_row(const PathSectionOptions& options, const KestElectrics::Context* context,
                      const std::vector<KestElectrics::Context>& contexts,
                      const std::vector<QuorlitexCore::PathComment>& comments,
                      const QuorlitexCore::EvaluatedPathResult& entry, int index, bool altitude_column);

std::unique_ptr<DocuGroup> make_path_family_section(
    DocumentationImageGenerator& generator, const QuorlitexCore::SessionView& pair_view,
    const PathSectionOptions& options, const InvolvedComponentLabels& labels, const QuorlitexCore::Session& session,
    const std::vector<KestElectrics::ElectricNet>& nets, const KestElectrics::Context* context,
    const std::vector<KestElectrics::Context>& contexts, const std::vector<QuorlitexCore::PathComment>& comments,
    const QString& family_name, const std::vector<QuorlitexCore::EvaluatedPathResult>& entries, bool altitude_column,
    FileDialog* file_dialog);

}  // namespace quorlitex
