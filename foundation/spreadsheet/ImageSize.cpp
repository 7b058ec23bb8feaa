/*
 * Finds the pixel size and resolution of an image in the first bytes of its file. read_image_size
 * picks a parser by the leading signature, not by the file extension. The parsers read numbers
 * through the byte helpers, which do no bounds checks, so a parser has to test the length before
 * it calls them. A parser may hand back zero or negative values; read_image_size then rejects such
 * a size and replaces such a resolution with 96.
 */
#include "foundation/spreadsheet/ImageSize.h"

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace KestUtil::ExcelLoader {

namespace {

// Headers are small; the JPEG frame header may follow large metadata segments.
constexpr std::size_t kMaxHeaderBytes = 4u << 20;

// Going through unsigned char keeps bytes from 0x80 up from being sign-extended where char is
// signed.
std::uint32_t big16(const std::string& b, std::size_t i) {
  return (static_cast<std::uint32_t>(static_cast<unsigned char>(b[i])) << 8) |
         static_cast<unsigned char>(b[i + 1]);
}

std::uint32_t big32(const std::string& b, std::size_t i) {
  return (big16(b, i) << 16) | big16(b, i + 2);
}

std::uint32_t little16(const std::string& b, std::size_t i) {
  return (static_cast<std::uint32_t>(static_cast<unsigned char>(b[i + 1])) << 8) |
         static_cast<unsigned char>(b[i]);
}

std::int32_t little32(const std::string& b, std::size_t i) {
  return static_cast<std::int32_t>((little16(b, i + 2) << 16) | little16(b, i));
}

std::optional<ImageSize> png_size(const std::string& b) {
  if (b.size() < 24 || b.compare(12, 4, "IHDR") != 0) return std::nullopt;
  ImageSize size{static_cast<double>(big32(b, 16)), static_cast<double>(big32(b, 20))};
  // Chunks begin after the 8-byte signature. Each has 4 bytes of length, 4 of type, the data and a
  // 4-byte checksum, hence the step of 12 + length.
  std::size_t pos = 8;
  while (pos + 8 <= b.size()) {
    const std::uint32_t length = big32(b, pos);
    const std::string type = b.substr(pos + 4, 4);
    if (type == "IDAT" || type == "IEND") break;
    if (type == "pHYs" && pos + 8 + 9 <= b.size() && b[pos + 16] == 1) {  // pixels per metre
      // For example, 3780 pixels per metre times 0.0254 gives about 96 dpi.
      size.x_dpi = big32(b, pos + 8) * 0.0254;
      size.y_dpi = big32(b, pos + 12) * 0.0254;
    }
    pos += 12 + static_cast<std::size_t>(length);
  }
  return size;
}

std::optional<ImageSize> jpeg_size(const std::string& b) {
  ImageSize size;
  bool have_frame = false;
  // Segments begin after the 2-byte start marker. A segment's length counts its own two bytes but
  // not its marker, so the next one lies 2 + length further on.
  std::size_t pos = 2;
  while (pos + 4 <= b.size()) {
    if (static_cast<unsigned char>(b[pos]) != 0xFF) break;
    const std::uint32_t marker = big16(b, pos);
    const std::uint32_t length = big16(b, pos + 2);
    if (marker == 0xFFE0 && pos + 16 <= b.size() &&
        b.compare(pos + 4, 5, std::string("JFIF\0", 5)) == 0) {
      const auto units = static_cast<unsigned char>(b[pos + 11]);
      const double x = big16(b, pos + 12);
      const double y = big16(b, pos + 14);
      // Unit 1 is dots per inch and 2 dots per centimetre; with any other unit the values are no
      // resolution and the default of 96 stays.
      if (units == 1) {
        size.x_dpi = x;
        size.y_dpi = y;
      } else if (units == 2) {
        size.x_dpi = x * 2.54;
        size.y_dpi = y * 2.54;
      }
    }
    // The three excluded markers lie within the frame range but start no frame, so their bytes
    // must not be read as a size.
    const bool frame = marker >= 0xFFC0 && marker <= 0xFFCF && marker != 0xFFC4 &&
                       marker != 0xFFC8 && marker != 0xFFCC;
    if (frame && pos + 9 <= b.size()) {
      size.height = big16(b, pos + 5);
      size.width = big16(b, pos + 7);
      have_frame = true;
    }
    if (marker == 0xFFDA || have_frame) break;  // image data follows
    pos += 2 + length;
  }
  if (!have_frame) return std::nullopt;
  return size;
}

std::optional<ImageSize> gif_size(const std::string& b) {
  if (b.size() < 10) return std::nullopt;
  return ImageSize{static_cast<double>(little16(b, 6)), static_cast<double>(little16(b, 8))};
}

std::optional<ImageSize> bmp_size(const std::string& b) {
  if (b.size() < 26) return std::nullopt;
  // A negative height marks a bitmap stored top row first. It is negated in 64 bits because the
  // lowest 32-bit value has no positive counterpart.
  const std::int32_t height = little32(b, 22);
  return ImageSize{static_cast<double>(little32(b, 18)),
                   static_cast<double>(height < 0 ? -static_cast<std::int64_t>(height) : height)};
}

}  // namespace

std::optional<ImageSize> read_image_size(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary | std::ios::ate);
  if (!in) return std::nullopt;
  // The file was opened at its end, so tellg gives its size; a failed tellg returns -1, which
  // becomes 0.
  const auto file_size = static_cast<std::size_t>(std::max<std::streamoff>(in.tellg(), 0));
  in.seekg(0);
  std::string bytes(std::min(file_size, kMaxHeaderBytes), '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  bytes.resize(static_cast<std::size_t>(in.gcount()));

  std::optional<ImageSize> size;
  if (bytes.compare(0, 8, "\x89PNG\r\n\x1A\n") == 0) {
    size = png_size(bytes);
  } else if (bytes.compare(0, 2, "\xFF\xD8") == 0) {
    size = jpeg_size(bytes);
  } else if (bytes.compare(0, 4, "GIF8") == 0) {
    size = gif_size(bytes);
  } else if (bytes.compare(0, 2, "BM") == 0) {
    size = bmp_size(bytes);
  }
  if (!size || size->width <= 0 || size->height <= 0) return std::nullopt;
  if (size->x_dpi <= 0) size->x_dpi = 96;
  if (size->y_dpi <= 0) size->y_dpi = 96;
  return size;
}

}  // namespace KestUtil::ExcelLoader
