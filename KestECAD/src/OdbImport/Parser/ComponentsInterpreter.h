#pragma once
// Reads the components file of one components layer in one step.

#include "KestECAD/src/OdbImport/Parser/Interpreter.h"

namespace KestECAD {

class ComponentsInterpreter final : public LineRecordInterpreter {
 public:
  ComponentsInterpreter(LayerComponents* target, OdbJob* result, std::wstring relative_path,
                        std::unique_ptr<FileParser<LineRecordFile>> parser)
      : LineRecordInterpreter(result, std::move(relative_path), std::move(parser)),
        m_target(target) {}

 protected:
  void do_interpret() override;

 private:
  void add_global_parameter_section(LineRecordKeyChecker& checker);
  void add_component_attribute_lookup_table_names(LineRecordKeyChecker& checker);
  void add_component_attribute_lookup_table_strings(LineRecordKeyChecker& checker);
  void add_components_and_bom_section(LineRecordKeyChecker& checker);
  void add_components_section(LineRecordSection& component);

  void read_component(const LineRecord& record);
  void read_property(const LineRecord& record);
  void read_toeprint(const LineRecord& record);

  LayerComponents* m_target;
};

// The "PRP" record of a components file: the value stays as written.
OdbProperty read_components_property(const LineRecord& record);

}  // namespace KestECAD
