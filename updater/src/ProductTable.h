#pragma once
// The products the updater knows and the shipped-file table it checks 7-Zip with.

#include <QString>

#include <optional>
#include <vector>

#include "foundation/deployment/ResourceFileValidation.h"

namespace QuorlitexUpdater {

// Row 1 to 5 for a command-line number, 0 for none.
int product_id_from_number(int number);
std::optional<int> server_product_number(int product_id);
std::optional<QString> product_executable_name(int product_id);
std::optional<QString> product_display_name(int product_id);

}  // namespace QuorlitexUpdater

namespace QuorlitexDeployment {

// The updater's table of shipped files: the system's 7-Zip only (the updater checks no
// other row).
std::vector<ResourceFile> shipped_resource_files();

}  // namespace QuorlitexDeployment
