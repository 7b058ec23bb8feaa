/*
 * Keeps required clearances under three kinds of key (a class pair, a single class, a default) and
 * works out the distance two classes need. Entries that meet under one key go through
 * EcadRuleDistance::merge, so the order in which rules are added does not change the outcome.
 * distance_between then either takes the most specific entry or lets priorities decide among all
 * that apply, depending on the flag given at construction.
 */
#include "KestECAD/src/RuleSets/EcadRuleModel.h"

#include <algorithm>

#include "KestECAD/src/EcadText/EcadTextSupport.h"

namespace KestECAD {

// Example: 0.2 at priority 3 merged with 0.1 at priority 1 becomes 0.1, although that is smaller;
// a further 0.15 at priority 1 raises it to 0.15, and 0.3 at priority 5 is then ignored.
void EcadRuleDistance::merge(const EcadRuleDistance& other) {
  if (other.priority < priority) {
    distance = other.distance;
    priority = other.priority;
  } else if (other.priority == priority) {
    distance = std::max(distance, other.distance);
  }
}

ClassPair::ClassPair(std::wstring a, std::wstring b) : m_first(std::move(a)), m_second(std::move(b)) {
  if (m_second < m_first) std::swap(m_first, m_second);
}

bool ClassPair::operator<(const ClassPair& other) const {
  if (m_first != other.m_first) return m_first < other.m_first;
  return m_second < other.m_second;
}

std::size_t ClassPairHash::operator()(const ClassPair& pair) const {
  // Doubling the second hash keeps a pair of two equal names from cancelling to zero under XOR.
  // The formula depends on the order of the names, which works only because ClassPair sorts them
  // first.
  return static_cast<std::size_t>(fnv1a_utf16(pair.first()) ^ (fnv1a_utf16(pair.second()) * 2));
}

std::size_t ClassNameHash::operator()(const std::wstring& name) const {
  return static_cast<std::size_t>(fnv1a_utf16(name));
}

EcadDistanceRules::EcadDistanceRules(std::wstring name, bool use_priorities)
    : m_name(std::move(name)), m_use_priorities(use_priorities) {}

void EcadDistanceRules::set_default_distance(const EcadRuleDistance& value) {
  if (m_default) {
    m_default->merge(value);
  } else {
    m_default = value;
  }
}

void EcadDistanceRules::add_class_distance(std::wstring class_name, const EcadRuleDistance& value) {
  // try_emplace leaves an existing entry as it is, so merge still sees the old value.
  const auto [it, inserted] = m_class_distances.try_emplace(std::move(class_name), value);
  if (!inserted) it->second.merge(value);
}

void EcadDistanceRules::add_class_pair_distance(std::wstring a, std::wstring b,
                                                const EcadRuleDistance& value) {
  const auto [it, inserted] =
      m_pair_distances.try_emplace(ClassPair(std::move(a), std::move(b)), value);
  if (!inserted) it->second.merge(value);
}

// Nothing is merged here: an entry already present stays even if the other table has the same key
// with a smaller priority.
void EcadDistanceRules::fill_missing_from(const EcadDistanceRules& other) {
  if (!m_default && other.m_default) m_default = other.m_default;
  for (const auto& [name, value] : other.m_class_distances) m_class_distances.try_emplace(name, value);
  for (const auto& [pair, value] : other.m_pair_distances) m_pair_distances.try_emplace(pair, value);
}

double EcadDistanceRules::distance_between(const std::wstring& a, const std::wstring& b) const {
  const auto pair = m_pair_distances.find(ClassPair(a, b));
  const auto class_a = m_class_distances.find(a);
  const auto class_b = m_class_distances.find(b);
  const EcadRuleDistance* found_a = class_a == m_class_distances.end() ? nullptr : &class_a->second;
  const EcadRuleDistance* found_b = class_b == m_class_distances.end() ? nullptr : &class_b->second;

  // Without priorities the pair entry wins even when it is smaller: pair 0.1 with classes 0.3 and
  // 0.2 gives 0.1, and without the pair 0.3.
  if (!m_use_priorities) {
    if (pair != m_pair_distances.end()) return pair->second.distance;
    if (found_a && found_b) return std::max(found_a->distance, found_b->distance);
    if (found_a) return found_a->distance;
    if (found_b) return found_b->distance;
    return m_default ? m_default->distance : 0.0;
  }

  // The start value has the weakest priority, so a prioritised rule replaces it and a rule without
  // priority wins by its larger distance. With no entry at all the result is 0.0.
  EcadRuleDistance candidate{0.0, no_rule_priority};
  if (pair != m_pair_distances.end()) candidate.merge(pair->second);
  if (found_a) candidate.merge(*found_a);
  if (found_b) candidate.merge(*found_b);
  if (m_default) candidate.merge(*m_default);
  return candidate.distance;
}

bool EcadDistanceRules::operator==(const EcadDistanceRules& other) const {
  // The maps compare keys and values with the values' operator==: distances only.
  return m_default == other.m_default && m_class_distances == other.m_class_distances &&
         m_pair_distances == other.m_pair_distances;
}

}  // namespace KestECAD
