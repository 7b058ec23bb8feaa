// The attached PDF element: its editor, the copy into the report and the pages rendered as
// pictures by poppler's pdftoppm.

#include "QuorlitexGUI/src/Standalone/GUI/documentation/DocuPdfElement.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QSettings>
#include <QStandardPaths>
#include <QVBoxLayout>

#include <map>
#include <string_view>

#include "QuorlitexGUI/src/Standalone/GUI/Base.h"
#include "QuorlitexGUI/src/Standalone/GUI/documentation/DocuElements.h"
#include "QuorlitexGUI/src/Standalone/GUI/documentation/DocuHost.h"
#include "QuorlitexGUI/src/Standalone/GUI/documentation/DocuImageElement.h"
#include "QuorlitexGUI/src/Standalone/GUI/qt/FileDialog.h"
#include "foundation/fileformats/FileReplace.h"
#include "foundation/logging/Logger.h"

namespace quorlitex {
namespace {

// Bounds the search for an unused picture prefix in render_pages.
constexpr int kPrefixCandidates = 999;

void log_info(const QString& text) { KestUtil::get_logger()->log_info(L"Quorlitex", text.toStdWString()); }
void log_warning(const QString& text) { KestUtil::get_logger()->log_warning(L"Quorlitex", text.toStdWString()); }

// The file's base name (before the first dot), simplified, blanks as underscores.
QString blank_free_base(const QString& file) {
  // "My Report.v2.pdf" becomes "My_Report": baseName stops at the first dot, and simplified
  // reduces runs of blanks to one.
  return QFileInfo(file).baseName().simplified().replace(QLatin1Char(' '), QLatin1Char('_'));
}

// QFileInfo::exists follows links and is false for a link whose target is gone, so links are
// tested separately to count such a name as occupied.
bool exists_at(const QString& file) { return QFileInfo::exists(file) || QFileInfo(file).isSymLink(); }

// Any picture whose name merely begins with the candidate blocks it, so "pdf_ab-1.png" also blocks
// "pdf_a". Reusing a prefix would let rendered_pictures mix pictures of an earlier rendering into
// the new ones.
bool prefix_taken(const QString& images_folder, const QString& candidate) {
  const QStringList pictures = QDir(images_folder).entryList({QStringLiteral("*.png")}, QDir::Files);
  for (const QString& p : pictures)
    if (QFileInfo(p).baseName().startsWith(candidate)) return true;
  return false;
}

// Runs pdftoppm once; false (logged) when it cannot start, is cancelled or fails.
bool run_pdftoppm(const QString& program, const QStringList& arguments, const QString& folder,
                  const std::function<bool()>& cancelled) {
  if (cancelled && cancelled()) return false;
  QProcess process;
  process.setProgram(program);
  process.setArguments(arguments);
  process.setWorkingDirectory(folder);
  // Merging stderr into stdout lets the readAll below put the program's error messages into the
  // log.
  process.setProcessChannelMode(QProcess::MergedChannels);
  process.setStandardInputFile(QProcess::nullDevice());
  process.start();
  if (!process.waitForStarted(-1)) {
    log_warning(QStringLiteral("pdftoppm could not be started: ") + process.errorString());
    return false;
  }
  // Waits in steps of 100 ms so that `cancelled` is asked regularly. waitForFinished also returns
  // false when the process has already ended, hence the state test that leaves the loop.
  while (!process.waitForFinished(100)) {
    if (process.state() == QProcess::NotRunning) break;
    if (cancelled && cancelled()) {
      process.kill();
      // Waits for the killed process to end before the QProcess is destroyed. Cancelling adds no
      // log entry, and pictures already written stay in the folder.
      process.waitForFinished(-1);
      return false;
    }
  }
  const QString output = QString::fromUtf8(process.readAll()).trimmed();
  if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
    log_warning(QStringLiteral("pdftoppm failed with exit code ") + QString::number(process.exitCode()) +
                (output.isEmpty() ? QString() : QStringLiteral(": ") + output));
    return false;
  }
  return true;
}

// The pictures pdftoppm wrote for `prefix`, by page: "<prefix>-<page>.png", the page number
// possibly zero-padded.
std::map<int, QString> rendered_pictures(const QString& folder, const QString& prefix) {
  std::map<int, QString> by_page;
  const QStringList names = QDir(folder).entryList({prefix + QStringLiteral("-*.png")}, QDir::Files);
  for (const QString& name : names) {
    // The 5 covers the minus sign and ".png". For prefix "pdf_spec" and "pdf_spec-07.png", mid(9,
    // 2) yields "07", page 7.
    const QString number = name.mid(prefix.size() + 1, name.size() - prefix.size() - 5);
    // Nine digits at most, so the value fits an int.
    if (number.isEmpty() || number.size() > 9) continue;
    bool digits = true;
    for (QChar c : number) digits = digits && c >= QLatin1Char('0') && c <= QLatin1Char('9');
    if (!digits) continue;
    const int page = number.toInt();
    if (page >= 1) by_page.emplace(page, name);
  }
  return by_page;
}

}  // namespace

// Blanks are dropped first: "1-3, 5" gives the runs 1 to 3 and 5 to 5. Parts that are neither a
// number nor a range are skipped, so "1,,3" gives pages 1 and 3. A page 0, a number too large for
// int or a descending range discards the whole list and selects the whole document, as do empty
// text and foreign characters.
PdfPageList parse_pdf_pages(const QString& pages) {
  static const QRegularExpression allowed(QStringLiteral("^[\\d,-]+$"));
  static const QRegularExpression single(QStringLiteral("^(\\d+)$"));
  static const QRegularExpression range(QStringLiteral("^(\\d+)-(\\d+)$"));
  PdfPageList list;
  const QString text = pages.simplified().remove(QLatin1Char(' '));
  bool invalid = false;
  if (allowed.match(text).hasMatch()) {
    for (const QString& part : text.split(QLatin1Char(','), Qt::KeepEmptyParts)) {
      if (const QRegularExpressionMatch m = single.match(part); m.hasMatch()) {
        bool ok = false;
        const int n = m.captured(1).toInt(&ok);
        if (!ok || n < 1) {
          invalid = true;
          break;
        }
        list.runs.emplace_back(n, n);
      } else if (const QRegularExpressionMatch r = range.match(part); r.hasMatch()) {
        bool ok_a = false;
        bool ok_b = false;
        const int a = r.captured(1).toInt(&ok_a);
        const int b = r.captured(2).toInt(&ok_b);
        if (!ok_a || !ok_b || a < 1 || b < a) {
          invalid = true;
          break;
        }
        list.runs.emplace_back(a, b);
      }
    }
  }
  if (invalid || list.runs.empty()) {
    list.runs.clear();
    list.whole_document = true;
  }
  return list;
}

// Looks in the configured folder and its "bin" first, then in the system's search path. Empty when
// the program is found in neither.
QString pdftoppm_program() {
  const QString name = QStringLiteral("pdftoppm");
  QString folder;
  if (Base* base = Base::instance()) folder = base->settings().value(QStringLiteral("Documentation/TeXLive")).toString();
  QString found;
  if (!folder.isEmpty()) found = QStandardPaths::findExecutable(name, {folder, folder + QStringLiteral("/bin")});
  if (found.isEmpty()) found = QStandardPaths::findExecutable(name);
  return found.isEmpty() ? QString() : QFileInfo(found).absoluteFilePath();
}

void DocuPDF::load_pdf() {
  if (file_dialog_ == nullptr) return;
  DocuHost* h = docu_host();
  const std::optional<QString> file =
      file_dialog_->getOpenFileName(QStringLiteral("Load PDF"), QStringLiteral("Portable Document Format (*.pdf)"),
                                    FileDialog::Kind::Documentation, h != nullptr ? h->dialog() : nullptr);
  if (!file) return;
  QFile f(*file);
  QByteArray content;
  if (f.open(QIODevice::ReadOnly)) content = f.readAll();
  // Path and content are replaced together only after an error-free read; a cancelled dialog or a
  // failed read keeps the previous PDF.
  if (!f.isOpen() || f.error() != QFileDevice::NoError) {
    log_info(QStringLiteral("PDF '") + *file + QStringLiteral("' could not be loaded."));
    return;
  }
  path_ = *file;
  data_ = std::move(content);
}

namespace {
// Checks the form only: numbers without leading zeros, no blanks, not empty. Whether a range
// ascends is decided in parse_pdf_pages.
QRegularExpression page_list_pattern() {
  return QRegularExpression(QStringLiteral("^((?:[1-9]\\d*(?:-[1-9]\\d*)?,)*(?:[1-9]\\d*(?:-[1-9]\\d*)?))$"));
}
}  // namespace

bool is_valid_pdf_page_list(const QString& pages) { return page_list_pattern().match(pages).hasMatch(); }

QString DocuPDF::latex_pages_option() const {
  // A list from a layout file may hold anything; only page numbers, ranges and blanks reach
  // the LaTeX source, anything else includes all pages (as the rendering does).
  static const QRegularExpression page_text(QStringLiteral("^[0-9, -]+$"));
  // The accepted text is passed on unchanged, so "1-3, 5" gives "pages={1-3, 5}".
  if (pages_.isEmpty() || !page_text.match(pages_).hasMatch()) return QStringLiteral("pages={-}");
  return QStringLiteral("pages={") + pages_ + QLatin1Char('}');
}

// `file_name` receives the original name even when the result is false, while `relative_path` is
// set only on success and may name a different file: "My Spec.pdf" is stored as
// "images/My_Spec.pdf". An element that is excluded or has no data returns false without counting
// as a write failure.
bool DocuPDF::save_attachment(QString& relative_path, QString& file_name, const QString& images_folder) const {
  file_name = QFileInfo(path_).fileName();
  const QString base = blank_free_base(path_);
  if (!included() || data_.isEmpty()) return false;
  KestUtil::ReplaceOptions options;
  // Another writer may create the file between the exists_at test and the write. Refusing to
  // overwrite turns that into TargetExists, and the loop goes on to the next name.
  options.refuse_existing = true;
  QString name = base + QStringLiteral(".pdf");
  for (int i = 0;; ++i) {
    const QString file = images_folder + QLatin1Char('/') + name;
    if (!exists_at(file)) {
      const KestUtil::ReplaceResult written = KestUtil::write_file_replacing(
          file.toStdString(), std::string_view(data_.constData(), static_cast<std::size_t>(data_.size())), options);
      if (written) {
        relative_path = QStringLiteral("images/") + name;
        return true;
      }
      if (written.failure != KestUtil::ReplaceFailure::TargetExists) {
        log_warning(QStringLiteral("PDF '") + file + QStringLiteral("' could not be saved."));
        count_docu_write_failure();
        return false;
      }
    }
    // The names tried are "spec.pdf", "spec_0.pdf", "spec_1.pdf" and so on.
    name = base + QLatin1Char('_') + QString::number(i) + QStringLiteral(".pdf");
  }
}

// `pictures` is extended only after all runs have succeeded, so a failed or cancelled rendering
// adds no entries to it.
bool DocuPDF::render_pages(const QString& file_name, QStringList& pictures, const QString& images_folder,
                           const std::function<bool()>& cancelled) const {
  // Only a file of the images folder itself is rendered.
  if (file_name.isEmpty() || QFileInfo(file_name).fileName() != file_name || file_name == QStringLiteral("..") ||
      !QFileInfo(images_folder + QLatin1Char('/') + file_name).isFile())
    return false;
  const QString base = QStringLiteral("pdf_") + blank_free_base(file_name);
  QString prefix = base;
  int candidate = 1;
  while (prefix_taken(images_folder, prefix)) {
    if (candidate >= kPrefixCandidates) return false;
    prefix = base + QLatin1Char('_') + QString::number(candidate++);
  }
  const QString program = pdftoppm_program();
  if (program.isEmpty()) {
    log_warning(QStringLiteral("pdftoppm could not be found; the pages of '") + file_name +
                QStringLiteral("' are not rendered."));
    return false;
  }
  const PdfPageList list = parse_pdf_pages(pages_);
  std::vector<QStringList> runs;
  // An empty argument list makes one run without page limits.
  if (list.whole_document) runs.push_back({});
  for (const auto& [first, last] : list.runs)
    runs.push_back({QStringLiteral("-f"), QString::number(first), QStringLiteral("-l"), QString::number(last)});
  for (const QStringList& run : runs) {
    // "./" keeps a file name that begins with a minus sign from being read as an option.
    const QStringList arguments = QStringList{QStringLiteral("-png"), QStringLiteral("-r"), QStringLiteral("600")} + run +
                                  QStringList{QStringLiteral("./") + file_name, prefix};
    // The images folder is the working directory, so the relative input name and the prefix both
    // refer to it.
    if (!run_pdftoppm(program, arguments, images_folder, cancelled)) return false;
  }
  const std::map<int, QString> rendered = rendered_pictures(images_folder, prefix);
  if (list.whole_document) {
    // The map is ordered by page number, so page 10 follows page 9 whatever the zero padding of
    // the names.
    for (const auto& [page, name] : rendered) pictures.append(QStringLiteral("/images/") + name);
    return true;
  }
  // Follows the order of the list and keeps repetitions: "2,1-3" gives the pictures of pages 2, 1,
  // 2 and 3.
  for (const auto& [first, last] : list.runs)
    for (auto it = rendered.lower_bound(first); it != rendered.end() && it->first <= last; ++it)
      pictures.append(QStringLiteral("/images/") + it->second);
  return true;
}

// The slots hold `pdf` by reference, so the element has to outlive their use. The path field is
// disabled because the path has to match the loaded content and changes only through load_pdf.
void create_pdf_editor(DocuPDF& pdf) {
  auto* column = new QVBoxLayout;
  auto* path = new QLineEdit(pdf.path());
  path->setEnabled(false);
  path->setObjectName(QStringLiteral("pdfPath"));
  auto* load = new QPushButton(QStringLiteral("Load PDF"));
  auto* top = new QHBoxLayout;
  top->addWidget(path);
  top->addWidget(load);
  column->addLayout(top);
  auto* pages = new QLineEdit(pdf.pages());
  pages->setObjectName(QStringLiteral("pdfPages"));
  pages->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  pages->setValidator(new QRegularExpressionValidator(page_list_pattern(), pages));
  auto* hint = new QLabel(QStringLiteral("Comma separated list, intervals with '-', keep empty for all parts"));
  hint->setEnabled(false);
  auto* form = new QFormLayout;
  form->addRow(new QLabel(QStringLiteral("Pages:")), pages);
  form->addRow(new QLabel, hint);
  column->addLayout(form);
  pdf.content_layout()->addLayout(column);
  // textChanged also reports unfinished input such as "1-", which the validator allows while
  // typing. The stored text can therefore be incomplete, and its readers have to cope with that.
  QObject::connect(pages, &QLineEdit::textChanged, pages, docu_slot(pages, [&pdf](const QString& t) { pdf.set_pages(t); }));
  QObject::connect(load, &QPushButton::clicked, load, docu_slot(load, [&pdf, path] {
                     pdf.load_pdf();
                     // Read back from the element, because a cancelled or failed load leaves the
                     // old path in force.
                     path->setText(pdf.path());
                   }));
}

}  // namespace quorlitex
