/*
 * Filters the design rules of a board file down to enabled clearance rules between different nets
 * and sorts them into one prioritised table per layer class. Each rule's two scope expressions are
 * parsed into net and layer classes, which select the table and the kind of entry. Rules for
 * everything are held back until the other rules have been read, then given to each table. Finally
 * the table without a layer class is folded into the named ones, or returned alone under a general
 * name.
 */
#include "KestECAD/src/RuleSets/PcbDocClearanceRules.h"

#include <algorithm>
#include <stdexcept>

#include "KestECAD/src/PcbDoc/PcbDocImport.h"
#include "foundation/fileformats/NumberParse.h"
#include "foundation/text/TextUtils.h"

namespace KestECAD {

namespace {

constexpr double rule_mm_per_mil = 0.0254;

[[noreturn]] void fail_rule(const std::string& what, const PcbDocRecord& record) {
  throw std::runtime_error(what + " in line " + std::to_string(record.line));
}

// An absent field counts as not equal.
bool equals_ignoring_case(const std::optional<std::wstring>& text, const wchar_t* word) {
  return text && KestUtil::equals(*text, word, false);
}

// Matches the literal (ASCII letters in any case) at the position and moves past it.
bool take_literal(const std::wstring& text, std::size_t& at, const std::wstring& literal) {
  // The position must not exceed the text length, or the unsigned subtraction would wrap. On a
  // mismatch it stays where it was.
  if (text.size() - at < literal.size() ||
      !KestUtil::equals(text.substr(at, literal.size()), literal, false))
    return false;
  at += literal.size();
  return true;
}

// "'<name>')": a name of at least one character without apostrophes.
bool take_quoted_name(const std::wstring& text, std::size_t& at, std::wstring& name) {
  // Example: "'Power')" read from position 0 gives the name Power and position 8. After a failure
  // the position may already have moved, so the caller has to give up the whole text.
  if (!take_literal(text, at, L"'")) return false;
  const std::size_t end = text.find(L'\'', at);
  if (end == std::wstring::npos || end == at) return false;
  name = text.substr(at, end - at);
  at = end + 1;
  return take_literal(text, at, L")");
}

}  // namespace

std::optional<PcbDocRuleScope> parse_pcb_doc_rule_scope(const PcbDocRecord& record,
                                                        const std::wstring& key) {
  // Whole-value matches of ^INNETCLASS\('([^']+)'\)$ and of
  // ^INNETCLASS\('([^']+)'\) AND INLAYERCLASS\('([^']+)'\)$, letters in any case, read
  // without a regular-expression engine so that no length of value can exhaust the stack.
  const std::optional<std::wstring> text = record.text(key);
  if (!text) return std::nullopt;
  if (KestUtil::equals(*text, L"ALL", false)) return PcbDocRuleScope{L"", true, L""};
  PcbDocRuleScope scope;
  std::size_t at = 0;
  if (!take_literal(*text, at, L"INNETCLASS(") || !take_quoted_name(*text, at, scope.net_class))
    return std::nullopt;
  // The end of the text must be reached here or after the layer class; trailing characters make
  // the scope unrecognised.
  if (at == text->size()) return scope;
  if (!take_literal(*text, at, L" AND INLAYERCLASS(") ||
      !take_quoted_name(*text, at, scope.layer_class) || at != text->size())
    return std::nullopt;
  return scope;
}

std::vector<EcadDistanceRules> read_pcb_doc_clearance_rules(std::unique_ptr<PcbDocImport> import) {
  try {
    // Checked inside the try block so that this message gets the common prefix as well.
    if (!import) throw std::runtime_error("file does not exist");
    std::unique_ptr<PcbDocRecords> records = read_pcb_doc_records(*import, {L"DXPRule"});
    import.reset();

    std::vector<EcadDistanceRules> tables;
    std::optional<EcadRuleDistance> pending_default;
    // Gives the loop an empty list to run over when the file has no such records.
    static const std::vector<PcbDocRecord> no_rules;
    const std::vector<PcbDocRecord>* rules = records->records_of(L"DXPRule");
    for (const PcbDocRecord& record : rules ? *rules : no_rules) {
      // Rules of other kinds are skipped before any field is demanded, so they may lack GAP or
      // PRIORITY without failing the import.
      if (!equals_ignoring_case(record.text(L"RULEKIND"), L"CLEARANCE")) continue;
      if (!equals_ignoring_case(record.text(L"NETSCOPE"), L"DIFFERENTNETS")) continue;
      const std::optional<std::wstring> enabled = record.text(L"ENABLED");
      if (!enabled) fail_rule("missing ENABLED", record);
      // Only FALSE switches a rule off; any other text counts as enabled.
      if (KestUtil::equals(*enabled, L"FALSE", false)) continue;
      const std::optional<double> gap = record.mils(L"GAP");
      if (!gap) fail_rule("missing GAP", record);
      const std::optional<double> generic = record.mils(L"GENERICCLEARANCE");
      if (!generic || *generic != *gap) fail_rule("missing or unknown GENERICCLEARANCE", record);
      const std::optional<std::wstring> priority_text = record.text(L"PRIORITY");
      const std::optional<std::uint32_t> priority =
          priority_text ? KestUtil::string_to_unsigned(*priority_text) : std::nullopt;
      if (!priority) fail_rule("missing PRIORITY", record);
      if (record.text(L"LAYERKIND") != L"SameLayer") fail_rule("missing or unknown LAYERKIND", record);
      const std::optional<PcbDocRuleScope> first = parse_pcb_doc_rule_scope(record, L"SCOPE1EXPRESSION");
      const std::optional<PcbDocRuleScope> second = parse_pcb_doc_rule_scope(record, L"SCOPE2EXPRESSION");
      // A scope in another form drops the rule silently, but only after its required fields have
      // been checked.
      if (!first || !second) continue;

      // Example: a gap of 10 mil is stored as 0.254 mm.
      const EcadRuleDistance value{*gap * rule_mm_per_mil, *priority};
      if (first->all && second->all) {
        // The set of tables is not known until the last record, so the general rules are merged on
        // their own first.
        if (pending_default) {
          pending_default->merge(value);
        } else {
          pending_default = value;
        }
        continue;
      }
      std::wstring layer_class;
      // A side that covers everything names no layer class, so the other side alone decides. Two
      // named sides must agree, with one lacking a layer class and the other having one counted as
      // a conflict.
      if (first->all) {
        layer_class = second->layer_class;
      } else if (second->all) {
        layer_class = first->layer_class;
      } else {
        if (!KestUtil::equals(first->layer_class, second->layer_class, false))
          fail_rule("ambiguous layer class in expression", record);
        layer_class = first->layer_class;
      }
      auto table = std::find_if(tables.begin(), tables.end(),
                                [&](const EcadDistanceRules& t) { return t.name() == layer_class; });
      if (table == tables.end()) {
        tables.emplace_back(layer_class, true);
        // emplace_back can move the elements, so the iterator is taken anew.
        table = tables.end() - 1;
      }
      if (second->all) {
        table->add_class_distance(first->net_class, value);
      } else if (first->all) {
        table->add_class_distance(second->net_class, value);
      } else {
        table->add_class_pair_distance(first->net_class, second->net_class, value);
      }
    }

    if (pending_default) {
      // With general rules only, a single unnamed table is created to carry the default.
      if (tables.empty()) tables.emplace_back(L"", true);
      for (EcadDistanceRules& table : tables) table.set_default_distance(*pending_default);
    }
    if (tables.size() == 1) {
      if (tables.front().name().empty()) tables.front().set_name(L"All Layers");
    } else if (tables.size() > 1) {
      const auto unnamed = std::find_if(tables.begin(), tables.end(),
                                        [](const EcadDistanceRules& t) { return t.name().empty(); });
      if (unnamed != tables.end()) {
        // Named tables take from the unnamed one only what they lack: with HV 0.5 and LV 0.2
        // unnamed and HV 0.3 in a named table, that table ends with HV 0.3 and LV 0.2. The erase
        // waits until after the loop because it shifts the elements.
        for (auto t = tables.begin(); t != tables.end(); ++t) {
          if (t != unnamed) t->fill_missing_from(*unnamed);
        }
        tables.erase(unnamed);
      }
    }
    return tables;
  } catch (const std::runtime_error& e) {
    throw std::runtime_error(std::string("Failed to parse Altium PcbDoc file: ") + e.what());
  }
}

}  // namespace KestECAD
