// The 3D view's screenshot bracket: prepare, grab (any number of times), finish.
#include <QImage>

#include "QuorlitexGUI/src/Standalone/GUI/Base.h"
#include "QuorlitexGUI/src/Standalone/GUI/options/Options.h"
#include "QuorlitexGUI/src/Standalone/GUI/screenshot/ImageCrop.h"
#include "QuorlitexGUI/src/Standalone/GUI/widget/Widget.h"
#include "foundation/logging/Logger.h"

namespace quorlitex {

Widget::ScreenshotView Widget::PrepareScreenshot(double scale) {
  makeCurrent();
  const ScreenshotView saved{logicalWidth, logicalHeight, minimumHeight()};
  screenshotScale = scale;
  screenshotMode = true;
  setMinimumHeight(0);
  lineWidthChanged.emit(static_cast<float>(5 * scale), static_cast<float>(2 * scale));
  return saved;
}

bool Widget::GrabFramebufferImage(const QString& path, bool crop, std::pair<int, int> size,
                                  double scale) {
  makeCurrent();
  const qreal ratio = devicePixelRatioF();
  const int w = static_cast<int>(static_cast<int>(size.first * scale) / ratio);
  const int h = static_cast<int>(static_cast<int>(size.second * scale) / ratio);
  resize(w, h);
  // A hidden view gets no resize event; its buffers follow the requested size all the same.
  if (logicalWidth != w || logicalHeight != h) resizeGL(w, h);
  makeCurrent();
  paintGL();
  QImage image = grabFramebuffer();
  if (image.isNull()) return false;
  if (image.depth() == 32) image.reinterpretAsFormat(QImage::Format_RGB32);
  else image = image.convertToFormat(QImage::Format_RGB32);
  if (crop) CropImageToContent(image, static_cast<int>(5 * scale));
  image = image.scaled(size.first, size.second, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  return image.save(path, nullptr, -1);
}

void Widget::FinishScreenshot(const ScreenshotView& saved) {
  makeCurrent();
  screenshotMode = false;
  setMinimumHeight(saved.minimum_height);
  resize(saved.width, saved.height);
  makeCurrent();
  if (HasGLError(*this))
    KestUtil::get_logger()->log_warning(
        L"Quorlitex",
        L"An OpenGL Error occured during a screenshot (most likely due to insufficient graphics "
        L"memory). Try to reduce the screenshot resolution.");
  const float f = LineWidthFactor(renderQuality());
  lineWidthChanged.emit(5 * f, 2 * f);
  resizeGL(saved.width, saved.height);
}

bool Widget::GrabScreenshot(const QString& path, bool crop, std::pair<int, int> size, double scale) {
  const ScreenshotView saved = PrepareScreenshot(scale);
  const bool written = GrabFramebufferImage(path, crop, size, scale);
  FinishScreenshot(saved);
  return written;
}

}  // namespace quorlitex
