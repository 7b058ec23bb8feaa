#pragma once
// The report's "Settings" group: per context of the selected configuration its type, the
// source of its required distances, its tolerance and GALOP limits, and on request the
// standard table and the altitude correction applied to it.

#include <memory>
#include <string>
#include <vector>

namespace KestElectrics {
class Context;
}
namespace QuorlitexCore {
class Session;
}

namespace quorlitex {

class DocuGroup;
class DocuTable;
class FileDialog;

struct ConfigurationSectionOptions {
  std::wstring name = L"Settings";
  bool include_standard_tables = false;
  bool include_altitude_correction = false;
};

// One context: its group renamed to the options' name; otherwise a group of the contexts'
// groups (empty without contexts).
std::unique_ptr<DocuGroup> build_configuration_section(const ConfigurationSectionOptions& options,
                                                       const QuorlitexCore::Session& session,
                                                       const std::vector<KestElectrics::Context>& contexts,
                                                       FileDialog* file_dialog);

std::unique_ptr<DocuGroup> build_context_group(const ConfigurationSectionOptions& options,
                                               const QuorlitexCore::Session& session,
                                               const KestElectrics::Context& context, FileDialog* file_dialog);

std::unique_ptr<DocuTable> make_context_description_table(const QuorlitexCore::Session& session,
                                                          const KestElectrics::Context& context);

// Some rule value of some pair of the context was set individually.
bool context_has_individual_values(const KestElectrics::Context& context);

}  // namespace quorlitex
