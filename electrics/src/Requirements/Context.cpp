/*
 * Holds the values required between pairs of electric entities and derives from them the distances
 * a pair must keep. Setting the entity lists records ids and names and lays out a triangular
 * matrix over the id range, where each slot holds an index into a table of shared rules. Writes go
 * through set_rule; reads go through value, which gives 0 for unset or unused values, and the
 * requirement methods build on it. A slot's position depends on the id range, so entities are set
 * before values.
 */
#include "electrics/src/Requirements/Context.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "electrics/src/Entities/ElectricEntity.h"
#include "electrics/src/Entities/ElectricEntityAccess.h"
#include "foundation/logging/Logger.h"
#include "foundation/math/Geometry.h"

namespace KestElectrics {

namespace {

constexpr double kUnsetValue = -1.0;

bool is_voltage_index(int index) {
  return index == Context::ClearanceVoltage || index == Context::CreepageVoltage;
}

// Clamps before rounding: a Clearance of 2500 becomes 1000 and -0.5 becomes 0. Exactly -1 passes
// through, so a value can be put back to unset.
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
  set_entity_lists(std::move(sources), further_targets);
  build_pair_index();
}

// Leaves rules, slots and flags alone. The slots keep their meaning only while the lowest and
// highest id stay the same, because pair_index computes from both.
void Context::set_entities_keeping_matrix(std::vector<EntityRef> sources,
                                          std::vector<EntityRef> further_targets) {
  set_entity_lists(std::move(sources), further_targets);
  make_pairs();
  build_entity_bits();
}

// Puts the sources first in m_targets, so target i is source i for i below m_sources.size().
// build_entity_bits, entity_pairs and rebind_entities rely on that order.
void Context::set_entity_lists(std::vector<EntityRef> sources,
                               const std::vector<EntityRef>& further_targets) {
  m_targets.clear();
  m_targets.reserve(sources.size() + further_targets.size());
  m_targets.insert(m_targets.end(), sources.begin(), sources.end());
  m_targets.insert(m_targets.end(), further_targets.begin(), further_targets.end());
  m_sources = std::move(sources);
}

void Context::build_pair_index() {
  make_pairs();
  reset_rules();
}

namespace {

// Sort key of a pair: (smaller id, larger id); signed ids keep their order as offset
// unsigned halves.
std::uint64_t ordered_pair_key(ElectricEntityId a, ElectricEntityId b) {
  const auto half = [](ElectricEntityId id) {
    // Flipping the sign bit makes unsigned order follow signed order: -1 becomes 0x7FFFFFFF and 0
    // becomes 0x80000000, so -1 sorts first.
    return static_cast<std::uint64_t>(static_cast<std::uint32_t>(id) ^ 0x80000000u);
  };
  return half(std::min(a, b)) << 32 | half(std::max(a, b));
}

}  // namespace

// Records ids and names so that later lookups, and the old side of rebind_entities, need not read
// the entity references; the entities must be alive here. Also derives the id range that fixes the
// matrix layout, but leaves rules and bits to the caller.
void Context::make_pairs() {
  const std::size_t sources = m_sources.size();
  const std::size_t further = m_targets.size() - std::min(m_targets.size(), sources);
  m_target_ids.clear();
  m_target_name_text.clear();
  m_target_name_ends.clear();
  m_target_ids.reserve(m_targets.size());
  m_target_name_ends.reserve(m_targets.size());
  std::size_t text_size = 0;
  for (const EntityRef& e : m_targets) text_size += e.get().name().size();
  m_target_name_text.reserve(text_size);
  for (const EntityRef& e : m_targets) {
    m_target_ids.push_back(e.get().id());
    m_target_name_text += e.get().name();
    // Names are stored end to end with their end offsets: L1 and GND give the text L1GND with ends
    // 2 and 5.
    m_target_name_ends.push_back(m_target_name_text.size());
  }
  m_has_pairs = sources >= 2 || (sources >= 1 && further >= 1);
  m_lowest_id = 0;
  m_highest_id = -1;
  if (!m_has_pairs) return;
  // The first pair in key order holds the lowest id of any pair; the last one is the pair
  // of largest key: of the sources' pairs the two largest source ids, of the pairs with a
  // further target the largest source id with the largest further id.
  ElectricEntityId low = std::numeric_limits<ElectricEntityId>::max();
  ElectricEntityId first = std::numeric_limits<ElectricEntityId>::min();  // largest source
  ElectricEntityId second = std::numeric_limits<ElectricEntityId>::min();
  for (const EntityRef& s : m_sources) {
    const ElectricEntityId id = s.get().id();
    low = std::min(low, id);
    if (id > first) {
      second = first;
      first = id;
    } else if (id > second) {
      second = id;
    }
  }
  std::uint64_t last = 0;
  if (sources >= 2) last = ordered_pair_key(first, second);
  if (further >= 1) {
    ElectricEntityId top = std::numeric_limits<ElectricEntityId>::min();
    for (std::size_t k = sources; k < m_targets.size(); ++k) {
      const ElectricEntityId id = m_targets[k].get().id();
      low = std::min(low, id);
      top = std::max(top, id);
    }
    // Sources 2 and 5 with further target 9 give the keys (2, 5) and (5, 9). The second is larger,
    // and its low half yields 9 as the highest id.
    last = std::max(last, ordered_pair_key(first, top));
  }
  m_lowest_id = low;
  m_highest_id = static_cast<ElectricEntityId>(static_cast<std::uint32_t>(last) ^ 0x80000000u);
}

// Returns the pairs sorted by smaller, then larger id. Inside a pair the list order stays, so a
// source comes before a further target even when its id is higher.
std::vector<Context::EntityPair> Context::entity_pairs() const {
  std::vector<EntityPair> pairs;
  if (!m_has_pairs) return pairs;
  // By the ids recorded with the lists: the sources are the first targets.
  const std::size_t sources = m_sources.size();
  const std::size_t targets = m_targets.size();
  const ElectricEntityId* ids = m_target_ids.data();
  pairs.reserve(sources * (sources - 1) / 2 + sources * (targets - sources));
  // The pairs of sources in rising id order come out sorted already.
  bool sorted_already = true;
  std::uint64_t previous = 0;
  // Checks whether generation order is already key order, which saves the sort. Sources 1, 2, 3
  // alone pass; adding further target 4 fails, because (1, 4) comes after (2, 3).
  const auto follows = [&](std::uint64_t key) {
    sorted_already = sorted_already && previous <= key;
    previous = key;
  };
  for (std::size_t i = 0; i < sources && sorted_already; ++i)
    for (std::size_t j = i + 1; j < sources; ++j) follows(ordered_pair_key(ids[i], ids[j]));
  for (std::size_t i = 0; i < sources && sorted_already; ++i)
    for (std::size_t k = sources; k < targets; ++k) follows(ordered_pair_key(ids[i], ids[k]));
  if (sorted_already) {
    for (std::size_t i = 0; i < sources; ++i)
      for (std::size_t j = i + 1; j < sources; ++j) pairs.emplace_back(m_sources[i], m_sources[j]);
    for (std::size_t i = 0; i < sources; ++i)
      for (std::size_t k = sources; k < targets; ++k) pairs.emplace_back(m_sources[i], m_targets[k]);
    return pairs;
  }
  // The position breaks ties, so the order is the stable one.
  std::vector<std::pair<std::uint64_t, std::size_t>> keyed;
  keyed.reserve(pairs.capacity());
  for (std::size_t i = 0; i < sources; ++i)
    for (std::size_t j = i + 1; j < sources; ++j) {
      keyed.emplace_back(ordered_pair_key(ids[i], ids[j]), pairs.size());
      pairs.emplace_back(m_sources[i], m_sources[j]);
    }
  for (std::size_t i = 0; i < sources; ++i)
    for (std::size_t k = sources; k < targets; ++k) {
      keyed.emplace_back(ordered_pair_key(ids[i], ids[k]), pairs.size());
      pairs.emplace_back(m_sources[i], m_targets[k]);
    }
  std::sort(keyed.begin(), keyed.end());
  std::vector<EntityPair> sorted;
  sorted.reserve(pairs.size());
  for (const auto& k : keyed) sorted.push_back(pairs[k.second]);
  return sorted;
}

// Counts a slot for each pair of ids in the range, whether or not an entity has them: entities 1
// and 1000 alone take 1000 * 999 / 2 = 499500 slots. The difference is taken in 64 bits, since the
// span of signed ids can exceed their own type.
std::size_t Context::pair_slot_count() const {
  if (!m_has_pairs) return 0;
  const auto n = static_cast<std::size_t>(std::int64_t(m_highest_id) - std::int64_t(m_lowest_id) + 1);
  return n * (n - (n > 0 ? 1 : 0)) / 2;
}

void Context::reset_rules() {
  const std::size_t slots = pair_slot_count();
  Rule unset;
  unset.fill(kUnsetValue);
  m_rules.assign(1, unset);
  // One more than the slots that use it, so the count cannot reach 0 and set_rule never recycles
  // rule 0, the unset rule, for other values.
  m_rule_use_counts.assign(1, static_cast<std::uint32_t>(slots + 1));
  m_pair_rules.assign(slots, 0);
  m_individual_flags.assign(slots, Flags{});
  build_entity_bits();
}

void Context::build_entity_bits() {
  m_source_bits.clear();
  m_target_bits.clear();
  if (!m_has_pairs) return;
  const ElectricEntityId lowest = m_lowest_id;
  const auto n = static_cast<std::size_t>(std::int64_t(m_highest_id) - std::int64_t(lowest) + 1);
  m_source_bits.assign(n, false);
  m_target_bits.assign(n, false);
  for (std::size_t i = 0; i < m_target_ids.size(); ++i) {
    const ElectricEntityId id = m_target_ids[i];
    if (!id_in_range(id)) continue;
    // Sources get both bits, as they are targets too; ids in the range without an entity keep
    // neither.
    if (i < m_sources.size()) m_source_bits[std::size_t(id - lowest)] = true;
    m_target_bits[std::size_t(id - lowest)] = true;
  }
}

bool Context::id_in_range(ElectricEntityId id) const {
  return m_has_pairs && m_lowest_id <= id && id <= m_highest_id;
}

bool Context::is_source(ElectricEntityId id) const {
  if (!id_in_range(id)) return false;
  const std::size_t bit = std::size_t(std::int64_t(id) - m_lowest_id);
  return bit < m_source_bits.size() && m_source_bits[bit];
}

bool Context::is_target(ElectricEntityId id) const {
  if (!id_in_range(id)) return false;
  const std::size_t bit = std::size_t(std::int64_t(id) - m_lowest_id);
  return bit < m_target_bits.size() && m_target_bits[bit];
}

// Numbers the pairs i < j row by row, counted from the lowest id; the order of a and b does not
// matter. With n = 4, (0, 1) gives 0 + 1 - 1 = 0, (1, 2) gives 4 + 2 - 3 = 3 and (2, 3) gives 8 +
// 3 - 6 = 5, the last of 6 slots.
std::size_t Context::pair_index(ElectricEntityId a, ElectricEntityId b) const {
  if (a == b || !id_in_range(a) || !id_in_range(b)) {
    throw std::out_of_range("entity pair outside the requirement matrix");
  }
  const std::int64_t lowest = m_lowest_id;
  const std::int64_t n = std::int64_t(m_highest_id) - lowest + 1;
  const std::int64_t i = std::min(a, b) - lowest;
  const std::int64_t j = std::max(a, b) - lowest;
  return static_cast<std::size_t>(n * i + j - (i + 1) * (i + 2) / 2);
}

// Looks for the first name among the sources only and for the second among all targets. A name
// carried by two entries is ambiguous and finds nothing. Equal names can return the same id twice,
// so callers check for that before using pair_index.
std::optional<std::pair<ElectricEntityId, ElectricEntityId>> Context::find_pair_by_names(
    const std::wstring& source_name, const std::wstring& target_name) const {
  // Over the recorded names: the sources are the first entries of the targets.
  auto unique_id = [this](std::size_t count,
                          const std::wstring& name) -> std::optional<ElectricEntityId> {
    std::optional<ElectricEntityId> found;
    for (std::size_t i = 0; i < count && i < m_target_name_ends.size(); ++i) {
      if (recorded_name(i) != name) continue;
      if (found) return std::nullopt;
      found = m_target_ids[i];
    }
    return found;
  };
  const auto source = unique_id(m_sources.size(), source_name);
  if (!source) return std::nullopt;
  const auto target = unique_id(m_targets.size(), target_name);
  if (!target) return std::nullopt;
  return std::make_pair(*source, *target);
}

// Points the context at the entities of another access object while the values follow their
// entity. Id and name together match first, then a unique name, then the id alone for a renamed
// entity; entries without a match drop out. If 1 is A and 2 is B and the new set has 1 as B and 2
// as A, the names win and the values move to the swapped ids.
void Context::rebind_entities(const ElectricEntityAccess& nets) {
  const std::size_t count = m_target_ids.size();
  auto at_id = [&nets](ElectricEntityId id) -> const ElectricEntity* {
    if (id == kNoEntity) return nullptr;
    try {
      const ElectricEntity& e = nets.entity(id);
      return e.id() == id ? &e : nullptr;
    } catch (const std::out_of_range&) {
      return nullptr;
    }
  };
  auto by_name = [&nets](std::wstring_view name) -> const ElectricEntity* {
    const ElectricEntity* found = nullptr;
    for (const EntityRef& e : nets.entities()) {
      if (e.get().name() != name) continue;
      if (found) return nullptr;
      found = &e.get();
    }
    return found;
  };
  auto is_recorded_name = [this](const std::wstring& name) {
    for (std::size_t i = 0; i < m_target_name_ends.size(); ++i)
      if (recorded_name(i) == name) return true;
    return false;
  };
  std::vector<const ElectricEntity*> found(count, nullptr);
  // Exact matches are claimed for all entries first, so a fallback below cannot take an entity
  // that belongs to a later entry.
  for (std::size_t i = 0; i < count; ++i) {
    const ElectricEntity* e = at_id(m_target_ids[i]);
    if (e && e->name() == recorded_name(i)) found[i] = e;
  }
  for (std::size_t i = 0; i < count; ++i) {
    if (found[i]) continue;
    const ElectricEntity* e = by_name(recorded_name(i));
    if (!e) {
      e = at_id(m_target_ids[i]);
      // A recorded name means this entity belongs to another entry, so only one with a new name is
      // taken as renamed.
      if (e && is_recorded_name(e->name())) e = nullptr;
    }
    // No entity may serve two entries, otherwise a pair would end up with equal ids.
    if (e && std::find(found.begin(), found.end(), e) == found.end()) found[i] = e;
  }

  bool same_ids = true;
  for (std::size_t i = 0; i < count; ++i)
    if (!found[i] || found[i]->id() != m_target_ids[i]) same_ids = false;
  if (same_ids) {
    // Same ids, same pairs in the same order: only the references and names change.
    for (std::size_t i = 0; i < count; ++i) {
      m_targets[i] = *found[i];
      if (i < m_sources.size()) m_sources[i] = *found[i];
    }
    // Equal ids give an equal range, so slots, flags and bits stay valid and need no reset.
    make_pairs();
    return;
  }

  // The recorded ids, names and values of the old binding stay readable in the copy; its
  // references are not read.
  const Context old(*this);
  std::vector<EntityRef> sources;
  std::vector<EntityRef> further;
  std::vector<ElectricEntityId> old_of;
  for (std::size_t i = 0; i < count; ++i) {
    if (!found[i]) continue;
    (i < m_sources.size() ? sources : further).emplace_back(*found[i]);
  }
  // Lists the old ids in the order set_entities will number the new targets, sources before
  // further ones. This has to happen before that call, which replaces m_target_ids and m_sources.
  for (std::size_t i = 0; i < count; ++i)
    if (found[i] && i < m_sources.size()) old_of.push_back(m_target_ids[i]);
  for (std::size_t i = 0; i < count; ++i)
    if (found[i] && i >= m_sources.size()) old_of.push_back(m_target_ids[i]);
  set_entities(std::move(sources), std::move(further));
  copy_pair_values(old, old_of);
}

// Carries rule, flags, comment and tag of each pair across an id change; old_of[i] is the id that
// target i had in the other context. Comments and tags are cleared first because their keys hold
// old ids. Pairs without a counterpart keep the unset rule that set_entities gave them.
void Context::copy_pair_values(const Context& other, const std::vector<ElectricEntityId>& old_of) {
  std::unordered_map<ElectricEntityId, ElectricEntityId> old_id;
  for (std::size_t i = 0; i < m_target_ids.size() && i < old_of.size(); ++i)
    old_id.emplace(m_target_ids[i], old_of[i]);
  m_comments.clear();
  m_galop_tags.clear();
  for (const EntityPair& pair : entity_pairs()) {
    const ElectricEntityId a = pair.first.get().id();
    const ElectricEntityId b = pair.second.get().id();
    const auto oa = old_id.find(a);
    const auto ob = old_id.find(b);
    if (a == b || oa == old_id.end() || ob == old_id.end()) continue;
    const ElectricEntityId x = oa->second;
    const ElectricEntityId y = ob->second;
    if (x == y || !other.id_in_range(x) || !other.id_in_range(y)) continue;
    set_rule(a, b, other.rule_values(x, y));
    m_individual_flags.at(pair_index(a, b)) = other.m_individual_flags.at(other.pair_index(x, y));
    std::wstring text = other.comment(x, y);
    if (!text.empty()) set_comment(a, b, std::move(text));
    set_galop_tag(a, b, other.has_galop_tag(x, y));
  }
}

// --- values and rules ---

bool Context::uses_value(int index) const {
  // Governs reading and writing alike: for an unused index value() gives 0 and set_value does
  // nothing. The creepage columns count only while their class is in m_cti_classes.
  if (m_type == StandardTable) {
    if (index >= CreepageI && index <= CreepageIIIb) {
      return m_cti_classes.count(value_index_to_cti_class(index)) != 0;
    }
    return index == ClearanceVoltage || index == Clearance || index == CreepageVoltage;
  }
  if (m_type == Ecad) return index == CreepageVoltage || index == EcadInner || index == EcadOuter;
  return false;
}

// The reference points into m_rules, so it must not be kept across a set_rule call, which may grow
// the table or recycle an entry.
const Context::Rule& Context::rule_values(ElectricEntityId a, ElectricEntityId b) const {
  return m_rules.at(m_pair_rules.at(pair_index(a, b)));
}

// An unused index returns 0 before the pair is looked up, so only a used one can throw for a pair
// outside the matrix.
double Context::value(int index, ElectricEntityId a, ElectricEntityId b) const {
  if (!uses_value(index)) return 0.0;
  const double v = rule_values(a, b)[std::size_t(index)];
  return v < 0.0 ? 0.0 : v;
}

void Context::set_value(int index, ElectricEntityId a, ElectricEntityId b, double x) {
  // NaN must not get in: it equals nothing, itself included, so set_rule could never find such a
  // rule again.
  if (!uses_value(index) || std::isnan(x)) return;
  Rule values = rule_values(a, b);
  values[std::size_t(index)] = round_value(index, x);
  set_rule(a, b, values);
}

// Pairs with equal values share one table entry, counted in m_rule_use_counts. The search takes an
// equal rule first, then recycles an entry without users, and grows the table last.
void Context::set_rule(ElectricEntityId a, ElectricEntityId b, const Rule& new_values) {
  const Rule values = new_values;  // may refer into m_rules, which can grow below
  const std::size_t slot = pair_index(a, b);
  const std::uint16_t current = m_pair_rules.at(slot);
  if (m_rules.at(current) == values) return;
  // Released before the search, so a rule that only this pair used can be overwritten in place
  // even when the table is full.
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
      // The pair keeps its old rule, and the increment below gives back the use taken off above.
      // The caller gets no other sign than the log entry.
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

// Flags sit per slot beside the shared rules, so changing one touches no other pair with the same
// rule.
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

// Matches pairs by recorded name, since the two contexts may number their entities differently.
// The first entity must be a source in the other context too, otherwise the pair stays unset.
// m_cti_classes is not copied, so a copied value of a class unused here reads as 0.
void Context::copy_requirements_from(const Context& other) {
  // The reset below would wipe the values before they were read.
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
  for (const EntityPair& pair : entity_pairs()) {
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

// Gives a superset of the pairs with a requirement: any positive value counts, even a voltage,
// which by itself requires no distance. Each rule is checked once, however many pairs share it.
std::vector<std::pair<ElectricEntityId, ElectricEntityId>> Context::pairs_that_may_require() const {
  std::vector<std::pair<ElectricEntityId, ElectricEntityId>> out;
  if (m_has_pairs) {
    std::vector<bool> positive(m_rules.size());
    for (std::size_t r = 0; r < m_rules.size(); ++r) {
      positive[r] = std::any_of(m_rules[r].begin(), m_rules[r].end(), [](double v) { return v > 0.0; });
    }
    // Asking for a pair beyond a short table throws; so does listing them.
    if (m_pair_rules.size() < pair_slot_count()) {
      throw std::out_of_range("requirement table shorter than its entity pairs");
    }
    // The slots run through the pairs (i, j), i < j, row by row (pair_index).
    const std::int64_t lowest = m_lowest_id;
    const std::int64_t n = std::int64_t(m_highest_id) - lowest + 1;
    std::size_t slot = 0;
    for (std::int64_t i = 0; i < n; ++i) {
      for (std::int64_t j = i + 1; j < n; ++j, ++slot) {
        const std::uint16_t rule = m_pair_rules[slot];
        // An index beyond the table is listed too, so the pair is not silently passed over.
        if (rule >= positive.size() || positive[rule]) {
          out.emplace_back(ElectricEntityId(lowest + i), ElectricEntityId(lowest + j));
        }
      }
    }
  }
  // A tag can require a distance without any positive value, so tagged pairs are added; one
  // already listed above appears twice.
  for (const ElectricEntityKey& tag : m_galop_tags) {
    out.emplace_back(std::min(tag.first, tag.second), std::max(tag.first, tag.second));
  }
  return out;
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
  // The negated form also turns NaN distances into no requirement.
  if (!(required > 0.0 || galop > 0.0)) return std::nullopt;
  return Requirement{groove_width, required, galop, m_violation_tolerance.limit_for(required)};
}

// The first id must be a source, so a further target there finds nothing even though the matrix
// itself is symmetric. The altitude factor scales the required distance but not the GALOP one.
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
  // An unlimited groove becomes the largest finite double, so only clearance results carry an
  // infinite width.
  if (groove == std::numeric_limits<double>::infinity()) groove = std::numeric_limits<double>::max();
  return make_requirement(required, galop, groove);
}

std::optional<Requirement> Context::ecad_inner_requirement(ElectricEntityId a,
                                                           ElectricEntityId b) const {
  if (!is_source(a) || !is_target(b)) return std::nullopt;
  // A tagged pair can get a requirement here even when its EcadInner value is unset.
  const double galop = has_galop_tag(a, b) ? m_galop_distance.creepage : 0.0;
  return make_requirement(value(EcadInner, a, b), galop, 0.0);
}

std::optional<Requirement> Context::ecad_outer_requirement(ElectricEntityId a,
                                                           ElectricEntityId b) const {
  if (!is_source(a) || !is_target(b)) return std::nullopt;
  const double galop = has_galop_tag(a, b) ? m_galop_distance.creepage : 0.0;
  return make_requirement(value(EcadOuter, a, b), galop, 0.0);
}

// Kind 0 asks for clearance and exists only for StandardTable, kind 1 asks for creepage, and other
// kinds give nothing. For Ecad the creepage answer is the larger of the inner and outer value and
// ignores GALOP tags, unlike the two ecad methods.
std::optional<Requirement> Context::requirement(int kind, ElectricEntityId a, ElectricEntityId b,
                                                std::optional<int> altitude_row) const {
  if (kind == 0 && m_type == StandardTable) return clearance_requirement(a, b, altitude_row);
  if (kind != 1) return std::nullopt;
  if (m_type != Ecad) return creepage_requirement(a, b);
  if (!is_source(a) || !is_target(b)) return std::nullopt;
  return make_requirement(creepage_distance(a, b), 0.0, effective_groove_width(a, b));
}

// Unused classes read as 0, so the maximum runs over the selected ones: 4.0 and 6.3 give 6.3.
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

// With the reduction on, a clearance below 3 narrows the groove to a third of it: 1.5 gives 0.5,
// while 3 or an unset clearance falls back to m_groove_width. The clearance is the stored one,
// without the altitude factor.
double Context::effective_groove_width(ElectricEntityId a, ElectricEntityId b) const {
  if (m_type == Ecad) return 0.0;
  if (m_reduce_groove_width) {
    const double c = value(Clearance, a, b);
    if (c > 0.0 && c < 3.0) return c / 3.0;
  }
  return m_groove_width;
}

}  // namespace KestElectrics
