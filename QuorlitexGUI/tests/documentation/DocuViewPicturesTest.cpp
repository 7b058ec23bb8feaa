// View pictures of the plate session grabbed by the shown 3D view for a documentation job:
// queued pictures rendered from a worker thread through blocking calls on the controller,
// and an immediate one; each read back at 1280 x 720 with the box at its projected centre.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QMatrix4x4>
#include <QTemporaryDir>
#include <QThread>
#include <QVector4D>

#include <algorithm>
#include <atomic>
#include <thread>

#include "KestGeometry/src/Core/KestMesh.h"
#include "QuorlitexCore/src/Session/ActiveSession.h"
#include "QuorlitexCore/src/Session/Session.h"
#include "QuorlitexGUI/src/Standalone/GUI/documentation/DocuImageGenerator.h"
#include "QuorlitexGUI/src/Standalone/GUI/screenshot/ImageCrop.h"
#include "QuorlitexGUI/src/Standalone/GUI/camera/Camera.h"
#include "QuorlitexGUI/src/Standalone/GUI/widget/Widget.h"
#include "QuorlitexGUI/tests/ShownController.h"
#include "QuorlitexTestPaths.h"
#include "electrics/src/Domains/Domain.h"
#include "electrics/src/Entities/DomainElectricNets.h"

namespace quorlitex {
namespace {

using PathViewType = QuorlitexCore::View3D::PathViewType;

const QString kPlate = QString::fromStdString(quorlitex_source_dir() + "/QuorlitexGUI/tests/fixtures/two_boxes_plate.qxs3");

// The result is the largest difference of one channel, not a sum, and alpha is ignored: (255, 255,
// 255) against (200, 220, 255) gives 55.
int colour_gap(const QColor& a, const QColor& b) {
  return std::max({std::abs(a.red() - b.red()), std::abs(a.green() - b.green()), std::abs(a.blue() - b.blue())});
}

// Where a pixel of the uncropped picture lands once it is cropped to its content (margin 5)
// and scaled back to the picture's size.
QPointF cropped_position(const QImage& plain, QPointF p) {
  // A frame without content has nothing to crop to, so the position passes through unchanged.
  const std::optional<ContentBox> box = FindContentBox(plain);
  if (!box) return p;
  const int W = plain.width(), H = plain.height(), margin = 5;
  // The margin stops at the picture's edge: left 6 gives x0 = 1, left 5 or less gives 0.
  const int x0 = box->left - margin >= 1 ? box->left - margin : 0;
  const int y0 = box->top - margin >= 1 ? box->top - margin : 0;
  // The right and bottom of the box are inclusive, hence the + 1 before the margin. Columns 100 to
  // 299 give x0 = 95 and w = 305 - 95 = 210.
  const int w = std::min(box->right + 1 + margin, W) - x0;
  const int h = std::min(box->bottom + 1 + margin, H) - y0;
  // The crop keeps its proportions and fills the direction that runs out first. A crop of 210 x
  // 110 in 1280 x 720 is wider than the picture (1.91 against 1.78), so s = 1280 / 210 = 6.1, sh
  // is about 670 and about 25 rows stay free above and below.
  const bool by_width = static_cast<double>(w) / h > static_cast<double>(W) / H;
  const double s = by_width ? static_cast<double>(W) / w : static_cast<double>(H) / h;
  const double sw = by_width ? W : w * s, sh = by_width ? h * s : H;
  double px = (W - sw) / 2, py = (H - sh) / 2;
  // Content that touches an edge of the frame stays attached to that edge instead of being
  // centred. When it touches two opposite edges, left and top win.
  if (box->left == 0) px = 0;
  else if (box->right + 1 == W) px = W - sw;
  if (box->top == 0) py = 0;
  else if (box->bottom + 1 == H) py = H - sh;
  return {(p.x() - x0) * s + px, (p.y() - y0) * s + py};
}

// Stands between the generator and the shown view: the generator's signals end in handlers here,
// which grab the frame and keep what is needed to work out where the box must appear. The tests
// then compare the written file with that record.
class DocuViewPictures : public ShownController {
 protected:
  static Widget& view() { return *f().openGLWidget; }

  // The folder and the cancel state are declared ahead of the generator that is given them, so
  // they are destroyed after it.
  QTemporaryDir dir;
  KestUtil::ProgressObserver::CancelState cancel;
  std::unique_ptr<DocumentationImageGenerator> generator;
  // Per grab: the uncropped frame and the camera it was drawn with.
  struct Grab {
    QString path;
    QImage plain;
    QMatrix4x4 view_projection;
    bool on_gui_thread = false;
  };
  std::vector<Grab> grabs;
  // Counts select_view signals across generators, since make_generator does not reset it.
  int selections = 0;

  // Replaces any earlier generator but keeps the recorded grabs, so a test clears those itself.
  // With deferred set, pictures wait for render_pending; otherwise the request itself renders.
  void make_generator(bool deferred) {
    QDir().mkpath(dir.filePath(QStringLiteral("images")));
    QDir().mkpath(dir.filePath(QStringLiteral("layout")));
    QImage placeholder(16, 9, QImage::Format_RGB32);
    placeholder.fill(Qt::gray);
    placeholder.save(dir.filePath(QStringLiteral("layout/no_image_available.png")));
    generator = std::make_unique<DocumentationImageGenerator>(
        static_cast<Base*>(app), cancel, app->session().read(), dir.filePath(QStringLiteral("images")),
        dir.filePath(QStringLiteral("layout")), 1.0, deferred);
    generator->select_view.connect([this](const QuorlitexCore::SessionView&) { ++selections; });
    generator->show_path_view.connect([](PathViewType, std::optional<int>) {});
    // Both grabs sit between PrepareScreenshot and FinishScreenshot, and the camera is read there
    // too. Outside that bracket the matrix could belong to another view than the one in the
    // picture, and the projected centre would be wrong.
    generator->take_screenshot.connect([this](const QString& path, bool crop, std::pair<int, int> size, double scale) {
      Grab grab;
      grab.path = path;
      grab.on_gui_thread = QThread::currentThread() == qApp->thread();
      const Widget::ScreenshotView saved = view().PrepareScreenshot(scale);
      const QString plain = dir.filePath(QStringLiteral("plain.png"));
      // Every grab reuses plain.png, so the frame has to be loaded into the record before the next
      // request overwrites it.
      bool written = view().GrabFramebufferImage(plain, false, size, scale);
      grab.view_projection = view().GetCamera().GetViewProjection();
      // If the uncropped frame could not be written, the requested picture is not tried and the
      // generator is told that the screenshot failed.
      written = written && view().GrabFramebufferImage(path, crop, size, scale);
      view().FinishScreenshot(saved);
      grab.plain = QImage(plain);
      grabs.push_back(grab);
      return written;
    });
  }

  // The centre of box A's component as the grab projects it.
  static QPointF projected(const Grab& grab, const KestMath::Vec3d& p, QSize size) {
    // Dividing by w gives coordinates from -1 to 1, which are scaled to pixels. Image rows count
    // downwards, so y is flipped: 0.5 in a height of 720 becomes row 180.
    const QVector4D clip = grab.view_projection * QVector4D(float(p.x), float(p.y), float(p.z), 1.0f);
    return {(clip.x() / clip.w() + 1) / 2 * size.width(), (1 - clip.y() / clip.w()) / 2 * size.height()};
  }

  static KestMath::Vec3d box_centre() {
    const QuorlitexCore::Session& session = app->session().read();
    const auto& nets = session.current_domain().electric_nets_const();
    // Relies on the loaded plate having a first entity with at least one component.
    const unsigned component = *nets.Components(nets.entity(0)).begin();
    const KestMath::BoundingBox box = session.m_model.component_bounding_box(static_cast<int>(component));
    return {(box.xmin + box.xmax) / 2, (box.ymin + box.ymax) / 2, (box.zmin + box.zmax) / 2};
  }

  // The picture's size, and the box's colour at its projected centre, where the uncropped
  // frame shows it too.
  void expect_box_at_centre(const Grab& grab) {
    // A failed ASSERT leaves just this helper, so a loop over several grabs still checks the
    // others. The trace names the picture concerned.
    SCOPED_TRACE(grab.path.toStdString());
    EXPECT_TRUE(grab.on_gui_thread);
    const QImage picture(grab.path);
    ASSERT_EQ(picture.size(), QSize(1280, 720));
    ASSERT_EQ(grab.plain.size(), QSize(1280, 720));
    const QPointF centre = projected(grab, box_centre(), grab.plain.size());
    ASSERT_TRUE(QRectF(0, 0, 1280, 720).contains(centre)) << centre.x() << "," << centre.y();
    const QColor box = grab.plain.pixelColor(centre.toPoint());
    // Without this check a frame in which the box was not drawn would pass, because white would be
    // compared with white.
    EXPECT_GT(colour_gap(box, Qt::white), 24) << box.name().toStdString();  // not the background
    // The mapping assumes that the generator asked for a cropped picture.
    const QPoint at = cropped_position(grab.plain, centre).toPoint();
    ASSERT_TRUE(picture.rect().contains(at));
    // The box differs from white by more than 24 and the picture from the box by at most 24, so a
    // white pixel cannot pass here.
    EXPECT_LE(colour_gap(picture.pixelColor(at), box), 24)
        << picture.pixelColor(at).name().toStdString() << " vs " << box.name().toStdString();
    // Beyond the model the frame is background.
    const QPointF beyond = projected(grab, {box_centre().x - 60.0, box_centre().y, box_centre().z}, grab.plain.size());
    if (grab.plain.rect().contains(beyond.toPoint()))
      EXPECT_LE(colour_gap(grab.plain.pixelColor(beyond.toPoint()), Qt::white), 8);
  }
};

TEST_F(DocuViewPictures, QueuedPicturesFromAWorkerAndAnImmediateOneShowTheBoxes) {
  ASSERT_TRUE(app->do_reset_and_import(kPlate));
  QApplication::processEvents();
  make_generator(true);
  const QuorlitexCore::SessionView& current = app->session().read().m_session_view;
  QStringList got;
  std::atomic<bool> done{false};
  // The worker's calls are served by the GUI thread, which must go on processing events until done
  // is set; joining straight away would leave both threads waiting. The list of names needs no
  // lock because it is read after the join.
  std::thread worker([&] {
    got << generator->request_view_image(current, PathViewType::Global, std::nullopt);
    got << generator->request_view_image(current, PathViewType::Global, std::nullopt, QStringLiteral("named"));
    generator->render_pending();
    done = true;
  });
  while (!done) QApplication::processEvents(QEventLoop::AllEvents, 20);
  worker.join();
  // A request without a name gets a numbered one, and a given name is used as it is.
  EXPECT_EQ(got, (QStringList{QStringLiteral("images/auto_generated_0.png"), QStringLiteral("images/named.png")}));
  EXPECT_EQ(generator->failure_count(), 0u);
  EXPECT_EQ(selections, 2);
  ASSERT_EQ(grabs.size(), 2u);
  for (const Grab& grab : grabs) expect_box_at_centre(grab);

  // Immediate: grabbed before the request returns.
  grabs.clear();
  make_generator(false);
  EXPECT_EQ(generator->request_view_image(current, PathViewType::Global, std::nullopt, QStringLiteral("now")),
            QStringLiteral("images/now.png"));
  ASSERT_EQ(grabs.size(), 1u);
  expect_box_at_centre(grabs[0]);

  // The view's own slot writes the picture at the requested size.
  const QString direct = dir.filePath(QStringLiteral("images/direct.png"));
  // No handler brackets this direct call, so the test prepares and restores the view itself.
  const Widget::ScreenshotView saved = view().PrepareScreenshot(1.0);
  EXPECT_TRUE(view().screenshotSlot.callback(direct, true, {1280, 720}, 1.0));
  view().FinishScreenshot(saved);
  EXPECT_EQ(QImage(direct).size(), QSize(1280, 720));
  // Drops the generator while the fixture that its handlers capture is still whole.
  generator.reset();
}

}  // namespace
}  // namespace quorlitex
