/*
 * Keeps the report as a tree of elements and converts it to and from a binary stream. Chapters and
 * groups own their children, and inserting a child also sets its parent pointer. When writing, an
 * element puts out a class tag, the common element part and then its own fields; when reading, the
 * section consumes the tag, creates the matching element and lets it read the rest in the same
 * order. A failed read returns false up through the callers and can leave a partly filled tree.
 * Document settings travel down the same tree and decide which elements are shown.
 */
#include "QuorlitexGUI/src/Standalone/GUI/documentation/DocuElements.h"

#include <QDir>
#include <QFileInfo>
#include <QFrame>
#include <QStandardItemModel>
#include <QTreeView>
#include <QVBoxLayout>
#include <QWidget>

#include <algorithm>

#include "QuorlitexGUI/src/Standalone/GUI/documentation/DocuStream.h"

namespace quorlitex {
namespace {

// The smallest element record: class tag and an element part with an empty name.
constexpr std::uint64_t kMinElementRecord = 16;
// Stored child counts above ten billion are refused outright, before the count is compared with
// what the stream can hold.
constexpr double kMaxChildren = 10000000000.0;
// Groups nest; a damaged stream must not run the stack out.
constexpr int kMaxDepth = 256;

}  // namespace

// ---- DocuAbstract ----

DocuAbstract::DocuAbstract(DocuKind kind, QString name, DocuRole role)
    : kind_(kind), class_kind_(kind), name_(std::move(name)), role_(role) {
  // Sets the controls an element offers by default. A group with a role can't be renamed or
  // removed; one without gets the tools menu, through which build_row lets the user add content.
  // Form elements can be neither renamed, removed nor excluded.
  switch (kind) {
    case DocuKind::Group:
      if (role != DocuRole::None) {
        no_rename_ = 1;
        no_remove_ = 1;
      } else {
        no_tools_menu_ = 0;
      }
      break;
    case DocuKind::Check:
    case DocuKind::Radio:
    case DocuKind::Combo:
      no_rename_ = 1;
      no_remove_ = 1;
      no_visibility_toggle_ = 1;
      break;
    case DocuKind::Selection:
      no_visibility_toggle_ = 1;
      break;
    default:
      break;
  }
  // A role ties the element to a given purpose, so it can't be renamed or removed either; an image
  // with the role CompanyLogo is an example.
  if (kind != DocuKind::Group && role != DocuRole::None) {
    no_rename_ = 1;
    no_remove_ = 1;
  }
}

DocuAbstract::~DocuAbstract() {
  // The row belongs to the page; a destroyed element leaves no row behind.
  if (row_.frame) row_.frame->deleteLater();
}

// The flag is kept even without a row, so build_row can hide the frame later and the state is
// written to the stream.
void DocuAbstract::set_shown(bool shown) {
  shown_ = shown ? 1 : 0;
  if (row_.frame) row_.frame->setVisible(shown);
}

QVBoxLayout* DocuAbstract::content_layout() const { return row_.content_layout.data(); }

// By default settings change nothing; groups, checks and selections override this.
void DocuAbstract::apply_document_settings(DocumentationMode, DocumentType, bool) {}

// Tells update_stretch whether the element leaves the spare height of the page unused. Kinds
// numbered 5 to 10 do so in any state, the others just while they are not shown. The result
// depends on the numeric order of DocuKind, so inserting a kind there changes it.
bool DocuAbstract::test() const {
  const auto k = static_cast<std::uint32_t>(kind_);
  if (k >= 5 && k <= 10) return true;
  return !shown();
}

// Writes kind, name, role and nine flags in a fixed order that read_element_part repeats; changing
// one side alone shifts everything after it. With the class tag in front, the tags and flags take
// 12 bytes, and the name comes on top.
void DocuAbstract::write_element_part(DocuWriter& out) const {
  out.u8(docu_tag_from_kind(kind_));
  out.string(name_);
  out.u8(docu_tag_from_role(role_));
  for (std::uint8_t f : {shown_, no_visibility_toggle_, no_move_up_, no_move_down_, no_move_menu_,
                         no_rename_, no_tools_menu_, no_remove_, included_})
    out.u8(f != 0 ? 1 : 0);
}

bool DocuAbstract::read_element_part(DocuReader& in) {
  std::uint8_t kind_tag, role_tag;
  if (!in.u8(kind_tag) || !in.string(name_) || !in.u8(role_tag)) return false;
  kind_ = docu_kind_from_tag(kind_tag);
  // The role is resolved from its tag together with the name, so the name must have been read
  // before this point.
  role_ = docu_role_from_tag(role_tag, reinterpret_cast<const char16_t*>(name_.utf16()),
                             static_cast<std::size_t>(name_.size()));
  // The stored flags replace those chosen by the constructor, so a loaded element offers the
  // controls it was saved with.
  for (std::uint8_t* f : {&shown_, &no_visibility_toggle_, &no_move_up_, &no_move_down_, &no_move_menu_,
                          &no_rename_, &no_tools_menu_, &no_remove_, &included_})
    if (!in.flag(*f)) return false;
  return true;
}

void DocuAbstract::serialize(DocuWriter& out) const {
  // The class tag tells the reader which class to create, and the kind follows again in the
  // element part. The matching deserialize doesn't read this tag, because read_section_part has
  // already consumed it.
  out.u8(docu_tag_from_kind(class_kind_));
  write_element_part(out);
}

bool DocuAbstract::deserialize(DocuReader& in, std::uint32_t) { return read_element_part(in); }

// ---- DocuSection ----

DocuSection::DocuSection(DocuKind kind, FileDialog* file_dialog) : kind_(kind), file_dialog_(file_dialog) {}

DocuSection::~DocuSection() = default;

// Takes ownership and returns a plain pointer that stays valid while the section keeps the
// element, even when the list grows. The element must not be null.
DocuAbstract* DocuSection::append(std::unique_ptr<DocuAbstract> element) {
  element->set_parent(this);
  children_.push_back(std::move(element));
  return children_.back().get();
}

DocuAbstract* DocuSection::insert_before(const DocuAbstract* existing, std::unique_ptr<DocuAbstract> element) {
  const int i = index_of(existing);
  if (i < 0) return nullptr;  // `element` is destroyed here
  return insert_at(static_cast<std::size_t>(i), std::move(element));
}

DocuAbstract* DocuSection::insert_at(std::size_t index, std::unique_ptr<DocuAbstract> element) {
  // A position past the end means append: index 9 among three children becomes 3.
  index = std::min(index, children_.size());
  element->set_parent(this);
  return children_.insert(children_.begin() + static_cast<std::ptrdiff_t>(index), std::move(element))->get();
}

void DocuSection::erase(std::size_t index) {
  if (index < children_.size()) children_.erase(children_.begin() + static_cast<std::ptrdiff_t>(index));
}

// Hands the element back to the caller without destroying it, so its row isn't scheduled for
// deletion. Its parent pointer still names this section until another one takes it in. Returns
// null for an element that isn't a direct child.
std::unique_ptr<DocuAbstract> DocuSection::take(const DocuAbstract* element) {
  const int i = index_of(element);
  if (i < 0) return nullptr;
  std::unique_ptr<DocuAbstract> taken = std::move(children_[static_cast<std::size_t>(i)]);
  children_.erase(children_.begin() + i);
  return taken;
}

// Compares addresses, not names, and looks at direct children only; an element inside a nested
// group gives -1.
int DocuSection::index_of(const DocuAbstract* element) const {
  for (std::size_t i = 0; i < children_.size(); ++i)
    if (children_[i].get() == element) return static_cast<int>(i);
  return -1;
}

void DocuSection::swap_children(std::size_t a, std::size_t b) {
  if (a < children_.size() && b < children_.size()) std::swap(children_[a], children_[b]);
}

// A fixed chapter takes no part in moves between chapters and keeps its page in compact mode. With
// `with_children` the direct children lose their move, rename and remove controls as well; the
// loop doesn't descend into groups.
void DocuSection::lock(bool with_children) {
  fixed_ = 1;
  if (!with_children) return;
  for (auto& c : children_) {
    c->set_no_move_up();
    c->set_no_move_down();
    c->set_no_move_menu();
    c->set_no_rename();
    c->set_no_remove();
  }
}

// Stops at the second included child. heading_level uses the answer to decide whether a chapter's
// groups need a heading level of their own.
bool DocuSection::has_several_included() const {
  int n = 0;
  for (const auto& c : children_)
    if (c->included() && ++n >= 2) return true;
  return false;
}

// The order is kind, 64-bit child count, the children's records and the fixed flag. The flag comes
// after the children, so a reader can't reach it without reading them all.
void DocuSection::write_section_part(DocuWriter& out) const {
  out.u8(docu_tag_from_kind(kind_));
  out.u64(children_.size());
  for (const auto& c : children_) c->serialize(out);
  out.flag(fixed_ != 0);
}

bool DocuSection::read_section_part(DocuReader& in, std::uint32_t version) {
  std::uint8_t kind_tag;
  std::uint64_t count;
  if (!in.u8(kind_tag) || !in.u64(count)) return false;
  kind_ = docu_kind_from_tag(kind_tag);
  if (static_cast<double>(count) > kMaxChildren) return in.fail();
  // Every child needs a record of its own: a count the stream cannot hold fails before any
  // room is reserved for it.
  if (!in.can_hold(count, kMinElementRecord)) return in.fail();
  // Nested groups come back here through DocuGroup::deserialize. Counting from 0, 256 nested
  // sections are accepted and the 257th fails.
  if (++in.depth > kMaxDepth) return in.fail();
  children_.reserve(children_.size() + static_cast<std::size_t>(count));
  for (std::uint64_t i = 0; i < count; ++i) {
    std::uint8_t tag;
    if (!in.u8(tag)) return false;
    // The tag picks the class, and an unknown tag ends the read: without its class the length of
    // the record can't be told, so it can't be skipped. Parents aren't set in this loop;
    // build_page and create_group_editor do that when they build the rows.
    std::unique_ptr<DocuAbstract> child = make_docu_element(tag, file_dialog_);
    if (!child) return in.fail();
    DocuAbstract* c = child.get();
    children_.push_back(std::move(child));
    // Even a combo that is about to be dropped has to be read completely, as this moves the stream
    // on to the next child.
    if (!c->deserialize(in, version)) return false;
    // Combos of role 11 from older layouts are dropped.
    if (tag == 16 && c->role() == DocuRole::DroppedCombo) children_.pop_back();
  }
  --in.depth;
  return in.flag(fixed_);
}

// ---- DocuChapter ----

DocuChapter::DocuChapter(FileDialog* file_dialog, QString name)
    : DocuSection(DocuKind::Chapter, file_dialog), name_(std::move(name)) {}

// Runs before the base class destroys the children, so the page takes the rows with it first. The
// element destructors then test their frame handles, which must read null once the widget is gone.
DocuChapter::~DocuChapter() { delete page_.data(); }

// Null until build_page has run; add_element and element_action then change the data without
// touching widgets.
QVBoxLayout* DocuChapter::content_layout() const { return page_layout_.data(); }

QWidget* DocuChapter::page() const { return page_.data(); }

void DocuChapter::serialize(DocuWriter& out) const {
  out.u8(1);
  write_section_part(out);
  out.string(name_);
  out.flag(included_ != 0);
}

// A chapter checks its leading tag itself, unlike the elements, whose tag is read by the section
// that contains them.
bool DocuChapter::deserialize(DocuReader& in, std::uint32_t version) {
  std::uint8_t tag;
  if (!in.u8(tag)) return false;
  if (tag != 1) return in.fail();
  return read_section_part(in, version) && in.string(name_) && in.flag(included_);
}

void DocuChapter::apply_document_settings(DocumentationMode mode, DocumentType type) {
  // In compact mode only fixed chapters keep their page. The flag takes effect when build_page
  // decides whether to add the page to the tool box; the children receive the settings either way.
  hidden_page_ = mode == DocumentationMode::Compact && !is_fixed() ? 1 : 0;
  for (const auto& c : children()) c->apply_document_settings(mode, type, false);
}

// ---- DocuGroup ----

DocuGroup::DocuGroup(FileDialog* file_dialog, QString name, DocuRole role)
    : DocuAbstract(DocuKind::Group, std::move(name), role), DocuSection(DocuKind::Group, file_dialog) {}

DocuGroup::DocuGroup(FileDialog* file_dialog) : DocuGroup(file_dialog, QString(), DocuRole::None) {}

// A group is both an element and a section, so it writes both parts, element first, and
// deserialize reads them in that order.
void DocuGroup::serialize(DocuWriter& out) const {
  out.u8(docu_tag_from_kind(DocuKind::Group));
  write_element_part(out);
  write_section_part(out);
}

bool DocuGroup::deserialize(DocuReader& in, std::uint32_t version) {
  return read_element_part(in) && read_section_part(in, version);
}

void DocuGroup::apply_document_settings(DocumentationMode mode, DocumentType type, bool) {
  const auto& c = children();
  // In a Paths group with at least ten children, a leading check box acts as a switch: while it is
  // checked, the children after it are told to hide. The check itself, at index 0, isn't
  // suppressed, so the user can switch the others back on.
  bool suppress = false;
  if (role() == DocuRole::Paths && c.size() >= 10 && c.front()->kind() == DocuKind::Check)
    suppress = static_cast<const DocuCheck&>(*c.front()).checked();
  for (std::size_t i = 0; i < c.size(); ++i) c[i]->apply_document_settings(mode, type, i > 0 && suppress);
}

// A group leaves spare height unused if all its children do; an empty group does too. Its own
// shown flag isn't considered.
bool DocuGroup::test() const {
  return std::all_of(children().begin(), children().end(), [](const auto& c) { return c->test(); });
}

// Counts the enclosing groups, starting at 1. A group directly below a chapter adds a level only
// if that chapter has several included children. A group inside such a subchapter therefore gets
// level 2 when the chapter includes two elements, but 1 when the subchapter is the only one.
int DocuGroup::heading_level() const {
  int level = 1;
  const DocuSection* section = parent();
  while (section != nullptr) {
    DocuGroup* g = const_cast<DocuSection*>(section)->as_group();
    if (g == nullptr) break;
    const DocuSection* above = g->parent();
    // A group whose parent isn't a chapter, or that has none, adds its level unconditionally in
    // the branch below.
    if (above != nullptr && above->section_kind() == DocuKind::Chapter) {
      if (above->has_several_included()) ++level;
    } else {
      ++level;
    }
    section = above;
  }
  return level;
}

// ---- texts and form elements ----

DocuText::DocuText(QString name, QString text, DocuRole role)
    : DocuAbstract(DocuKind::Text, std::move(name), role), text_(std::move(text)) {}
DocuText::DocuText() : DocuText(QString(), QString(), DocuRole::None) {}

void DocuText::serialize(DocuWriter& out) const {
  DocuAbstract::serialize(out);
  out.string(text_);
}

bool DocuText::deserialize(DocuReader& in, std::uint32_t) { return read_element_part(in) && in.string(text_); }

DocuCheck::DocuCheck(QString label, DocuRole role, bool checked)
    : DocuAbstract(DocuKind::Check, QString(), role), label_(std::move(label)), checked_(checked ? 1 : 0) {}
DocuCheck::DocuCheck() : DocuCheck(QString(), DocuRole::None, false) {}

void DocuCheck::serialize(DocuWriter& out) const {
  DocuAbstract::serialize(out);
  out.string(label_);
  out.flag(checked_ != 0);
}

bool DocuCheck::deserialize(DocuReader& in, std::uint32_t) {
  return read_element_part(in) && in.string(label_) && in.flag(checked_);
}

// Suppression and the label "Use Clusters" hide the check whatever its role. Otherwise foldable
// images are offered for HTML alone, and the table of contents for other types outside compact
// mode. Checks with other roles are shown.
void DocuCheck::apply_document_settings(DocumentationMode mode, DocumentType type, bool suppress) {
  bool show = true;
  if (label_ == QLatin1String("Use Clusters") || suppress)
    show = false;
  else if (role() == DocuRole::FoldableImages)
    show = type == DocumentType::Html;
  else if (role() == DocuRole::TableOfContents)
    show = type != DocumentType::Html && mode != DocumentationMode::Compact;
  set_shown(show);
}

DocuRadio::DocuRadio(QString name, DocuRole role, const QStringList& options, int selected)
    : DocuAbstract(DocuKind::Radio, std::move(name), role), selected_(selected) {
  for (const QString& o : options) options_.push_back({o, true});
}
DocuRadio::DocuRadio() : DocuRadio(QString(), DocuRole::None, {}, 0) {}

void DocuRadio::add_option(const QString& text) { options_.push_back({text, true}); }

// The count and texts are written by hand but read back with in.strings, so this must match the
// layout of a string list. The enabled state of an option isn't stored.
void DocuRadio::serialize(DocuWriter& out) const {
  DocuAbstract::serialize(out);
  out.u64(options_.size());
  for (const Option& o : options_) out.string(o.text);
  out.i32(selected_);
}

bool DocuRadio::deserialize(DocuReader& in, std::uint32_t) {
  QStringList texts;
  if (!read_element_part(in) || !in.strings(texts) || !in.i32(selected_)) return false;
  // The old options are replaced only after the whole record was read. All loaded options start
  // out enabled.
  options_.clear();
  for (const QString& t : texts) options_.push_back({t, true});
  return true;
}

DocuCombo::DocuCombo(QString name, DocuRole role, QStringList options, int selected)
    : DocuAbstract(DocuKind::Combo, std::move(name), role), options_(std::move(options)), selected_(selected) {}
DocuCombo::DocuCombo() : DocuCombo(QString(), DocuRole::None, {}, 0) {}

void DocuCombo::serialize(DocuWriter& out) const {
  DocuAbstract::serialize(out);
  out.strings(options_);
  out.i32(selected_);
}

// The selected index is taken as stored; create_combo_editor resets it to 0 if it doesn't fit the
// options.
bool DocuCombo::deserialize(DocuReader& in, std::uint32_t) {
  return read_element_part(in) && in.strings(options_) && in.i32(selected_);
}

DocuHidden::DocuHidden(DocuRole role) : DocuAbstract(DocuKind::Hidden, QString(), role) {}

// ---- DocuImage ----

DocuImage::DocuImage(FileDialog* file_dialog, QString name, DocuRole role, int width)
    : DocuAbstract(DocuKind::Image, std::move(name), role), file_dialog_(file_dialog), width_(width) {}
DocuImage::DocuImage(FileDialog* file_dialog) : DocuImage(file_dialog, QString(), DocuRole::None, 80) {}

// Converting to ARGB32 gives every image set here four bytes per pixel, whatever format the file
// had.
void DocuImage::set_image(const QString& path, const QImage& image) {
  path_ = path;
  image_ = image.convertToFormat(QImage::Format_ARGB32);
}

void DocuImage::serialize(DocuWriter& out) const {
  DocuAbstract::serialize(out);
  out.u8(0);
  out.string(path_);
  // An empty image still writes its four numbers, width, height, format and byte count, so the
  // reader finds the same layout. An ARGB32 image of 100 by 50 pixels writes 100 * 4 * 50 = 20000
  // bytes after them.
  if (image_.isNull()) {
    for (int i = 0; i < 4; ++i) out.u32(0);
  } else {
    const auto bytes = static_cast<std::uint64_t>(image_.sizeInBytes());
    out.u32(static_cast<std::uint32_t>(image_.width()));
    out.u32(static_cast<std::uint32_t>(image_.height()));
    out.u32(static_cast<std::uint32_t>(image_.format()));
    out.u32(static_cast<std::uint32_t>(bytes));
    out.bytes(reinterpret_cast<const char*>(image_.constBits()), bytes);
  }
  out.i32(width_);
}

bool DocuImage::deserialize(DocuReader& in, std::uint32_t) {
  std::uint8_t reserved;
  std::uint32_t w, h, format;
  std::int32_t count;
  if (!read_element_part(in) || !in.u8(reserved) || !in.string(path_) || !in.u32(w) || !in.u32(h) ||
      !in.u32(format) || !in.i32(count))
    return false;
  // No pixel data follows in this case, so the width setting comes next.
  if (count <= 0) {
    image_ = QImage();
    return in.i32(width_);
  }
  // The pixels must be exactly the scan lines of the stored size and format, and present.
  if (format == QImage::Format_Invalid || format >= QImage::NImageFormats || w == 0 || h == 0 ||
      w > 0x7FFFFFFFu || h > 0x7FFFFFFFu || static_cast<std::uint64_t>(count) > in.remaining())
    return in.fail();
  const auto fmt = static_cast<QImage::Format>(format);
  const std::uint64_t depth = static_cast<std::uint64_t>(QImage::toPixelFormat(fmt).bitsPerPixel());
  if (depth == 0) return in.fail();
  // Scan lines are padded to whole 32-bit words. Three pixels of 24 bits need 72 bits; (72 + 31) /
  // 32 gives 3 words, so 12 bytes instead of 9.
  const std::uint64_t line = (static_cast<std::uint64_t>(w) * depth + 31) / 32 * 4;
  // The division comes first so that the product after it can't overflow: any height that passes
  // keeps line * h within the byte count.
  if (line == 0 || h > static_cast<std::uint64_t>(count) / line || line * h != static_cast<std::uint64_t>(count))
    return in.fail();
  QImage image(static_cast<int>(w), static_cast<int>(h), fmt);
  // The image is null if its memory couldn't be allocated. The size is compared once more because
  // the read below fills exactly `count` bytes of the image's own buffer.
  if (image.isNull() || static_cast<std::uint64_t>(image.sizeInBytes()) != static_cast<std::uint64_t>(count))
    return in.fail();
  if (!in.bytes(reinterpret_cast<char*>(image.bits()), static_cast<std::uint64_t>(count))) return false;
  // Pixels are read into a local image first, so a short stream doesn't leave a half-filled
  // picture in the element.
  image_ = std::move(image);
  return in.i32(width_);
}

// ---- DocuPDF ----

DocuPDF::DocuPDF(FileDialog* file_dialog, QString name, DocuRole role)
    : DocuAbstract(DocuKind::PDF, std::move(name), role), file_dialog_(file_dialog) {}
DocuPDF::DocuPDF(FileDialog* file_dialog) : DocuPDF(file_dialog, QString(), DocuRole::None) {}

// The document's bytes are stored along with the path and the page text, so the saved report
// carries its own copy.
void DocuPDF::serialize(DocuWriter& out) const {
  DocuAbstract::serialize(out);
  out.string(path_);
  out.string(pages_);
  out.u32(static_cast<std::uint32_t>(data_.size()));
  out.bytes(data_.constData(), static_cast<std::uint64_t>(data_.size()));
}

bool DocuPDF::deserialize(DocuReader& in, std::uint32_t) {
  std::uint32_t n;
  if (!read_element_part(in) || !in.string(path_) || !in.string(pages_) || !in.u32(n)) return false;
  if (n == 0) return true;
  // The length is checked against the rest of the stream before memory is reserved for it, so a
  // damaged length can't cause a huge allocation.
  if (n > 0x7FFFFFFFu || n > in.remaining()) return in.fail();
  // The buffer can stay uninitialized because it is either filled completely by the read or thrown
  // away.
  QByteArray data(static_cast<qsizetype>(n), Qt::Uninitialized);
  if (!in.bytes(data.data(), n)) return false;
  data_ = std::move(data);
  return true;
}

// ---- DocuSelection (data part) ----

DocuSelection::DocuSelection(QString name, DocuRole role)
    : DocuAbstract(DocuKind::Selection, std::move(name), role) {
  set_no_visibility_toggle();
}
DocuSelection::DocuSelection() : DocuSelection(QString(), DocuRole::None) {}
DocuSelection::~DocuSelection() = default;

void DocuSelection::apply_document_settings(DocumentationMode, DocumentType, bool suppress) {
  // Mode and type don't matter here; a selection disappears only when its group suppresses it.
  set_shown(!suppress);
}

}  // namespace quorlitex
