// The domain collection: global, added and edit domains, the current domain and its mesh
// assignment, and a domain's configuration list and net upkeep.

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

#include "KestGeometry/tests/support/CompactFixtures.h"
#include "KestGeometry/tests/support/TestMeshes.h"
#include "electrics/src/Configurations/Config.h"
#include "electrics/src/Nets/DomainCollection.h"
#include "electrics/src/Nets/DomainUpkeep.h"

using namespace KestElectrics;
using KestGeometryTest::make_box;

namespace {

// Two separate boxes, one element each.
struct CollectionFixture {
  // Declared before `domains`, which is constructed from it and shows its nets on the faces.
  KestGeometry::KestMesh mesh;
  std::vector<ConductiveElement> elements;
  DomainCollection domains{mesh};

  CollectionFixture()
      : mesh(KestGeometryTest::make_compact_mesh(
            std::vector<KestGeometryTest::TestSolid>{make_box({0, 0, 0}, {1, 1, 1}), make_box({5, 0, 0}, {6, 1, 1})})) {
    elements.resize(2);
    for (const auto& face : mesh.m_faces) elements[std::size_t(face.component)].faces().insert(face.id);
  }
  // The global domain with its own two nets, valid for computations.
  void global_with_nets() {
    // The order counts: the global domain has to be current before it is given its own nets, which
    // start out potential-free and not valid. The kinds are set before rebuild_entities, since
    // that leaves potential-free nets out, and validity is then set by hand.
    domains.reset_to_global_domain();
    domains.set_current_global_nets(false, elements, nullptr);
    Domain& global = domains.domains().front();
    global.electric_nets().nets()[0].set_kind_potential();
    global.electric_nets().nets()[1].set_kind_grounded();
    global.electric_nets().rebuild_entities();
    global.set_has_valid_nets(true);
  }
  std::vector<int> face_nets() const {
    std::vector<int> v;
    for (const auto& face : mesh.m_faces) v.push_back(face.net_index());
    return v;
  }
  // Counts the distinct net indices on the faces. -1 marks a face without a net and is taken off
  // again: indices 0, 1 and -1 give 3 - 1 = 2.
  int nets_on_mesh() const {
    std::set<int> nets;
    for (int n : face_nets()) nets.insert(n);
    return int(nets.size()) - int(nets.count(-1));
  }
};

}  // namespace

// Index -1 stands for the edit domain, which is not in the list, so there is a current domain even
// while the list is empty. drop_domains(false) leaves the global domain current at 0; with true it
// goes as well and the edit domain takes over.
TEST(DomainCollection, NewCollectionResetAndDrop) {
  CollectionFixture f;
  EXPECT_EQ(f.domains.current_index(), -1);
  EXPECT_TRUE(f.domains.domains_const().empty());
  EXPECT_EQ(&f.domains.current_domain(), &f.domains.edit_domain());

  f.domains.reset_to_global_domain();
  EXPECT_EQ(f.domains.current_index(), 0);
  ASSERT_EQ(f.domains.domains_const().size(), 1u);
  EXPECT_EQ(f.domains.current_domain().name(), "Global Domain");

  f.domains.drop_domains(false);
  EXPECT_EQ(f.domains.current_index(), 0);
  f.global_with_nets();
  EXPECT_EQ(f.nets_on_mesh(), 2);
  f.domains.drop_domains(true);
  EXPECT_EQ(f.domains.current_index(), -1);
  EXPECT_TRUE(f.domains.domains_const().empty());
  // The mesh no longer shows the dropped global nets but the edit domain's (none).
  EXPECT_EQ(f.nets_on_mesh(), 0);
}

// The sphere encloses the box with a margin of 1: half the diagonal of a cube of side 2 is
// sqrt(3), plus 1. The domain's own box grows by 1 on each side, from 0..2 to -1..3.
TEST(DomainCollection, AddedDomainFitsTheModelBox) {
  CollectionFixture f;
  f.global_with_nets();
  KestMath::BoundingBox box;
  box.extend({0, 0, 0});
  box.extend({2, 2, 2});
  f.domains.add_domain(box, f.elements, nullptr);
  ASSERT_EQ(f.domains.domains_const().size(), 2u);
  EXPECT_EQ(f.domains.current_index(), 1);
  const Domain& d = f.domains.current_domain();
  EXPECT_EQ(d.name(), "New Domain");
  EXPECT_EQ(d.type(), DomainType::None);
  EXPECT_EQ(d.sphere_center(), Vec3(1, 1, 1));
  EXPECT_DOUBLE_EQ(d.sphere_radius(), std::sqrt(3.0) + 1.0);
  EXPECT_DOUBLE_EQ(d.sphere_radius_squared(), (std::sqrt(3.0) + 1.0) * (std::sqrt(3.0) + 1.0));
  EXPECT_EQ(d.box_min(), Vec3(-1, -1, -1));
  EXPECT_EQ(d.box_max(), Vec3(3, 3, 3));
  // Nets taken from the global domain, valid since it has valid nets and two live entities.
  EXPECT_TRUE(d.nets_taken());
  EXPECT_TRUE(d.has_valid_nets());
  EXPECT_EQ(d.electric_nets_const().nets().size(), 2u);
}

TEST(DomainCollection, CurrentDomainChangesRetakeNets) {
  CollectionFixture f;
  f.global_with_nets();
  KestMath::BoundingBox box;
  box.extend({0, 0, 0});
  box.extend({6, 1, 1});
  f.domains.add_domain(box, f.elements, nullptr);
  Domain& added = f.domains.current_domain();
  // These assignments only change the extents; the nets follow when set_current_type is called. By
  // then the box covers the first solid alone, since the second starts at x = 5.
  added.box_min() = Vec3(-1, -1, -1);
  added.box_max() = Vec3(2, 2, 2);

  f.domains.set_current_type(DomainType::Box, f.elements, nullptr);
  EXPECT_EQ(added.type(), DomainType::Box);
  EXPECT_EQ(added.electric_nets_const().nets().size(), 1u);  // only the first box
  EXPECT_FALSE(added.has_valid_nets());                       // one live entity is too few
  EXPECT_EQ(f.nets_on_mesh(), 1);

  // Exclusion inverts the selection, leaving the second box with its grounded net from the global
  // domain.
  f.domains.set_current_exclude(true, f.elements, nullptr);
  EXPECT_TRUE(added.is_exclude());
  ASSERT_EQ(added.electric_nets_const().nets().size(), 1u);
  EXPECT_EQ(added.electric_nets_const().nets()[0].type_flag(), Grounded);  // the second box

  // Box and exclusion stay in force, so one element remains; its net is newly made and therefore
  // potential-free, not grounded.
  f.domains.set_current_global_nets(false, f.elements, nullptr);
  EXPECT_FALSE(added.uses_global_nets());
  EXPECT_FALSE(added.has_valid_nets());  // own nets are never valid at once
  ASSERT_EQ(added.electric_nets_const().nets().size(), 1u);
  EXPECT_EQ(added.electric_nets_const().nets()[0].type_flag(), PotentialFree);

  // Switching back to the global domain shows its nets again.
  f.domains.set_current_index(0);
  EXPECT_EQ(f.nets_on_mesh(), 2);
}

// The global domain takes neither a type nor a removal, and both requests pass without an
// exception. With added domains at 1 and 2, removing 1 leaves two entries and makes the global
// domain current, so the mesh shows its two nets again.
TEST(DomainCollection, GlobalAndEditDomainStayPut) {
  CollectionFixture f;
  // The edit domain is current: removing is a no-op.
  f.domains.remove_current_domain();
  EXPECT_EQ(f.domains.current_index(), -1);

  f.global_with_nets();
  f.domains.set_current_type(DomainType::Sphere, f.elements, nullptr);
  EXPECT_EQ(f.domains.current_domain().type(), DomainType::None);
  f.domains.remove_current_domain();
  EXPECT_EQ(f.domains.domains_const().size(), 1u);
  EXPECT_EQ(f.domains.current_index(), 0);

  KestMath::BoundingBox box;
  box.extend({0, 0, 0});
  f.domains.add_domain(box, f.elements, nullptr);
  f.domains.add_domain(box, f.elements, nullptr);
  f.domains.set_current_index(1);
  f.domains.remove_current_domain();
  EXPECT_EQ(f.domains.domains_const().size(), 2u);
  EXPECT_EQ(f.domains.current_index(), 0);
  EXPECT_EQ(f.nets_on_mesh(), 2);

  // Two domains remain, so -1, 0 and 1 are valid indices; 2 is the first past the end and -2 the
  // first below the edit domain. A refused index leaves the current one as it was.
  for (int bad : {-2, 2, 5}) EXPECT_THROW(f.domains.set_current_index(bad), std::out_of_range);
  EXPECT_EQ(f.domains.current_index(), 0);
}

// With an empty list the current index is -1, so the setters act on the edit domain, which makes
// one net per element.
TEST(DomainCollection, EditDomainWithoutGlobalDomainUsesItsOwnNets) {
  CollectionFixture f;
  f.domains.set_current_global_nets(false, f.elements, nullptr);
  EXPECT_EQ(f.domains.edit_domain().electric_nets_const().nets().size(), 2u);
  f.domains.set_current_type(DomainType::Box, f.elements, nullptr);  // box of default extent
  EXPECT_EQ(f.domains.edit_domain().type(), DomainType::Box);
  EXPECT_EQ(f.nets_on_mesh(), 2);
}

TEST(DomainConfigs, AddCopyRemoveClear) {
  KestGeometry::KestMesh mesh(0);
  Domain domain(mesh);
  Config& first = add_config(domain, L"Default Configuration", std::nullopt);
  first.add_context(Context(L"Table", Context::StandardTable));
  first.add_context(Context(L"Board", Context::Ecad));
  // Saved by value, because the uid is still needed once `first` has been removed from the domain.
  const ConfigUid first_uid = first.uid();
  const ContextUid context_uids[] = {first.contexts_const()[0].uid(), first.contexts_const()[1].uid()};

  Config& copy = add_config(domain, L"Copy", first_uid);
  EXPECT_EQ(copy.name(), L"Copy");
  EXPECT_NE(copy.uid(), first_uid);
  ASSERT_EQ(copy.contexts_const().size(), 2u);
  for (int i = 0; i < 2; ++i) {
    EXPECT_NE(copy.contexts_const()[std::size_t(i)].uid(), context_uids[i]);
    // `first` is read again after a second add, so adding must leave existing configs where they
    // are.
    EXPECT_EQ(first.contexts_const()[std::size_t(i)].uid(), context_uids[i]);
  }
  ASSERT_EQ(domain.configs_const().size(), 2u);
  EXPECT_EQ(&domain.configs_const().back(), &copy);

  // An unknown source is refused and adds nothing.
  EXPECT_THROW(add_config(domain, L"Ghost", 1 << 30), std::out_of_range);
  EXPECT_EQ(domain.configs_const().size(), 2u);

  // A uid that names no config is ignored here, whereas add_config throws for an unknown source.
  remove_config(domain, -5);
  EXPECT_EQ(domain.configs_const().size(), 2u);
  remove_config(domain, first_uid);
  ASSERT_EQ(domain.configs_const().size(), 1u);
  EXPECT_EQ(domain.configs_const().front().name(), L"Copy");
  clear_configs(domain);
  EXPECT_TRUE(domain.configs_const().empty());
}

TEST(DomainUpkeep, UpdateFromGlobalNetsCopiesNames) {
  CollectionFixture f;
  f.global_with_nets();
  KestMath::BoundingBox box;
  box.extend({0, 0, 0});
  f.domains.add_domain(box, f.elements, nullptr);
  Domain& global = f.domains.domains().front();
  // Renamed after the added domain took its nets, so the name can reach that domain only through
  // the update.
  global.electric_nets().nets()[1].set_name(L"PE");
  update_from_global_nets(f.domains.current_domain(), global.electric_nets_const().nets());
  EXPECT_EQ(f.domains.current_domain().electric_nets_const().nets()[1].name(), L"PE");
}

// Validity needs three things at once: global nets in use, a valid global domain and two live
// nets. Each failing row breaks just one of them. The net count stays 2 throughout, as a
// potential-free net is still a net.
TEST(DomainUpkeep, TakeNetsSetsValidity) {
  struct Case {
    const char* what;
    bool uses_global;
    bool global_valid;
    bool second_net_live;
    bool valid;
  };
  const Case cases[] = {
      {"global nets, valid global, two live nets", true, true, true, true},
      {"global nets, global not valid", true, false, true, false},
      {"global nets, one live net only", true, true, false, false},
      {"own nets", false, true, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CollectionFixture f;
    f.global_with_nets();
    Domain& global = f.domains.domains().front();
    if (!c.second_net_live) global.electric_nets().nets()[1].set_kind_potential_free();
    // The list built by the fixture may still hold the net just made potential-free.
    global.electric_nets().rebuild_entities();
    global.set_has_valid_nets(c.global_valid);
    Domain domain(f.mesh);
    domain.set_uses_global_nets(c.uses_global);
    take_nets_from(domain, global, f.elements, nullptr);
    EXPECT_TRUE(domain.nets_taken());
    EXPECT_EQ(domain.has_valid_nets(), c.valid);
    EXPECT_EQ(domain.electric_nets_const().nets().size(), 2u);
  }
}
