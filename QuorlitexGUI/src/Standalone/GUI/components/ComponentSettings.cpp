// Conversion settings ("PCBComponents"), material keywords and the reuse of an earlier
// component file.
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QRegularExpression>
#include <QSettings>
#include <QSpinBox>

#include <algorithm>
#include <cmath>

#include "KestGeometry/src/Core/KestMesh.h"
#include "KestGeometry/src/Core/KestPartType.h"
#include "QuorlitexCore/src/Session/ActiveSession.h"
#include "QuorlitexCore/src/Session/Session.h"
#include "QuorlitexGUI/src/Standalone/GUI/Base.h"
#include "QuorlitexGUI/src/Standalone/GUI/log/StandaloneLog.h"
#include "QuorlitexGUI/src/Standalone/GUI/components/PCBComponentUI.h"
#include "QuorlitexGUI/src/Standalone/GUI/components/PcbComponentManager.h"
#include "foundation/logging/Logger.h"
#include "foundation/text/QtText.h"

namespace quorlitex {

namespace {

// Keeps the conversion settings in step between QSettings, the members and the widgets, and fills
// in part materials from keywords or an earlier component file. read_settings goes from the store
// through the members to the widgets, write_settings from the widgets through the members to the
// store. validate_keywords splits the keyword texts into the lists that material assignment can be
// given. A negative part tag means that no material is set: reuse_previous_conversion fills only
// -1, while assign_materials_by_keywords replaces every negative tag, so stored materials can take
// effect only if the reuse runs first.
const QString settings_group = QStringLiteral("PCBComponents");

// Splits at ";" without empty parts; the first part that is no keyword is returned in `bad`.
bool pcb_split_keywords(const QString& text, std::vector<QString>& out, QString& bad) {
  // A keyword is three or more printable ASCII characters, and parts are not trimmed, so spaces
  // count. "Gold;Cu" fails at "Cu" with "Gold" already in `out`.
  static const QRegularExpression keyword(QRegularExpression::anchoredPattern(QStringLiteral("[\\x20-\\x7E]{3,}")),
                                          QRegularExpression::CaseInsensitiveOption);
  out.clear();
  for (const QString& part : text.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
    if (!keyword.match(part).hasMatch()) {
      bad = part;
      return false;
    }
    out.push_back(part);
  }
  return true;
}

// The first keyword contained in `name` (ASCII case folded), or none.
bool pcb_contains_keyword(const QString& name, const std::vector<QString>& keywords) {
  for (const QString& k : keywords)
    if (name.contains(k, Qt::CaseInsensitive)) return true;
  return false;
}

}  // namespace

// Undoes the +10 that write_settings adds, so 14 gives 4. Bare values take another route: 0
// becomes 1, 1 becomes 2, and 2 to 5 stay as they are.
int PcbComponentManager::corrected_axis(int stored) {
  int value = stored;
  if (value == 0)
    value = 1;
  else if (value == 1)
    value = 2;
  else if (value >= 10)
    value -= 10;
  // Whatever is still outside the six entries of the axis box falls back to 1; a stored 16, for
  // example, becomes 6 and then 1.
  return value >= 0 && value <= 5 ? value : 1;
}

// A value out of range or not finite becomes 0 and is not clamped: 1500 gives 0, not 1000.
double PcbComponentManager::corrected_offset(double stored) {
  return std::isfinite(stored) && stored >= -1000.0 && stored <= 1000.0 ? stored : 0.0;
}

int PcbComponentManager::corrected_cti(int stored) { return stored >= 0 && stored <= 1000 ? stored : 100; }

// Resets the members only; the widgets keep what they show. The list of coordinate systems is
// emptied as well.
void PcbComponentManager::apply_default_settings() {
  reuse = true;
  attribute.clear();
  coordinate_system.clear();
  conductives.clear();
  insulatives.clear();
  coordinate_systems.clear();
  axis = 1;
  offset = 0.0;
  cti = 100;
  insulatives_cti = 100;
}

// Axis, offset and cti pass through their correction before they reach the widgets, so a damaged
// store cannot select an axis entry that does not exist.
void PcbComponentManager::read_settings() {
  QSettings& settings = controller.settings();
  settings.beginGroup(settings_group);
  reuse = settings.value(QStringLiteral("Reuse"), true).toBool();
  attribute = settings.value(QStringLiteral("Attribute"), QString()).toString();
  coordinate_system = settings.value(QStringLiteral("CoordinateSystem"), QString()).toString();
  axis = corrected_axis(settings.value(QStringLiteral("Axis"), 1).toInt());
  offset = corrected_offset(settings.value(QStringLiteral("Offset"), 0.0).toDouble());
  cti = corrected_cti(settings.value(QStringLiteral("CTI"), 100).toInt());
  conductives = settings.value(QStringLiteral("Conductives"), QString()).toString();
  insulatives = settings.value(QStringLiteral("Insulatives"), QString()).toString();
  insulatives_cti = settings.value(QStringLiteral("InsulativesCTI"), 100).toInt();
  settings.endGroup();

  ui->reuse->setChecked(reuse);
  ui->attribute->setText(attribute);
  ui->defaultCoordinate->setText(coordinate_system);
  ui->axis->setCurrentIndex(axis);
  ui->offset->setValue(offset);
  ui->cti->setValue(cti);
  ui->conductives->setText(conductives);
  ui->insulatives->setText(insulatives);
  ui->insulativesCti->setValue(insulatives_cti);
}

void PcbComponentManager::write_settings() {
  // The members are taken from the widgets first, so that they and the store hold the same values
  // afterwards.
  reuse = ui->reuse->isChecked();
  attribute = ui->attribute->text();
  coordinate_system = ui->defaultCoordinate->text();
  axis = ui->axis->currentIndex();
  offset = ui->offset->value();
  cti = ui->cti->value();
  conductives = ui->conductives->text();
  insulatives = ui->insulatives->text();
  insulatives_cti = ui->insulativesCti->value();

  QSettings& settings = controller.settings();
  settings.beginGroup(settings_group);
  settings.setValue(QStringLiteral("Reuse"), reuse);
  settings.setValue(QStringLiteral("Attribute"), attribute);
  settings.setValue(QStringLiteral("CoordinateSystem"), coordinate_system);
  // The +10 sets stored values apart from bare ones; corrected_axis would shift a plain 0 or 1 to
  // the next axis.
  settings.setValue(QStringLiteral("Axis"), axis + 10);
  settings.setValue(QStringLiteral("Offset"), offset);
  settings.setValue(QStringLiteral("CTI"), cti);
  settings.setValue(QStringLiteral("Conductives"), conductives);
  settings.setValue(QStringLiteral("Insulatives"), insulatives);
  settings.setValue(QStringLiteral("InsulativesCTI"), insulatives_cti);
  if (settings.contains(QStringLiteral("Overwrite"))) settings.remove(QStringLiteral("Overwrite"));
  settings.endGroup();
}

// Also refills conductive_keywords and insulative_keywords, so the lists are fit for use only
// after it returned true. After a failed split the list concerned ends before the bad part.
bool PcbComponentManager::validate_keywords() {
  QString failure;
  QString bad;
  if (!pcb_split_keywords(ui->conductives->text(), conductive_keywords, bad)) {
    failure = QStringLiteral("Invalid conductive keyword found: ") + bad;
  } else if (!pcb_split_keywords(ui->insulatives->text(), insulative_keywords, bad)) {
    failure = QStringLiteral("Invalid insulative keyword found: ") + bad;
  } else {
    for (const QString& c : conductive_keywords) {
      for (const QString& i : insulative_keywords) {
        // If one keyword contains the other, each part name with the longer one would match both
        // kinds. "Copper" and "Copper Oxide" are therefore rejected as a pair.
        if (c.contains(i, Qt::CaseSensitive) || i.contains(c, Qt::CaseSensitive)) {
          failure = QStringLiteral("Keywords not unique: '") + c + QStringLiteral("' and '") + i + QStringLiteral("'");
          break;
        }
      }
      // The inner break leaves only the inner loop; this one ends the search, so the first
      // conflict is the one reported.
      if (!failure.isEmpty()) break;
    }
  }
  if (failure.isEmpty()) return true;
  const std::wstring text = KestUtil::from_qstring(failure);
  // At index 1 the failure goes to the log only, as a warning; otherwise a message box is queued
  // too if the logger is a StandaloneLog.
  if (ui->batchConversion->currentIndex() == 1) {
    KestUtil::get_logger()->log_warning(L"Quorlitex", text);
  } else {
    KestUtil::get_logger()->log_info(L"Quorlitex", text);
    if (auto* log = dynamic_cast<StandaloneLog*>(KestUtil::get_logger())) log->queue_message_box_w(this, text);
  }
  return false;
}

void PcbComponentManager::assign_materials_by_keywords(int default_cti, const std::vector<QString>& conductive,
                                                       const std::vector<QString>& insulative, int insulative_cti) {
  if (!active_session) return;
  QuorlitexCore::WritableSession session = active_session->write();
  for (KestGeometry::KestPart& part : session->m_model.m_parts) {
    // A part that already has a material keeps it.
    if (part.tag >= 0) continue;
    const QString name = QString::fromUtf8(part.name.data(), static_cast<qsizetype>(part.name.size()));
    const bool is_conductive = pcb_contains_keyword(name, conductive);
    const bool is_insulative = pcb_contains_keyword(name, insulative);
    // A name can hit both kinds even with distinct keywords: "Copper FR4" contains both "Copper"
    // and "FR4". The keywords then decide nothing and the default is used, as for a name without a
    // hit.
    if (is_conductive && is_insulative)
      part.tag = default_cti;
    else if (is_conductive)
      part.tag = 0;
    else if (is_insulative)
      part.tag = insulative_cti;
    else
      part.tag = default_cti;
  }
}

// Strips a trailing number after the last "_" at level 1 or the last "-" at any other level:
// "Cap_12" gives "Cap" and "A_1_2" gives "A_1". There is no result for "Cap_02", "Cap_1a", "Cap_"
// or "_5".
std::optional<std::string> PcbComponentManager::reduce_name(const std::string& name, int level) {
  const char separator = level == 1 ? '_' : '-';
  const std::size_t at = name.rfind(separator);
  // Requires text on both sides of the separator, so `digits` is not empty when front() is called
  // below.
  if (at == std::string::npos || at == 0 || at + 1 >= name.size()) return std::nullopt;
  const std::string digits = name.substr(at + 1);
  for (const char c : digits)
    if (c < '0' || c > '9') return std::nullopt;
  if (digits.front() == '0') return std::nullopt;
  return name.substr(0, at);
}

// Finds the counterpart of x[i] in y, or -1. An equal name wins at once; otherwise names are
// compared without their number, and one candidate must remain over both levels. "Cap_1" matches a
// lone "Cap_3", but with "Cap_3" and "Cap_4" in y the result is -1.
int PcbComponentManager::match_name(const std::vector<std::string>& x, const std::vector<std::string>& y, int i) {
  if (i < 0 || static_cast<std::size_t>(i) >= x.size()) return -1;
  const std::string& name = x[static_cast<std::size_t>(i)];
  for (std::size_t k = 0; k < y.size(); ++k)
    if (y[k] == name) return static_cast<int>(k);
  int candidate = -1;
  for (int level = 1; level <= 2; ++level) {
    const std::optional<std::string> key = reduce_name(name, level);
    // The shortened name may be used only if no other name in x shortens to it. With "Cap_1" and
    // "Cap_2" both in x, "Cap" could mean either.
    bool usable = key.has_value();
    for (std::size_t j = 0; usable && j < x.size(); ++j)
      if (static_cast<int>(j) != i && reduce_name(x[j], level) == key) usable = false;
    for (std::size_t k = 0; k < y.size(); ++k) {
      const std::optional<std::string> reduced = reduce_name(y[k], level);
      // Covers three cases: y has the shortened name itself, y's name shortens to the full name,
      // or both shorten to the same text. The second also works for a name without a number.
      const bool is_candidate = (usable && y[k] == *key) ||
                                (reduced && (*reduced == name || (usable && *reduced == *key)));
      if (!is_candidate) continue;
      if (candidate != -1) return -1;
      candidate = static_cast<int>(k);
    }
  }
  return candidate;
}

void PcbComponentManager::reuse_previous_conversion(const PrecomputedComponentInfo& info) {
  if (!active_session) return;
  QuorlitexCore::WritableSession session = active_session->write();
  KestGeometry::KestMesh& mesh = session->m_model;
  std::vector<std::string> model_names, stored_names;
  for (const KestGeometry::KestPart& p : mesh.m_parts) model_names.push_back(p.name);
  for (const PrecomputedComponentInfo::PartEntry& p : info.parts) stored_names.push_back(p.name);

  // Matched in each direction separately, because the ambiguity test looks at the side being
  // searched for, so one table need not be the inverse of the other. Part data uses the first
  // table, instances the second.
  std::vector<int> stored_for_model(model_names.size(), -1), model_for_stored(stored_names.size(), -1);
  for (std::size_t i = 0; i < model_names.size(); ++i)
    stored_for_model[i] = match_name(model_names, stored_names, static_cast<int>(i));
  for (std::size_t k = 0; k < stored_names.size(); ++k)
    model_for_stored[k] = match_name(stored_names, model_names, static_cast<int>(k));

  // Instances: the first placed instance of the counterpart part with the same matrix.
  std::vector<int> instance_for_stored(info.components.size(), -1);
  for (std::size_t j = 0; j < info.components.size(); ++j) {
    const PrecomputedComponentInfo::ComponentEntry& stored = info.components[j];
    // The part index comes from the stored file and is checked before it is used.
    if (stored.part_index < 0 || static_cast<std::size_t>(stored.part_index) >= model_for_stored.size()) continue;
    const int p = model_for_stored[static_cast<std::size_t>(stored.part_index)];
    if (p < 0) continue;
    for (const int c : mesh.m_parts[static_cast<std::size_t>(p)].component_indices) {
      if (c < 0 || static_cast<std::size_t>(c) >= mesh.m_components.size()) continue;
      const auto& a = mesh.m_components[static_cast<std::size_t>(c)].transformation.elements();
      const auto& b = stored.transformation.elements();
      bool equal = true;
      // The matrices must agree in each element within 1e-4; a component that has been moved
      // further is not recognised.
      for (std::size_t e = 0; e < a.size() && equal; ++e) equal = std::fabs(a[e] - b[e]) <= 1e-4;
      if (equal) {
        instance_for_stored[j] = c;
        break;
      }
    }
  }

  for (std::size_t i = 0; i < mesh.m_parts.size(); ++i) {
    const int b = stored_for_model[i];
    if (b < 0) continue;
    KestGeometry::KestPart& part = mesh.m_parts[i];
    const PrecomputedComponentInfo::PartEntry& stored = info.parts[static_cast<std::size_t>(b)];
    // Only an unset material is taken over, whereas the part type below is replaced for each
    // matched part.
    if (part.tag == -1) part.tag = stored.cti;
    part.type = static_cast<KestGeometry::KestPartType>(KestGeometry::translate_part_type(stored.part_type));
    auto& surfaces = part.mesh.m_surfaces;
    // Surfaces are paired by position, so stored attributes are used only if the count and the
    // type at each position agree. One difference rejects the whole set for this part.
    if (!surfaces.empty() && stored.surfaces.size() == surfaces.size()) {
      bool same = true;
      for (std::size_t s = 0; s < surfaces.size() && same; ++s)
        same = static_cast<int>(surfaces[s].type) == stored.surfaces[s].first;
      if (same)
        for (std::size_t s = 0; s < surfaces.size(); ++s)
          if (surfaces[s].attribute == -1) surfaces[s].attribute = stored.surfaces[s].second;
    }
  }

  // Carries over components that were deselected earlier. It only adds exclusions, and a stored
  // component without a counterpart is skipped.
  for (std::size_t j = 0; j < info.components.size(); ++j)
    if (!info.components[j].selected && instance_for_stored[j] != -1)
      mesh.m_excluded_components.insert(instance_for_stored[j]);
}

// Gathers the values of the attributes listed in attribute_names, assemblies before parts.
// `values` keeps the order of first appearance and `seen` prevents duplicates, so the caller must
// pass the same pair on each call that adds to one list.
void PcbComponentManager::collect_attribute_values(std::vector<std::wstring>& values,
                                                   std::set<std::wstring>& seen) const {
  if (!active_session || attribute_names.empty()) return;
  const KestGeometry::KestMesh& mesh = active_session->read().m_model;
  const auto take = [&](const std::vector<KestGeometry::PartAttribute>& attributes) {
    for (const KestGeometry::PartAttribute& a : attributes) {
      if (std::find(attribute_names.begin(), attribute_names.end(), a.key) == attribute_names.end()) continue;
      if (seen.insert(a.value).second) values.push_back(a.value);
    }
  };
  for (const auto& assembly : mesh.m_assemblies) take(assembly.attributes());
  for (const KestGeometry::KestPart& part : mesh.m_parts) take(part.attributes);
}

void PcbComponentManager::add_stored_attribute_values(const std::vector<std::wstring>& stored,
                                                      std::vector<std::wstring>& values,
                                                      std::set<std::wstring>& seen) {
  // Uses `seen` in the same way, so values already found in a model are not listed twice.
  for (const std::wstring& v : stored)
    if (seen.insert(v).second) values.push_back(v);
}

}  // namespace quorlitex
