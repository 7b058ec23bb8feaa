#pragma once
// What the creepage factory hands the engine besides the geometry: the user's options, the
// path filter of the GALOP search and the configuration adapter.

#include <optional>
#include <vector>

namespace KestElectrics {

class ElectricNet;
struct ClearancePathRecord;

struct CreepageOptions {
  // The mesh holds a board part (ECAD kind 7) and exactly one assembly.
  bool board_mode = false;
  // "CreepageError": the sampling tolerance in mm.
  double creepage_error = 0.4;
};

// Decides whether a candidate path counts as reached for the GALOP search.
class GalopPathFilter {
 public:
  virtual ~GalopPathFilter() = default;
  virtual bool accepts(const ClearancePathRecord& path) = 0;
};

// Gives the engine the domain's net vector; the remaining queries serve the interface only.
class CreepageConfigurationAdapter {
 public:
  explicit CreepageConfigurationAdapter(const std::vector<ElectricNet>* nets) : m_nets(nets) {}
  virtual ~CreepageConfigurationAdapter() = default;
  CreepageConfigurationAdapter(const CreepageConfigurationAdapter&) = delete;
  CreepageConfigurationAdapter& operator=(const CreepageConfigurationAdapter&) = delete;

  const std::vector<ElectricNet>* nets() const { return m_nets; }

  virtual std::optional<unsigned> query_1() const = 0;
  virtual double query_2() const = 0;
  virtual bool query_3() const = 0;
  virtual double query_4() const = 0;
  virtual double query_5() const = 0;
  virtual void action_6() = 0;
  virtual void action_7() = 0;
  virtual void action_8() = 0;

 private:
  const std::vector<ElectricNet>* m_nets;
};

// The only adapter: trivial answers; the engine never calls them.
class CreepageConfigAdapterDummy final : public CreepageConfigurationAdapter {
 public:
  using CreepageConfigurationAdapter::CreepageConfigurationAdapter;

  std::optional<unsigned> query_1() const override { return std::nullopt; }
  double query_2() const override { return 0.0; }
  bool query_3() const override { return false; }
  double query_4() const override { return 0.0; }
  double query_5() const override { return 0.0; }
  void action_6() override {}
  void action_7() override {}
  void action_8() override {}
};

}  // namespace KestElectrics
