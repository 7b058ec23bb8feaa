#pragma once
// Reads one ODB++ job directory: the job-wide files, the chosen step with the steps it
// repeats, and the matrix layers in those steps.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "KestECAD/src/OdbImport/OdbFactory.h"
#include "foundation/fileformats/DirectoryIterator.h"

namespace KestECAD {

using StepCallback = std::function<std::optional<std::uint32_t>(OdbImportOptions&)>;

// Sets the PCB name and, when there is not exactly one step, asks the callback. An answer
// outside the offered names counts as no answer.
void choose_step(const StepCallback& callback, OdbJob& job, OdbImportOptions& options);

// The chosen step and the steps its own STEP-REPEAT records name.
std::set<std::uint32_t> referenced_steps(const std::vector<OdbStep>& steps, std::uint32_t chosen);

// (step index, chosen) for the chosen step first, then the steps it repeats.
std::vector<std::pair<std::uint32_t, bool>> steps_for_layers(const OdbJob& job, const OdbImportOptions& options);

bool is_unsupported_component_layer(const OdbLayer& layer);

class Selector {
 public:
  virtual ~Selector() = default;
  virtual void select() = 0;
};

class StepSelector final : public Selector {
 public:
  StepSelector(OdbFactory& factory, OdbJob& job, OdbImportOptions& options)
      : m_factory(factory), m_job(job), m_options(options) {}
  void select() override;

 private:
  void read_header(OdbStep& step);

  OdbFactory& m_factory;
  OdbJob& m_job;
  OdbImportOptions& m_options;
};

class LayerSelector final : public Selector {
 public:
  LayerSelector(OdbFactory& factory, OdbJob& job, OdbImportOptions& options)
      : m_factory(factory), m_job(job), m_options(options) {}
  void select() override;

 private:
  void read_step_layer(OdbLayer& layer, OdbStepLayer& entry);

  OdbFactory& m_factory;
  OdbJob& m_job;
  OdbImportOptions& m_options;
};

class OdbParser {
 public:
  OdbParser(std::unique_ptr<OdbFactory>&& factory, std::unique_ptr<KestUtil::DirectoryIterator>&& directories,
            StepCallback&& step_callback)
      : m_factory(std::move(factory)),
        m_directories(std::move(directories)),
        m_step_callback(std::move(step_callback)) {}
  OdbParser(const OdbParser&) = delete;
  OdbParser& operator=(const OdbParser&) = delete;

  // A failed parse returns a job whose error text is set.
  OdbParseResult parse(const std::wstring& path);

 private:
  void read_fonts(OdbJob& job);
  void read_symbols(OdbJob& job);

  std::unique_ptr<OdbFactory> m_factory;
  std::unique_ptr<KestUtil::DirectoryIterator> m_directories;
  StepCallback m_step_callback;
};

}  // namespace KestECAD
