/*
 * Turns path results and violation flags of a session into display texts and icon names for the
 * results view. The tooltip function gathers the requirement and the selected configuration from
 * the session, then hands them to the requirement formatter, which reaches context names and
 * groups only through callbacks and so needs no session itself. Icons are chosen in two steps:
 * flags are first reduced to a code, and the code is then mapped to a resource name. Apart from
 * these stateless functions, an event filter keeps a menu open while its entries are clicked.
 */
#include "QuorlitexGUI/src/Standalone/GUI/results/ResultTexts.h"

#include <QAction>
#include <QEvent>
#include <QIcon>
#include <QLocale>
#include <QMenu>

#include <algorithm>
#include <cmath>
#include <limits>

#include "QuorlitexCore/src/Results/PathLists.h"
#include "QuorlitexCore/src/Results/PathOrder.h"
#include "QuorlitexCore/src/Session/Session.h"
#include "QuorlitexGUI/src/Standalone/GUI/analysis/ElectricEntityFormat.h"
#include "QuorlitexGUI/src/Standalone/GUI/qt/QtResources.h"
#include "electrics/src/Configurations/Config.h"
#include "electrics/src/Requirements/Context.h"

namespace quorlitex {

namespace {

using QuorlitexCore::kPathCreepage;

// An absolute tolerance, not scaled to the coordinates: it is the gap between 1.0 and the next
// double, so for large coordinates the comparison is practically exact.
constexpr double kPointEpsilon = std::numeric_limits<double>::epsilon();

// One differing axis is enough to make the points distinct.
bool differ(const KestGeometry::Vec3& a, const KestGeometry::Vec3& b) {
  return std::fabs(a.x - b.x) > kPointEpsilon || std::fabs(a.y - b.y) > kPointEpsilon ||
         std::fabs(a.z - b.z) > kPointEpsilon;
}

// The worst group of the context's set: the one with the lowest representative CTI.
KestElectrics::CtiClass worst_group(const KestElectrics::Context* context) {
  // A missing context and an empty set both fall back to IIIb, which also keeps the dereference of
  // begin() below valid.
  if (!context || context->cti_classes().empty()) return KestElectrics::IIIb;
  KestElectrics::CtiClass worst = *context->cti_classes().begin();
  for (const KestElectrics::CtiClass c : context->cti_classes()) {
    // The strict comparison keeps the first class met when two share the same value.
    if (KestElectrics::cti_class_to_cti_value(c) < KestElectrics::cti_class_to_cti_value(worst)) worst = c;
  }
  return worst;
}

}  // namespace

QString cti_class_text(KestElectrics::CtiClass cti_class) {
  return QString::fromWCharArray(KestElectrics::cti_class_name(cti_class));
}

// Returns the required distance first and the basis it rests on second. The callbacks receive the
// uid taken from the path details; the name getter is used only for inner and outer paths whose
// requirement is individual or has no voltage.
std::pair<QString, QString> format_requirement_texts(const QuorlitexCore::PathResult& path,
                                                     const QuorlitexCore::PathRequirement& requirement,
                                                     const ContextNameGetter& context_name,
                                                     const ContextGroupGetter& context_group) {
  const QuorlitexCore::PathContext kind = path.details.context;
  const auto uid = static_cast<KestElectrics::ContextUid>(path.details.value);
  // Evaluated only where a creepage text needs it. A value stored with the path takes precedence
  // over the group of its context.
  const auto group = [&]() {
    const KestElectrics::CtiClass c = path.details.optional_value
                                          ? KestElectrics::cti_class_of_value(*path.details.optional_value)
                                          : context_group(uid);
    return cti_class_text(c);
  };
  QString basis;
  // The voltage basis needs both a requirement that is not individual and a known voltage;
  // otherwise the path kind decides between custom parameters and the context's name.
  if (!requirement.individual && requirement.voltage_value) {
    if (kind == kPathCreepage) basis += QStringLiteral("Material Group ") + group() + QStringLiteral(", ");
    if (requirement.permanent_voltage_factor) {
      basis += QStringLiteral("Perm. Factor: ") + QString::number(*requirement.permanent_voltage_factor, 'g', 6) +
               QStringLiteral(", ");
    }
    basis += QStringLiteral("Voltage Diff.: ") + FormatVoltage(*requirement.voltage_value);
  } else if (kind != QuorlitexCore::kPathInner && kind != QuorlitexCore::kPathOuter) {
    basis = QStringLiteral("Custom Parameters");
    if (kind == kPathCreepage) basis += QStringLiteral(": Material Group ") + group();
  } else {
    basis = context_name(uid);
  }
  // Stays 1.0, with nothing added to the basis, unless both the altitude row and the correction
  // are present.
  double factor = 1.0;
  if (requirement.altitude_row && requirement.altitude_correction) {
    factor = requirement.altitude_correction->factor(requirement.altitude_row);
    basis += QStringLiteral(", Alt. Factor: ") + QLocale().toString(factor, 'g', 6);
  }
  const double required = factor * requirement.value;
  QString text = FormatNumber(required, kFormatWithUnit);
  // An absolute tolerance is shown as it is, without the altitude factor.
  double tolerance = requirement.tolerance.value;
  // A relative tolerance is a percentage of the corrected distance: with value 4, factor 1.25 and
  // tolerance 10, the required distance is 5 and the tolerance 10 * 1.25 * 4 * 0.01 = 0.5.
  if (requirement.tolerance.interpretation == KestElectrics::ViolationTolerance::Relative) {
    tolerance = requirement.tolerance.value * factor * requirement.value * 0.01;
  }
  if (tolerance > 0.0) text += QStringLiteral(" (+") + FormatNumber(tolerance, kFormatWithUnit) + QStringLiteral(")");
  if (requirement.groove_width && kind == kPathCreepage) {
    text += QStringLiteral(", ") + FormatNumberFixed(*requirement.groove_width, kFormatWithUnit) +
            QStringLiteral(" Groove Width");
  }
  return {text, basis};
}

// Gives an empty string for an entry without a path. The lambdas capture locals by reference,
// which holds because they are passed to a formatter that finishes with them before this function
// returns.
QString get_requirements_tooltip(const QuorlitexCore::EvaluatedPathResult& entry,
                                 const QuorlitexCore::Session& session) {
  if (!entry.path) return {};
  const QuorlitexCore::PathRequirement requirement =
      QuorlitexCore::get_requirements_of_selection(*entry.path, session);
  const QuorlitexCore::ResolvedSelection resolved =
      session.resolve_selection(session.m_session_view.get_config_selection());
  const KestElectrics::Config* config = resolved.config;
  // Without a resolved configuration each lookup yields null, which ends up as the name "Unknown"
  // and the group IIIb.
  const auto find = [config](KestElectrics::ContextUid uid) -> const KestElectrics::Context* {
    return config ? config->find_context(uid) : nullptr;
  };
  const auto texts = format_requirement_texts(
      *entry.path, requirement,
      [&](KestElectrics::ContextUid uid) {
        const KestElectrics::Context* context = find(uid);
        return context ? QString::fromStdWString(context->name()) : QStringLiteral("Unknown");
      },
      [&](KestElectrics::ContextUid uid) { return worst_group(find(uid)); });
  return texts.first + QStringLiteral("\nBased on: ") + texts.second;
}

QString format_point(const std::array<double, 3>& point) {
  const QLocale locale;
  return locale.toString(point[0], 'g', 6) + QLatin1Char('\t') + locale.toString(point[1], 'g', 6) +
         QLatin1Char('\t') + locale.toString(point[2], 'g', 6);
}

// Builds a header of id, entities and length, then one line per corner point of the path.
QString format_path_description(const QuorlitexCore::PathResult& path, const EntityNameGetter& entity_name) {
  QString text = QStringLiteral("[") + QString::fromStdString(QuorlitexCore::format_path_id(path.path_id)) +
                 QStringLiteral("]\n") + entity_name(path.first_entity) + QStringLiteral(" to ") +
                 entity_name(path.second_entity) + QLatin1Char('\n') +
                 FormatNumberFixed(path.path.length, kFormatWithUnit) + QLatin1Char('\n');
  std::vector<KestGeometry::Vec3> points;
  for (const KestElectrics::PathSegment& segment : path.path.segments) {
    // Joined segments share a point, which is listed once: A-B, B-C gives A, B, C. Where there is
    // a gap, as in A-B, C-D, all four points appear. Only neighbours are compared, so a path
    // returning to an earlier point lists it again.
    if (points.empty() || differ(segment.start, points.back())) points.push_back(segment.start);
    // A segment of zero length adds no second point.
    if (differ(segment.end, segment.start)) points.push_back(segment.end);
  }
  for (const KestGeometry::Vec3& p : points) {
    text += QStringLiteral("(") + format_point({p.x, p.y, p.z}) + QStringLiteral(")\n");
  }
  return text;
}

// Adding 4 to a code selects its "_uncomputed" variant, as with 1 and 5 or 513 and 517. Codes not
// listed, 0 included, get the plain uncomputed icon.
QString violation_icon_name(int code) {
  switch (code) {
    case 1: return QStringLiteral("violation_major");
    case 2: return QStringLiteral("violation_minor");
    case 5: return QStringLiteral("violation_major_uncomputed");
    case 6: return QStringLiteral("violation_minor_uncomputed");
    case 8: return QStringLiteral("violation_galop");
    case 12: return QStringLiteral("violation_galop_uncomputed");
    case 16: return QStringLiteral("violation_ok");
    case 20: return QStringLiteral("violation_ok_uncomputed");
    case 32: return QStringLiteral("violation_no_requirements");
    case 36: return QStringLiteral("violation_no_requirements_uncomputed");
    case 513: return QStringLiteral("violation_tagmajor");
    case 514: return QStringLiteral("violation_tagminor");
    case 517: return QStringLiteral("violation_tagmajor_uncomputed");
    case 518: return QStringLiteral("violation_tagminor_uncomputed");
    case 520: return QStringLiteral("violation_taggalop");
    case 524: return QStringLiteral("violation_taggalop_uncomputed");
    case 528: return QStringLiteral("violation_tagok");
    case 532: return QStringLiteral("violation_tagok_uncomputed");
    default: return QStringLiteral("violation_uncomputed");
  }
}

const QIcon& get_violation_icon(const QtResources& resources, int code) {
  return resources.icon(violation_icon_name(code));
}

// The order of the tests sets the priority: a violation tag together with a major violation gives
// 1, the tag alone 513, and the galop flag wins over an ok tag.
int violation_icon_code(int flags) {
  if ((flags & QuorlitexCore::kTagViolation) && (flags & QuorlitexCore::kViolationMajor)) return 1;
  if (flags & QuorlitexCore::kTagViolation) return 513;
  if (flags & QuorlitexCore::kViolationGalop) return 8;
  if (flags & QuorlitexCore::kTagOk) return 528;
  // Drops the bits that must not affect the choice here: 6 becomes 2, and 32 becomes 0, which maps
  // to the default icon.
  return flags & ~(4 | 32 | 64 | 128 | 256 | 512);
}

// Any other tag value gets the "empty" icon name.
QString user_tag_hint_icon_name(int tag) {
  switch (tag) {
    case QuorlitexCore::kTagUnknown: return QStringLiteral("hint_set_tagunknown");
    case QuorlitexCore::kTagOk: return QStringLiteral("hint_set_tagok");
    case QuorlitexCore::kTagViolation: return QStringLiteral("hint_set_tagmajor");
    default: return QStringLiteral("empty");
  }
}

const QIcon& get_user_tag_hint_icon(const QtResources& resources, int tag) {
  return resources.icon(user_tag_hint_icon_name(tag));
}

// Has no QObject parent, so whoever creates the filter must manage its lifetime, and it acts only
// once installed on an object.
PersistentContextMenuEventFilter::PersistentContextMenuEventFilter(QMenu* menu) : QObject(nullptr), m_menu(menu) {}

bool PersistentContextMenuEventFilter::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::MouseButtonRelease && m_menu) {
    QAction* action = m_menu->activeAction();
    // Entries that open a submenu, and releases with no active entry, go on to the normal
    // handling.
    if (action && !action->menu()) {
      action->activate(QAction::Trigger);
      // Consuming the release keeps QMenu from seeing it and closing, so several entries can be
      // switched in a row; the action therefore has to be triggered by hand first.
      return true;
    }
  }
  return QObject::eventFilter(watched, event);
}

}  // namespace quorlitex
