#pragma once
// Pre-computed component files of one board import: found through the import's name matching
// entries, loaded once per file and kept until the import ends, and merged into the part the
// board loader has just appended for a component. The import state owns one.

#include <map>
#include <memory>
#include <string>

#include "KestECAD/src/Board/PrecomputedComponent.h"
#include "KestECAD/src/OdbImport/Parser/OdbJob.h"

namespace KestGeometry {
class KestMesh;
class KestPart;
}  // namespace KestGeometry
namespace QuorlitexCore {
class OptionsAccess;
}

namespace quorlitex {

class ComponentFileCache {
 public:
  // The components folder comes from `options`; `import_options` gives the matching entries
  // and the representation (1 simplified: no component files). Both must outlive the cache.
  ComponentFileCache(const QuorlitexCore::OptionsAccess& options,
                     const KestECAD::OdbImportOptions& import_options);

  // The component of the first entry whose footprint and part name equal the names, letter
  // case ignored; loaded at the first call, then cached. Null when no entry matches or its
  // file does not load (tried again at the next call). Valid while the cache lives.
  const PrecomputedComponent* component_file_for(const std::wstring& footprint_name,
                                                 const std::wstring& part_name);
  // A new component from the entry's file with the entry's placement; null in the simplified
  // representation and for a file that is missing or does not read.
  std::unique_ptr<PrecomputedComponent> load_component_file(const KestECAD::ComponentMatching& entry) const;
  // Merges the component into the last part of `board` and gives that part its dominant
  // surface CTI; nothing for a null component or the simplified representation. Status 0.
  int apply_component_file(int& status, const PrecomputedComponent* component,
                           KestGeometry::KestMesh& board) const;

  std::size_t cached_count() const { return m_cache.size(); }

 private:
  const QuorlitexCore::OptionsAccess& m_options;
  const KestECAD::OdbImportOptions& m_import_options;
  std::map<std::wstring, std::unique_ptr<PrecomputedComponent>> m_cache;
};

// The part CTI becomes the positive surface CTI that most surfaces carry (the smaller value on
// equal counts); without positive surface CTIs it stays. The surfaces keep theirs.
void set_dominant_surface_cti(KestGeometry::KestPart& part);

}  // namespace quorlitex
