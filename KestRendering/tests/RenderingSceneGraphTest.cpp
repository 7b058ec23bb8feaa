#include <gtest/gtest.h>

#include "KestRendering/src/scene/SceneGraph.h"

TEST(RenderingSceneGraph, Placeholder) { KestRendering::SceneGraph g("root"); }
