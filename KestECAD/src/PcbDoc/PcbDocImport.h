#pragma once
// Reads an Altium PcbDoc file in its ASCII representation as generic records: the
// assignments of each record of the wanted kinds, grouped by kind.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace KestECAD {

struct PcbDocRecord {
  std::int32_t line = 0;  // 1-based line on which the record starts
  std::unordered_map<std::wstring, std::wstring> fields;  // keys and values as written

  std::optional<std::wstring> field(const std::wstring& key) const;
  // The value trimmed.
  std::optional<std::wstring> text(const std::wstring& key) const;
  // A length written as a number directly followed by "mil" in any case; finite only.
  std::optional<double> mils(const std::wstring& key) const;
};

struct PcbDocRecords {
  std::unordered_map<std::wstring, std::vector<PcbDocRecord>> by_kind;

  // Null when the file held no record of the kind.
  const std::vector<PcbDocRecord>* records_of(const std::wstring& kind) const;
};

class PcbDocImport {
 public:
  virtual ~PcbDocImport() = default;
  // The records of the kinds asked for (every kind for an empty set). Throws
  // std::runtime_error "file does not exist" and KestUtil::FileInputException for a file
  // that cannot be opened or read, that is not ASCII, or that is ill-formed.
  virtual std::unique_ptr<PcbDocRecords> read(const std::unordered_set<std::wstring>& kinds) = 0;
};

// Does not touch the file system.
std::unique_ptr<PcbDocImport> make_pcb_doc_import(std::wstring path);

// Reads through the import object; its FileInputException becomes a std::runtime_error with
// the same text.
std::unique_ptr<PcbDocRecords> read_pcb_doc_records(PcbDocImport& import,
                                                    const std::unordered_set<std::wstring>& kinds);

}  // namespace KestECAD
