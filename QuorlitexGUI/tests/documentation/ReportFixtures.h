/*
 * Lets writer tests build a report tree in a few calls and get its output back as a string.
 * Constructing the host installs it as the global documentation host, so writers that ask for
 * automatic content reach it, and its destructor reinstalls the host found before. The add
 * functions append elements to a section, which owns them, and the written functions run an
 * element's writer on a string stream with a cancel state of their own.
 */
#pragma once
// Small report trees and a documentation host for the writer tests: the host names a
// temporary report folder and records what elements with a role hand to the automatic
// content.

#include <QDir>
#include <QImage>
#include <QTemporaryDir>

#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "QuorlitexGUI/src/Standalone/GUI/documentation/DocuHost.h"
#include "QuorlitexGUI/src/Standalone/GUI/documentation/writers/ReportOutput.h"

namespace quorlitex::testing {

// One recorded request; the element is not owned and may be looked at only while the written tree
// still exists.
struct AutomaticCall {
  DocuRole role;
  const DocuAbstract* element;
  int value;
  QString text;
};

class ReportHost : public DocuHost {
 public:
  // The earlier host is stored by the member initializer before the body installs this one, so
  // nested hosts must end in reverse order of creation.
  ReportHost() : previous(docu_host()) {
    QDir(dir.path()).mkpath(QStringLiteral("images"));
    QDir(dir.path()).mkpath(QStringLiteral("layout"));
    set_docu_host(this);
  }
  ~ReportHost() override { set_docu_host(previous); }

  QString folder() const { return dir.path(); }
  QString default_section_name(DocuKind) const override { return {}; }
  bool is_name_available(DocuKind, const QString&) const override { return true; }
  void move_element(DocuSection*, DocuAbstract*, DocuSection*) override {}
  void update_move_menus() override {}
  void apply_document_setting(DocuRole, int) override {}
  bool is_predefined_table(const DocuTable*) const override { return false; }
  void reset_table(DocuTable*) override {}
  QString images_folder() const override { return dir.path() + QStringLiteral("/images"); }
  QWidget* dialog() override { return nullptr; }
  std::optional<QString> ask_text(const QString&, const QString&) override { return std::nullopt; }
  void refuse(const QString&) override {}
  const QuorlitexCore::ActiveSession* session() const override { return nullptr; }
  // Records the call, writes "[auto R]" into a stream output and answers `automatic_result`.
  bool write_automatic_content(DocuCancel&, ReportOutput& writer, DocumentType, DocuRole role,
                               const DocuPayload& payload) override {
    calls.push_back({role, payload.element, payload.value, payload.text});
    if (!writer.is_word()) writer << "[auto " << QString::number(static_cast<int>(role)) << "]";
    return automatic_result;
  }

  std::vector<AutomaticCall> calls;
  // Set this to false to see how a writer reacts when automatic content fails; the call is
  // recorded either way.
  bool automatic_result = true;

 private:
  QTemporaryDir dir;
  DocuHost* previous;
};

inline QImage red_picture(int width, int height) {
  // A QImage built from a size and format starts with undefined pixels, so the fill is needed for
  // a predictable picture.
  QImage image(width, height, QImage::Format_ARGB32);
  image.fill(Qt::red);
  return image;
}

// Builds the element, hands its ownership to the section and returns a plain pointer for further
// setup. The cast relies on append returning the very element it was given.
template <class T, class... Args>
T* add(DocuSection& section, Args&&... args) {
  return static_cast<T*>(section.append(std::make_unique<T>(std::forward<Args>(args)...)));
}

inline DocuGroup* add_group(DocuSection& section, const QString& name, DocuRole role = DocuRole::None) {
  return add<DocuGroup>(section, nullptr, name, role);
}

inline DocuText* add_text(DocuSection& section, const QString& text, DocuRole role = DocuRole::None) {
  return add<DocuText>(section, QStringLiteral("Text"), text, role);
}

// What the chapter writes into a byte stream, from a fresh label counter.
inline std::string written(const DocuChapter& chapter, DocumentType output, bool cancelled = false) {
  reset_chapter_label_counter();
  DocuCancel cancel;
  cancel.set_cancelled(cancelled);
  std::ostringstream stream;
  ReportOutput out(stream);
  chapter.write(cancel, out, output);
  return stream.str();
}

// Unlike the chapter overload, this one leaves the label counter alone, so labels go on from
// whatever was written before.
inline std::string written(const DocuAbstract& element, DocumentType output, bool cancelled = false) {
  DocuCancel cancel;
  cancel.set_cancelled(cancelled);
  std::ostringstream stream;
  ReportOutput out(stream);
  element.write(cancel, out, output);
  return stream.str();
}

}  // namespace quorlitex::testing
