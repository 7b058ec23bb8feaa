#pragma once
// Table-driven checks of parsed ODB++ files: keys of structured text, tags, field counts
// and record order of line records. Handlers run while the checker walks the file.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "KestECAD/src/OdbImport/Parser/OdbFiles.h"

namespace KestECAD {

using StructuredHandler = std::function<void(const StructuredExpression&)>;
using LineRecordHandler = std::function<void(const LineRecord&)>;

class StructuredTextKeyChecker {
 public:
  void add_required_key(const std::wstring& key, StructuredHandler handler);
  void add_optional_key(const std::wstring& key, StructuredHandler handler);
  void set_unknown_key_handler(StructuredHandler handler);

  void check_expression(const StructuredExpression& expression);
  void check_required_keys();
  void validate_file(const StructuredTextFile& file, bool skip_named_records);
  void validate_record(const StructuredRecord& record);

 private:
  struct Entry {
    StructuredHandler handler;
    bool required = false;
    bool seen = false;
  };
  void add_key(const std::wstring& key, StructuredHandler handler, bool required);

  std::map<std::wstring, Entry> m_keys;
  StructuredHandler m_unknown_key_handler;
};

enum class RecordOccurrence : std::int32_t {
  Optional = 0,    // at most once
  Required = 1,    // exactly once
  Repeatable = 2,  // any number
  Terminator = 3,  // exactly once, and the last record of its section
};

// Field counts include the tag.
struct FieldCountRange {
  std::uint64_t minimum = 0;
  std::uint64_t maximum = 0;

  static FieldCountRange between(std::uint64_t minimum, std::uint64_t maximum) {
    return {minimum, maximum};
  }
  static FieldCountRange exactly(std::uint64_t count) { return {count, count}; }
};

class LineRecordSection {
 public:
  // A tag ending in "*" matches every tag that begins with the text before it.
  void add_record(const std::wstring& tag, FieldCountRange fields, RecordOccurrence occurrence,
                  LineRecordHandler handler);
  // As add_record; the tag opens the returned child section.
  LineRecordSection& add_subsection(const std::wstring& tag, FieldCountRange fields,
                                    RecordOccurrence occurrence, LineRecordHandler handler);

  bool accept(const LineRecord& record);
  bool is_complete();
  void reset();

 private:
  struct TagEntry {
    FieldCountRange fields;
    RecordOccurrence occurrence = RecordOccurrence::Optional;
    bool seen = false;
    LineRecordHandler handler;
    std::optional<size_t> child;
  };
  void register_tag(const std::wstring& tag, TagEntry entry);
  void check_record(TagEntry& entry, const LineRecord& record);
  void close_child();

  std::map<std::wstring, TagEntry> m_exact_tags;
  std::vector<std::pair<std::wstring, TagEntry>> m_prefix_tags;
  std::vector<std::unique_ptr<LineRecordSection>> m_children;
  std::optional<size_t> m_open_child;
  RecordOccurrence m_last_occurrence = RecordOccurrence::Optional;
  bool m_has_terminator = false;
};

class LineRecordKeyChecker {
 public:
  LineRecordSection& add_section();
  // Every record must be accepted by the current section or a later one, in order.
  void validate_file(const LineRecordFile& file);

 private:
  void reset_all();
  std::vector<std::unique_ptr<LineRecordSection>> m_sections;
};

}  // namespace KestECAD
