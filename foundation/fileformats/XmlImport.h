#pragma once
// The program's own reader for a restricted form of XML.
//
// The whole file is read one byte per character (ISO 8859-1, CR LF read as LF) and its
// lines are joined without separators. Accepted: an optional leading declaration
// <?name attr="value" ...?>, start, end and empty-element tags with attributes in double
// quotes separated by blanks (space or tab), and at most one piece of text per element,
// stored trimmed. Entities are not decoded. Comments, DOCTYPE and CDATA are not supported.
// Elements nest at most xml_max_depth levels deep (the root is level 1). Every rejection is
// a FileInputException "error in line n".

#include <cstddef>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace KestUtil {

using XmlAttributes = std::unordered_map<std::wstring, std::wstring>;

inline constexpr std::size_t xml_max_depth = 1000;

class XmlElement {
 public:
  XmlElement() = default;
  XmlElement(std::wstring name, XmlAttributes attributes)
      : m_name(std::move(name)), m_attributes(std::move(attributes)) {}
  XmlElement(const XmlElement&) = default;
  XmlElement(XmlElement&&) noexcept = default;
  XmlElement& operator=(const XmlElement&) = default;
  XmlElement& operator=(XmlElement&&) noexcept = default;
  virtual ~XmlElement() = default;

  const std::wstring& name() const { return m_name; }
  const XmlAttributes& attributes() const { return m_attributes; }
  // The value of the attribute of exactly this name (case-sensitive), if present.
  std::optional<std::wstring> attribute(const std::wstring& name) const;

 protected:
  friend class XmlDocument;
  std::wstring m_name;
  XmlAttributes m_attributes;
};

class XmlTag : public XmlElement {
 public:
  XmlTag() = default;
  XmlTag(std::wstring name, XmlAttributes attributes)
      : XmlElement(std::move(name), std::move(attributes)) {}
  XmlTag(const XmlTag&) = default;
  XmlTag(XmlTag&&) noexcept = default;
  XmlTag& operator=(const XmlTag&) = default;
  XmlTag& operator=(XmlTag&&) noexcept = default;
  // Takes the subtree apart level by level, so that no depth of nesting can exhaust the
  // stack.
  ~XmlTag() override;

  const std::wstring& text() const { return m_text; }
  const std::vector<XmlTag>& children() const { return m_children; }

  // Inserts only a name not present yet: the first value of a repeated attribute wins.
  void add_attribute(const std::wstring& name, const std::wstring& value);
  void set_text(std::wstring text) { m_text = std::move(text); }
  // Appends the tag and returns the stored child.
  XmlTag& add_child(XmlTag tag);

 private:
  std::wstring m_text;
  std::vector<XmlTag> m_children;
};

// Thrown by XmlDocument::set_declaration when a declaration is already present.
class XmlDeclarationError : public std::exception {
 public:
  const char* what() const noexcept override { return "declaration already found"; }
};

class XmlDocument {
 public:
  bool has_declaration() const { return !m_declaration.name().empty(); }
  bool has_root() const { return !m_root.name().empty(); }
  const XmlElement& declaration() const { return m_declaration; }
  const XmlTag& root() const { return m_root; }

  // Replaces the root and its whole subtree; returns the stored root.
  XmlTag& set_root(XmlTag tag);
  // Takes over the tag's name and attributes (text and children are dropped). Throws
  // XmlDeclarationError if the declaration already has a name or an attribute.
  void set_declaration(XmlTag tag);

 private:
  XmlElement m_declaration;
  XmlTag m_root;
};

class XmlImport {
 public:
  virtual ~XmlImport() = default;

  // Reads and parses the file anew. Throws std::runtime_error("file does not exist") for a
  // missing path and FileInputException for a file that cannot be opened or is not
  // accepted. A returned document may lack a declaration or a root.
  virtual std::unique_ptr<XmlDocument> import() = 0;

  // Does not touch the file system.
  static std::unique_ptr<XmlImport> create(std::wstring path);
};

}  // namespace KestUtil
