/*
 * Turns evaluation results into what the report tables print: indicator icons with their texts,
 * required distances, formatted quantities and cells for voltage kinds and fold markers. Flags for
 * a context come from the net_pair_indicator_flags functions and are mapped to an icon and text by
 * violation_indicator_icon_and_text, while path_indicator_icon does this for a single path with a
 * different order of precedence. Requirements are looked up in the context a path belongs to and
 * reach the page through requirement_text. The functions keep no state, and icons are returned as
 * references into the layout folder.
 */
#include "QuorlitexGUI/src/Standalone/GUI/documentation/DocuIndicators.h"

#include <QLocale>

#include "QuorlitexCore/src/Results/PairViolations.h"
#include "QuorlitexGUI/src/Standalone/GUI/analysis/ElectricEntityFormat.h"
#include "QuorlitexGUI/src/Standalone/GUI/documentation/DocuElements.h"
#include "QuorlitexGUI/src/Standalone/GUI/documentation/DocuTable.h"
#include "electrics/src/Entities/ElectricEntity.h"
#include "electrics/src/Materials/MaterialGroups.h"
#include "electrics/src/Requirements/Context.h"

namespace quorlitex {
namespace {

bool has_bit(int flags, int bit) { return (flags & bit) != 0; }

QString layout_png(const QString& name) { return QStringLiteral("layout/") + name + QStringLiteral(".png"); }

// The result points into the caller's vector and is valid only as long as that vector is
// unchanged. Null means that no context has the uid stored in the path.
const KestElectrics::Context* context_of(const QuorlitexCore::PathResult& path,
                                         const std::vector<KestElectrics::Context>& contexts) {
  for (const KestElectrics::Context& context : contexts)
    if (context.uid() == static_cast<KestElectrics::ContextUid>(path.details.value)) return &context;
  return nullptr;
}

// The rule value index of the path kind; none for another kind.
std::optional<int> value_index_of(const QuorlitexCore::PathResult& path) {
  switch (path.details.context) {
    case QuorlitexCore::kPathInner: return KestElectrics::Context::EcadInner;
    case QuorlitexCore::kPathOuter: return KestElectrics::Context::EcadOuter;
    case QuorlitexCore::kPathCreepage:
      // Creepage has one rule value per CTI class, stored one after another from CreepageI, so the
      // class number serves as offset. The order of the classes and of these indices must stay in
      // step.
      return KestElectrics::Context::CreepageI +
             static_cast<int>(KestElectrics::cti_class_of_optional_value(path.details.optional_value));
    case QuorlitexCore::kPathClearance: return KestElectrics::Context::Clearance;
    default: return std::nullopt;
  }
}

}  // namespace

// Cells with exactly this text act as fold markers. Writer and reader share the constant through
// make_fold_tag_cell and is_fold_tag.
const QString fold_tag = QStringLiteral("HTML_Foldable_Tag");

// Works on the bare icon name, so it must run before layout_png adds folder and extension:
// "indicator_ok" becomes "indicator_ok_changed" and the text gains " (paths are tagged as Ok)".
void append_tag_note(int flags, std::pair<QString, QString>& pair) {
  if (!has_bit(flags, kIndicatorTagChanged)) return;
  pair.first += QStringLiteral("_changed");
  pair.second += QStringLiteral(" (paths are tagged as ") +
                 (has_bit(flags, kIndicatorMajor) ? QStringLiteral("Major") : QStringLiteral("Ok")) +
                 QStringLiteral(")");
}

std::pair<QString, QString> violation_indicator_icon_and_text(int flags, bool minor_as_violation) {
  // Compares the whole value: only when nothing else is set is there no result at all. Together
  // with other flags the bit merely adds a suffix to the icon further down.
  if (flags == kIndicatorUncomputed)
    return {layout_png(QStringLiteral("indicator_uncomputed")), QStringLiteral("No computation available!")};
  std::pair<QString, QString> result;
  bool note = true;
  // The first match wins, so the order is the precedence: a major violation hides everything else,
  // and "not required" comes before ok.
  if (has_bit(flags, kIndicatorMajor)) {
    result = {QStringLiteral("indicator_major"), QStringLiteral("Violations found!")};
  } else if (has_bit(flags, kIndicatorNotRequired)) {
    result = {QStringLiteral("indicator_not_required"), QStringLiteral("No computation required")};
    // With minor_as_violation off, minor and galop findings are reported as ok here and the
    // branches below are not reached.
    note = false;
  } else if (has_bit(flags, kIndicatorOk) || !minor_as_violation) {
    result = {QStringLiteral("indicator_ok"), QStringLiteral("No violations found")};
  } else if (has_bit(flags, kIndicatorMinor)) {
    result = {QStringLiteral("indicator_minor"), QStringLiteral("Minor violation found!")};
  } else if (has_bit(flags, kIndicatorGalop)) {
    result = {QStringLiteral("indicator_galop"), QStringLiteral("No violations found")};
    // The hint about the shortest path and the tag note exclude each other: a changed tag keeps
    // the plain text and gets the note instead.
    if (!has_bit(flags, kIndicatorTagChanged)) {
      result.second += QStringLiteral(" (shortest path available)");
      note = false;
    }
  } else {
    result = {QStringLiteral("indicator_uncomputed"), QStringLiteral("No computation available!")};
    note = false;
  }
  if (note) append_tag_note(flags, result);
  // Marks a result that covers only part of the computations, for example major plus uncomputed
  // gives layout/indicator_major_uncomputed.png. The suffix follows a possible "_changed", so the
  // image names must use that order.
  if (has_bit(flags, kIndicatorUncomputed)) result.first += QStringLiteral("_uncomputed");
  result.first = layout_png(result.first);
  return result;
}

QString path_indicator_icon(int flags, bool minor_as_violation) {
  // The user's tag outranks the computed result here: a major path tagged ok gets the changed ok
  // icon. A galop path is left out and falls through to the checks below.
  if (has_bit(flags, kIndicatorTagOk) && !has_bit(flags, kIndicatorGalop))
    return layout_png(QStringLiteral("indicator_ok_changed"));
  // Tested before the major tag, so a path that is major by computation shows the plain icon, and
  // "_changed" appears only where the tag made it major.
  if (has_bit(flags, kIndicatorMajor)) return layout_png(QStringLiteral("indicator_major"));
  if (has_bit(flags, kIndicatorTagMajor)) return layout_png(QStringLiteral("indicator_major_changed"));
  if (has_bit(flags, kIndicatorGalop))
    return layout_png(minor_as_violation ? QStringLiteral("indicator_galop") : QStringLiteral("indicator_ok"));
  if (has_bit(flags, kIndicatorMinor))
    return layout_png(minor_as_violation ? QStringLiteral("indicator_minor") : QStringLiteral("indicator_ok"));
  if (has_bit(flags, kIndicatorOk)) return layout_png(QStringLiteral("indicator_ok"));
  return layout_png(QStringLiteral("indicator_uncomputed"));
}

QString tag_icon(int tag) {
  QString word = QStringLiteral("none");
  // Compares for equality, not by bit, so pass a single tag value; a combination of flags ends up
  // as "none".
  if (tag == kIndicatorTagOk) word = QStringLiteral("ok");
  else if (tag == kIndicatorTagMajor) word = QStringLiteral("major");
  else if (tag == kIndicatorTagClarification) word = QStringLiteral("clarification");
  return QStringLiteral("layout/tag_") + word + QStringLiteral(".png");
}

double required_distance(const QuorlitexCore::EvaluatedPathResult& entry,
                         const std::vector<KestElectrics::Context>& contexts, AltitudeFactor altitude) {
  if (entry.path == nullptr) return 0.0;
  const QuorlitexCore::PathResult& path = *entry.path;
  const KestElectrics::Context* context = context_of(path, contexts);
  const std::optional<int> index = value_index_of(path);
  // Zero stands for "no requirement found" as well as for a rule value of zero; callers cannot
  // tell them apart from the number.
  if (context == nullptr || !index) return 0.0;
  double value = 0.0;
  try {
    // The rule is looked up for the two entities the path was evaluated for, in the order in which
    // the path stores their ids.
    value = context->value(*index, path.evaluation_ids[0], path.evaluation_ids[1]);
  } catch (const std::out_of_range&) {
    return 0.0;  // the pair is not in the context
  }
  // The altitude correction applies to clearance only: with a factor of 1.25, a rule value of 4 mm
  // becomes 5 mm, while creepage and the inner and outer distances stay as they are.
  if (path.details.context == QuorlitexCore::kPathClearance && altitude.present) value *= altitude.factor;
  return value;
}

QString requirement_text(const QuorlitexCore::EvaluatedPathResult& entry,
                         const std::vector<KestElectrics::Context>& contexts, AltitudeFactor altitude) {
  // The distance is printed even without a path, as "0 mm". A creepage path adds its CTI and
  // groove width, for example "4 mm (CTI 600), 1 mm G.W.".
  QString text = format_distance(required_distance(entry, contexts, altitude));
  if (entry.path == nullptr) return text;
  const QuorlitexCore::PathResult& path = *entry.path;
  switch (path.details.context) {
    case QuorlitexCore::kPathCreepage:
      if (path.details.optional_value)
        text += QStringLiteral(" (CTI ") + QLocale().toString(*path.details.optional_value) + QStringLiteral(")");
      else
        text += QStringLiteral(" (no CTI available)");
      text += QStringLiteral(", ") + format_distance(path.path.groove_width) + QStringLiteral(" G.W.");
      break;
    case QuorlitexCore::kPathInner: text += QStringLiteral(" (Inner)"); break;
    case QuorlitexCore::kPathOuter: text += QStringLiteral(" (Outer)"); break;
    default: break;
  }
  return text;
}

// Prints six significant digits with the separators of the default locale: 12.3456789 becomes
// 12.3457 mm with a decimal point. Very large or small values switch to exponent notation.
QString format_distance(double mm) { return QLocale().toString(mm, 'g', 6) + QStringLiteral(" mm"); }

QString format_length(double mm) { return FormatNumber(mm, kFormatWithUnit | kFormatCut); }

// Altitudes below sea level keep their sign rather than wrapping around.
QString format_altitude(int metres) {
  return (metres >= 0 ? QLocale().toString(static_cast<uint>(metres)) : QLocale().toString(metres)) +
         QStringLiteral(" m");
}

QString format_cti(std::optional<int> cti) {
  // Only a missing value gives the text; a CTI of 0 is printed as a number.
  return cti ? QLocale().toString(*cti) : QStringLiteral("no CTI available");
}

QString format_tolerance(double value, bool percent) {
  return QLocale().toString(value, 'g', 6) + (percent ? QStringLiteral(" %") : QStringLiteral(" mm"));
}

QString format_entity_voltages(const KestElectrics::ElectricEntity& entity) {
  const double minimum = entity.min_voltage();
  const double rated = entity.rated_voltage();
  const double maximum = entity.max_voltage();
  QString text = FormatVoltage(rated);
  // Prints minimum / rated / maximum and leaves out a limit that equals the rated value: 10, 12
  // and 12 give two entries, and three equal values give one. The comparison is exact, so limits
  // that differ only slightly still appear.
  if (minimum != rated) text = FormatVoltage(minimum) + QStringLiteral(" / ") + text;
  if (maximum != rated) text += QStringLiteral(" / ") + FormatVoltage(maximum);
  return text;
}

// The flag is matched as a whole value, so an unknown value or a combination counts as
// potential-free.
VoltageKind voltage_kind_of(std::uint8_t type_flag) {
  switch (type_flag) {
    case KestElectrics::Potential: return VoltageKind::Potential;
    case KestElectrics::PotentialFloating: return VoltageKind::PotentialFloating;
    case KestElectrics::Grounded: return VoltageKind::Grounded;
    case KestElectrics::TouchablePotentialFree: return VoltageKind::Touchable;
    default: return VoltageKind::PotentialFree;
  }
}

// make_voltage_kind_cell builds the image path from this word, such as
// layout/voltage_grounded.png, so a change here needs a matching file in the layout folder.
QString voltage_kind_icon_name(VoltageKind kind) {
  switch (kind) {
    case VoltageKind::Potential: return QStringLiteral("potential");
    case VoltageKind::PotentialFloating: return QStringLiteral("potential_floating");
    case VoltageKind::Grounded: return QStringLiteral("grounded");
    case VoltageKind::Touchable: return QStringLiteral("touchable");
    default: return QStringLiteral("potentialfree");
  }
}

QString voltage_kind_caption(VoltageKind kind) {
  switch (kind) {
    case VoltageKind::Potential: return QStringLiteral("Potential");
    case VoltageKind::PotentialFloating: return QStringLiteral("Potential-Floating");
    case VoltageKind::Grounded: return QStringLiteral("Grounded");
    case VoltageKind::Touchable: return QStringLiteral("Touchable Potential-free");
    default: return QStringLiteral("Potential-free");
  }
}

std::unique_ptr<DocuTableImage> make_voltage_kind_cell(VoltageKind kind) {
  auto cell = std::make_unique<DocuTableImage>(8, QString(), false);
  cell->images().append(layout_png(QStringLiteral("voltage_") + voltage_kind_icon_name(kind)));
  cell->set_caption(voltage_kind_caption(kind));
  return cell;
}

std::unique_ptr<DocuTableString> make_fold_tag_cell() {
  return std::make_unique<DocuTableString>(QString(fold_tag), QString(), false);
}

// Comparing the sizes first rejects most ordinary cell texts without looking at their characters.
bool is_fold_tag(const QString& text) { return text.size() == fold_tag.size() && text == fold_tag; }

// Evaluates the rows from the session and its options. The overload below judges the same rows
// against path results the caller has already evaluated and filtered, so its indicator agrees with
// the paths listed in the report.
int net_pair_indicator_flags(const QuorlitexCore::Session& session, const QuorlitexCore::OptionsAccess& options,
                             const QuorlitexCore::WorkflowSelection& selection, int family) {
  return QuorlitexCore::evaluate_net_pair_rows(session, options,
                                               QuorlitexCore::collect_context_net_pairs(session, selection, family));
}

int net_pair_indicator_flags(const QuorlitexCore::Session& session, const QuorlitexCore::WorkflowSelection& selection,
                             int family, const std::vector<QuorlitexCore::EvaluatedPathResult>& filtered) {
  // Each row contributes one value. A row with no limit, tolerance band or galop has nothing to be
  // checked against and is entered as "no requirement" without an evaluation.
  std::vector<QuorlitexCore::ViolationIndicator> values;
  for (const QuorlitexCore::NetPairRow& row : QuorlitexCore::collect_context_net_pairs(session, selection, family)) {
    // Every row of the selection asks for the selection's own paths.
    if (!row.has_limit && !row.has_tolerance_band && !row.has_galop)
      values.push_back(QuorlitexCore::kViolationNoRequirement);
    else
      values.push_back(QuorlitexCore::evaluate_net_pair_row(row, filtered));
  }
  return QuorlitexCore::aggregate_violations(values);
}

std::unique_ptr<DocuGroup> make_named_group(FileDialog* file_dialog, const QString& name) {
  return std::make_unique<DocuGroup>(file_dialog, name, DocuRole::None);
}

}  // namespace quorlitex
