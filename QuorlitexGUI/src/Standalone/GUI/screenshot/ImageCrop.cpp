/*
 * Finds the area of an image that is not white and enlarges it in place without distortion.
 * FindContentBox scans inwards from each side, and CropImageToContent grows and clamps that box,
 * scales the cut-out and paints it back, so the image keeps its size.
 */
#include "QuorlitexGUI/src/Standalone/GUI/screenshot/ImageCrop.h"

#include <QImage>
#include <QPainter>

#include <algorithm>

namespace quorlitex {

namespace {

constexpr QRgb kWhite = 0xFFFFFFFFu;

bool column_has_content(const QImage& image, int x, int top, int bottom) {
  for (int y = top; y <= bottom; ++y)
    if (image.pixel(x, y) != kWhite) return true;
  return false;
}

bool row_has_content(const QImage& image, int y, int left, int right) {
  for (int x = left; x <= right; ++x)
    if (image.pixel(x, y) != kWhite) return true;
  return false;
}

}  // namespace

std::optional<ContentBox> FindContentBox(const QImage& image) {
  const int w = image.width();
  const int h = image.height();
  if (w <= 0 || h <= 0) return std::nullopt;
  ContentBox box;
  int x = 0;
  while (x < w && !column_has_content(image, x, 0, h - 1)) ++x;
  if (x == w) return std::nullopt;
  box.left = x;
  box.right = box.left;
  for (x = w - 1; x > box.left; --x)
    if (column_has_content(image, x, 0, h - 1)) {
      box.right = x;
      break;
    }
  // Only the columns of the box are searched. They hold at least one pixel that is not white, so y
  // stops before h.
  int y = 0;
  while (y < h && !row_has_content(image, y, box.left, box.right)) ++y;
  box.top = y;
  box.bottom = box.top;
  for (y = h - 1; y > box.top; --y)
    if (row_has_content(image, y, box.left, box.right)) {
      box.bottom = y;
      break;
    }
  return box;
}

void CropImageToContent(QImage& image, int margin) {
  const std::optional<ContentBox> box = FindContentBox(image);
  if (!box) return;
  const int W = image.width();
  const int H = image.height();
  // Clamped at the image border: content starting at column 3 with a margin of 5 is cropped from
  // column 0.
  const int x0 = box->left - margin >= 1 ? box->left - margin : 0;
  const int y0 = box->top - margin >= 1 ? box->top - margin : 0;
  const int w = std::min(box->right + 1 + margin, W) - x0;
  const int h = std::min(box->bottom + 1 + margin, H) - y0;
  // A separate copy, because the image is filled with white before the crop is drawn back.
  const QImage crop = image.copy(x0, y0, w, h);
  // The tighter side decides. In an 800 x 600 image a 400 x 100 crop has ratio 4 against 1.33, so
  // it becomes 800 x 200 and fits.
  const QImage scaled =
      static_cast<double>(w) / h > static_cast<double>(W) / H
          ? crop.scaledToWidth(W, Qt::SmoothTransformation)
          : crop.scaledToHeight(H, Qt::SmoothTransformation);
  image.fill(Qt::white);
  int px = (W - scaled.width()) / 2;
  if (box->left == 0)
    px = 0;
  else if (box->right + 1 == W)
    px = W - scaled.width();
  int py = (H - scaled.height()) / 2;
  if (box->top == 0)
    py = 0;
  else if (box->bottom + 1 == H)
    py = H - scaled.height();
  QPainter painter(&image);
  painter.drawImage(px, py, scaled);
  painter.end();
}

}  // namespace quorlitex
