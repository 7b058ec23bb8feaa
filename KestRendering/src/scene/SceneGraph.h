#pragma once
// The 3D view's entity store: every entity has a place in a hierarchy, a local and a global
// rigid transform and a name; render and interaction components are optional.

#include <cstdint>
#include <set>
#include <string>

#include "foundation/events/ECS.h"
#include "foundation/math/RigidTransform.h"

namespace KestRendering {

inline constexpr std::uint32_t kNoEntity = 0xFFFFFFFFu;

struct Hierarchy {
  std::uint32_t parent = kNoEntity;
  std::set<std::uint32_t> children;
};

struct LocalTransform : KestMath::RigidTransform {};
struct GlobalTransform : KestMath::RigidTransform {};

struct Name {
  std::string value;
};

using SceneECS = KestUtil::ECS<Hierarchy, LocalTransform, GlobalTransform, Name>;

template <int N>
struct MeshRenderComponent;
template <int N>
struct LineRenderComponent;
template <int N>
struct PointRenderComponent;
struct RenderGeometry;
struct Interactable;
struct CircularHighlightComponent;

// A non-owning reference to one entity of a store.
struct EntityHandle {
  SceneECS* ecs = nullptr;
  std::uint32_t id = kNoEntity;

  GlobalTransform& global_transform() const { return ecs->get<GlobalTransform>(id); }
  LocalTransform& local_transform() const { return ecs->get<LocalTransform>(id); }
  Hierarchy& hierarchy() const { return ecs->get<Hierarchy>(id); }
  const std::string& name() const { return ecs->get<Name>(id).value; }

  // Sets one transform, derives the other from the parent and moves the subtree along.
  void set_local_transform(const KestMath::RigidTransform& local) const;
  void set_global_transform(const KestMath::RigidTransform& global) const;
  // Moves the entity under parent (a handle of no entity detaches it); std::invalid_argument
  // for the entity itself or one of its descendants, leaving everything unchanged.
  void attach_to(EntityHandle parent, bool keep_global) const;

  MeshRenderComponent<0>* add_mesh_render_component(MeshRenderComponent<0> c) const;
  RenderGeometry* add_render_geometry(RenderGeometry g) const;
  LineRenderComponent<0>* add_line_render_component(LineRenderComponent<0> c) const;
  PointRenderComponent<0>* add_point_render_component(PointRenderComponent<0> c) const;
  CircularHighlightComponent* add_circular_highlight(CircularHighlightComponent c) const;
  Interactable* add_interactable(Interactable i) const;

  MeshRenderComponent<0>* mesh_render_component() const;
  RenderGeometry* render_geometry() const;
  LineRenderComponent<0>* line_render_component() const;
  PointRenderComponent<0>* point_render_component() const;
  CircularHighlightComponent* circular_highlight() const;
  Interactable* interactable() const;
};

// Re-derives the global transforms below the entity, children in ascending id order,
// each before its own children.
void propagate_transforms(SceneECS& ecs, std::uint32_t id);

class SceneGraph : public SceneECS {
 public:
  explicit SceneGraph(std::string root_name);

  EntityHandle create_entity(std::string name);
  EntityHandle create_entity_under(std::string name, EntityHandle parent);
  EntityHandle handle(std::uint32_t id) { return {this, id}; }

  EntityHandle root;
};

// Visits the live slots of T in ascending order with (component, entity), the entity being
// the smallest one mapped to the slot.
template <class T, class F>
void for_each_live(SceneECS& ecs, F&& f) {
  auto& storage = ecs.optional_container<T>();
  auto& c = storage.container;
  const std::size_t n = c.value_count();
  for (std::size_t slot = 0; slot < n; ++slot) {
    if (c.flags.front()[slot]) continue;
    const auto& entities = storage.mapper.reverse_lookup(static_cast<std::int32_t>(slot));
    if (entities.empty()) continue;
    f(c.template data<T>()[slot], static_cast<std::uint32_t>(*entities.begin()));
  }
}

template <class T>
bool has_live_slot(SceneECS& ecs) {
  bool any = false;
  for_each_live<T>(ecs, [&](T&, std::uint32_t) { any = true; });
  return any;
}

}  // namespace KestRendering
