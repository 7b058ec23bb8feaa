#include "electrics/src/Requirements/Context.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "electrics/src/Entities/ElectricEntity.h"
#include "foundation/logging/Logger.h"
#include "foundation/math/Geometry.h"

namespace KestElectrics {

namespace {

constexpr double kUnsetValue = -1.0;

bool is_voltage_index(int index) {
  return index == Context::ClearanceVoltage || index == Context::CreepageVoltage;
}

double round_value(int index, double x) {
  if (x == kUnsetValue) return x;
  if (is_voltage_index(index)) {
    return KestMath::round_to_decimals(std::clamp(x, 0.0, 999999.99), 2);
  }
  return KestMath::round_to_decimals(std::clamp(x, 0.0, 1000.0), 3);
}

ElectricEntityKey key_of(ElectricEntityId a, ElectricEntityId b) { return {a, b}; }

}  // namespace

Context::Context(std::wstring name, int type)
    : m_name(std::move(name)), m_type(type), m_uid(take_context_uid()) {
  m_comments.max_load_factor(1.0f);
  m_altitude_correction.reset();
}

Context Context::copy_with_new_uid() const {
  Context copy(*this);
  copy.m_uid = take_context_uid();
  return copy;
}

// --- entities and pairs ---

void Context::set_entities(std::vector<EntityRef> sources, std::vector<EntityRef> further_targets) {
  m_targets = sources;
  m_targets.insert(m_targets.end(), further_targets.begin(), further_targets.end());
  m_sources = std::move(sources);
  build_pair_index();
}

void Context::build_pair_index() {
  m_pairs.clear();
  const std::size_t sources = m_sources.size();
  m_pairs.reserve(sources * (sources - (sources > 0 ? 1 : 0)) / 2 +
                  sources * (m_targets.size() - std::min(m_targets.size(), sources)));
  for (std::size_t i = 0; i < m_sources.size(); ++i) {
    for (std::size_t j = i + 1; j < m_sources.size(); ++j) {
      m_pairs.emplace_back(m_sources[i], m_sources[j]);
    }
  }
  const std::size_t further_begin = m_sources.size();
  for (std::size_t i = 0; i < m_sources.size(); ++i) {
    for (std::size_t k = further_begin; k < m_targets.size(); ++k) {
      m_pairs.emplace_back(m_sources[i], m_targets[k]);
    }
  }
  // Stable order by (smaller id, larger id). Each pair's key is taken once; the pairs of
  // sources in rising id order come out sorted already.
  const auto key_of_pair = [](const EntityPair& p) {
    const ElectricEntityId a = p.first.get().id();
    const ElectricEntityId b = p.second.get().id();
    // Signed ids keep their order as offset unsigned halves.
    const auto half = [](ElectricEntityId id) {
      return static_cast<std::uint64_t>(static_cast<std::uint32_t>(id) ^ 0x80000000u);
    };
    return half(std::min(a, b)) << 32 | half(std::max(a, b));
  };
  std::vector<std::pair<std::uint64_t, std::size_t>> keyed(m_pairs.size());
  for (std::size_t i = 0; i < m_pairs.size(); ++i) keyed[i] = {key_of_pair(m_pairs[i]), i};
  if (!std::is_sorted(keyed.begin(), keyed.end())) {
    // The position breaks ties, so the order is the stable one.
    std::sort(keyed.begin(), keyed.end());
    std::vector<EntityPair> sorted;
    sorted.reserve(m_pairs.size());
    for (const auto& k : keyed) sorted.push_back(m_pairs[k.second]);
    m_pairs = std::move(sorted);
  }
  reset_rules();
}

void Context::reset_rules() {
  std::size_t n = 0;
  ElectricEntityId lowest = 0;
  if (!m_pairs.empty()) {
    const EntityPair& first = m_pairs.front();
    const EntityPair& last = m_pairs.back();
    lowest = std::min(first.first.get().id(), first.second.get().id());
    const ElectricEntityId highest = std::max(last.first.get().id(), last.second.get().id());
    n = static_cast<std::size_t>(std::int64_t(highest) - std::int64_t(lowest) + 1);
  }
  const std::size_t slots = n * (n - (n > 0 ? 1 : 0)) / 2;
  Rule unset;
  unset.fill(kUnsetValue);
  m_rules.assign(1, unset);
  m_rule_use_counts.assign(1, static_cast<std::uint32_t>(slots + 1));
  m_pair_rules.assign(slots, 0);
  m_individual_flags.assign(slots, Flags{});
  m_source_bits.clear();
  m_target_bits.clear();
  if (!m_pairs.empty()) {
    m_source_bits.assign(n, false);
    m_target_bits.assign(n, false);
    for (const EntityRef& e : m_sources) {
      if (id_in_range(e.get().id())) m_source_bits[std::size_t(e.get().id() - lowest)] = true;
    }
    for (const EntityRef& e : m_targets) {
      if (id_in_range(e.get().id())) m_target_bits[std::size_t(e.get().id() - lowest)] = true;
    }
  }
}

bool Context::id_in_range(ElectricEntityId id) const {
  if (m_pairs.empty()) return false;
  const EntityPair& first = m_pairs.front();
  const EntityPair& last = m_pairs.back();
  const ElectricEntityId lowest = std::min(first.first.get().id(), first.second.get().id());
  const ElectricEntityId highest = std::max(last.first.get().id(), last.second.get().id());
  return lowest <= id && id <= highest;
}

bool Context::is_source(ElectricEntityId id) const {
  if (!id_in_range(id)) return false;
  const ElectricEntityId lowest =
      std::min(m_pairs.front().first.get().id(), m_pairs.front().second.get().id());
  const std::size_t bit = std::size_t(std::int64_t(id) - lowest);
  return bit < m_source_bits.size() && m_source_bits[bit];
}

bool Context::is_target(ElectricEntityId id) const {
  if (!id_in_range(id)) return false;
  const ElectricEntityId lowest =
      std::min(m_pairs.front().first.get().id(), m_pairs.front().second.get().id());
  const std::size_t bit = std::size_t(std::int64_t(id) - lowest);
  return bit < m_target_bits.size() && m_target_bits[bit];
}

std::size_t Context::pair_index(ElectricEntityId a, ElectricEntityId b) const {
  if (a == b || !id_in_range(a) || !id_in_range(b)) {
    throw std::out_of_range("entity pair outside the requirement matrix");
  }
  const EntityPair& first = m_pairs.front();
  const EntityPair& last = m_pairs.back();
  const std::int64_t lowest = std::min(first.first.get().id(), first.second.get().id());
  const std::int64_t highest = std::max(last.first.get().id(), last.second.get().id());
  const std::int64_t n = highest - lowest + 1;
  const std::int64_t i = std::min(a, b) - lowest;
  const std::int64_t j = std::max(a, b) - lowest;
  return static_cast<std::size_t>(n * i + j - (i + 1) * (i + 2) / 2);
}

std::optional<std::pair<ElectricEntityId, ElectricEntityId>> Context::find_pair_by_names(
    const std::wstring& source_name, const std::wstring& target_name) const {
  auto unique_id = [](const std::vector<EntityRef>& list,
                      const std::wstring& name) -> std::optional<ElectricEntityId> {
    std::optional<ElectricEntityId> found;
    for (const EntityRef& e : list) {
      if (e.get().name() != name) continue;
      if (found) return std::nullopt;
      found = e.get().id();
    }
    return found;
  };
  const auto source = unique_id(m_sources, source_name);
  if (!source) return std::nullopt;
  const auto target = unique_id(m_targets, target_name);
  if (!target) return std::nullopt;
  return std::make_pair(*source, *target);
}

// --- values and rules ---

bool Context::uses_value(int index) const {
  if (m_type == StandardTable) {
    if (index >= CreepageI && index <= CreepageIIIb) {
      return m_cti_classes.count(value_index_to_cti_class(index)) != 0;
    }
    return index == ClearanceVoltage || index == Clearance || index == CreepageVoltage;
  }
  if (m_type == Ecad) return index == CreepageVoltage || index == EcadInner || index == EcadOuter;
  return false;
}

const Context::Rule& Context::rule_values(ElectricEntityId a, ElectricEntityId b) const {
  return m_rules.at(m_pair_rules.at(pair_index(a, b)));
}

double Context::value(int index, ElectricEntityId a, ElectricEntityId b) const {
  if (!uses_value(index)) return 0.0;
  const double v = rule_values(a, b)[std::size_t(index)];
  return v < 0.0 ? 0.0 : v;
}

void Context::set_value(int index, ElectricEntityId a, ElectricEntityId b, double x) {
  if (!uses_value(index) || std::isnan(x)) return;
  Rule values = rule_values(a, b);
  values[std::size_t(index)] = round_value(index, x);
  set_rule(a, b, values);
}

void Context::set_rule(ElectricEntityId a, ElectricEntityId b, const Rule& new_values) {
  const Rule values = new_values;  // may refer into m_rules, which can grow below
  const std::size_t slot = pair_index(a, b);
  const std::uint16_t current = m_pair_rules.at(slot);
  if (m_rules.at(current) == values) return;
  --m_rule_use_counts.at(current);
  std::size_t chosen = m_rules.size();
  for (std::size_t r = 0; r < m_rules.size(); ++r) {
    if (m_rules[r] == values) {
      chosen = r;
      break;
    }
  }
  if (chosen == m_rules.size()) {
    for (std::size_t r = 0; r < m_rules.size(); ++r) {
      if (m_rule_use_counts[r] == 0) {
        chosen = r;
        m_rules[r] = values;
        break;
      }
    }
  }
  if (chosen == m_rules.size()) {
    if (m_rules.size() < kMaxRules) {
      m_rules.push_back(values);
      m_rule_use_counts.push_back(0);
    } else {
      KestUtil::get_logger()->log_warning(
          L"KestElectrics", L"Failed to set requirement: maximum number of rules exceeded.");
      chosen = current;
    }
  }
  m_pair_rules[slot] = static_cast<std::uint16_t>(chosen);
  ++m_rule_use_counts[chosen];
}

bool Context::is_individual(int index, ElectricEntityId a, ElectricEntityId b) const {
  if (!uses_value(index)) return false;
  return m_individual_flags.at(pair_index(a, b))[std::size_t(index)];
}

void Context::set_individual(int index, ElectricEntityId a, ElectricEntityId b, bool flag) {
  if (!uses_value(index)) return;
  m_individual_flags.at(pair_index(a, b))[std::size_t(index)] = flag;
}

void Context::clear_settings() {
  m_comments.clear();
  m_galop_tags.clear();
  m_galop_distance = {};
  m_violation_tolerance = {};
  if (m_type == StandardTable) {
    m_groove_width = 0.0;
    m_reduce_groove_width = false;
    m_altitude_correction.reset();
  }
}

void Context::clear() {
  reset_rules();
  clear_settings();
}

void Context::copy_requirements_from(const Context& other) {
  if (&other == this) return;
  reset_rules();
  clear_settings();
  m_galop_distance = other.m_galop_distance;
  m_violation_tolerance = other.m_violation_tolerance;
  if (other.m_type == StandardTable) {
    m_altitude_correction = other.m_altitude_correction;
    m_groove_width = other.m_groove_width;
    m_reduce_groove_width = other.m_reduce_groove_width;
  }
  for (const EntityPair& pair : m_pairs) {
    const ElectricEntity& first = pair.first.get();
    const ElectricEntity& second = pair.second.get();
    if (first.id() == second.id()) continue;
    const auto match = other.find_pair_by_names(first.name(), second.name());
    if (!match || match->first == match->second) continue;
    set_rule(first.id(), second.id(), other.rule_values(match->first, match->second));
    m_individual_flags.at(pair_index(first.id(), second.id())) =
        other.m_individual_flags.at(other.pair_index(match->first, match->second));
    std::wstring text = other.comment(match->first, match->second);
    if (!text.empty()) set_comment(first.id(), second.id(), std::move(text));
    set_galop_tag(first.id(), second.id(), other.has_galop_tag(match->first, match->second));
  }
}

// --- comments and GALOP tags ---

std::wstring Context::comment(ElectricEntityId a, ElectricEntityId b) const {
  const auto it = m_comments.find(key_of(a, b));
  return it == m_comments.end() ? std::wstring() : it->second;
}

void Context::set_comment(ElectricEntityId a, ElectricEntityId b, std::wstring text) {
  m_comments.insert_or_assign(key_of(a, b), std::move(text));
}

bool Context::has_galop_tag(ElectricEntityId a, ElectricEntityId b) const {
  return m_galop_tags.count(key_of(a, b)) != 0;
}

void Context::set_galop_tag(ElectricEntityId a, ElectricEntityId b, bool flag) {
  if (flag) {
    m_galop_tags.insert(key_of(a, b));
  } else {
    m_galop_tags.erase(key_of(a, b));
  }
}

bool Context::has_permanent_voltage_entity() const {
  return std::any_of(m_targets.begin(), m_targets.end(),
                     [](const EntityRef& e) { return e.get().is_permanent_voltage(); });
}

// --- requirements ---

std::optional<Requirement> Context::make_requirement(double required, double galop,
                                                     double groove_width) const {
  if (!(required > 0.0 || galop > 0.0)) return std::nullopt;
  return Requirement{groove_width, required, galop, m_violation_tolerance.limit_for(required)};
}

std::optional<Requirement> Context::clearance_requirement(ElectricEntityId a, ElectricEntityId b,
                                                          std::optional<int> altitude_row) const {
  if (!is_source(a) || !is_target(b)) return std::nullopt;
  const double required = value(Clearance, a, b) * m_altitude_correction.factor(altitude_row);
  const double galop = has_galop_tag(a, b) ? m_galop_distance.clearance : 0.0;
  return make_requirement(required, galop, std::numeric_limits<double>::infinity());
}

std::optional<Requirement> Context::creepage_requirement(ElectricEntityId a,
                                                         ElectricEntityId b) const {
  if (!is_source(a) || !is_target(b)) return std::nullopt;
  const double required = creepage_distance(a, b);
  const double galop = has_galop_tag(a, b) ? m_galop_distance.creepage : 0.0;
  double groove = effective_groove_width(a, b);
  if (groove == std::numeric_limits<double>::infinity()) groove = std::numeric_limits<double>::max();
  return make_requirement(required, galop, groove);
}

std::optional<Requirement> Context::ecad_inner_requirement(ElectricEntityId a,
                                                           ElectricEntityId b) const {
  if (!is_source(a) || !is_target(b)) return std::nullopt;
  const double galop = has_galop_tag(a, b) ? m_galop_distance.creepage : 0.0;
  return make_requirement(value(EcadInner, a, b), galop, 0.0);
}

std::optional<Requirement> Context::ecad_outer_requirement(ElectricEntityId a,
                                                           ElectricEntityId b) const {
  if (!is_source(a) || !is_target(b)) return std::nullopt;
  const double galop = has_galop_tag(a, b) ? m_galop_distance.creepage : 0.0;
  return make_requirement(value(EcadOuter, a, b), galop, 0.0);
}

std::optional<Requirement> Context::requirement(int kind, ElectricEntityId a, ElectricEntityId b,
                                                std::optional<int> altitude_row) const {
  if (kind == 0 && m_type == StandardTable) return clearance_requirement(a, b, altitude_row);
  if (kind != 1) return std::nullopt;
  if (m_type != Ecad) return creepage_requirement(a, b);
  if (!is_source(a) || !is_target(b)) return std::nullopt;
  return make_requirement(creepage_distance(a, b), 0.0, effective_groove_width(a, b));
}

double Context::creepage_distance(ElectricEntityId a, ElectricEntityId b) const {
  if (m_type == StandardTable) {
    double result = 0.0;
    for (int index = CreepageI; index <= CreepageIIIb; ++index) {
      result = std::max(result, value(index, a, b));
    }
    return result;
  }
  if (m_type == Ecad) return std::max(value(EcadOuter, a, b), value(EcadInner, a, b));
  return 0.0;
}

double Context::effective_groove_width(ElectricEntityId a, ElectricEntityId b) const {
  if (m_type == Ecad) return 0.0;
  if (m_reduce_groove_width) {
    const double c = value(Clearance, a, b);
    if (c > 0.0 && c < 3.0) return c / 3.0;
  }
  return m_groove_width;
}

}  // namespace KestElectrics
