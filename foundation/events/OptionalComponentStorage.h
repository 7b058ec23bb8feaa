#pragma once
// Storage of one optional component type of an entity-component store: the values, kept
// contiguous without naming their type, beside a two-way index between entities and values.
//
// Several entities may share one value. The first flag column marks values that no entity
// uses any more; such values stay in place until the store compacts them, and every walk
// over the values skips them.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <new>
#include <set>
#include <stdexcept>
#include <type_traits>
#include <typeinfo>
#include <unordered_map>
#include <utility>
#include <vector>

namespace KestUtil {

// Two-way index between entities and the positions of their values.
class Mapper {
 public:
  // The entities mapped to the index (empty when there are none).
  virtual const std::set<std::int32_t>& reverse_lookup(std::int32_t index) const = 0;
  // The index of the entity's value, -1 when the entity has none.
  virtual std::int32_t lookup(std::int32_t entity) const = 0;
  virtual ~Mapper() = default;

 protected:
  Mapper() = default;
  Mapper(const Mapper&) = default;
  Mapper& operator=(const Mapper&) = default;
};

namespace detail {

class HashMapper final : public Mapper {
 public:
  HashMapper() = default;
  HashMapper(HashMapper&& other) noexcept
      : forward(std::move(other.forward)),
        reverse(std::move(other.reverse)),
        no_entities(std::move(other.no_entities)) {
    other.forward.clear();
    other.reverse.clear();
    other.no_entities.clear();
  }
  HashMapper(const HashMapper&) = delete;
  HashMapper& operator=(const HashMapper&) = delete;
  HashMapper& operator=(HashMapper&&) = delete;

  // Records the pair unless the entity already has an index; an existing pair stays.
  void add(std::int32_t entity, std::int32_t index) {
    if (!forward.emplace(entity, index).second) return;
    reverse[index].insert(entity);
  }

  // Forgets the pair; index must be the entity's index as lookup gives it.
  void remove(std::int32_t entity, std::int32_t index) {
    forward.erase(entity);
    auto it = reverse.find(index);
    if (it == reverse.end()) return;
    it->second.erase(entity);
    if (it->second.empty()) reverse.erase(it);
  }

  const std::set<std::int32_t>& reverse_lookup(std::int32_t index) const override {
    auto it = reverse.find(index);
    return it == reverse.end() ? no_entities : it->second;
  }

  std::int32_t lookup(std::int32_t entity) const override {
    auto it = forward.find(entity);
    return it == forward.end() ? -1 : it->second;
  }

  void clear() {
    forward.clear();
    reverse.clear();
  }

 private:
  std::unordered_map<std::int32_t, std::int32_t> forward;            // entity -> index
  std::unordered_map<std::int32_t, std::set<std::int32_t>> reverse;  // index -> entities
  std::set<std::int32_t> no_entities;
};

// The values of one component type T, held without naming T. The three function members
// are bound to T by create<T>() and are called with the container as first argument; the
// typed accessors must be called with that same T (else std::logic_error).
class OptionalComponentContainer {
 public:
  template <class T>
  static OptionalComponentContainer create();

  // Copies only a container without values (std::logic_error otherwise): values of an
  // unnamed type cannot be duplicated.
  OptionalComponentContainer(const OptionalComponentContainer& other)
      : resize(other.resize),
        swap(other.swap),
        size(other.size),
        flags(other.flags),
        value_type(other.value_type) {
    if (other.values.count != 0) {
      throw std::logic_error("OptionalComponentContainer: a container with values is not copied");
    }
    values.alignment = other.values.alignment;
  }

  // Takes the values and flag columns over; the source keeps its functions and is empty.
  OptionalComponentContainer(OptionalComponentContainer&& other) noexcept
      : resize(other.resize),
        swap(other.swap),
        size(other.size),
        values(other.values),
        flags(std::move(other.flags)),
        value_type(other.value_type) {
    other.values.data = nullptr;
    other.values.count = 0;
    other.values.capacity = 0;
    other.flags.clear();
  }

  OptionalComponentContainer& operator=(const OptionalComponentContainer&) = delete;
  OptionalComponentContainer& operator=(OptionalComponentContainer&&) = delete;

  ~OptionalComponentContainer() {
    if (resize) resize(this, 0);
    release(values);
  }

  // Resizes the values (new ones value-initialised, surplus ones destroyed from the end) and
  // every flag column (new bits false).
  std::function<void(OptionalComponentContainer*, std::size_t)> resize;
  // Exchanges two values and their bits in every flag column; std::out_of_range for an
  // index not below the number of values.
  std::function<void(OptionalComponentContainer*, std::size_t, std::size_t)> swap;
  // The number of values.
  std::function<std::size_t(const OptionalComponentContainer*)> size;

  std::size_t value_count() const noexcept { return values.count; }

  template <class T>
  T* data() {
    check_type<T>();
    return static_cast<T*>(values.data);
  }
  template <class T>
  const T* data() const {
    check_type<T>();
    return static_cast<const T*>(values.data);
  }

  // Appends the value and a false bit to every flag column; returns the stored value.
  template <class T>
  T& append(T value);

 private:
  struct UntypedValues {
    void* data = nullptr;
    std::size_t count = 0;
    std::size_t capacity = 0;
    std::size_t alignment = alignof(std::max_align_t);
  };

  OptionalComponentContainer() = default;

  template <class T>
  void check_type() const {
    if (!value_type || *value_type != typeid(T)) {
      throw std::logic_error("OptionalComponentContainer: accessed with another value type");
    }
  }

  static void release(UntypedValues& v) noexcept {
    if (v.data) ::operator delete(v.data, std::align_val_t(v.alignment));
    v.data = nullptr;
    v.capacity = 0;
  }

  // Makes room for at least min_capacity values; the values move to the new block.
  template <class T>
  static void reserve(UntypedValues& v, std::size_t min_capacity) {
    if (min_capacity <= v.capacity) return;
    constexpr std::size_t max_count = static_cast<std::size_t>(-1) / sizeof(T);
    if (min_capacity > max_count) throw std::length_error("OptionalComponentContainer too long");
    std::size_t capacity = std::max<std::size_t>(min_capacity, 4);
    if (v.capacity <= max_count / 2) capacity = std::max(capacity, 2 * v.capacity);
    T* fresh = static_cast<T*>(::operator new(capacity * sizeof(T), std::align_val_t(alignof(T))));
    T* old = static_cast<T*>(v.data);
    try {
      if constexpr (std::is_nothrow_move_constructible_v<T> || !std::is_copy_constructible_v<T>) {
        std::uninitialized_move(old, old + v.count, fresh);
      } else {
        std::uninitialized_copy(old, old + v.count, fresh);
      }
    } catch (...) {
      ::operator delete(fresh, std::align_val_t(alignof(T)));
      throw;
    }
    std::destroy(old, old + v.count);
    release(v);
    v.data = fresh;
    v.capacity = capacity;
  }

  UntypedValues values;

 public:
  std::vector<std::vector<bool>> flags;  // flag columns, each one bit per value

 private:
  const std::type_info* value_type = nullptr;
};

template <class T>
OptionalComponentContainer OptionalComponentContainer::create() {
  static_assert(std::is_same_v<T, std::remove_cvref_t<T>>, "component types are plain types");
  static_assert(std::is_default_constructible_v<T>, "values are value-initialised on resize");
  OptionalComponentContainer c;
  c.value_type = &typeid(T);
  c.values.alignment = alignof(T);
  c.resize = [](OptionalComponentContainer* self, std::size_t n) {
    UntypedValues& v = self->values;
    if (n < v.count) {
      T* d = static_cast<T*>(v.data);
      while (v.count > n) std::destroy_at(d + --v.count);
    } else if (n > v.count) {
      reserve<T>(v, n);
      T* d = static_cast<T*>(v.data);
      std::size_t i = v.count;
      try {
        for (; i < n; ++i) ::new (static_cast<void*>(d + i)) T();
      } catch (...) {
        std::destroy(d + v.count, d + i);
        throw;
      }
      v.count = n;
    }
    for (auto& column : self->flags) column.resize(n, false);
  };
  c.swap = [](OptionalComponentContainer* self, std::size_t a, std::size_t b) {
    UntypedValues& v = self->values;
    if (a >= v.count || b >= v.count) throw std::out_of_range("invalid vector subscript");
    if (a == b) return;
    T* d = static_cast<T*>(v.data);
    T temporary(std::move(d[a]));
    d[a] = std::move(d[b]);
    d[b] = std::move(temporary);
    for (auto& column : self->flags) {
      const bool bit = column[a];
      column[a] = column[b];
      column[b] = bit;
    }
  };
  c.size = [](const OptionalComponentContainer* self) { return self->values.count; };
  return c;
}

template <class T>
T& OptionalComponentContainer::append(T value) {
  check_type<T>();
  for (auto& column : flags) column.reserve(values.count + 1);
  reserve<T>(values, values.count + 1);
  T* slot = static_cast<T*>(values.data) + values.count;
  ::new (static_cast<void*>(slot)) T(std::move(value));
  ++values.count;
  for (auto& column : flags) column.push_back(false);
  return *slot;
}

// The storage of one optional component type in a store.
struct OptionalComponentStorage {
  HashMapper mapper;
  OptionalComponentContainer container;
};

// Empties the storage: no mappings, no values, exactly one (empty) flag column.
inline void clear(OptionalComponentStorage& storage) {
  storage.mapper.clear();
  OptionalComponentContainer& c = storage.container;
  c.flags.clear();
  c.resize(&c, 0);
  c.flags.emplace_back();  // the column of unused values
}

}  // namespace detail

// Adds a value of T for the entity: the value is appended and mapped to the entity. An
// entity that already has a value of T keeps it; the new value is then dropped.
// Returns the entity's value.
template <class T>
T& add_component(detail::OptionalComponentStorage& storage, std::int32_t entity, T value) {
  detail::OptionalComponentContainer& c = storage.container;
  const std::int32_t existing = storage.mapper.lookup(entity);
  if (existing >= 0) return c.data<T>()[existing];
  if (c.value_count() >= static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
    throw std::length_error("optional component storage is full");
  }
  const auto index = static_cast<std::int32_t>(c.value_count());
  T& stored = c.append<T>(std::move(value));
  storage.mapper.add(entity, index);
  return stored;
}

// The entity's value of T, or null when it has none.
template <class T>
T* component(detail::OptionalComponentStorage& storage, std::int32_t entity) {
  const std::int32_t index = storage.mapper.lookup(entity);
  return index < 0 ? nullptr : storage.container.data<T>() + index;
}
template <class T>
const T* component(const detail::OptionalComponentStorage& storage, std::int32_t entity) {
  const std::int32_t index = storage.mapper.lookup(entity);
  return index < 0 ? nullptr : storage.container.data<T>() + index;
}

// Unmaps the entity's value; a value that no other entity uses is marked unused in the first
// flag column. Does nothing when the entity has no value.
inline void remove_component(detail::OptionalComponentStorage& storage, std::int32_t entity) {
  const std::int32_t index = storage.mapper.lookup(entity);
  if (index < 0) return;
  auto& flags = storage.container.flags;
  if (storage.mapper.reverse_lookup(index).size() < 2 && !flags.empty()) {
    flags.front()[static_cast<std::size_t>(index)] = true;
  }
  storage.mapper.remove(entity, index);
}

}  // namespace KestUtil
