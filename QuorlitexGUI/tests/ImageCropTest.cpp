#include <gtest/gtest.h>

#include <QImage>

#include <vector>

#include "QuorlitexGUI/src/Standalone/GUI/screenshot/ImageCrop.h"

namespace quorlitex {
namespace {

QImage white(int w, int h) {
  QImage image(w, h, QImage::Format_RGB32);
  image.fill(Qt::white);
  return image;
}

void fill(QImage& image, QRect rect, QColor color) {
  for (int y = rect.top(); y <= rect.bottom(); ++y)
    for (int x = rect.left(); x <= rect.right(); ++x) image.setPixelColor(x, y, color);
}

// The non-white area of an image (after cropping, smooth scaling leaves a soft edge, so the
// threshold ignores pixels that are nearly white).
QRect dark_area(const QImage& image) {
  QRect area;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (qGray(image.pixel(x, y)) < 128) area |= QRect(x, y, 1, 1);
  return area;
}

TEST(ImageCropTest, ContentBoxes) {
  struct Case {
    const char* name;
    QSize size;
    std::vector<QRect> content;
    std::optional<ContentBox> expected;
  } cases[] = {
      {"all white", {20, 10}, {}, std::nullopt},
      {"one pixel", {20, 10}, {{5, 3, 1, 1}}, ContentBox{5, 5, 3, 3}},
      {"two blobs", {20, 10}, {{2, 7, 1, 2}, {15, 1, 2, 1}}, ContentBox{2, 16, 1, 8}},
      {"corners", {20, 10}, {{0, 0, 1, 1}, {19, 9, 1, 1}}, ContentBox{0, 19, 0, 9}},
  };
  for (const Case& c : cases) {
    QImage image = white(c.size.width(), c.size.height());
    for (const QRect& r : c.content) fill(image, r, Qt::black);
    const std::optional<ContentBox> box = FindContentBox(image);
    ASSERT_EQ(box.has_value(), c.expected.has_value()) << c.name;
    if (!box) continue;
    EXPECT_EQ(box->left, c.expected->left) << c.name;
    EXPECT_EQ(box->right, c.expected->right) << c.name;
    EXPECT_EQ(box->top, c.expected->top) << c.name;
    EXPECT_EQ(box->bottom, c.expected->bottom) << c.name;
  }
}

// Near-white and transparent white are content; only opaque white is background.
TEST(ImageCropTest, OnlyOpaqueWhiteIsBackground) {
  QImage image = white(8, 8);
  image.setPixel(3, 4, qRgb(254, 255, 255));
  ASSERT_TRUE(FindContentBox(image));
  EXPECT_EQ(FindContentBox(image)->left, 3);
  QImage alpha(8, 8, QImage::Format_ARGB32);
  alpha.fill(Qt::white);
  alpha.setPixel(6, 1, qRgba(255, 255, 255, 254));
  ASSERT_TRUE(FindContentBox(alpha));
  EXPECT_EQ(FindContentBox(alpha)->top, 1);
}

TEST(ImageCropTest, AllWhiteImageIsUnchanged) {
  QImage image = white(30, 20);
  const QImage before = image;
  CropImageToContent(image, 5);
  EXPECT_EQ(image, before);
}

// Where the scaled content lands: centred, or flush with the borders it touches.
TEST(ImageCropTest, PlacementOfTheCrop) {
  struct Case {
    const char* name;
    QSize size;
    QRect content;
    int margin;
    QRect expected;  // dark area afterwards, within `tolerance`
  } cases[] = {
      // 11 x 11 crop around one pixel, scaled to 100 x 100: the pixel covers the middle 11th.
      {"single pixel centred", {100, 100}, {50, 50, 1, 1}, 5, {45, 45, 9, 9}},
      // Touches the left border: crop 15 x 30 from (0, 35), scaled to 50 x 100 at x = 0.
      {"left border", {100, 100}, {0, 40, 10, 20}, 5, {0, 17, 33, 67}},
      // Touches the right border: the same crop ends at the right border.
      {"right border", {100, 100}, {90, 40, 10, 20}, 5, {67, 17, 33, 67}},
      // Wide crop in a square image: full width, centred vertically.
      {"wide", {100, 100}, {20, 45, 60, 10}, 0, {0, 41, 100, 17}},
      // Margin past the top border is cut at 0: crop 20 x 17 from (40, 0) -> 100 x 85 at y 7.
      {"margin cut at the top", {100, 100}, {45, 2, 10, 10}, 5, {25, 17, 50, 50}},
  };
  for (const Case& c : cases) {
    QImage image = white(c.size.width(), c.size.height());
    fill(image, c.content, Qt::black);
    CropImageToContent(image, c.margin);
    EXPECT_EQ(image.size(), c.size) << c.name;
    const QRect area = dark_area(image);
    EXPECT_NEAR(area.left(), c.expected.left(), 2) << c.name;
    EXPECT_NEAR(area.top(), c.expected.top(), 2) << c.name;
    EXPECT_NEAR(area.width(), c.expected.width(), 2) << c.name;
    EXPECT_NEAR(area.height(), c.expected.height(), 2) << c.name;
  }
}

}  // namespace
}  // namespace quorlitex
