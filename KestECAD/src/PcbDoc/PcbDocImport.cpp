/*
 * Cuts the bytes of an ASCII PcbDoc file into lines, joins the lines of each record and splits the
 * joined text at its bars into keys and values. A line that starts with a RECORD assignment first
 * stores the record still open and then opens the next; other lines are appended to the open one,
 * and a final store after the loop catches the last record. This state lives in members, so one
 * object can serve only one read at a time. Records of unwanted kinds still have their
 * continuation lines checked, but their text is not kept.
 */
#include "KestECAD/src/PcbDoc/PcbDocImport.h"

#include <algorithm>
#include <filesystem>
#include <stdexcept>
#include <string_view>

#include "KestECAD/src/EcadText/EcadTextSupport.h"
#include "foundation/fileformats/FileBytes.h"
#include "foundation/fileformats/FileInputException.h"
#include "foundation/text/TextUtils.h"

namespace KestECAD {

namespace {

// At least one character must follow the equals sign, so a bare RECORD= starts no record. Only
// ASCII letters are folded, independent of the locale.
bool is_record_prefix(std::string_view piece) {
  static constexpr std::string_view record = "RECORD=";
  if (piece.size() <= record.size()) return false;
  for (std::size_t i = 0; i < record.size(); ++i) {
    const char c = piece[i];
    const char upper = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    if (upper != record[i]) return false;
  }
  return true;
}

// The kind of the record the line starts, or nothing.
std::optional<std::string_view> record_kind(std::string_view line) {
  // Leading bars are skipped and the piece ends at the next bar: ||record=Board|X=1 gives Board.
  // The kind keeps its case, and the view points into the line, so it must be copied to outlive
  // it.
  const std::size_t begin = line.find_first_not_of('|');
  if (begin == std::string_view::npos) return std::nullopt;
  std::string_view piece = line.substr(begin);
  piece = piece.substr(0, piece.find('|'));
  if (!is_record_prefix(piece)) return std::nullopt;
  return piece.substr(7);
}

// Between lines, m_first_line tells whether a record is open. The size and the two first positions
// describe the joined text even when m_text stays empty for an unwanted kind, so the checks do not
// depend on what was asked for.
class PcbDocImportFilesystem final : public PcbDocImport {
 public:
  explicit PcbDocImportFilesystem(std::wstring path) : path(std::move(path)) {}

  std::unique_ptr<PcbDocRecords> read(const std::unordered_set<std::wstring>& kinds) override;

 private:
  void store_open_record();
  void continue_record(std::string_view line, std::int32_t number);

  std::wstring path;
  // While reading.
  std::unique_ptr<PcbDocRecords> m_result;
  const std::unordered_set<std::wstring>* m_kinds = nullptr;
  std::string m_text;  // kept only for wanted kinds
  std::wstring m_kind;
  bool m_wanted = false;
  std::int32_t m_first_line = 0;  // 0 while no record is open
  std::size_t m_text_size = 0;
  std::size_t m_first_equals = std::string::npos;
  std::size_t m_first_bar = std::string::npos;
};

// A continuation line carries on the last value, so it may hold an equals sign only after a bar:
// "rest|KEY=1" passes, "KEY=1" throws. The open text must also have its first equals sign at least
// two places after its first bar, as in |RECORD=Board with the bar at 0 and the equals sign at 7.
void PcbDocImportFilesystem::continue_record(std::string_view line, std::int32_t number) {
  const bool text_ok = m_first_equals != std::string::npos &&
                       (m_first_bar == std::string::npos ? m_first_equals != 0
                                                         : m_first_equals >= m_first_bar + 2);
  if (!text_ok) throw KestUtil::FileInputException(static_cast<std::uint32_t>(number));
  const std::size_t equals = line.find('=');
  const std::size_t bar = line.find('|');
  if (equals != std::string_view::npos && (bar == std::string_view::npos || bar > equals))
    throw KestUtil::FileInputException(static_cast<std::uint32_t>(number));
  // The text grows by a line feed and the line.
  if (m_first_bar == std::string::npos && bar != std::string_view::npos)
    m_first_bar = m_text_size + 1 + bar;
  // Must follow the bar position above, which is counted from the old size: with 13 characters so
  // far and a bar at 4 in the new line, it is 13 + 1 + 4 = 18.
  m_text_size += 1 + line.size();
  if (m_wanted) {
    m_text.push_back('\n');
    m_text.append(line);
  }
}

// Closes the open record and does nothing if there is none, so it can be called before the first
// record. The RECORD assignment itself becomes a field like the others.
void PcbDocImportFilesystem::store_open_record() {
  if (m_first_line == 0) return;
  const std::int32_t first_line = m_first_line;
  m_first_line = 0;
  if (!m_wanted || m_text.empty()) return;
  PcbDocRecord& record = m_result->by_kind[m_kind].emplace_back();
  record.line = first_line;
  std::string_view text = m_text;
  while (!text.empty()) {
    const std::size_t bar = text.find('|');
    const std::string_view piece = text.substr(0, bar);
    text = bar == std::string_view::npos ? std::string_view() : text.substr(bar + 1);
    if (piece.empty()) continue;
    const std::size_t equals = piece.find('=');
    // Pieces without an equals sign are dropped silently, while one that starts with it has no key
    // and throws.
    if (equals == std::string_view::npos) continue;
    if (equals == 0) {
      throw KestUtil::FileInputException("Invalid assignment '" +
                                             KestUtil::wide_to_utf8(KestUtil::latin1_text(piece)) + "'",
                                         static_cast<std::uint32_t>(first_line));
    }
    // The first value of a repeated key is kept. The piece is cut at its first equals sign, so
    // A=b=c stores b=c under A.
    record.fields.try_emplace(KestUtil::latin1_text(piece.substr(0, equals)),
                              KestUtil::latin1_text(piece.substr(equals + 1)));
  }
}

std::unique_ptr<PcbDocRecords> PcbDocImportFilesystem::read(
    const std::unordered_set<std::wstring>& kinds) {
  const std::filesystem::path file = KestUtil::to_path(path);
  if (!std::filesystem::exists(file)) throw std::runtime_error("file does not exist");
  const std::optional<std::string> bytes = KestUtil::read_file_bytes(file);
  if (!bytes) throw KestUtil::FileInputException(1u);

  m_result = std::make_unique<PcbDocRecords>();
  m_kinds = &kinds;
  // An earlier read that threw may have left a record open, which must not run into this file.
  m_first_line = 0;
  const std::string_view all = *bytes;
  std::size_t at = 0;
  std::int32_t number = 0;
  while (at < all.size()) {
    // A line ends at LF, CR LF, or CR followed by anything else.
    std::size_t end = at;
    while (end < all.size() && all[end] != '\n' && all[end] != '\r') ++end;
    const std::string_view line = all.substr(at, end - at);
    at = end;
    if (at < all.size()) {
      if (all[at] == '\r' && at + 1 < all.size() && all[at + 1] == '\n') ++at;
      ++at;
    }
    // Tested before the increment, since overflowing a signed number is undefined.
    if (number == INT32_MAX) throw KestUtil::FileInputException("too many lines");
    ++number;

    if (const std::optional<std::string_view> kind = record_kind(line)) {
      // Must run before the members below are overwritten, because they still describe the
      // previous record.
      store_open_record();
      m_kind = KestUtil::latin1_text(*kind);
      m_wanted = kinds.empty() || kinds.count(m_kind) != 0;
      m_first_line = number;
      m_text_size = line.size();
      m_first_equals = line.find('=');
      m_first_bar = line.find('|');
      if (m_wanted) {
        m_text.assign(line);
      } else {
        m_text.clear();
      }
    } else if (m_first_line != 0) {
      continue_record(line, number);
    } else if (!line.empty()) {
      // Reached only before the first record, as from then on one is always open. Empty lines are
      // skipped there; other text ends the read, with a message of its own if it holds bytes
      // outside ASCII.
      if (std::any_of(line.begin(), line.end(), [](char c) { return static_cast<unsigned char>(c) >= 128; }))
        throw KestUtil::FileInputException("only PcbDoc files in ASCII representation can be used!");
      throw KestUtil::FileInputException(1u);
    }
  }
  store_open_record();
  m_kinds = nullptr;
  m_text.clear();
  m_text.shrink_to_fit();
  // A member is not moved implicitly on return, and a unique_ptr cannot be copied.
  return std::move(m_result);
}

}  // namespace

std::optional<std::wstring> PcbDocRecord::field(const std::wstring& key) const {
  const auto found = fields.find(key);
  if (found == fields.end()) return std::nullopt;
  return found->second;
}

std::optional<std::wstring> PcbDocRecord::text(const std::wstring& key) const {
  const auto found = fields.find(key);
  if (found == fields.end()) return std::nullopt;
  return KestUtil::trim(found->second);
}

// Nothing is returned for a missing key, another unit or a number that does not parse; 10mil loses
// its last three characters and gives 10.
std::optional<double> PcbDocRecord::mils(const std::wstring& key) const {
  const std::optional<std::wstring> value = text(key);
  if (!value || !KestUtil::ends_with(*value, L"mil", false)) return std::nullopt;
  return finite_number(value->substr(0, value->size() - 3), KestUtil::Point);
}

const std::vector<PcbDocRecord>* PcbDocRecords::records_of(const std::wstring& kind) const {
  const auto found = by_kind.find(kind);
  return found == by_kind.end() ? nullptr : &found->second;
}

std::unique_ptr<PcbDocImport> make_pcb_doc_import(std::wstring path) {
  return std::make_unique<PcbDocImportFilesystem>(std::move(path));
}

// Only FileInputException is converted; the runtime_error for a missing file passes through as it
// is.
std::unique_ptr<PcbDocRecords> read_pcb_doc_records(PcbDocImport& import,
                                                    const std::unordered_set<std::wstring>& kinds) {
  try {
    return import.read(kinds);
  } catch (const KestUtil::FileInputException& e) {
    throw std::runtime_error(e.what());
  }
}

}  // namespace KestECAD
