/*
 * Makes the PNG files of a documentation job and returns the path by which the document refers to
 * each. View pictures enter through request_view_image, which grabs them at once or, in deferred
 * mode, queues them for render_pending to work off slice by slice on the GUI thread. Entity
 * pictures go through render_entity_image, which renders on the calling thread in both modes. Both
 * routes share image_paths, the automatic numbering and the failure count. The three signals need
 * slots before the first grab, and a deferred job needs render_pending after its last request,
 * because until then the returned paths may have no file.
 */
#include "QuorlitexGUI/src/Standalone/GUI/documentation/DocuImageGenerator.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMetaObject>
#include <QObject>
#include <QThread>

#include <exception>

#include "QuorlitexCore/src/Session/Session.h"
#include "QuorlitexCore/src/View/ViewFraming.h"
#include "QuorlitexCore/src/View/VisibilityState.h"
#include "QuorlitexGUI/src/Standalone/GUI/Base.h"
#include "QuorlitexGUI/src/Standalone/GUI/options/Options.h"
#include "QuorlitexGUI/src/Standalone/GUI/widget/Widget.h"
#include "electrics/src/Domains/Domain.h"
#include "electrics/src/Entities/DomainElectricNets.h"

namespace quorlitex {
namespace {

std::array<double, 3> array_of(const KestMath::Vec3Prototype<double>& v) { return {v.x, v.y, v.z}; }

// Without a controller every key gets the same mid grey. Otherwise the returned function looks the
// colour up on each call through a raw pointer, so the options must outlive it; the alpha of the
// option is dropped and the colour is opaque.
ScreenshotMaterialSelector::ColorOption colours_of(Base* base) {
  if (base == nullptr) return [](const char*) { return KestRaytracing::Color(0.4f, 0.4f, 0.4f, 1.0f); };
  Options* options = &base->options();
  return [options](const char* key) {
    const KestUtil::Color c = options->getColor(QString::fromLatin1(key));
    return KestRaytracing::Color(c.r, c.g, c.b, 1.0f);
  };
}

bool custom_colours_of(Base* base) {
  Widget* view = base != nullptr ? base->gl_widget() : nullptr;
  return view != nullptr && view->GetColorMode() == 2;
}

}  // namespace

QString placeholder_image_name() { return QStringLiteral("no_image_available.png"); }
QString placeholder_image_reference() { return QStringLiteral("layout/no_image_available.png"); }

ScreenshotParameter entity_image_parameter(const KestMath::BoundingBox& box, const QString& absolute_path,
                                           ScreenshotKind kind, std::set<int> ids, double scale) {
  // The camera distance is worked out for this field of view, so the parameter below must carry
  // the same angle or the box no longer fits the frame.
  const QuorlitexCore::CameraState camera = QuorlitexCore::camera_state_for_bounding_box(box, kDocuImageFieldOfView);
  ScreenshotParameter p;
  p.file_path = absolute_path.toStdWString();
  p.camera_position = array_of(camera.position);
  p.camera_up = array_of(camera.up);
  p.camera_right = array_of(camera.right);
  p.camera_direction = array_of(camera.direction);
  p.field_of_view = static_cast<float>(kDocuImageFieldOfView);
  // Equals kDocuImageWidth / kDocuImageHeight (1280 / 720), so it has to change together with
  // those constants.
  p.aspect_ratio = 16.0f / 9.0f;
  p.kind = kind;
  p.ids = std::move(ids);
  p.width = kDocuImageWidth;
  p.height = kDocuImageHeight;
  p.scale = scale;
  p.crop_to_content = true;
  return p;
}

// Session, nets and cancel state are kept as references, so they must outlive the generator. The
// nets are those of the domain that is current at construction.
DocumentationImageGenerator::DocumentationImageGenerator(QObject* gui_object, const CancelState& cancel,
                                                         const QuorlitexCore::Session& session, QString images_folder,
                                                         QString layout_folder, double scale, bool deferred,
                                                         const ScreenshotMaterialSelector::ColorOption& colours,
                                                         bool custom_colours)
    : screenshots_(std::make_unique<Screenshot>(session, colours, custom_colours)),
      session_(session),
      nets_(session.current_domain().electric_nets_const().nets()),
      gui_(gui_object),
      cancel_(cancel),
      images_folder_(std::move(images_folder)),
      layout_folder_(std::move(layout_folder)),
      scale_(scale),
      deferred_(deferred) {
  // The default captures this, which stays valid because the class can be neither copied nor
  // moved. A replacement set later bypasses screenshots_ altogether.
  save_entity_picture = [this](const ScreenshotParameter& p, const QuorlitexCore::VisibilityState& state) {
    return screenshots_->save(p, state);
  };
}

// A null base still gives a working generator for entity pictures: the cast yields null, the
// colours are grey and custom colours are off. Immediate view pictures then end as placeholders.
DocumentationImageGenerator::DocumentationImageGenerator(Base* base, const CancelState& cancel,
                                                         const QuorlitexCore::Session& session, QString images_folder,
                                                         QString layout_folder, double scale, bool deferred)
    : DocumentationImageGenerator(dynamic_cast<QObject*>(base), cancel, session, std::move(images_folder),
                                  std::move(layout_folder), scale, deferred, colours_of(base),
                                  custom_colours_of(base)) {}

DocumentationImageGenerator::~DocumentationImageGenerator() = default;

// A picture name never leaves the images folder: separators become '_'.
QString picture_file_name(const QString& name) {
  // For example "net/a" becomes "net_a.png", a plain file name in the images folder.
  QString file = name;
  for (QChar& c : file)
    if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c == QChar(0)) c = QLatin1Char('_');
  return file + QStringLiteral(".png");
}

ImagePaths DocumentationImageGenerator::image_paths(const std::optional<QString>& name) {
  // The counter moves only for unnamed pictures, so the first one is auto_generated_0.png no
  // matter how many named ones came before.
  const QString file = name ? picture_file_name(*name) : QStringLiteral("auto_generated_%1.png").arg(next_number_++);
  ImagePaths paths;
  paths.absolute_path = images_folder_ + QLatin1Char('/') + file;
  paths.relative_path = QStringLiteral("images/") + file;
  // Only a named picture can be reused. In deferred mode its file may not exist yet, so a queued
  // path counts as available too and the same name is not queued twice. An unnamed picture is made
  // anew even if an old file has its number.
  if (name)
    paths.available = QFileInfo::exists(paths.absolute_path) || (deferred_ && queued_paths_.contains(paths.absolute_path));
  return paths;
}

bool DocumentationImageGenerator::call_on_gui_thread(const std::function<void()>& f) {
  if (gui_ == nullptr) return false;
  std::exception_ptr failure;
  // An exception must not escape into the Qt event loop of the other thread, so it is caught
  // there, carried over in failure and rethrown on the calling thread below.
  const auto guarded = [&f, &failure] {
    try {
      f();
    } catch (...) {
      failure = std::current_exception();
    }
  };
  bool made = true;
  // A blocking queued call to the thread's own event loop would deadlock, so a caller already on
  // the GUI thread runs the function directly.
  if (QThread::currentThread() == gui_->thread())
    guarded();
  else
    made = QMetaObject::invokeMethod(gui_, guarded, Qt::BlockingQueuedConnection);
  if (failure) std::rethrow_exception(failure);
  return made;
}

bool DocumentationImageGenerator::grab_view(const QuorlitexCore::SessionView& selection, PathViewType type,
                                            std::optional<int> index, const QString& absolute_path) {
  // The order matters: the screenshot takes what the view shows at that moment, so the selection
  // and then the path view must be in place first.
  select_view.emit(selection);
  show_path_view.emit(type, index);
  return take_screenshot.emit(absolute_path, true, std::pair<int, int>(kDocuImageWidth, kDocuImageHeight), scale_);
}

QString DocumentationImageGenerator::request_view_image(const QuorlitexCore::SessionView& selection,
                                                        PathViewType type, std::optional<int> index,
                                                        const std::optional<QString>& name) {
  const ImagePaths paths = image_paths(name);
  if (paths.available) return paths.relative_path;
  // The path is promised before the file exists. If the grab fails later, fail_queued puts the
  // placeholder under this same path, so the text already written stays valid.
  if (deferred_) {
    queue_.push_back(PendingViewImage{paths.absolute_path, selection, type, index});
    queued_paths_.insert(paths.absolute_path);
    // The queue is worked off when it exceeds the limit, that is with the 10001st picture, which
    // bounds the memory held by the stored selections.
    if (queue_.size() > kMaxPendingViewImages) render_pending();
    return paths.relative_path;
  }
  bool written = false;
  // The lambda may capture locals by reference because the call blocks until it has run. It leaves
  // written false if the call could not be made.
  const bool made = call_on_gui_thread([&] { written = grab_view(selection, type, index, paths.absolute_path); });
  if (!made || !written) {
    ++failures_;
    return placeholder_image_reference();
  }
  return paths.relative_path;
}

// The document already refers to absolute_path, so the placeholder is copied there instead of
// returning another reference. QFile::copy does not overwrite an existing file.
void DocumentationImageGenerator::fail_queued(const QString& absolute_path) {
  ++failures_;
  // A partly written file would stop the copy.
  QFile::remove(absolute_path);
  QFile::copy(layout_folder_ + QLatin1Char('/') + placeholder_image_name(), absolute_path);
}

// Runs on the GUI thread and gives it back between slices so that its event loop can handle other
// work. The clock is read after each picture, so a slice makes progress even if one picture takes
// longer than the limit: at 900 ms each, it ends after the third, at 2700 ms.
void DocumentationImageGenerator::render_slice() {
  QElapsedTimer clock;
  clock.start();
  while (position_ < queue_.size()) {
    // This refers into queue_, so nothing may append to the queue during a slice. The blocking
    // call keeps a requesting worker thread waiting meanwhile.
    const PendingViewImage& request = queue_[position_];
    bool written = false;
    try {
      written = grab_view(request.selection, request.path_view_type, request.path_view_index, request.absolute_path);
    } catch (const KestEventSystem::NoSlotConnected&) {
      throw;
    } catch (const std::exception&) {
      written = false;  // the view failed on this picture: counted with its placeholder
    }
    if (!written) fail_queued(request.absolute_path);
    ++position_;
    if (clock.elapsed() >= kViewImageSliceMilliseconds) break;
  }
}

void DocumentationImageGenerator::render_pending() {
  if (queue_.empty()) return;
  bool made = true;
  while (position_ < queue_.size()) {
    // Cancelling takes effect between slices. Queue and position_ are kept, so a later call would
    // go on with the next picture.
    if (cancel_.is_cancelled()) return;
    made = call_on_gui_thread([this] { render_slice(); });
    if (!made) break;
  }
  // Without the GUI thread the rest cannot be grabbed: the document's references get the
  // placeholder and count as failures.
  if (!made)
    for (; position_ < queue_.size(); ++position_) fail_queued(queue_[position_].absolute_path);
  // The three are reset together: a position_ left behind would skip new requests and make
  // pending_count wrap around. Named pictures are now found through their files instead of
  // queued_paths_.
  queue_.clear();
  queued_paths_.clear();
  position_ = 0;
}

KestMath::BoundingBox DocumentationImageGenerator::entity_bounding_box(
    const QuorlitexCore::VisibilityState& state) const {
  return QuorlitexCore::compute_entities_bounding_box(session_.m_model, nets_, state);
}

KestMath::BoundingBox DocumentationImageGenerator::entity_bounding_box(const QuorlitexCore::VisibilityState& state,
                                                                       ScreenshotKind kind,
                                                                       const std::set<int>& ids) const {
  if (kind == ElectricEntitiesOnly) {
    // A box whose xmin exceeds its xmax is empty, meaning the entities have no geometry of their
    // own; the box of the visible state is used then.
    const KestMath::BoundingBox own = QuorlitexCore::compute_entity_geometry_bounding_box(
        session_.m_model, session_.current_domain().electric_nets_const(), ids);
    if (own.xmin <= own.xmax) return own;
  }
  return entity_bounding_box(state);
}

QString DocumentationImageGenerator::render_entity_image(const QuorlitexCore::VisibilityState& state,
                                                         ScreenshotKind kind, std::set<int> ids,
                                                         const std::optional<QString>& name) {
  const ImagePaths paths = image_paths(name);
  // The state is not compared with the existing file, so a name must stand for the same picture
  // throughout.
  if (paths.available) return paths.relative_path;
  bool written = false;
  // A failure in the box computation is handled like one in the renderer: the job goes on and the
  // document gets the placeholder.
  try {
    // The box before the ids move into the parameter.
    const KestMath::BoundingBox box = entity_bounding_box(state, kind, ids);
    const ScreenshotParameter p = entity_image_parameter(box, paths.absolute_path, kind, std::move(ids), scale_);
    written = save_entity_picture(p, state);
  } catch (const std::exception&) {
    written = false;
  }
  if (!written) {
    ++failures_;
    return placeholder_image_reference();
  }
  return paths.relative_path;
}

QString DocumentationImageGenerator::render_visible_image(const QuorlitexCore::VisibilityState& state) {
  // No name is passed, so each call renders a new numbered file, even for an unchanged state.
  return render_entity_image(state, CurrentVisibility, {}, std::nullopt);
}

}  // namespace quorlitex
