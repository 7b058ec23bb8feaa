/*
 * Copies an assembly by importing it and exporting it again, not byte by byte. The target is not
 * written until the source has been parsed and found to hold components.
 */
#include "QuorlitexGUI/src/Standalone/GUI/common/TransferFile.h"

#include <exception>
#include <fstream>

#include "KestGeometry/src/Core/CadAssembly.h"
#include "KestGeometry/src/Core/QxtFile.h"
#include "foundation/text/TextUtils.h"

namespace quorlitex {

bool copy_transfer_file(const std::wstring& source, const std::wstring& target) {
  // The last dot counts, even in a folder name: "a.b/part" yields "b/part", which is refused
  // below.
  const std::size_t dot = source.rfind(L'.');
  if (dot == std::wstring::npos) return false;
  const std::wstring extension = KestUtil::to_lower(source.substr(dot + 1));
  {
    std::ifstream probe(KestUtil::to_path(source));
    if (!probe.is_open()) return false;
  }
  // Only transfer files carry an assembly; anything else would be written empty.
  if (extension != L"qxt") return false;
  try {
    const KestGeometry::CAD_Assembly assembly = KestGeometry::ImportQXT(KestUtil::to_path(source));
    if (assembly.components.empty()) return false;
    KestGeometry::ExportQXT(assembly, KestUtil::to_path(target));
  } catch (const std::exception&) {
    return false;
  }
  return true;
}

}  // namespace quorlitex
