/*
 * Turns a report layout, a list of chapters that own their child elements, into a stream and back,
 * and builds or upgrades such a list in memory. Reader and writer handle the same fields in the
 * same order, so a change to one needs the same change in the other. A failed read leaves partial
 * chapters in the list, so its result has to be checked before the list is used or upgraded. The
 * upgrade recognises elements by role and, in several groups, by child count and position, which
 * ties it to the order in which the default layout appends them.
 */
#include "QuorlitexGUI/src/Standalone/GUI/documentation/DocuLayout.h"

#include <QSet>

#include <cstring>
#include <set>

#include "QuorlitexGUI/src/Standalone/GUI/documentation/DocuStream.h"
#include "QuorlitexGUI/src/Standalone/GUI/documentation/DocuTable.h"

namespace quorlitex {
namespace {

// The smallest chapter record: tag, kind, child count, fixed flag, empty name, included.
constexpr std::uint64_t kMinChapterRecord = 16;

std::unique_ptr<DocuCheck> check(const char* label, DocuRole role, bool checked) {
  return std::make_unique<DocuCheck>(QString::fromUtf8(label), role, checked);
}

std::unique_ptr<DocuSelection> selection(const char* name, DocuRole role) {
  return std::make_unique<DocuSelection>(QString::fromUtf8(name), role);
}

std::unique_ptr<DocuTableString> label_cell(const char* text, bool read_only) {
  return std::make_unique<DocuTableString>(QString::fromUtf8(text), QString(), read_only);
}

// The key is kept in the cell beside the text it produced. The test of `value` is needed because
// calling an empty std::function throws; without a function the cell starts with an empty text.
std::unique_ptr<DocuTableString> value_cell(const char* key, bool read_only, const DocuHeaderValue& value) {
  const QString k = QString::fromUtf8(key);
  return std::make_unique<DocuTableString>(value ? value(k) : QString(), k, read_only);
}

// Used by both the default layout and the upgrade, so that a selected index means the same entry
// in either.
QStringList net_group_listing() {
  return {QStringLiteral("Net Groups only"), QStringLiteral("Net Groups and Electric Nets"),
          QStringLiteral("Electric Nets only with Net Group Affiliation"), QStringLiteral("Electric Nets only")};
}

// Looks at the direct children only; an element inside a nested group does not count.
bool has_child_role(const DocuSection& s, DocuRole role) {
  for (const auto& c : s.children())
    if (c->role() == role) return true;
  return false;
}

}  // namespace

// Has three outcomes. True with `present` false means no layout, and nothing after the presence
// word is consumed; true with `present` true means a complete layout; false means a read error or
// a damaged layout. In the last case `present` may already be true, so test the result first.
bool read_chapters(DocuReader& in, DocuChapterList& chapters, bool& present, FileDialog* file_dialog) {
  present = false;
  std::uint32_t presence;
  if (!in.u32(presence)) return false;
  if (presence != 1) return true;
  present = true;
  char magic[3];
  std::uint32_t version;
  std::uint64_t count;
  if (!in.bytes(magic, 3) || std::memcmp(magic, "QXD", 3) != 0) return false;
  // The version must match exactly. upgrade_layout works on a list that has already been read, so
  // it cannot help with a stream of another version.
  if (!in.u32(version) || version != kDocuLayoutVersion) return false;
  if (!in.u64(count)) return false;
  // The count comes from the stream, so it is checked against the smallest record size before
  // reserve turns it into an allocation.
  if (!in.can_hold(count, kMinChapterRecord)) return in.fail();
  chapters.reserve(chapters.size() + static_cast<std::size_t>(count));
  for (std::uint64_t i = 0; i < count; ++i) {
    // The chapter joins the list before it is filled, so after a failed deserialize the last entry
    // is a half-read chapter.
    chapters.push_back(std::make_unique<DocuChapter>(file_dialog));
    if (!chapters.back()->deserialize(in, version)) return false;
  }
  return true;
}

bool read_chapters(std::istream& stream, DocuChapterList& chapters, bool& present, FileDialog* file_dialog) {
  DocuReader in(stream);
  // Cleared here as well, because with a reader that is not ok the && below skips the inner call
  // that would clear it.
  present = false;
  return in.ok() && read_chapters(in, chapters, present, file_dialog);
}

// Stricter than read_chapters: a stream with presence word 0 reads without error there but is
// refused here, as is one with bytes left after the last chapter.
bool read_layout_file(std::istream& stream, DocuChapterList& chapters, FileDialog* file_dialog) {
  DocuReader in(stream);
  bool present = false;
  return in.ok() && read_chapters(in, chapters, present, file_dialog) && present && in.at_end();
}

// Must keep the order read_chapters expects: presence word, magic, version, count, chapters.
// Success is judged from the state of the returned stream.
std::ostream& write_chapters(std::ostream& stream, const DocuChapterList* chapters) {
  DocuWriter out(stream);
  if (chapters == nullptr) {
    out.u32(0);
    return stream;
  }
  out.u32(1);
  out.bytes("QXD", 3);
  out.u32(kDocuLayoutVersion);
  out.u64(chapters->size());
  for (const auto& c : *chapters) c->serialize(out);
  return stream;
}

// Collects the numbers already used after the prefix and takes the first gap. With "New Chapter 1"
// and "new chapter 3" present, the result is "New Chapter 2". Both chapters and their direct
// groups are scanned for either kind, so the result also passes is_name_available.
QString default_section_name(const DocuChapterList& chapters, DocuKind kind) {
  QString prefix;
  if (kind == DocuKind::Chapter)
    prefix = QStringLiteral("New Chapter ");
  else if (kind == DocuKind::Group)
    prefix = QStringLiteral("New Subchapter ");
  else
    return {};
  std::set<int> used;
  const auto note = [&](const QString& name) {
    // The size test skips a name that is just the prefix. Case is ignored here, unlike in
    // is_name_available, so "new chapter 3" blocks the number 3 too.
    if (name.size() <= prefix.size() || !name.startsWith(prefix, Qt::CaseInsensitive)) return;
    bool ok = false;
    const int n = name.mid(prefix.size()).toInt(&ok, 10);
    // A rest that is not a plain number, as in "New Chapter 2b", leaves its number free.
    if (ok && n > 0) used.insert(n);
  };
  for (const auto& chapter : chapters) {
    note(chapter->name());
    for (const auto& c : chapter->children())
      if (c->kind() == DocuKind::Group) note(c->name());
  }
  int n = 1;
  while (used.count(n) != 0) ++n;
  return prefix + QString::number(n);
}

// The comparison is exact and case-sensitive. No element is exempt, so the current name of an
// element counts as taken when that same element is to be renamed. Kinds other than chapter and
// group may share names freely.
bool is_name_available(const DocuChapterList& chapters, DocuKind kind, const QString& name) {
  if (kind != DocuKind::Chapter && kind != DocuKind::Group) return true;
  for (const auto& chapter : chapters) {
    if (chapter->name() == name) return false;
    for (const auto& c : chapter->children())
      if (c->kind() == DocuKind::Group && c->name() == name) return false;
  }
  return true;
}

// Shared by the default layout and upgrade_layout, so an upgraded layout gets the same two options
// as a new one.
std::unique_ptr<DocuGroup> create_settings_group(FileDialog* file_dialog) {
  auto group = std::make_unique<DocuGroup>(file_dialog, QStringLiteral("Settings"), DocuRole::Settings);
  group->append(check("Include Standard Tables (if available)", DocuRole::Option, true));
  group->append(check("Include Altitude Correction (if available)", DocuRole::Option, true));
  return group;
}

void build_default_layout(DocuChapterList& chapters, FileDialog* fd, const DocuHeaderValue& value) {
  chapters.clear();
  const auto chapter = [&](const char* name) {
    chapters.push_back(std::make_unique<DocuChapter>(fd, QString::fromUtf8(name)));
    // The list holds owning pointers, so this raw pointer stays valid when later chapters make the
    // list grow.
    return chapters.back().get();
  };
  const auto group = [&](DocuSection* s, const char* name, DocuRole role) {
    // append takes ownership and hands back the section's element; the cast holds because a
    // DocuGroup was just passed in.
    return static_cast<DocuGroup*>(
        s->append(std::make_unique<DocuGroup>(fd, QString::fromUtf8(name), role)));
  };

  DocuChapter* general = chapter("General");
  general->append(std::make_unique<DocuRadio>(
      QStringLiteral("Documentation Mode"), DocuRole::DocumentationMode,
      QStringList{QStringLiteral("Custom"), QStringLiteral("Compact (Shortest Paths only)")}, 0));
  // The order of these options matters: upgrade_layout extends older two-entry lists by the last
  // two entries in the same order.
  general->append(std::make_unique<DocuRadio>(
      QStringLiteral("Document Type"), DocuRole::DocumentType,
      QStringList{QStringLiteral("PDF"), QStringLiteral("HTML"), QStringLiteral("Word"),
                  QStringLiteral("PDF (better for large files, but without special character support)")},
      0));
  general->append(check("Open Document when finished", DocuRole::OpenDocument, true));
  general->append(check("Table of Contents", DocuRole::TableOfContents, true));
  general->append(check("Show 'Minor Violations' as OK", DocuRole::MinorViolationsAsOk, false));
  general->append(std::make_unique<DocuCombo>(
      QStringLiteral("Image Quality"), DocuRole::ImageQuality,
      QStringList{QStringLiteral("25%: 320x180"), QStringLiteral("50%: 640x360"), QStringLiteral("75%: 960x540"),
                  QStringLiteral("100%: 1280x720"), QStringLiteral("150%: 1920x1080"),
                  QStringLiteral("200%: 2560x1440")},
      4));
  auto header = std::make_unique<DocuTable>(2, QStringLiteral("Page Header"), DocuRole::PageHeader);
  header->set_no_visibility_toggle();
  header->add_row(label_cell("Header Left", true), value_cell("HeaderLeft", false, value));
  header->add_row(label_cell("Header Right", true), value_cell("HeaderRight", false, value));
  general->append(std::move(header));
  // Has to follow the last append, since it reaches only the children present at this point.
  for (const auto& c : general->children()) c->set_no_visibility_toggle();
  general->lock(true);

  DocuChapter* title = chapter("Title Page");
  auto logo = std::make_unique<DocuImage>(fd, QStringLiteral("Company Logo"), DocuRole::CompanyLogo, 80);
  logo->set_no_move_up();
  title->append(std::move(logo));
  auto title_table = std::make_unique<DocuTable>(2, QStringLiteral("Title"), DocuRole::Title);
  title_table->set_no_visibility_toggle();
  title_table->set_no_move_up();
  title_table->add_row(label_cell("Title", true), value_cell("HeaderTitle", false, value));
  title_table->add_row(label_cell("Company", true), value_cell("HeaderCompany", false, value));
  title_table->add_row(label_cell("Date", true), value_cell("HeaderDate", true, value));
  title->append(std::move(title_table));
  auto info = std::make_unique<DocuTable>(2, QStringLiteral("Document Info"), DocuRole::Option);
  info->set_table_alignment(-1);
  info->add_row(label_cell("Assembly:", false), value_cell("HeaderAssembly", false, value));
  info->add_row(label_cell("Author:", false), value_cell("HeaderAuthor", false, value));
  info->add_row(label_cell("Quorlitex Version:", false), value_cell("HeaderVersion", true, value));
  info->add_row(label_cell("Result:", false), value_cell("HeaderResult", true, value));
  title->append(std::move(info));
  title->append(std::make_unique<DocuImage>(fd, QStringLiteral("Assembly"), DocuRole::AssemblyImage, 80));
  title->append(std::make_unique<DocuText>(QStringLiteral("Abstract"), QStringLiteral("Insert text here..."),
                                           DocuRole::Abstract));
  title->append(std::make_unique<DocuHidden>(DocuRole::TableOfContentsMarker));
  title->append(std::make_unique<DocuHidden>(DocuRole::CompactResultsMarker));
  title->lock(true);

  DocuChapter* assembly = chapter("Assembly");
  group(assembly, "Assembly Attributes", DocuRole::AssemblyAttributes)
      ->append(selection("Attribute Selection", DocuRole::AssemblyAttributeSelection));
  DocuGroup* parts = group(assembly, "Part List", DocuRole::PartList);
  parts->append(check("Include Types", DocuRole::Option, true));
  parts->append(check("Include Images", DocuRole::Option, true));
  parts->append(check("Include Part Attributes", DocuRole::Option, true));
  // Sits at index 3, which is where upgrade_layout inserts it into a part list that lacks it.
  parts->append(selection("Attribute Selection", DocuRole::PartAttributes));
  parts->append(check("Foldable Images", DocuRole::FoldableImages, true));
  parts->append(selection("Part Selection", DocuRole::PartSelection));
  // std::pair deduces const char* for both names despite their different lengths, which gives the
  // braced list the single element type it needs.
  for (auto [name, role] : {std::pair{"Cementations", DocuRole::Cementations},
                            std::pair{"Excluded Components", DocuRole::ExcludedComponents}}) {
    DocuGroup* g = group(assembly, name, role);
    g->append(check("Include Images", DocuRole::Option, true));
    g->append(check("Foldable Images", DocuRole::FoldableImages, true));
  }

  DocuChapter* nets = chapter("Electric Nets");
  DocuGroup* net_groups = group(nets, "Net Groups", DocuRole::NetGroups);
  net_groups->append(check("Include Voltage", DocuRole::Option, true));
  net_groups->append(check("List Nets", DocuRole::Option, true));
  DocuGroup* electric = group(nets, "Electric Nets", DocuRole::ElectricNets);
  electric->append(std::make_unique<DocuCombo>(QStringLiteral("List Net Groups"), DocuRole::Option,
                                               net_group_listing(), 0));
  electric->append(check("Include Voltage", DocuRole::Option, true));
  electric->append(check("Include Images", DocuRole::Option, true));
  electric->append(check("Foldable Images", DocuRole::FoldableImages, true));

  DocuChapter* analysis = chapter("Analysis");
  analysis->append(create_settings_group(fd));
  DocuGroup* summary = group(analysis, "Analysis Summary", DocuRole::AnalysisSummary);
  summary->append(check("List Net Groups", DocuRole::Option, true));
  summary->append(check("Exclude un-specified net pairs", DocuRole::Option, true));

  DocuChapter* paths_chapter = chapter("Creepage and Clearance Paths");
  DocuGroup* paths = group(paths_chapter, "Creepage and Clearance Paths", DocuRole::Paths);
  // upgrade_layout identifies older forms of this group by child counts of 7 to 11 and takes these
  // twelve as current. Adding, removing or moving a child here therefore needs a matching step
  // there.
  paths->append(check("Compact (Shortest Paths only)", DocuRole::CompactPaths, false));
  paths->append(check("List Net Groups", DocuRole::Option, true));
  paths->append(check("Use Clusters", DocuRole::Option, true));
  paths->append(check("Include Uncomputed Source-Target Pairs", DocuRole::Option, false));
  paths->append(check("Include Soure-Target Pairs without Violation", DocuRole::Option, false));
  paths->append(check("Exclude Paths tagged as OK", DocuRole::Option, false));
  paths->append(check("Include Voltage", DocuRole::Option, true));
  paths->append(check("Include Comments", DocuRole::Option, true));
  paths->append(check("List Involved Components", DocuRole::Option, false));
  paths->append(selection("Attribute Selection for Involved Components", DocuRole::InvolvedComponentAttributes));
  paths->append(check("Include Images", DocuRole::Option, true));
  paths->append(check("Foldable Images", DocuRole::FoldableImages, true));
}

// Works in two passes. The loop changes the contents of groups and notes which groups exist; new
// groups are inserted into chapters only afterwards, so that a chapter's child list does not
// change while it is walked.
void upgrade_layout(DocuChapterList& chapters, FileDialog* fd) {
  bool net_groups_found = false;
  DocuGroup* electric = nullptr;
  DocuChapter* electric_chapter = nullptr;
  bool settings_found = false;
  DocuGroup* obsolete22 = nullptr;
  DocuChapter* obsolete22_chapter = nullptr;
  DocuGroup* obsolete23 = nullptr;
  DocuGroup* obsolete24 = nullptr;

  for (auto& chapter : chapters) {
    for (const auto& element : chapter->children()) {
      DocuAbstract* e = element.get();
      DocuGroup* g = e->as_group();
      if (g != nullptr) {
        // Taken before any insertion. The cases that apply several steps in a row read the size
        // afresh instead.
        const std::size_t n = g->children().size();
        switch (g->role()) {
          case DocuRole::AssemblyAttributes:
            if (n == 0)
              g->append(selection("Attribute Selection", DocuRole::AssemblyAttributeSelection));
            break;
          case DocuRole::PartList:
            // Tested by role rather than by count, so either selection can be missing
            // independently of the other.
            if (!has_child_role(*g, DocuRole::PartAttributes))
              g->insert_at(3, selection("Attribute Selection", DocuRole::PartAttributes));
            if (!has_child_role(*g, DocuRole::PartSelection))
              g->append(selection("Part Selection", DocuRole::PartSelection));
            break;
          case DocuRole::NetGroups:
            net_groups_found = true;
            break;
          case DocuRole::ElectricNets:
            electric = g;
            electric_chapter = chapter.get();
            if (g->children().size() == 4) g->erase(0);
            if (g->children().size() == 3)
              g->insert_at(0, std::make_unique<DocuCombo>(QStringLiteral("List Net Groups"), DocuRole::Option,
                                                          net_group_listing(), 0));
            break;
          case DocuRole::Settings:
            settings_found = true;
            break;
          case DocuRole::ObsoleteGroup22:
            obsolete22 = g;
            obsolete22_chapter = chapter.get();
            break;
          case DocuRole::ObsoleteGroup23:
            obsolete23 = g;
            break;
          case DocuRole::ObsoleteGroup24:
            obsolete24 = g;
            break;
          case DocuRole::AnalysisSummary:
            if (n == 1) g->insert_at(0, check("List Net Groups", DocuRole::Option, true));
            break;
          case DocuRole::Paths:
            // The steps form a chain: each insertion brings the count to the value the next test
            // looks for, so their order must stay. A group of 7 passes through 8, 9, 10 and 11 to
            // 12, while one of 10 gets only the last two additions. The indexes are valid for the
            // count at that step: "Exclude Paths tagged as OK" lands at 5 only because "Compact"
            // was put in front just before.
            if (g->children().size() == 7)
              g->insert_at(5, check("List Involved Components", DocuRole::Option, false));
            if (g->children().size() == 8) g->insert_at(0, check("List Net Groups", DocuRole::Option, true));
            if (g->children().size() == 9)
              g->insert_at(7, selection("Attribute Selection for Involved Components",
                                        DocuRole::InvolvedComponentAttributes));
            if (g->children().size() == 10)
              g->insert_at(0, check("Compact (Shortest Paths only)", DocuRole::CompactPaths, false));
            if (g->children().size() == 11)
              g->insert_at(5, check("Exclude Paths tagged as OK", DocuRole::Option, false));
            break;
          default:
            break;
        }
        continue;
      }
      if (e->kind() == DocuKind::Radio) {
        auto& options = static_cast<DocuRadio*>(e)->options();
        // Only the caption is changed, so the position of the option stays as it was.
        if (e->role() == DocuRole::DocumentationMode && options.size() == 2 &&
            options[1].text == QLatin1String("Compact"))
          options[1].text = QStringLiteral("Compact (Shortest Paths only)");
        if (e->role() == DocuRole::DocumentType && options.size() == 2) {
          static_cast<DocuRadio*>(e)->add_option(QStringLiteral("Word"));
          if (options.size() == 3)
            static_cast<DocuRadio*>(e)->add_option(
                QStringLiteral("PDF (better for large files, but without special character support)"));
        }
      }
    }
  }

  // The new group goes directly before the electric nets, as in the default layout. Without an
  // electric nets group there is no place for it and none is added.
  if (!net_groups_found && electric != nullptr) {
    auto g = std::make_unique<DocuGroup>(fd, QStringLiteral("Net Groups"), DocuRole::NetGroups);
    g->append(check("Include Voltage", DocuRole::Option, true));
    g->append(check("List Nets", DocuRole::Option, true));
    electric_chapter->insert_before(electric, std::move(g));
  }
  // A settings group marks the layout as already converted. The obsolete groups are then left as
  // they are, and a second run does not insert another settings group.
  if (settings_found) return;
  if (obsolete22 != nullptr) {
    obsolete22_chapter->insert_before(obsolete22, create_settings_group(fd));
    // The obsolete groups are hidden rather than erased, so they remain in the list and are
    // written out again.
    obsolete22->set_shown(false);
  }
  if (obsolete23 != nullptr) obsolete23->set_shown(false);
  if (obsolete24 != nullptr) obsolete24->set_shown(false);
}

// The returned pointers are borrowed and stay valid only as long as the layout keeps those
// sections.
std::vector<DocuSection*> collect_sections(const DocuChapterList& chapters) {
  std::vector<DocuSection*> sections;
  for (const auto& c : chapters) sections.push_back(c.get());
  // Walks by index because push_back may reallocate the vector during the loop. Appended groups
  // are visited in turn, which also reaches groups nested in groups, level by level.
  for (std::size_t i = 0; i < sections.size(); ++i)
    for (const auto& child : sections[i]->children())
      if (DocuGroup* g = child->as_group()) sections.push_back(g);
  return sections;
}

}  // namespace quorlitex
