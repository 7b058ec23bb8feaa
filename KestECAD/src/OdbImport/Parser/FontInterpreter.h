#pragma once
// Reads one stroke font of the job's "/fonts" directory into a new font of the job.

#include "KestECAD/src/OdbImport/Parser/Interpreter.h"

namespace KestECAD {

class FontInterpreter final : public LineRecordInterpreter {
 public:
  FontInterpreter(OdbJob* result, std::wstring relative_path,
                  std::unique_ptr<FileParser<LineRecordFile>> parser)
      : LineRecordInterpreter(result, std::move(relative_path), std::move(parser)) {}

 protected:
  void do_interpret() override;

 private:
  void add_header_section(LineRecordKeyChecker& checker);
  void add_character_section(LineRecordKeyChecker& checker);
  OdbFont& font() { return m_result->fonts.back(); }

  std::int32_t m_current_character = -1;
};

}  // namespace KestECAD
