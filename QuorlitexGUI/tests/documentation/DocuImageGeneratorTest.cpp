// The documentation job's pictures: names and reuse, queued view pictures rendered in slices
// on the GUI thread, the full queue, cancellation, failures with their placeholder and
// ray-traced entity pictures of two cubes.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>
#include <QThread>

#include <atomic>
#include <chrono>
#include <thread>

#include "KestGeometry/tests/support/CompactFixtures.h"
#include "KestRendering/src/raytracing/Renderer.h"
#include "QuorlitexCore/src/Session/Session.h"
#include "QuorlitexCore/src/View/VisibilityState.h"
#include "QuorlitexGUI/src/Standalone/GUI/documentation/DocuImageGenerator.h"
#include "foundation/events/Signal.h"

namespace quorlitex {
namespace {

using PathViewType = QuorlitexCore::View3D::PathViewType;

// Counts the blocking calls it receives.
class GuiObject : public QObject {
 public:
  // Queued and blocking invocations reach a QObject as MetaCall events, while a direct call on the
  // object's own thread sends no event and leaves this count as it is.
  std::atomic<int> calls{0};
  bool event(QEvent* e) override {
    // The base class is what runs the posted call, so the event has to be passed on after
    // counting; swallowing it would drop the work the sender waits for.
    if (e->type() == QEvent::MetaCall) ++calls;
    return QObject::event(e);
  }
};

// A report folder with its placeholder, a session of two unit cubes 3 mm apart and a
// generator whose view pictures a fake view writes (or fails, by file name).
struct GeneratorFixture {
  // Members are destroyed in reverse order, so the folder outlives the generator, as do the
  // session, the cancel state and the GUI object that the generator is built on.
  QTemporaryDir dir;
  QString images, layout;
  std::unique_ptr<QuorlitexCore::Session> session = QuorlitexCore::create_session();
  GuiObject gui;
  KestUtil::ProgressObserver::CancelState cancel;
  std::unique_ptr<DocumentationImageGenerator> generator;
  std::vector<QString> grabbed;       // in order
  std::set<QString> failing;          // file names the view fails on
  std::vector<PathViewType> path_views;
  // Emissions of select_view, to be compared with the number of grabs.
  int selections = 0;
  std::function<void(int)> during_grab;  // called with the grab's number before it writes
  // Set by a grab that arrives off the thread of gui, and also by one that is not cropped or has a
  // size other than 1280 x 720.
  bool wrong_thread = false;

  // With deferred true a request waits in the queue until render_pending or a full queue; with
  // false the picture is grabbed during the request. The slots connected below capture this, so a
  // fixture has to stay at its address.
  explicit GeneratorFixture(bool deferred, double scale = 0.25) {
    images = dir.filePath(QStringLiteral("images"));
    layout = dir.filePath(QStringLiteral("layout"));
    QDir().mkpath(images);
    QDir().mkpath(layout);
    // Plain text rather than a real picture: the tests recognise a copy of the placeholder by
    // these bytes, and a successful grab by its different content.
    QFile placeholder(layout + QStringLiteral("/no_image_available.png"));
    placeholder.open(QIODevice::WriteOnly);
    placeholder.write("placeholder");
    placeholder.close();
    session->m_model = KestGeometryTest::make_compact_mesh(
        {KestGeometryTest::make_cube(1.0), KestGeometryTest::make_box({4, 0, 0}, {5, 1, 1})});
    session->m_model.recompute_bounding_box();
    // The colour callback answers with the same mid grey whatever string it is asked for, so the
    // pictures depend on no colour table.
    generator = std::make_unique<DocumentationImageGenerator>(
        &gui, cancel, *session, images, layout, scale, deferred,
        [](const char*) { return KestRaytracing::Color(0.5f, 0.5f, 0.5f); }, false);
    generator->select_view.connect([this](const QuorlitexCore::SessionView&) { ++selections; });
    generator->show_path_view.connect([this](PathViewType type, std::optional<int>) { path_views.push_back(type); });
    generator->take_screenshot.connect([this](const QString& path, bool crop, std::pair<int, int> size, double) {
      if (QThread::currentThread() != gui.thread() || !crop || size != std::pair<int, int>(1280, 720))
        wrong_thread = true;
      // Recorded before the outcome is known, so grabbed counts failed attempts too. The callback
      // then runs ahead of the write: a cancellation set there arrives while this picture is still
      // unfinished.
      grabbed.push_back(path);
      if (during_grab) during_grab(static_cast<int>(grabbed.size()));
      if (failing.contains(QFileInfo(path).fileName())) return false;
      QFile file(path);
      return file.open(QIODevice::WriteOnly) && file.write("png") == 3;
    });
  }
  // One entry for each cube, in component order. A state that lacks these entries makes the render
  // fail, which FailedRendersCountWithThePlaceholder relies on.
  QuorlitexCore::VisibilityState both_cubes() const {
    QuorlitexCore::VisibilityState state;
    state.components = {{0, true, false}, {1, true, false}};
    return state;
  }
  QString request(const std::optional<QString>& name = std::nullopt) {
    // The view is gone when this call returns, but a deferred picture is rendered later, so a
    // queue entry must not refer to this object.
    const QuorlitexCore::SessionView view(*session);
    return generator->request_view_image(view, PathViewType::Global, std::nullopt, name);
  }
  // A missing file and an empty one both give an empty array, so a check for emptiness covers a
  // picture that was not written at all.
  QByteArray bytes(const QString& relative) const {
    QFile file(dir.filePath(relative));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  }
};

// Runs `work` on a thread of its own while this (the GUI) thread serves the blocking calls.
void run_on_worker(const std::function<void()>& work) {
  std::atomic<bool> done{false};
  // An exception that leaves a thread function ends the process, and done would stay false, so
  // work has to catch whatever it expects to be thrown.
  std::thread worker([&] {
    work();
    done = true;
  });
  while (!done) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  // Joining before the loop has ended would deadlock: the worker would wait for a blocking call
  // that this thread, stuck in join, no longer serves.
  worker.join();
}

TEST(DocuImageGenerator, NamesPicturesAndFindsExistingOnes) {
  GeneratorFixture f(true);
  QFile existing(f.images + QStringLiteral("/present.png"));
  ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
  existing.close();
  // The fixture is deferred and nothing renders the queue in this test, so no queued.png exists;
  // the name counts as available because of its queue entry alone.
  f.request(QStringLiteral("queued"));
  struct Case {
    std::optional<QString> name;
    QString relative;
    bool available;
  } cases[] = {
      {std::nullopt, QStringLiteral("images/auto_generated_0.png"), false},
      {QStringLiteral("present"), QStringLiteral("images/present.png"), true},
      {QStringLiteral("queued"), QStringLiteral("images/queued.png"), true},
      {QStringLiteral("Queued"), QStringLiteral("images/Queued.png"), false},  // exact comparison
      {QStringLiteral("new"), QStringLiteral("images/new.png"), false},
      {std::nullopt, QStringLiteral("images/auto_generated_1.png"), false},
      // A name cannot reach outside the images folder.
      {QStringLiteral("../layout/no_image_available"), QStringLiteral("images/.._layout_no_image_available.png"), false},
      {QStringLiteral("a\\b"), QStringLiteral("images/a_b.png"), false},
  };
  // The rows share one generator and depend on their order: the first unnamed lookup takes number
  // 0 and the sixth row takes 1, since the named rows between them use up no number.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.relative.toStdString());
    const ImagePaths paths = f.generator->image_paths(c.name);
    EXPECT_EQ(paths.relative_path, c.relative);
    EXPECT_EQ(paths.absolute_path, f.dir.filePath(c.relative));
    // The row with the parent folder in its name is a real probe: layout/no_image_available.png
    // exists, so a lookup that followed the path would report true. With the slashes turned into
    // underscores it names a file in images that does not exist.
    EXPECT_EQ(paths.available, c.available);
  }
}

// A failed request keeps its number: whichever way the second one fails, the third still gets
// auto_generated_2.
TEST(DocuImageGenerator, UnnamedRequestsShareOneCounterAlsoWhenTheSecondFails) {
  enum Request { DeferredView, ImmediateView, Entity };
  struct Case {
    const char* what;
    bool deferred;
    Request kinds[3];
    // A deferred view returns its own path, because the request ends before the grab can fail.
    // Immediate views and entity pictures know the outcome by then and return the placeholder's
    // path.
    QString second;  // what the failing second request returns
  } cases[] = {
      {"deferred views", true, {DeferredView, DeferredView, DeferredView}, QStringLiteral("images/auto_generated_1.png")},
      {"immediate views", false, {ImmediateView, ImmediateView, ImmediateView}, QStringLiteral("layout/no_image_available.png")},
      {"entity pictures", true, {Entity, Entity, Entity}, QStringLiteral("layout/no_image_available.png")},
      {"view, entity, view", false, {ImmediateView, Entity, ImmediateView}, QStringLiteral("layout/no_image_available.png")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GeneratorFixture f(c.deferred);
    // This makes view grabs fail by file name. Entity pictures do not pass through the screenshot
    // slot, so their second request fails through the unknown kind 9 instead.
    f.failing = {QStringLiteral("auto_generated_1.png")};
    QStringList got;
    for (int i = 0; i < 3; ++i) {
      if (c.kinds[i] == Entity)  // the second asks for a kind the service does not know
        got << f.generator->render_entity_image(f.both_cubes(), i == 1 ? static_cast<ScreenshotKind>(9) : CurrentVisibility, {});
      else
        got << f.request();
    }
    // Needed for the row of deferred views, whose failure is counted here. Entity pictures are
    // rendered during the request even in a deferred fixture.
    f.generator->render_pending();
    EXPECT_EQ(got, (QStringList{QStringLiteral("images/auto_generated_0.png"), c.second,
                                QStringLiteral("images/auto_generated_2.png")}));
    EXPECT_EQ(f.generator->failure_count(), 1u);
    EXPECT_FALSE(f.bytes(QStringLiteral("images/auto_generated_0.png")).isEmpty());
    EXPECT_FALSE(f.bytes(QStringLiteral("images/auto_generated_2.png")).isEmpty());
    // A queued picture that failed is the placeholder's copy; an immediate one is not written.
    EXPECT_EQ(f.bytes(QStringLiteral("images/auto_generated_1.png")),
              c.deferred && c.kinds[1] != Entity ? QByteArray("placeholder") : QByteArray());
  }
}

TEST(DocuImageGenerator, NamedPicturesAreMadeOnce) {
  struct Case {
    const char* what;
    bool deferred;
    bool exists_before;
    // Screenshots expected from two requests for the same name.
    int grabs;
  } cases[] = {
      {"deferred: two requests queue one picture", true, false, 1},
      {"immediate: the second finds the first's file", false, false, 1},
      {"an existing file emits nothing", false, true, 0},
      {"an existing file queues nothing", true, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GeneratorFixture f(c.deferred);
    if (c.exists_before) {
      QFile file(f.images + QStringLiteral("/pair.png"));
      ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    EXPECT_EQ(f.request(QStringLiteral("pair")), QStringLiteral("images/pair.png"));
    EXPECT_EQ(f.request(QStringLiteral("pair")), QStringLiteral("images/pair.png"));
    // Rendering the queue now shows whether the second deferred request added an entry of its own:
    // a duplicate would turn up as a second grab.
    f.generator->render_pending();
    EXPECT_EQ(static_cast<int>(f.grabbed.size()), c.grabs);
    // The view is selected once per grabbed picture, so a reused picture must not touch the
    // selection either.
    EXPECT_EQ(f.selections, c.grabs);
    EXPECT_EQ(f.generator->failure_count(), 0u);
  }
}

TEST(DocuImageGenerator, TheRequestAboveTenThousandRendersTheWholeQueue) {
  GeneratorFixture f(true);
  // Exactly 10000 requests may wait without a grab. The next one, number 10000 counted from zero,
  // starts the rendering and is itself part of it, which gives 10001 grabs and an empty queue.
  for (int i = 0; i < 10000; ++i) f.request();
  EXPECT_TRUE(f.grabbed.empty());
  EXPECT_EQ(f.generator->pending_count(), 10000u);
  EXPECT_EQ(f.request(), QStringLiteral("images/auto_generated_10000.png"));
  EXPECT_EQ(f.grabbed.size(), 10001u);
  EXPECT_EQ(f.generator->pending_count(), 0u);
  // The newest request is grabbed last, so the queue is worked off in the order of the requests.
  EXPECT_EQ(f.grabbed.back(), f.images + QStringLiteral("/auto_generated_10000.png"));
  EXPECT_FALSE(f.wrong_thread);
}

TEST(DocuImageGenerator, QueuedPicturesRenderInSlicesOnTheGuiThreadAndStopWhenCancelled) {
  GeneratorFixture f(true);
  // Each grab takes just over a second: a slice ends after its second picture.
  f.during_grab = [&f](int n) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1050));
    // Cancelled during the second grab, before its file is written. That picture is still
    // finished, and the third stays in the queue without being counted as a failure.
    if (n == 2) f.cancel.set_cancelled();
  };
  QStringList got;
  run_on_worker([&] {
    // Queueing sends nothing to the GUI thread: after three requests and one rendered slice the
    // GUI object has seen a single call.
    for (int i = 0; i < 3; ++i) got << f.request();
    f.generator->render_pending();
  });
  EXPECT_EQ(got.size(), 3);
  EXPECT_EQ(f.grabbed.size(), 2u);  // cancelled before the second slice
  EXPECT_EQ(f.gui.calls.load(), 1);
  EXPECT_EQ(f.generator->pending_count(), 1u);
  EXPECT_EQ(f.generator->failure_count(), 0u);
  // The path was already handed out by the request, but its file appears only once the remaining
  // entry is rendered.
  EXPECT_FALSE(QFile::exists(f.dir.filePath(got[2])));
  // The flag has to be cleared before the next call, which then picks up the one entry left: one
  // more slice, so two calls in total.
  f.cancel.set_cancelled(false);
  f.during_grab = nullptr;
  run_on_worker([&] { f.generator->render_pending(); });
  EXPECT_EQ(f.grabbed.size(), 3u);
  EXPECT_EQ(f.gui.calls.load(), 2);
  EXPECT_EQ(f.generator->pending_count(), 0u);
  EXPECT_TRUE(QFile::exists(f.dir.filePath(got[2])));
  EXPECT_FALSE(f.wrong_thread);
  EXPECT_EQ(f.path_views, (std::vector<PathViewType>(3, PathViewType::Global)));
}

TEST(DocuImageGenerator, ImmediateViewPicturesFromAWorkerRunOnTheGuiThread) {
  GeneratorFixture f(false);
  QString got;
  run_on_worker([&] {
    const QuorlitexCore::SessionView view(*f.session);
    // The request blocks the worker until the GUI thread has made the picture, so the returned
    // path is final and a single call is enough.
    got = f.generator->request_view_image(view, PathViewType::Custom, 3, QStringLiteral("custom"));
  });
  EXPECT_EQ(got, QStringLiteral("images/custom.png"));
  EXPECT_EQ(f.gui.calls.load(), 1);
  EXPECT_FALSE(f.wrong_thread);
  EXPECT_EQ(f.path_views, std::vector<PathViewType>{PathViewType::Custom});
}

TEST(DocuImageGenerator, WithoutTheGuiThreadViewPicturesFailWithThePlaceholder) {
  for (const bool deferred : {false, true}) {
    SCOPED_TRACE(deferred ? "deferred" : "immediate");
    // Built by hand because GeneratorFixture passes its GUI object to the generator, and here that
    // pointer has to be null.
    QTemporaryDir dir;
    auto session = QuorlitexCore::create_session();
    KestUtil::ProgressObserver::CancelState cancel;
    QDir().mkpath(dir.filePath(QStringLiteral("images")));
    QDir().mkpath(dir.filePath(QStringLiteral("layout")));
    QFile placeholder(dir.filePath(QStringLiteral("layout/no_image_available.png")));
    ASSERT_TRUE(placeholder.open(QIODevice::WriteOnly));
    placeholder.write("placeholder");
    placeholder.close();
    DocumentationImageGenerator generator(
        static_cast<QObject*>(nullptr), cancel, *session, dir.filePath(QStringLiteral("images")),
        dir.filePath(QStringLiteral("layout")), 1.0, deferred,
        [](const char*) { return KestRaytracing::Color(0.5f, 0.5f, 0.5f); }, false);
    const QuorlitexCore::SessionView view(*session);
    const QString got = generator.request_view_image(view, PathViewType::Local, std::nullopt);
    // The deferred request fails here, the immediate one has already failed inside
    // request_view_image; either way the count ends at 1.
    generator.render_pending();
    EXPECT_EQ(generator.failure_count(), 1u);
    EXPECT_EQ(got, deferred ? QStringLiteral("images/auto_generated_0.png") : QStringLiteral("layout/no_image_available.png"));
    // The document's reference never names a missing file.
    QFile written(dir.filePath(got));
    // Immediate requests return the placeholder in layout itself, deferred ones a path in images
    // that received a copy, so both files hold the same bytes.
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll(), QByteArray("placeholder"));
  }
}

TEST(DocuImageGenerator, AViewWithoutScreenshotSlotRaisesFromTheEmission) {
  GeneratorFixture f(false);
  // A second generator on the same folders, with none of its signals connected.
  DocumentationImageGenerator bare(&f.gui, f.cancel, *f.session, f.images, f.layout, 1.0, false,
                                   [](const char*) { return KestRaytracing::Color(0.5f, 0.5f, 0.5f); }, false);
  const QuorlitexCore::SessionView view(*f.session);
  // An unconnected view is not treated as a failed picture: the caller gets the exception instead
  // of the placeholder's path.
  EXPECT_THROW(bare.request_view_image(view, PathViewType::Global, std::nullopt), KestEventSystem::NoSlotConnected);
  // From a worker thread the exception comes back to the caller, not into the event loop.
  bool thrown = false;
  run_on_worker([&] {
    try {
      bare.request_view_image(view, PathViewType::Global, std::nullopt);
    } catch (const KestEventSystem::NoSlotConnected&) {
      thrown = true;
    }
  });
  EXPECT_TRUE(thrown);
}

TEST(DocuImageGenerator, EntityPicturesFrameWhatTheStateShows) {
  GeneratorFixture f(true, 0.5);
  QuorlitexCore::VisibilityState hidden = f.both_cubes();
  hidden.hide_all_components();
  // With nothing visible the box falls back to the cube from -1 to 1 on each axis, so the camera
  // still has something of finite size to frame.
  const KestMath::BoundingBox empty = f.generator->entity_bounding_box(hidden);
  EXPECT_EQ(std::vector<double>({empty.xmin, empty.xmax, empty.ymin, empty.ymax, empty.zmin, empty.zmax}),
            std::vector<double>({-1, 1, -1, 1, -1, 1}));
  const KestMath::BoundingBox both = f.generator->entity_bounding_box(f.both_cubes());
  // The far side of the second cube, made from x = 4 to 5.
  EXPECT_DOUBLE_EQ(both.xmax, 5.0);

  // The path is merely carried along in the parameters; nothing is rendered with them here.
  const ScreenshotParameter p = entity_image_parameter(both, QStringLiteral("/x.png"), ComponentsHighlighted, {1}, 1.5);
  EXPECT_EQ(p.width, 1280);
  EXPECT_EQ(p.height, 720);
  EXPECT_FLOAT_EQ(p.field_of_view, 45.0f);
  // 1280 / 720 = 1.7777778.
  EXPECT_FLOAT_EQ(p.aspect_ratio, 1.7777778f);
  EXPECT_TRUE(p.crop_to_content);
  EXPECT_EQ(p.scale, 1.5);
  EXPECT_EQ(p.ids, std::set<int>{1});

  const QString visible = f.generator->render_visible_image(f.both_cubes());
  EXPECT_EQ(visible, QStringLiteral("images/auto_generated_0.png"));
  const QImage written(f.dir.filePath(visible));
  // The file has the full size although the fixture was given a scale of 0.5.
  EXPECT_EQ(written.size(), QSize(1280, 720));
  // Cropped to the content: the picture is not all white.
  bool coloured = false;
  // Looks at every eighth pixel in both directions, 160 x 90 points, and stops at the first one
  // that is not white.
  for (int y = 0; y < written.height() && !coloured; y += 8)
    for (int x = 0; x < written.width() && !coloured; x += 8) coloured = written.pixelColor(x, y) != QColor(Qt::white);
  EXPECT_TRUE(coloured);
  EXPECT_EQ(f.generator->failure_count(), 0u);
  // A named picture that exists is reused without rendering.
  EXPECT_EQ(f.generator->render_entity_image(f.both_cubes(), CurrentVisibility, {}, QStringLiteral("auto_generated_0")),
            visible);
}

TEST(DocuImageGenerator, FailedRendersCountWithThePlaceholder) {
  GeneratorFixture f(true);
  // A state without entries for the cubes fails inside the parallel render.
  const QuorlitexCore::VisibilityState short_state;
  struct Case {
    const char* what;
    QuorlitexCore::VisibilityState state;
    int kind;
  } cases[] = {
      {"state without the components", short_state, CurrentVisibility},
      {"unknown kind", f.both_cubes(), 9},
      {"highlight of a missing component", f.both_cubes(), ComponentsHighlighted},
  };
  // The rows share one generator whose count is not reset, so it has to read 1, 2 and 3 in turn.
  std::uint64_t failures = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The cubes are components 0 and 1, so 5 is a highlight that matches nothing.
    const std::set<int> ids = c.kind == ComponentsHighlighted ? std::set<int>{5} : std::set<int>{};
    // The failure must end inside the generator: the caller sees the placeholder's path and no
    // exception, even when the error arises in the parallel render.
    EXPECT_EQ(f.generator->render_entity_image(c.state, static_cast<ScreenshotKind>(c.kind), ids),
              QStringLiteral("layout/no_image_available.png"));
    EXPECT_EQ(f.generator->failure_count(), ++failures);
  }
  // The pixel post-processing refuses a short render buffer instead of reading past it.
  KestRaytracing::Image short_image;
  short_image.width = 4;
  short_image.height = 3;
  // A 4 x 3 picture needs 12 pixels and the buffer holds 5.
  short_image.pixels.resize(5);
  EXPECT_THROW(finish_pixels(short_image, CurrentVisibility), std::invalid_argument);
}

}  // namespace
}  // namespace quorlitex
