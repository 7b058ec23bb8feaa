// Visibility states: defaults, positional and by-index access, merging, and cutting planes.

#include <gtest/gtest.h>

#include <stdexcept>

#include "QuorlitexCore/src/View/VisibilityState.h"

using namespace QuorlitexCore;

namespace {

// Each triple is {index, visible, transparent}. The order is kept and so are repeated indices,
// which the virtual net test needs.
std::vector<Visibility> entries(std::initializer_list<std::tuple<int, bool, bool>> list) {
  std::vector<Visibility> out;
  for (const auto& [index, visible, transparent] : list) out.push_back({index, visible, transparent});
  return out;
}

// Drops the flags so that a merge can be checked on membership and order alone.
std::vector<int> indices(const std::vector<Visibility>& list) {
  std::vector<int> out;
  for (const Visibility& v : list) out.push_back(v.index);
  return out;
}

}  // namespace

TEST(VisibilityState, Default) {
  const VisibilityState s;
  EXPECT_EQ(s.name, L"Default Visibility State");
  EXPECT_EQ(s.type, -1);
  EXPECT_TRUE(s.components.empty());
  EXPECT_TRUE(s.virtual_nets.empty());
  EXPECT_TRUE(s.cutting_planes.planes.empty());
  EXPECT_TRUE(s.cutting_planes.coordinate_systems.empty());
  EXPECT_FALSE(s.cutting_planes.active_plane.has_value());
  EXPECT_FALSE(s.cutting_planes.active_plane_offset.has_value());
}

TEST(VisibilityState, ComponentAccessIsPositionalAndChecked) {
  VisibilityState s;
  s.components = entries({{0, true, false}, {1, false, true}});
  EXPECT_TRUE(s.is_component_visible(0));
  EXPECT_TRUE(s.is_component_transparent(1));
  EXPECT_TRUE(s.has_transparent_component());
  s.set_component_visible(1, true);
  s.set_component_transparent(1, false);
  EXPECT_FALSE(s.has_transparent_component());
  // Both components are opaque by now, so the call has to change both entries for the next check
  // to hold.
  s.make_all_transparent();
  EXPECT_TRUE(s.is_component_transparent(0) && s.is_component_transparent(1));
  s.hide_all_components();
  EXPECT_FALSE(s.is_component_visible(0) || s.is_component_visible(1));

  // Position 2 is the first one past the end of a list of two, 100 is far beyond it. Getters and
  // setters must both refuse them, not ignore them as the virtual net setters do.
  for (std::size_t n : {std::size_t(2), std::size_t(100)}) {
    EXPECT_THROW(s.is_component_visible(n), std::out_of_range);
    EXPECT_THROW(s.is_component_transparent(n), std::out_of_range);
    EXPECT_THROW(s.set_component_visible(n, true), std::out_of_range);
    EXPECT_THROW(s.set_component_transparent(n, true), std::out_of_range);
  }
  // EXPECT_THROW sees only the exception type, so the text is compared by catching it here; the
  // loop above has already shown that positions past the end throw.
  try {
    s.is_component_visible(5);
  } catch (const std::out_of_range& e) {
    EXPECT_STREQ(e.what(), "invalid vector subscript");
  }
}

TEST(VisibilityState, VirtualNetsByIndex) {
  VisibilityState s;
  // Index 4 occurs twice with opposite flags, so an answer shows which of the two entries gave it.
  s.virtual_nets = entries({{4, false, true}, {7, true, false}, {4, true, false}});
  // Without an entry: visible and opaque; setters change nothing.
  EXPECT_TRUE(s.is_virtual_net_visible(5));
  EXPECT_FALSE(s.is_virtual_net_transparent(5));
  // Comparing the whole list afterwards also shows that a setter adds no entry for an index it
  // does not find.
  const auto before = s.virtual_nets;
  s.set_virtual_net_visible(5, false);
  s.set_virtual_net_transparent(5, true);
  EXPECT_EQ(s.virtual_nets, before);
  // The first entry with the index answers and is changed.
  EXPECT_FALSE(s.is_virtual_net_visible(4));
  EXPECT_TRUE(s.is_virtual_net_transparent(4));
  s.set_virtual_net_visible(4, true);
  EXPECT_TRUE(s.virtual_nets[0].visible);
  // The second entry for index 4 was visible from the start and stays so.
  EXPECT_TRUE(s.virtual_nets[2].visible);
  // Only the visible flag of the first entry was set; its transparent flag is still on.
  EXPECT_TRUE(s.has_transparent_virtual_net());
  // Making components transparent leaves virtual nets alone.
  s.set_virtual_net_transparent(4, false);
  // With entry 0 made opaque above and the other two opaque from the start, a transparent virtual
  // net could only come from this call.
  s.make_all_transparent();
  EXPECT_FALSE(s.has_transparent_virtual_net());
}

TEST(VisibilityState, MergeKeepsOwnEntriesAndTakesNewOnes) {
  struct Case {
    const char* what;
    std::vector<Visibility> a, b;
    std::vector<int> merged;
  };
  // Own entries are hidden and transparent, incoming ones visible and opaque, so an own entry that
  // got overwritten would differ in both flags. In the last case -1 read as unsigned is the
  // largest value, so it sorts after 0 and 1 rather than before them.
  const Case cases[] = {
      {"interleaved", entries({{0, false, true}, {2, false, true}}),
       entries({{0, true, false}, {1, true, false}, {2, true, false}, {3, true, false}}), {0, 1, 2, 3}},
      {"empty own list", {}, entries({{0, true, false}, {1, true, false}}), {0, 1}},
      {"empty other list", entries({{0, false, true}}), {}, {0}},
      {"unsigned order puts negative indices last",
       entries({{1, false, true}}), entries({{0, true, false}, {-1, true, false}}), {0, 1, -1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    VisibilityState a, b;
    // Components and virtual nets get the same lists, since merge_from has to treat both alike.
    a.components = c.a;
    a.virtual_nets = c.a;
    b.components = c.b;
    b.virtual_nets = c.b;
    a.merge_from(b);
    EXPECT_EQ(indices(a.components), c.merged);
    EXPECT_EQ(indices(a.virtual_nets), c.merged);
    // Own entries keep their flags.
    for (const Visibility& own : c.a) {
      for (const Visibility& v : a.components) {
        if (v.index == own.index) EXPECT_EQ(v, own);
      }
    }
  }
}

TEST(CuttingPlane, Construction) {
  struct Case {
    float position;
    double stored;
  };
  // The float is widened to double without rounding back: 0.5 and -1 are exact in binary, but 0.1f
  // becomes 0.10000000149011612, which is why the check below expects it to differ from the double
  // 0.1.
  const Case cases[] = {{0.5f, 0.5}, {0.1f, 0.10000000149011612}, {-1.0f, -1.0}};
  EXPECT_NE(View3D::CuttingPlane(KestElectrics::PlusX, 0.1f, {1, 0, 0}, 0, "p").position, 0.1);
  for (const Case& c : cases) {
    // Built anew in each round because the constructor call moves from it; the string being empty
    // afterwards shows that the plane took over its contents.
    std::string name = "Cutting Plane 0";
    const View3D::CuttingPlane plane(KestElectrics::PlusZ, c.position, {0, 0, 1}, 2, std::move(name));
    EXPECT_EQ(plane.position, c.stored);
    EXPECT_EQ(plane.axis, KestElectrics::PlusZ);
    EXPECT_EQ(plane.coordinate_system, 2);
    EXPECT_EQ(plane.name, "Cutting Plane 0");
    EXPECT_TRUE(name.empty());
    EXPECT_FALSE(plane.hidden);
  }
  const View3D::CuttingPlane blank;
  EXPECT_EQ(blank.axis, 0);
  EXPECT_EQ(blank.position, 0.0);
  EXPECT_EQ(blank.normal, (KestMath::Vec3Prototype<double>{0, 0, 0}));
  EXPECT_EQ(blank.coordinate_system, -1);
  EXPECT_TRUE(blank.name.empty());
  EXPECT_FALSE(blank.hidden);
}
