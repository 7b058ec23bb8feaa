/*
 * Reads and writes the saved 3D views of a path: camera vectors, visibility state, feature
 * switches, name and report flag, then two report flags for the path as a whole. The public pair
 * handles the list and calls the per-view functions, whose field order must agree because the
 * bytes carry no tags. Writing knows one layout; reading also accepts the single cutting plane of
 * older formats and turns it into the view's cutting plane state.
 */
#include "QuorlitexCore/src/IO/PathViewRecords.h"

#include "QuorlitexCore/src/IO/GeometryRecords.h"
#include "QuorlitexCore/src/IO/LegacyDecoders.h"
#include "QuorlitexCore/src/IO/ViewStateBlock.h"
#include "QuorlitexCore/src/Results/PathRecords.h"

namespace KestUtil {
template <>
struct TypeName<QuorlitexCore::CameraState> : NamedAs<"struct QuorlitexCore::CameraState"> {};
template <>
struct TypeName<QuorlitexCore::View3D::FeatureState>
    : NamedAs<"struct QuorlitexCore::View3D::FeatureState"> {};
template <>
struct TypeName<QuorlitexCore::View3D::ViewFeatures>
    : NamedAs<"struct QuorlitexCore::View3D::ViewFeatures"> {};
template <>
struct TypeName<QuorlitexCore::View3D::PathView> : NamedAs<"struct QuorlitexCore::View3D::PathView"> {};
template <>
struct TypeName<QuorlitexCore::PathViewData> : NamedAs<"struct QuorlitexCore::PathViewData"> {};
template <>
struct TypeName<KestElectrics::ProjectionType> : NamedAs<"enum KestElectrics::ProjectionType"> {};
}  // namespace KestUtil

namespace QuorlitexCore::IO {

namespace {

using records_detail::transfer;

bool stopped() { return KestUtil::detail::transfer_state.stopped; }

// Smallest stored view: camera 96, state 16, features 12, name 4, flag 1.
constexpr std::size_t kMinPathViewSize = 96 + 16 + 12 + 4 + 1;

// Takes the view's visibility as well, because an old cutting plane is stored among the features
// but belongs to the visibility state.
void read_features(View3D::FeatureState& f, VisibilityState& visibility, BlockInputArchive& a) {
  transfer(f.highlight_selected_path, a);
  transfer(f.focus_selected_path, a);
  transfer(f.path_window, a);
  transfer(f.path_window_zoom, a);
  auto& v = f.view_features;
  // The plane's bytes are read in each of these formats, even if the plane is then dropped, since
  // the projection follows them. Before format 67 the plane replaces whatever planes the view has;
  // in format 67 it does so only when the view has none.
  if (a.version <= kLastViewPlaneFormat) {
    View3D::CuttingPlane plane;
    plane.axis = KestElectrics::NoAxis;
    read_cutting_plane(plane, a);
    if (!stopped() &&
        (a.version < kLastViewPlaneFormat || visibility.cutting_planes.planes.empty()))
      visibility.cutting_planes = make_cutting_plane_state(plane);
  }
  transfer(v.projection, a);
  transfer(v.macro_mode, a);
  transfer(v.coordinate_axis, a);
  transfer(v.highlight, a);
  KestUtil::check_stream<View3D::ViewFeatures>(a);
  KestUtil::check_stream<View3D::FeatureState>(a);
}

void read_path_view(View3D::PathView& view, BlockInputArchive& a) {
  transfer(view.camera.position, a);
  transfer(view.camera.direction, a);
  transfer(view.camera.up, a);
  transfer(view.camera.right, a);
  KestUtil::check_stream<CameraState>(a);
  // The visibility state must be read before the features: read_features looks at its planes to
  // decide about an old single plane.
  read_visibility_state(view.visibility, a);
  read_features(view.features, view.visibility, a);
  transfer(view.name, a);
  transfer(view.include_in_report, a);
  KestUtil::check_stream<View3D::PathView>(a);
}

void write_path_view(const View3D::PathView& view, BlockOutputArchive& a) {
  transfer(view.camera.position, a);
  transfer(view.camera.direction, a);
  transfer(view.camera.up, a);
  transfer(view.camera.right, a);
  write_visibility_state(view.visibility, a);
  const auto& f = view.features;
  transfer(f.highlight_selected_path, a);
  transfer(f.focus_selected_path, a);
  transfer(f.path_window, a);
  transfer(f.path_window_zoom, a);
  transfer(f.view_features.projection, a);
  transfer(f.view_features.macro_mode, a);
  transfer(f.view_features.coordinate_axis, a);
  transfer(f.view_features.highlight, a);
  transfer(view.name, a);
  transfer(view.include_in_report, a);
}

}  // namespace

void read_path_view_data(PathViewData& data, BlockInputArchive& a) {
  // The count is bounded by the 129 bytes of the smallest view: 1000 bytes left can hold 7 views
  // (903 bytes), not 8 (1032). Views already in the list are read over in place.
  data.views.resize(records_detail::read_u32_count<std::vector<View3D::PathView>>(
      a, kMinPathViewSize, data.views.size()));
  for (View3D::PathView& v : data.views) read_path_view(v, a);
  KestUtil::check_stream<std::vector<View3D::PathView>>(a);
  transfer(data.report_global_view, a);
  transfer(data.report_local_view, a);
  KestUtil::check_stream<PathViewData>(a);
}

// The name and layout match what the reader takes for formats after 67, so no single plane is
// written.
void write_path_view_data(const PathViewData& data, BlockOutputArchive& a) {
  KestUtil::detail::write_count(data.views, a);
  for (const View3D::PathView& v : data.views) write_path_view(v, a);
  transfer(data.report_global_view, a);
  transfer(data.report_local_view, a);
}

}  // namespace QuorlitexCore::IO
