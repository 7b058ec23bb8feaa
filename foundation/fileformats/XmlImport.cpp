/*
 * Reads a file into a tree of tags. An importer keeps just the path, and each import() call loads
 * the bytes, widens them and runs a new XmlParser over them. The parser joins the lines and then
 * moves from tag to tag, giving the text before a tag to handle_text and the tag itself to
 * handle_markup. Both work on open_tags, the chain of elements still waiting for their end tag,
 * whose last entry receives new text and children. A parser serves for one parse, as it gives its
 * document away.
 */
#include "foundation/fileformats/XmlImport.h"

#include <algorithm>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <sstream>
#include <stdexcept>

#include "foundation/fileformats/FileBytes.h"
#include "foundation/fileformats/FileInputException.h"
#include "foundation/text/TextUtils.h"

namespace KestUtil {

std::optional<std::wstring> XmlElement::attribute(const std::wstring& name) const {
  const auto it = m_attributes.find(name);
  if (it == m_attributes.end()) return std::nullopt;
  return it->second;
}

void XmlTag::add_attribute(const std::wstring& name, const std::wstring& value) {
  m_attributes.emplace(name, value);
}

XmlTag::~XmlTag() {
  if (m_children.empty()) return;
  // Each tag taken from pending has lost its children before it is destroyed, so its own
  // destructor returns at the check above instead of recursing.
  std::vector<XmlTag> pending = std::move(m_children);
  while (!pending.empty()) {
    XmlTag last = std::move(pending.back());
    pending.pop_back();
    for (XmlTag& child : last.m_children) pending.push_back(std::move(child));
    last.m_children.clear();  // moved-from children without children of their own
  }
}

XmlTag& XmlTag::add_child(XmlTag tag) {
  // Growing the vector can move the earlier children, so references to them do not outlast this
  // call.
  m_children.push_back(std::move(tag));
  return m_children.back();
}

XmlTag& XmlDocument::set_root(XmlTag tag) {
  m_root = std::move(tag);
  return m_root;
}

void XmlDocument::set_declaration(XmlTag tag) {
  if (!m_declaration.m_name.empty() || !m_declaration.m_attributes.empty())
    throw XmlDeclarationError();
  m_declaration.m_name = std::move(tag.m_name);
  m_declaration.m_attributes = std::move(tag.m_attributes);
}

namespace {

constexpr const wchar_t* kBlanks = L" \t";

class XmlParser {
 public:
  explicit XmlParser(std::wistream& stream)
      : stream(stream), document(std::make_unique<XmlDocument>()) {}

  std::unique_ptr<XmlDocument> parse() {
    if (!stream.good() || !document) fail();
    std::wstring line;
    while (std::getline(stream, line)) {
      // The line break leaves nothing behind, so attributes on two lines stay apart only if a
      // blank ends the first line or begins the second.
      text += line;
      line_ends.push_back(text.size());
    }
    if (text.empty()) fail();

    while (position < text.size()) {
      const size_t lt = text.find(L'<', position);
      const size_t gt = text.find(L'>', position);
      // Anything after the last tag fails here, even blanks, because no further '<' follows. A '>'
      // within text fails too, as it comes before the next '<'.
      if (lt == std::wstring::npos || gt == std::wstring::npos || gt < lt) fail();
      if (position < lt) handle_text(text.substr(position, lt - position));
      handle_markup(text.substr(lt, gt - lt + 1));
      // Moved only after text and tag are accepted, so an error in either names the line where
      // this stretch begins.
      position = gt + 1;
    }
    if (!open_tags.empty()) fail();
    return std::move(document);
  }

 private:
  // The smallest line whose end lies beyond `position`; 1 past the end of the text.
  std::uint32_t line_of_position() const {
    const auto end = std::upper_bound(line_ends.begin(), line_ends.end(), position);
    if (end == line_ends.end()) return 1;
    return static_cast<std::uint32_t>(end - line_ends.begin() + 1);
  }

  [[noreturn]] void fail() const { throw FileInputException(line_of_position()); }

  void handle_text(const std::wstring& segment) {
    std::wstring trimmed = trim(segment);
    if (trimmed.empty()) return;
    if (open_tags.empty()) fail();
    XmlTag& tag = open_tags.back();
    // Text on both sides of a child, as in <a>x<b/>y</a>, is therefore rejected at y.
    if (!tag.text().empty()) fail();
    tag.set_text(std::move(trimmed));
  }

  void handle_markup(const std::wstring& markup) {
    // The tag was cut at the first '>', so "<a <b>" arrives as one piece.
    if (markup.find(L'<', 1) != std::wstring::npos) fail();
    const size_t n = markup.size();
    if (starts_with(markup, L"<?", true) && ends_with(markup, L"?>", true)) {
      if (document->has_declaration()) fail();
      // The declaration must begin at the very first character; even a blank before it is refused.
      if (!open_tags.empty() || position != 0) fail();
      // "<?>" passes both tests above with its single question mark, and n - 4 would wrap around.
      if (n <= 3) fail();
      document->set_declaration(parse_content(markup.substr(2, n - 4)));
    } else if (starts_with(markup, L"</", true)) {
      if (open_tags.empty()) fail();
      if (n <= 3) fail();
      // The name is compared untrimmed, so "</a >" does not close a.
      if (markup.substr(2, n - 3) != open_tags.back().get().name()) fail();
      open_tags.pop_back();
    } else if (ends_with(markup, L"/>", true)) {
      // An empty-element tag is stored but not opened, since no end tag will follow. "</>" went to
      // the branch above, so n is at least 4.
      store(parse_content(markup.substr(1, n - 3)));
    } else {
      if (n < 3) fail();
      // The reference must be to the tag stored in the tree, not to the parsed temporary.
      open_tags.push_back(store(parse_content(markup.substr(1, n - 2))));
    }
  }

  XmlTag& store(XmlTag tag) {
    // With 999 elements open a tag is still stored, at level 1000; with 1000 open it is refused.
    if (open_tags.size() >= xml_max_depth) fail();
    if (open_tags.empty()) return document->set_root(std::move(tag));
    return open_tags.back().get().add_child(std::move(tag));
  }

  XmlTag parse_content(const std::wstring& content) const {
    const size_t first_blank = content.find_first_of(kBlanks);
    if (first_blank == std::wstring::npos) return XmlTag(content, {});
    XmlTag tag(content.substr(0, first_blank), {});
    // For "br " nothing but blanks follows the name, so start is npos and the tag has no
    // attributes.
    size_t start = content.find_first_not_of(kBlanks, first_blank);
    while (start != std::wstring::npos) {
      // Blanks around the equals sign are allowed. In x id = "7" the name runs from 2 to 4, the
      // quotes are at 7 and 9, and the value is the one character between them.
      size_t name_end = content.find_first_of(L" \t=", start);
      if (name_end == std::wstring::npos) name_end = content.size();
      const size_t equals = content.find(L'=', start);
      if (equals == std::wstring::npos) fail();
      const size_t open_quote = content.find(L'"', equals);
      if (open_quote == std::wstring::npos) fail();
      const size_t close_quote = content.find(L'"', open_quote + 1);
      if (close_quote == std::wstring::npos) fail();
      tag.add_attribute(content.substr(start, name_end - start),
                        content.substr(open_quote + 1, close_quote - open_quote - 1));
      const size_t next = content.find_first_not_of(kBlanks, close_quote + 1);
      if (next == close_quote + 1) fail();  // no blank between two attributes
      start = next;
    }
    return tag;
  }

  std::wistream& stream;
  size_t position = 0;
  std::vector<size_t> line_ends;  // of each line in the joined text, ascending
  std::unique_ptr<XmlDocument> document;
  // References into the document's tree, outermost first. They stay valid because children are
  // added to the last entry alone, after its earlier children have been closed and removed from
  // here.
  std::deque<std::reference_wrapper<XmlTag>> open_tags;
  std::wstring text;  // the joined lines
};

class XmlImportFilesystem final : public XmlImport {
 public:
  explicit XmlImportFilesystem(std::wstring path) : path(std::move(path)) {}

  std::unique_ptr<XmlDocument> import() override {
    const std::filesystem::path file = to_path(path);
    if (!std::filesystem::exists(file)) throw std::runtime_error("file does not exist");
    std::wistringstream stream;
    if (const std::optional<std::string> bytes = read_file_bytes(file)) {
      stream.str(latin1_text(*bytes));
    } else {
      // The parser finds the stream not good and reports a FileInputException, unlike the
      // runtime_error for a missing file.
      stream.setstate(std::ios::failbit);
    }
    XmlParser parser(stream);
    return parser.parse();
  }

 private:
  std::wstring path;
};

}  // namespace

std::unique_ptr<XmlImport> XmlImport::create(std::wstring path) {
  return std::make_unique<XmlImportFilesystem>(std::move(path));
}

}  // namespace KestUtil
