#pragma once
// Removal of the white border around a screenshot's content.

#include <optional>

class QImage;

namespace quorlitex {

// Inclusive pixel bounds of the content.
struct ContentBox {
  int left = 0;
  int right = 0;
  int top = 0;
  int bottom = 0;
};

// The smallest box holding every pixel that is not opaque white; empty for an all-white image.
std::optional<ContentBox> FindContentBox(const QImage& image);

// Crops the image to its content grown by `margin`, scales the crop back to the image size
// (keeping its aspect ratio) and draws it on white: centred, or flush with the borders the
// content touches. An all-white image stays as it is.
void CropImageToContent(QImage& image, int margin);

}  // namespace quorlitex
