// Pixel size and resolution read from the header of an image file (PNG, JPEG, GIF, BMP).
//
// Checks: a size given is positive in both directions with positive resolutions.

#include <cstdint>
#include <optional>

#include "foundation/spreadsheet/ImageSize.h"
#include "fuzz/FuzzSupport.h"

using namespace KestUtil::ExcelLoader;
using QuorlitexFuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::optional<ImageSize> image =
      read_image_size(QuorlitexFuzz::input_file(data, size, ".img"));
  if (image) {
    require(image->width > 0 && image->height > 0, "an image size that is not positive");
    require(image->x_dpi > 0 && image->y_dpi > 0, "a resolution that is not positive");
  }
  return 0;
}
