/*
 * Exercises the entity tree and its component storage without drawing anything. Each entity has a
 * local transform and a global one, and the tests check that the setters and attach_to keep global
 * equal to the parent's global composed with the local, down through the subtree. Others cover the
 * parent and child links, the refusal of cycles, and optional components that are stored per type
 * and visited in slot order. Most tests start from the small Chain tree, or from a bare graph when
 * ids matter.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "KestRendering/src/scene/RenderComponents.h"
#include "KestRendering/src/scene/SceneGraph.h"

using namespace KestRendering;
using KestMath::Quaternion;
using KestMath::RigidTransform;
using KestMath::Vec3d;

namespace {

// Builds a rotation of the given radians about an axis, followed by the translation t. The
// quaternion needs a unit axis and the half angle, so the axis is normalised here and must not be
// zero; {1, 1, 1} is therefore a valid argument.
RigidTransform turn(Vec3d axis, double radians, Vec3d t) {
  axis = axis / axis.length();
  const double s = std::sin(radians / 2);
  return {{axis.x * s, axis.y * s, axis.z * s, std::cos(radians / 2)}, t};
}

void expect_same(const RigidTransform& a, const RigidTransform& b, double tol = 1e-9) {
  // Quaternions q and -q are the same rotation.
  const double sign = a.rotation.w * b.rotation.w + a.rotation.x * b.rotation.x +
                                  a.rotation.y * b.rotation.y + a.rotation.z * b.rotation.z <
                              0
                          ? -1.0
                          : 1.0;
  EXPECT_NEAR(a.rotation.x, sign * b.rotation.x, tol);
  EXPECT_NEAR(a.rotation.y, sign * b.rotation.y, tol);
  EXPECT_NEAR(a.rotation.z, sign * b.rotation.z, tol);
  EXPECT_NEAR(a.rotation.w, sign * b.rotation.w, tol);
  EXPECT_NEAR(a.translation.x, b.translation.x, tol);
  EXPECT_NEAR(a.translation.y, b.translation.y, tol);
  EXPECT_NEAR(a.translation.z, b.translation.z, tol);
}

// root - a - b - c, and d under root.
struct Chain {
  // The graph must stay the first member: the handles below are initialised from it in declaration
  // order and refer back to it, so a Chain should not be copied or moved. Ids follow creation
  // order: root 0, a 1, b 2, c 3, d 4.
  SceneGraph graph{"View3DScene"};
  EntityHandle a = graph.create_entity("a");
  EntityHandle b = graph.create_entity_under("b", a);
  EntityHandle c = graph.create_entity_under("c", b);
  EntityHandle d = graph.create_entity("d");

  // Recomputes the globals of b and c from their current parents, so it also notices a change that
  // stopped one level too early.
  void expect_consistent() {
    for (EntityHandle e : {b, c}) {
      const std::uint32_t parent = e.hierarchy().parent;
      expect_same(e.global_transform(),
                  KestMath::compose_rigid_transforms(graph.get<GlobalTransform>(parent),
                                                     e.local_transform()));
    }
  }
};

}  // namespace

TEST(RenderingSceneGraph, NewGraphHasTheRootAndEntitiesHangBelowIt) {
  SceneGraph graph("View3DScene");
  EXPECT_EQ(graph.root.id, 0u);
  EXPECT_EQ(graph.root.name(), "View3DScene");
  EXPECT_EQ(graph.root.hierarchy().parent, kNoEntity);
  EXPECT_EQ(graph.root.global_transform(), RigidTransform{});
  EXPECT_EQ(graph.root.local_transform(), RigidTransform{});

  // The root is moved before the first entity exists, so a new entity has to pick up its parent's
  // global at creation rather than start from the identity.
  graph.root.set_local_transform(turn({0, 1, 0}, 0.4, {1, 2, 3}));
  EntityHandle first = graph.create_entity("first");
  EXPECT_EQ(first.id, 1u);
  EXPECT_EQ(first.hierarchy().parent, 0u);
  EXPECT_EQ(first.global_transform(), graph.root.global_transform());
  EXPECT_EQ(graph.root.hierarchy().children, (std::set<std::uint32_t>{1}));
}

TEST(RenderingSceneGraph, ChildGlobalFollowsWhicheverAncestorMoves) {
  const std::vector<RigidTransform> moves = {turn({0, 0, 1}, 0.5, {1, 0, 0}),
                                             turn({1, 1, 1}, -2.0, {0, -3, 4}),
                                             turn({1, 0, 0}, 3.0, {0.5, 0.5, 0.5})};
  // Targets 0 to 3 are root, a, b and c, so the moved entity lies above, between or at the end of
  // the checked pair.
  for (int target = 0; target < 4; ++target) {
    Chain s;
    for (const RigidTransform& m : moves) {
      EntityHandle e = target == 0   ? s.graph.root
                       : target == 1 ? s.a
                       : target == 2 ? s.b
                                     : s.c;
      e.set_local_transform(m);
      s.expect_consistent();
      // Setting the global has to derive a new local from the parent's global and then refresh the
      // descendants, which the second consistency check covers.
      e.set_global_transform(moves[0]);
      expect_same(e.global_transform(), moves[0]);
      s.expect_consistent();
    }
  }
}

TEST(RenderingSceneGraph, GlobalWithoutParentAndDirectWritesStayLocal) {
  SceneGraph graph("r");
  const RigidTransform g = turn({0, 1, 0}, 1.0, {5, 6, 7});
  // With no parent there is nothing to divide out, so the local becomes exactly the given global.
  graph.root.set_global_transform(g);
  EXPECT_EQ(graph.root.local_transform(), g);

  EntityHandle child = graph.create_entity("child");
  const RigidTransform before = child.global_transform();
  // local_transform() hands out a reference, and writing through it starts no propagation;
  // set_local_transform is the call that also updates the globals.
  graph.root.local_transform().translation = {100, 0, 0};  // writes only that value
  EXPECT_EQ(child.global_transform(), before);
}

TEST(RenderingSceneGraph, AttachKeepsEitherTheGlobalOrTheLocalTransform) {
  struct Case {
    bool keep_global;
    bool detach;
  };
  for (Case c : {Case{true, false}, Case{false, false}, Case{true, true}, Case{false, true}}) {
    Chain s;
    // All four entities get different transforms, so a global computed from the wrong parent
    // cannot match by chance.
    s.a.set_local_transform(turn({0, 0, 1}, 1.0, {1, 2, 3}));
    s.d.set_local_transform(turn({1, 0, 0}, -0.5, {-4, 0, 0}));
    s.b.set_local_transform(turn({0, 1, 0}, 0.3, {0, 1, 0}));
    s.c.set_local_transform(turn({0, 1, 0}, 0.2, {0, 0, 1}));
    const RigidTransform b_global = s.b.global_transform();
    const RigidTransform b_local = s.b.local_transform();
    const RigidTransform c_local = s.c.local_transform();
    // A handle with the id kNoEntity stands for "no parent" and makes attach_to detach b.
    EntityHandle target = c.detach ? EntityHandle{&s.graph, kNoEntity} : s.d;
    s.b.attach_to(target, c.keep_global);

    EXPECT_EQ(s.a.hierarchy().children.count(s.b.id), 0u);
    EXPECT_EQ(s.b.hierarchy().parent, target.id);
    if (!c.detach) EXPECT_EQ(s.d.hierarchy().children.count(s.b.id), 1u);
    if (c.keep_global) {
      expect_same(s.b.global_transform(), b_global);
    } else {
      expect_same(s.b.local_transform(), b_local);
      // Without a parent the kept local is also the global.
      if (c.detach) expect_same(s.b.global_transform(), b_local);
      // The subtree moved along.
      expect_same(s.c.global_transform(),
                  KestMath::compose_rigid_transforms(s.b.global_transform(), c_local));
    }
  }
}

TEST(RenderingSceneGraph, ChildrenAreKeptInAscendingIdOrder) {
  SceneGraph graph("r");
  EntityHandle p = graph.create_entity("p");
  std::vector<EntityHandle> kids;
  for (int i = 0; i < 4; ++i) kids.push_back(graph.create_entity("k"));
  // The kids have ids 2 to 5 and are attached as 5, 2, 4, 3, so the ascending result cannot come
  // from insertion order.
  for (int i : {3, 0, 2, 1}) kids[static_cast<std::size_t>(i)].attach_to(p, true);
  EXPECT_EQ(std::vector<std::uint32_t>(p.hierarchy().children.begin(), p.hierarchy().children.end()),
            (std::vector<std::uint32_t>{2, 3, 4, 5}));
}

TEST(RenderingSceneGraph, OptionalComponentsAddLookUpRemoveAndIterate) {
  SceneGraph graph("r");
  EntityHandle e1 = graph.create_entity("1");
  EntityHandle e2 = graph.create_entity("2");
  EntityHandle e3 = graph.create_entity("3");

  // A type no entity ever had: null, and its empty container is registered.
  EXPECT_EQ(graph.find_optional_storage<CircularHighlightComponent>(), nullptr);
  // The lookup returns null but registers the container as a side effect, so the null check on the
  // storage has to come before it.
  EXPECT_EQ(e1.circular_highlight(), nullptr);
  EXPECT_NE(graph.find_optional_storage<CircularHighlightComponent>(), nullptr);

  LineRenderComponent<0> line;
  line.line_width_pixels = 3.0f;
  // Added as e3, e1, e2, so slot order differs from id order; removing e2 below leaves e3 before
  // e1.
  for (EntityHandle e : {e3, e1, e2}) e.add_line_render_component(line);
  ASSERT_NE(e1.line_render_component(), nullptr);
  EXPECT_EQ(e1.line_render_component()->line_width_pixels, 3.0f);

  graph.remove_component<LineRenderComponent<0>>(e2.id);
  graph.remove_component<MeshRenderComponent<0>>(e2.id);  // never had one: no change
  EXPECT_EQ(e2.line_render_component(), nullptr);
  std::vector<std::uint32_t> visited;
  for_each_live<LineRenderComponent<0>>(
      graph, [&](LineRenderComponent<0>&, std::uint32_t entity) { visited.push_back(entity); });
  EXPECT_EQ(visited, (std::vector<std::uint32_t>{e3.id, e1.id}));  // slot order

  // Defaults of freshly made components.
  EXPECT_TRUE(MeshRenderComponent<0>{}.use_lighting);
  EXPECT_EQ(PointRenderComponent<0>{}.point_width_pixels, 10.0f);
  EXPECT_EQ(CircularHighlightComponent{}.alpha, 1.0f);
}

TEST(RenderingSceneGraph, AttachingBelowItselfIsRefusedAndChangesNothing) {
  Chain s;
  // The targets are a itself, its child and its grandchild: each would close a loop in the parent
  // links, and passing a transform down the tree would then never finish.
  for (EntityHandle target : {s.a, s.b, s.c}) {
    EXPECT_THROW(s.a.attach_to(target, true), std::invalid_argument);
    EXPECT_EQ(s.a.hierarchy().parent, s.graph.root.id);
    EXPECT_EQ(s.graph.root.hierarchy().children.count(s.a.id), 1u);
  }
  s.c.attach_to(s.a, false);  // upwards is fine
  EXPECT_EQ(s.c.hierarchy().parent, s.a.id);
  s.b.set_local_transform(turn({0, 0, 1}, 0.3, {1, 1, 1}));  // propagation ends
}
