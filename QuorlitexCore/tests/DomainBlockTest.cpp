/*
 * Checks how a session's domains, with their nets, configurations, contexts and standard tables,
 * are written to a byte block and read back. Most tests write a session into memory, read the
 * bytes into a fresh one and compare values or write again and compare bytes. Others patch the
 * bytes at computed offsets or assemble blocks of formats 64 and 73 by hand, so they depend on the
 * exact field order and sizes. The counter for domain uids and the applier for legacy tables are
 * shared beyond a single session, so tests compare with live uids and put the applier back.
 */
#include "QuorlitexCore/src/IO/DomainBlock.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "ConfigurationTestSupport.h"
#include "GeometryBlockTestSupport.h"
#include "WarningRecorder.h"
#include "QuorlitexCore/src/Core/CoreOperationException.h"
#include "QuorlitexCore/src/IO/CheckedIndex.h"
#include "QuorlitexCore/src/IO/StandardTableRecords.h"
#include "QuorlitexCore/src/Session/Session.h"
#include "electrics/src/Configurations/Config.h"
#include "electrics/src/Domains/Domain.h"
#include "electrics/src/Materials/StandardTable.h"
#include "electrics/src/Requirements/Context.h"
#include "foundation/serialization/SerializerException.h"

namespace QuorlitexCore::IO::test {
namespace {

using KestElectrics::Config;
using KestElectrics::Context;
using KestElectrics::Domain;

// A bare Session has no domain, so reset_domains must come before front().
std::unique_ptr<Session> fresh_session(int version = kSessionFormatVersion) {
  auto s = std::make_unique<Session>(version, kUnstoredProductVersion);
  s->reset_domains();
  // An empty name keeps the byte counts and offsets used below independent of the default name.
  s->domains().front().set_name("");
  return s;
}

// Always writes the current format, whatever version the session was created with. Tests of older
// formats therefore reuse only those parts of the result that did not change.
std::string write_block(const Session& session) {
  VectorOutputStream s;
  BlockOutputArchive a(s, KestUtil::never_cancel, kSessionFormatVersion);
  write_domains_block(session, a);
  return std::string(s.bytes.begin(), s.bytes.end());
}

// Also checks that the reader consumed the block to its last byte, which catches a field read too
// short. When the read throws, that check is not reached, so the function also serves inside
// EXPECT_THROW.
void read_block(const std::string& bytes, Session& session, int version = kSessionFormatVersion) {
  KestUtil::ArrayInputStream s(bytes.data(), bytes.size());
  BlockInputArchive a(s, KestUtil::never_cancel, version);
  read_domains_block(session, a);
  EXPECT_EQ(s.remaining(), 0u);
}

// Four raw bytes of a 32-bit integer, the unit from which most expected and hand-made blocks are
// put together.
std::string i32(std::int32_t v) { return raw(v); }

// The two-net session with a standard and an ECAD context over both nets.
struct ContextFixture : QuorlitexCoreTest::TwoNetSession {
  // Sets values that differ from one another and from zero, so that a field lost or swapped in a
  // round trip shows up.
  ContextFixture() {
    Config config(L"Main");
    const auto& nets = domain().electric_nets().nets();
    Context standard(L"Table", Context::StandardTable);
    // The entities come first because the values, comments and tags below address pairs by their
    // positions in these lists.
    standard.set_entities({std::cref(nets[0])}, {std::cref(nets[1])});
    standard.set_value(Context::Clearance, 0, 1, 2.5);
    standard.set_individual(Context::Clearance, 0, 1, true);
    // The comment is set for (1, 0) and the tag for (0, 1). The round trip test reads each in the
    // opposite orientation, since a pair has no direction here.
    standard.set_comment(1, 0, L"checked");
    standard.set_galop_tag(0, 1, true);
    standard.set_cti_classes({KestElectrics::IIIb, KestElectrics::I});
    standard.set_altitude_correction(KestElectrics::AltitudeCorrection(L"Alt", {{2000, 80.0, 1.14}}));
    standard.set_altitude_index(0);
    standard.set_groove_width(1.5);
    standard.set_reduce_groove_width(true);
    standard.set_permanent_voltage_factor(1.25);
    Context ecad(L"Board rules", Context::Ecad);
    ecad.set_entities({std::cref(nets[0])}, {std::cref(nets[1])});
    ecad.set_value(Context::EcadInner, 0, 1, 0.8);
    config.add_context(std::move(standard));
    config.add_context(std::move(ecad));
    KestElectrics::ComputationOptions options;
    options.source = 1;
    options.variants = 6;
    config.set_computation_options(options);
    domain().configs().push_back(std::move(config));
    IO::StandardTables::V2::File table;
    // The rows (400, 50, 150) and the table keys (7, then 2) are deliberately out of order, so
    // writing must not depend on the order of insertion.
    table.clearance.rows = {{400.f, {3.f}}, {50.f, {0.5f}}, {150.f, {1.5f}}};
    session->m_standard_tables[7] = table;
    session->m_standard_tables[2] = table;
  }
};

// The 136 bytes are 8 for the domain count and next domain uid, 116 for the domain record, and 12
// for the three integers at offset 124. Later tests build on these numbers.
TEST(DomainsBlock, EmptyGlobalDomainSizes) {
  auto session = fresh_session();
  Domain& global = session->domains().front();
  const std::string bytes = write_block(*session);
  EXPECT_EQ(bytes.size(), 136u);
  // The next domain uid is one above that of the global domain, because no other domain has been
  // created since.
  EXPECT_EQ(bytes.substr(0, 8), i32(1) + i32(global.uid() + 1));
  EXPECT_EQ(bytes.substr(124), i32(0) + i32(1) + i32(0));  // no configs, next uid 1, no tables
  auto back = fresh_session();
  read_block(bytes, *back);
  EXPECT_EQ(back->get_domains().size(), 1u);
  EXPECT_EQ(back->get_domains().front().uid(), global.uid());
}

// Only the leading count is replaced and the single domain record stays in place. Counts of 0 and
// -4 must both read that record as if the count were 1.
TEST(DomainsBlock, StoredDomainCountBelowOneReadsTheGlobalDomain) {
  auto session = fresh_session();
  const std::string bytes = write_block(*session);
  for (std::int32_t count : {0, -4}) {
    SCOPED_TRACE(count);
    auto back = fresh_session();
    read_block(i32(count) + bytes.substr(4), *back);
    EXPECT_EQ(back->get_domains().size(), 1u);
  }
}

// Skips fresh_session on purpose, since that would add the global domain. A block without any
// domain must not be produced, so the writer throws.
TEST(DomainsBlock, SessionWithoutDomainIsRefusedNotWrittenUnreadable) {
  auto session = std::make_unique<Session>(kSessionFormatVersion, kUnstoredProductVersion);
  ASSERT_TRUE(session->get_domains().empty());
  EXPECT_THROW(write_block(*session), KestUtil::SerializerException);
}

// A count of one million cannot fit in the bytes that follow. The reader must notice this before
// adding anything, so the session still has its one domain and no configuration afterwards.
TEST(DomainsBlock, DamagedCountsFailBeforeAppending) {
  auto session = fresh_session();
  const std::string bytes = write_block(*session);
  struct Case {
    const char* what;
    std::size_t at;
  };
  // Byte offsets of the two counts: the domain count opens the block, and the configuration count
  // follows 8 header bytes and the 116-byte domain record.
  const Case cases[] = {{"domain count", 0}, {"config count", 8 + 116}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto back = fresh_session();
    const std::string damaged = bytes.substr(0, c.at) + i32(1000000) + bytes.substr(c.at + 4);
    EXPECT_THROW(read_block(damaged, *back), KestUtil::SerializerException);
    EXPECT_EQ(back->get_domains().size(), 1u);
    EXPECT_TRUE(back->get_domains().front().configs_const().empty());
  }
}

// The stored next uid may only move the counter up; lowering it would hand out uids that are
// already in use. A stored live - 1 leaves it at live, while a value 100 higher is taken over and
// is the next uid given out.
TEST(DomainsBlock, IdentityCountersAreRaisedNeverLowered) {
  auto session = fresh_session();
  const std::string bytes = write_block(*session);
  auto back = fresh_session();
  // Read after the receiving session exists, so that the uid of its own domain is already counted.
  const int live = KestElectrics::next_domain_uid();
  read_block(bytes.substr(0, 4) + i32(live - 1) + bytes.substr(8), *back);
  EXPECT_EQ(KestElectrics::next_domain_uid(), live);
  auto again = fresh_session();
  const int high = KestElectrics::next_domain_uid() + 100;
  read_block(bytes.substr(0, 4) + i32(high) + bytes.substr(8), *again);
  EXPECT_EQ(KestElectrics::next_domain_uid(), high);
  EXPECT_EQ(KestElectrics::take_domain_uid(), high);
}

// Fills two domains with different content and checks single fields first, so that a failure names
// the field, then the whole block.
TEST(DomainsBlock, SecondDomainWithNetsAndConfigsRoundTrips) {
  ContextFixture f;
  Domain& global = f.domain();
  f.session->add_domain();
  Domain& second = f.session->domains().back();
  // The name holds a two-byte UTF-8 character, so its byte length differs from its number of
  // characters.
  second.set_name("Sphere \xc3\xa4");
  second.set_type(KestElectrics::DomainType::Sphere);
  second.set_sphere_radius(4.0);
  second.configs().emplace_back(L"Empty");
  auto& groups = global.electric_nets().net_groups();
  groups.emplace_back(L"G");
  // Membership is kept on both sides: the group lists net 0 and net 0 names group 0. The entities
  // are rebuilt after both are set.
  groups.back().member_nets() = {0};
  global.electric_nets().nets()[0].set_group_index(0);
  global.electric_nets().rebuild_entities();
  const std::string bytes = write_block(*f.session);

  auto back = fresh_session();
  // Handed over before the read, and not expected to come from the block.
  back->m_conductive_element_data = f.session->m_conductive_element_data;
  read_block(bytes, *back);
  ASSERT_EQ(back->get_domains().size(), 2u);
  const Domain& d2 = back->get_domains().back();
  EXPECT_EQ(d2.name(), "Sphere \xc3\xa4");
  EXPECT_EQ(d2.type(), KestElectrics::DomainType::Sphere);
  EXPECT_EQ(d2.sphere_radius_squared(), 16.0);
  ASSERT_EQ(d2.configs_const().size(), 1u);
  EXPECT_EQ(d2.configs_const().front().name(), L"Empty");
  const Domain& d1 = back->get_domains().front();
  ASSERT_EQ(d1.configs_const().size(), 1u);
  const Config& config = d1.configs_const().front();
  EXPECT_EQ(config.name(), L"Main");
  ASSERT_TRUE(config.computation_options().has_value());
  EXPECT_EQ(config.computation_options()->source, 1);
  EXPECT_EQ(config.computation_options()->variants, 6);
  ASSERT_EQ(config.contexts().size(), 2u);
  const Context& standard = config.contexts()[0];
  // Uids survive the load; the standard tables are keyed by context uid, so a renumbered context
  // would lose its table.
  EXPECT_EQ(standard.uid(), global.configs().front().contexts()[0].uid());
  EXPECT_DOUBLE_EQ(standard.value(Context::Clearance, 0, 1), 2.5);
  EXPECT_TRUE(standard.is_individual(Context::Clearance, 0, 1));
  EXPECT_EQ(standard.comment(0, 1), L"checked");
  EXPECT_TRUE(standard.has_galop_tag(1, 0));
  EXPECT_EQ(standard.altitude_correction().rows().size(), 1u);
  EXPECT_EQ(standard.altitude_index(), 0);
  EXPECT_EQ(standard.groove_width(), 1.5);
  EXPECT_TRUE(standard.reduce_groove_width());
  EXPECT_EQ(standard.permanent_voltage_factor(), 1.25);
  // The fixture named only net 1 as a target, yet there are two: the block lists ids 0 and 1, so
  // the source net is among the targets.
  EXPECT_EQ(standard.target_entities().size(), 2u);
  EXPECT_DOUBLE_EQ(config.contexts()[1].value(Context::EcadInner, 0, 1), 0.8);
  EXPECT_EQ(d1.electric_nets_const().net_groups().size(), 1u);
  EXPECT_EQ(back->m_standard_tables.size(), 2u);
  // Writing the loaded session again must give the same bytes, which also covers the fields not
  // checked above.
  EXPECT_EQ(write_block(*back), bytes);
}

// Pins the size of a context body for each type. An ECAD context without options gives 6 + 4 + 1 +
// 4 + 14 + 149 + 4 = 182 bytes, so the block has 136 + 182 = 318; options add 9 more.
TEST(ContextBody, NewContextSizesAndOptions) {
  // Domain, one config "C" with one context "X" and no entities.
  struct Case {
    Context::Type type;
    bool options;
    std::size_t body;
  };
  const Case cases[] = {{Context::StandardTable, false, 167},
                        {Context::Ecad, false, 149},
                        {Context::Ecad, true, 149}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.type << c.options);
    auto session = fresh_session();
    Config config(L"C");
    if (c.options) config.set_computation_options(KestElectrics::ComputationOptions{});
    config.add_context(Context(L"X", c.type));
    session->domains().front().configs().push_back(std::move(config));
    const std::string bytes = write_block(*session);
    // In order: the name (length and one 16-bit character), uid, options flag with its 9 bytes if
    // set, context count, the context's uid, type and name, its body, and the next context uid.
    const std::size_t config_size = (4 + 2) + 4 + (c.options ? 1 + 4 + 1 + 4 : 1) + 4 +
                                    (4 + 4 + 4 + 2) + c.body + 4;
    EXPECT_EQ(bytes.size(), 136u + config_size);
    auto back = fresh_session();
    read_block(bytes, *back);
    EXPECT_EQ(write_block(*back), bytes);
  }
}

// Containers without an order of their own must still give the same bytes each time, or the
// comparisons of whole blocks would fail at random.
TEST(ContextBody, UnorderedContainersAreWrittenInKeyOrder) {
  QuorlitexCoreTest::TwoNetSession f;
  Context c(L"X", Context::Ecad);
  c.stored_galop_tags() = {{5, 2}, {-2, 3}, {-3, -2}};
  // The keys (4, 1) and (1, 4) are the same pair, so the container keeps one entry.
  c.stored_comments() = {{{4, 1}, L"b"}, {{1, 4}, L"a"}};  // one of them survives
  ASSERT_EQ(c.stored_comments().size(), 1u);
  Config config(L"C");
  config.add_context(std::move(c));
  f.domain().configs().push_back(std::move(config));
  const std::string bytes = write_block(*f.session);
  // The expected order is (-2, 3), (-3, -2), (5, 2), after the count 3. This is not ascending by
  // the first id, so a plain sort of the pairs would fail here.
  const std::string tags = i32(3) + i32(-2) + i32(3) + i32(-3) + i32(-2) + i32(5) + i32(2);
  EXPECT_NE(bytes.find(tags), std::string::npos);
  // The longer pattern also fixes the place of the tags, directly after the empty CTI list and the
  // two GALOP and two tolerance fields.
  const std::string cti_then_tags = i32(0) + raw(0.0) + raw(0.0) + i32(0) + raw(0.0) + tags;
  EXPECT_NE(bytes.find(cti_then_tags), std::string::npos);
}

// Puts two comments for the pair (1, 4) and its reverse (4, 1) into the block by hand, as the
// container itself cannot hold both. Reading keeps the first and drops the second without an
// error.
TEST(ContextBody, CommentsReadInEitherOrientationKeepTheFirst) {
  auto session = fresh_session();
  Config config(L"C");
  config.add_context(Context(L"X", Context::Ecad));
  session->domains().front().configs().push_back(std::move(config));
  std::string bytes = write_block(*session);
  // Block header 8, domain 124, config name 6, uid 4, options 1, count 4, header 14; then
  // the body: altitude 1, CTI 4, GALOP 16, tolerance 12, tags 4, comments.
  const std::size_t comments_at = 8 + 124 + 6 + 4 + 1 + 4 + 14 + 1 + 4 + 16 + 12 + 4;
  // Guards the offset: with no comments and no entities, the comment count and the source and
  // target counts after it are all zero.
  ASSERT_EQ(bytes.substr(comments_at, 12), std::string(12, '\0'));
  // Characters are written as 16-bit units after their count, whatever the width of wchar_t on the
  // platform.
  auto wide = [](const std::wstring& w) {
    std::string out = raw(static_cast<std::uint32_t>(w.size()));
    for (wchar_t ch : w) out += raw(static_cast<std::uint16_t>(ch));
    return out;
  };
  const std::string comments =
      i32(2) + i32(1) + i32(4) + wide(L"first") + i32(4) + i32(1) + wide(L"second");
  // Only the 4-byte count is replaced, by a new count and two entries, so the rest of the block
  // moves back unchanged.
  bytes = bytes.substr(0, comments_at) + comments + bytes.substr(comments_at + 4);
  auto back = fresh_session();
  read_block(bytes, *back);
  const Context& c = back->get_domains().front().configs_const().front().contexts()[0];
  ASSERT_EQ(c.comments().size(), 1u);
  EXPECT_EQ(c.comments().begin()->second, L"first");
}

// Format 73 stores a full rule of values for every slot, where the current format stores shared
// rules and an index per slot. The block is assembled by hand because write_block produces only
// the current format.
TEST(ContextBody, OlderPerPairValuesAreConvertedToRules) {
  ContextFixture f;
  // Rebuild the fixture's contexts at format 73 by hand: one ECAD context over nets 0 and 1.
  const auto& nets = f.domain().electric_nets().nets();
  Context ecad(L"E", Context::Ecad);
  ecad.set_entities({std::cref(nets[0])}, {std::cref(nets[1])});
  const std::size_t slots = ecad.slot_count();
  // Also keeps slots - 1 below from wrapping around.
  ASSERT_GT(slots, 0u);
  Context::Rule rule;
  // Only EcadOuter gets a value other than -1, so the 0.4 read at the end must have come from its
  // own position in the rule.
  rule.fill(-1.0);
  rule[Context::EcadOuter] = 0.4;
  // The start of a context body: no altitude correction, no CTI classes, zero GALOP and tolerance
  // fields, no tags and no comments, then one source (id 0) and two targets (ids 0 and 1).
  auto body_prefix = [&] {
    std::string b = std::string(1, '\0') + i32(0) + raw(0.0) + raw(0.0) + i32(0) + raw(0.0) +
                    i32(0) + i32(0) + i32(1) + i32(0) + i32(2) + i32(0) + i32(1);
    return b;
  };
  // The number of values can be chosen freely while the flags always cover all slots, so a block
  // with too few values differs in nothing else.
  auto block_with_values = [&](std::size_t count) {
    std::string values = raw(static_cast<std::uint32_t>(count));
    for (std::size_t i = 0; i < count; ++i)
      for (double v : rule) values += raw(v);
    std::string flags = raw(static_cast<std::uint32_t>(slots)) + std::string(9 * slots, '\0');
    std::string config = raw(std::uint32_t{1}) + std::string("C\0", 2) + i32(9) +
                         std::string(1, '\0') + i32(1) + i32(44) + i32(1) +
                         raw(std::uint32_t{1}) + std::string("E\0", 2) + body_prefix() + values +
                         flags + raw(1.0) + i32(45);
    return config;
  };
  // Domain record of the fixture's domain without configs, then the hand-made config.
  auto& d = f.domain();
  // Without configurations and tables the block ends in three integers of known position, which
  // makes it possible to cut it open there.
  d.configs().clear();
  f.session->m_standard_tables.clear();
  const std::string base = write_block(*f.session);
  // base: 8 header bytes, the domain record ending in config count + next uid, 4 table bytes.
  const std::size_t config_count_at = base.size() - 4 - 8;
  for (std::size_t count : {slots, slots - 1}) {
    SCOPED_TRACE(count);
    // The new count 1 and next uid 10 replace the two integers cut away, the configuration with
    // uid 9 follows, and the table count closes the block.
    std::string bytes = base.substr(0, config_count_at) + i32(1) + i32(10) +
                        block_with_values(count) + base.substr(base.size() - 4);
    // Both the session and the archive are given version 73.
    auto back = fresh_session(73);
    back->m_conductive_element_data = f.session->m_conductive_element_data;
    KestUtil::ArrayInputStream s(bytes.data(), bytes.size());
    BlockInputArchive a(s, KestUtil::never_cancel, 73);
    if (count < slots) {
      // With one value too few the load fails with out_of_range. The exception is caught by hand
      // because its message is checked as well.
      try {
        read_domains_block(*back, a);
        FAIL() << "no failure";
      } catch (const std::out_of_range& e) {
        EXPECT_STREQ(e.what(), "invalid vector subscript");
      }
      continue;
    }
    read_domains_block(*back, a);
    const Context& c = back->get_domains().front().configs_const().front().contexts()[0];
    EXPECT_DOUBLE_EQ(c.value(Context::EcadOuter, 0, 1), 0.4);
    EXPECT_EQ(c.uid(), 44);
  }
}

// Each case breaks one relation between stored arrays or indices. Writing does not object to the
// damage, so the reader has to find it and refuse the load.
TEST(ContextBody, DamagedMatrixOrReferencesFailTheLoad) {
  using Edit = void (*)(ContextFixture&);
  struct Case {
    const char* what;
    Edit edit;
  };
  // The fixture has nets 0 and 1 and no groups, which makes member 2 and group 3 point past the
  // end. The extra or missing elements are off by just one, the smallest mismatch the reader must
  // notice.
  const Case cases[] = {
      {"pair rule beyond the rules",
       [](ContextFixture& f) { f.domain().configs().front().contexts()[0].stored_pair_rules()[0] = 9; }},
      {"use counts not one per rule",
       [](ContextFixture& f) { f.domain().configs().front().contexts()[0].stored_rule_use_counts().push_back(1); }},
      {"flags not one per slot",
       [](ContextFixture& f) { f.domain().configs().front().contexts()[0].stored_individual_flags().pop_back(); }},
      {"pair rules not one per slot",
       [](ContextFixture& f) { f.domain().configs().front().contexts()[1].stored_pair_rules().push_back(0); }},
      {"group member beyond the nets",
       [](ContextFixture& f) {
         f.domain().electric_nets().net_groups().emplace_back(L"G");
         f.domain().electric_nets().net_groups().back().member_nets() = {2};
       }},
      {"net in a group that does not exist",
       [](ContextFixture& f) { f.domain().electric_nets().nets()[1].set_group_index(3); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new fixture for each case, so that the damage does not add up.
    ContextFixture f;
    c.edit(f);
    const std::string bytes = write_block(*f.session);
    auto back = fresh_session();
    KestUtil::ArrayInputStream s(bytes.data(), bytes.size());
    BlockInputArchive a(s, KestUtil::never_cancel, kSessionFormatVersion);
    EXPECT_THROW(read_domains_block(*back, a), CoreOperationError);
  }
}

// The rule-index check finds a single index that is too high wherever it sits: in the
// part scanned thirty-two at a time, eight at a time or in the tail.
TEST(ContextBody, RuleIndexCheckFindsEveryPosition) {
  struct Case {
    const char* what;
    std::size_t size;
    std::size_t limit;
    bool found;
  };
  // A limit of 0 is reached by any index, so three indices are enough to find one. The limit
  // 0x10000 lies above every 16-bit index; cut down to 16 bits it would become 0 and report them
  // all.
  const Case cases[] = {
      {"empty", 0, 0, false},       {"no rules", 3, 0, true},
      {"all below", 37, 5, false},  {"every index allowed", 20, 0x10000, false},
      {"limit at the top", 20, 0xFFFF, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<std::uint16_t> indices(c.size, 4);
    EXPECT_EQ(IO::any_index_at_least(indices, c.limit), c.found);
  }
  // The sizes lie on both sides of the block widths 8 and 32. For example, 77 is two blocks of
  // thirty-two, one of eight and a tail of five, so a single run reaches every part of the scan.
  for (const std::size_t size : {1u, 7u, 8u, 9u, 16u, 31u, 32u, 37u, 77u}) {
    for (std::size_t at = 0; at < size; ++at) {
      SCOPED_TRACE(testing::Message() << size << " indices, too high at " << at);
      std::vector<std::uint16_t> indices(size, 4);
      indices[at] = 5;
      // The limit itself counts as too high: a 5 is found for limit 5 but not for limit 6.
      EXPECT_TRUE(IO::any_index_at_least(indices, 5));
      EXPECT_FALSE(IO::any_index_at_least(indices, 6));
      // The largest index would look like -1 to a signed comparison, so this checks that the
      // indices are compared as unsigned.
      indices[at] = 0xFFFF;
      EXPECT_TRUE(IO::any_index_at_least(indices, 0xFFFF));
    }
  }
}

// Neither 7 nor the negative ids name an entity of the fixture, and the load must stop instead of
// leaving a context with an unresolved reference.
TEST(ContextBody, EntityIdsNamingNoEntityFail) {
  ContextFixture f;
  const std::string bytes = write_block(*f.session);
  // The standard context's source list: count 1, id 0 -> id 7.
  const std::string sources = i32(1) + i32(0) + i32(2) + i32(0) + i32(1);
  const std::size_t at = bytes.find(sources);
  ASSERT_NE(at, std::string::npos);
  for (std::int32_t bad : {7, -1, -5}) {
    SCOPED_TRACE(bad);
    std::string damaged = bytes;
    damaged.replace(at + 4, 4, i32(bad));
    auto back = fresh_session();
    KestUtil::ArrayInputStream s(damaged.data(), damaged.size());
    BlockInputArchive a(s, KestUtil::never_cancel, kSessionFormatVersion);
    EXPECT_THROW(read_domains_block(*back, a), std::out_of_range);
  }
}

// A format-64 block: the empty global domain with one configuration holding one standard
// context without entities whose legacy table is named "Old".
std::string legacy_table_block(const Session& model, bool valid) {
  auto wide = [](const std::wstring& w) {
    std::string out = raw(static_cast<std::uint32_t>(w.size()));
    for (wchar_t ch : w) out += raw(static_cast<std::uint16_t>(ch));
    return out;
  };
  // Keeps the header and the domain record and cuts off the last 12 bytes. Nothing is put back for
  // the table count, because a block of this format ends after the configurations.
  const std::string empty_domain = write_block(model).substr(0, 8 + 116);
  const std::string body = std::string(1, '\0') + i32(0) + raw(0.0) + raw(0.0) + i32(0) +
                           raw(0.0) + i32(0) + i32(0) + i32(0) + i32(0) +
                           // legacy table
                           wide(L"C:/old.xls") + wide(L"Old") + std::string(1, valid ? 1 : 0) +
                           i32(3) + wide(L"") + i32(0) + i32(0) + i32(0) +
                           // altitude correction, groove width, reduce flag, per-pair values
                           wide(L"") + std::string(1, 1) + i32(0) + raw(0.0) +
                           std::string(1, '\0') + i32(0);
  // The context gets uid 50, under which a converted table is later looked up, and the closing 51
  // is the next context uid.
  return empty_domain + i32(1) + i32(1) + wide(L"C") + i32(3) + std::string(1, '\0') + i32(1) +
         i32(50) + i32(0) + wide(L"S") + body + i32(51);
}

// A valid legacy table is passed to the installed applier, or to the default one, which stores it
// under the context's uid. A table marked invalid is read past without being stored.
TEST(ContextBody, LegacyTablesGoThroughTheApplier) {
  auto model = fresh_session();
  struct Case {
    bool valid;
    bool with_applier;
    int applied;
    bool table_stored;  // the default applier converted the table and stored it for the context
  };
  // With its own applier the test sees one call and no stored table, which shows that the applier
  // replaces the default conversion and does not run beside it.
  const Case cases[] = {{true, false, 0, true}, {true, true, 1, false}, {false, false, 0, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.valid << c.with_applier);
    int applied = 0;
    std::wstring name;
    LegacyTableApplier previous;
    if (c.with_applier)
      previous = set_legacy_table_applier(
          [&](Session&, Context&, const KestElectrics::deprecated::StandardTable& t) {
            ++applied;
            name = t.name;
          });
    const std::string bytes = legacy_table_block(*model, c.valid);
    auto back = fresh_session(64);
    KestUtil::ArrayInputStream s(bytes.data(), bytes.size());
    BlockInputArchive a(s, KestUtil::never_cancel, 64);
    read_domains_block(*back, a);
    EXPECT_EQ(s.remaining(), 0u);
    const Context& ctx = back->get_domains().front().configs_const().front().contexts()[0];
    EXPECT_EQ(ctx.uid(), 50);
    EXPECT_EQ(ctx.name(), L"S");
    EXPECT_EQ(applied, c.applied);
    if (c.applied) EXPECT_EQ(name, L"Old");
    const auto stored = back->m_standard_tables.find(50);
    // Has to be an ASSERT, since the iterator is dereferenced below when a table is expected.
    ASSERT_EQ(stored != back->m_standard_tables.end(), c.table_stored);
    if (c.table_stored) {
      EXPECT_EQ(stored->second.name, L"Old");
      EXPECT_EQ(stored->second.location, L"C:/old.xls");
    }
    // The lambda refers to variables of this pass, so the earlier applier goes back before they
    // are gone.
    set_legacy_table_applier(previous);
  }
}

// The default application of an old table: converted tables are stored for the context and
// its values derived from them; a table the conversion rejects leaves the context as read.
TEST(ContextBody, LegacyTableApplicationConvertsOrSkips) {
  using KestElectrics::deprecated::ClearanceInterval;
  struct Case {
    const char* what;
    std::vector<ClearanceInterval> clearance;
    bool stored;
  };
  // The voltages must rise from row to row and start at 1 or more; the other two cases break one
  // of these rules each.
  const Case cases[] = {
      {"rising voltages", {{10000, 1.5}, {40000, 3.0}}, true},
      {"voltages that fall", {{40000, 3.0}, {10000, 1.5}}, false},
      {"a voltage below 1", {{0, 1.5}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ContextFixture f;
    // Pairs are matched by their entities' names.
    f.domain().electric_nets().nets()[0].set_name(L"Live");
    f.domain().electric_nets().nets()[1].set_name(L"Housing");
    f.domain().rebind_contexts();  // as a rename through the domain does
    Context& context = f.domain().configs().back().contexts()[0];
    ASSERT_EQ(context.type(), Context::StandardTable);
    // Remembered so that the check below shows that applying a table does not change the number of
    // pairs, converted or not.
    const std::size_t slots = context.slot_count();
    KestElectrics::deprecated::StandardTable table;
    table.name = L"Old";
    table.clearance_intervals = c.clearance;
    apply_legacy_standard_table(*f.session, context, table);
    const auto stored = f.session->m_standard_tables.find(context.uid());
    ASSERT_EQ(stored != f.session->m_standard_tables.end(), c.stored);
    EXPECT_EQ(context.slot_count(), slots);
    if (c.stored) {
      EXPECT_EQ(stored->second.name, L"Old");
      EXPECT_EQ(stored->second.clearance.rows.size(), 2u);
      // The old table had only clearance intervals, so nothing may appear on the creepage side.
      EXPECT_TRUE(stored->second.creepage.rows.empty());
      // The value read differs from the table's: kept and marked individual.
      EXPECT_DOUBLE_EQ(context.value(Context::Clearance, 0, 1), 2.5);
      EXPECT_TRUE(context.is_individual(Context::Clearance, 0, 1));
    } else {
      EXPECT_DOUBLE_EQ(context.value(Context::Clearance, 0, 1), 2.5);
    }
  }
}

// The tables are added as 7, 2, 5 and must be written as 2, 5, 7, each with its rows sorted by
// their first value, 50, 150, 400. Reading then merges them into a container that already has an
// entry for 2.
TEST(StandardTableFiles, OrderAndFirstEntryWins) {
  StandardTableFiles files;
  for (int uid : {7, 2, 5}) {
    files[uid].name = L"T" + std::to_wstring(uid);
    files[uid].clearance.rows = {{400.f, {3.f}}, {50.f, {0.5f}}, {150.f, {1.5f}}};
  }
  VectorOutputStream out;
  BlockOutputArchive w(out, KestUtil::never_cancel, kSessionFormatVersion);
  write_standard_table_files(files, w);
  const std::string bytes(out.bytes.begin(), out.bytes.end());
  // The count 3 comes first, followed directly by the lowest uid.
  EXPECT_EQ(bytes.substr(0, 8), i32(3) + i32(2));
  EXPECT_LT(bytes.find(raw(50.f)), bytes.find(raw(150.f)));
  EXPECT_LT(bytes.find(raw(150.f)), bytes.find(raw(400.f)));
  // The length is given because the text contains zero bytes. The literals are split because "\02"
  // in one piece would be read as a single octal character.
  EXPECT_LT(bytes.find(std::string("T\0" "2\0", 4)), bytes.find(std::string("T\0" "5\0", 4)));
  EXPECT_LT(bytes.find(std::string("T\0" "5\0", 4)), bytes.find(std::string("T\0" "7\0", 4)));

  VectorOutputStream empty;
  BlockOutputArchive we(empty, KestUtil::never_cancel, kSessionFormatVersion);
  write_standard_table_files({}, we);
  // No tables still take the 4 bytes of the count.
  EXPECT_EQ(empty.bytes.size(), 4u);

  StandardTableFiles back;
  // This entry must outlast the one read for uid 2, while 5 and 7 are added, which makes three in
  // all.
  back[2].name = L"kept";
  KestUtil::ArrayInputStream s(bytes.data(), bytes.size());
  BlockInputArchive r(s, KestUtil::never_cancel, kSessionFormatVersion);
  read_standard_table_files(back, r);
  EXPECT_EQ(back.size(), 3u);
  EXPECT_EQ(back[2].name, L"kept");
  EXPECT_EQ(back[5].name, L"T5");
  EXPECT_EQ(back[5].clearance.rows.size(), 3u);
  EXPECT_EQ(back[5].creepage.columns, files[5].creepage.columns);
}

}  // namespace
}  // namespace QuorlitexCore::IO::test
