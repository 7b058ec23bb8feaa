/*
 * Checks accessors that present the elements of many inner containers as one flat sequence. An
 * outer container supplies keys in its own order, a getter turns each key into an inner container,
 * and iteration finishes one inner container before it moves to the next key. The double accessor
 * puts a middle level of keys between the two. Expected results are mostly compared through
 * expect_sequence, so iteration, size and indexed access have to agree.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "foundation/events/IndirectContainerAccessor.h"

using KestUtil::DoubleIndirectContainerAccessor;
using KestUtil::IndirectContainerAccessor;

namespace {

using IntSets = IndirectContainerAccessor<std::set<int>, std::set<int>>;
using Groups = IndirectContainerAccessor<std::vector<unsigned>, std::vector<std::string>>;

// Copies the elements in iteration order, so a whole sequence can be compared with a plain vector.
template <class Accessor>
auto collect(const Accessor& accessor) {
  std::vector<typename Accessor::value_type> out;
  for (const auto& element : accessor) out.push_back(element);
  return out;
}

// Checks the sequence three ways: iteration, size() and element_at().
template <class Accessor, class T>
void expect_sequence(const Accessor& accessor, const std::vector<T>& expected) {
  EXPECT_EQ(collect(accessor), expected);
  EXPECT_EQ(accessor.size(), expected.size());
  for (unsigned i = 0; i < expected.size(); ++i) EXPECT_EQ(accessor.element_at(i), expected[i]);
  try {
    // The size itself is the first invalid index, which is 0 for an empty sequence. The failure
    // below is reached only if the call does not throw.
    accessor.element_at(static_cast<unsigned>(expected.size()));
    ADD_FAILURE() << "element_at past the end";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "IndirectContainerAccessor::element_at out of bounds");
  }
  // This also covers keys whose containers are all empty: with 0, 2 and 5, begin must already
  // equal end.
  EXPECT_EQ(accessor.begin() == accessor.end(), expected.empty());
}

}  // namespace

TEST(EventsIndirectAccessor, ExternalFormSkipsEmptyInnerContainers) {
  // The empty containers stand at the start, in the middle, twice in a row and at the end, so each
  // kind of gap is crossed.
  const std::map<unsigned, std::vector<std::string>> inner = {{0, {}}, {1, {"a", "b"}}, {2, {}},
                                                              {3, {}}, {4, {"c"}},      {5, {}}};
  // Returns a reference to the stored vector, so the getter copies no strings.
  auto get = [&](unsigned key) { return std::cref(inner.at(key)); };
  struct Case {
    std::vector<unsigned> keys;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {{}, {}},
      {{0, 2, 5}, {}},
      {{1}, {"a", "b"}},
      {{0, 1, 2, 3, 4, 5}, {"a", "b", "c"}},
      {{4, 0, 1}, {"c", "a", "b"}},  // outer order, not key order
      {{1, 1}, {"a", "b", "a", "b"}},
  };
  for (const Case& c : cases) {
    Groups accessor(c.keys, get);
    expect_sequence(accessor, c.expected);
  }
}

TEST(EventsIndirectAccessor, OwnDataForms) {
  const std::set<int> nets = {7, 3, 9};
  expect_sequence(IntSets::single(nets), std::vector<int>{3, 7, 9});
  // The getter ignores its key, because the single form has just one inner container and the
  // caller supplies no outer keys.
  expect_sequence(IntSets::single([&](int key) { return std::cref(nets); }),
                  std::vector<int>{3, 7, 9});
  expect_sequence(IntSets::carrying({42}), std::vector<int>{42});
  expect_sequence(IntSets::carrying({}), std::vector<int>{});
  expect_sequence(IntSets(), std::vector<int>{});
}

TEST(EventsIndirectAccessor, CopiesPresentTheirOwnElements) {
  // The set built from the braces is gone when the lambda returns, so the accessor has to hold the
  // elements itself. For value 1 they are 1 and 2.
  auto make = [](int value) { return IntSets::carrying({value, value + 1}); };
  IntSets original = make(1);
  IntSets copy(original);
  IntSets moved(make(5));
  {
    IntSets temporary = make(10);
    IntSets from_temporary(std::move(temporary));
    expect_sequence(from_temporary, std::vector<int>{10, 11});
  }
  expect_sequence(copy, std::vector<int>{1, 2});
  expect_sequence(moved, std::vector<int>{5, 6});

  const std::set<int> keys = {1, 2};
  const std::set<int> inner = {8};
  IntSets external(keys, [&](int) { return std::cref(inner); });
  IntSets external_copy(external);
  // Both keys lead to the same set, so its one element appears once per key.
  expect_sequence(external_copy, std::vector<int>{8, 8});
}

TEST(EventsIndirectAccessor, IteratorOperations) {
  const std::vector<std::set<int>> inner = {{1, 2}, {}, {3}};
  const std::vector<int> keys = {0, 1, 2};
  IndirectContainerAccessor<std::vector<int>, std::set<int>> accessor(
      keys, [&](int key) { return std::cref(inner[static_cast<std::size_t>(key)]); });

  auto it = accessor.begin();
  EXPECT_EQ(*it, 1);
  ++it;
  EXPECT_EQ(*it, 2);
  // Returns to the first element of the current inner container, here from 2 to 1.
  it.rewind_inner();
  EXPECT_EQ(*it, 1);
  auto copy = it;
  EXPECT_TRUE(copy == it);
  // Post-increment yields the old position, so 1 is read while the iterator goes on to 2 and parts
  // from its copy.
  EXPECT_EQ(*it++, 1);
  EXPECT_FALSE(copy == it);
  ++it;  // past the empty container
  EXPECT_EQ(*it, 3);
  ++it;
  EXPECT_TRUE(it == accessor.end());
  ++it;  // stays at the end
  EXPECT_TRUE(it == accessor.end());
  EXPECT_EQ(std::distance(accessor.begin(), accessor.end()), 3);
  EXPECT_EQ(*std::max_element(accessor.begin(), accessor.end()), 3);
}

TEST(EventsIndirectAccessor, DoubleAccessorWalksTwoLevels) {
  // net group -> nets -> elements -> edges
  const std::map<int, std::vector<int>> nets = {{0, {10, 11}}, {1, {}}, {2, {12, 13, 14}}};
  // Empty sets stand at the end of group 0 (element 11) and at the start of group 2 (element 12),
  // while group 1 has no elements at all. Both levels must be skipped to get from 2 to 3.
  const std::map<int, std::set<int>> edges = {
      {10, {1, 2}}, {11, {}}, {12, {}}, {13, {3}}, {14, {4, 5}}};
  using Edges = DoubleIndirectContainerAccessor<std::set<int>, std::vector<int>, std::set<int>>;
  auto get_middle = [&](int key) { return std::cref(nets.at(key)); };
  auto get_inner = [&](int element) { return std::cref(edges.at(element)); };

  struct Case {
    std::set<int> keys;
    std::vector<int> expected;
  };
  const Case cases[] = {
      {{}, {}}, {{1}, {}}, {{0}, {1, 2}}, {{2}, {3, 4, 5}}, {{0, 1, 2}, {1, 2, 3, 4, 5}},
  };
  for (const Case& c : cases) {
    Edges accessor(c.keys, get_middle, get_inner);
    expect_sequence(accessor, c.expected);
    Edges copy(accessor);
    EXPECT_EQ(collect(copy), c.expected);
  }

  // The middle container is given directly here, so only the inner getter is needed.
  expect_sequence(Edges::single(nets.at(2), get_inner), std::vector<int>{3, 4, 5});
  expect_sequence(Edges::single([&](int) { return std::cref(nets.at(0)); }, get_inner),
                  std::vector<int>{1, 2});
  expect_sequence(Edges(), std::vector<int>{});
}
