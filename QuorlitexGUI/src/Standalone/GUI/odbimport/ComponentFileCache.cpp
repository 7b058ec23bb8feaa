/*
 * Turns a component's footprint and part name into a component read from a file. A lookup goes
 * from the matching entries to the cache and, on a miss, through the folder search to the loader.
 * The pointer it hands out is later merged into the part at the end of the board, so the caller
 * must append that part just before the merge.
 */
#include "QuorlitexGUI/src/Standalone/GUI/odbimport/ComponentFileCache.h"

#include "KestGeometry/src/Core/KestMesh.h"
#include "QuorlitexCore/src/Session/OptionsAccess.h"
#include "QuorlitexGUI/src/Standalone/GUI/odbimport/ComponentFolder.h"
#include "foundation/text/QtText.h"
#include "foundation/text/TextUtils.h"

namespace quorlitex {

ComponentFileCache::ComponentFileCache(const QuorlitexCore::OptionsAccess& options,
                                       const KestECAD::OdbImportOptions& import_options)
    : m_options(options), m_import_options(import_options) {}

const PrecomputedComponent* ComponentFileCache::component_file_for(const std::wstring& footprint_name,
                                                                   const std::wstring& part_name) {
  // The first matching entry decides alone: when its file does not load, later entries with the
  // same names are not tried.
  for (const KestECAD::ComponentMatching& entry : m_import_options.component_matchings) {
    if (!KestUtil::equals(entry.footprint_name, footprint_name, false) ||
        !KestUtil::equals(entry.part_name, part_name, false))
      continue;
    const auto cached = m_cache.find(entry.component_file);
    if (cached != m_cache.end()) return cached->second.get();
    std::unique_ptr<PrecomputedComponent> loaded = load_component_file(entry);
    if (!loaded) return nullptr;
    // The slot is made only after a successful load; a null stored here would count as a hit and
    // stop later attempts. The component sits behind its own pointer, so pointers handed out
    // earlier stay valid as the map grows.
    std::unique_ptr<PrecomputedComponent>& slot = m_cache[entry.component_file];
    slot = std::move(loaded);
    return slot.get();
  }
  return nullptr;
}

std::unique_ptr<PrecomputedComponent> ComponentFileCache::load_component_file(
    const KestECAD::ComponentMatching& entry) const {
  if (m_import_options.component_representation == 1 || entry.component_file.empty()) return nullptr;
  // A base name names a file of the folder, never another place.
  if (entry.component_file.find_first_of(L"/\\") != std::wstring::npos || entry.component_file == L"." ||
      entry.component_file == L"..")
    return nullptr;
  const QString folder = KestUtil::to_qstring(m_options.get_asset_components_directory());
  if (folder.isEmpty()) return nullptr;
  // The folder listing gives the file's own name where its extension is not lower case.
  const std::optional<QString> path = find_component_file(folder, entry.component_file);
  if (!path) return nullptr;
  return load_precomputed_component(KestUtil::from_qstring(*path), entry.offset, entry.rotation);
}

int ComponentFileCache::apply_component_file(int& status, const PrecomputedComponent* component,
                                             KestGeometry::KestMesh& board) const {
  status = 0;
  if (m_import_options.component_representation == 1 || component == nullptr || board.m_parts.empty())
    return status;
  // The merge must come first, because the count that follows runs over the surfaces the part has
  // by then.
  component->merge_into_last_part(board);
  set_dominant_surface_cti(board.m_parts.back());
  return status;
}

void set_dominant_surface_cti(KestGeometry::KestPart& part) {
  std::map<int, int> counts;
  for (const KestGeometry::BrepSurfaceData& surface : part.mesh.m_surfaces) {
    if (surface.attribute > 0) ++counts[surface.attribute];
  }
  int best = -1;
  int best_count = 0;
  // Ascending values: a later value wins only with a higher count.
  for (const auto& [value, count] : counts) {
    // Surface values 3, 5, 5, 3 and -1 give 3 and 5 a count of two each, so 3 is kept.
    if (count > best_count) {
      best = value;
      best_count = count;
    }
  }
  if (best_count > 0) part.tag = best;
}

}  // namespace quorlitex
