// Saving the image element's picture for a report run.

#include "QuorlitexGUI/src/Standalone/GUI/documentation/DocuImageElement.h"

#include <QBuffer>
#include <QByteArray>
#include <QFileInfo>
#include <QImageWriter>

#include <atomic>
#include <string_view>

#include "QuorlitexGUI/src/Standalone/GUI/common/Constants.h"
#include "QuorlitexGUI/src/Standalone/GUI/documentation/DocuElements.h"
#include "foundation/fileformats/FileReplace.h"
#include "foundation/logging/Logger.h"

namespace quorlitex {
namespace {

// Saves an image element's picture while a report is produced and yields the path the report
// refers to. The picture is encoded in memory first and only then written as a new file, so a
// failed encoding leaves no file behind. An empty result means nothing was written and is no
// failure; a failed encoding or write is logged, counted and answered with the placeholder image's
// path. Both counters are process-wide and keep their values until their reset functions are
// called.
std::atomic<int> custom_image_counter{0};
std::atomic<int> write_failures{0};

// The picture encoded in `format`; empty when it cannot be encoded.
QByteArray encode(const QImage& image, const QByteArray& format) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  if (!buffer.open(QIODevice::WriteOnly)) return {};
  QImageWriter writer(&buffer, format);
  if (!writer.write(image)) return {};
  buffer.close();
  return bytes;
}

// Writes the encoded picture as a new file; false when something is there or the write failed.
KestUtil::ReplaceResult write_new_file(const QString& file, const QByteArray& bytes) {
  KestUtil::ReplaceOptions options;
  options.refuse_existing = true;
  return KestUtil::write_file_replacing(file.toStdString(), std::string_view(bytes.constData(), bytes.size()),
                                        options);
}

void log_not_saved(const QString& file) {
  KestUtil::get_logger()->log_warning(L"Quorlitex",
                                      (QStringLiteral("Image '") + file + QStringLiteral("' could not be saved.")).toStdWString());
}

}  // namespace

int docu_write_failures() { return write_failures.load(); }
void reset_docu_write_failures() { write_failures = 0; }
void count_docu_write_failure() { ++write_failures; }

void reset_custom_image_counter() { custom_image_counter = 0; }

QString DocuImage::save_image(const QString& target, const QString& images_folder) const {
  if (!included() || path_.isEmpty() || image_.width() == 0) return {};
  if (!target.isEmpty()) {
    // exists() follows links and is false for a dangling one, so the link itself is tested too.
    if (QFileInfo::exists(target) || QFileInfo(target).isSymLink()) return {};
    // The suffix picks the encoder: "plot.JPG" gives "jpg", while a name without a suffix is
    // encoded as PNG and keeps its name.
    QByteArray format = QFileInfo(target).suffix().toLower().toLatin1();
    if (format.isEmpty()) format = "png";
    const QByteArray bytes = encode(image_, format);
    const KestUtil::ReplaceResult written = bytes.isEmpty() ? KestUtil::ReplaceResult{KestUtil::ReplaceFailure::WriteFailed, {}}
                                                            : write_new_file(target, bytes);
    // A file that appeared meanwhile is not ours to refer to.
    if (written.failure == KestUtil::ReplaceFailure::TargetExists) return {};
    if (written) return target;
    log_not_saved(target);
    count_docu_write_failure();
    return constants::missing_image_layout_path();
  }
  const QByteArray bytes = encode(image_, "png");
  if (!bytes.isEmpty()) {
    for (;;) {
      // The increment comes first, so after a reset the first candidate is customImage1.png; if
      // that is taken, the next pass tries customImage2.png.
      const QString name = QStringLiteral("customImage") + QString::number(++custom_image_counter) + QStringLiteral(".png");
      const QString file = images_folder + QLatin1Char('/') + name;
      if (QFileInfo::exists(file) || QFileInfo(file).isSymLink()) continue;
      const KestUtil::ReplaceResult written = write_new_file(file, bytes);
      // The result is relative to the report, unlike the target branch, which returns the path it
      // was given.
      if (written) return QStringLiteral("images/") + name;
      // Another writer took the name after the check above; any other failure ends the loop, since
      // a new number would not help.
      if (written.failure == KestUtil::ReplaceFailure::TargetExists) continue;
      log_not_saved(file);
      break;
    }
  } else {
    log_not_saved(images_folder + QStringLiteral("/customImage"));
  }
  count_docu_write_failure();
  return constants::missing_image_layout_path();
}

}  // namespace quorlitex
