#pragma once
// Clearance rules ("DXPRule" records) of an ASCII PcbDoc file as prioritised rule tables,
// one per layer class.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "KestECAD/src/RuleSets/EcadRuleModel.h"

namespace KestECAD {

class PcbDocImport;
struct PcbDocRecord;

struct PcbDocRuleScope {
  std::wstring net_class;  // empty for "all"
  bool all = false;
  std::wstring layer_class;  // empty when the scope names none
};

// Takes ownership of the import object and releases it before returning or throwing. Every
// failure is "Failed to parse Altium PcbDoc file: <reason>".
std::vector<EcadDistanceRules> read_pcb_doc_clearance_rules(std::unique_ptr<PcbDocImport> import);

// "ALL", "InNetClass('<net class>')" or "InNetClass('<net class>') and
// InLayerClass('<layer class>')", letters in any case; nothing for anything else.
std::optional<PcbDocRuleScope> parse_pcb_doc_rule_scope(const PcbDocRecord& record,
                                                        const std::wstring& key);

}  // namespace KestECAD
