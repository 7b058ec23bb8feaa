#pragma once
// Reads "/matrix/matrix": one step per STEP record and one layer per LAYER record.

#include <set>

#include "KestECAD/src/OdbImport/Parser/Interpreter.h"

namespace KestECAD {

class MatrixInterpreter final : public StructuredTextInterpreter {
 public:
  MatrixInterpreter(OdbJob* result, std::unique_ptr<FileParser<StructuredTextFile>> parser)
      : StructuredTextInterpreter(result, L"/matrix/matrix", std::move(parser)) {}

 protected:
  void do_interpret() override;

 private:
  void handle_step(const StructuredRecord& record);
  void handle_layer(const StructuredRecord& record);

  std::set<std::uint32_t> m_columns;
  std::set<std::uint32_t> m_rows;
  std::set<std::wstring> m_step_names;
  std::set<std::wstring> m_layer_names;
};

}  // namespace KestECAD
