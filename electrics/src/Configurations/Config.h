#pragma once
// A named set of requirement contexts of one domain, with the computation options last used
// with it. A configuration owns its contexts; its uid comes from the process-wide counter.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "electrics/src/Entities/ElectricEntityId.h"
#include "electrics/src/Requirements/Context.h"
#include "electrics/src/Requirements/Uids.h"

namespace KestElectrics {

struct ComputationOptions {
  enum SourceNetScope : std::int32_t { SelectedSource = 0, AllSources = 1 };
  // Bits of the variants word; the panel always sets Base.
  enum Variants : std::int32_t { Base = 1, Clearance = 2, Creepage = 4 };

  SourceNetScope source_net_scope = SelectedSource;
  std::optional<ElectricEntityId> source;
  std::int32_t variants = Base;

  friend bool operator==(const ComputationOptions&, const ComputationOptions&) = default;
};

class Config {
 public:
  explicit Config(std::wstring name);
  // Name and options of `source`, a new uid, and a copy of each of its contexts, in order,
  // each with a new context uid.
  static Config copy_with_new_uids(const Config& source);

  // A plain copy would share uids; copies go through copy_with_new_uids.
  Config(const Config&) = delete;
  Config& operator=(const Config&) = delete;
  // Keeps the uid; the source's uid becomes -1.
  Config(Config&& other) noexcept;
  Config& operator=(Config&& other) noexcept;

  void add_context(Context context);
  Context* find_context(ContextUid uid);
  const Context* find_context(ContextUid uid) const;
  std::vector<Context>& contexts() { return m_contexts; }
  const std::vector<Context>& contexts_const() const { return m_contexts; }
  const std::vector<Context>& contexts() const { return m_contexts; }
  bool has_context_of_type(int type) const;

  const std::wstring& name() const { return m_name; }
  void set_name(std::wstring name) { m_name = std::move(name); }
  ConfigUid uid() const { return m_uid; }
  // Used by loading, which restores the stored uid.
  void set_uid(ConfigUid uid) { m_uid = uid; }

  const std::optional<ComputationOptions>& computation_options() const { return m_options; }
  void set_computation_options(std::optional<ComputationOptions> options) {
    m_options = std::move(options);
  }

 private:
  std::wstring m_name;
  std::vector<Context> m_contexts;
  std::optional<ComputationOptions> m_options;
  ConfigUid m_uid;
};

}  // namespace KestElectrics
