#pragma once
// Required distances of every pair of electric entities for one kind of requirement source
// (a standard table or the ECAD rules of one board).
//
// Every pair of ids within [lowest id, highest id] of the evaluated pairs has one slot of a
// triangular matrix; a slot holds the index of one of the distinct rules (nine values each,
// -1 unset), which identical slots share. The context refers to entities owned by the
// domain's nets; they stay valid until those lists change, after which rebind_entities binds
// the context again. The matrix itself works on the ids and names recorded when the entities
// were set, so it never reads an entity.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "electrics/src/Entities/ElectricEntityId.h"
#include "electrics/src/Materials/MaterialGroups.h"
#include "electrics/src/Requirements/Requirement.h"
#include "electrics/src/Requirements/Uids.h"
#include "foundation/memory/RecyclingAllocator.h"

namespace KestElectrics {

class ElectricEntity;
class ElectricEntityAccess;

class Context {
 public:
  enum Type : int { StandardTable = 0, Ecad = 1 };

  // Value indices of a rule.
  enum ValueIndex : int {
    ClearanceVoltage = 0,
    Clearance = 1,
    CreepageVoltage = 2,
    CreepageI = 3,
    CreepageII = 4,
    CreepageIIIa = 5,
    CreepageIIIb = 6,
    EcadInner = 7,
    EcadOuter = 8,
  };
  static constexpr int kValueCount = 9;
  static constexpr std::size_t kMaxRules = 65535;

  using Rule = std::array<double, kValueCount>;
  using Flags = std::array<bool, kValueCount>;
  // One rule index and one set of flags per pair slot: millions in a large session, so their
  // storage is kept for the next session of that size (a load after a close finds it mapped),
  // and growing them clears nothing (a load fills them whole, side by side).
  using PairRules = KestUtil::UnclearedRecycledVector<std::uint16_t>;
  using FlagList = KestUtil::UnclearedRecycledVector<Flags>;
  using EntityRef = std::reference_wrapper<const ElectricEntity>;
  using EntityPair = std::pair<EntityRef, EntityRef>;
  using Comments = std::unordered_map<ElectricEntityKey, std::wstring, OrderIndependentHash,
                                      OrderIndependentCompare>;
  using GalopTags =
      std::unordered_set<ElectricEntityKey, OrderIndependentHash, OrderIndependentCompare>;

  Context(std::wstring name, int type);
  Context(const Context&) = default;
  Context(Context&&) = default;
  Context& operator=(const Context&) = default;
  Context& operator=(Context&&) = default;
  // A copy with a new uid.
  Context copy_with_new_uid() const;

  // --- entities and pairs ---
  // targets = sources followed by further_targets; every pair value becomes unset.
  void set_entities(std::vector<EntityRef> sources, std::vector<EntityRef> further_targets);
  // set_entities for a reader that stores the matrix right after: entities, pairs, id range
  // and bits as set_entities makes them; rules, use counts, pair rules and flags stay as they
  // are (empty in a new context), for the reader to fill.
  void set_entities_keeping_matrix(std::vector<EntityRef> sources,
                                   std::vector<EntityRef> further_targets);
  // Binds the context to the current entities of `nets` (its entity list rebuilt) after the
  // net or group lists changed. Each recorded entity is found at its id when the entity there
  // still has its name, else by its name (unique in the entity list), else at its id when that
  // entity's name is none of the context's; the others drop out. When every entity keeps its
  // id, the values stay as they are; otherwise they move with their entities.
  void rebind_entities(const ElectricEntityAccess& nets);
  const std::vector<EntityRef>& source_entities() const { return m_sources; }
  const std::vector<EntityRef>& target_entities() const { return m_targets; }
  // Every (sources[i], sources[j]) with i < j and every (sources[i], further target), in
  // ascending order of (smaller id, larger id) by the ids recorded with them, stable.
  std::vector<EntityPair> entity_pairs() const;
  // The pairs of entity_pairs, each once, in list order (the sources' pairs, then each source
  // with the further targets) without making the list, while `visit`(first, second) answers
  // true; false when it stopped. For questions whose answer does not hang on the order: the
  // list of a context of thousands of sources takes hundreds of megabytes.
  template <class Visit>
  bool for_each_entity_pair(const Visit& visit) const {
    if (!m_has_pairs) return true;
    const std::size_t sources = m_sources.size();
    const std::size_t targets = m_targets.size();
    for (std::size_t i = 0; i < sources; ++i)
      for (std::size_t j = i + 1; j < sources; ++j)
        if (!visit(m_sources[i].get(), m_sources[j].get())) return false;
    for (std::size_t i = 0; i < sources; ++i)
      for (std::size_t k = sources; k < targets; ++k)
        if (!visit(m_sources[i].get(), m_targets[k].get())) return false;
    return true;
  }
  // False without pairs and for ids outside the pairs' id range.
  bool is_source(ElectricEntityId id) const;
  bool is_target(ElectricEntityId id) const;
  // Slot of the pair (a, b) in either order; std::out_of_range without pairs, for equal ids
  // and for an id outside the pairs' id range.
  std::size_t pair_index(ElectricEntityId a, ElectricEntityId b) const;
  std::size_t slot_count() const { return m_pair_rules.size(); }
  // Slots the pairs' id range spans: N (N - 1) / 2 for N ids, 0 without pairs.
  std::size_t pair_slot_count() const;
  // (source id, target id) of the source and the target with these names; none when a name
  // is missing from its list or occurs twice in it.
  std::optional<std::pair<ElectricEntityId, ElectricEntityId>> find_pair_by_names(
      const std::wstring& source_name, const std::wstring& target_name) const;

  // --- values and rules ---
  // Whether this context's type and material groups use the value index.
  bool uses_value(int index) const;
  // The stored value when used and set, else 0.
  double value(int index, ElectricEntityId a, ElectricEntityId b) const;
  Rule rule(ElectricEntityId a, ElectricEntityId b) const { return rule_values(a, b); }
  const Rule& rule_values(ElectricEntityId a, ElectricEntityId b) const;
  // Rounds x by the kind of the value (voltages 2 decimals up to 999999.99, distances 3 up to
  // 1000, negatives 0, -1 stays unset) and stores it; an unused index or a NaN changes nothing.
  void set_value(int index, ElectricEntityId a, ElectricEntityId b, double x);
  // Stores the nine values, sharing an identical rule or reusing a free one.
  void set_rule(ElectricEntityId a, ElectricEntityId b, const Rule& values);
  bool is_individual(int index, ElectricEntityId a, ElectricEntityId b) const;
  void set_individual(int index, ElectricEntityId a, ElectricEntityId b, bool flag);
  // Every pair back to unset values; entities, comments, tags and settings stay.
  void reset_requirements() { reset_rules(); }
  // reset_requirements, and comments, tags, GALOP distances and tolerance cleared; a
  // standard-table context also drops its groove-width settings and altitude correction.
  void clear();
  // Takes over the other context's settings and, by entity names, its pair values, flags,
  // comments and GALOP tags.
  void copy_requirements_from(const Context& other);

  // Every pair (smaller id, larger id) that `requirement` may answer for, of either kind and
  // orientation: those whose rule holds a positive value, those with a GALOP tag, and any whose
  // rule index is out of range (asking for them throws). A pair may come twice. Every other
  // pair has no requirement. std::out_of_range when the table is shorter than the pairs.
  std::vector<std::pair<ElectricEntityId, ElectricEntityId>> pairs_that_may_require() const;

  const std::vector<Rule>& rules() const { return m_rules; }
  const std::vector<std::uint32_t>& rule_use_counts() const { return m_rule_use_counts; }
  const PairRules& pair_rules() const { return m_pair_rules; }
  const FlagList& individual_flags() const { return m_individual_flags; }

  // --- stored form (session files): taken over as read; the loader checks them ---
  void set_uid(ContextUid uid) { m_uid = uid; }
  std::vector<Rule>& stored_rules() { return m_rules; }
  PairRules& stored_pair_rules() { return m_pair_rules; }
  std::vector<std::uint32_t>& stored_rule_use_counts() { return m_rule_use_counts; }
  FlagList& stored_individual_flags() { return m_individual_flags; }
  Comments& stored_comments() { return m_comments; }
  GalopTags& stored_galop_tags() { return m_galop_tags; }

  // --- comments and GALOP tags (the pair in either order) ---
  std::wstring comment(ElectricEntityId a, ElectricEntityId b) const;
  void set_comment(ElectricEntityId a, ElectricEntityId b, std::wstring text);
  const Comments& comments() const { return m_comments; }
  bool has_galop_tag(ElectricEntityId a, ElectricEntityId b) const;
  bool has_galop_tags() const { return !m_galop_tags.empty(); }
  void set_galop_tag(ElectricEntityId a, ElectricEntityId b, bool flag);
  const GalopTags& galop_tags() const { return m_galop_tags; }

  // --- settings ---
  const std::wstring& name() const { return m_name; }
  int type() const { return m_type; }
  ContextUid uid() const { return m_uid; }
  const std::set<CtiClass>& cti_classes() const { return m_cti_classes; }
  void set_cti_classes(std::set<CtiClass> classes) { m_cti_classes = std::move(classes); }
  const GalopDistance& galop_distance() const { return m_galop_distance; }
  void set_galop_distance(const GalopDistance& d) { m_galop_distance = d; }
  const ViolationTolerance& violation_tolerance() const { return m_violation_tolerance; }
  void set_violation_tolerance(const ViolationTolerance& t) { m_violation_tolerance = t; }
  const AltitudeCorrection& altitude_correction() const { return m_altitude_correction; }
  void set_altitude_correction(AltitudeCorrection c) { m_altitude_correction = std::move(c); }
  std::optional<int> altitude_index() const { return m_altitude_index; }
  void set_altitude_index(int row) { m_altitude_index = row; }
  // 0 for an ECAD context.
  double groove_width() const { return m_type == Ecad ? 0.0 : m_groove_width; }
  void set_groove_width(double w) { m_groove_width = w; }
  bool reduce_groove_width() const { return m_reduce_groove_width; }
  void set_reduce_groove_width(bool on) { m_reduce_groove_width = on; }
  double permanent_voltage_factor() const { return m_permanent_voltage_factor; }
  void set_permanent_voltage_factor(double f) { m_permanent_voltage_factor = f; }
  // Some target reports a permanent voltage.
  bool has_permanent_voltage_entity() const;
  // The board an ECAD-rules context belongs to; none until set. Kept in memory only.
  std::optional<int> board_id() const { return m_board_index; }
  void set_board_index(int index) { m_board_index = index; }

  // --- requirements of a pair (a source, b target); absent unless a is a source, b a
  // target and the required or GALOP distance is above 0 ---
  // Clearance times the altitude factor of the row (none: the largest factor).
  std::optional<Requirement> clearance_requirement(ElectricEntityId a, ElectricEntityId b,
                                                   std::optional<int> altitude_row) const;
  std::optional<Requirement> creepage_requirement(ElectricEntityId a, ElectricEntityId b) const;
  std::optional<Requirement> ecad_inner_requirement(ElectricEntityId a, ElectricEntityId b) const;
  std::optional<Requirement> ecad_outer_requirement(ElectricEntityId a, ElectricEntityId b) const;
  // Kind 0: the clearance of a standard-table context; kind 1: the creepage of any context
  // (an ECAD context without GALOP distance); otherwise absent.
  std::optional<Requirement> requirement(int kind, ElectricEntityId a, ElectricEntityId b,
                                         std::optional<int> altitude_row) const;
  // Standard table: the largest creepage over the evaluated material groups; ECAD: the larger
  // of inner and outer distance; otherwise 0.
  double creepage_distance(ElectricEntityId a, ElectricEntityId b) const;
  // ECAD 0; with reduce_groove_width a clearance c in (0, 3) gives c / 3; else groove_width.
  double effective_groove_width(ElectricEntityId a, ElectricEntityId b) const;

 private:
  void reset_rules();
  // targets = sources followed by further_targets.
  void set_entity_lists(std::vector<EntityRef> sources,
                        const std::vector<EntityRef>& further_targets);
  void build_pair_index();
  // Records the targets' ids and names (sources first) and the id range of the pairs that
  // the entity lists make; the pairs themselves are listed by entity_pairs.
  void make_pairs();
  // The recorded name of the i-th target.
  std::wstring_view recorded_name(std::size_t i) const {
    const std::size_t begin = i == 0 ? 0 : m_target_name_ends[i - 1];
    return std::wstring_view(m_target_name_text).substr(begin, m_target_name_ends[i] - begin);
  }
  void build_entity_bits();
  // Values, flags, comments and GALOP tags of `other`'s pair (old_of(a), old_of(b)) for every
  // pair (a, b), where `old_of` gives the id in `other` of this context's i-th target.
  void copy_pair_values(const Context& other, const std::vector<ElectricEntityId>& old_of);
  void clear_settings();
  std::optional<Requirement> make_requirement(double required, double galop,
                                              double groove_width) const;
  bool id_in_range(ElectricEntityId id) const;

  PairRules m_pair_rules;
  FlagList m_individual_flags;
  std::vector<bool> m_target_bits;
  std::vector<bool> m_source_bits;
  std::vector<Rule> m_rules;
  std::vector<std::uint32_t> m_rule_use_counts;
  std::vector<EntityRef> m_sources;
  std::vector<EntityRef> m_targets;
  // Recorded with the pairs: the targets' ids and names (sources first) and the id range
  // (the smaller id of the first pair, the larger id of the last).
  std::vector<ElectricEntityId> m_target_ids;
  // The names one after another; target i's ends at m_target_name_ends[i].
  std::wstring m_target_name_text;
  std::vector<std::size_t> m_target_name_ends;
  ElectricEntityId m_lowest_id = 0;
  ElectricEntityId m_highest_id = -1;
  std::wstring m_name;
  int m_type;
  std::optional<int> m_altitude_index;
  // Whether the entity lists make at least one pair.
  bool m_has_pairs = false;
  std::set<CtiClass> m_cti_classes;
  GalopDistance m_galop_distance;
  ViolationTolerance m_violation_tolerance;
  Comments m_comments;
  GalopTags m_galop_tags;
  AltitudeCorrection m_altitude_correction;
  double m_groove_width = 0.0;
  bool m_reduce_groove_width = false;
  double m_permanent_voltage_factor = 1.0;
  ContextUid m_uid;
  std::optional<int> m_board_index;
};

}  // namespace KestElectrics
