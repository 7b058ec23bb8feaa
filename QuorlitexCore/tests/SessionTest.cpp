// The session: a new session, the factory, the results key, the lookups and the domain
// operations.

#include <gtest/gtest.h>

#include <unordered_map>

#include "QuorlitexCore/src/Session/Session.h"
#include "KestGeometry/tests/support/CompactFixtures.h"
#include "KestGeometry/tests/support/TestMeshes.h"
#include "QuorlitexCore/tests/SessionTestSupport.h"

using namespace QuorlitexCore;
using QuorlitexCoreTest::SelectionFixture;

// create_session and the factory must give the same starting state, so one set of checks runs on
// both.
TEST(Session, NewSessionFromBothMakers) {
  SessionFactoryImpl factory;
  std::unique_ptr<Session> made[] = {create_session(), factory.create()};
  for (const auto& s : made) {
    ASSERT_TRUE(s);
    EXPECT_TRUE(s->get_domains().empty());
    // -1 means that no listed domain is current; the edit domain is used in its place.
    EXPECT_EQ(s->get_current_domain_index(), -1);
    EXPECT_TRUE(s->m_computation_results.empty());
    EXPECT_TRUE(s->get_visibility_states().empty());
    EXPECT_TRUE(s->m_documentation_report.empty());
    EXPECT_TRUE(s->m_standard_tables.empty());
    EXPECT_TRUE(s->m_path_filter_states.empty());
    EXPECT_EQ(s->m_path_filter_state.name, L"Default Path Filter");
    EXPECT_EQ(s->m_session_version, 80);
    EXPECT_EQ(s->m_product_version.value, 3016);
    EXPECT_EQ(s->m_model.m_format_version, 80);
    EXPECT_EQ(s->m_session_view.get_visibility_state(), VisibilityState());
    EXPECT_FALSE(s->m_session_view.get_selected_domain().has_value());
    // The view of a new session starts with net groups, whereas a WorkflowSelection made on its
    // own starts with AsDefined.
    EXPECT_EQ(s->m_session_view.get_net_group_mode(), NetGroupMode::NetGroups);
  }
}

TEST(DomainConfigKey, OrderIsUnsignedDomainThenConfig) {
  struct Case {
    DomainConfigKey a, b;
    bool less;
  };
  // The domain decides first and the configuration breaks ties, both compared as unsigned. That is
  // why 3, -1 does not come before 3, 0, and why equal keys are not less than each other, as a
  // strict order requires.
  const Case cases[] = {
      {{1, 2}, {2, 1}, true},   {{2, 1}, {1, 2}, false}, {{1, 1}, {1, 2}, true},
      {{0, 5}, {-1, 0}, true},  // -1 is the largest unsigned value
      {{3, -1}, {3, 0}, false}, {{3, 3}, {3, 3}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.a.domain << "," << c.a.config << " < " << c.b.domain << ","
                                    << c.b.config);
    EXPECT_EQ(c.a < c.b, c.less);
  }
}

TEST(DomainConfigKey, Hash) {
  // The hash is the xor of two FNV-1a values, one of the domain and one of the configuration plus
  // 1000. These exact numbers pin both the byte order and the offset.
  const DomainConfigKeyHash hash;
  // FNV-1a of 00 00 00 00 xor FNV-1a of E8 03 00 00.
  EXPECT_EQ(fnv1a_64(0), 0x4d25767f9dce13f5ull);
  EXPECT_EQ(fnv1a_64(1000), 0x2fa9eaf82259d71cull);
  // The xor of the two values above, since a configuration of 0 is hashed as 1000.
  EXPECT_EQ(hash({0, 0}), 0x628c9c87bf97c4e9ull);
  // The configuration is offset before hashing, so the two fields are not interchangeable.
  EXPECT_NE(hash({1, 2}), hash({2, 1}));
  // The offset wraps modulo 2^32.
  EXPECT_EQ(hash({0, -1000}), fnv1a_64(0) ^ fnv1a_64(0));
}

// Swapped keys such as 1, 2 and 2, 1 must not share an entry in either map.
TEST(Session, ResultsAndFilterKeysAreDistinctEntries) {
  auto s = create_session();
  s->m_computation_results[{1, 2}].next_path_id = 12;
  s->m_computation_results[{2, 1}].next_path_id = 21;
  s->m_path_filter_states[{1, 2}].resize(1);
  s->m_path_filter_states[{2, 1}].resize(2);
  EXPECT_EQ(s->m_computation_results.size(), 2u);
  EXPECT_EQ(s->m_path_filter_states.size(), 2u);
  ASSERT_TRUE(s->find_computation_results({2, 1}));
  EXPECT_EQ(s->find_computation_results({2, 1})->next_path_id, 21);
  // The lookup has a const and a non-const form, and both are checked.
  const Session& c = *s;
  ASSERT_TRUE(c.find_computation_results({1, 2}));
  EXPECT_EQ(c.find_computation_results({1, 2})->next_path_id, 12);
  // Domain matches, configuration does not.
  EXPECT_EQ(s->find_computation_results({1, 3}), nullptr);
  EXPECT_EQ(c.find_computation_results({7, 7}), nullptr);
}

TEST(Session, DomainsAddedAndSwitched) {
  auto s = create_session();
  // Creates the global domain, makes it current and selects it in the view.
  s->reset_domains();
  EXPECT_EQ(s->get_current_domain_index(), 0);
  const auto global_uid = s->get_domains().front().uid();
  EXPECT_EQ(s->m_session_view.get_selected_domain(), global_uid);

  // The current index and the selection in the view are separate state: adding moves the index to
  // the new domain while the view still names the global one.
  s->add_domain();
  EXPECT_EQ(s->get_current_domain_index(), 1);
  // Adding does not change the selection.
  EXPECT_EQ(s->m_session_view.get_selected_domain(), global_uid);

  // An altitude is selected first so that the switch has something to clear.
  s->m_session_view.select_altitude(2);
  // Unlike add_domain, this also selects the domain in the view and resets the rest of the
  // selection, leaving the net-group mode at NetGroups.
  s->set_current_domain(1);
  ASSERT_EQ(s->get_domains().size(), 2u);
  EXPECT_EQ(s->get_domains()[0].name(), "Global Domain");
  EXPECT_EQ(s->get_domains()[1].name(), "New Domain");
  EXPECT_EQ(s->get_current_domain_index(), 1);
  WorkflowSelection expected;
  expected.domain = s->get_domains()[1].uid();
  expected.net_group_mode = NetGroupMode::NetGroups;
  expected.altitude_index = std::nullopt;
  EXPECT_EQ(s->m_session_view.get_config_selection(), expected);
  EXPECT_FALSE(s->m_session_view.get_selected_context().has_value());
  EXPECT_FALSE(s->m_session_view.get_selected_source().has_value());
}

// Rename, type change and removal are ignored without an error while the global domain is current,
// so a caller gets no sign that nothing happened.
TEST(Session, GlobalDomainIsProtected) {
  auto s = create_session();
  s->reset_domains();
  s->add_domain();
  s->set_current_domain(0);

  s->rename_current_domain("Renamed");
  EXPECT_EQ(s->current_domain().name(), "Global Domain");
  const auto type = s->current_domain().type();
  s->change_current_domain_type(KestElectrics::DomainType::Box);
  EXPECT_EQ(s->current_domain().type(), type);
  s->remove_current_domain();
  EXPECT_EQ(s->get_domains().size(), 2u);
  // The exclude flag applies to the global domain as well.
  s->set_exclude_for_current_domain(true);
  EXPECT_TRUE(s->current_domain().is_exclude());

  // The same three calls take effect on an added domain.
  s->set_current_domain(1);
  s->rename_current_domain("Box");
  s->change_current_domain_type(KestElectrics::DomainType::Box);
  EXPECT_EQ(s->current_domain().name(), "Box");
  EXPECT_EQ(s->current_domain().type(), KestElectrics::DomainType::Box);
  // Taken before the removal: it is the uid of the domain about to go. Afterwards the view still
  // holds that uid although no listed domain has it, while the index has already fallen back to 0.
  const auto selected = s->m_session_view.get_selected_domain();
  s->remove_current_domain();
  EXPECT_EQ(s->get_domains().size(), 1u);
  EXPECT_EQ(s->get_current_domain_index(), 0);
  EXPECT_EQ(s->m_session_view.get_selected_domain(), selected);  // callers select afterwards
}

TEST(Session, SingleDomainModes) {
  SelectionFixture f;
  auto& s = *f.session;
  s.add_domain();
  const auto context = f.add_context({3});
  auto& view = s.m_session_view;
  // Configuration, context and altitude are selected so that the reset below can be seen.
  view.select_config(f.config->uid());
  view.select_context(context);
  view.set_net_group_mode(false);
  view.select_altitude(1);

  // Switching to several domains keeps the two that exist and the current index, but clears the
  // selection below the domain.
  s.set_use_single_domain(false);
  EXPECT_EQ(s.get_domains().size(), 2u);
  EXPECT_EQ(s.get_current_domain_index(), 1);
  EXPECT_FALSE(view.get_selected_config() || view.get_selected_context() || view.get_selected_source() ||
               view.get_altitude_index());
  EXPECT_EQ(view.get_net_group_mode(), NetGroupMode::NetGroups);

  // Switching to a single domain drops the added one, makes the global domain current and selects
  // it in the view.
  s.set_use_single_domain(true);
  ASSERT_EQ(s.get_domains().size(), 1u);
  EXPECT_EQ(s.get_domains()[0].name(), "Global Domain");
  EXPECT_EQ(s.get_current_domain_index(), 0);
  EXPECT_EQ(view.get_selected_domain(), s.get_domains()[0].uid());
}

TEST(Session, SetCurrentDomainIndexStoresOnlyTheIndex) {
  SelectionFixture f;
  auto& s = *f.session;
  s.add_domain();
  s.add_domain();
  s.set_current_domain(0);
  const WorkflowSelection before = s.m_session_view.get_config_selection();
  // Only the index moves to 2; the view goes on naming domain 0. Use set_current_domain where the
  // two have to stay in step.
  s.set_current_domain_index(2);
  EXPECT_EQ(s.get_current_domain_index(), 2);
  EXPECT_EQ(&s.current_domain(), &s.domains()[2]);
  EXPECT_EQ(s.m_session_view.get_config_selection(), before);
}

TEST(Session, ResetModelKeepsDomainsAndResults) {
  SelectionFixture f;
  auto& s = *f.session;
  // Geometry, board data, saved visibility states and the view's own visibility are all filled
  // first, so that each reset has something to remove.
  s.m_model.m_components.resize(3);
  s.m_eda_mesh_data.net_classes.push_back({L"C"});
  s.m_visibility_states.emplace_back();
  s.m_session_view.get_visibility_state().components.resize(3);
  s.m_session_view.get_visibility_state().virtual_nets.resize(1);
  s.m_session_view.get_visibility_state().cutting_planes.active_plane = 1;
  // Indexing the map is enough to create an empty results entry, which must outlive the reset.
  s.m_computation_results[{1, 1}];

  s.reset_model();
  EXPECT_TRUE(s.m_model.m_components.empty());
  // The model is replaced by an empty one that still carries the current format version, not zero.
  EXPECT_EQ(s.m_model.m_format_version, 80);
  EXPECT_TRUE(s.m_eda_mesh_data.net_classes.empty());
  EXPECT_TRUE(s.get_visibility_states().empty());
  EXPECT_EQ(s.m_session_view.get_visibility_state(), VisibilityState());
  // The configurations of the domains and the computed results are kept, even though the model
  // they were made for is gone.
  EXPECT_EQ(s.get_domains().front().configs_const().size(), 1u);
  EXPECT_EQ(s.m_computation_results.size(), 1u);
}

TEST(Session, ConductiveElementDataRebuildsCurrentNets) {
  auto s = create_session();
  s->reset_domains();
  // Raised by hand so that the clearing by the new element data is visible.
  s->current_domain().set_has_valid_nets(true);
  Meta::ConductiveElementData data;
  data.elements.resize(3);
  // Elements 0 and 1 are marked as always connected, yet three nets with one element each are
  // expected below: the rebuild does not merge them.
  data.always_connected.insert({0, 1});
  s->set_conductive_element_data(std::move(data));
  EXPECT_EQ(s->m_conductive_element_data.elements.size(), 3u);
  EXPECT_EQ(s->m_conductive_element_data.always_connected.size(), 1u);
  EXPECT_FALSE(s->current_domain().has_valid_nets());
  const auto& nets = s->current_domain().electric_nets_const().nets();
  ASSERT_EQ(nets.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    ASSERT_EQ(nets[i].conductive_elements().size(), 1u);
    // Compares addresses: a net refers to the element stored in the session and holds no copy.
    // Replacing the elements therefore requires the nets to be rebuilt, which is why the setter
    // does both.
    EXPECT_EQ(&nets[i].conductive_elements()[0].get(), &s->m_conductive_element_data.elements[i]);
  }
}

TEST(Session, FindContextSearchesDomainsInListOrder) {
  SelectionFixture f;
  auto& s = *f.session;
  const auto uid = f.add_context({1});
  const KestElectrics::Context* first = &f.config->contexts().back();
  s.add_domain();
  auto& second = s.domains()[1].configs().emplace_back(L"Second");
  second.add_context(*first);  // damaged data: a plain copy keeps the uid

  // The selection names a context but no domain or configuration, so the lookup has to search the
  // domains itself. Two of them hold this uid, and the one earlier in the list wins.
  WorkflowSelection sel;
  sel.context = uid;
  EXPECT_EQ(&s.get_context(sel), first);
  EXPECT_EQ(&static_cast<const Session&>(s).find_context(sel), first);
  // Without a context in the selection the lookup fails loudly instead of reading garbage.
  EXPECT_THROW(s.get_context(WorkflowSelection{}), std::bad_optional_access);
  sel.context = uid + 1000;  // no listed domain holds it
  // A uid that is set but unknown gives a different exception from a missing one, so callers can
  // tell the two apart.
  EXPECT_THROW(s.get_context(sel), std::out_of_range);
}

TEST(Session, NetNamingRunsWhenDomainsRetakeTheirNets) {
  auto s = create_session();
  s->m_model = KestGeometryTest::make_compact_mesh(
      std::vector<KestGeometryTest::TestSolid>{KestGeometryTest::make_box({0, 0, 0}, {1, 1, 1})});
  // The box's component, with global surfaces 0 and 1; one element holds the box's faces and
  // global surface 1, where the board net "GND" has its copper.
  ASSERT_EQ(s->m_model.m_components.size(), 1u);
  s->m_model.m_components[0].surface_ids = {0, 1};
  // The pair is component 0 and global surface 1. It matches the surface ids given to the
  // component above and the surface held by the element below, and this link is what carries the
  // board name to the net.
  s->m_eda_mesh_data.nets.emplace_back(std::wstring(L"GND"), -1, KestECAD::ComponentSurfaceSet{{0, 1}});
  Meta::ConductiveElementData data;
  data.elements.emplace_back(std::set<int>{}, std::set<int>{1});
  // The element is created with an empty face set, which is filled here with the ids of the box's
  // faces.
  for (const auto& face : s->m_model.m_faces) data.elements[0].faces().insert(face.id);
  // A current domain has to exist before the element data is set, because that call rebuilds the
  // nets of the current domain.
  s->reset_domains();
  s->set_conductive_element_data(std::move(data));

  // The global domain derives its own nets from the elements; the naming runs on the way.
  s->set_global_nets_for_current_domain(false);
  const auto& nets = s->current_domain().electric_nets_const().nets();
  ASSERT_EQ(nets.size(), 1u);
  EXPECT_EQ(nets[0].name(), L"GND");
  // The naming also sets the type: a net that takes its name from the board becomes a potential.
  EXPECT_EQ(nets[0].type_flag(), KestElectrics::Potential);

  // Without board data the generated names stay.
  s->m_eda_mesh_data.clear();
  // The flag does not matter here; the call is used because it makes the domain take its nets
  // again, this time without board data to name them from.
  s->set_exclude_for_current_domain(false);
  ASSERT_EQ(nets.size(), 1u);
  EXPECT_NE(nets[0].name(), L"GND");
}

// With index -1, current_domain gives the edit domain, which accepts a new name where the global
// domain would ignore it.
TEST(Session, EditDomainCanBeRenamed) {
  auto s = create_session();
  ASSERT_EQ(s->get_current_domain_index(), -1);
  s->rename_current_domain("Editing");
  EXPECT_EQ(s->current_domain().name(), "Editing");
  EXPECT_EQ(&s->current_domain(), &s->domain_collection().edit_domain());
  // Removing while the edit domain is current changes nothing.
  s->remove_current_domain();
  EXPECT_EQ(s->get_current_domain_index(), -1);
}

// Nothing is selected by default, and lists are returned as their contexts define them.
TEST(WorkflowSelection, Default) {
  const WorkflowSelection sel;
  EXPECT_FALSE(sel.domain || sel.config || sel.context || sel.source || sel.target || sel.altitude_index);
  EXPECT_EQ(sel.net_group_mode, NetGroupMode::AsDefined);
}
