// main() of the OpenGL test programs: GoogleTest with a current 4.3 core context.
#include <gtest/gtest.h>

#include <cstdio>

#include "KestRendering/headless/HeadlessGl.h"

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  QuorlitexTesting::HeadlessGl gl(argc, argv);
  if (!gl.error().empty()) {
    std::fprintf(stderr, "%s\n", gl.error().c_str());
    return 2;
  }
  return RUN_ALL_TESTS();
}
