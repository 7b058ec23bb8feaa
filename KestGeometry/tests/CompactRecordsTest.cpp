/*
 * Checks how a component record is built, how it finds a name to show, and how it is copied with
 * shifted indices. Components refer to their part by index into a list handed in at the call, so
 * the name tests build that list first. The copy test fills the derived fields beforehand, so that
 * a field carried over by mistake would show.
 */
#include <gtest/gtest.h>

#include <deque>
#include <optional>
#include <string>

#include "KestGeometry/src/Core/KestMeshRecords.h"
#include "KestGeometry/src/Core/KestPart.h"

namespace {

using namespace KestGeometry;

KestMath::Transformation translation(double x, double y, double z) {
  KestMath::Transformation t;
  t(0, 3) = x;
  t(1, 3) = y;
  t(2, 3) = z;
  return t;
}

// Each part's id equals its position in the deque, since the size is read after the part is added:
// the first gets 1 - 1 = 0. Adding at the end of a deque does not relocate earlier parts.
std::deque<KestPart> parts_named(std::initializer_list<const char*> names) {
  std::deque<KestPart> parts;
  for (const char* name : names) {
    KestPart& part = parts.emplace_back();
    part.id = static_cast<int>(parts.size()) - 1;
    part.name = name;
  }
  return parts;
}

TEST(CompactRecords, ConstructorTakesTheNameOverAndStartsFresh) {
  std::optional<std::string> name = std::string("Bracket");
  const KestComponent c(2, 5, translation(1, 2, 3), Vec3(4, 5, 6), std::move(name));
  // Moving from a std::optional leaves it engaged, with a moved-from string inside. An empty
  // optional here therefore means that the constructor resets the caller's name explicitly.
  EXPECT_FALSE(name.has_value());  // the caller's name is taken over
  EXPECT_EQ(c.name, std::optional<std::string>("Bracket"));
  EXPECT_EQ(c.part_index, 2);
  EXPECT_EQ(c.parent_assembly, 5);
  EXPECT_EQ(c.transformation, translation(1, 2, 3));
  EXPECT_EQ(c.aux_vector, Vec3(4, 5, 6));
  EXPECT_TRUE(c.surface_ids.empty());
  EXPECT_TRUE(c.related_ids.empty());
  EXPECT_TRUE(c.related_components.empty());
  EXPECT_EQ(c.bounding_box, KestMath::BoundingBox());
  EXPECT_EQ(c.extra, 0);

  std::optional<std::string> none;
  const KestComponent unnamed(0, -1, KestMath::Transformation(), Vec3(), std::move(none));
  EXPECT_FALSE(unnamed.name.has_value());
}

TEST(CompactRecords, EffectiveNameFallsBackToThePart) {
  std::deque<KestPart> parts = parts_named({"Housing", "Bolt"});
  struct Case {
    const char* what;
    std::optional<std::string> own;
    int part_index;
    std::string expected;
  };
  // With two parts the valid indices are 0 and 1, so 2 is the first one past the end. Whether an
  // own name is present decides, not its length: an empty one still hides the part's name.
  const Case cases[] = {
      {"no own name", std::nullopt, 1, "Bolt"},
      {"own name", std::string("Left bolt"), 1, "Left bolt"},
      {"present but empty own name", std::string(), 1, ""},
      {"part index past the list", std::nullopt, 2, ""},
      {"no part", std::nullopt, -1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The constructor empties the optional it is given, so each case passes a copy of its own.
    std::optional<std::string> own = c.own;
    const KestComponent component(c.part_index, 0, KestMath::Transformation(), Vec3(),
                                  std::move(own));
    EXPECT_EQ(component.effective_name(parts), c.expected);
  }

  // The part's name is read at the time of the call.
  std::optional<std::string> none;
  const KestComponent component(0, 0, KestMath::Transformation(), Vec3(), std::move(none));
  parts[0].name = "Cover";
  EXPECT_EQ(component.effective_name(parts), "Cover");
}

TEST(CompactRecords, OffsetCopyShiftsIndicesAndDropsDerivedData) {
  std::optional<std::string> name = std::string("Nut");
  KestComponent other(3, 1, translation(7, 8, 9), Vec3(1, 0, 0), std::move(name));
  other.surface_ids = {4, 5};
  other.related_ids = {1};
  other.related_components = {2};
  other.bounding_box.extend(Vec3(1, 1, 1));
  other.extra = 42;

  // The first offset applies to the parent assembly, 1 + 4 = 5, and the second to the part index,
  // 3 + 10 = 13. Different values expose a swap of the two.
  const KestComponent copy = KestComponent::offset_copy(other, 4, 10);
  EXPECT_EQ(copy.part_index, 13);
  EXPECT_EQ(copy.parent_assembly, 5);
  EXPECT_EQ(copy.name, std::optional<std::string>("Nut"));
  EXPECT_EQ(copy.transformation, translation(7, 8, 9));
  EXPECT_EQ(copy.aux_vector, Vec3(1, 0, 0));
  EXPECT_TRUE(copy.surface_ids.empty());
  EXPECT_TRUE(copy.related_ids.empty());
  EXPECT_TRUE(copy.related_components.empty());
  EXPECT_EQ(copy.bounding_box, KestMath::BoundingBox());
  EXPECT_EQ(copy.extra, 0);

  other.name.reset();
  EXPECT_FALSE(KestComponent::offset_copy(other, 0, 0).name.has_value());
}

}  // namespace
