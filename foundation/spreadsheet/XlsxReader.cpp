/*
 * Reads an xlsx package, a zip archive of XML parts, into the sheets of a SpreadSheet.
 * read_workbook follows the package's relationships to the workbook part, loads shared strings and
 * style tables, then reads the worksheets in their listed order, turning stored values into
 * display text. Package opens the parts and XmlPart pulls tokens from them, both enforcing size
 * limits while data streams in, and one WorkbookBudget is spent across all sheets. Broken content
 * raises FormatError, exceeded limits std::length_error and a file without a usable workbook
 * ExcelError. The shared strings and styles must be loaded first, because cells refer to them by
 * index.
 */
#include "foundation/spreadsheet/XlsxReader.h"

#include <zip.h>

#include <QDate>
#include <QIODevice>
#include <QLocale>
#include <QString>
#include <QTime>
#include <QUrl>
#include <QXmlStreamReader>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>

#include "foundation/text/TextUtils.h"

namespace KestUtil::ExcelLoader::Xlsx {

namespace {

constexpr std::int32_t kNoWorkbook = 321;
constexpr std::int32_t kNoSheets = 325;
constexpr std::int64_t kMaxRows = 1048576;
constexpr std::int64_t kMaxColumns = 16384;

// Copies one UTF-16 unit into each wide character, so a character outside the basic plane stays a
// surrogate pair even where wchar_t has 32 bits. Lengths therefore mean the same before and after.
std::wstring to_wide(QStringView text) {
  std::wstring out(static_cast<std::size_t>(text.size()), L'\0');
  for (qsizetype i = 0; i < text.size(); ++i) out[static_cast<std::size_t>(i)] = text[i].unicode();
  return out;
}

// Relationship types are long URIs whose front part differs between the transitional and strict
// forms of the format, while their last segment is the same.
bool ends_with_type(QStringView type, QStringView suffix) {
  return type.endsWith(suffix, Qt::CaseInsensitive);
}

// ---------------------------------------------------------------------------------------
// Zip package access

struct ZipCloser {
  // Discarding closes the archive without writing anything back to the file.
  void operator()(zip_t* archive) const { zip_discard(archive); }
};
using ZipHandle = std::unique_ptr<zip_t, ZipCloser>;

// Limits are reported with a type other than FormatError, so a caller can tell a file that is too
// large from one that is malformed.
[[noreturn]] void too_large(const std::string& what) { throw std::length_error(what); }

void check_cell_text(qsizetype length) {
  if (static_cast<std::size_t>(length) > kMaxCellTextLength) {
    too_large("cell text longer than 32,767 characters");
  }
}

// Before its escapes are decoded, a cell text may be seven times its length ("_xHHHH_").
constexpr qsizetype kMaxEscapedLength = 7 * static_cast<qsizetype>(kMaxCellTextLength);

// One package part, read sequentially while the XML reader pulls. Reading stops with an
// error once the part inflates beyond its limit or once the XML reader has pulled more
// bytes for one token than any token needs; overrun() then says which.
class ZipEntryDevice : public QIODevice {
 public:
  // Takes over the opened zip entry and closes it in the destructor. The archive must stay open
  // for as long as the device exists.
  ZipEntryDevice(zip_file_t* file, std::uint64_t limit) : file_(file), limit_(limit) {
    open(QIODevice::ReadOnly);
  }
  ~ZipEntryDevice() override {
    close();
    zip_fclose(file_);
  }
  bool isSequential() const override { return true; }
  const char* overrun() const { return overrun_; }
  // The XML reader has handed on a token.
  void token_read() { since_token_ = 0; }

 protected:
  qint64 readData(char* data, qint64 max_size) override {
    // Once a limit is broken, each further read fails too, so the reader cannot go on with later
    // data.
    if (overrun_) return -1;
    if (max_size <= 0) return 0;
    const zip_int64_t n = zip_fread(file_, data, static_cast<zip_uint64_t>(max_size));
    if (n < 0) return -1;
    read_ += static_cast<std::uint64_t>(n);
    // The total is tested before the bytes are handed on: the block that crosses the limit does
    // not reach the XML reader. Exactly limit bytes are still allowed.
    if (read_ > limit_) {
      overrun_ = "package part larger than its limit or its declared size";
      return -1;
    }
    // Counts the bytes since the last finished token. A single endless attribute or name would
    // otherwise grow in the reader's memory while the part as a whole is still within its limit.
    since_token_ += static_cast<std::uint64_t>(n);
    if (since_token_ > kMaxTokenBytes) {
      overrun_ = "XML token larger than its limit";
      return -1;
    }
    return static_cast<qint64>(n);
  }
  qint64 writeData(const char*, qint64) override { return -1; }

 private:
  zip_file_t* file_;
  std::uint64_t limit_;
  std::uint64_t read_ = 0;
  std::uint64_t since_token_ = 0;
  const char* overrun_ = nullptr;
};

class Package {
 public:
  explicit Package(const std::filesystem::path& file) {
    int error = 0;
    // On failure the handle stays null, which is_open reports; the other methods need an open
    // archive.
    archive_.reset(zip_open(file.c_str(), ZIP_RDONLY, &error));
  }
  bool is_open() const { return archive_ != nullptr; }

  bool has(const QString& part) const { return locate(part).has_value(); }
  // The part's entry in the package; one entry for names that differ only in case.
  std::optional<zip_uint64_t> index_of(const QString& part) const { return locate(part); }

  // The part as a sequential device; FormatError when it is missing or unreadable,
  // std::length_error when it declares more than limit bytes.
  std::unique_ptr<ZipEntryDevice> open(const QString& part, std::uint64_t limit) const {
    const auto index = locate(part);
    if (!index) throw FormatError("missing package part " + part.toStdString());
    const std::optional<std::uint64_t> declared = declared_size(*index);
    // Refuses by the declared size before a byte is inflated. The declaration may be untrue, which
    // is why the device counts as well.
    if (declared && *declared > limit) {
      too_large("package part " + part.toStdString() + " larger than its limit");
    }
    zip_file_t* file = zip_fopen_index(archive_.get(), *index, 0);
    if (!file) throw FormatError("unreadable package part " + part.toStdString());
    // The declared size becomes the device's limit, so a part that inflates to more than it
    // declares is stopped there. Without a declaration the caller's limit applies.
    return std::make_unique<ZipEntryDevice>(file, declared.value_or(limit));
  }

  // The inflated size the package declares for the part, where it declares one.
  std::optional<std::uint64_t> declared_size(const QString& part) const {
    const auto index = locate(part);
    return index ? declared_size(*index) : std::nullopt;
  }

 private:
  std::optional<zip_uint64_t> locate(const QString& part) const {
    const QByteArray name = part.toUtf8();
    const zip_int64_t index = zip_name_locate(archive_.get(), name.constData(), ZIP_FL_NOCASE);
    if (index < 0) return std::nullopt;
    return static_cast<zip_uint64_t>(index);
  }

  std::optional<std::uint64_t> declared_size(zip_uint64_t index) const {
    zip_stat_t status;
    zip_stat_init(&status);
    if (zip_stat_index(archive_.get(), index, 0, &status) != 0) return std::nullopt;
    // The size field means something only when this flag is set.
    if (!(status.valid & ZIP_STAT_SIZE)) return std::nullopt;
    return status.size;
  }

  ZipHandle archive_;
};

// ---------------------------------------------------------------------------------------
// XML helpers

class XmlPart {
 public:
  // Worksheets and shared strings may be large; the other parts describe the package.
  XmlPart(const Package& package, const QString& part, std::uint64_t limit = kMaxOtherPartBytes)
      : name_(part), device_(package.open(part, limit)), xml_(device_.get()) {}

  QXmlStreamReader& xml() { return xml_; }

  // Next token; FormatError on malformed XML.
  QXmlStreamReader::TokenType next() {
    // The error check must come before the byte count is reset and before the token is used, since
    // a failed read shows up as a token too.
    const auto token = xml_.readNext();
    check();
    device_->token_read();
    // Counts open elements, and the one that goes beyond the limit throws. End tags lower the
    // count, so many elements side by side do no harm.
    if (token == QXmlStreamReader::StartElement && ++depth_ > kMaxElementDepth) {
      too_large("XML nesting deeper than its limit in " + name_.toStdString());
    }
    if (token == QXmlStreamReader::EndElement) --depth_;
    return token;
  }
  bool at_end() const { return xml_.atEnd(); }

  // The text of the current element and of the elements inside it, read token by token so
  // that a text longer than any cell text is stopped as it grows.
  QString element_text() {
    QString text;
    // Starts with the element already open and stops at its own end tag, so the caller goes on
    // behind it. The text of nested elements is joined; comments are passed over.
    for (int depth = 1; depth > 0 && !at_end();) {
      const auto token = next();
      if (token == QXmlStreamReader::StartElement) {
        ++depth;
      } else if (token == QXmlStreamReader::EndElement) {
        --depth;
      } else if (token == QXmlStreamReader::Characters ||
                 token == QXmlStreamReader::EntityReference) {
        text += xml_.text();
        // Only a text beyond the larger, escaped limit is stopped here, as a shorter one may still
        // shrink below the cell limit when decoded. Past that mark check_cell_text is sure to
        // throw.
        if (text.size() > kMaxEscapedLength) check_cell_text(text.size());
      }
    }
    return text;
  }

  // Reads to the matching end tag and drops the content. The tokens still pass through next, so
  // the depth and size limits hold for skipped content too.
  void skip_element() {
    for (int depth = 1; depth > 0 && !at_end();) {
      const auto token = next();
      if (token == QXmlStreamReader::StartElement) ++depth;
      if (token == QXmlStreamReader::EndElement) --depth;
    }
  }

 private:
  // A stopped device ends the XML early: its reason comes first.
  void check() const {
    if (const char* overrun = device_->overrun())
      too_large(overrun + (" in " + name_.toStdString()));
    if (xml_.hasError()) {
      throw FormatError("malformed XML in " + name_.toStdString() + ": " +
                        xml_.errorString().toStdString());
    }
  }

  QString name_;
  // Declared before the reader on purpose: members are built in this order and destroyed in
  // reverse, so the device exists for the whole life of the reader that pulls from it.
  std::unique_ptr<ZipEntryDevice> device_;
  QXmlStreamReader xml_;
  std::size_t depth_ = 0;  // of open elements
};

bool is_start(const QXmlStreamReader& xml, QStringView local_name) {
  return xml.isStartElement() && xml.name() == local_name;
}

bool is_end(const QXmlStreamReader& xml, QStringView local_name) {
  return xml.isEndElement() && xml.name() == local_name;
}

// The relationship id attribute (r:id in whatever prefix the file uses).
QString relationship_id(const QXmlStreamAttributes& attributes) {
  for (const auto& attribute : attributes) {
    // Compares the namespace and not the prefix; its ending is the same in the transitional and
    // strict forms.
    if (attribute.name() == u"id" && attribute.namespaceUri().endsWith(u"/relationships")) {
      return attribute.value().toString();
    }
  }
  return {};
}

// Text with the _xHHHH_ escapes of the file format decoded.
QString decode_escapes(const QString& text) {
  // Most texts hold no escape and are returned without building a new string.
  if (!text.contains(u"_x")) return text;
  QString out;
  out.reserve(text.size());
  for (qsizetype i = 0; i < text.size(); ++i) {
    // An escape is seven characters long, so the closing underscore sits at i + 6. _x000D_ becomes
    // a carriage return. A literal one is stored as _x005F_x000D_: the first seven characters give
    // an underscore, and the rest no longer starts with one, so it stays as it is.
    if (text[i] == u'_' && i + 6 < text.size() && text[i + 1] == u'x' && text[i + 6] == u'_') {
      bool ok = false;
      const ushort unit = text.mid(i + 2, 4).toUShort(&ok, 16);
      if (ok) {
        out.append(QChar(unit));
        // Skips six characters; the loop's own step makes the seventh.
        i += 6;
        continue;
      }
    }
    out.append(text[i]);
  }
  return out;
}

// The text of a string item (<si> or <is>): every <t> outside phonetic runs, up to the end
// of the current element.
QString read_string_item(XmlPart& part, QStringView end_name) {
  QString text;
  auto& xml = part.xml();
  int phonetic_depth = 0;
  while (!part.at_end()) {
    part.next();
    if (is_end(xml, end_name)) break;
    if (is_start(xml, u"rPh")) {
      ++phonetic_depth;
    } else if (is_end(xml, u"rPh")) {
      --phonetic_depth;
    } else if (is_start(xml, u"t")) {
      // The text is read even inside a phonetic run, so that the parser moves past it, but it is
      // added only outside. Rich text spreads one string over several runs, which are joined here.
      const QString chunk = part.element_text();
      if (phonetic_depth == 0) text += chunk;
      // Checked while the runs add up, because many short runs could together exceed what one of
      // them may hold.
      if (text.size() > kMaxEscapedLength) check_cell_text(text.size());
    }
  }
  // Decoding comes before the final check, as the limit counts the decoded characters.
  text = decode_escapes(text);
  check_cell_text(text.size());
  return text;
}

// What is left of the workbook's limits on text and on cells of used ranges.
class WorkbookBudget {
 public:
  // Shared strings are charged once when loaded, and cell text is charged again for each cell that
  // shows it. Otherwise a small file could repeat one long string in very many cells. Comparing
  // before subtracting keeps the unsigned rest from wrapping.
  void spend_text(std::size_t length) {
    if (length > text_left_) too_large("workbook text larger than its limit");
    text_left_ -= length;
  }
  void spend_cells(std::size_t count) {
    if (count > cells_left_) too_large("worksheet used range too large");
    cells_left_ -= count;
  }

 private:
  std::size_t text_left_ = kMaxWorkbookTextLength;
  std::size_t cells_left_ = kMaxUsedRangeCells;
};

// ---------------------------------------------------------------------------------------
// Package structure

struct Relationship {
  QString type;
  QString target;  // resolved part name
};

// Keeps the trailing slash, so a name can be appended directly: "xl/workbook.xml" gives "xl/", a
// part at the top level gives an empty string.
QString folder_of(const QString& part) {
  const auto slash = part.lastIndexOf(u'/');
  return slash < 0 ? QString() : part.left(slash + 1);
}

// Relative to "xl/workbook.xml", the target "worksheets/sheet1.xml" gives
// "xl/worksheets/sheet1.xml" and "../docProps/app.xml" gives "docProps/app.xml". A leading slash
// starts at the package root instead.
QString resolve_target(const QString& source_part, const QString& target) {
  const QString decoded = QUrl::fromPercentEncoding(target.toUtf8());
  QString joined = decoded.startsWith(u'/') ? decoded.mid(1) : folder_of(source_part) + decoded;
  QStringList segments;
  for (const auto& segment : joined.split(u'/')) {
    if (segment.isEmpty() || segment == u".") continue;
    if (segment == u"..") {
      // Steps above the root are dropped, so the result stays a name within the package.
      if (!segments.isEmpty()) segments.removeLast();
      continue;
    }
    segments.append(segment);
  }
  return segments.join(u'/');
}

// "xl/workbook.xml" gives "xl/_rels/workbook.xml.rels". The empty name stands for the package
// itself and gives "_rels/.rels", since a missing slash is reported as -1 and adding one yields 0.
QString relationships_part_of(const QString& part) {
  const auto slash = part.lastIndexOf(u'/');
  return part.left(slash + 1) + QLatin1String("_rels/") + part.mid(slash + 1) +
         QLatin1String(".rels");
}

std::map<QString, Relationship> read_relationships(const Package& package,
                                                   const QString& source_part) {
  std::map<QString, Relationship> result;
  const QString rels = relationships_part_of(source_part);
  // A part without relationships simply has no such file, so this is an empty result and not an
  // error.
  if (!package.has(rels)) return result;
  XmlPart part(package, rels);
  auto& xml = part.xml();
  while (!part.at_end()) {
    part.next();
    if (!is_start(xml, u"Relationship")) continue;
    const auto attributes = xml.attributes();
    // External targets are addresses outside the package and cannot be opened as parts.
    if (attributes.value(QLatin1String("TargetMode")) == u"External") continue;
    // A repeated id overwrites the earlier entry. The map orders the entries by id, which
    // read_workbook relies on when it picks among several.
    result[attributes.value(QLatin1String("Id")).toString()] = {
        attributes.value(QLatin1String("Type")).toString(),
        resolve_target(source_part, attributes.value(QLatin1String("Target")).toString())};
  }
  return result;
}

QString find_workbook_part(const Package& package) {
  // Takes the first match in the order of the ids and falls back to the usual name when the
  // package names no main document.
  for (const auto& [id, relationship] : read_relationships(package, QString())) {
    if (ends_with_type(relationship.type, u"/officeDocument")) return relationship.target;
  }
  return QStringLiteral("xl/workbook.xml");
}

struct SheetEntry {
  QString name;
  QString id;
};

struct WorkbookInfo {
  bool has_sheets = false;
  bool date1904 = false;
  std::vector<SheetEntry> sheets;
};

// XML Schema allows both spellings for true; a missing attribute counts as false.
bool attribute_is_true(QStringView value) { return value == u"1" || value == u"true"; }

WorkbookInfo read_workbook_info(const Package& package, const QString& workbook_part) {
  WorkbookInfo info;
  XmlPart part(package, workbook_part);
  auto& xml = part.xml();
  while (!part.at_end()) {
    part.next();
    if (is_start(xml, u"workbookPr")) {
      info.date1904 = attribute_is_true(xml.attributes().value(QLatin1String("date1904")));
    } else if (is_start(xml, u"sheets")) {
      // Set by the element itself, so a workbook with an empty list differs from one that has no
      // list at all.
      info.has_sheets = true;
    } else if (is_start(xml, u"sheet")) {
      const auto attributes = xml.attributes();
      info.sheets.push_back(
          {attributes.value(QLatin1String("name")).toString(), relationship_id(attributes)});
    }
  }
  return info;
}

// The shared strings end to end in one text, with where each one ends.
class SharedStrings {
 public:
  // Adding "ab" and "c" gives the pool "abc" with the ends 2 and 3; at(1) then starts at 2 and
  // takes one character. One pool avoids a separate allocation for each string.
  void add(const QString& text) {
    pool_ += text;
    ends_.push_back(static_cast<std::uint32_t>(pool_.size()));
  }
  std::size_t size() const { return ends_.size(); }
  // The index must be below size(). The view points into the pool, so it holds only until another
  // string is added.
  QStringView at(std::size_t index) const {
    const std::uint32_t begin = index == 0 ? 0 : ends_[index - 1];
    return QStringView(pool_).mid(begin, ends_[index] - begin);
  }

 private:
  QString pool_;  // no longer than the workbook's text limit, which std::uint32_t holds
  std::vector<std::uint32_t> ends_;
};

SharedStrings read_shared_strings(const Package& package, const QString& part_name,
                                  WorkbookBudget& budget) {
  // The ends are stored in 32 bits; this keeps them from being cut off if the text limit is ever
  // raised.
  static_assert(kMaxWorkbookTextLength <= UINT32_MAX);
  const std::optional<std::uint64_t> declared = package.declared_size(part_name);
  // An empty si element takes at least five bytes, so a part that declares 100 bytes cannot hold
  // more than 20 strings. Empty strings cost no text budget, so their number needs this bound of
  // its own.
  const std::uint64_t most =
      std::min<std::uint64_t>(kMaxSharedStrings, declared ? *declared / 5 : kMaxSharedStrings);
  SharedStrings strings;
  XmlPart part(package, part_name, kMaxPartBytes);
  auto& xml = part.xml();
  while (!part.at_end()) {
    part.next();
    if (!is_start(xml, u"si")) continue;
    if (strings.size() >= most) too_large("more shared strings than the limit or the part allows");
    const QString text = read_string_item(part, u"si");
    // Charged before the string is added, so the pool cannot outgrow the limit its 32-bit ends
    // depend on.
    budget.spend_text(static_cast<std::size_t>(text.size()));
    strings.add(text);
  }
  return strings;
}

// Whether a number format shows a date or a time.
bool is_date_format(int id, const QString& code) {
  // These built-in formats are known by their number alone; the file usually gives no code for
  // them. Those from 27 to 36 and from 50 to 58 are date formats of East Asian locales.
  if ((id >= 14 && id <= 22) || (id >= 27 && id <= 36) || (id >= 45 && id <= 47) ||
      (id >= 50 && id <= 58)) {
    return true;
  }
  if (code.isEmpty()) return false;
  bool in_quotes = false;
  // Looks for a date letter that is neither quoted nor escaped. "yyyy-mm-dd" matches at once,
  // while in a code such as "days" 0 the letters stand in quotes and do not count.
  for (qsizetype i = 0; i < code.size(); ++i) {
    const QChar c = code[i];
    if (in_quotes) {
      in_quotes = c != u'"';
      continue;
    }
    if (c == u'"') {
      in_quotes = true;
    } else if (c == u'[') {
      // Colour, condition and locale sections; [h], [mm], [ss] are elapsed times.
      const qsizetype end = code.indexOf(u']', i);
      if (end < 0) return false;
      const QString section = code.mid(i + 1, end - i - 1).toLower();
      // [h]:mm is a time, as its section holds nothing but h, m or s. [Red] holds other letters,
      // so the whole section is skipped and its d is not taken for a day.
      if (!section.isEmpty() && std::all_of(section.begin(), section.end(), [](QChar s) {
            return s == u'h' || s == u'm' || s == u's';
          })) {
        return true;
      }
      i = end;
    } else if (c == u'\\' || c == u'_' || c == u'*') {
      ++i;  // the next character is literal (or padding)
    } else {
      const QChar lower = c.toLower();
      // The m may mean month or minute; either way the number is a date or a time.
      if (lower == u'd' || lower == u'm' || lower == u'y' || lower == u'h' || lower == u's') {
        return true;
      }
    }
  }
  return false;
}

// For every cell format index: whether it shows dates.
std::vector<bool> read_date_styles(const Package& package, const QString& part_name) {
  // Codes and format ids are collected first and matched after the whole part is read, so their
  // order in the file does not matter.
  std::map<int, QString> custom_formats;
  std::vector<int> format_ids;
  XmlPart part(package, part_name);
  auto& xml = part.xml();
  bool in_cell_xfs = false;
  while (!part.at_end()) {
    part.next();
    if (is_start(xml, u"numFmt")) {
      const auto attributes = xml.attributes();
      custom_formats[attributes.value(QLatin1String("numFmtId")).toInt()] =
          attributes.value(QLatin1String("formatCode")).toString();
    } else if (is_start(xml, u"cellXfs")) {
      // Cells count their style index within cellXfs. The list of named styles holds xf elements
      // as well, and taking those in would shift each index.
      in_cell_xfs = true;
    } else if (is_end(xml, u"cellXfs")) {
      in_cell_xfs = false;
    } else if (in_cell_xfs && is_start(xml, u"xf")) {
      // A missing id reads as 0, the general format, which is no date.
      format_ids.push_back(xml.attributes().value(QLatin1String("numFmtId")).toInt());
    }
  }
  std::vector<bool> dates;
  dates.reserve(format_ids.size());
  for (const int id : format_ids) {
    const auto custom = custom_formats.find(id);
    dates.push_back(
        is_date_format(id, custom == custom_formats.end() ? QString() : custom->second));
  }
  return dates;
}

// For every cell format index: its solid fill as a background index of the palette, -1 for
// none or a colour outside the palette.
std::vector<std::int32_t> read_fill_styles(const Package& package, const QString& part_name) {
  std::vector<std::int32_t> fills;  // per fill: palette index or -1
  std::vector<int> fill_ids;        // per cell format
  XmlPart part(package, part_name);
  auto& xml = part.xml();
  bool in_fills = false, in_cell_xfs = false, solid = false;
  while (!part.at_end()) {
    part.next();
    if (is_start(xml, u"fills")) {
      in_fills = true;
    } else if (is_end(xml, u"fills")) {
      in_fills = false;
    } else if (in_fills && is_start(xml, u"fill")) {
      // Each fill adds an entry whether or not it has a usable colour, so that positions match the
      // fillId of the cell formats.
      fills.push_back(-1);
      solid = false;
    } else if (in_fills && is_start(xml, u"patternFill")) {
      // In a solid fill the foreground colour is the one that covers the cell, which is why
      // fgColor is read below. Other patterns keep -1.
      solid = xml.attributes().value(QLatin1String("patternType")) == QLatin1String("solid");
    } else if (in_fills && solid && is_start(xml, u"fgColor") && !fills.empty()) {
      bool ok = false;
      // The value is alpha, red, green and blue in hexadecimal, and alpha is ignored: FFFFFF00,
      // yellow, gives 255 + 256 * 255 = 65535. Theme and indexed colours carry no rgb attribute,
      // so the conversion fails and the fill keeps -1.
      const std::uint32_t argb = xml.attributes().value(QLatin1String("rgb")).toString().toUInt(&ok, 16);
      if (!ok) continue;
      // Palette values are red + 256 * green + 65536 * blue.
      const auto value = static_cast<std::int32_t>(((argb >> 16) & 0xFF) | (argb & 0xFF00) | ((argb & 0xFF) << 16));
      // Only an exact match counts; a nearby shade is not rounded to a palette colour.
      const auto* found = std::find(kBackgroundPalette.begin(), kBackgroundPalette.end(), value);
      if (found != kBackgroundPalette.end())
        fills.back() = static_cast<std::int32_t>(found - kBackgroundPalette.begin());
    } else if (is_start(xml, u"cellXfs")) {
      in_cell_xfs = true;
    } else if (is_end(xml, u"cellXfs")) {
      in_cell_xfs = false;
    } else if (in_cell_xfs && is_start(xml, u"xf")) {
      fill_ids.push_back(xml.attributes().value(QLatin1String("fillId")).toInt());
    }
  }
  std::vector<std::int32_t> backgrounds;
  backgrounds.reserve(fill_ids.size());
  // Formats that name a fill outside the table get no background instead of failing the file.
  for (const int id : fill_ids)
    backgrounds.push_back(id >= 0 && static_cast<std::size_t>(id) < fills.size() ? fills[static_cast<std::size_t>(id)] : -1);
  return backgrounds;
}

// ---------------------------------------------------------------------------------------
// Cell values as text

QString format_number(double value) {
  // Negative zero compares equal to zero, so this replaces it and the text does not become "-0".
  if (value == 0.0) value = 0.0;  // no negative zero
  char buffer[64];
  // Fifteen significant digits hide binary rounding: 0.30000000000000004 is written as 0.3.
  // Trailing zeros are dropped, and very large or small values take an exponent, such as 1E+20.
  std::snprintf(buffer, sizeof buffer, "%.15G", value);
  QString text = QString::fromLatin1(buffer);
  const QString point = QLocale().decimalPoint();
  if (point != u".") text.replace(u'.', point);
  return text;
}

QString time_format() {
  // The locale's long time format without its time-zone field.
  QString format = QLocale().timeFormat(QLocale::LongFormat);
  // The letter t stands for the time zone in Qt's format strings; the trim removes the blank it
  // leaves at the end.
  format.remove(u't');
  return format.trimmed();
}

QString format_date(double serial, bool date1904) {
  // Negative, infinite or too large serials name no day in the calendar, so they are shown as
  // plain numbers.
  if (!std::isfinite(serial) || serial < 0.0 || serial > 2958466.0) return format_number(serial);
  // The whole part counts days and the fraction is the time of day: 45000.5 is day 45000, 15 March
  // 2023, and 43200 seconds, which is noon.
  auto days = static_cast<std::int64_t>(std::floor(serial));
  auto seconds =
      static_cast<std::int64_t>(std::llround((serial - static_cast<double>(days)) * 86400.0));
  // Rounding can fill up the day: 1.999999 gives 86399.91 seconds, rounded to 86400, which is
  // midnight of day 2.
  if (seconds >= 86400) {
    ++days;
    seconds -= 86400;
  }
  QDate base = date1904 ? QDate(1904, 1, 1) : QDate(1899, 12, 30);
  // The 1900 date system counts a 29 February 1900 that never was.
  if (!date1904 && days < 61) base = base.addDays(1);
  const QDate date = base.addDays(days);
  const QTime time = QTime(0, 0).addSecs(static_cast<int>(seconds));
  const QLocale locale;
  // In the 1900 system a serial below 1 is a time alone, so 0.25 shows as six o'clock without a
  // date. In the 1904 system day 0 is a real day, 1 January 1904.
  const bool has_date = days != 0 || date1904;
  if (!has_date) return locale.toString(time, time_format());
  QString text = locale.toString(date, QLocale::ShortFormat);
  // A time of exactly midnight is left out, since a plain date is stored the same way.
  if (seconds != 0) text += u' ' + locale.toString(time, time_format());
  return text;
}

struct CellPosition {
  std::int64_t row = -1;
  std::int64_t column = -1;
};

// Reads letters, then a number: AB12 gives column 1 * 26 + 2 = 28 and row 12, returned zero-based
// as 27 and 11. Lower-case letters are accepted; a missing half or a value outside the sheet gives
// nothing.
std::optional<CellPosition> parse_reference(QStringView reference) {
  CellPosition position{0, 0};
  qsizetype i = 0;
  std::int64_t column = 0;
  while (i < reference.size() && reference[i].isLetter()) {
    const char16_t c = reference[i].toUpper().unicode();
    if (c < u'A' || c > u'Z') return std::nullopt;
    column = column * 26 + (c - u'A' + 1);
    // Tested after each letter, so a long run of letters is refused before the number could
    // overflow.
    if (column > kMaxColumns) return std::nullopt;
    ++i;
  }
  if (i == 0 || i == reference.size()) return std::nullopt;
  bool ok = false;
  const qint64 row = reference.mid(i).toLongLong(&ok);
  if (!ok || row < 1 || row > kMaxRows) return std::nullopt;
  position.row = row - 1;
  position.column = column - 1;
  return position;
}

// Borrows the tables of the workbook, which must outlive it. The budget is a reference as well, so
// it can be spent although the context is passed as const.
struct SheetContext {
  const SharedStrings& shared_strings;
  const std::vector<bool>& date_styles;
  const std::vector<std::int32_t>& fill_styles;
  bool date1904;
  WorkbookBudget& budget;
};

// The cell's text, copied once out of the XML reader's or the shared strings' text.
std::wstring cell_text(const QString& type, const QString& value, const QString& inline_text,
                       int style, const SheetContext& context) {
  if (type == u"s") {
    if (value.isEmpty()) return {};
    bool ok = false;
    // The value is a position in the shared strings, not the text itself. One outside the table
    // fails the file, while an empty value gives an empty cell.
    const qlonglong index = value.trimmed().toLongLong(&ok);
    if (!ok || index < 0 || static_cast<std::size_t>(index) >= context.shared_strings.size()) {
      throw FormatError("shared string index out of range");
    }
    return to_wide(context.shared_strings.at(static_cast<std::size_t>(index)));
  }
  // Inline text was already decoded when its string item was read, so decoding it again would
  // change literal escapes. Formula results of type str still need it.
  if (type == u"inlineStr") return to_wide(inline_text);
  if (type == u"str") return to_wide(decode_escapes(value));
  if (type == u"b") return value.trimmed() == u"1" ? L"TRUE" : L"FALSE";
  // Error names such as #DIV/0! and ISO dates are stored as readable text and are kept as written.
  if (type == u"e" || type == u"d") return to_wide(value);
  if (value.isEmpty()) return {};
  const QByteArray bytes = value.trimmed().toLatin1();
  double number = 0.0;
  // Parses with a point as the decimal mark whatever the user's locale, as the file format
  // demands. A value that is not a number to its last character is kept as text instead of being
  // cut short.
  const auto [end, error] =
      std::from_chars(bytes.constData(), bytes.constData() + bytes.size(), number);
  if (error != std::errc() || end != bytes.constData() + bytes.size()) return to_wide(value);
  // A style outside the table means no date format, so the number is shown plainly.
  const bool is_date = style >= 0 && static_cast<std::size_t>(style) < context.date_styles.size() &&
                       context.date_styles[static_cast<std::size_t>(style)];
  return to_wide(is_date ? format_date(number, context.date1904) : format_number(number));
}

struct CellEntry {
  std::int64_t row;
  std::int64_t column;
  std::wstring text;
  std::int32_t background;
};

void read_worksheet(const Package& package, const QString& part_name, const SheetContext& context,
                    Sheet& sheet) {
  XmlPart part(package, part_name, kMaxPartBytes);
  auto& xml = part.xml();

  // Cells are collected as a list first, because the size of the grid is known only after the last
  // one.
  std::vector<CellEntry> entries;
  // The starting values lie outside the sheet on purpose, so that the first cell replaces them in
  // the min and max below.
  std::int64_t first_row = kMaxRows, first_column = kMaxColumns;
  std::int64_t last_row = -1, last_column = -1;
  std::int64_t current_row = -1, current_column = -1;
  bool in_sheet_data = false;

  while (!part.at_end()) {
    part.next();
    if (is_start(xml, u"sheetData")) {
      in_sheet_data = true;
      continue;
    }
    if (is_end(xml, u"sheetData")) {
      in_sheet_data = false;
      continue;
    }
    if (!in_sheet_data) continue;

    if (is_start(xml, u"row")) {
      const auto r = xml.attributes().value(QLatin1String("r"));
      if (r.isEmpty()) {
        // A row without a number follows directly after the previous one; starting from -1, the
        // first becomes row 0.
        ++current_row;
      } else {
        bool ok = false;
        const qint64 number = r.toLongLong(&ok);
        if (!ok || number < 1 || number > kMaxRows) throw FormatError("bad row number");
        current_row = number - 1;
      }
      // Starts each row before its first column, so that a cell without a reference lands in
      // column 0.
      current_column = -1;
      continue;
    }
    if (!is_start(xml, u"c")) continue;

    const auto attributes = xml.attributes();
    const auto reference = attributes.value(QLatin1String("r"));
    CellPosition position;
    if (reference.isEmpty()) {
      // A cell without a reference goes to the right of the previous one, and a cell that comes
      // before any row counts as row 0.
      position = {std::max<std::int64_t>(current_row, 0), current_column + 1};
      if (position.column >= kMaxColumns) throw FormatError("bad column number");
    } else {
      const auto parsed = parse_reference(reference);
      if (!parsed) throw FormatError("bad cell reference");
      position = *parsed;
    }
    // The cell's own reference wins over the number of its row, and later cells without a
    // reference continue from it.
    current_row = position.row;
    current_column = position.column;
    const QString type = attributes.value(QLatin1String("t")).toString();
    const int style = attributes.hasAttribute(QLatin1String("s"))
                          ? attributes.value(QLatin1String("s")).toInt()
                          : 0;

    // Reads the children up to the cell's end tag. Formulas and other elements are skipped, so the
    // text comes from the stored result and nothing is calculated.
    QString value;
    QString inline_text;
    while (!part.at_end()) {
      part.next();
      if (is_end(xml, u"c")) break;
      if (is_start(xml, u"v")) {
        value = part.element_text();
      } else if (is_start(xml, u"is")) {
        inline_text = read_string_item(part, u"is");
      } else if (xml.isStartElement()) {
        part.skip_element();
      }
    }

    // The upper left corner takes in empty cells too, while the lower right one further down
    // counts only cells with text. With an empty A1 and text in B3 the grid has three rows and two
    // columns, and empty cells beyond the text do not enlarge it.
    first_row = std::min(first_row, position.row);
    first_column = std::min(first_column, position.column);
    std::wstring text = cell_text(type, value, inline_text, style, context);
    // Checks the text before blanks are simplified, so one that is too long is refused even if it
    // would shrink below the limit.
    check_cell_text(static_cast<qsizetype>(text.size()));
    simplify_whitespace_in_place(text);
    // A cell without visible text adds no entry, so its fill is not kept either.
    if (text.empty()) continue;
    context.budget.spend_text(text.size());
    // Bounds the list itself. The used range is checked only at the end, and a file could list the
    // same cell again and again.
    if (entries.size() >= kMaxUsedRangeCells) too_large("worksheet holds too many cells");
    last_row = std::max(last_row, position.row);
    last_column = std::max(last_column, position.column);
    const std::int32_t background = style >= 0 && static_cast<std::size_t>(style) < context.fill_styles.size()
                                        ? context.fill_styles[static_cast<std::size_t>(style)]
                                        : -1;
    entries.push_back({position.row, position.column, std::move(text), background});
  }

  if (entries.empty()) return;
  // Two cells are enough to span a huge grid: A1 and XFD1048576 would need 1048576 * 16384 cells,
  // about 17 billion.
  const auto row_count = static_cast<std::size_t>(last_row - first_row + 1);
  const auto column_count = static_cast<std::size_t>(last_column - first_column + 1);
  // Before anything is allocated; neither factor exceeds the sheet's dimensions.
  context.budget.spend_cells(row_count * column_count);
  sheet.rows.assign(row_count, std::vector<ExcelCell>(column_count));
  // Moves the texts to their places relative to the corner. If the file lists a position twice,
  // the later cell wins.
  for (auto& entry : entries) {
    sheet
        .rows[static_cast<std::size_t>(entry.row - first_row)]
             [static_cast<std::size_t>(entry.column - first_column)]
        .text = std::move(entry.text);
    sheet.rows[static_cast<std::size_t>(entry.row - first_row)][static_cast<std::size_t>(entry.column - first_column)]
        .background = entry.background;
  }
}

}  // namespace

// Appends the sheets to the spreadsheet as they are read, so after an exception it may already
// hold the earlier ones.
void read_workbook(const std::filesystem::path& file, SpreadSheet& spreadsheet) {
  const Package package(file);
  if (!package.is_open()) throw ExcelError(kNoWorkbook);
  const QString workbook_part = find_workbook_part(package);
  // Also catches the fallback name, which is used without knowing whether the package has such a
  // part.
  if (!package.has(workbook_part)) throw ExcelError(kNoWorkbook);

  const WorkbookInfo info = read_workbook_info(package, workbook_part);
  if (!info.has_sheets) throw ExcelError(kNoSheets);
  const auto relationships = read_relationships(package, workbook_part);

  // Where several relationships name shared strings or styles, the last one (in the order
  // of their ids) counts; only that one is read.
  std::optional<QString> shared_strings_part, styles_part;
  // Ids sort as text, so rId10 comes before rId2. Entries whose part is absent are passed over and
  // do not displace a usable one.
  for (const auto& [id, relationship] : relationships) {
    if (ends_with_type(relationship.type, u"/sharedStrings") && package.has(relationship.target)) {
      shared_strings_part = relationship.target;
    } else if (ends_with_type(relationship.type, u"/styles") && package.has(relationship.target)) {
      styles_part = relationship.target;
    }
  }
  WorkbookBudget budget;
  SharedStrings shared_strings;
  if (shared_strings_part) {
    shared_strings = read_shared_strings(package, *shared_strings_part, budget);
  }
  // Without a styles part both tables stay empty, so numbers show plainly and cells get the
  // background -1.
  const std::vector<bool> date_styles =
      styles_part ? read_date_styles(package, *styles_part) : std::vector<bool>();
  const std::vector<std::int32_t> fill_styles =
      styles_part ? read_fill_styles(package, *styles_part) : std::vector<std::int32_t>();
  const SheetContext context{shared_strings, date_styles, fill_styles, info.date1904, budget};

  // Each sheet has a part of its own: a part listed again and again would be read again and
  // again, so that a small file could keep the reader busy for hours.
  std::set<zip_uint64_t> parts_read;
  for (const auto& entry : info.sheets) {
    const auto relationship = relationships.find(entry.id);
    if (relationship == relationships.end()) throw FormatError("sheet without a part");
    // Other kinds of sheet, such as chart sheets, stand in the same list but hold no cells; one of
    // them fails the file.
    if (!ends_with_type(relationship->second.type, u"/worksheet")) {
      throw FormatError("sheet is not a worksheet");
    }
    // Compares entries and not names, since names that differ only in case lead to the same entry.
    // A missing part has no index and fails when read_worksheet opens it.
    const auto part = package.index_of(relationship->second.target);
    if (part && !parts_read.insert(*part).second) throw FormatError("two sheets share one part");
    spreadsheet.sheets.emplace_back(to_wide(entry.name));
    // The reference holds until the next sheet is appended, which may move the earlier ones in
    // memory.
    Sheet& sheet = spreadsheet.sheets.back();
    read_worksheet(package, relationship->second.target, context, sheet);
    trim_sheet(sheet);
  }
}

}  // namespace KestUtil::ExcelLoader::Xlsx
