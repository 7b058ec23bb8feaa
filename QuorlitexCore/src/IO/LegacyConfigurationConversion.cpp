/*
 * Carries the pair values, comments and settings of a deprecated configuration over into a
 * context. The old data is indexed by net, while the context works with pairs of entities, so the
 * adapter lets the lowest net index of an entity stand for it and gives an empty optional when
 * there is none. convert_qxs2_context runs the steps in order: the voltage factor, then for
 * standard-table contexts the groove width, altitude correction and table, then pair values,
 * comments, galop data and tolerance. The table has to come before the pair values, which are
 * compared with what the context already holds.
 */
#include "QuorlitexCore/src/IO/LegacyConfigurationConversion.h"

#include <algorithm>
#include <cmath>

#include "QuorlitexCore/src/Config/ContextStandardTables.h"
#include "QuorlitexCore/src/IO/DeprecatedStandardTable.h"
#include "QuorlitexCore/src/IO/IOLogChannel.h"
#include "electrics/src/Domains/Domain.h"
#include "electrics/src/Entities/DomainElectricNets.h"
#include "electrics/src/Entities/ElectricNet.h"
#include "foundation/fileformats/NumberParse.h"
#include "foundation/logging/Logger.h"
#include "foundation/text/TextDecoding.h"

namespace QuorlitexCore::IO {

using KestElectrics::Context;
using KestElectrics::deprecated::Configuration;

const std::string permanent_voltage_tag = "Permanent Voltage: Requirements multiplied by ";
// Built from permanent_voltage_tag during static initialization, which follows the order of
// definition within a file, so the tag must stay above it. The number may be "2", "1.25" or ".5",
// but "2." does not match, because a digit has to come last. The groups at both ends also take in
// neighbouring line breaks, so a replacement removes them along with the tag.
const std::regex permanent_voltage_regex(std::string("(?:^|\\n+)") + permanent_voltage_tag + "(" +
                                             "[0-9]*\\.?[0-9]+" + ")(?:$|\\n+)",
                                         std::regex::ECMAScript);

namespace {

constexpr std::uint8_t kPvLiveWithVoltage = 3;
constexpr std::uint8_t kPvNotEvaluated = 4;

// The comment of the stored record of (row, column); empty where the matrix names none.
std::string pv_cell_comment(const Configuration& c, int row, int column) {
  // The matrix holds positions in cells, not the records themselves: an entry of 5 at (0, 2)
  // yields the comment of cells[5]. Rows are measured one by one, so they may differ in length,
  // and a negative entry means no record.
  if (row < 0 || column < 0 || static_cast<std::size_t>(row) >= c.cell_index.size()) return {};
  const std::vector<int>& line = c.cell_index[static_cast<std::size_t>(row)];
  if (static_cast<std::size_t>(column) >= line.size()) return {};
  const int index = line[static_cast<std::size_t>(column)];
  if (index < 0 || static_cast<std::size_t>(index) >= c.cells.size()) return {};
  return c.cells[static_cast<std::size_t>(index)].comment;
}

// Stores x; flags the value individual when it differs from the one before (a NaN always does).
void pv_set_marked(Context& context, int index, KestElectrics::ElectricEntityId a,
                   KestElectrics::ElectricEntityId b, double x) {
  // Has to be read before the new value is stored. With 3.0 in the context, storing 3.0 leaves the
  // flag alone and storing 3.2 raises it; the flag is never cleared here.
  const double before = context.value(index, a, b);
  context.set_value(index, a, b, x);
  if (std::isnan(x) || x != before) context.set_individual(index, a, b, true);
}

}  // namespace

// Takes the smallest index, not the first one delivered, so the result does not depend on the
// order of NetIndices: 7, 3, 5 gives 3. A null entity or one without nets gives an empty optional.
std::optional<int> DeprecatedConfigurationAdapter::first_net_index(Entity e) const {
  if (e == nullptr) return std::nullopt;
  std::optional<int> first;
  for (int i : m_access.NetIndices(*e)) {
    if (!first || i < *first) first = i;
  }
  return first;
}

// Calls f once, with the lowest net index of either side, so a single net pair speaks for the
// whole entity pair. f is not called when a side has no net.
template <class T>
std::optional<T> DeprecatedConfigurationAdapter::first_value(
    Entity a, Entity b, const std::function<T(int, int)>& f) const {
  const std::optional<int> ia = first_net_index(a);
  const std::optional<int> ib = first_net_index(b);
  if (!ia || !ib) return std::nullopt;
  return f(*ia, *ib);
}

// The overloads differ only in the std::function type. A plain lambda returning double converts to
// the double and the bool form alike, so a caller has to pass a std::function of the exact type;
// the getters below avoid this by naming T.
std::optional<double> DeprecatedConfigurationAdapter::first_pair_value(
    Entity a, Entity b, const std::function<double(int, int)>& f) const {
  return first_value<double>(a, b, f);
}
std::optional<std::string> DeprecatedConfigurationAdapter::first_pair_value(
    Entity a, Entity b, const std::function<std::string(int, int)>& f) const {
  return first_value<std::string>(a, b, f);
}
std::optional<bool> DeprecatedConfigurationAdapter::first_pair_value(
    Entity a, Entity b, const std::function<bool(int, int)>& f) const {
  return first_value<bool>(a, b, f);
}

std::optional<double> DeprecatedConfigurationAdapter::get_clearance_distance(Entity a,
                                                                             Entity b) const {
  // Asks for the clearance with kNoAltitude; the altitude correction moves separately in
  // convert_qxs2_altitude_correction.
  return first_value<double>(a, b, [this](int i, int j) {
    return m_configuration.clearance(i, j, KestElectrics::deprecated::kNoAltitude);
  });
}

std::optional<std::string> DeprecatedConfigurationAdapter::get_comment(Entity a, Entity b) const {
  return first_value<std::string>(
      a, b, [this](int i, int j) { return pv_cell_comment(m_configuration, i, j); });
}

std::optional<double> DeprecatedConfigurationAdapter::get_creepage_distance(Entity a,
                                                                            Entity b) const {
  return first_value<double>(a, b,
                             [this](int i, int j) { return m_configuration.creepage(i, j, -1); });
}

std::optional<double> DeprecatedConfigurationAdapter::get_groove_width(Entity a, Entity b) const {
  return first_value<double>(a, b,
                             [this](int i, int j) { return m_configuration.groove_width(i, j); });
}

std::optional<double> DeprecatedConfigurationAdapter::get_voltage_difference(Entity a,
                                                                             Entity b) const {
  return first_value<double>(
      a, b, [this](int i, int j) { return m_configuration.voltage_difference(i, j, 1); });
}

// The old data keeps two flags for a pair, under 0 and 1. They are merged, so one set flag is
// enough.
std::optional<bool> DeprecatedConfigurationAdapter::has_galop_tag(Entity a, Entity b) const {
  return first_value<bool>(a, b, [this](int i, int j) {
    return m_configuration.has_galop_tag(i, j, 0) || m_configuration.has_galop_tag(i, j, 1);
  });
}

std::optional<bool> DeprecatedConfigurationAdapter::is_individual_clearance(Entity a,
                                                                            Entity b) const {
  // The last argument picks the quantity: 1 for clearance here, 2 for creepage and 0 for voltage
  // in the next two methods.
  return first_value<bool>(a, b,
                           [this](int i, int j) { return m_configuration.is_individual(i, j, 1); });
}

std::optional<bool> DeprecatedConfigurationAdapter::is_individual_creepage(Entity a,
                                                                           Entity b) const {
  return first_value<bool>(a, b,
                           [this](int i, int j) { return m_configuration.is_individual(i, j, 2); });
}

std::optional<bool> DeprecatedConfigurationAdapter::is_individual_voltage(Entity a,
                                                                          Entity b) const {
  return first_value<bool>(a, b,
                           [this](int i, int j) { return m_configuration.is_individual(i, j, 0); });
}

// A table that is present but switched off, or switched on but not valid, counts as no table. The
// pair values are then taken over as stored instead of only the individual ones.
bool DeprecatedConfigurationAdapter::has_standard_table() const {
  return m_configuration.uses_standard_table && m_configuration.standard_table.valid;
}

// Recovers the factor from the comments of net pairs in which at least one name carries the
// permanent voltage suffix. The pairs must agree exactly: 1.25 in two comments gives 1.25, while
// 1.25 and 1.5 give an empty optional, the same as when no comment holds a factor.
std::optional<double> DeprecatedConfigurationAdapter::permanent_voltage_factor() const {
  const KestElectrics::DomainElectricNets& access =
      m_configuration.domain().electric_nets_const();
  const std::vector<KestElectrics::ElectricNet>& nets = access.nets();
  const std::vector<KestElectrics::NetGroup>& groups = access.net_groups();
  auto name_of = [&](const KestElectrics::ElectricNet& net) -> const std::wstring& {
    // A net in a group goes by the name of the group, so the suffix is looked for there. An index
    // outside the list falls back to the net's own name.
    const int g = net.group_index();
    if (g >= 0 && static_cast<std::size_t>(g) < groups.size()) {
      return groups[static_cast<std::size_t>(g)].name();
    }
    return net.name();
  };
  std::optional<double> held;
  for (std::size_t i = 0; i < nets.size(); ++i) {
    const KestElectrics::ElectricNet& first = nets[i];
    if (first.type_flag() != kPvLiveWithVoltage) continue;
    for (std::size_t j = 0; j < nets.size(); ++j) {
      if (j == i) continue;
      const KestElectrics::ElectricNet& second = nets[j];
      if (second.type_flag() == kPvNotEvaluated) continue;
      // Two live nets would come up twice, so only the pass from the lower index counts: with nets
      // 0 and 2 both live, (0, 2) is examined and (2, 0) skipped. A partner of another type is
      // examined on either side of i.
      if (second.type_flag() == kPvLiveWithVoltage && j < i) continue;
      // -1 means no group, so two ungrouped nets are not taken for members of the same one.
      if (first.group_index() != -1 && first.group_index() == second.group_index()) continue;
      if (!is_permanent_voltage_name(name_of(first)) && !is_permanent_voltage_name(name_of(second))) {
        continue;
      }
      // Row i is the live net and column j its partner, and only this cell is consulted, not the
      // mirrored one.
      const std::optional<double> factor = parse_permanent_voltage_factor(
          pv_cell_comment(m_configuration, static_cast<int>(i), static_cast<int>(j)));
      if (!factor) continue;
      if (held && !(*held == *factor)) return std::nullopt;
      held = factor;
    }
  }
  return held;
}

// Accepts a comment with exactly one factor line. None or more than one gives an empty optional,
// so an ambiguous comment does not count.
std::optional<double> parse_permanent_voltage_factor(const std::string& comment) {
  std::smatch match;
  if (!std::regex_search(comment, match, permanent_voltage_regex)) return std::nullopt;
  const std::string number = match[1].str();
  // The match has already consumed the line breaks after the number, so a second tag line stands
  // at the start of the rest, where ^ matches again.
  const std::string rest = match.suffix().str();
  if (std::regex_search(rest, permanent_voltage_regex)) return std::nullopt;
  return KestUtil::string_to_double_narrow(number, KestUtil::Point);
}

bool is_permanent_voltage_name(const std::wstring& name) {
  static const std::wstring suffix = L"_PermanentVoltage";
  // The length test must come first: for a shorter name the unsigned subtraction would wrap, and
  // compare would throw out_of_range. A name that consists of the suffix alone passes.
  return name.size() >= suffix.size() &&
         name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
}

void convert_qxs2_altitude_correction(const DeprecatedConfigurationAdapter& adapter,
                                      Context& context) {
  const Configuration& c = adapter.configuration();
  // A correction that is disabled or invalid is not copied, and the context keeps the one it has.
  if (!c.altitude_enabled || !c.altitude_correction.valid()) return;
  context.set_altitude_correction(c.altitude_correction);
}

void convert_qxs2_standard_table(const DeprecatedConfigurationAdapter& adapter, Context& context,
                                 Session& session, StandardTableList& list) {
  if (!adapter.has_standard_table()) return;
  try {
    // Conversion and application share the try block, so a StandardTableIOError from either
    // becomes a warning and the rest of the context is still converted. Exceptions of other types
    // pass through to the caller.
    apply_standard_table(session, list, context.uid(),
                         convert_deprecated_standard_table(adapter.configuration().standard_table));
  } catch (const StandardTableIOError& error) {
    const std::string text = error.what();
    KestUtil::get_logger()->log_warning(
        kIOLogChannel, text.empty() ? L"Unknown exception" : KestUtil::utf8_to_wide_lenient(text));
  }
}

// With a usable table, only values marked individual are taken from the old data; without one, the
// stored distances of each pair go in directly. Pairs are handled one by one, voltage first and
// distances after, because an individual distance must replace the one derived from the voltage.
void convert_qxs2_pair_values(const DeprecatedConfigurationAdapter& adapter, Context& context) {
  const bool table = adapter.has_standard_table();
  const KestElectrics::deprecated::StandardTable& t = adapter.configuration().standard_table;
  const bool standard = context.type() == Context::StandardTable;
  for (const Context::EntityPair& pair : context.entity_pairs()) {
    const KestElectrics::ElectricEntity* a = &pair.first.get();
    const KestElectrics::ElectricEntity* b = &pair.second.get();
    const KestElectrics::ElectricEntityId ia = a->id();
    const KestElectrics::ElectricEntityId ib = b->id();
    // A pair without net index on either side (an empty net group) has no old values.
    const std::optional<double> c = adapter.get_creepage_distance(a, b);
    // The other getters are empty under the same condition as this one, so past this line their
    // value_or defaults do not come into play.
    if (!c) continue;
    bool clearance_individual = false;
    bool creepage_individual = false;
    if (table) {
      if (adapter.is_individual_voltage(a, b).value_or(false)) {
        const double v = adapter.get_voltage_difference(a, b).value_or(0.0);
        // One old voltage serves both clearance and creepage. Only the two voltages are flagged
        // individual; the distances looked up from them below are plain table results.
        context.set_value(Context::ClearanceVoltage, ia, ib, v);
        context.set_value(Context::CreepageVoltage, ia, ib, v);
        context.set_individual(Context::ClearanceVoltage, ia, ib, true);
        context.set_individual(Context::CreepageVoltage, ia, ib, true);
        context.set_value(Context::Clearance, ia, ib, t.clearance_for_voltage(v));
        context.set_value(Context::CreepageI, ia, ib,
                          t.creepage_for_voltage(v, KestElectrics::I));
        context.set_value(Context::CreepageII, ia, ib,
                          t.creepage_for_voltage(v, KestElectrics::II));
        context.set_value(Context::CreepageIIIa, ia, ib,
                          t.creepage_for_voltage(v, KestElectrics::IIIa));
        context.set_value(Context::CreepageIIIb, ia, ib,
                          t.creepage_for_voltage(v, KestElectrics::IIIb));
      }
      clearance_individual = adapter.is_individual_clearance(a, b).value_or(false);
      creepage_individual = adapter.is_individual_creepage(a, b).value_or(false);
    }
    // The value before may be the one just derived from the voltage. If the table gave 3.0 and the
    // stored clearance is 3.0 too, it is not flagged; 4.0 replaces it and is.
    if (standard && (!table || clearance_individual)) {
      pv_set_marked(context, Context::Clearance, ia, ib,
                    adapter.get_clearance_distance(a, b).value_or(0.0));
    }
    if (standard && (!table || creepage_individual)) {
      // The old data has a single creepage distance for a pair, so it goes into all four creepage
      // values, and each is compared and flagged on its own.
      for (int index : {Context::CreepageI, Context::CreepageII, Context::CreepageIIIa,
                        Context::CreepageIIIb}) {
        pv_set_marked(context, index, ia, ib, *c);
      }
    }
    // The same creepage distance goes to the inner and outer values, without an individual flag.
    if (context.type() == Context::Ecad && !table) {
      context.set_value(Context::EcadInner, ia, ib, *c);
      context.set_value(Context::EcadOuter, ia, ib, *c);
    }
  }
}

void convert_qxs2_comments(const DeprecatedConfigurationAdapter& adapter, Context& context) {
  for (const Context::EntityPair& pair : context.entity_pairs()) {
    const std::optional<std::string> comment =
        adapter.get_comment(&pair.first.get(), &pair.second.get());
    if (!comment) continue;
    // The factor is kept in the context as a number, so its line is cut from the text shown for
    // the pair.
    const std::string text = std::regex_replace(*comment, permanent_voltage_regex, "");
    // A comment that held nothing but the factor line is empty by now and is not stored.
    if (text.empty()) continue;
    context.set_comment(pair.first.get().id(), pair.second.get().id(),
                        KestUtil::utf8_to_wide_lenient(text));
  }
}

void convert_qxs2_galop(const DeprecatedConfigurationAdapter& adapter, Context& context) {
  const Configuration& c = adapter.configuration();
  // Without tags the galop distance is not taken over either.
  if (!c.has_galop_tags(2)) return;
  // The single old distance fills both entries of the new value.
  context.set_galop_distance({c.galop_distance, c.galop_distance});
  for (const Context::EntityPair& pair : context.entity_pairs()) {
    const std::optional<bool> tag = adapter.has_galop_tag(&pair.first.get(), &pair.second.get());
    if (!tag) continue;
    // A false tag is written as well, so it replaces whatever the context held for the pair.
    context.set_galop_tag(pair.first.get().id(), pair.second.get().id(), *tag);
  }
}

void convert_qxs2_context(const DeprecatedConfigurationAdapter& adapter, Context& context,
                          Session* session, StandardTableList* list) {
  if (const std::optional<double> factor = adapter.permanent_voltage_factor()) {
    context.set_permanent_voltage_factor(*factor);
  }
  if (context.type() == Context::StandardTable) {
    // The context has one groove width where the old data has one for each pair, so the largest
    // wins: 1.0, 2.5 and 0.8 give 2.5. Starting at 0.0, it stays 0.0 when no pair has a width.
    double groove = 0.0;
    for (const Context::EntityPair& pair : context.entity_pairs()) {
      const std::optional<double> w =
          adapter.get_groove_width(&pair.first.get(), &pair.second.get());
      if (w && *w > groove) groove = *w;
    }
    context.set_groove_width(groove);
    convert_qxs2_altitude_correction(adapter, context);
    // Both pointers are needed to store the table. If either is null this step is left out and the
    // remaining ones still run.
    if (session != nullptr && list != nullptr) {
      convert_qxs2_standard_table(adapter, context, *session, *list);
    }
  }
  convert_qxs2_pair_values(adapter, context);
  convert_qxs2_comments(adapter, context);
  convert_qxs2_galop(adapter, context);
  const Configuration& c = adapter.configuration();
  // Applies to contexts of every type; the old flag decides whether the number is relative or
  // absolute, and the number itself is not rescaled.
  context.set_violation_tolerance(
      {c.tolerance_in_percent ? KestElectrics::ViolationTolerance::Relative
                              : KestElectrics::ViolationTolerance::Absolute,
       c.tolerance});
}

}  // namespace QuorlitexCore::IO
