/*
 * Holds the small shared steps of a board load: it copies colours and naming rules out of the
 * import options, keeps outline and element lists in step, picks layer colours, tidies a layer's
 * outlines and lifts geometry just added to a mesh. The indices that OutlineGroup hands out are
 * what parts and caches store, so a list that turns out empty is kept in place and not removed.
 */
#include "QuorlitexGUI/src/Standalone/GUI/odbimport/BoardLoadState.h"

#include "QuorlitexGUI/src/Standalone/GUI/odbimport/OutlineCleanup.h"
#include "foundation/logging/Logger.h"
#include "foundation/text/QtText.h"

namespace quorlitex {

namespace {

std::vector<KestECAD::EdaNameMatching> naming_entries(const KestECAD::OdbImportOptions& options) {
  std::vector<KestECAD::EdaNameMatching> entries;
  for (const KestECAD::ComponentMatching& m : options.component_matchings)
    entries.push_back({m.footprint_name, m.part_name, m.component_file, m.offset, m.rotation});
  return entries;
}

}  // namespace

std::int32_t OutlineGroup::add() {
  outlines.emplace_back();
  elements.emplace_back();
  return static_cast<std::int32_t>(outlines.size() - 1);
}

KestECAD::ContourLists OutlineGroup::contours() const {
  KestECAD::ContourLists lists;
  lists.reserve(outlines.size());
  for (const KestECAD::OutlineList& list : outlines) lists.push_back(KestECAD::contour_list(list));
  return lists;
}

KestMath::Vec3d rgb(const KestECAD::OdbImportOptions::Rgba& c) {
  return {static_cast<double>(c.red), static_cast<double>(c.green), static_cast<double>(c.blue)};
}

BoardLoad::BoardLoad(const KestECAD::OdbImportOptions& options)
    : overwrite_colors(options.overwrite_colors),
      layer_color(rgb(options.layer_color)),
      trace_color(rgb(options.trace_color)),
      component_color(rgb(options.component_color)),
      naming(naming_entries(options), options.part_naming) {}

KestMath::Vec3d layer_colour(const BoardLoad& load, const MatrixLayer& layer, const KestMath::Vec3d& fallback) {
  // A negative red marks a layer without a colour of its own.
  if (load.overwrite_colors || layer.red < 0.0) return fallback;
  return {layer.red, layer.green, layer.blue};
}

void log_file_error(const QString& file, std::int32_t line) {
  KestUtil::get_logger()->log_warning(L"Quorlitex", L"'" + KestUtil::from_qstring(file) +
                                                        L"' could not be loaded: error in line " +
                                                        std::to_wstring(line));
}

bool clean_up_layer_outlines(ODBInternal& state, KestECAD::OutlineList& outlines, const QString& layer) {
  std::uint32_t unrepairable = 0;
  // The count can be non-zero although outlines are left, so the problem text does not depend on
  // the result.
  const bool kept = clean_up_outlines({state.curve_error, state.detail_threshold}, outlines, false, unrepairable);
  if (unrepairable != 0) {
    state.problems.insert(QStringLiteral("Unrepairable polygon self-intersections detected on layer '") + layer +
                          QStringLiteral("': ") + QString::number(unrepairable) +
                          QStringLiteral(" features are missing!"));
  }
  if (!kept) outlines.clear();
  return kept;
}

// The counts are taken before something is appended: with 120 vertices beforehand, raising starts
// at index 120 and leaves the older ones where they are. Surface origins move along, or the
// surfaces would no longer fit their vertices.
void raise_added_geometry(KestGeometry::DequeMesh& mesh, std::size_t first_vertex, std::size_t first_surface,
                          double offset) {
  if (offset == 0.0) return;
  for (std::size_t i = first_vertex; i < mesh.m_vertices.size(); ++i) mesh.m_vertices[i].position.z += offset;
  for (std::size_t i = first_surface; i < mesh.m_surfaces.size(); ++i) mesh.m_surfaces[i].origin.z += offset;
}

}  // namespace quorlitex
