/*
 * Reads a stroke font in two passes. do_interpret first appends a font to the job, then registers
 * a handler for each record key and lets the checker run the file through them; a final loop
 * scales the strokes by the sizes from the header. The handlers reach their target as the last
 * font of the job, so no other font may be appended before do_interpret is done.
 * m_current_character links each LINE record to the CHAR record that opened its block.
 */
#include "KestECAD/src/OdbImport/Parser/FontInterpreter.h"

#include "KestECAD/src/OdbImport/Parser/ValueParsers.h"

namespace KestECAD {

void FontInterpreter::do_interpret() {
  OdbFont added;
  added.path = m_relative_path;
  const size_t slash = m_relative_path.find_last_of(L"/\\");
  // Only the part after the last slash of either kind becomes the name: "fonts/abc" gives "abc",
  // and a path without a slash is used whole.
  added.name = slash == std::wstring::npos ? m_relative_path : m_relative_path.substr(slash + 1);
  m_result->fonts.push_back(std::move(added));
  // The header alone needs three records, so a shorter file leaves a font with just its path and
  // name and raises no error.
  if (m_file.records.size() < 3) return;

  LineRecordKeyChecker checker;
  add_header_section(checker);
  add_character_section(checker);
  checker.validate_file(m_file);

  OdbFont& f = font();
  for (auto& strokes : f.characters) {
    for (auto& s : strokes) {
      // Maps coordinates centred on zero to a range starting at zero: with x_size 2, -1 becomes 0
      // and 1 becomes 1. This must run exactly once, after validation; the stroke width is not
      // scaled.
      s.start_x = s.start_x / f.x_size + 0.5;
      s.start_y = s.start_y / f.y_size + 0.5;
      s.end_x = s.end_x / f.x_size + 0.5;
      s.end_y = s.end_y / f.y_size + 0.5;
    }
  }
}

void FontInterpreter::add_header_section(LineRecordKeyChecker& checker) {
  auto& header = checker.add_section();
  // A zero size would divide the stroke coordinates by zero: refused at its record.
  header.add_record(L"XSIZE", FieldCountRange::exactly(2), RecordOccurrence::Required,
                    [this](const LineRecord& r) {
                      // The field count includes the key, so exactly(2) guarantees that fields[1]
                      // exists.
                      font().x_size = require_value(parse_double(r.fields[1]), KEST_ODB_SITE, r.line);
                      require(font().x_size != 0.0, KEST_ODB_SITE, r.line);
                    });
  header.add_record(L"YSIZE", FieldCountRange::exactly(2), RecordOccurrence::Required,
                    [this](const LineRecord& r) {
                      font().y_size = require_value(parse_double(r.fields[1]), KEST_ODB_SITE, r.line);
                      require(font().y_size != 0.0, KEST_ODB_SITE, r.line);
                    });
  header.add_record(L"OFFSET", FieldCountRange::exactly(2), RecordOccurrence::Required,
                    [this](const LineRecord& r) {
                      // Zero is accepted here, unlike for the sizes, since nothing in this
                      // interpreter divides by the offset.
                      font().offset = require_value(parse_double(r.fields[1]), KEST_ODB_SITE, r.line);
                    });
}

void FontInterpreter::add_character_section(LineRecordKeyChecker& checker) {
  auto& characters = checker.add_section();
  auto& block = characters.add_subsection(
      L"CHAR", FieldCountRange::exactly(2), RecordOccurrence::Repeatable,
      [this](const LineRecord& r) {
        // Exactly one character, which makes the [0] below valid.
        require(r.fields[1].size() == 1, KEST_ODB_SITE, r.line);
        const auto code = static_cast<std::int32_t>(r.fields[1][0]);
        // Checked before the index is computed, because that index selects an entry of the
        // characters table.
        require(is_font_char(code), KEST_ODB_SITE, r.line);
        m_current_character = font_char_index(code);
        // Refuses a second block for a character that already has strokes; a repeat after an empty
        // block passes.
        require(font().characters[static_cast<size_t>(m_current_character)].empty(), KEST_ODB_SITE,
                r.line);
      });
  block.add_record(L"LINE", FieldCountRange::exactly(8), RecordOccurrence::Repeatable,
                   [this](const LineRecord& r) {
                     // LINE belongs to the CHAR block, whose handler has set the index, so the
                     // cast does not see -1.
                     auto& strokes = font().characters[static_cast<size_t>(m_current_character)];
                     OdbFontStroke& s = strokes.emplace_back();
                     const auto start =
                         require_value(parse_point(r.fields[1], r.fields[2]), KEST_ODB_SITE, r.line);
                     const auto end =
                         require_value(parse_point(r.fields[3], r.fields[4]), KEST_ODB_SITE, r.line);
                     // Still in the file's units here; do_interpret scales the points later.
                     s.start_x = start.first;
                     s.start_y = start.second;
                     s.end_x = end.first;
                     s.end_y = end.second;
                     s.polarity = static_cast<std::uint8_t>(
                         require_value(parse_polarity_letter(r.fields[5]), KEST_ODB_SITE, r.line));
                     s.shape = static_cast<std::uint8_t>(
                         require_value(parse_line_shape(r.fields[6]), KEST_ODB_SITE, r.line));
                     s.width = require_value(parse_double(r.fields[7]), KEST_ODB_SITE, r.line);
                   });
  // Back to -1, so no character stays selected between blocks.
  block.add_record(L"ECHAR", FieldCountRange::exactly(1), RecordOccurrence::Terminator,
                   [this](const LineRecord&) { m_current_character = -1; });
}

}  // namespace KestECAD
