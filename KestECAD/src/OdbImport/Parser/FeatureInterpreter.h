#pragma once
// Reads a features file (of a layer or a user symbol) or a profile into a Features record.

#include "KestECAD/src/OdbImport/Parser/Features.h"
#include "KestECAD/src/OdbImport/Parser/Interpreter.h"

namespace KestECAD {

struct FeatureOrientation {
  double rotation = 0.0;  // radians
  bool mirror = false;
  size_t next_field = 0;
};

// The orientation definition at field i: a code 0..9, and for 8 and 9 a free angle in
// degrees in the next field (from version 7.0 on).
FeatureOrientation read_orientation(const LineRecord& record, size_t i, const OdbVersion& version);

class FeatureInterpreter final : public LineRecordInterpreter {
 public:
  enum Mode : std::int32_t { FeaturesFile = 0, ProfileFile = 1 };

  FeatureInterpreter(Features* target, Mode mode, OdbJob* result, std::wstring relative_path,
                     std::unique_ptr<FileParser<LineRecordFile>> parser)
      : LineRecordInterpreter(result, std::move(relative_path), std::move(parser)),
        m_target(target),
        m_mode(mode) {}

 protected:
  void do_interpret() override;

 private:
  void add_header_section(LineRecordKeyChecker& checker);
  void add_symbol_name_section(LineRecordKeyChecker& checker);
  void add_attribute_lookup_table_name_section(LineRecordKeyChecker& checker);
  void add_attribute_lookup_table_string_section(LineRecordKeyChecker& checker);
  void add_features_section(LineRecordKeyChecker& checker);

  void read_symbol_name(const LineRecord& record);
  void add_attribute_name(const LineRecord& record);
  void add_attribute_text(const LineRecord& record);
  void read_line(const LineRecord& record);
  void read_pad(const LineRecord& record);
  void read_arc(const LineRecord& record);
  void read_text(const LineRecord& record);
  void read_surface(const LineRecord& record);

  std::int32_t read_symbol(const LineRecord& record, size_t field);
  FeaturesSurface& current_surface();

  Features* m_target;
  Mode m_mode;
};

}  // namespace KestECAD
