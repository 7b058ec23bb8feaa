#pragma once
// The layout stream's envelope (presence word, "QXD", version, chapters), the built-in
// default layout, the upgrade of layouts from earlier versions and the naming rules of
// chapters and subchapters.

#include <QString>

#include <functional>
#include <istream>
#include <memory>
#include <ostream>

#include "QuorlitexGUI/src/Standalone/GUI/documentation/DocuElements.h"

namespace quorlitex {

class DocuReader;

inline constexpr std::uint32_t kDocuLayoutVersion = 1;

// Reads the envelope and the chapters, appending them to `chapters`. A presence word other
// than 1 is no layout: `present` false, result true. On failure the chapters read so far
// stay in the list.
bool read_chapters(DocuReader& in, DocuChapterList& chapters, bool& present, FileDialog* file_dialog);
bool read_chapters(std::istream& in, DocuChapterList& chapters, bool& present, FileDialog* file_dialog);
// A whole layout file: read without error, a layout present and no byte after it.
bool read_layout_file(std::istream& in, DocuChapterList& chapters, FileDialog* file_dialog);
// Null chapters: only the presence word 0.
std::ostream& write_chapters(std::ostream& out, const DocuChapterList* chapters);

// "New Chapter " or "New Subchapter " and the lowest free positive number; empty for other kinds.
QString default_section_name(const DocuChapterList& chapters, DocuKind kind);
// Chapter and subchapter names must be unique among the chapters and their direct groups.
bool is_name_available(const DocuChapterList& chapters, DocuKind kind, const QString& name);

// The value of a keyed header cell when the default layout is built.
using DocuHeaderValue = std::function<QString(const QString& key)>;
// Replaces `chapters` by the six chapters of the default layout.
void build_default_layout(DocuChapterList& chapters, FileDialog* file_dialog, const DocuHeaderValue& header_value);
std::unique_ptr<DocuGroup> create_settings_group(FileDialog* file_dialog);
// Adds what earlier versions did not have.
void upgrade_layout(DocuChapterList& chapters, FileDialog* file_dialog);

// Every section of the layout: the chapters, then their groups, each once.
std::vector<DocuSection*> collect_sections(const DocuChapterList& chapters);

}  // namespace quorlitex
