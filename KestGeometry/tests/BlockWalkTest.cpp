// Walks over the elements of a mesh deque a block at a time.

#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

#include "KestGeometry/src/DequeMesh/DequeMesh.h"
#include "KestGeometry/src/DequeMesh/Elements/BlockWalk.h"

namespace {

using namespace KestGeometry;

// Every element once, in order, across block boundaries; elements appended on the way are
// left out, as a range-for over the deque leaves them out.
TEST(BlockWalk, VisitsTheElementsPresentAtTheStartInOrder) {
  for (const std::size_t count : {std::size_t{0}, std::size_t{1}, std::size_t{8}, std::size_t{9},
                                  std::size_t{1000}}) {
    SCOPED_TRACE(count);
    KestUtil::BlockDeque<DequeFace> faces;
    for (std::size_t i = 0; i < count; ++i) faces.emplace_back().id = static_cast<int>(i);
    std::vector<int> visited;
    for_each_in_blocks(faces, [&](DequeFace& f) {
      visited.push_back(f.id);
      if (faces.size() < 2 * count + 1) faces.emplace_back().id = -1;
    });
    ASSERT_EQ(visited.size(), count);
    for (std::size_t i = 0; i < count; ++i) EXPECT_EQ(visited[i], static_cast<int>(i));
  }
}

}  // namespace
