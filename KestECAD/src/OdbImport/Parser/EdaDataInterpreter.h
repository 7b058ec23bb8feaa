#pragma once
// Reads a step's eda/data file: header, layer list, nets with subnets and feature ids,
// packages with pins and outlines, feature groups.

#include <functional>

#include "KestECAD/src/OdbImport/Parser/Interpreter.h"

namespace KestECAD {

class EdaDataInterpreter final : public LineRecordInterpreter {
 public:
  EdaDataInterpreter(EdaData* target, OdbJob* result, std::wstring relative_path,
                     std::unique_ptr<FileParser<LineRecordFile>> parser)
      : LineRecordInterpreter(result, std::move(relative_path), std::move(parser)),
        m_target(target) {}

 protected:
  void do_interpret() override;

 private:
  using OutlineGetter = std::function<std::vector<FeaturesSurface>&()>;

  void add_header_and_global_section(LineRecordKeyChecker& checker);
  void add_net_attribute_lookup_table_name_section(LineRecordKeyChecker& checker);
  void add_net_attribute_lookup_table_text_string_section(LineRecordKeyChecker& checker);
  void add_electrical_nets_section(LineRecordKeyChecker& checker);
  void add_package_and_pin_section(LineRecordKeyChecker& checker);
  void add_feature_group_section(LineRecordKeyChecker& checker);
  void fill_outline_section(LineRecordSection& section, OutlineGetter outlines);
  void fill_outline_section_package(LineRecordSection& section);
  void fill_outline_section_pin(LineRecordSection& section);
  void warn_pins_without_outline() const;

  void read_net(const LineRecord& record);
  void read_subnet(const LineRecord& record);
  void read_package(const LineRecord& record);
  void read_pin(const LineRecord& record);

  EdaData* m_target;
};

// The "PRP" record of an eda/data file: the value must be quoted and is stored unquoted.
OdbProperty read_eda_property(const LineRecord& record);
EdaFeatureId read_eda_feature_id(const LineRecord& record);

}  // namespace KestECAD
