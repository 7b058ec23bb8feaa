/*
 * Answers what clearance, creepage, groove width and voltage difference hold between two nets
 * given as row and column. With uses_standard_table set, a per-pair override wins, and otherwise
 * the table is asked with the result of voltage_difference; without it, clearance, creepage and
 * groove width come from the stored cells. Overrides and GALOP tags are found through key_of, so
 * the order of the two nets does not matter for them. The remaining code normalises comment texts
 * and converts legacy kinds and placements.
 */
#include "electrics/src/Requirements/LegacyConfiguration.h"

#include <algorithm>
#include <cmath>

#include "electrics/src/Domains/Domain.h"
#include "electrics/src/Entities/ElectricNet.h"
#include "foundation/text/TextUtils.h"

namespace KestElectrics::deprecated {

using Vec3 = KestMath::Vec3d;

namespace {

// Without leading and trailing "\n", "\r", "\t" and " " (nothing else counts as blank here).
template <class String>
String trim_blanks(const String& text) {
  const auto blank = [](auto c) { return c == '\n' || c == '\r' || c == '\t' || c == ' '; };
  std::size_t b = 0;
  std::size_t e = text.size();
  while (b < e && blank(text[b])) ++b;
  while (e > b && blank(text[e - 1])) --e;
  return text.substr(b, e - b);
}

// A text of blanks alone becomes "-", so a Comment built by either constructor below never has an
// empty text.
std::wstring comment_text(const std::wstring& text) {
  std::wstring t = trim_blanks(text);
  return t.empty() ? std::wstring(L"-") : t;
}

// (5, 2) and (2, 5) both give {2, 5}; an entry stored with the larger index first would never be
// found.
PairKey key_of(int a, int b) { return {std::min(a, b), std::max(a, b)}; }

// The override stored for the pair, or null.
const double* override_of(const std::map<PairKey, double>& overrides, int a, int b) {
  const auto it = overrides.find(key_of(a, b));
  return it == overrides.end() ? nullptr : &it->second;
}

}  // namespace

// Unlike a Comment's text, a blank cell comment ends up empty, not "-".
void PairCell::set_cell_comment(const std::string& text) { comment = trim_blanks(text); }

Comment::Comment(const std::string& utf8_text)
    : date(KestUtil::Date::now()), text(comment_text(KestUtil::utf8_to_wide(utf8_text))) {}

Comment::Comment(std::wstring author_, const KestUtil::Date& date_, std::wstring text_)
    : author(std::move(author_)), date(date_), text(comment_text(text_)) {}

// Only the domain's address is kept, so the domain must outlive this object: voltage_difference
// reads its nets at each call.
Configuration::Configuration(std::wstring name_, Domain& domain)
    : created(KestUtil::Date::now()), name(std::move(name_)), m_domain(&domain) {
  standard_table.reset();
}

// Goes through cell_index to a position in cells, so pairs with the same index share one cell, and
// a write through the overload below shows in all of them. A negative or too large index throws
// std::out_of_range.
const PairCell& Configuration::cell(int row, int column) const {
  const int index = cell_index.at(static_cast<std::size_t>(row)).at(static_cast<std::size_t>(column));
  return cells.at(static_cast<std::size_t>(index));
}

PairCell& Configuration::cell(int row, int column) {
  return const_cast<PairCell&>(static_cast<const Configuration&>(*this).cell(row, column));
}

// `individual` is only ever set to true, never to false, so the caller must initialise it; the
// same holds for the other getters.
double Configuration::clearance(int row, int column, int altitude, bool* individual) const {
  double value = 0.0;
  if (uses_standard_table) {
    if (const double* stored = override_of(individual_clearance, row, column)) {
      value = *stored;
      if (individual != nullptr) *individual = true;
    } else {
      // The flag is not passed on: an overridden voltage does not make the clearance individual.
      value = standard_table.clearance_for_voltage(voltage_difference(row, column, 0));
    }
  } else {
    value = cell(row, column).clearance;
  }
  // The altitude factor applies to overrides and cell values too, not just to table values.
  if (altitude == kNoAltitude || !altitude_enabled) return value;
  const std::vector<Altitude>& rows = altitude_correction.rows();
  int selected = -1;
  if (altitude == kStoredAltitudeRow) {
    selected = altitude_row;
  } else if (altitude == kLargestAltitudeFactor) {
    return rows.empty() ? value : value * altitude_correction.max_factor();
  } else {
    selected = altitude;
  }
  // A row outside the table leaves the value uncorrected; inside it, 3.0 with a factor of 1.5
  // gives 4.5.
  if (selected >= 0 && static_cast<std::size_t>(selected) < rows.size())
    value *= rows[static_cast<std::size_t>(selected)].factor;
  return value;
}

double Configuration::creepage(int row, int column, int cti, bool* individual) const {
  if (!uses_standard_table) return cell(row, column).creepage;
  if (const double* stored = override_of(individual_creepage, row, column)) {
    if (individual != nullptr) *individual = true;
    return *stored;
  }
  return standard_table.creepage_for_voltage_and_cti(voltage_difference(row, column, 1), cti);
}

double Configuration::groove_width(int row, int column, bool* individual) const {
  if (!uses_standard_table) return cell(row, column).groove_width;
  if (const double* stored = override_of(individual_groove_width, row, column)) {
    if (individual != nullptr) *individual = true;
    return *stored;
  }
  return standard_table.groove_width_for_voltage(voltage_difference(row, column, 1));
}

double Configuration::voltage_difference(int row, int column, int kind, bool* individual) const {
  if (uses_standard_table) {
    if (const double* stored = override_of(individual_voltage, row, column)) {
      if (individual != nullptr) *individual = true;
      return *stored;
    }
  }
  const std::vector<ElectricNet>& nets = m_domain->electric_nets_const().nets();
  const ElectricNet& first = nets.at(static_cast<std::size_t>(row));
  const ElectricNet& second = nets.at(static_cast<std::size_t>(column));
  const double b = first.min_voltage();
  const double c = second.min_voltage();
  // Maximum voltages count only for kind 0 with a NominalRated first net; creepage and groove
  // width pass kind 1 and so use rated ones.
  const bool rated = kind != 0 || first.voltage_current_type() != VoltageCurrentType::NominalRated;
  const double e = rated ? first.rated_voltage() : first.max_voltage();
  const double d = rated ? second.rated_voltage() : second.max_voltage();
  // The largest gap between either end of one net's range and either end of the other's: 0 to 400
  // against -50 to 100 gives max(300, 100, 450, 50) = 450.
  return std::max({std::fabs(e - d), std::fabs(b - d), std::fabs(e - c), std::fabs(b - c)});
}

bool Configuration::has_galop_tags(int kind) const {
  switch (kind) {
    case 0: return !clearance_galop_tags.empty();
    case 1: return !creepage_galop_tags.empty();
    case 2: return !clearance_galop_tags.empty() || !creepage_galop_tags.empty();
    default: return false;
  }
}

bool Configuration::has_galop_tag(int a, int b, int kind) const {
  switch (kind) {
    case 0: return clearance_galop_tags.count(key_of(a, b)) != 0;
    case 1: return creepage_galop_tags.count(key_of(a, b)) != 0;
    default: return false;
  }
}

// Kinds are numbered differently from the GALOP queries above: 0 is the voltage here, and
// clearance is 1.
bool Configuration::is_individual(int a, int b, int kind) const {
  switch (kind) {
    case 0: return override_of(individual_voltage, a, b) != nullptr;
    case 1: return override_of(individual_clearance, a, b) != nullptr;
    case 2: return override_of(individual_creepage, a, b) != nullptr;
    case 3: return override_of(individual_groove_width, a, b) != nullptr;
    default: return false;
  }
}

int legacy_kind_value(int value) { return value >= 1 && value <= 3 ? value : 0; }

void convert_legacy_placement(LegacyPlacement& record, const std::array<Vec3, 3>& frame,
                              const Vec3& pivot, double s, double d) {
  const Vec3& f0 = frame[0];
  const Vec3& f1 = frame[1];
  const Vec3& f2 = frame[2];
  record.u = f2;
  record.v = f1;
  record.w = -f0;
  Vec3 p = record.point;
  p.z -= (0.01 + 25e-6 * d * d * d) * s;
  // M = T(pivot) B^T T(-pivot): B^T maps x to f0 x.x + f1 x.y + f2 x.z.
  const Vec3 local = p - pivot;
  // Since z was lowered before this rotation, the offset ends up along -f2; with d = 10 and s = 1
  // it is 0.01 + 0.025 = 0.035. A lowered point equal to the pivot stays there.
  record.point = pivot + f0 * local.x + f1 * local.y + f2 * local.z;
}

}  // namespace KestElectrics::deprecated
