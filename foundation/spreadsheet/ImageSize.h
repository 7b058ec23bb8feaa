#pragma once
// Pixel size and resolution of the image files a workbook can embed (PNG, JPEG, GIF, BMP).

#include <filesystem>
#include <optional>

namespace KestUtil::ExcelLoader {

struct ImageSize {
  double width = 0;   // pixels
  double height = 0;  // pixels
  double x_dpi = 96;
  double y_dpi = 96;
};

// Nothing when the file cannot be read or is none of the supported formats.
std::optional<ImageSize> read_image_size(const std::filesystem::path& file);

}  // namespace KestUtil::ExcelLoader
