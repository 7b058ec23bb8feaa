// Kept apart from the validator so that a program that passes its own table (the updater)
// does not need a definition of fill_resource_table.
#include "foundation/deployment/ResourceFileValidation.h"

namespace QuorlitexDeployment {

std::unique_ptr<ResourceFileValidation> ResourceFileValidation::create(
    std::filesystem::path directory) {
  std::vector<ResourceFile> resource_files;
  fill_resource_table(resource_files);
  return create(std::move(directory), std::move(resource_files));
}

}  // namespace QuorlitexDeployment
