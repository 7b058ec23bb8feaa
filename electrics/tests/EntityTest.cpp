// Entity ids and keys, type flags and texts, and net groups: voltages, kinds and colours.

#include <gtest/gtest.h>

#include <unordered_set>

#include "electrics/src/Entities/ElectricEntity.h"
#include "electrics/src/Entities/ElectricEntityId.h"

using namespace KestElectrics;

TEST(ElectricEntityKey, OrderIndependentHashAndEquality) {
  const OrderIndependentHash hash;
  const OrderIndependentCompare equal;
  struct Case {
    int a, b;
  };
  // The pairs mix signs, repeat an id and take both ends of the int range, where packing two ids
  // into 64 bits is most likely to go wrong.
  for (const Case& k : {Case{0, 1}, Case{7, 3}, Case{-2, 5}, Case{-3, -2}, Case{-1, -1},
                        Case{2147483647, -2147483647 - 1}}) {
    const ElectricEntityKey ab{k.a, k.b}, ba{k.b, k.a};
    EXPECT_EQ(hash(ab), hash(ba)) << k.a << "," << k.b;
    EXPECT_TRUE(equal(ab, ba));
  }
  EXPECT_FALSE(equal({0, 1}, {0, 2}));
  EXPECT_FALSE(equal({1, 1}, {1, 2}));

  // FNV-1a over the bytes, lowest first, of (smaller << 32 | larger): (0, 1) is
  // 00 00 00 00 01 00 00 00 read from the least significant byte: 01 00 00 00 00 00 00 00.
  std::uint64_t expected = 0xcbf29ce484222325ull;
  for (std::uint8_t byte : {1, 0, 0, 0, 0, 0, 0, 0}) {
    expected ^= byte;
    expected *= 0x100000001b3ull;
  }
  // The key is given with the larger id first, so a match also shows that the ids are ordered
  // before they are hashed.
  EXPECT_EQ(hash({1, 0}), expected);

  // Pairs of two groups keep both ids in the hash: no collision of (-3, -2) and (-4, -2).
  EXPECT_NE(hash({-3, -2}), hash({-4, -2}));

  // The set needs both functors to agree: keys that compare equal must hash equal, or {4, 3} could
  // be stored beside {3, 4}.
  std::unordered_set<ElectricEntityKey, OrderIndependentHash, OrderIndependentCompare> set;
  set.insert({3, 4});
  set.insert({4, 3});
  EXPECT_EQ(set.size(), 1u);
}

TEST(ElectricEntityKey, IdentityOrder) {
  // Negative ids first, descending (-1, -2, -3), then the others ascending.
  std::vector<int> ids = {2, -3, 0, -1, -2, 1};
  std::sort(ids.begin(), ids.end(), entity_id_less);
  EXPECT_EQ(ids, (std::vector<int>{-1, -2, -3, 0, 1, 2}));
  // The first id decides before the second is looked at: -2 comes before -3, although 5 would come
  // after 0. With equal first ids the second one decides.
  EXPECT_TRUE((ElectricEntityKey{-2, 5} < ElectricEntityKey{-3, 0}));
  EXPECT_TRUE((ElectricEntityKey{0, -2} < ElectricEntityKey{0, -3}));
  // A key is not less than itself, as sorting and ordered containers require.
  EXPECT_FALSE((ElectricEntityKey{0, 1} < ElectricEntityKey{0, 1}));
  // Group index i has the id -2 - i, and the same formula leads back: -2 - (-3) = 1. That keeps
  // group ids clear of net ids, which start at 0, and of -1, the id a new NetGroup carries.
  EXPECT_EQ(group_entity_id(0), -2);
  EXPECT_EQ(group_index_of_id(-3), 1);
}

TEST(ElectricEntityTypes, LabelsIconsAndMenuTexts) {
  struct Case {
    std::uint8_t flag;
    const wchar_t* label;
    const char* icon;
    const char* icon_permanent;
  };
  // Among these flags the permanent variant changes the icon for 3 and 7 only. A flag without a
  // text or icon gives an empty string rather than null, so callers can use the result directly.
  for (const Case& k : {Case{2, L"Grounded", "voltage_grounded", "voltage_grounded"},
                        Case{3, L"Potential", "voltage_potential", "voltage_permanent"},
                        Case{4, L"Potential-free", "", ""},
                        Case{6, L"Touchable Potential-free", "voltage_touchable", "voltage_touchable"},
                        Case{7, L"Potential-Floating", "voltage_potential_floating",
                             "voltage_permanent_floating"},
                        Case{0, L"", "", ""}}) {
    EXPECT_STREQ(type_flag_label(k.flag), k.label) << int(k.flag);
    EXPECT_STREQ(type_flag_icon(k.flag, false), k.icon) << int(k.flag);
    EXPECT_STREQ(type_flag_icon(k.flag, true), k.icon_permanent) << int(k.flag);
  }
  EXPECT_STREQ(voltage_current_type_text(VoltageCurrentType::DC), L"DC");
  EXPECT_STREQ(voltage_current_type_text(VoltageCurrentType::AC), L"AC (Min / Max)");
  EXPECT_STREQ(voltage_current_type_text(VoltageCurrentType::None), L"None");
  EXPECT_STREQ(voltage_current_type_text(VoltageCurrentType::NominalRated),
               L"Nominal / Rated Voltage");
}

TEST(NetGroup, ConstructionAndVoltageReaders) {
  const NetGroup group;
  EXPECT_EQ(group.id(), -1);
  EXPECT_EQ(group.type_flag(), Potential);
  EXPECT_EQ(group.color_components(), (std::array<int, 3>{52, 160, 229}));
  EXPECT_EQ(group.rated_voltage(), 1.0);
  EXPECT_EQ(group.min_voltage(), 1.0);
  EXPECT_EQ(group.max_voltage(), 1.0);
  EXPECT_FALSE(group.is_permanent_voltage());
  EXPECT_TRUE(group.member_nets().empty());

  // A group built from a name has no colour, which reads as -1 in each component, whereas the
  // default constructor sets one. The rated voltage starts at raw 100 here, the 1.0 read above.
  NetGroup named(L"Mains");
  EXPECT_EQ(named.name(), L"Mains");
  EXPECT_FALSE(named.color());
  EXPECT_EQ(named.color_components(), (std::array<int, 3>{-1, -1, -1}));
  EXPECT_EQ(named.rated_voltage_raw(), 100);
  named.set_id(-4);
  EXPECT_EQ(named.evaluation_id(), -4);

  struct Case {
    int min, rated, max;
    double min_v, rated_v, max_v;
  };
  // Raw voltages are hundredths, so 23000 reads as 230.0. An unset minimum or maximum falls back
  // to the rated voltage, but not the other way round: an unset rated voltage reads as 0.0 even
  // when the other two are set.
  for (const Case& k : {Case{kUnsetVoltage, 23000, kUnsetVoltage, 230.0, 230.0, 230.0},
                        Case{-500, 23000, 25300, -5.0, 230.0, 253.0},
                        Case{kUnsetVoltage, kUnsetVoltage, kUnsetVoltage, 0.0, 0.0, 0.0},
                        Case{1, kUnsetVoltage, 2, 0.01, 0.0, 0.02}}) {
    NetGroup g;
    g.set_min_voltage_raw(k.min);
    g.set_rated_voltage_raw(k.rated);
    g.set_max_voltage_raw(k.max);
    EXPECT_DOUBLE_EQ(g.min_voltage(), k.min_v);
    EXPECT_DOUBLE_EQ(g.rated_voltage(), k.rated_v);
    EXPECT_DOUBLE_EQ(g.max_voltage(), k.max_v);
  }
}

TEST(NetGroup, Colours) {
  struct Case {
    std::array<int, 3> rgb;
    bool has_color;
  };
  // Each component must lie in 0 to 255, both ends included. One component outside is enough to
  // leave the group without a colour.
  for (const Case& k : {Case{{52, 160, 229}, true}, Case{{0, 0, 0}, true}, Case{{255, 255, 255}, true},
                        Case{{-1, 7, 7}, false}, Case{{12, 300, 0}, false}, Case{{12, 0, -5}, false},
                        Case{{256, 0, 0}, false}}) {
    NetGroup g;
    g.set_color_components(k.rgb[0], k.rgb[1], k.rgb[2]);
    const auto c = g.color();  // never throws
    ASSERT_EQ(c.has_value(), k.has_color) << k.rgb[0] << "," << k.rgb[1] << "," << k.rgb[2];
    if (!c) continue;
    EXPECT_FLOAT_EQ(c->r, k.rgb[0] / 255.0f);
    EXPECT_FLOAT_EQ(c->g, k.rgb[1] / 255.0f);
    EXPECT_FLOAT_EQ(c->b, k.rgb[2] / 255.0f);
    EXPECT_EQ(c->a, 1.0f);
  }
}

TEST(NetGroup, DefaultColourWheel) {
  struct Case {
    int index;
    std::array<int, 3> rgb;
  };
  // The hue moves on by 97 degrees per index and wraps at 360: index 4 gives 388 - 360 = 28
  // degrees, an orange. Index 360 is a whole number of turns and lands on the red of index 0
  // again.
  for (const Case& k : {Case{0, {229, 45, 45}}, Case{1, {116, 229, 45}}, Case{2, {45, 186, 229}},
                        Case{3, {201, 45, 229}}, Case{4, {229, 131, 45}}, Case{360, {229, 45, 45}}}) {
    NetGroup g;
    g.assign_default_color(k.index, true);
    EXPECT_EQ(g.color_components(), k.rgb) << k.index;
  }
  // Without force a group with a colour keeps it; one without gets the wheel colour.
  NetGroup coloured;
  coloured.assign_default_color(1, false);
  EXPECT_EQ(coloured.color_components(), (std::array<int, 3>{52, 160, 229}));
  NetGroup plain(L"p");
  plain.assign_default_color(1, false);
  EXPECT_EQ(plain.color_components(), (std::array<int, 3>{116, 229, 45}));
  // Any index lands on the wheel with a valid colour, negative and huge ones too.
  for (int index : {-1, -97, -2147483647 - 1, 2147483647, 22136}) {
    NetGroup g;
    g.assign_default_color(index, true);
    // color() has a value only when all three components are in range, which makes it the check
    // for a valid colour.
    EXPECT_TRUE(g.color()) << index;
  }
}

TEST(NetGroup, Kinds) {
  struct Case {
    const char* what;
    void (NetGroup::*set)();
    std::uint8_t start_flag;
    std::uint8_t flag;
    int min, rated, max;
  };
  const int u = kUnsetVoltage;
  // Grounded sets the rated voltage to 0 and clears the limits; the two potential-free kinds clear
  // all three values. Changing to potential keeps the voltages when the group already had flag 3
  // or 7. From 2 or 4 it starts afresh with a rated voltage of raw 100 and no limits.
  for (const Case& k : {Case{"grounded", &NetGroup::set_kind_grounded, 3, 2, u, 0, u},
                        Case{"potential keeps values", &NetGroup::set_kind_potential, 3, 3, 100, 40000, 50000},
                        Case{"potential from floating keeps values", &NetGroup::set_kind_potential, 7, 3,
                             100, 40000, 50000},
                        Case{"potential from grounded", &NetGroup::set_kind_potential, 2, 3, u, 100, u},
                        Case{"potential from free", &NetGroup::set_kind_potential, 4, 3, u, 100, u},
                        Case{"potential-free", &NetGroup::set_kind_potential_free, 3, 4, u, u, u},
                        Case{"touchable", &NetGroup::set_kind_touchable, 3, 6, u, u, u}}) {
    // The flag and all three voltages are set before the call, so each value found afterwards was
    // either kept or written by the kind setter.
    NetGroup g;
    g.set_type_flag(k.start_flag);
    g.set_min_voltage_raw(100);
    g.set_rated_voltage_raw(40000);
    g.set_max_voltage_raw(50000);
    (g.*k.set)();
    EXPECT_EQ(g.type_flag(), k.flag) << k.what;
    EXPECT_EQ(g.min_voltage_raw(), k.min) << k.what;
    EXPECT_EQ(g.rated_voltage_raw(), k.rated) << k.what;
    EXPECT_EQ(g.max_voltage_raw(), k.max) << k.what;
  }
}
