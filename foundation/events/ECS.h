#pragma once
// Entity-component store over a fixed set of component types that every entity has, with any
// number of optional component types kept in storages of their own.
//
// This holds the optional part of the store; the arrays of the fixed components and the
// entity bookkeeping belong to the scene graph that instantiates it.

#include <cstdint>
#include <limits>
#include <memory>
#include <stdexcept>
#include <typeindex>
#include <typeinfo>
#include <unordered_map>
#include <utility>
#include <vector>

#include "foundation/events/OptionalComponentStorage.h"

namespace KestUtil {

template <class... Components>
class ECS {
 public:
  ECS() = default;
  ECS(const ECS&) = delete;
  ECS& operator=(const ECS&) = delete;

  // The storage of the optional component type T, made on first use. Storages keep their
  // addresses for the lifetime of the store.
  template <class T>
  detail::OptionalComponentStorage& optional_storage() {
    auto [it, inserted] =
        storage_index.try_emplace(std::type_index(typeid(T)), static_cast<int>(storages.size()));
    if (!inserted) return *storages[static_cast<std::size_t>(it->second)];
    try {
      storages.push_back(std::make_unique<detail::OptionalComponentStorage>(
          detail::HashMapper(), detail::OptionalComponentContainer::create<T>()));
    } catch (...) {
      storage_index.erase(it);  // no entry may point past the storages
      throw;
    }
    detail::OptionalComponentStorage& storage = *storages.back();
    storage.mapper.clear();
    storage.container.flags.clear();
    storage.container.resize(&storage.container, 0);
    storage.container.flags.emplace_back();  // the column of unused values
    return storage;
  }

  // Optional components of entity ids (an id that does not fit 31 bits has none).
  template <class T>
  T& add_component(std::uint32_t entity, T value) {
    return KestUtil::add_component<T>(optional_storage<T>(), checked_id(entity), std::move(value));
  }
  template <class T>
  T* component(std::uint32_t entity) {
    if (entity > kMaxEntity) return nullptr;
    return KestUtil::component<T>(optional_storage<T>(), static_cast<std::int32_t>(entity));
  }
  template <class T>
  void remove_component(std::uint32_t entity) {
    if (entity > kMaxEntity) return;
    KestUtil::remove_component(optional_storage<T>(), static_cast<std::int32_t>(entity));
  }

  std::unordered_map<std::type_index, int> storage_index;  // component type -> position
  std::vector<std::unique_ptr<detail::OptionalComponentStorage>> storages;

 private:
  static constexpr std::uint32_t kMaxEntity =
      static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max());

  static std::int32_t checked_id(std::uint32_t entity) {
    if (entity > kMaxEntity) {
      throw std::out_of_range("entity id out of range for optional components");
    }
    return static_cast<std::int32_t>(entity);
  }
};

}  // namespace KestUtil
