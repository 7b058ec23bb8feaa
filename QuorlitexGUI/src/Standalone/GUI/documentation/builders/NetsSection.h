#pragma once
// The report's "Electric Nets" section: one table of the domain's nets and net groups with
// their voltage kinds, optionally their group, their voltages and their pictures, and a row
// that counts the potential-free nets.

#include <QString>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "QuorlitexGUI/src/Standalone/GUI/documentation/DocuTable.h"

namespace KestElectrics {
class DomainElectricNets;
class ElectricEntity;
class ElectricNet;
class NetGroup;
}  // namespace KestElectrics
namespace QuorlitexCore {
class VisibilityState;
}

namespace quorlitex {

class DocumentationImageGenerator;
class DocuGroup;
class FileDialog;

// The index of the combo "List Net Groups".
enum class NetsListMode : int { NetGroupsOnly = 0, NetGroupsAndNets = 1, NetsWithGroup = 2, NetsOnly = 3 };
// 0 to 3 map to themselves, anything else to NetGroupsOnly.
NetsListMode nets_list_mode_from_index(int index);

struct NetsSectionOptions {
  std::wstring name;
  NetsListMode mode = NetsListMode::NetGroupsOnly;
  bool summarize_potential_free = true;  // potential-free nets counted in one row
  bool include_voltage = false;
  bool include_images = false;  // an image row and a line under every entry
  bool foldable_images = false;  // "Images" column with fold toggles
};

// The options as the report fills them from the element: NetsOnly without net groups; no
// voltages without nets or when the first net's voltage-current type is 2 (none); foldable
// pictures only with pictures in HTML.
NetsSectionOptions make_nets_section_options(const std::wstring& name, int combo_index, bool include_voltage,
                                             bool include_images, bool foldable_images, bool html,
                                             const KestElectrics::DomainElectricNets& nets);

enum class NetsTableRowKind : int { Net = 0, NetGroup = 1, PotentialFreeSummary = 2 };

struct NetsTableRow {
  NetsTableRowKind kind = NetsTableRowKind::Net;
  std::optional<int> index;  // net or net-group index; none for the summary
  friend bool operator==(const NetsTableRow&, const NetsTableRow&) = default;
};

std::unique_ptr<DocuGroup> build_nets_section(const NetsSectionOptions& options, DocumentationImageGenerator& generator,
                                              const QuorlitexCore::VisibilityState& base,
                                              const KestElectrics::DomainElectricNets& domain_nets,
                                              const std::vector<KestElectrics::ElectricNet>& nets,
                                              const std::vector<KestElectrics::NetGroup>& groups,
                                              FileDialog* file_dialog);

std::unique_ptr<DocuTable> make_nets_table(const NetsSectionOptions& options, DocumentationImageGenerator& generator,
                                           const QuorlitexCore::VisibilityState& base,
                                           const KestElectrics::DomainElectricNets& domain_nets,
                                           const std::vector<KestElectrics::ElectricNet>& nets,
                                           const std::vector<KestElectrics::NetGroup>& groups);

// 2 to 5: name, type, group, voltage, images.
int nets_table_column_count(const NetsSectionOptions& options);
DocuTableRow nets_table_header(const NetsSectionOptions& options);
DocuTableRow net_row(const NetsSectionOptions& options, const std::vector<KestElectrics::NetGroup>& groups,
                     const KestElectrics::ElectricNet& net);
DocuTableRow net_group_row(const NetsSectionOptions& options, const KestElectrics::NetGroup& group);
DocuTableRow potential_free_summary_row(const NetsSectionOptions& options, int count);
std::vector<NetsTableRow> collect_nets_table_rows(const NetsSectionOptions& options,
                                                  const std::vector<KestElectrics::ElectricNet>& nets,
                                                  const std::vector<KestElectrics::NetGroup>& groups);

// The entity alone and within the model, spanning the table.
std::unique_ptr<DocuTableImage> make_entity_images_cell(const NetsSectionOptions& options, int column_count,
                                                        DocumentationImageGenerator& generator,
                                                        const QuorlitexCore::VisibilityState& base,
                                                        const KestElectrics::DomainElectricNets& domain_nets,
                                                        const KestElectrics::ElectricEntity& entity);

// The member nets' names of the net groups table, each followed by "\n"; after 50 names
// "+ M more...\n" for the M members left.
QString net_group_members_text(const KestElectrics::NetGroup& group,
                               const std::vector<KestElectrics::ElectricNet>& nets);

}  // namespace quorlitex
