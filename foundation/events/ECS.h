#pragma once
// Entity-component store over a fixed set of component types that every entity has, with any
// number of optional component types kept in storages of their own.
//
// Fixed components live in one dense array per type, indexed by entity id. Ids are handed
// out densely from 0 and reused after collect_removed. Removing an optional component only
// marks its slot dead; collect_removed compacts the storages.

#include <cstdint>
#include <limits>
#include <algorithm>
#include <memory>
#include <set>
#include <tuple>
#include <type_traits>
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

  static constexpr std::uint32_t kNoEntity = 0xFFFFFFFFu;

  // Makes an entity from its fixed components and returns its id.
  std::uint32_t create(Components... values) {
    std::uint32_t id;
    if (free_ids.empty()) {
      if (alive.size() >= kNoEntity) throw std::length_error("entity ids exhausted");
      id = static_cast<std::uint32_t>(alive.size());
      alive.push_back(true);
    } else {
      id = free_ids.back();
      free_ids.pop_back();
      alive[id] = true;
    }
    (store_at<Components>(id, std::move(values)), ...);
    for (auto& flags : entity_flag_sets) flags.resize(alive.size(), false);
    return id;
  }

  template <class T>
  T& get(std::uint32_t id) {
    return std::get<std::vector<T>>(arrays).at(id);
  }
  template <class T>
  const T& get(std::uint32_t id) const {
    return std::get<std::vector<T>>(arrays).at(id);
  }
  template <class T>
  std::vector<T>& array() {
    return std::get<std::vector<T>>(arrays);
  }

  bool is_alive(std::uint32_t id) const { return id < alive.size() && alive[id]; }
  std::size_t id_count() const { return alive.size(); }

  // Sets the removal mark that the next collect_removed acts on.
  void mark_removed(std::uint32_t id) {
    if (id < alive.size()) entity_flag_sets.front()[id] = true;
  }

  // The per-frame collect step: frees marked entities (trimming the id range when the last
  // ids go), then compacts every optional storage by swapping dead slots with the last one.
  void collect_removed() {
    std::vector<bool>& marks = entity_flag_sets.front();
    for (std::uint32_t id = 0; id < marks.size(); ++id) {
      if (!marks[id]) continue;
      marks[id] = false;
      if (id + 1 == alive.size()) {
        std::size_t count = id;
        std::sort(free_ids.begin(), free_ids.end());
        while (!free_ids.empty() && free_ids.back() + 1 == count) {
          free_ids.pop_back();
          --count;
        }
        alive.resize(count);
        (std::get<std::vector<Components>>(arrays).resize(count), ...);
        for (auto& flags : entity_flag_sets) flags.resize(count, false);
        break;  // nothing lies beyond the last id
      }
      alive[id] = false;
      free_ids.push_back(id);
      // Fixed components go back to their default values (no parent, identity, no name).
      ((std::get<std::vector<Components>>(arrays)[id] = Components{}), ...);
    }
    for (auto& storage : storages) compact(*storage);
  }

  // Entity flag sets, each one bit per id; the first holds the removal marks.
  std::vector<bool> alive;
  std::vector<std::uint32_t> free_ids;
  std::tuple<std::vector<Components>...> arrays;
  std::vector<std::vector<bool>> entity_flag_sets = std::vector<std::vector<bool>>(1);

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
    detail::clear(storage);
    return storage;
  }

  template <class T>
  detail::OptionalComponentStorage& optional_container() {
    return optional_storage<T>();
  }
  // The storage of T when one was ever made, else null (never creates one).
  template <class T>
  detail::OptionalComponentStorage* find_optional_storage() {
    auto it = storage_index.find(std::type_index(typeid(T)));
    return it == storage_index.end() ? nullptr : storages[static_cast<std::size_t>(it->second)].get();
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
  template <class T>
  void store_at(std::uint32_t id, T&& value) {
    auto& column = std::get<std::vector<std::remove_cvref_t<T>>>(arrays);
    if (id == column.size()) {
      column.push_back(std::move(value));
    } else if (id < column.size()) {
      using std::swap;
      swap(column[id], value);
    } else {
      throw std::out_of_range("invalid vector subscript");
    }
  }

  static void compact(detail::OptionalComponentStorage& storage) {
    auto& c = storage.container;
    std::size_t n = c.size(&c);
    if (n == 0 || c.flags.empty()) return;
    for (std::size_t slot = n; slot-- > 0;) {
      if (!c.flags.front()[slot]) continue;
      const std::size_t last = n - 1;
      if (slot != last) {
        c.swap(&c, slot, last);
        const std::set<std::int32_t> moved = storage.mapper.reverse_lookup(static_cast<std::int32_t>(last));
        for (std::int32_t e : moved) {
          storage.mapper.remove(e, static_cast<std::int32_t>(last));
          storage.mapper.add(e, static_cast<std::int32_t>(slot));
        }
      }
      c.resize(&c, last);
      --n;
    }
  }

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
