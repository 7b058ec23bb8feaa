/*
 * Feeds the results table from the session view's path list. refresh() walks that list once and
 * caches, by row number, the texts and numeric keys that data() and sort_less() read later. The
 * path entries themselves are fetched from the session through entry(), so caches and entries
 * match only if refresh() runs after the list changes. Id, length, severity and requirement texts
 * are made on first use by text() and format_row(), the rest during refresh(). Selection runs the
 * other way: update_selection() stores chosen paths in the session, and selected_indexes() turns
 * them back into cells.
 */
#include "QuorlitexGUI/src/Standalone/GUI/results/PathsModel.h"

#include <QIcon>
#include <QLocale>

#include <algorithm>
#include <cmath>
#include <optional>
#include <exception>
#include <limits>
#include <map>
#include <set>
#include <unordered_map>
#include <utility>
#include <variant>

#include "QuorlitexCore/src/Results/PathLists.h"
#include "QuorlitexCore/src/Results/PathOrder.h"
#include "QuorlitexCore/src/Results/PathParts.h"
#include "QuorlitexCore/src/Session/ActiveSession.h"
#include "QuorlitexCore/src/Session/Session.h"
#include "electrics/src/Domains/Domain.h"
#include "QuorlitexGUI/src/Standalone/GUI/analysis/ElectricEntityFormat.h"
#include "QuorlitexGUI/src/Standalone/GUI/qt/QtResources.h"
#include "QuorlitexGUI/src/Standalone/GUI/results/ResultTexts.h"
#include "foundation/logging/Logger.h"

namespace quorlitex {

namespace {

using QuorlitexCore::EvaluatedPathResult;
using QuorlitexCore::PathResult;

constexpr wchar_t kChannel[] = L"Quorlitex";
constexpr int kSortRole = Qt::UserRole;

// The view's configuration selection, resolved once for many paths.
struct RequirementScope {
  // Declared before resolved, whose initialiser reads it: members are set up in declaration order.
  QuorlitexCore::WorkflowSelection selection;
  QuorlitexCore::ResolvedSelection resolved;

  explicit RequirementScope(const QuorlitexCore::Session& session)
      : selection(session.m_session_view.get_config_selection()), resolved(session.resolve_selection(selection)) {}

  // The effective requirement of the path; none when it cannot be evaluated.
  std::optional<double> of(const PathResult& path, const QuorlitexCore::Session& session) const {
    if (!resolved.domain || !resolved.config) return std::nullopt;
    try {
      const QuorlitexCore::PathRequirement r = QuorlitexCore::path_requirement(
          session, resolved.domain->electric_nets_const(), path, *resolved.config, selection.altitude_index);
      // The correction applies only when the requirement has both an altitude row and a
      // correction; otherwise the value stays as it is. A value of 8.0 with a factor of 1.25 gives
      // 10.0.
      double factor = 1.0;
      if (r.altitude_row && r.altitude_correction) factor = r.altitude_correction->factor(r.altitude_row);
      return r.value * factor;
    } catch (const std::exception&) {
      // One path that cannot be evaluated counts as having no requirement, so refresh() goes on
      // with the remaining rows.
      return std::nullopt;
    }
  }
};

// The order of the tests decides when several flags are set. An Ok tag is tested before a major
// violation and gives 1, unless the Galop flag is set too: Ok with Galop gives 2, Ok with Galop
// and Major 4. Flags matching no test give 0.
int violation_rank(int flags) {
  if ((flags & QuorlitexCore::kTagOk) && !(flags & QuorlitexCore::kViolationGalop)) return 1;
  if (flags & QuorlitexCore::kTagViolation) return 5;
  if (flags & QuorlitexCore::kViolationMajor) return 4;
  if (flags & QuorlitexCore::kViolationMinor) return 3;
  if (flags & QuorlitexCore::kViolationGalop) return 2;
  return 0;
}

int tag_rank(int tag) {
  switch (tag) {
    case QuorlitexCore::kTagViolation: return 3;
    case QuorlitexCore::kTagUnknown: return 2;
    case QuorlitexCore::kTagOk: return 1;
    default: return 0;
  }
}

// A stretch through air is a clearance or, for other kinds, a jump; a creepage stretch names its
// material group, left blank when it has no CTI class. The tabs separate the label from the length
// that segments_tooltip() appends.
QString segment_label(const QuorlitexCore::PathInsulatingPart& part) {
  if (part.through_air) {
    return part.kind == QuorlitexCore::kPathClearance ? QStringLiteral("Clearance:\t\t") : QStringLiteral("Jump:\t\t\t");
  }
  if (part.kind == QuorlitexCore::kPathCreepage) {
    return QStringLiteral("Mat. group ") + (part.has_cti ? cti_class_text(part.cti_class) : QString()) +
           QStringLiteral(":\t\t");
  }
  return QString::fromStdString(QuorlitexCore::path_context_type_name(part.kind)) + QStringLiteral(": \t\t\t");
}

}  // namespace

// Both arguments are kept by reference and must outlive the model. The table has no rows until
// refresh() has run.
PathsModel::PathsModel(const QtResources& resources, QuorlitexCore::ActiveSession& session)
    : m_resources(resources), m_session(session) {}

QString PathsModel::column_title(int column) {
  switch (column) {
    case kViolationColumn: return QStringLiteral("Violation Indicator");
    case kTagColumn: return QStringLiteral("Tag");
    case kIdColumn: return QStringLiteral("Id");
    case kLengthColumn: return QStringLiteral("Length (mm)");
    case kSeverityColumn: return QStringLiteral("Violation Severity");
    case kTypeColumn: return QStringLiteral("Path Type");
    case kSourceColumn: return QStringLiteral("Source");
    case kIntermediatesColumn: return QStringLiteral("Intermediates");
    case kTargetColumn: return QStringLiteral("Target");
    case kRequirementColumn: return QStringLiteral("Requirement (mm)");
    default: return {};
  }
}

int PathsModel::rowCount(const QModelIndex& parent) const {
  // Counts the cached rows, not the session's, so the count changes only in refresh(). A valid
  // parent has no children, as the table is flat.
  return parent.isValid() ? 0 : static_cast<int>(m_texts[kIdColumn].size());
}

int PathsModel::columnCount(const QModelIndex&) const { return kColumnCount; }

// Null for a row outside the session's current list and for an entry without a path. The result
// points into that list, so it must not be kept across a change of the list.
const EvaluatedPathResult* PathsModel::entry(int row) const {
  const auto& paths = m_session.read().m_session_view.get_paths();
  if (row < 0 || static_cast<std::size_t>(row) >= paths.size() || !paths[static_cast<std::size_t>(row)].path) {
    return nullptr;
  }
  return &paths[static_cast<std::size_t>(row)];
}

// Tells whether the path is shown from its second entity to its first, to fit the source and
// target filters. With sources {7} and targets {9}, a path stored as 9 to 7 is turned round, while
// one stored as 7 to 9 stays. With only one filter set, the path is turned if just the opposite
// end matches it.
bool PathsModel::reversed(const PathResult& path) const {
  const auto& spec = m_session.read().m_path_filter_state.specifications;
  const auto& s = spec.sources;
  const auto& t = spec.targets;
  const bool s_a = s.contains(path.first_entity), s_b = s.contains(path.second_entity);
  const bool t_a = t.contains(path.first_entity), t_b = t.contains(path.second_entity);
  if (s.empty() && t.empty()) return false;
  if (t.empty()) return !s_a && s_b;
  if (s.empty()) return !t_b && t_a;
  return !s_a && !t_b && (s_b || t_a);
}

QString PathsModel::entity_name(int id) const {
  try {
    return QString::fromStdWString(m_session.read().current_domain().electric_nets_const().entity(id).name());
  } catch (const std::exception&) {
    return {};
  }
}

void PathsModel::refresh() {
  const QuorlitexCore::Session& session = m_session.read();
  const auto& paths = session.m_session_view.get_paths();
  std::vector<std::uint32_t> ids;
  ids.reserve(paths.size());
  for (const EvaluatedPathResult& e : paths) ids.push_back(e.path ? e.path->path_id : PathResult::kNoPathId);
  // The order counts: the same ids in another order also mean a layout change.
  const bool changed = ids != m_ids;
  m_ids = std::move(ids);
  // Sent before the texts are resized, while rowCount() still gives the old number of rows.
  if (changed) Q_EMIT layoutAboutToBeChanged();

  for (std::size_t c = kIdColumn; c < kColumnCount; ++c) {
    if (formatted_lazily(c)) {
      m_texts[c].assign(paths.size(), QString());
    } else {
      m_texts[c].resize(paths.size());
    }
  }
  m_formatted.assign(paths.size(), false);
  m_keys.assign(paths.size(), Keys{});
  // One locale is held until the next refresh, since texts made later are compared with
  // m_touch_text and have to use the same decimal point.
  m_locale = QLocale();
  m_point = m_locale.decimalPoint();
  m_touch_text = FormatNumber(0.0, kFormatCut, m_point);
  // The type names, made once.
  std::map<QuorlitexCore::PathContext, QString> type_names;
  const auto type_name = [&](QuorlitexCore::PathContext type) -> const QString& {
    auto it = type_names.find(type);
    if (it == type_names.end()) {
      it = type_names.emplace(type, QString::fromStdString(QuorlitexCore::path_context_type_name(type))).first;
    }
    return it->second;
  };
  const RequirementScope scope(session);
  // The names, looked up once per entity: the rows share their texts.
  std::unordered_map<int, QString> names_by_id;
  // The returned references survive later insertions, because unordered_map does not move its
  // elements when it grows.
  const auto name_of = [&](int id) -> const QString& {
    auto it = names_by_id.find(id);
    if (it == names_by_id.end()) it = names_by_id.emplace(id, entity_name(id)).first;
    return it->second;
  };
  bool missing_requirement = false;
  for (std::size_t row = 0; row < paths.size(); ++row) {
    const PathResult* path = paths[row].path;
    for (std::size_t c = kIdColumn; c < kColumnCount; ++c) {
      if (!formatted_lazily(c)) m_texts[c][row].clear();
    }
    // The row stays blank, and its default keys, with has_path false, make format_row() skip it.
    if (!path) continue;
    Keys& keys = m_keys[row];
    keys.has_path = true;
    const double length = path->path.length;
    const std::optional<double> requirement = scope.of(*path, session);
    missing_requirement = missing_requirement || !requirement;
    keys.length = length;
    keys.type = path->details.context;
    keys.requirement = requirement.value_or(0.0);
    keys.has_requirement = requirement.has_value();
    // Severity is the requirement over the length: 8 mm required on a 5 mm path gives 1.6. A zero
    // length is not divided by; it counts as infinitely severe when something is required. Without
    // a requirement the severity is 0.
    keys.severity = requirement ? (length == 0.0 ? (*requirement > 0.0 ? std::numeric_limits<double>::infinity()
                                                                       : std::numeric_limits<double>::quiet_NaN())
                                                 : *requirement / length)
                                : 0.0;

    m_texts[kTypeColumn][row] = type_name(path->details.context);
    const bool swap = reversed(*path);
    m_texts[kSourceColumn][row] = name_of(swap ? path->second_entity : path->first_entity);
    m_texts[kTargetColumn][row] = name_of(swap ? path->first_entity : path->second_entity);
    const auto& nodes = path->details.conductors;
    // The first and last conductors are the path's ends and have their own columns. An entity met
    // again is left out: entities 4, 7, 9, 7, 2 give the names of 7 and 9.
    if (nodes.size() > 2) {
      std::set<int> seen;
      QStringList names;
      for (std::size_t i = 1; i + 1 < nodes.size(); ++i) {
        if (seen.insert(nodes[i].entity).second) names << name_of(nodes[i].entity);
      }
      m_texts[kIntermediatesColumn][row] = names.join(QStringLiteral(", "));
    }
  }
  if (missing_requirement) {
    KestUtil::get_logger()->log_warning(kChannel, L"Paths without a requirement under the current configuration");
  }
  if (changed) Q_EMIT layoutChanged();
}

// Makes the row's lazy texts on demand, which is why the caches are mutable. The row must be in
// range, as nothing is checked here, and the reference holds until the next refresh().
const QString& PathsModel::text(std::size_t column, std::size_t row) const {
  if (formatted_lazily(column) && !m_formatted[row]) format_row(row);
  return m_texts[column][row];
}

void PathsModel::format_row(std::size_t row) const {
  // Set first, so that a row without a path is not tried again on each call.
  m_formatted[row] = true;
  const Keys& keys = m_keys[row];
  if (!keys.has_path) return;
  const double length = keys.length;
  m_texts[kIdColumn][row] = QString::fromStdString(QuorlitexCore::format_path_id(m_ids[row]));
  const QString length_text = FormatNumber(length, kFormatCut, m_point);
  m_texts[kLengthColumn][row] = length_text;
  // A length too small to show, which gives the same text as 0.0, also reads as a touch. This test
  // comes first, so the division below never meets a zero length. A requirement of 8 on a length
  // of 5 reads 160.0%.
  if (length == 0.0 || length_text == m_touch_text) {
    m_texts[kSeverityColumn][row] = QStringLiteral("Touch");
  } else if (keys.has_requirement) {
    m_texts[kSeverityColumn][row] = m_locale.toString(keys.requirement / length * 100.0, 'f', 1) + QStringLiteral("%");
  }
  if (keys.has_requirement) m_texts[kRequirementColumn][row] = FormatNumber(keys.requirement, kFormatCut, m_point);
}

// Lists the path's stretches with their lengths, one per line, read from the end shown as source.
// The conductors at both ends are left out; those between are put in brackets. Paths of a product
// version below 3013 have no such text.
QString PathsModel::segments_tooltip(const EvaluatedPathResult& e) const {
  if (e.path->product_version.value < 3013) return {};
  const QuorlitexCore::Session& session = m_session.read();
  std::vector<QuorlitexCore::PathPart> parts =
      QuorlitexCore::build_path_parts(e, session, session.m_session_view.get_config_selection());
  if (reversed(*e.path)) std::reverse(parts.begin(), parts.end());
  QString text;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (const auto* part = std::get_if<QuorlitexCore::PathInsulatingPart>(&parts[i])) {
      text += segment_label(*part) + FormatNumberFixed(part->length, kFormatWithUnit) + QLatin1Char('\n');
    } else if (i != 0 && i + 1 != parts.size()) {
      text += QStringLiteral("(Intermediate: ") +
              FormatNumberFixed(std::get<QuorlitexCore::PathConductorPart>(parts[i]).length, kFormatWithUnit) +
              QStringLiteral(")\n");
    }
  }
  if (text.endsWith(QLatin1Char('\n'))) text.chop(1);
  return text;
}

// The caller must have checked that the row has a path, since the entry is used without a null
// test. The cell stands for the first node when it is the source of a path in stored order or the
// target of one turned round.
QString PathsModel::end_tooltip(int row, bool source) const {
  const EvaluatedPathResult* e = entry(row);
  const QString& name = m_texts[source ? kSourceColumn : kTargetColumn][static_cast<std::size_t>(row)];
  const auto& nodes = e->path->details.conductors;
  // A's end is the first node, B's the last.
  const bool at_a = source != reversed(*e->path);
  if (nodes.empty()) return name;
  const auto& node = at_a ? nodes.front() : nodes.back();
  if (!node.pcb_layer) return name;
  return name + QStringLiteral(" (") + QString::fromStdWString(*node.pcb_layer) + QStringLiteral(")");
}

QVariant PathsModel::data(const QModelIndex& index, int role) const {
  // This checks against the cached rows and entry() against the session's list, which can differ
  // in length until the next refresh.
  if (!index.isValid() || index.row() >= rowCount() || index.column() < 0 || index.column() >= kColumnCount) {
    return {};
  }
  const EvaluatedPathResult* e = entry(index.row());
  if (!e) return {};
  const auto row = static_cast<std::size_t>(index.row());
  const int column = index.column();
  // Qt does not support exceptions passing through its event handling, so a failure is logged and
  // the cell stays empty.
  try {
    switch (role) {
      case Qt::DisplayRole:
        if (column >= kIdColumn) return text(static_cast<std::size_t>(column), row);
        return {};
      case Qt::DecorationRole:
        if (column == kViolationColumn) return get_violation_icon(m_resources, violation_icon_code(e->evaluation));
        if (column == kTagColumn && e->path->user_tag != QuorlitexCore::kViolationNone) {
          return get_user_tag_hint_icon(m_resources, e->path->user_tag);
        }
        return {};
      case Qt::ToolTipRole:
        if (column == kLengthColumn) return segments_tooltip(*e);
        if (column == kSourceColumn) return end_tooltip(index.row(), true);
        if (column == kTargetColumn) return end_tooltip(index.row(), false);
        if (column == kRequirementColumn) return get_requirements_tooltip(*e, m_session.read());
        return {};
      case kSortRole:
        switch (column) {
          case kViolationColumn:
            return QVariant::fromValue(std::pair<int, double>(violation_rank(e->evaluation), m_keys[row].severity));
          case kTagColumn: return tag_rank(e->path->user_tag);
          case kLengthColumn: return m_keys[row].length;
          case kSeverityColumn: return m_keys[row].severity;
          case kTypeColumn: return m_keys[row].type;
          case kRequirementColumn: return m_keys[row].requirement;
          default: return text(static_cast<std::size_t>(column), row);
        }
      default: return {};
    }
  } catch (const std::exception& error) {
    KestUtil::get_logger()->log_warning(kChannel, L"Path table: " + QString::fromUtf8(error.what()).toStdWString());
    return {};
  }
}

// Follows the kSortRole cases of data(), so a key changed in one place has to be changed in the
// other. The column is taken from the left cell only.
bool PathsModel::sort_less(const QModelIndex& left, const QModelIndex& right) const {
  const int column = left.column();
  // The entry of a cell that has keys; data() gives none for the others and they sort as zero
  // or the empty text.
  const auto keyed = [this](const QModelIndex& index) -> const EvaluatedPathResult* {
    if (!index.isValid() || index.row() >= rowCount() || index.column() < 0 || index.column() >= kColumnCount) {
      return nullptr;
    }
    return entry(index.row());
  };
  const EvaluatedPathResult* a = keyed(left);
  const EvaluatedPathResult* b = keyed(right);
  const auto row_of = [](const QModelIndex& index) { return static_cast<std::size_t>(index.row()); };
  switch (column) {
    case kViolationColumn: {
      const auto key = [&](const EvaluatedPathResult* e, const QModelIndex& index) {
        return e ? std::pair<int, double>(violation_rank(e->evaluation), m_keys[row_of(index)].severity)
                 : std::pair<int, double>(0, 0.0);
      };
      const auto x = key(a, left);
      const auto y = key(b, right);
      if (x.first != y.first) return x.first < y.first;
      return x.second < y.second;
    }
    case kTagColumn: {
      const auto key = [](const EvaluatedPathResult* e) { return e ? tag_rank(e->path->user_tag) : 0; };
      return key(a) < key(b);
    }
    case kTypeColumn: {
      const auto key = [&](const EvaluatedPathResult* e, const QModelIndex& index) {
        return e ? m_keys[row_of(index)].type : 0;
      };
      return key(a, left) < key(b, right);
    }
    case kLengthColumn:
    case kSeverityColumn:
    case kRequirementColumn: {
      const auto key = [&](const EvaluatedPathResult* e, const QModelIndex& index) {
        if (!e) return 0.0;
        const Keys& k = m_keys[row_of(index)];
        return column == kLengthColumn ? k.length : column == kSeverityColumn ? k.severity : k.requirement;
      };
      return key(a, left) < key(b, right);
    }
    default: {
      // Static, because the lambda returns a reference that has to outlive its call.
      static const QString empty;
      const auto key = [&](const EvaluatedPathResult* e, const QModelIndex& index) -> const QString& {
        return e ? text(static_cast<std::size_t>(column), row_of(index)) : empty;
      };
      return QString::compare(key(a, left), key(b, right), Qt::CaseSensitive) < 0;
    }
  }
}

QVariant PathsModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  if (section <= kViolationColumn || section >= kColumnCount) return {};
  return column_title(section);
}

void PathsModel::update_selection(const QModelIndexList& selected, const QModelIndexList& deselected) {
  {
    QuorlitexCore::WritableSession session = m_session.write();
    QuorlitexCore::SessionView& view = session->m_session_view;
    const auto& paths = view.get_paths();
    // A copy is edited and stored back as a whole. Removal comes first, so a path found in both
    // lists ends up selected.
    auto chosen = view.get_selected_paths();
    const auto inside = [&](const QModelIndex& index) {
      return index.row() >= 0 && static_cast<std::size_t>(index.row()) < paths.size();
    };
    for (const QModelIndex& index : deselected) {
      if (inside(index)) chosen.erase(paths[static_cast<std::size_t>(index.row())].path);
    }
    for (const QModelIndex& index : selected) {
      if (inside(index) && paths[static_cast<std::size_t>(index.row())].path) {
        chosen.insert(paths[static_cast<std::size_t>(index.row())].path);
      }
    }
    view.set_selected_paths(std::move(chosen));
    Q_EMIT dataChanged(QModelIndex(), QModelIndex(), {});
  }
}

QModelIndexList PathsModel::selected_indexes() const {
  QModelIndexList out;
  const auto& view = m_session.read().m_session_view;
  const auto& chosen = view.get_selected_paths();
  const auto& paths = view.get_paths();
  // The shorter of the two lists bounds the loop, as the session's list may have changed since the
  // last refresh.
  const int rows = std::min(rowCount(), static_cast<int>(paths.size()));
  for (int row = 0; row < rows; ++row) {
    if (!chosen.contains(paths[static_cast<std::size_t>(row)].path)) continue;
    for (int column = 0; column < kColumnCount; ++column) out << index(row, column);
  }
  return out;
}

}  // namespace quorlitex
