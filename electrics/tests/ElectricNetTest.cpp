// Electric nets: construction, voltage setters and kinds, evaluation id, ranks, the views
// over elements and virtual nets, appending and the bounding box of virtual nets.

#include <gtest/gtest.h>

#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "KestGeometry/tests/support/TestMeshes.h"
#include "electrics/src/Entities/ElectricNet.h"
#include "electrics/src/VirtualNets/VirtualNetMesh.h"

using namespace KestElectrics;

namespace {

// Marker for a voltage that was not set. The raw getters return it as it is, while rated_voltage()
// reads it as 0.0.
constexpr int u = kUnsetVoltage;

// Copies a view in its iteration order and keeps repeated indices, so a test sees both the order
// and the duplicates.
std::vector<int> collect(const ElementIndexView& view) { return {view.begin(), view.end()}; }

ElectricNetVirtualNet point_net(const Vec3& origin, double offset, const Vec3& direction) {
  ElectricNetVirtualNet v;
  // make_point() comes first because it resets origin, offset and direction; called after the
  // assignments it would wipe them.
  v.make_point();
  v.origin = origin;
  v.offset = offset;
  v.direction = direction;
  return v;
}

// A surface cover over the cube [lo, hi] with its mesh built.
ElectricNetVirtualNet cover_net(const Vec3& lo, const Vec3& hi) {
  // Only the first three loop indices of each face are used, so the solid's faces must be
  // triangles. triangles and triangle_surfaces grow together: entry i of the one belongs to entry
  // i of the other.
  const KestGeometryTest::TestSolid solid = KestGeometryTest::make_box(lo, hi);
  ElectricNetVirtualNet v;
  v.type = VirtualNetType::SurfaceCover;
  v.points = solid.points;
  for (const auto& s : solid.surfaces) v.surfaces.emplace_back(s);
  for (const auto& f : solid.faces) {
    v.triangles.push_back({f.loop[0], f.loop[1], f.loop[2]});
    v.triangle_surfaces.push_back(f.surface);
  }
  // The mesh is built last, since rebuild_mesh() works from the type and the stored points.
  v.rebuild_mesh();
  return v;
}

}  // namespace

TEST(ElectricNet, Construction) {
  // Face 2 and brep 11 occur in both elements. The net's breps form a set, so 11 is listed once.
  const ConductiveElement a({1, 2}, {10, 11}), b({2, 3}, {11, 12});
  ElectricNet net({a, b});
  EXPECT_EQ(net.name(), L"Dummy");
  EXPECT_EQ(net.id(), -1);
  EXPECT_EQ(net.type_flag(), PotentialFree);
  EXPECT_EQ(net.voltage_current_type(), VoltageCurrentType::DC);
  EXPECT_EQ(net.min_voltage_raw(), u);
  EXPECT_EQ(net.rated_voltage_raw(), u);
  EXPECT_EQ(net.max_voltage_raw(), u);
  EXPECT_EQ(net.rated_voltage(), 0.0);
  EXPECT_FALSE(net.is_permanent_voltage());
  EXPECT_EQ(net.group_index(), -1);
  EXPECT_EQ(net.global_breps(), (std::set<int>{10, 11, 12}));
  EXPECT_TRUE(net.components().empty());
  EXPECT_FALSE(net.has_virtual_nets());
  EXPECT_FALSE(net.color());

  // A net without elements is valid: its views are empty, reading an element throws, the first
  // virtual net is null and the box equals a default one.
  const ElectricNet empty({});
  EXPECT_EQ(empty.name(), L"Dummy");
  EXPECT_EQ(empty.type_flag(), PotentialFree);
  EXPECT_EQ(empty.KestFaces().size(), 0u);
  EXPECT_THROW(empty.KestFaces().element_at(0), std::runtime_error);
  EXPECT_EQ(empty.first_virtual_net(), nullptr);
  EXPECT_EQ(empty.first_virtual_net_type(), VirtualNetType::Unset);
  EXPECT_EQ(empty.bounding_box(), KestMath::BoundingBox());
}

// A net made under a name is the new net renamed: every other field as the constructor sets it.
TEST(ElectricNet, ConstructionUnderAName) {
  const ConductiveElement a({1, 2}, {10, 11}), b({2, 3}, {11, 12});
  // The empty name must stay empty and not fall back to L"Dummy", which the constructor sets when
  // no name is given.
  for (const std::wstring name : {L"Net 17", L"", L"Dummy"}) {
    SCOPED_TRACE(testing::Message() << "name length " << name.size());
    const ElectricNet named({a, b}, name);
    ElectricNet renamed({a, b});
    renamed.set_name(name);
    EXPECT_EQ(named.name(), name);
    EXPECT_EQ(named.id(), renamed.id());
    EXPECT_EQ(named.type_flag(), renamed.type_flag());
    EXPECT_EQ(named.voltage_current_type(), renamed.voltage_current_type());
    EXPECT_EQ(named.min_voltage_raw(), renamed.min_voltage_raw());
    EXPECT_EQ(named.rated_voltage_raw(), renamed.rated_voltage_raw());
    EXPECT_EQ(named.max_voltage_raw(), renamed.max_voltage_raw());
    EXPECT_EQ(named.is_permanent_voltage(), renamed.is_permanent_voltage());
    EXPECT_EQ(named.group_index(), renamed.group_index());
    EXPECT_EQ(named.conductive_elements().size(), 2u);
    // The net refers to the caller's element instead of holding a copy, so the elements have to
    // outlive the net.
    EXPECT_EQ(&named.conductive_elements()[1].get(), &b);
    EXPECT_EQ(named.global_breps(), renamed.global_breps());
    EXPECT_TRUE(named.components().empty());
    EXPECT_FALSE(named.has_virtual_nets());
  }
}

TEST(ElectricNet, ElementViewsYieldElementByElement) {
  // The faces are given as 4, 1 but come out as 1, 4, because each element keeps them in an
  // ordered set. Order across elements follows the net's list, not the index.
  ConductiveElement a({4, 1}, {}), b({1, 9}, {}), none;
  a.add_electric_edge(30);
  b.add_electric_edge(20);
  b.add_electric_edge(30);
  const ElectricNet net({a, none, b});
  // A face in two elements is yielded twice; empty elements are skipped.
  EXPECT_EQ(collect(net.KestFaces()), (std::vector<int>{1, 4, 1, 9}));
  EXPECT_EQ(collect(net.ElectricEdges()), (std::vector<int>{30, 20, 30}));
  // Indices count through all elements: a gives 0 and 1, the empty element none, b gives 2 and 3.
  // Index 3 is therefore face 9, and 4 is the first one out of range.
  EXPECT_EQ(net.KestFaces().element_at(3), 9);
  try {
    net.KestFaces().element_at(4);
    FAIL();
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "IndirectContainerAccessor::element_at out of bounds");
  }
}

TEST(ElectricNet, VoltageSetters) {
  struct Case {
    const char* what;
    int min, rated, max;
    void (ElectricNet::*set)(int);
    int value;
    int min_after, rated_after, max_after;
  };
  // A new rated voltage clears a minimum that is not below it: 24000 and 23000 are dropped for
  // 23000, 22999 stays. A new maximum is kept only above a rated voltage that is set, so 23000
  // against 23000 leaves it unset. The minimum is stored without a check, even 500 over a rated
  // 100.
  for (const Case& k : {
           Case{"rated below the minimum", 24000, 1, u, &ElectricNet::set_rated_voltage_raw, 23000, u, 23000, u},
           Case{"rated equal to the minimum", 23000, 1, u, &ElectricNet::set_rated_voltage_raw, 23000, u, 23000, u},
           Case{"rated above the minimum", 22999, 1, u, &ElectricNet::set_rated_voltage_raw, 23000, 22999, 23000, u},
           Case{"maximum equal to rated", u, 23000, 1, &ElectricNet::set_max_voltage_raw, 23000, u, 23000, u},
           Case{"maximum above rated", u, 23000, 1, &ElectricNet::set_max_voltage_raw, 25300, u, 23000, 25300},
           Case{"maximum with rated unset", u, u, 1, &ElectricNet::set_max_voltage_raw, 25300, u, u, u},
           Case{"minimum unchecked", u, 100, u, &ElectricNet::set_min_voltage_raw, 500, 500, 100, u},
       }) {
    ElectricNet net({});
    net.set_min_voltage_raw(k.min);
    net.set_rated_voltage_raw(k.rated);
    // The minimum is set again because the rated setter just above clears it when it is not lower,
    // as with 24000 against 1.
    net.set_min_voltage_raw(k.min);
    net.set_max_voltage_raw(k.max);
    (net.*k.set)(k.value);
    EXPECT_EQ(net.min_voltage_raw(), k.min_after) << k.what;
    EXPECT_EQ(net.rated_voltage_raw(), k.rated_after) << k.what;
    EXPECT_EQ(net.max_voltage_raw(), k.max_after) << k.what;
  }
  ElectricNet net({});
  net.set_rated_voltage_raw(23000);
  // Raw voltages are hundredths, so -500 reads as -5.0 and 23000 as 230.0. Negative minimums are
  // allowed.
  net.set_min_voltage_raw(-500);
  EXPECT_DOUBLE_EQ(net.min_voltage(), -5.0);
  EXPECT_DOUBLE_EQ(net.max_voltage(), 230.0);  // unset maximum reads the rated voltage
}

TEST(ElectricNet, VoltageCurrentTypeAndKinds) {
  struct Case {
    const char* what;
    std::uint8_t start_flag;
    // std::function lets one table hold both lambdas and pointers to member functions; the latter
    // are called on the net passed in.
    std::function<void(ElectricNet&)> change;
    std::uint8_t flag;
    int min, rated, max;
  };
  const auto type = [](VoltageCurrentType t) {
    // The lambda captures t by value because it outlives this call.
    return [t](ElectricNet& n) { n.set_voltage_current_type(t); };
  };
  // Every row starts from 100, 40000 and 50000. Setting a current type never changes the flag, but
  // it replaces the range by a rated 100 on potential and floating nets, and clears all three for
  // None or on a potential-free net. set_kind_potential keeps the values if the net already has
  // that kind and otherwise leaves a rated 100. The remaining kinds clear everything.
  for (const Case& k : {
           Case{"None on a potential net", Potential, type(VoltageCurrentType::None), Potential, u, u, u},
           Case{"AC on a potential net", Potential, type(VoltageCurrentType::AC), Potential, u, 100, u},
           Case{"DC on a potential-free net", PotentialFree, type(VoltageCurrentType::DC), PotentialFree, u, u, u},
           Case{"rated on a floating net", PotentialFloating, type(VoltageCurrentType::NominalRated),
                PotentialFloating, u, 100, u},
           Case{"potential keeps values", Potential, &ElectricNet::set_kind_potential, Potential, 100, 40000, 50000},
           Case{"potential from free", PotentialFree, &ElectricNet::set_kind_potential, Potential, u, 100, u},
           Case{"grounded", Potential, &ElectricNet::set_kind_grounded, Grounded, u, u, u},
           Case{"potential-free", Potential, &ElectricNet::set_kind_potential_free, PotentialFree, u, u, u},
           Case{"touchable", Potential, &ElectricNet::set_kind_touchable, TouchablePotentialFree, u, u, u},
       }) {
    ElectricNet net({});
    net.set_type_flag(k.start_flag);
    net.set_min_voltage_raw(100);
    net.set_max_voltage_raw(50000);
    net.set_rated_voltage_raw(40000);
    net.set_min_voltage_raw(100);
    // The maximum has to be set after the rated voltage: while that is unset, the setter leaves
    // the maximum unset, so the first call above has no lasting effect.
    net.set_max_voltage_raw(50000);
    k.change(net);
    EXPECT_EQ(net.type_flag(), k.flag) << k.what;
    EXPECT_EQ(net.min_voltage_raw(), k.min) << k.what;
    EXPECT_EQ(net.rated_voltage_raw(), k.rated) << k.what;
    EXPECT_EQ(net.max_voltage_raw(), k.max) << k.what;
  }
  ElectricNet grounded({});
  grounded.set_kind_grounded();
  EXPECT_EQ(grounded.rated_voltage(), 0.0);
}

TEST(ElectricNet, EvaluationIdAndRank) {
  ElectricNet net({});
  net.set_id(7);
  EXPECT_EQ(net.evaluation_id(), 7);
  net.set_group_index(2);
  // A net in group g evaluates under -2 - g, so group 2 gives -4 and group 0 gives -2. The value
  // -1 is left out, as it is both the id of a new net and the group index for no group.
  EXPECT_EQ(net.evaluation_id(), -4);
  net.set_group_index(0);
  EXPECT_EQ(net.evaluation_id(), -2);

  struct Case {
    std::uint8_t flag;
    int rated;
    int rank;
  };
  // Potential and floating nets rank by the size of the rated voltage without its sign. The other
  // kinds have fixed negative ranks that ignore the voltage, so they sort below. The smallest int
  // has no positive counterpart in int, hence the clamp to the largest one.
  for (const Case& k : {Case{Potential, -500, 500}, Case{Potential, 23000, 23000}, Case{Grounded, 23000, -1},
                        Case{TouchablePotentialFree, 5, -2}, Case{PotentialFree, 5, -3},
                        Case{PotentialFloating, -100, 100},
                        Case{Potential, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()}}) {
    ElectricNet n({});
    n.set_type_flag(k.flag);
    n.set_rated_voltage_raw(k.rated);
    EXPECT_EQ(n.voltage_rank(), k.rank) << int(k.flag) << " " << k.rated;
  }
}

TEST(ElectricNet, RebuildGlobalBrepsAndAppend) {
  const ConductiveElement a({1}, {10}), b({2}, {20}), c({3}, {30});
  ElectricNet net({a, b});
  net.add_global_brep(99);
  net.add_component(4);
  // The breps are collected afresh from the elements, so 99, which no element holds, disappears.
  // The components are emptied as well.
  net.rebuild_global_breps();
  EXPECT_EQ(net.global_breps(), (std::set<int>{10, 20}));
  EXPECT_TRUE(net.components().empty());

  ElectricNet other({c});
  other.add_component(5);
  other.virtual_net_list().push_back(point_net(Vec3(1, 2, 3), 0.0, Vec3(0, 0, 1)));
  // Appending takes over elements, breps and virtual nets but not components: component 5 of the
  // other net does not arrive. The appended virtual net shares its mesh with the source.
  net.append(other);
  EXPECT_EQ(collect(net.KestFaces()), (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(net.global_breps(), (std::set<int>{10, 20, 30}));
  EXPECT_TRUE(net.components().empty());
  ASSERT_EQ(net.virtual_net_list().size(), 1u);
  EXPECT_TRUE(net.virtual_net_list()[0].shares_mesh_with(other.virtual_net_list()[0]));

  // Appending a net to itself doubles its lists.
  net.append(net);
  EXPECT_EQ(collect(net.KestFaces()), (std::vector<int>{1, 2, 3, 1, 2, 3}));
  EXPECT_EQ(net.virtual_net_list().size(), 2u);
}

TEST(ElectricNet, VirtualNetsAndBoundingBox) {
  ElectricNet net({});
  // The point counts where its offset puts it: (1, 2, 3) moved by 2 along Z is (1, 2, 5).
  net.virtual_net_list().push_back(point_net(Vec3(1, 2, 3), 2.0, Vec3(0, 0, 1)));
  ElectricNetVirtualNet plane;
  plane.type = VirtualNetType::Plane;
  plane.polygon = {Vec3(-1, 0, 0), Vec3(0, 4, 0), Vec3(0, 0, -2)};
  net.virtual_net_list().push_back(plane);
  net.virtual_net_list().push_back(cover_net(Vec3(5, 5, 5), Vec3(6, 7, 8)));
  ElectricNetVirtualNet unset_point;
  unset_point.make_point();  // no position yet: adds nothing
  // The unset point still counts as a virtual net, which makes four. Its origin holds the largest
  // double, so including it would blow up the box.
  net.virtual_net_list().push_back(unset_point);

  EXPECT_TRUE(net.has_virtual_nets());
  EXPECT_EQ(net.virtual_nets().size(), 4u);
  EXPECT_EQ(net.first_virtual_net(), &net.virtual_net_list()[0]);
  EXPECT_EQ(net.first_virtual_net_type(), VirtualNetType::Point);
  EXPECT_EQ(&net.virtual_nets().element_at(2), &net.virtual_net_list()[2]);

  // The plane's polygon gives the lower bounds -1, 0 and -2; the cover's far corner gives the
  // upper bounds 6, 7 and 8. The point lies inside and moves no bound.
  const KestMath::BoundingBox box = net.bounding_box();
  EXPECT_EQ(box.xmin, -1.0);
  EXPECT_EQ(box.xmax, 6.0);
  EXPECT_EQ(box.ymin, 0.0);
  EXPECT_EQ(box.ymax, 7.0);
  EXPECT_EQ(box.zmin, -2.0);
  EXPECT_EQ(box.zmax, 8.0);

  // A cover whose mesh was not built adds nothing; a point at (1, 2, 5) alone.
  ElectricNet lone({});
  ElectricNetVirtualNet unbuilt = cover_net(Vec3(0, 0, 0), Vec3(1, 1, 1));
  // make_point() empties the mesh and the stored geometry. Setting the type back afterwards leaves
  // a cover with nothing built.
  unbuilt.make_point();
  unbuilt.type = VirtualNetType::SurfaceCover;
  lone.virtual_net_list().push_back(unbuilt);
  EXPECT_EQ(lone.bounding_box(), KestMath::BoundingBox());
  lone.virtual_net_list().push_back(point_net(Vec3(1, 2, 3), 2.0, Vec3(0, 0, 1)));
  const KestMath::BoundingBox p = lone.bounding_box();
  EXPECT_EQ(p.xmin, 1.0);
  EXPECT_EQ(p.zmin, 5.0);
  EXPECT_EQ(p.zmax, 5.0);
  // The first type is that of the first record in the list, even though this cover has no mesh and
  // adds nothing to the box.
  EXPECT_EQ(lone.first_virtual_net_type(), VirtualNetType::SurfaceCover);
}

TEST(ElectricNet, CopiesShareVirtualNetMeshes) {
  ElectricNet net({});
  net.set_name(L"N1");
  net.virtual_net_list().push_back(cover_net(Vec3(0, 0, 0), Vec3(1, 1, 1)));
  // The copy gets its own virtual net records, while the mesh behind them is shared and not
  // duplicated.
  const ElectricNet copy = net;
  EXPECT_EQ(copy.name(), L"N1");
  ASSERT_EQ(copy.virtual_net_list().size(), 1u);
  EXPECT_NE(&copy.virtual_net_list()[0], &net.virtual_net_list()[0]);
  EXPECT_TRUE(copy.virtual_net_list()[0].shares_mesh_with(net.virtual_net_list()[0]));
  EXPECT_EQ(copy.bounding_box(), net.bounding_box());
}

TEST(ConductiveElement, SetsAndMerge) {
  ConductiveElement a({1, 2}, {5});
  EXPECT_TRUE(a.electric_edges().empty());
  a.add_global_brep(6);
  a.add_electric_edge(40);
  ConductiveElement b({2, 3}, {7});
  b.add_electric_edge(41);
  // Merging forms the union of all three sets; face 2, present in both elements, stays single.
  a.merge_from(b);
  EXPECT_EQ(a.faces(), (std::set<int>{1, 2, 3}));
  EXPECT_EQ(a.global_breps(), (std::set<int>{5, 6, 7}));
  EXPECT_EQ(a.electric_edges(), (std::set<int>{40, 41}));
  const ConductiveElement none;
  EXPECT_TRUE(none.faces().empty() && none.global_breps().empty() && none.electric_edges().empty());
}
