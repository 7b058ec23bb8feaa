/*
 * Translates a command-line product number into a table row, and a row into the number, program
 * name and display name used for it. Rows are counted from 1 and found by position, so the order
 * of kProducts must match the results of product_id_from_number. An unknown number becomes 0, for
 * which the lookups return nothing. The table of shipped files for the 7-Zip check is also built
 * here.
 */
#include "updater/src/ProductTable.h"

#include "foundation/deployment/SevenZipRunner.h"

namespace QuorlitexUpdater {

namespace {

struct Product {
  int service_number;
  const char* executable;
  const char* display_name;
};

// Linux names drop ".exe".
constexpr std::array<Product, 5> kProducts{{
    {1, "QuorlitexFoundry", "Quorlitex Foundry"},
    {9, "VRNViewer", "VRN Viewer"},
    {3, "QuorlitexPanoramicViewer", "Quorlitex Panoramic Viewer"},
    {4, "QuorlitexViewer", "Quorlitex Viewer"},
    {5, "Quorlitex", "Quorlitex"},
}};

// The upper bound repeats the size of kProducts and has to change with it.
const Product* product(int id) { return id >= 1 && id <= 5 ? &kProducts[static_cast<std::size_t>(id - 1)] : nullptr; }

}  // namespace

int product_id_from_number(int number) {
  switch (number) {
    case 1: return 1;
    // Several numbers can share a row, and the service number need not equal the input: 2 and 9
    // both give row 2, whose service number is 9, while 7 gives row 5 and service number 5.
    case 2: case 9: return 2;
    case 3: return 3;
    case 4: return 4;
    case 5: case 6: case 7: case 8: return 5;
    default: return 0;
  }
}

std::optional<int> server_product_number(int product_id) {
  if (const Product* p = product(product_id)) return p->service_number;
  return std::nullopt;
}

std::optional<QString> product_executable_name(int product_id) {
  if (const Product* p = product(product_id)) return QString::fromLatin1(p->executable);
  return std::nullopt;
}

std::optional<QString> product_display_name(int product_id) {
  if (const Product* p = product(product_id)) return QString::fromLatin1(p->display_name);
  return std::nullopt;
}

}  // namespace QuorlitexUpdater

namespace QuorlitexDeployment {

std::vector<ResourceFile> shipped_resource_files() {
  return {ResourceFile::system_program(seven_zip_name, seven_zip_location)};
}

}  // namespace QuorlitexDeployment
