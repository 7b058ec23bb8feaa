#pragma once
// The pictures of one documentation job: views of the 3D window (grabbed on the GUI thread,
// queued until the text is written when deferred) and ray-traced pictures of chosen
// entities, each written as a PNG into the report's images folder. Callers get the path the
// document refers to; a picture that fails is counted and replaced by the placeholder.

#include <QSet>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "QuorlitexCore/src/View/SessionView.h"
#include "QuorlitexCore/src/View/View3DController.h"
#include "QuorlitexGUI/src/Standalone/GUI/screenshot/Screenshot.h"
#include "foundation/events/Signal.h"
#include "foundation/math/BoundingBox.h"
#include "foundation/progress/ProgressObserver.h"

class QObject;

namespace QuorlitexCore {
class Session;
class VisibilityState;
}  // namespace QuorlitexCore
namespace KestElectrics {
class ElectricNet;
}

namespace quorlitex {

class Base;

inline constexpr int kDocuImageWidth = 1280;
inline constexpr int kDocuImageHeight = 720;
inline constexpr double kDocuImageFieldOfView = 45.0;
// More queued view pictures than this are rendered at once.
inline constexpr std::size_t kMaxPendingViewImages = 10000;
// One GUI-thread slice of queued view pictures ends once this much time has passed.
inline constexpr std::int64_t kViewImageSliceMilliseconds = 2000;

// The placeholder in the layout folder and the document's reference to it.
QString placeholder_image_name();
QString placeholder_image_reference();

struct ImagePaths {
  QString relative_path;  // "images/" + file name
  QString absolute_path;  // images folder + "/" + file name
  bool available = false;  // nothing needs to be made
};

struct PendingViewImage {
  QString absolute_path;
  QuorlitexCore::SessionView selection;
  QuorlitexCore::View3D::PathViewType path_view_type = QuorlitexCore::View3D::PathViewType::Global;
  std::optional<int> path_view_index;
};

// "<name>.png" with path separators replaced by '_'.
QString picture_file_name(const QString& name);

// The parameter of an entity picture framing `box`, written to `absolute_path`.
ScreenshotParameter entity_image_parameter(const KestMath::BoundingBox& box, const QString& absolute_path,
                                           ScreenshotKind kind, std::set<int> ids, double scale);

class DocumentationImageGenerator {
 public:
  using CancelState = KestUtil::ProgressObserver::CancelState;
  using PathViewType = QuorlitexCore::View3D::PathViewType;

  // Shows a report view (selection, visibility state, selected paths) in the 3D view.
  KestEventSystem::Signal<void(const QuorlitexCore::SessionView&)> select_view;
  // Shows a path view of a type, optionally the saved view of that index.
  KestEventSystem::Signal<void(PathViewType, std::optional<int>)> show_path_view;
  // Writes the view's picture: path, crop to content, (width, height), render scale; true
  // when the file was written.
  KestEventSystem::Signal<bool(const QString&, bool, std::pair<int, int>, double)> take_screenshot;
  // Renders and writes an entity picture; the screenshot service (replaceable for tests).
  std::function<bool(const ScreenshotParameter&, const QuorlitexCore::VisibilityState&)> save_entity_picture;

  // `gui_object` lives on the GUI thread and receives the blocking calls (null: view
  // pictures cannot be made). Builds the ray-tracer scene of the session.
  DocumentationImageGenerator(QObject* gui_object, const CancelState& cancel, const QuorlitexCore::Session& session,
                              QString images_folder, QString layout_folder, double scale, bool deferred,
                              const ScreenshotMaterialSelector::ColorOption& colours, bool custom_colours);
  // The application's controller as GUI object, with the colours of its options and its 3D
  // view's colour mode.
  DocumentationImageGenerator(Base* base, const CancelState& cancel, const QuorlitexCore::Session& session,
                              QString images_folder, QString layout_folder, double scale, bool deferred);
  ~DocumentationImageGenerator();
  DocumentationImageGenerator(const DocumentationImageGenerator&) = delete;
  DocumentationImageGenerator& operator=(const DocumentationImageGenerator&) = delete;

  // Names a picture; an unnamed one takes the next automatic number.
  ImagePaths image_paths(const std::optional<QString>& name);

  QString request_view_image(const QuorlitexCore::SessionView& selection, PathViewType type,
                             std::optional<int> index, const std::optional<QString>& name = std::nullopt);
  QString render_entity_image(const QuorlitexCore::VisibilityState& state, ScreenshotKind kind, std::set<int> ids,
                              const std::optional<QString>& name = std::nullopt);
  QString render_visible_image(const QuorlitexCore::VisibilityState& state);
  // Renders the queued view pictures in slices on the GUI thread and empties the queue;
  // returns early, keeping the rest, once the job is cancelled.
  void render_pending();

  std::uint64_t failure_count() const { return failures_; }
  bool deferred() const { return deferred_; }
  double scale() const { return scale_; }
  std::size_t pending_count() const { return queue_.size() - position_; }
  // The box an entity picture of the state frames: what the state shows; for a picture of
  // electric entities alone, their own geometry (a net without components is framed on its
  // faces), unless they have none.
  KestMath::BoundingBox entity_bounding_box(const QuorlitexCore::VisibilityState& state) const;
  KestMath::BoundingBox entity_bounding_box(const QuorlitexCore::VisibilityState& state, ScreenshotKind kind,
                                            const std::set<int>& ids) const;

 private:
  // Runs `f` on the GUI object's thread and waits; false when the call cannot be made. An
  // exception of `f` is rethrown here.
  bool call_on_gui_thread(const std::function<void()>& f);
  // One picture of the view; false when it was not written.
  bool grab_view(const QuorlitexCore::SessionView& selection, PathViewType type, std::optional<int> index,
                 const QString& absolute_path);
  void render_slice();
  void fail_queued(const QString& absolute_path);

  std::unique_ptr<Screenshot> screenshots_;
  const QuorlitexCore::Session& session_;
  const std::vector<KestElectrics::ElectricNet>& nets_;
  QObject* gui_;
  const CancelState& cancel_;
  QString images_folder_;
  QString layout_folder_;
  double scale_;
  std::uint64_t next_number_ = 0;
  std::uint64_t failures_ = 0;
  bool deferred_;
  std::vector<PendingViewImage> queue_;
  QSet<QString> queued_paths_;
  std::size_t position_ = 0;  // next queued picture to render
};

}  // namespace quorlitex
