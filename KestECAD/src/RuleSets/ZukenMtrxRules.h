#pragma once
// Reads a Zuken clearance matrix file (.mtx, .mtrx) into one rule table per clearance
// section, and names the sections dropped for an invalid distance.

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "KestECAD/src/RuleSets/EcadRuleModel.h"

namespace KestUtil {
class FileIO;
}

namespace KestECAD::ZukenMtrx {

struct ZukenRuleSets {
  std::vector<EcadDistanceRules> rule_sets;  // in file order, without priorities
  std::vector<std::wstring> skipped_sections;
};

// Takes ownership of the file reader and releases it before returning or throwing. A syntax
// error is a KestUtil::FileInputException "error in line <n>".
ZukenRuleSets read_zuken_rules(std::unique_ptr<KestUtil::FileIO> file);

class ZukenMtrxParser {
 public:
  // One kind of entry: a first handler that applies stores it.
  class DistanceEntryHandler {
   public:
    virtual ~DistanceEntryHandler() = default;
    virtual bool applies_to(const std::wstring& source, const std::wstring& target) const = 0;
    virtual void handle(EcadDistanceRules& rules, const std::wstring& source,
                        const std::wstring& target, double distance) const = 0;
  };

  ZukenMtrxParser();
  ~ZukenMtrxParser();

  ZukenRuleSets parse(std::wistream& in);

 private:
  enum class State { Outside, Clearance, Ignored };

  bool next_line(std::wistream& in);
  [[noreturn]] void fail() const;
  void read_section_header();
  void read_entry(std::wistream& in);
  void drop_section(std::wistream& in);

  std::uint32_t m_line_count = 0;
  std::wstring m_line;
  State m_state = State::Outside;
  std::vector<EcadDistanceRules> m_rule_sets;
  std::vector<std::wstring> m_skipped;
  std::vector<std::unique_ptr<DistanceEntryHandler>> m_handlers;
};

}  // namespace KestECAD::ZukenMtrx
