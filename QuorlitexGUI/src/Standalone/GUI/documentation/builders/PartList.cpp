/*
 * Builds the part table: grouped boards first, one entry each, then the remaining parts in the
 * order of the model's part list. The cell builders supply the text, icon and picture cells from
 * which part_row and board_row assemble an entry. The same options steer the header, the column
 * count and both row builders, so a new column must be added to all of them in the same position.
 * Pictures are rendered from a copy of the base visibility state in which just the wanted
 * components are shown, so the caller's state stays unchanged from one entry to the next.
 */
#include "QuorlitexGUI/src/Standalone/GUI/documentation/builders/PartList.h"

#include <algorithm>
#include <climits>
#include <set>

#include "KestGeometry/src/Core/KestMesh.h"
#include "QuorlitexCore/src/View/VisibilityState.h"
#include "QuorlitexGUI/src/Standalone/GUI/documentation/DocuImageGenerator.h"
#include "QuorlitexGUI/src/Standalone/GUI/documentation/DocuIndicators.h"
#include "foundation/math/IndexRange.h"
#include "foundation/text/QtText.h"
#include "foundation/text/TextUtils.h"

namespace quorlitex {

namespace {

constexpr int kIconWidth = 12;
constexpr int kPictureWidth = 70;
// The two box widths are set only on cells that grow beyond their basic text: names with
// attributes and CTI values with a surface line.
constexpr int kAttributeBoxWidth = 45;
constexpr int kCtiBoxWidth = 25;

std::unique_ptr<DocuTableString> part_list_text(const QString& text) {
  return make_session_text_cell(text);
}

// The image here is a fixed path, not a picture rendered by the generator as in the picture cells.
std::unique_ptr<DocuTableImage> type_icon_cell(const QString& caption, const QString& image) {
  auto cell = std::make_unique<DocuTableImage>(kIconWidth, QString(), false);
  cell->set_caption(caption, true);
  cell->set_verbatim(true);
  cell->images() << image;
  return cell;
}

// The values 5 to 9 are the ones part_type_cell labels as ECAD or ECAD Component. Type 4 (Convex)
// is outside and keeps its own row when boards are grouped.
bool is_board_part_type(KestGeometry::KestPartType type) {
  const int value = static_cast<int>(type);
  return value >= 5 && value <= 9;
}

// The picture cell as a row of its own: spanning the table, foldable.
std::unique_ptr<DocuTableImage> as_picture_row(std::unique_ptr<DocuTableImage> cell, int columns) {
  // Replaces the fixed picture width the cell was made with. The cell is the only one in its row,
  // so it has to span all columns.
  cell->set_width(-1);
  cell->set_column_span(columns);
  cell->set_foldable(true);
  return cell;
}

}  // namespace

// The order name, type, CTI, image must match the cells pushed by part_row and board_row.
DocuTableRow part_list_table_header(const PartListOptions& options) {
  DocuTableRow row;
  row.push_back(part_list_text(QStringLiteral("Name")));
  if (options.include_types) row.push_back(part_list_text(QStringLiteral("Type")));
  row.push_back(part_list_text(QStringLiteral("CTI Value")));
  if (options.include_images) row.push_back(part_list_text(QStringLiteral("Image")));
  return row;
}

// Attributes appear in the order of the chosen names, not in that of the part. A part "Cover" with
// Material = PA66 gives "Cover", then an indented "Material:", then "PA66" indented twice. Chosen
// names the part lacks add nothing.
std::unique_ptr<DocuTableString> part_name_cell(const KestGeometry::KestPart& part, const QStringList& attribute_names) {
  QString text = QString::fromStdString(part.name);
  bool any = false;
  for (const QString& name : attribute_names) {
    const std::wstring wanted = KestUtil::from_qstring(name);
    for (const KestGeometry::PartAttribute& attribute : part.attributes) {
      // An empty value is passed over without ending the search, so a later attribute with the
      // same key and a value can still be shown.
      if (attribute.value.empty() || !KestUtil::equals(attribute.key, wanted, false)) continue;
      text += QStringLiteral("\n\t") + KestUtil::to_qstring(attribute.key) + QStringLiteral(":\n\t\t") +
              KestUtil::to_qstring(attribute.value);
      any = true;
      // Only the first filled match per chosen name is shown, even if the key occurs again.
      break;
    }
  }
  auto cell = part_list_text(text);
  if (any) cell->set_box_width(kAttributeBoxWidth);
  return cell;
}

// Switches on the number behind the enum; a value without a case gets "Unknown" with the default
// part's icon.
std::unique_ptr<DocuTableImage> part_type_cell(KestGeometry::KestPartType type) {
  switch (static_cast<int>(type)) {
    case 0: return type_icon_cell(QStringLiteral("Default"), QStringLiteral("layout/part_default.png"));
    case 1: return type_icon_cell(QStringLiteral("Rivet"), QStringLiteral("layout/part_rivet.png"));
    case 2: return type_icon_cell(QStringLiteral("Screw"), QStringLiteral("layout/part_screw.png"));
    case 3: return type_icon_cell(QStringLiteral("Spring"), QStringLiteral("layout/part_spring.png"));
    case 4: return type_icon_cell(QStringLiteral("Convex"), QStringLiteral("layout/part_convex.png"));
    case 5:
    case 7:
    case 8:
    case 9: return type_icon_cell(QStringLiteral("ECAD"), QStringLiteral("layout/part_ecad.png"));
    case 6: return type_icon_cell(QStringLiteral("ECAD Component"), QStringLiteral("layout/part_ecad_component.png"));
    default: return type_icon_cell(QStringLiteral("Unknown"), QStringLiteral("layout/part_default.png"));
  }
}

// The part's tag holds its CTI value: negative is undefined, 0 conductive, above 0 a value to
// format. A second line covers surfaces that deviate from it. With tag 175 and surface values 175,
// 600, 250 and -1, the line gives the range from 250 to 600.
std::unique_ptr<DocuTableString> part_cti_cell(const KestGeometry::KestPart& part) {
  const int own = part.tag;
  QString text = own < 0 ? QStringLiteral("Undefined") : own == 0 ? QStringLiteral("Conductive") : format_cti(own);
  int lowest = INT_MAX;
  int highest = INT_MIN;
  for (const KestGeometry::BrepSurfaceData& surface : part.mesh.m_surfaces) {
    const int value = surface.attribute;
    // Negative surface values and those equal to the part's own add no information. A surface
    // value of 0 does count here, unlike in board_cti_range.
    if (value < 0 || value == own) continue;
    lowest = std::min(lowest, value);
    highest = std::max(highest, value);
  }
  auto cell = part_list_text(text);
  // lowest still at its start value means no surface deviates, so the cell keeps its single line
  // and default width.
  if (lowest == INT_MAX) return cell;
  if (lowest == highest)
    text += QStringLiteral("\nSurfaces: ") + format_cti(lowest);
  else
    text += QStringLiteral("\nSurf.: ") + format_cti(lowest) + QStringLiteral(" - ") + format_cti(highest);
  // The cell was created before the surface line was appended, so the longer text has to be set
  // again.
  cell->set_text(text);
  cell->set_box_width(kCtiBoxWidth);
  return cell;
}

// The start values make the first accepted value both lowest and highest, and they remain as the
// mark for "none". A part with tag 175 and surfaces 0, 600 and -1 gives (175, 600).
CtiRange board_cti_range(const KestGeometry::KestAssembly& board, const KestGeometry::KestMesh& model) {
  CtiRange range{INT_MAX, -1};
  const auto take = [&range](int value) {
    // Leaves out conductive (0) and undefined (negative) entries, which would otherwise pull the
    // lower end down.
    if (value <= 0) return;
    range.first = std::min(range.first, value);
    range.second = std::max(range.second, value);
  };
  for (const int index : board.part_indices()) {
    // The range test must come first, since the index is used for the exclusion query and then to
    // access the part list.
    if (!KestUtil::in_range(index, model.m_parts.size()) || model.are_all_part_components_excluded(index)) continue;
    const KestGeometry::KestPart& part = model.m_parts[static_cast<std::size_t>(index)];
    take(part.tag);
    for (const KestGeometry::BrepSurfaceData& surface : part.mesh.m_surfaces) take(surface.attribute);
  }
  return range;
}

// Tests the "none" mark first, so that INT_MAX is not printed as a CTI value. Equal ends give one
// value instead of a range.
QString format_cti_range(const CtiRange& range) {
  if (range.first == INT_MAX) return QStringLiteral("-");
  if (range.first == range.second) return format_cti(range.first);
  return format_cti(range.first) + QStringLiteral(" - ") + format_cti(range.second);
}

QString part_image(DocumentationImageGenerator& generator, const QuorlitexCore::VisibilityState& base, int part_id,
                   int component) {
  QuorlitexCore::VisibilityState state = base;
  state.hide_all_components();
  // An index outside the state's components, such as the -1 for a part without components, leaves
  // all of them hidden.
  if (KestUtil::in_range(component, state.components.size()))
    state.set_component_visible(static_cast<std::size_t>(component), true);
  return generator.render_entity_image(state, ComponentsOnly, {component},
                                       QStringLiteral("part_") + QString::number(part_id));
}

QString board_image(DocumentationImageGenerator& generator, const QuorlitexCore::VisibilityState& base,
                    const KestGeometry::KestAssembly& board) {
  QuorlitexCore::VisibilityState state = base;
  state.hide_all_components();
  for (const int component : board.component_indices())
    if (KestUtil::in_range(component, state.components.size()))
      state.set_component_visible(static_cast<std::size_t>(component), true);
  // The component list is empty because the visibility set above already selects what is drawn;
  // part_image instead names its component explicitly.
  return generator.render_entity_image(state, CurrentVisibility, {},
                                       QStringLiteral("pcb_") + QString::number(board.index()));
}

std::unique_ptr<DocuTableImage> part_image_cell(DocumentationImageGenerator& generator,
                                                const QuorlitexCore::VisibilityState& base,
                                                const KestGeometry::KestPart& part) {
  auto cell = std::make_unique<DocuTableImage>(kPictureWidth, QString(), false);
  // The first component stands for the whole part in the picture.
  const int component = part.component_indices.empty() ? -1 : part.component_indices.front();
  cell->images() << part_image(generator, base, part.id, component);
  return cell;
}

std::unique_ptr<DocuTableImage> board_image_cell(DocumentationImageGenerator& generator,
                                                 const QuorlitexCore::VisibilityState& base,
                                                 const KestGeometry::KestAssembly& board) {
  auto cell = std::make_unique<DocuTableImage>(kPictureWidth, QString(), false);
  cell->images() << board_image(generator, base, board);
  return cell;
}

DocuTableRow part_row(const PartListOptions& options, DocumentationImageGenerator& generator,
                      const QuorlitexCore::VisibilityState& base, const QStringList& attribute_names,
                      const KestGeometry::KestPart& part) {
  DocuTableRow row;
  row.push_back(part_name_cell(part, attribute_names));
  if (options.include_types) row.push_back(part_type_cell(part.type));
  row.push_back(part_cti_cell(part));
  if (options.include_images) {
    // The foldable case puts just a toggle in this column. make_part_list_table then adds the
    // picture as the next row, so both places must test the same option.
    if (options.foldable_images)
      row.push_back(make_fold_tag_cell());
    else
      row.push_back(part_image_cell(generator, base, part));
  }
  return row;
}

DocuTableRow board_row(const PartListOptions& options, DocumentationImageGenerator& generator,
                       const QuorlitexCore::VisibilityState& base, const KestGeometry::KestAssembly& board,
                       const KestGeometry::KestMesh& model) {
  DocuTableRow row;
  row.push_back(part_list_text(QString::fromStdString(board.name())));
  // A board has no part type of its own, so the cell is fixed to the ECAD icon that its board
  // parts would mostly show.
  if (options.include_types) row.push_back(type_icon_cell(QStringLiteral("ECAD"), QStringLiteral("layout/part_ecad.png")));
  row.push_back(part_list_text(format_cti_range(board_cti_range(board, model))));
  if (options.include_images) {
    if (options.foldable_images)
      row.push_back(make_fold_tag_cell());
    else
      row.push_back(board_image_cell(generator, base, board));
  }
  return row;
}

std::unique_ptr<DocuTable> make_part_list_table(const PartListOptions& options, DocumentationImageGenerator& generator,
                                                const QuorlitexCore::VisibilityState& base,
                                                const KestGeometry::KestMesh& model) {
  // Name and CTI are always present, so the count runs from 2 to 4. It also serves as the span of
  // the picture rows.
  const int columns = 2 + (options.include_types ? 1 : 0) + (options.include_images ? 1 : 0);
  auto table = std::make_unique<DocuTable>(columns, QString(), DocuRole::None);
  table->set_use_header(true);
  table->set_table_alignment(0);
  table->set_stretched_columns({0});
  table->set_cell_alignment(0);
  table->add_row(part_list_table_header(options));

  // Picture rows only where the "Image" column holds their fold toggles.
  const bool pictures_fold = options.include_images && options.foldable_images;
  QStringList attribute_names;
  // Without a selection the list stays empty and part_name_cell shows the bare name.
  if (options.attribute_selection) options.attribute_selection->checked_names(attribute_names);

  if (options.group_boards) {
    for (const KestGeometry::KestAssembly& board : model.m_assemblies) {
      // Assemblies without an ECAD child get no entry here; their parts are handled by the loop
      // below like other parts. The part selection is not consulted for boards.
      if (!board.has_ecad_child_component(model)) continue;
      table->add_row(board_row(options, generator, base, board, model));
      // Must directly follow the entry's own row, which holds the toggle for this picture.
      if (pictures_fold) table->add_row(as_picture_row(board_image_cell(generator, base, board), columns));
    }
  }
  for (std::size_t i = 0; i < model.m_parts.size(); ++i) {
    const KestGeometry::KestPart& part = model.m_parts[i];
    const int index = static_cast<int>(i);
    // Decided by type alone, so with grouping on a board part is left out even if the user
    // selected it.
    if (options.group_boards && is_board_part_type(part.type)) continue;
    if (model.are_all_part_components_excluded(index)) continue;
    // The selection is asked by position in the model's part list, not by the part's id, which is
    // used to name its picture.
    if (options.part_selection && !options.part_selection->is_part_selected(index)) continue;
    table->add_row(part_row(options, generator, base, attribute_names, part));
    if (pictures_fold) table->add_row(as_picture_row(part_image_cell(generator, base, part), columns));
  }
  return table;
}

std::unique_ptr<DocuGroup> build_part_list_section(const PartListOptions& options, DocumentationImageGenerator& generator,
                                                   const QuorlitexCore::VisibilityState& base,
                                                   const KestGeometry::KestMesh& model, FileDialog* file_dialog) {
  // The section title comes from the options; the table is its only content here.
  std::unique_ptr<DocuGroup> group = make_named_group(file_dialog, KestUtil::to_qstring(options.name));
  group->append(make_part_list_table(options, generator, base, model));
  return group;
}

}  // namespace quorlitex
