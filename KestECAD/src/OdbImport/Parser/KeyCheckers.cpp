/*
 * Walks a parsed file against registered tables, runs handlers as it goes and throws at the first
 * breach. Structured text uses one table of keys. Line records pass through an ordered list of
 * sections, which may nest: a record is offered to the open child first, then to its parent, then
 * to the next top-level section, and a section is left only once it is complete. Handlers run
 * before the whole file has been checked, so a later failure leaves their earlier writes in place.
 */
#include "KestECAD/src/OdbImport/Parser/KeyCheckers.h"

#include "KestECAD/src/OdbImport/OdbImportExceptionRelease.h"
#include "foundation/text/TextUtils.h"

namespace KestECAD {

// ---------------------------------------------------------------------------------------
// Structured text

void StructuredTextKeyChecker::add_key(const std::wstring& key, StructuredHandler handler,
                                       bool required) {
  // Keys are stored in upper case and looked up the same way, so units and UNITS are one key;
  // registering it twice throws.
  auto [it, inserted] =
      m_keys.emplace(KestUtil::to_upper(key), Entry{std::move(handler), required, false});
  if (!inserted) throw OdbImportExceptionRelease(KEST_ODB_SITE);
}

void StructuredTextKeyChecker::add_required_key(const std::wstring& key, StructuredHandler handler) {
  add_key(key, std::move(handler), true);
}

void StructuredTextKeyChecker::add_optional_key(const std::wstring& key, StructuredHandler handler) {
  add_key(key, std::move(handler), false);
}

void StructuredTextKeyChecker::set_unknown_key_handler(StructuredHandler handler) {
  m_unknown_key_handler = std::move(handler);
}

void StructuredTextKeyChecker::check_expression(const StructuredExpression& expression) {
  auto it = m_keys.find(KestUtil::to_upper(expression.key));
  if (it == m_keys.end()) {
    if (!m_unknown_key_handler) throw OdbImportExceptionRelease(KEST_ODB_SITE, expression.line);
    m_unknown_key_handler(expression);
    return;
  }
  Entry& entry = it->second;
  // The seen flags are not cleared in this class, so another file or record needs a new checker.
  if (entry.seen) throw OdbImportExceptionRelease(KEST_ODB_SITE, expression.line);
  entry.seen = true;
  // An empty optional value counts as seen but skips its handler; an empty required value still
  // reaches the handler, which decides.
  if (expression.value.empty() && !entry.required) return;
  if (entry.handler) entry.handler(expression);
}

void StructuredTextKeyChecker::check_required_keys() {
  for (const auto& [key, entry] : m_keys)
    if (entry.required && !entry.seen) throw OdbImportExceptionRelease(KEST_ODB_SITE);
}

void StructuredTextKeyChecker::validate_file(const StructuredTextFile& file,
                                             bool skip_named_records) {
  for (const auto& record : file.records) {
    if (record.has_name()) {
      if (skip_named_records) continue;
      record.require_unnamed();
    }
    for (const auto& expression : record.expressions) check_expression(expression);
  }
  check_required_keys();
}

void StructuredTextKeyChecker::validate_record(const StructuredRecord& record) {
  for (const auto& expression : record.expressions) check_expression(expression);
  // A missing key has no line of its own, so the record's line is filled in. Bad expressions throw
  // outside this block and keep their own line.
  try {
    check_required_keys();
  } catch (OdbImportExceptionRelease& e) {
    e.set_line(record.line);
    throw;
  }
}

// ---------------------------------------------------------------------------------------
// Line records

void LineRecordSection::register_tag(const std::wstring& tag, TagEntry entry) {
  if (entry.occurrence == RecordOccurrence::Terminator) m_has_terminator = true;
  // The star is cut off: AB* is stored as AB and matches AB, AB1 and ABC, while a lone star
  // matches every tag. A vector keeps the order of registration, in which accept tries the
  // prefixes once no exact tag has matched.
  if (!tag.empty() && tag.back() == L'*') {
    m_prefix_tags.emplace_back(tag.substr(0, tag.size() - 1), std::move(entry));
    return;
  }
  m_exact_tags.emplace(tag, std::move(entry));
}

void LineRecordSection::add_record(const std::wstring& tag, FieldCountRange fields,
                                   RecordOccurrence occurrence, LineRecordHandler handler) {
  register_tag(tag, TagEntry{fields, occurrence, false, std::move(handler), std::nullopt});
}

LineRecordSection& LineRecordSection::add_subsection(const std::wstring& tag,
                                                     FieldCountRange fields,
                                                     RecordOccurrence occurrence,
                                                     LineRecordHandler handler) {
  register_tag(tag, TagEntry{fields, occurrence, false, std::move(handler), m_children.size()});
  m_children.push_back(std::make_unique<LineRecordSection>());
  return *m_children.back();
}

void LineRecordSection::close_child() {
  if (!m_open_child) return;
  // Clearing the child's flags lets a repeatable tag open it again with nothing marked as seen.
  m_children[*m_open_child]->reset();
  m_open_child.reset();
}

void LineRecordSection::check_record(TagEntry& entry, const LineRecord& record) {
  m_open_child = entry.child;
  m_last_occurrence = entry.occurrence;
  const std::uint64_t count = record.fields.size();
  // The tag counts as a field: exactly(3) takes a tag with two values, not a tag with three.
  if (count < entry.fields.minimum || count > entry.fields.maximum)
    throw OdbImportExceptionRelease(KEST_ODB_SITE, record.line);
  if (entry.seen && entry.occurrence != RecordOccurrence::Repeatable)
    throw OdbImportExceptionRelease(KEST_ODB_SITE, record.line);
  if (entry.handler) entry.handler(record);
  entry.seen = true;
}

bool LineRecordSection::accept(const LineRecord& record) {
  // The open child has first claim, even on a tag this section knows as well. If it refuses, it
  // must be complete before this section may take the record.
  if (m_open_child) {
    LineRecordSection& child = *m_children[*m_open_child];
    if (child.accept(record)) return true;
    if (!child.is_complete()) throw OdbImportExceptionRelease(KEST_ODB_SITE, record.line);
    close_child();
  }
  const std::wstring& tag = record.fields.front();
  auto it = m_exact_tags.find(tag);
  if (it != m_exact_tags.end()) {
    check_record(it->second, record);
    return true;
  }
  for (auto& [prefix, entry] : m_prefix_tags) {
    if (tag.compare(0, prefix.size(), prefix) == 0 && tag.size() >= prefix.size()) {
      check_record(entry, record);
      return true;
    }
  }
  return false;
}

bool LineRecordSection::is_complete() {
  // Besides answering, this closes the open child, so call it only when the section is being left
  // or the file has ended.
  if (m_open_child) {
    const bool child_complete = m_children[*m_open_child]->is_complete();
    close_child();
    if (!child_complete) return false;
  }
  // accept does not refuse a record that follows the terminator; it is caught here, because the
  // last occurrence is then of another kind.
  if (m_has_terminator && m_last_occurrence != RecordOccurrence::Terminator) return false;
  auto must_be_seen = [](const TagEntry& entry) {
    return (entry.occurrence == RecordOccurrence::Required ||
            entry.occurrence == RecordOccurrence::Terminator) &&
           !entry.seen;
  };
  for (const auto& [tag, entry] : m_exact_tags)
    if (must_be_seen(entry)) return false;
  for (const auto& [tag, entry] : m_prefix_tags)
    if (must_be_seen(entry)) return false;
  return true;
}

void LineRecordSection::reset() {
  for (auto& [tag, entry] : m_exact_tags) entry.seen = false;
  for (auto& [tag, entry] : m_prefix_tags) entry.seen = false;
  for (auto& child : m_children) child->reset();
  m_open_child.reset();
  m_last_occurrence = RecordOccurrence::Optional;
}

LineRecordSection& LineRecordKeyChecker::add_section() {
  m_sections.push_back(std::make_unique<LineRecordSection>());
  return *m_sections.back();
}

void LineRecordKeyChecker::reset_all() {
  for (auto& section : m_sections) section->reset();
}

void LineRecordKeyChecker::validate_file(const LineRecordFile& file) {
  try {
    size_t current = 0;
    for (const auto& record : file.records) {
      if (record.fields.empty() || m_sections.empty())
        throw OdbImportExceptionRelease(KEST_ODB_SITE, record.line);
      // A refused record is offered to the next section. A section with no required tag or
      // terminator is complete without any record, so it can be passed over.
      while (!m_sections[current]->accept(record)) {
        if (!m_sections[current]->is_complete() || current + 1 == m_sections.size())
          throw OdbImportExceptionRelease(KEST_ODB_SITE, record.line);
        ++current;
      }
    }
    const std::int32_t end_line = file.records.empty() ? 1 : file.records.back().line + 1;
    for (size_t k = current; k < m_sections.size(); ++k)
      if (!m_sections[k]->is_complete()) throw OdbImportExceptionRelease(KEST_ODB_SITE, end_line);
  } catch (...) {
    // Flags are cleared on failure as well, so the same checker can take another file.
    reset_all();
    throw;
  }
  reset_all();
}

}  // namespace KestECAD
