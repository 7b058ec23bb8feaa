#pragma once
// Reads a step's "stephdr": units, datum, origin and the step-and-repeat placements.

#include "KestECAD/src/OdbImport/Parser/Interpreter.h"

namespace KestECAD {

class StepHeaderInterpreter final : public StructuredTextInterpreter {
 public:
  StepHeaderInterpreter(OdbStepHeader* target, OdbJob* result, std::wstring relative_path,
                        std::unique_ptr<FileParser<StructuredTextFile>> parser)
      : StructuredTextInterpreter(result, std::move(relative_path), std::move(parser)),
        m_target(target) {}

 protected:
  void do_interpret() override;

 private:
  void read_step_repeat(const StructuredRecord& record);

  OdbStepHeader* m_target;
};

}  // namespace KestECAD
