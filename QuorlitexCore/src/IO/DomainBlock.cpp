#include "QuorlitexCore/src/IO/DomainBlock.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "QuorlitexCore/src/Config/ContextStandardTables.h"
#include "QuorlitexCore/src/Core/CoreOperationException.h"
#include "QuorlitexCore/src/IO/DeprecatedStandardTable.h"
#include "QuorlitexCore/src/IO/NetRecords.h"
#include "QuorlitexCore/src/IO/SessionArchive.h"
#include "QuorlitexCore/src/IO/StandardTableRecords.h"
#include "QuorlitexCore/src/Session/Session.h"
#include "QuorlitexCore/src/Session/StandardTableList.h"
#include "electrics/src/Configurations/Config.h"
#include "electrics/src/Domains/Domain.h"
#include "electrics/src/Materials/StandardTable.h"
#include "electrics/src/Requirements/Context.h"
#include "foundation/logging/Logger.h"
#include "foundation/text/TextUtils.h"

namespace KestUtil {

template <>
struct TypeName<KestElectrics::Domain> : NamedAs<"class KestElectrics::Domain"> {};
template <>
struct TypeName<KestElectrics::DomainType> : NamedAs<"enum KestElectrics::DomainType"> {};
template <>
struct TypeName<KestElectrics::Config> : NamedAs<"class KestElectrics::Config"> {};
template <>
struct TypeName<KestElectrics::Context> : NamedAs<"class KestElectrics::Context"> {};
template <>
struct TypeName<KestElectrics::Context::Type> : NamedAs<"enum KestElectrics::Context::Type"> {};
template <>
struct TypeName<KestElectrics::ComputationOptions>
    : NamedAs<"struct KestElectrics::ComputationOptions"> {};
template <>
struct TypeName<KestElectrics::ComputationOptions::SourceNetScope>
    : NamedAs<"enum KestElectrics::ComputationOptions::SourceNetScope"> {};
template <>
struct TypeName<KestElectrics::CtiClass> : NamedAs<"enum KestElectrics::CtiClass"> {};
template <>
struct TypeName<KestElectrics::GalopDistance> : NamedAs<"struct KestElectrics::GalopDistance"> {};
template <>
struct TypeName<KestElectrics::ViolationTolerance>
    : NamedAs<"struct KestElectrics::ViolationTolerance"> {};
template <>
struct TypeName<KestElectrics::AltitudeCorrection>
    : NamedAs<"class KestElectrics::AltitudeCorrection"> {};
template <>
struct TypeName<KestElectrics::Altitude> : NamedAs<"struct KestElectrics::Altitude"> {};
template <>
struct TypeName<KestElectrics::ElectricEntityKey>
    : NamedAs<"struct KestElectrics::ElectricEntityKey"> {};
template <>
struct TypeName<KestElectrics::OrderIndependentHash>
    : NamedAs<"struct KestElectrics::OrderIndependentHash"> {};
template <>
struct TypeName<KestElectrics::OrderIndependentCompare>
    : NamedAs<"struct KestElectrics::OrderIndependentCompare"> {};
template <>
struct TypeName<KestElectrics::deprecated::StandardTable>
    : NamedAs<"struct KestElectrics::deprecated::StandardTable"> {};
template <>
struct TypeName<KestElectrics::deprecated::MaterialGroup>
    : NamedAs<"struct KestElectrics::deprecated::MaterialGroup"> {};
template <>
struct TypeName<KestElectrics::deprecated::ClearanceInterval>
    : NamedAs<"struct KestElectrics::deprecated::ClearanceInterval"> {};
template <>
struct TypeName<KestElectrics::deprecated::CreepageInterval>
    : NamedAs<"struct KestElectrics::deprecated::CreepageInterval"> {};
template <>
struct TypeName<KestElectrics::deprecated::CreepageMaterialEntry>
    : NamedAs<"struct KestElectrics::deprecated::CreepageMaterialEntry"> {};

template <>
struct MinEncodedSize<KestElectrics::ElectricEntityKey> : std::integral_constant<std::size_t, 8> {};
template <>
struct MinEncodedSize<KestElectrics::Altitude> : std::integral_constant<std::size_t, 20> {};
template <>
struct MinEncodedSize<KestElectrics::deprecated::MaterialGroup>
    : std::integral_constant<std::size_t, 8> {};
template <>
struct MinEncodedSize<KestElectrics::deprecated::ClearanceInterval>
    : std::integral_constant<std::size_t, 12> {};
template <>
struct MinEncodedSize<KestElectrics::deprecated::CreepageInterval>
    : std::integral_constant<std::size_t, 16> {};
template <>
struct MinEncodedSize<KestElectrics::deprecated::CreepageMaterialEntry>
    : std::integral_constant<std::size_t, 8> {};

template <class Archive>
struct Serializer<KestElectrics::ElectricEntityKey, Archive> {
  template <class V>
  void operator()(V& k, Archive& archive) const {
    serialize_fields(k, archive, k.first, k.second);
  }
};

template <class Archive>
struct Serializer<KestElectrics::GalopDistance, Archive> {
  template <class V>
  void operator()(V& d, Archive& archive) const {
    serialize_fields(d, archive, d.clearance, d.creepage);
  }
};

template <class Archive>
struct Serializer<KestElectrics::ViolationTolerance, Archive> {
  template <class V>
  void operator()(V& t, Archive& archive) const {
    serialize_fields(t, archive, t.interpretation, t.value);
  }
};

template <class Archive>
struct Serializer<KestElectrics::Altitude, Archive> {
  template <class V>
  void operator()(V& a, Archive& archive) const {
    serialize_fields(a, archive, a.altitude, a.pressure, a.factor);
  }
};

// The legacy table and its rows are only read.
template <class Archive>
struct Serializer<KestElectrics::deprecated::MaterialGroup, Archive> {
  void operator()(KestElectrics::deprecated::MaterialGroup& g, Archive& archive) const {
    serialize_fields(g, archive, g.name, g.min_cti);
  }
};

template <class Archive>
struct Serializer<KestElectrics::deprecated::ClearanceInterval, Archive> {
  void operator()(KestElectrics::deprecated::ClearanceInterval& c, Archive& archive) const {
    serialize_fields(c, archive, c.max_voltage_difference, c.distance);
  }
};

template <class Archive>
struct Serializer<KestElectrics::deprecated::CreepageMaterialEntry, Archive> {
  void operator()(KestElectrics::deprecated::CreepageMaterialEntry& e, Archive& archive) const {
    serialize_fields(e, archive, e.distance);
  }
};

template <class Archive>
struct Serializer<KestElectrics::deprecated::CreepageInterval, Archive> {
  void operator()(KestElectrics::deprecated::CreepageInterval& c, Archive& archive) const {
    serialize_fields(c, archive, c.max_voltage_difference, c.groove_width, c.distances);
  }
};

template <class Archive>
struct Serializer<KestElectrics::deprecated::StandardTable, Archive> {
  void operator()(KestElectrics::deprecated::StandardTable& t, Archive& archive) const {
    serialize_fields(t, archive, t.location, t.name, t.valid, t.version, t.info,
                     t.material_groups, t.clearance_intervals, t.creepage_intervals);
  }
};

}  // namespace KestUtil

namespace QuorlitexCore::IO {

namespace {

using KestElectrics::Config;
using KestElectrics::Context;
using KestElectrics::Domain;
using records_detail::transfer;

using SessionIn = ArchiveWithSession<KestUtil::ArrayInputStream, Session>;
using SessionOut = ArchiveWithSession<VectorOutputStream, const Session>;
using DomainOut = ArchiveWithDomain<VectorOutputStream, const Session, const Domain>;

// Smallest stored records, for bounding the counts of the loops that append.
constexpr std::size_t kMinDomainSize = 124;
constexpr std::size_t kMinConfigSize = 4 + 4 + 1 + 4 + 4;
constexpr std::size_t kMinContextHeaderSize = 4 + 4 + 4;

LegacyTableApplier& legacy_table_applier() {
  static LegacyTableApplier applier;
  return applier;
}

bool stopped() { return KestUtil::detail::transfer_state.stopped; }

// The load fails as a core operation; the opener logs the reason after its failure line.
[[noreturn]] void fail_load(const std::wstring& reason) {
  throw SessionReferenceError(KestUtil::wide_to_utf8(reason));
}

// An int32 count of records that are appended before they are read: bounded by what the
// bytes left can hold; a cancelled read keeps `current`; a negative count is 0.
template <class Owner, class Archive>
std::size_t read_append_count(Archive& archive, std::size_t min_size, std::size_t current) {
  std::int32_t count = static_cast<std::int32_t>(current);
  transfer(count, archive);
  if (stopped()) return current;
  if (count <= 0) return 0;
  if (static_cast<std::size_t>(count) > records_detail::bytes_left(archive) / min_size)
    throw KestUtil::detail::read_failure<Owner>();
  return static_cast<std::size_t>(count);
}

// ---- context body ------------------------------------------------------------------------

template <class DIn>
std::vector<Context::EntityRef> read_entities(DIn& a, std::size_t current) {
  const std::size_t count = read_append_count<Context>(a, 4, current);
  std::vector<Context::EntityRef> out;
  const auto& nets = a.domain->electric_nets_const();
  for (std::size_t i = 0; i < count && !stopped(); ++i) {
    KestElectrics::ElectricEntityId id = KestElectrics::kNoEntity;
    transfer(id, a);
    if (stopped()) break;
    // Throws std::out_of_range for an id that names no entity of the domain.
    out.emplace_back(nets.entity(id));
  }
  return out;
}

void write_entities(const std::vector<Context::EntityRef>& entities, DomainOut& a) {
  records_detail::write_element_count<Context>(entities.size(), a);
  for (const auto& e : entities) transfer(std::int32_t{e.get().id()}, a);
}

// Per-pair values of formats up to 73: one rule per pair slot.
template <class DIn>
void convert_pair_values(Context& c, DIn& a) {
  std::vector<Context::Rule> values;
  transfer(values, a);
  if (stopped()) return;
  for (const auto& [first, second] : c.entity_pairs()) {
    const auto ida = first.get().id(), idb = second.get().id();
    const Context::Rule& rule = checked_element(values, static_cast<std::int64_t>(c.pair_index(ida, idb)),
                                                kVectorSubscriptText);
    c.set_rule(ida, idb, rule);
  }
}

// The rules, pair rules, use counts and flags of a context whose matrix was left empty, read
// in their stored order. A vector whose read is skipped (nothing consumed), or not reached
// when a read fails, gets what a reset matrix holds: one unset rule used slots + 1 times,
// every slot at rule 0 and no flag set.
template <class DIn>
void read_stored_matrix(Context& c, std::size_t slots, DIn& a) {
  std::array<bool, 4> read{};
  const auto fill_unread = [&] {
    if (!read[0]) {
      Context::Rule unset;
      unset.fill(-1.0);
      c.stored_rules().assign(1, unset);
    }
    if (!read[1]) c.stored_pair_rules().assign(slots, 0);
    if (!read[2]) c.stored_rule_use_counts().assign(1, static_cast<std::uint32_t>(slots + 1));
    if (!read[3]) c.stored_individual_flags().assign(slots, Context::Flags{});
  };
  std::size_t current = 0;
  const auto read_one = [&](auto& vector, std::size_t i) {
    current = i;
    const std::size_t before = a.stream->position();
    transfer(vector, a);
    read[i] = a.stream->position() != before;
  };
  try {
    read_one(c.stored_rules(), 0);
    read_one(c.stored_pair_rules(), 1);
    read_one(c.stored_rule_use_counts(), 2);
    read_one(c.stored_individual_flags(), 3);
  } catch (...) {
    read[current] = true;  // a read that failed part-way keeps what it read
    fill_unread();
    throw;
  }
  fill_unread();
}

template <class DIn>
void read_context_body(Context& c, DIn& a) {
  std::optional<std::uint32_t> altitude_index;
  if (c.altitude_index()) altitude_index = static_cast<std::uint32_t>(*c.altitude_index());
  transfer(altitude_index, a);
  if (altitude_index) c.set_altitude_index(static_cast<int>(*altitude_index));
  std::set<KestElectrics::CtiClass> cti = c.cti_classes();
  transfer(cti, a);
  c.set_cti_classes(std::move(cti));
  KestElectrics::GalopDistance galop = c.galop_distance();
  transfer(galop, a);
  c.set_galop_distance(galop);
  KestElectrics::ViolationTolerance tolerance = c.violation_tolerance();
  transfer(tolerance, a);
  c.set_violation_tolerance(tolerance);
  transfer(c.stored_galop_tags(), a);
  transfer(c.stored_comments(), a);
  std::vector<Context::EntityRef> sources = read_entities(a, c.source_entities().size());
  std::vector<Context::EntityRef> targets = read_entities(a, c.target_entities().size());
  if (stopped()) return;
  // The targets are stored as the sources followed by the others; only the others that
  // carry no voltage values are handed on as further targets.
  std::vector<KestElectrics::ElectricEntityId> source_ids;
  source_ids.reserve(sources.size());
  for (const auto& s : sources) source_ids.push_back(s.get().id());
  std::sort(source_ids.begin(), source_ids.end());
  std::vector<Context::EntityRef> further;
  for (const auto& t : targets)
    if ((t.get().type_flag() & KestElectrics::kHasVoltageBit) == 0 &&
        !std::binary_search(source_ids.begin(), source_ids.end(), t.get().id()))
      further.push_back(t);
  // A matrix stored whole (and a context whose matrix is still empty, as the header pass
  // made it) is read straight into the empty vectors instead of over a reset one.
  const bool stored_matrix = a.version >= kCompactMatrixFormat && c.rules().empty() &&
                             c.pair_rules().empty() && c.rule_use_counts().empty() &&
                             c.individual_flags().empty();
  if (stored_matrix)
    c.set_entities_keeping_matrix(std::move(sources), std::move(further));
  else
    c.set_entities(std::move(sources), std::move(further));

  KestElectrics::deprecated::StandardTable legacy;
  const bool standard = c.type() == Context::StandardTable;
  const bool has_legacy = standard && a.version <= kLastLegacyTableFormat;
  if (has_legacy) transfer(legacy, a);
  if (standard) {
    std::wstring name = c.altitude_correction().name();
    bool defined = c.altitude_correction().valid();
    std::vector<KestElectrics::Altitude> rows = c.altitude_correction().rows();
    transfer(name, a);
    transfer(defined, a);
    transfer(rows, a);
    KestElectrics::AltitudeCorrection correction(std::move(name), std::move(rows));
    if (!defined) correction.reset();
    c.set_altitude_correction(std::move(correction));
    double groove = c.groove_width();
    transfer(groove, a);
    c.set_groove_width(groove);
    bool reduce = c.reduce_groove_width();
    transfer(reduce, a);
    c.set_reduce_groove_width(reduce);
  }
  const std::size_t slots = stored_matrix ? c.pair_slot_count() : c.slot_count();
  if (stored_matrix) {
    read_stored_matrix(c, slots, a);
  } else if (a.version >= kCompactMatrixFormat) {
    transfer(c.stored_rules(), a);
    transfer(c.stored_pair_rules(), a);
    transfer(c.stored_rule_use_counts(), a);
  } else {
    convert_pair_values(c, a);
  }
  if constexpr (std::is_same_v<std::remove_pointer_t<decltype(a.session)>, Session>) {
    if (has_legacy && legacy.valid && !stopped()) {
      const LegacyTableApplier& apply = legacy_table_applier();
      if (apply)
        apply(*a.session, c, legacy);
      else
        apply_legacy_standard_table(*a.session, c, legacy);
    }
  }
  if (a.version >= kIndividualFlagsFormat && !stored_matrix) transfer(c.stored_individual_flags(), a);
  if (!stopped() && (c.pair_rules().size() != slots || c.individual_flags().size() != slots))
    fail_load(L"Context \"" + c.name() + L"\" stores requirements for " +
              std::to_wstring(c.pair_rules().size()) + L" entity pairs where " +
              std::to_wstring(slots) + L" are expected.");
  if (a.version >= kPermanentFactorFormat) {
    double factor = c.permanent_voltage_factor();
    transfer(factor, a);
    c.set_permanent_voltage_factor(factor);
  }
}

void write_context_body(const Context& c, DomainOut& a) {
  std::optional<std::uint32_t> altitude_index;
  if (c.altitude_index()) altitude_index = static_cast<std::uint32_t>(*c.altitude_index());
  transfer(altitude_index, a);
  transfer(c.cti_classes(), a);
  transfer(c.galop_distance(), a);
  transfer(c.violation_tolerance(), a);
  transfer(c.galop_tags(), a);
  transfer(c.comments(), a);
  write_entities(c.source_entities(), a);
  write_entities(c.target_entities(), a);
  if (c.type() == Context::StandardTable) {
    const auto& correction = c.altitude_correction();
    transfer(correction.name(), a);
    transfer(correction.valid(), a);
    transfer(correction.rows(), a);
    transfer(c.groove_width(), a);
    transfer(c.reduce_groove_width(), a);
  }
  if (c.rules().empty() && c.pair_rules().empty()) {
    // A matrix never built is stored in its reset form: one unset rule, no pair slots.
    Context::Rule unset;
    unset.fill(-1.0);
    transfer(std::vector<Context::Rule>{unset}, a);
    transfer(c.pair_rules(), a);
    transfer(std::vector<std::uint32_t>{1}, a);
  } else {
    transfer(c.rules(), a);
    transfer(c.pair_rules(), a);
    transfer(c.rule_use_counts(), a);
  }
  transfer(c.individual_flags(), a);
  transfer(c.permanent_voltage_factor(), a);
}

// ---- configuration -------------------------------------------------------------------------

template <class DIn>
void read_config(Config& config, DIn& a) {
  std::wstring name = config.name();
  transfer(name, a);
  config.set_name(std::move(name));
  KestElectrics::ConfigUid uid = config.uid();
  transfer(uid, a);
  config.set_uid(uid);
  bool has_options = config.computation_options().has_value();
  transfer(has_options, a);
  if (!stopped()) {
    if (has_options) {
      KestElectrics::ComputationOptions options;
      options.source_net_scope = KestElectrics::ComputationOptions::SelectedSource;
      options.source.reset();
      options.variants = KestElectrics::ComputationOptions::Base;
      transfer(options.source_net_scope, a);
      transfer(options.source, a);
      transfer(options.variants, a);
      KestUtil::check_stream<KestElectrics::ComputationOptions>(a);
      config.set_computation_options(options);
    } else {
      config.set_computation_options(std::nullopt);
    }
  }
  const std::size_t count =
      read_append_count<Config>(a, kMinContextHeaderSize, config.contexts().size());
  for (std::size_t i = 0; i < count && !stopped(); ++i) {
    KestElectrics::ContextUid cuid = -1;
    auto type = Context::StandardTable;
    std::wstring cname;
    transfer(cuid, a);
    transfer(type, a);
    transfer(cname, a);
    Context context(std::move(cname), type);
    context.set_uid(cuid);
    config.add_context(std::move(context));
  }
  for (Context& c : config.contexts()) {
    read_context_body(c, a);
    KestUtil::check_stream<Context>(a);
  }
  KestElectrics::ContextUid next = 0;
  transfer(next, a);
  if (!stopped()) KestElectrics::raise_next_context_uid(next);
  KestUtil::check_stream<Config>(a);
}

void write_config(const Config& config, DomainOut& a) {
  transfer(config.name(), a);
  transfer(std::int32_t{config.uid()}, a);
  const auto& options = config.computation_options();
  transfer(options.has_value(), a);
  if (options) {
    transfer(options->source_net_scope, a);
    transfer(options->source, a);
    transfer(options->variants, a);
  }
  const auto& contexts = config.contexts();
  records_detail::write_element_count<Config>(contexts.size(), a);
  for (const Context& c : contexts) {
    transfer(std::int32_t{c.uid()}, a);
    transfer(static_cast<Context::Type>(c.type()), a);
    transfer(c.name(), a);
  }
  for (const Context& c : contexts) write_context_body(c, a);
  transfer(std::int32_t{contexts.empty() ? 1 : contexts.back().uid() + 1}, a);
}

// ---- domain --------------------------------------------------------------------------------

template <class SIn>
void read_domain(Domain& d, SIn& a) {
  KestElectrics::DomainUid uid = d.uid();
  transfer(uid, a);
  d.set_uid(uid);
  std::string name = d.name();
  transfer(name, a);
  d.set_name(std::move(name));
  KestElectrics::DomainType type = d.type();
  transfer(type, a);
  d.set_type(type);
  bool uses_global = d.uses_global_nets(), exclude = d.is_exclude();
  bool taken = d.nets_taken(), valid = d.has_valid_nets();
  transfer(uses_global, a);
  transfer(exclude, a);
  transfer(taken, a);
  transfer(valid, a);
  d.set_uses_global_nets(uses_global);
  d.set_exclude(exclude);
  d.set_nets_taken(taken);
  d.set_has_valid_nets(valid);
  KestElectrics::Vec3 center = d.sphere_center();
  double radius = d.sphere_radius(), radius_squared = d.sphere_radius_squared();
  transfer(center, a);
  transfer(radius, a);
  transfer(radius_squared, a);
  d.set_stored_sphere(center, radius, radius_squared);
  transfer(d.box_min(), a);
  transfer(d.box_max(), a);
  auto& nets = d.electric_nets();
  read_group_vector(nets.net_groups(), a);
  read_net_vector(nets.base_nets(), a);
  read_net_vector(nets.nets(), a);
  if (d.has_valid_nets() && !stopped()) nets.rebuild_entities();

  const std::size_t count = read_append_count<Domain>(a, kMinConfigSize, d.configs().size());
  for (std::size_t i = 0; i < count; ++i)
    d.configs().emplace_back(L"Config_" + std::to_wstring(i));
  KestElectrics::ConfigUid next = 0;
  transfer(next, a);
  if (!stopped()) KestElectrics::raise_next_config_uid(next);
  ArchiveWithDomain<KestUtil::ArrayInputStream, std::remove_pointer_t<decltype(a.session)>, Domain>
      da(a, d);
  for (Config& c : d.configs()) read_config(c, da);
  KestUtil::check_stream<Domain>(a);
}

void write_domain(const Domain& d, SessionOut& a) {
  transfer(std::int32_t{d.uid()}, a);
  transfer(d.name(), a);
  transfer(d.type(), a);
  transfer(d.uses_global_nets(), a);
  transfer(d.is_exclude(), a);
  transfer(d.nets_taken(), a);
  transfer(d.has_valid_nets(), a);
  transfer(d.sphere_center(), a);
  transfer(d.sphere_radius(), a);
  transfer(d.sphere_radius_squared(), a);
  transfer(d.box_min(), a);
  transfer(d.box_max(), a);
  const auto& nets = d.electric_nets_const();
  write_group_vector(nets.net_groups(), a);
  write_net_vector(nets.base_nets(), a);
  write_net_vector(nets.nets(), a);
  const auto& configs = d.configs_const();
  records_detail::write_element_count<Domain>(configs.size(), a);
  transfer(std::int32_t{configs.empty() ? 1 : configs.back().uid() + 1}, a);
  DomainOut da(a, d);
  for (const Config& c : configs) write_config(c, da);
}

}  // namespace

// Thirty-two indices at a time, then eight, where SSE2 is there.
bool any_index_at_least(std::span<const std::uint16_t> indices, std::size_t limit) {
  if (indices.empty() || limit > 0xFFFF) return false;
  if (limit == 0) return true;
  const auto highest_allowed = static_cast<std::uint16_t>(limit - 1);
  const std::uint16_t* p = indices.data();
  const std::size_t n = indices.size();
  std::size_t k = 0;
#if defined(__SSE2__)
  // Saturating subtraction leaves a lane non-zero exactly where the index is too high.
  const __m128i allowed = _mm_set1_epi16(static_cast<short>(highest_allowed));
  const auto over_at = [&](std::size_t at) {
    return _mm_subs_epu16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at)), allowed);
  };
  __m128i over = _mm_setzero_si128();
  for (; k + 32 <= n; k += 32)
    over = _mm_or_si128(over, _mm_or_si128(_mm_or_si128(over_at(k), over_at(k + 8)),
                                           _mm_or_si128(over_at(k + 16), over_at(k + 24))));
  for (; k + 8 <= n; k += 8) over = _mm_or_si128(over, over_at(k));
  if (_mm_movemask_epi8(_mm_cmpeq_epi8(over, _mm_setzero_si128())) != 0xFFFF) return true;
#endif
  for (; k < n; ++k)
    if (p[k] > highest_allowed) return true;
  return false;
}

void apply_legacy_standard_table(Session& session, KestElectrics::Context& context,
                                 const KestElectrics::deprecated::StandardTable& table) {
  const KestElectrics::Context as_read = context.copy_with_new_uid();
  StandardTables::V2::File file;
  try {
    file = convert_deprecated_standard_table(table);
  } catch (const StandardTableIOError&) {
    return;  // the context keeps the values as read
  }
  StandardTableList scratch;
  apply_standard_table_keeping_values(session, scratch, context, as_read, file);
}

LegacyTableApplier set_legacy_table_applier(LegacyTableApplier applier) {
  return std::exchange(legacy_table_applier(), std::move(applier));
}

void read_domains_block(Session& session, BlockInputArchive& archive) {
  auto& domains = session.domains();
  const std::size_t count = read_append_count<Domain>(archive, kMinDomainSize, domains.size());
  for (std::size_t i = domains.size(); i < count; ++i) session.add_domain();
  KestElectrics::DomainUid next = 0;
  transfer(next, archive);
  if (!stopped()) KestElectrics::raise_next_domain_uid(next);
  SessionIn a(archive, session);
  for (Domain& d : domains) read_domain(d, a);
  if (archive.version >= kSessionTablesFormat)
    read_standard_table_files(session.m_standard_tables, archive);
  if (!stopped()) check_domain_references(session);
}

// What a block read apart reads against: the conductive elements its nets name.
struct DomainsReadApart::Target {
  struct {
    std::span<const KestElectrics::ConductiveElement> elements;
  } m_conductive_element_data;
};

std::unique_ptr<DomainsReadApart> DomainsReadApart::start_from(Session& session) {
  // A fresh read's domains: the global domain alone and current, nothing in its lists.
  if (session.domain_collection().current_index() != 0 || session.get_domains().size() != 1)
    return nullptr;
  const Domain& global = session.get_domains().front();
  const auto& nets = global.electric_nets_const();
  if (!global.configs_const().empty() || !nets.nets().empty() || !nets.base_nets().empty() ||
      !nets.net_groups().empty())
    return nullptr;
  auto apart = std::unique_ptr<DomainsReadApart>(new DomainsReadApart(session.m_standard_tables));
  Domain& d = apart->m_domains.emplace_back(session.m_model, global.uid());
  global.copy_shape_to(d);
  d.set_nets_taken(global.nets_taken());
  d.set_has_valid_nets(global.has_valid_nets());
  d.set_stored_sphere(global.sphere_center(), global.sphere_radius(), global.sphere_radius_squared());
  return apart;
}

DomainsReadApart::DomainsReadApart(const Session::StandardTablesMap& tables) : m_tables(tables) {}
DomainsReadApart::~DomainsReadApart() = default;

void DomainsReadApart::read(BlockInputArchive& archive,
                            std::span<const KestElectrics::ConductiveElement> elements) {
  const KestElectrics::UidUses::Noting noting(m_uses);
  const std::size_t count = read_append_count<Domain>(archive, kMinDomainSize, m_domains.size());
  // Added domains take their nets onto the mesh: read in turn only.
  if (count > m_domains.size()) {
    m_declined = true;
    return;
  }
  KestElectrics::DomainUid next = 0;
  transfer(next, archive);
  if (!stopped()) KestElectrics::raise_next_domain_uid(next);
  Target target;
  target.m_conductive_element_data.elements = elements;
  ArchiveWithSession<KestUtil::ArrayInputStream, Target> a(archive, target);
  for (Domain& d : m_domains) read_domain(d, a);
  if (archive.version >= kSessionTablesFormat) read_standard_table_files(m_tables, archive);
  if (!stopped()) check_domain_references(m_domains);
}

void DomainsReadApart::apply(Session& session) {
  session.domains().swap(m_domains);
  session.m_standard_tables.swap(m_tables);
  m_uses.replay();
}

void write_domains_block(const Session& session, BlockOutputArchive& archive) {
  // One window for the block: records write into its room instead of each opening its own.
  VectorOutputStream::Window window(*archive.stream);
  const auto& domains = session.get_domains();
  // The reader always reads the global domain it starts with, so a session that never had a
  // domain cannot be stored: refuse it rather than write a file that does not read back.
  if (domains.empty()) throw KestUtil::detail::write_failure<Domain>();
  records_detail::write_element_count<Domain>(domains.size(), archive);
  transfer(std::int32_t{domains.back().uid() + 1}, archive);
  SessionOut a(archive, session);
  for (const Domain& d : domains) write_domain(d, a);
  write_standard_table_files(session.m_standard_tables, archive);
}

void check_domain_references(const Session& session) { check_domain_references(session.get_domains()); }

void check_domain_references(const std::deque<Domain>& domains) {
  for (const Domain& d : domains) {
    const auto& en = d.electric_nets_const();
    const auto& nets = en.nets();
    const auto& groups = en.net_groups();
    const auto domain_name = KestUtil::utf8_to_wide(d.name());
    for (const auto& g : groups)
      for (int m : g.member_nets())
        if (m < 0 || static_cast<std::size_t>(m) >= nets.size())
          fail_load(L"Net group \"" + g.name() + L"\" of domain \"" + domain_name +
                    L"\" names a net that does not exist.");
    for (const auto* list : {&en.base_nets(), &nets})
      for (const auto& n : *list)
        if (n.group_index() < -1 || n.group_index() >= static_cast<int>(groups.size()))
          fail_load(L"Net \"" + n.name() + L"\" of domain \"" + domain_name +
                    L"\" names a net group that does not exist.");
    for (const Config& config : d.configs_const()) {
      for (const Context& c : config.contexts()) {
        const std::wstring where = L"Context \"" + c.name() + L"\" of domain \"" + domain_name + L"\"";
        for (const auto* list : {&c.source_entities(), &c.target_entities()})
          for (const auto& e : *list) {
            const auto id = e.get().id();
            const bool known = id >= 0 ? static_cast<std::size_t>(id) < nets.size()
                                       : id <= -2 && static_cast<std::size_t>(-id - 2) < groups.size();
            if (!known) fail_load(where + L" names an entity that does not exist.");
          }
        const auto& rules = c.rules();
        if (rules.size() > Context::kMaxRules ||
            c.rule_use_counts().size() != rules.size())
          fail_load(where + L" has a damaged requirement table.");
        if (any_index_at_least(c.pair_rules(), rules.size()))
          fail_load(where + L" has a damaged requirement table.");
        if (c.individual_flags().size() != c.pair_rules().size())
          fail_load(where + L" has a damaged requirement table.");
      }
    }
  }
}

}  // namespace QuorlitexCore::IO
