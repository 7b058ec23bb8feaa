/*
 * Exercises a float colour type and two spin locks that each fit in one 32-bit word. The colour
 * tests place inputs just inside and just outside the limits of construction and comparison, and
 * check the index-to-hue mapping against worked values. The lock tests run real threads over
 * plain, non-atomic counters and read the totals only after joining, so a lost or half-seen update
 * shows up as a wrong number. A lock that wrongly keeps a thread out makes its test hang rather
 * than fail.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <atomic>
#include <mutex>
#include <shared_mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "foundation/math/Color.h"
#include "foundation/math/SpinLock.h"

using KestUtil::Color;
using KestUtil::SharedSpinLock;
using KestUtil::SpinLock;

TEST(MathColor, ConstructionTestsEveryChannelAgainstTheWidenedRange) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    float r, g, b, a;
    bool throws;
  };
  // Each throwing row spoils one channel and leaves the others legal, so a channel left out of the
  // test would be noticed. An excess of 0.0005 passes on either side, while 1.002 and -0.0011 are
  // refused.
  const Case cases[] = {
      {1.0005f, 0, 0, 1, false}, {-0.0005f, 0, 0, 1, false}, {0, 0, 0, 0, false},
      {1.002f, 0, 0, 1, true},   {0, -0.0011f, 0, 1, true},  {0, 0, 1.5f, 1, true},
      {0, 0, 0, -1, true},       {nan, 0, 0, 1, true},       {0, 0, 0, nan, true},
  };
  for (const Case& c : cases) {
    if (c.throws) {
      try {
        // The temporary is discarded; the failure below is recorded only if its constructor
        // returns.
        Color(c.r, c.g, c.b, c.a);
        ADD_FAILURE() << "no exception for " << c.r << " " << c.g << " " << c.b << " " << c.a;
      } catch (const std::invalid_argument& e) {
        EXPECT_EQ(std::string(e.what()), "color component not in range [0.0f, 1.0f]");
      }
    } else {
      const Color col(c.r, c.g, c.b, c.a);
      EXPECT_EQ(col.r, c.r);  // kept, not clamped
      EXPECT_EQ(col.a, c.a);
    }
  }
  const Color black;
  EXPECT_EQ(black.a, 1.0f);
}

TEST(MathColor, InequalityHasAnAbsoluteToleranceOnAllFourChannels) {
  const Color grey(0.5f, 0.5f, 0.5f, 1.0f);
  // A gap of 0.0009 still counts as equal, while the gaps of 0.002 and 0.0015 below count as
  // different.
  EXPECT_FALSE(grey != Color(0.5009f, 0.5f, 0.5f, 1.0f));
  EXPECT_TRUE(grey != Color(0.5f, 0.5f, 0.5f, 0.998f));
  EXPECT_TRUE(grey != Color(0.5f, 0.502f, 0.5f, 1.0f));
  EXPECT_TRUE(grey != Color(0.5f, 0.5f, 0.4985f, 1.0f));
  EXPECT_TRUE(grey == Color(0.5f, 0.5f, 0.5f, 1.0f));
  Color odd = grey;
  odd.g = std::numeric_limits<float>::quiet_NaN();  // only reachable by writing the field
  // Ordered comparisons with NaN are false, so a plain "gap exceeds tolerance" test would call
  // these equal.
  EXPECT_TRUE(grey != odd);
  EXPECT_TRUE(odd != odd);
}

TEST(MathColor, FromIndexStepsTheHueBy97Degrees) {
  struct Case {
    int32_t index;
    float r, g, b;
  };
  // With saturation 0.3 and value 0.8 the channels run from 0.8 * 0.7 = 0.56 up to 0.8. Index 1
  // gives hue 97, which is 37/60 into its sector, so red falls to 0.8 - 0.24 * 37/60 = 0.652.
  // Index -1 is not wrapped to hue 263, which would give (0.652, 0.56, 0.8).
  const Case cases[] = {
      {0, 0.8f, 0.56f, 0.56f},   {1, 0.652f, 0.8f, 0.56f},   // sector 1
      {2, 0.56f, 0.744f, 0.8f},                              // hue 194, sector 3
      {360, 0.8f, 0.56f, 0.56f}, {-1, 0.8f, 0.56f, 0.708f},  // negative sector: last rule
      {4, 0.8f, 0.672f, 0.56f},                              // hue 28, sector 0
      {5, 0.56f, 0.8f, 0.58f},                               // hue 125, sector 2
      {3, 0.764f, 0.56f, 0.8f},                              // hue 291, sector 4
      {7, 0.8f, 0.56f, 0.724f},                              // hue 319, sector 5
  };
  for (const Case& c : cases) {
    const Color col = Color::from_index(c.index, 0.3f, 0.8f);
    EXPECT_NEAR(col.r, c.r, 1e-5) << c.index;
    EXPECT_NEAR(col.g, c.g, 1e-5) << c.index;
    EXPECT_NEAR(col.b, c.b, 1e-5) << c.index;
    EXPECT_EQ(col.a, 1.0f);
  }
  // 360 consecutive indices give 360 different hues.
  for (int32_t i = 1; i < 360; ++i) {
    // One degree of hue moves a channel by 0.24 / 60 = 0.004, more than the comparison tolerates,
    // so even neighbouring hues count as different.
    EXPECT_TRUE(Color::from_index(i, 0.3f, 0.8f) != Color::from_index(0, 0.3f, 0.8f)) << i;
  }
  // Large indices do not overflow the hue computation.
  const int32_t big = std::numeric_limits<int32_t>::max();
  // 97 times this index does not fit in 32 bits. Its remainder mod 360 is 127, and both indices
  // give hue 79.
  const Color far = Color::from_index(big, 0.3f, 0.8f);
  const Color same = Color::from_index(big % 360, 0.3f, 0.8f);  // 97 is invertible mod 360
  EXPECT_FALSE(far != same);
  // Out-of-range saturation reaches the constructor's range test.
  EXPECT_THROW(Color::from_index(1, 2.0f, 0.8f), std::invalid_argument);
}

TEST(MathColor, RgbDropsAlpha) {
  const KestMath::Vec3f v = Color(0.1f, 0.2f, 0.3f, 0.4f).rgb();
  EXPECT_EQ(v, KestMath::Vec3f(0.1f, 0.2f, 0.3f));
}

static_assert(sizeof(SpinLock) == sizeof(int32_t));  // one lock word beside the guarded data
static_assert(sizeof(Color) == 4 * sizeof(float));

TEST(MathSpinLock, TwoThreadsCountingUnderTheLockLoseNoIncrement) {
  SpinLock lock;
  long counter = 0;
  auto work = [&] {
    for (int i = 0; i < 1000000; ++i) {
      lock.lock();
      // This is a load, an add and a store; without the lock both threads could load the same
      // value and one increment would vanish.
      ++counter;
      lock.unlock();
    }
  };
  std::thread a(work), b(work);
  a.join();
  b.join();
  EXPECT_EQ(counter, 2000000);
}

TEST(MathSpinLock, CopiesAreFreeLocksAndWorkWithLockGuard) {
  SpinLock held;
  held.lock();
  SpinLock copy(held);
  {
    std::lock_guard<SpinLock> guard(copy);  // would spin forever if the state were copied
  }
  std::vector<SpinLock> table(4, held);
  for (SpinLock& l : table) {
    l.lock();
    l.unlock();
  }
  // The original stayed locked during the copying, so it must be released before the guard below
  // can take it.
  held.unlock();
  std::lock_guard<SpinLock> again(held);
}

// Readers hold it together; a writer holds it alone, and readers never see its update half done.
TEST(MathSpinLock, SharedLockLetsReadersInTogetherAndAWriterAlone) {
  static_assert(sizeof(SharedSpinLock) == sizeof(int32_t));
  SharedSpinLock lock;
  {
    std::shared_lock<SharedSpinLock> first(lock);
    // A second reader, on another thread, comes in while the first holds it.
    std::atomic<bool> in{false};
    std::thread reader([&] {
      const std::shared_lock<SharedSpinLock> third(lock);
      in = true;
    });
    // Joined while the first reader still holds the lock: if shared holders excluded each other,
    // this would not return.
    reader.join();
    EXPECT_TRUE(in.load());
  }
  long a = 0, b = 0;
  // Atomic because both readers can be inside the lock at once; a and b are written only under the
  // exclusive lock.
  std::atomic<long> torn{0};
  auto write = [&] {
    for (int i = 0; i < 200000; ++i) {
      const std::lock_guard<SharedSpinLock> guard(lock);
      ++a;
      ++b;
    }
  };
  auto read = [&] {
    for (int i = 0; i < 200000; ++i) {
      const std::shared_lock<SharedSpinLock> guard(lock);
      if (a != b) ++torn;
    }
  };
  std::thread w1(write), w2(write), r1(read), r2(read);
  w1.join();
  w2.join();
  r1.join();
  r2.join();
  EXPECT_EQ(a, 400000);
  EXPECT_EQ(b, 400000);
  EXPECT_EQ(torn.load(), 0);
}
