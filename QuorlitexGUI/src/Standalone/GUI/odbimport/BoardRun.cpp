// The whole board of an import: load and finalization, then the results handed out.

#include "KestECAD/src/Board/OdbLoaderResult.h"
#include "QuorlitexGUI/src/Standalone/GUI/odbimport/ODBInternal.h"
#include "foundation/progress/ProgressObserver.h"

namespace quorlitex {

bool ODBInternal::run(KestECAD::OdbLoaderResult& result) {
  const auto cancelled = [this] { return observer != nullptr && observer->cancel_state().is_cancelled(); };
  if (!load() || cancelled() || !finalize() || cancelled()) return false;
  result.mesh.emplace(std::move(mesh));
  result.part_records.emplace(std::move(assembly_nodes));
  result.names.emplace();
  return true;
}

}  // namespace quorlitex
