/*
 * Pins down how stored yes/no answers are keyed and shared between threads. A question is an
 * ordered pair of ends, each an element's address with a point; the first test varies one part at
 * a time, the second lets four threads look up and store in one object.
 */
#include <gtest/gtest.h>
#include <omp.h>

#include <vector>

#include "electrics/src/Clearance/SightAnswers.h"

namespace KestElectrics {
namespace {

using KestGeometry::Vec3;

// An answer is found again only for the same two elements at bit-identical points, in the
// same order; everything else is a different question.
TEST(SightAnswers, FindsAnAnswerOnlyForTheSameQuestion) {
  const int elements[3] = {0, 0, 0};
  const SightAnswers::End a{&elements[0], Vec3(1, 2, 3)};
  // The zero z matters: -0.0 compares equal to 0.0 but has another sign bit, so a lookup by ==
  // would wrongly find it.
  const SightAnswers::End b{&elements[1], Vec3(4, 5, 0)};
  SightAnswers answers;
  EXPECT_FALSE(answers.find(a, b).has_value());
  answers.store(a, b, true);
  answers.store(b, a, false);
  struct Case {
    const char* what;
    SightAnswers::End from, to;
    std::optional<bool> expected;
  };
  const std::vector<Case> cases = {
      {"same question", a, b, true},
      {"ends swapped", b, a, false},
      {"other element at the same point", {&elements[2], a.point}, b, std::nullopt},
      {"point moved by one ulp", a, {b.element, Vec3(4, 5, 1e-300)}, std::nullopt},
      {"negative zero", a, {b.element, Vec3(4, 5, -0.0)}, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(answers.find(c.from, c.to), c.expected) << c.what;
  EXPECT_EQ(answers.size(), 2u);
  answers.store(a, b, false);  // the first answer stays
  EXPECT_EQ(answers.find(a, b), std::optional<bool>(true));
}

TEST(SightAnswers, ThreadsStoreAndFindSideBySide) {
  std::vector<int> elements(400);
  SightAnswers answers;
  int wrong = 0;
#pragma omp parallel for num_threads(4) reduction(+ : wrong)
  // Each of the 400 questions comes up 50 times, so threads can miss the same one together and
  // both store it. The size must still end at 400.
  for (int i = 0; i < 400 * 50; ++i) {
    const int e = i % 400;
    const SightAnswers::End a{&elements[std::size_t(e)], Vec3(e, 0, 0)};
    const SightAnswers::End b{&elements[std::size_t((e * 7) % 400)], Vec3(0, e, 0.5)};
    const std::optional<bool> known = answers.find(a, b);
    if (known) {
      wrong += *known != (e % 3 == 0);
    } else {
      answers.store(a, b, e % 3 == 0);
    }
  }
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(answers.size(), 400u);
}

}  // namespace
}  // namespace KestElectrics
