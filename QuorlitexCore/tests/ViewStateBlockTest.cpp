/*
 * Checks the binary block that stores the visibility states followed by the workflow selection, in
 * the current format and in older ones. Expected bytes are assembled by hand from i32, flag and
 * raw, while write_block and read_block run the real writer and reader over memory. Older formats
 * are only read, since writing uses the current version. Reading can also change which domain is
 * current, and damaged input has to end in an exception.
 */
#include "QuorlitexCore/src/IO/ViewStateBlock.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "GeometryBlockTestSupport.h"
#include "QuorlitexCore/src/Session/Session.h"
#include "QuorlitexCore/src/View/VisibilityState.h"
#include "foundation/serialization/SerializerException.h"

namespace QuorlitexCore::IO::test {
namespace {

std::string i32(std::int32_t v) { return raw(v); }
// An optional value is stored as this single byte, followed by the value only when the byte is 1.
std::string flag(bool on) { return std::string(1, on ? 1 : 0); }

std::unique_ptr<Session> fresh(int version = kSessionFormatVersion) {
  auto s = std::make_unique<Session>(version, kUnstoredProductVersion);
  s->reset_domains();
  return s;
}

std::string write_block(const Session& session) {
  VectorOutputStream s;
  BlockOutputArchive a(s, KestUtil::never_cancel, kSessionFormatVersion);
  write_view_state_block(session, a);
  return std::string(s.bytes.begin(), s.bytes.end());
}

// Besides reading, it requires that no bytes remain. A record whose layout is misjudged for its
// version is therefore caught even if the values happen to fit.
void read_block(const std::string& bytes, Session& session, int version = kSessionFormatVersion) {
  KestUtil::ArrayInputStream s(bytes.data(), bytes.size());
  BlockInputArchive a(s, KestUtil::never_cancel, version);
  read_view_state_block(session, a);
  EXPECT_EQ(s.remaining(), 0u);
}

// The current selection has four absent optionals, the group mode and one more absent optional: 4
// + 4 + 1 = 9 bytes. Formats 66 and 73 have two further optionals in front of the mode, which
// makes 11.
TEST(WorkflowSelectionRecord, EmptySelectionSizesByFormat) {
  auto session = fresh();
  session->m_session_view.set_stored_selection(WorkflowSelection{});
  const std::string bytes = write_block(*session);
  EXPECT_EQ(bytes, i32(0) + std::string(4, '\0') + i32(1) + flag(false));  // 4 + 9 bytes
  struct Case {
    int version;
    std::string selection;
  };
  // The stored mode 2 differs from the 1 that a default selection writes, so finding ElectricNets
  // afterwards shows that the mode was read from the right position.
  const Case cases[] = {{80, std::string(4, '\0') + i32(2) + flag(false)},
                        {73, std::string(6, '\0') + i32(2) + flag(false)},
                        {66, std::string(6, '\0') + i32(2) + flag(false)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    auto back = fresh(c.version);
    read_block(i32(0) + c.selection, *back, c.version);
    EXPECT_EQ(back->m_session_view.get_net_group_mode(), NetGroupMode::ElectricNets);
    EXPECT_FALSE(back->m_session_view.get_selected_domain().has_value());
  }
  EXPECT_EQ(cases[0].selection.size(), 9u);
  EXPECT_EQ(cases[1].selection.size(), 11u);
}

TEST(WorkflowSelectionRecord, ExtrasOfFormats66To73AreDropped) {
  // In order: domain 7, config 8, context 9, an extra 99, source 3, an extra 98, mode 0 and
  // altitude index 1. The two extras must be read past without shifting what follows.
  const std::string selection = flag(true) + i32(7) + flag(true) + i32(8) + flag(true) + i32(9) +
                                flag(true) + i32(99) + flag(true) + i32(3) + flag(true) + i32(98) +
                                i32(0) + flag(true) + i32(1);
  auto back = fresh(70);
  read_block(i32(0) + selection, *back, 70);
  const SessionView& v = back->m_session_view;
  EXPECT_EQ(v.get_selected_domain(), 7);
  EXPECT_EQ(v.get_selected_config(), 8);
  EXPECT_EQ(v.get_selected_context(), 9);
  EXPECT_EQ(v.get_selected_source(), 3);
  EXPECT_EQ(v.get_net_group_mode(), NetGroupMode::NetGroups);
  EXPECT_EQ(v.get_altitude_index(), 1);
}

// Format 65 holds three records in a row. The context comes from the second and the other checked
// values from the third; there is no altitude index.
TEST(WorkflowSelectionRecord, Format65TakesTheSecondRecordsContext) {
  std::string records;
  // The values carry their record number, so 103 can only come from record 3 and context 2 only
  // from record 2. Only the last record has mode 2.
  for (int r = 1; r <= 3; ++r)
    records += flag(true) + i32(100 + r) + flag(true) + i32(200 + r) + flag(true) + i32(r) +
               flag(true) + i32(10 + r) + flag(true) + i32(20 + r) + i32(r == 3 ? 2 : 0);
  auto back = fresh(65);
  read_block(i32(0) + records, *back, 65);
  const SessionView& v = back->m_session_view;
  EXPECT_EQ(v.get_selected_context(), 2);
  EXPECT_EQ(v.get_selected_domain(), 103);
  EXPECT_EQ(v.get_selected_config(), 203);
  EXPECT_EQ(v.get_selected_source(), 13);
  EXPECT_EQ(v.get_net_group_mode(), NetGroupMode::ElectricNets);
  EXPECT_FALSE(v.get_altitude_index().has_value());
}

// The selection names a domain by its uid, and reading turns that into an index. With no uid, or
// one that no domain has, the index stays 0.
TEST(WorkflowSelectionRecord, SelectedDomainBecomesCurrent) {
  auto session = fresh();
  session->add_domain();
  session->add_domain();
  const int third = session->get_domains()[2].uid();
  struct Case {
    std::optional<int> domain;
    int current;
  };
  const Case cases[] = {{third, 2}, {std::nullopt, 0}, {third + 1000, 0}};
  for (const Case& c : cases) {
    session->set_current_domain_index(0);
    WorkflowSelection s;
    s.domain = c.domain;
    session->m_session_view.set_stored_selection(s);
    const std::string bytes = write_block(*session);
    // Set back to 0 before reading, so that an index of 2 can only be the work of the reader.
    session->set_current_domain_index(0);
    read_block(bytes, *session);
    EXPECT_EQ(session->get_current_domain_index(), c.current);
  }
}

TEST(VisibilityStateRecord, RoundTripAndOlderForms) {
  auto session = fresh();
  VisibilityState a;
  VisibilityState b;
  b.name = L"Saved";
  b.type = -4;
  // The indices are deliberately not ascending: the order of the entries has to survive the round
  // trip too.
  b.components = {{5, false, true}, {0, true, false}};
  b.virtual_nets = {{2, true, true}};
  b.cutting_planes.planes.push_back(View3D::CuttingPlane(KestElectrics::CuttingAxis(1), 0.5f, {0, 0, 1}, 0, "Cut"));
  b.cutting_planes.planes.back().hidden = true;
  b.cutting_planes.coordinate_systems.push_back({{1, 0, 0}, {0, 1, 0}, {0, 0, 1}});
  session->m_visibility_states = {a, b};
  const std::string bytes = write_block(*session);
  auto back = fresh();
  read_block(bytes, *back);
  ASSERT_EQ(back->m_visibility_states.size(), 2u);
  EXPECT_EQ(back->m_visibility_states[0].name, L"Default Visibility State");
  const VisibilityState& r = back->m_visibility_states[1];
  EXPECT_EQ(r.name, L"Saved");
  EXPECT_EQ(r.type, -4);
  EXPECT_EQ(r.components, b.components);
  EXPECT_EQ(r.virtual_nets, b.virtual_nets);
  EXPECT_EQ(r.cutting_planes.planes, b.cutting_planes.planes);
  EXPECT_EQ(r.cutting_planes.coordinate_systems, b.cutting_planes.coordinate_systems);
  // Writing the read session again must give the same bytes, which also covers stored fields that
  // are not compared one by one above.
  EXPECT_EQ(write_block(*back), bytes);

  // Format 66: no snapshot; written again with two zero counts.
  auto wide = [](const std::wstring& w) {
    std::string out = raw(static_cast<std::uint32_t>(w.size()));
    for (wchar_t ch : w) out += raw(static_cast<std::uint16_t>(ch));
    return out;
  };
  // Name, type -1, one component entry with index 5 and its two flags, then a count of zero
  // virtual nets: 10 + 4 + 4 + 6 + 4 = 28 bytes.
  const std::string state66 = wide(L"Old") + i32(-1) + i32(1) + i32(5) + flag(false) +
                              flag(true) + i32(0);
  const std::string selection66 = std::string(6, '\0') + i32(1) + flag(false);
  auto old = fresh(66);
  read_block(i32(1) + state66 + selection66, *old, 66);
  ASSERT_EQ(old->m_visibility_states.size(), 1u);
  const Visibility expected{5, false, true};
  EXPECT_EQ(old->m_visibility_states[0].components.front(), expected);
  old->m_session_view.set_stored_selection(WorkflowSelection{});
  const std::string again = write_block(*old);
  // Skips the 4-byte number of states. The 8 additional bytes are the two zero counts, for planes
  // and coordinate systems, that the current format appends to the state.
  EXPECT_EQ(again.substr(4, state66.size() + 8), state66 + i32(0) + i32(0));
}

TEST(VisibilityStateRecord, TruncationAndDamagedCountsFail) {
  auto session = fresh();
  VisibilityState s;
  s.components.resize(3);
  session->m_visibility_states = {s};
  const std::string bytes = write_block(*session);
  // The cuts fall inside the number of states, inside the name of the first state (4 bytes of
  // count, 4 of length, then 2 of text) and one byte before the end.
  for (std::size_t cut : {std::size_t{3}, std::size_t{10}, bytes.size() - 1}) {
    SCOPED_TRACE(cut);
    auto back = fresh();
    KestUtil::ArrayInputStream in(bytes.data(), cut);
    BlockInputArchive a(in, KestUtil::never_cancel, kSessionFormatVersion);
    EXPECT_THROW(read_view_state_block(*back, a), KestUtil::SerializerException);
  }
  auto back = fresh();
  // Only the number of states is replaced; the bytes after it are intact. The reader has to fail
  // on the impossible count and leave the session without any states.
  const std::string huge = raw(std::uint32_t{0xFFFFFFFFu}) + bytes.substr(4);
  KestUtil::ArrayInputStream in(huge.data(), huge.size());
  BlockInputArchive a(in, KestUtil::never_cancel, kSessionFormatVersion);
  EXPECT_THROW(read_view_state_block(*back, a), KestUtil::SerializerException);
  EXPECT_TRUE(back->m_visibility_states.empty());
}

}  // namespace
}  // namespace QuorlitexCore::IO::test
