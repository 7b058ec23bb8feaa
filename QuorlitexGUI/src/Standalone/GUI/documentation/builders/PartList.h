#pragma once
// The report's "Part List": every solid part of the model with its name (and chosen
// attributes), type, CTI value and picture; each printed circuit board as one entry with the
// range of its CTI values instead of its many board parts.

#include <QString>
#include <QStringList>

#include <memory>
#include <string>
#include <utility>

#include "KestGeometry/src/Core/KestPartType.h"
#include "QuorlitexGUI/src/Standalone/GUI/documentation/DocuTable.h"

namespace KestGeometry {
class KestAssembly;
class KestMesh;
class KestPart;
}  // namespace KestGeometry
namespace QuorlitexCore {
class VisibilityState;
}

namespace quorlitex {

class DocumentationImageGenerator;
class DocuGroup;
class DocuSelection;
class FileDialog;

struct PartListOptions {
  std::wstring name;
  bool group_boards = true;  // one entry per board, none per board part
  bool include_types = false;
  bool include_images = false;
  const DocuSelection* attribute_selection = nullptr;  // checked names shown under part names
  bool foldable_images = false;  // pictures in foldable rows of their own
  const DocuSelection* part_selection = nullptr;  // null lists every part
};

// (lowest, highest) of the CTI values above 0; (2147483647, -1) when there is none.
using CtiRange = std::pair<int, int>;

std::unique_ptr<DocuGroup> build_part_list_section(const PartListOptions& options, DocumentationImageGenerator& generator,
                                                   const QuorlitexCore::VisibilityState& base,
                                                   const KestGeometry::KestMesh& model, FileDialog* file_dialog);

std::unique_ptr<DocuTable> make_part_list_table(const PartListOptions& options, DocumentationImageGenerator& generator,
                                                const QuorlitexCore::VisibilityState& base,
                                                const KestGeometry::KestMesh& model);

DocuTableRow part_list_table_header(const PartListOptions& options);
DocuTableRow part_row(const PartListOptions& options, DocumentationImageGenerator& generator,
                      const QuorlitexCore::VisibilityState& base, const QStringList& attribute_names,
                      const KestGeometry::KestPart& part);
DocuTableRow board_row(const PartListOptions& options, DocumentationImageGenerator& generator,
                       const QuorlitexCore::VisibilityState& base, const KestGeometry::KestAssembly& board,
                       const KestGeometry::KestMesh& model);

std::unique_ptr<DocuTableString> part_name_cell(const KestGeometry::KestPart& part, const QStringList& attribute_names);
std::unique_ptr<DocuTableImage> part_type_cell(KestGeometry::KestPartType type);
std::unique_ptr<DocuTableString> part_cti_cell(const KestGeometry::KestPart& part);

CtiRange board_cti_range(const KestGeometry::KestAssembly& board, const KestGeometry::KestMesh& model);
QString format_cti_range(const CtiRange& range);

// "part_<id>": only the component; "pcb_<index>": the board's components.
QString part_image(DocumentationImageGenerator& generator, const QuorlitexCore::VisibilityState& base, int part_id,
                   int component);
QString board_image(DocumentationImageGenerator& generator, const QuorlitexCore::VisibilityState& base,
                    const KestGeometry::KestAssembly& board);
std::unique_ptr<DocuTableImage> part_image_cell(DocumentationImageGenerator& generator,
                                                const QuorlitexCore::VisibilityState& base,
                                                const KestGeometry::KestPart& part);
std::unique_ptr<DocuTableImage> board_image_cell(DocumentationImageGenerator& generator,
                                                 const QuorlitexCore::VisibilityState& base,
                                                 const KestGeometry::KestAssembly& board);

}  // namespace quorlitex
