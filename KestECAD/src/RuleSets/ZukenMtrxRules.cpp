/*
 * Reads a line-based text of braced sections and builds one rule table without priorities for each
 * clearance section. A small state machine decides whether a line is a section header, an entry or
 * skipped content, and each entry goes to the one handler that fits its pattern of empty and
 * filled class names. A section with an unusable distance is dropped whole and its name reported
 * beside the tables, whereas a malformed line ends the parse with its line number.
 */
#include "KestECAD/src/RuleSets/ZukenMtrxRules.h"

#include <istream>
#include <stdexcept>

#include "KestECAD/src/EcadText/EcadTextSupport.h"
#include "foundation/fileformats/FileIO.h"
#include "foundation/fileformats/FileInputException.h"
#include "foundation/text/TextUtils.h"

namespace KestECAD::ZukenMtrx {

namespace {

using Handler = ZukenMtrxParser::DistanceEntryHandler;
constexpr EcadRuleDistance zuken_value(double distance) { return {distance, no_rule_priority}; }

class SourceTargetDefinedHandler final : public Handler {
 public:
  bool applies_to(const std::wstring& source, const std::wstring& target) const override {
    return !source.empty() && !target.empty();
  }
  void handle(EcadDistanceRules& rules, const std::wstring& source, const std::wstring& target,
              double distance) const override {
    // An entry of a class against itself is left out, so the pair map holds only pairs of
    // different classes.
    if (source != target) rules.add_class_pair_distance(source, target, zuken_value(distance));
  }
};

class SourceTargetUndefinedHandler final : public Handler {
 public:
  bool applies_to(const std::wstring& source, const std::wstring& target) const override {
    return source.empty() && target.empty();
  }
  void handle(EcadDistanceRules& rules, const std::wstring&, const std::wstring&,
              double distance) const override {
    rules.set_default_distance(zuken_value(distance));
  }
};

class SourceDefinedHandler final : public Handler {
 public:
  bool applies_to(const std::wstring& source, const std::wstring& target) const override {
    return !source.empty() && target.empty();
  }
  void handle(EcadDistanceRules& rules, const std::wstring& source, const std::wstring&,
              double distance) const override {
    rules.add_class_distance(source, zuken_value(distance));
  }
};

// Stores under the same key as SourceDefinedHandler does, so 0.2 for a class as source and 0.3 for
// it as target merge to 0.3.
class TargetDefinedHandler final : public Handler {
 public:
  bool applies_to(const std::wstring& source, const std::wstring& target) const override {
    return source.empty() && !target.empty();
  }
  void handle(EcadDistanceRules& rules, const std::wstring&, const std::wstring& target,
              double distance) const override {
    rules.add_class_distance(target, zuken_value(distance));
  }
};

// The length check keeps a single quote mark from counting as both ends, and lets read_entry
// subtract 2 from the size without wrapping.
bool is_quoted(const std::wstring& word) {
  return word.size() >= 2 && word.front() == L'"' && word.back() == L'"';
}

}  // namespace

// The four conditions exclude each other and cover every combination of empty and filled names, so
// the order of the handlers has no effect.
ZukenMtrxParser::ZukenMtrxParser() {
  m_handlers.push_back(std::make_unique<SourceTargetDefinedHandler>());
  m_handlers.push_back(std::make_unique<SourceTargetUndefinedHandler>());
  m_handlers.push_back(std::make_unique<SourceDefinedHandler>());
  m_handlers.push_back(std::make_unique<TargetDefinedHandler>());
}

ZukenMtrxParser::~ZukenMtrxParser() = default;

bool ZukenMtrxParser::next_line(std::wistream& in) {
  if (!std::getline(in, m_line)) return false;
  // Blank lines are counted too, which keeps the number given by fail() in step with the file.
  ++m_line_count;
  m_line = KestUtil::trim(std::move(m_line));
  return true;
}

void ZukenMtrxParser::fail() const { throw KestUtil::FileInputException(m_line_count); }

void ZukenMtrxParser::read_section_header() {
  const std::vector<std::wstring> words = KestUtil::split_words(m_line);
  if (words.size() != 3) fail();
  // Such a line is a setting outside any section; it leaves the state unchanged.
  if (KestUtil::equals(words[0], L"OutMode", false) && words[1] == L":") return;
  if (words[1] == L"3" && words[2] == L"{") {
    // read_entry and drop_section work on the last table, so it must exist before the state
    // changes to Clearance.
    m_rule_sets.emplace_back(words[0], false);
    m_state = State::Clearance;
  } else if (words[1] == L"4" && words[2] == L"{") {
    m_state = State::Ignored;
  } else {
    fail();
  }
}

void ZukenMtrxParser::read_entry(std::wistream& in) {
  const std::vector<std::wstring> words = KestUtil::split_words(m_line);
  if (words.size() != 3 || !is_quoted(words[0]) || !is_quoted(words[1])) fail();
  // Must come before the number is parsed, since this word would otherwise cause the whole section
  // to be dropped.
  if (KestUtil::equals(words[2], L"brdlevel", false)) return;
  const std::optional<double> value = finite_number(words[2], KestUtil::Point);
  if (!value || *value < 0.0) {
    drop_section(in);
    return;
  }
  // Distances above 1000 are capped, not rejected: 2500 becomes 1000.
  const double distance = *value > 1000.0 ? 1000.0 : *value;
  // Without its quotes the word "" becomes an empty name, which the handlers take as no class
  // given.
  const std::wstring source = words[0].substr(1, words[0].size() - 2);
  const std::wstring target = words[1].substr(1, words[1].size() - 2);
  for (const auto& handler : m_handlers) {
    if (handler->applies_to(source, target)) {
      handler->handle(m_rule_sets.back(), source, target, distance);
      break;
    }
  }
}

// Discards the entries read so far as well and consumes lines unchecked up to the closing brace or
// the end of input. parse() does not see that brace, so the state is reset here.
void ZukenMtrxParser::drop_section(std::wistream& in) {
  m_skipped.push_back(m_rule_sets.back().name());
  m_rule_sets.pop_back();
  while (next_line(in)) {
    if (m_line == L"}") break;
  }
  m_state = State::Outside;
}

// Input that ends inside a section is accepted with the entries read up to then. Lines of an
// ignored section are passed over until its closing brace.
ZukenRuleSets ZukenMtrxParser::parse(std::wistream& in) {
  while (next_line(in)) {
    if (m_line.empty()) continue;
    if (m_state == State::Outside) {
      read_section_header();
    } else if (m_line == L"}") {
      m_state = State::Outside;
    } else if (m_state == State::Clearance) {
      read_entry(in);
    }
  }
  return {std::move(m_rule_sets), std::move(m_skipped)};
}

ZukenRuleSets read_zuken_rules(std::unique_ptr<KestUtil::FileIO> file) {
  if (!file) throw std::runtime_error("file does not exist");
  std::wistream& in = file->open();
  // An unreadable file (a folder, no permission) is no empty rule file.
  if (!in.good()) throw std::runtime_error("failed to open file");
  // The stream was obtained from the file object, which is therefore kept until parsing is done.
  ZukenRuleSets result = ZukenMtrxParser().parse(in);
  file.reset();
  return result;
}

}  // namespace KestECAD::ZukenMtrx
