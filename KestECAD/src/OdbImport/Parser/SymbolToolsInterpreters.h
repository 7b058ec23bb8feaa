#pragma once
// A user symbol directory (its features file joins the job's symbol table) and the tools
// file of a drill or rout layer.

#include "KestECAD/src/OdbImport/Parser/Interpreter.h"

namespace KestECAD {

class OdbFactory;

class SymbolInterpreter final : public Interpreter {
 public:
  SymbolInterpreter(OdbJob* result, std::wstring relative_path, OdbFactory& factory)
      : m_result(result), m_relative_path(std::move(relative_path)), m_factory(factory) {}

  void interpret() override;

 private:
  OdbJob* m_result;
  std::wstring m_relative_path;
  OdbFactory& m_factory;
};

class ToolsInterpreter final : public StructuredTextInterpreter {
 public:
  ToolsInterpreter(OdbTools* target, OdbJob* result, std::wstring relative_path,
                   std::unique_ptr<FileParser<StructuredTextFile>> parser)
      : StructuredTextInterpreter(result, std::move(relative_path), std::move(parser)),
        m_target(target) {}

 protected:
  void do_interpret() override;

 private:
  void read_global_parameters();
  void read_tool(const StructuredRecord& record);

  OdbTools* m_target;
};

}  // namespace KestECAD
