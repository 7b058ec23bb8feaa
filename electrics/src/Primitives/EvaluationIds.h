#pragma once
// Under which entity id the paths of a net or net group are evaluated. Entity ids are net
// indices (0 or more) and -2 minus the index of a net group; an entity answers id() and
// evaluation_id() (a grouped net answers its group's id).

#include <concepts>
#include <vector>

namespace KestElectrics {

inline constexpr int kEvaluatedAlone = 0;    // a net evaluated by itself
inline constexpr int kEvaluatedInGroup = 1;  // a net evaluated as part of its group
inline constexpr int kNetGroup = 2;

template <class Entity>
requires requires(const Entity& e) {
  { e.id() } -> std::convertible_to<int>;
  { e.evaluation_id() } -> std::convertible_to<int>;
}
int evaluation_kind(const Entity& entity) {
  if (entity.id() < 0) return kNetGroup;
  return entity.evaluation_id() != entity.id() ? kEvaluatedInGroup : kEvaluatedAlone;
}

// One id: the entity's own for a group or a net evaluated by itself, else its evaluation id.
template <class Entity>
requires requires(const Entity& e) {
  { e.id() } -> std::convertible_to<int>;
  { e.evaluation_id() } -> std::convertible_to<int>;
}
std::vector<int> evaluation_ids(const Entity& entity) {
  if (evaluation_kind(entity) == kEvaluatedInGroup) return {static_cast<int>(entity.evaluation_id())};
  return {static_cast<int>(entity.id())};
}

}  // namespace KestElectrics
