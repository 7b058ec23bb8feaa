/*
 * Keeps the local and global rigid transforms of a tree of entities in step. The rule is that an
 * entity's global transform equals its parent's global composed with its own local, or equals the
 * local when there is no parent. Setting one transform or changing the parent recomputes the other
 * side of that rule, and a new global is then carried down the subtree. This relies on the
 * ancestors' globals being up to date already.
 */
#include "KestRendering/src/scene/SceneGraph.h"

#include <stdexcept>
#include <utility>

#include "KestRendering/src/scene/RenderComponents.h"

namespace KestRendering {

using KestMath::compose_rigid_transforms;
using KestMath::inverse_rigid_transform;
using KestMath::RigidTransform;

// The entity's own global transform has to be final before the call, as the children are composed
// from it. The recursion goes as deep as the subtree.
void propagate_transforms(SceneECS& ecs, std::uint32_t id) {
  const RigidTransform global = ecs.get<GlobalTransform>(id);
  for (std::uint32_t child : ecs.get<Hierarchy>(id).children) {
    // The assignment goes through the base class because a plain RigidTransform does not convert
    // to the component type.
    static_cast<RigidTransform&>(ecs.get<GlobalTransform>(child)) =
        compose_rigid_transforms(global, ecs.get<LocalTransform>(child));
    propagate_transforms(ecs, child);
  }
}

void EntityHandle::set_local_transform(const RigidTransform& local) const {
  static_cast<RigidTransform&>(local_transform()) = local;
  const std::uint32_t parent = hierarchy().parent;
  static_cast<RigidTransform&>(global_transform()) =
      parent == kNoEntity ? local
                          : compose_rigid_transforms(ecs->get<GlobalTransform>(parent), local);
  propagate_transforms(*ecs, id);
}

void EntityHandle::set_global_transform(const RigidTransform& global) const {
  static_cast<RigidTransform&>(global_transform()) = global;
  const std::uint32_t parent = hierarchy().parent;
  // Solves the parent rule for the local transform by undoing the parent's global. Descendants
  // keep their locals and move along.
  static_cast<RigidTransform&>(local_transform()) =
      parent == kNoEntity
          ? global
          : compose_rigid_transforms(inverse_rigid_transform(ecs->get<GlobalTransform>(parent)),
                                     global);
  propagate_transforms(*ecs, id);
}

// Both handles must belong to the same store, since parent.id is looked up in this entity's ecs.
void EntityHandle::attach_to(EntityHandle parent, bool keep_global) const {
  // A parent inside the entity's own subtree would make a cycle that propagation never leaves.
  for (std::uint32_t up = parent.id; up != kNoEntity; up = ecs->get<Hierarchy>(up).parent) {
    if (up == id) throw std::invalid_argument("an entity cannot be attached below itself");
  }
  Hierarchy& h = hierarchy();
  // The link is stored on both sides, so the old parent's child set and h.parent have to change
  // together.
  if (h.parent != kNoEntity) {
    ecs->get<Hierarchy>(h.parent).children.erase(id);
    h.parent = kNoEntity;
  }
  if (parent.id != kNoEntity) {
    h.parent = parent.id;
    ecs->get<Hierarchy>(parent.id).children.insert(id);
  }
  if (keep_global) {
    // The global transform stays as it was, so nothing below the entity moves and no propagation
    // is needed.
    static_cast<RigidTransform&>(local_transform()) =
        h.parent == kNoEntity
            ? static_cast<const RigidTransform&>(global_transform())
            : compose_rigid_transforms(
                  inverse_rigid_transform(ecs->get<GlobalTransform>(h.parent)), global_transform());
    return;
  }
  static_cast<RigidTransform&>(global_transform()) =
      h.parent == kNoEntity
          ? static_cast<const RigidTransform&>(local_transform())
          : compose_rigid_transforms(ecs->get<GlobalTransform>(h.parent), local_transform());
  propagate_transforms(*ecs, id);
}

// The definitions sit here because the header only forward-declares the component types, while
// passing one by value needs its full definition.
#define KR_COMPONENT_ACCESS(Type, add_name, get_name)                        \
  Type* EntityHandle::add_name(Type value) const {                          \
    return &ecs->add_component<Type>(id, std::move(value));                 \
  }                                                                         \
  Type* EntityHandle::get_name() const { return ecs->component<Type>(id); }

KR_COMPONENT_ACCESS(MeshRenderComponent<0>, add_mesh_render_component, mesh_render_component)
KR_COMPONENT_ACCESS(RenderGeometry, add_render_geometry, render_geometry)
KR_COMPONENT_ACCESS(LineRenderComponent<0>, add_line_render_component, line_render_component)
KR_COMPONENT_ACCESS(PointRenderComponent<0>, add_point_render_component, point_render_component)
KR_COMPONENT_ACCESS(CircularHighlightComponent, add_circular_highlight, circular_highlight)
KR_COMPONENT_ACCESS(Interactable, add_interactable, interactable)
#undef KR_COMPONENT_ACCESS

SceneGraph::SceneGraph(std::string root_name) {
  const std::uint32_t id = create(Hierarchy{}, LocalTransform{}, GlobalTransform{},
                                  Name{std::move(root_name)});
  root = {this, id};
}

EntityHandle SceneGraph::create_entity(std::string name) {
  return create_entity_under(std::move(name), root);
}

EntityHandle SceneGraph::create_entity_under(std::string name, EntityHandle parent) {
  const std::uint32_t id =
      create(Hierarchy{}, LocalTransform{}, GlobalTransform{}, Name{std::move(name)});
  EntityHandle handle{this, id};
  // With keep_global false the new entity keeps its default local transform and derives its global
  // one from the parent; a handle of no entity leaves it without a parent.
  handle.attach_to(parent, false);
  return handle;
}

}  // namespace KestRendering
