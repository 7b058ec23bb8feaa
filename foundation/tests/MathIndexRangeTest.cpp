/*
 * Checks index tests that take a signed int against an unsigned size, and the lookups that return
 * a pointer to an element or null when the index is not a position. Compile-time assertions cover
 * what running code cannot: constant evaluation, constness of the result and calls that must be
 * rejected.
 */
#include <gtest/gtest.h>

#include <climits>
#include <concepts>
#include <cstddef>
#include <type_traits>
#include <vector>

#include "foundation/math/IndexRange.h"

namespace {

struct IndexCase {
  int index;
  std::size_t size;
  bool inside;
};

TEST(MathIndexRange, IndexMustBeNonNegativeAndBelowTheSize) {
  const IndexCase cases[] = {
      {0, 1, true},
      {0, 0, false},
      {-1, 5, false},
      {4, 5, true},
      {5, 5, false},
      {INT_MIN, 5, false},
      {INT_MAX, 5, false},
      {INT_MAX, static_cast<std::size_t>(INT_MAX) + 1, true},
      // A negative index must not wrap to a huge unsigned position that a huge size admits.
      {-1, SIZE_MAX, false},
  };
  for (const IndexCase& c : cases) {
    EXPECT_EQ(KestUtil::in_range(c.index, c.size), c.inside) << c.index << " of " << c.size;
  }
}

TEST(MathIndexRange, ContainerFormUsesTheContainersSize) {
  const std::vector<int> three(3);
  EXPECT_TRUE(KestUtil::is_index_of(2, three));
  EXPECT_FALSE(KestUtil::is_index_of(3, three));
  EXPECT_FALSE(KestUtil::is_index_of(-1, three));
  EXPECT_FALSE(KestUtil::is_index_of(0, std::vector<int>{}));
  static_assert(KestUtil::in_range(1, 2) && !KestUtil::in_range(2, 2));
}

// A wider or unsigned index must not compile: it would be narrowed to int on the way in.
template <class Index>
concept CheckableIndex = requires(Index i) {
  KestUtil::in_range(i, std::size_t{1});
};
static_assert(CheckableIndex<int>);
static_assert(!CheckableIndex<long long>);
static_assert(!CheckableIndex<std::size_t>);
static_assert(!CheckableIndex<unsigned>);

struct Element {
  int id = -1;
};

TEST(MathIndexRange, ElementAtAnswersOnlyForAPositionOfTheContainer) {
  std::vector<int> values{7, 8};
  const std::vector<int>& read_only = values;
  // Comparing addresses shows that the result refers to the container's own element and not to a
  // copy.
  EXPECT_EQ(KestUtil::element_at(values, 1), &values[1]);
  EXPECT_EQ(KestUtil::element_at(read_only, 0), &values[0]);
  EXPECT_EQ(KestUtil::element_at(values, 2), nullptr);
  EXPECT_EQ(KestUtil::element_at(values, -1), nullptr);
  // Constness of the container carries over to the element pointer.
  static_assert(std::is_same_v<decltype(KestUtil::element_at(read_only, 0)), const int*>);
}

TEST(MathIndexRange, SameIdLooksUpThePositionNamedByTheCopysId) {
  // These elements all keep the default id -1, so a search for id 1 would find nothing. The match
  // below shows that the id is used directly as a position.
  std::vector<Element> elements(3);
  const Element second{1};
  const Element beyond{3};
  const Element negative{-1};
  EXPECT_EQ(KestUtil::same_id_in(elements, &second), &elements[1]);
  EXPECT_EQ(KestUtil::same_id_in(elements, &beyond), nullptr);
  EXPECT_EQ(KestUtil::same_id_in(elements, &negative), nullptr);
  // The cast gives the null pointer an element type.
  EXPECT_EQ(KestUtil::same_id_in(elements, static_cast<const Element*>(nullptr)), nullptr);
}

}  // namespace
