#pragma once
// Parsed ODB++ files: structured text (KEY=VALUE lines, some in named blocks) and line
// records (blank-separated fields, the first being the tag).

#include <cstdint>
#include <string>
#include <vector>

namespace KestECAD {

struct StructuredExpression {
  std::int32_t line = 0;
  std::wstring key;
  std::wstring value;
};

struct StructuredRecord {
  std::int32_t line = 0;
  std::wstring name;  // empty for an unnamed record
  std::vector<StructuredExpression> expressions;

  bool has_name() const { return !name.empty(); }
  void require_unnamed() const;
  void require_named() const;
};

struct StructuredTextFile {
  std::vector<StructuredRecord> records;
};

struct LineRecord {
  std::int32_t line = 0;
  std::vector<std::wstring> fields;  // at least one; fields[0] is the tag
};

struct LineRecordFile {
  std::vector<LineRecord> records;
};

}  // namespace KestECAD
