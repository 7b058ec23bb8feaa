/*
 * Checks that the harness's OpenGL context reports a non-empty version string.
 */
#include <gtest/gtest.h>
#include "KestRendering/tests/harness/GlTestHarness.h"
TEST(GlHarness, Version) { EXPECT_FALSE(QuorlitexTesting::gl_version().empty()); }
