// Every image the program names is a drawn picture: the names are read from the sources (the
// ":/Images/" paths of the code, forms and style sheets, and the named-image table), each
// resolves in the resource tree at the size its SVG source declares (twice that in its "@2x"
// file), and none is a plain one-colour disc. The path status icons differ in colour and shape.
#include <gtest/gtest.h>

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QIcon>
#include <QImage>
#include <QPainter>
#include <QPen>
#include <QPixmap>
#include <QPolygonF>
#include <QRegularExpression>
#include <QSet>
#include <QSize>
#include <QString>
#include <QStringList>

#include <cmath>
#include <functional>
#include <map>
#include <vector>

#include "QuorlitexTestPaths.h"
#include "QuorlitexGUI/src/Standalone/GUI/qt/QtResources.h"

namespace quorlitex {
namespace {

const QString kRoot = QString::fromStdString(quorlitex_source_dir());
const QString kSources = kRoot + "/QuorlitexGUI/resources/icons-src/";

QString read_text(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  return QString::fromUtf8(file.readAll());
}

// The file under ":/Images/" that a name of the named-image table loads.
QString table_file(const QString& name) {
  if (name == "info16") return "info.svg";
  if (name == "part_screw") return "voltage_potentialfree.png";
  return name + ".png";
}

// The image files the program names: ":/Images/…" literals in the GUI sources, forms and style
// sheets, and the names of the named-image table (wherever its source file lives).
QStringList used_image_files() {
  QSet<QString> files;
  static const QRegularExpression literal(QStringLiteral(R"(:/Images/([A-Za-z0-9_]+\.(?:png|svg)))"));
  static const QRegularExpression table(QStringLiteral(R"((?:icon|pixmap)_names\[\]\s*=\s*\{([^}]*)\})"));
  static const QRegularExpression quoted(QStringLiteral(R"re("([A-Za-z0-9_]+)")re"));
  for (const QString& folder : {QStringLiteral("/QuorlitexGUI/src"), QStringLiteral("/QuorlitexGUI/program"),
                                QStringLiteral("/QuorlitexGUI/resources/Resources")}) {
    QDirIterator it(kRoot + folder, {"*.cpp", "*.h", "*.ui", "*.qss"}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
      const QString text = read_text(it.next());
      for (auto m = literal.globalMatch(text); m.hasNext();) files.insert(m.next().captured(1));
      for (auto t = table.globalMatch(text); t.hasNext();) {
        const QString block = t.next().captured(1);
        for (auto q = quoted.globalMatch(block); q.hasNext();) files.insert(table_file(q.next().captured(1)));
      }
    }
  }
  QStringList list(files.begin(), files.end());
  list.sort();
  return list;
}

// The size an SVG source declares in its width and height attributes; empty when it has none.
QSize declared_size(const QString& base) {
  static const QRegularExpression svg(QStringLiteral(R"re(<svg[^>]*\bwidth="(\d+)"[^>]*\bheight="(\d+)")re"));
  const auto m = svg.match(read_text(kSources + base + ".svg"));
  return m.hasMatch() ? QSize(m.captured(1).toInt(), m.captured(2).toInt()) : QSize();
}

QImage load(const QString& path) { return QImage(path).convertToFormat(QImage::Format_ARGB32); }

bool is_blank(const QImage& image) {
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (qAlpha(image.pixel(x, y)) != 0) return false;
  return true;
}

// Whether the opaque pixels are all of one colour and fill a round disc (the old placeholders).
bool is_plain_disc(const QImage& image) {
  std::vector<QPoint> opaque;
  QRgb first = 0;
  bool one_colour = true;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      const QRgb p = image.pixel(x, y);
      if (qAlpha(p) < 200) continue;
      if (opaque.empty()) first = p;
      if (std::abs(qRed(p) - qRed(first)) + std::abs(qGreen(p) - qGreen(first)) + std::abs(qBlue(p) - qBlue(first)) > 24)
        one_colour = false;
      opaque.push_back({x, y});
    }
  if (opaque.empty() || !one_colour) return false;
  double cx = 0, cy = 0;
  for (const QPoint& p : opaque) cx += p.x() + 0.5, cy += p.y() + 0.5;
  cx /= opaque.size();
  cy /= opaque.size();
  const double r = std::sqrt(opaque.size() / M_PI);
  int mismatch = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      const bool inside = std::hypot(x + 0.5 - cx, y + 0.5 - cy) <= r;
      const bool filled = qAlpha(image.pixel(x, y)) >= 200;
      if (inside != filled) ++mismatch;
    }
  return mismatch < 0.12 * opaque.size();
}

TEST(DrawnImagesTest, TheDiscDetectorKnowsAPlaceholderFromADrawing) {
  struct Case {
    const char* name;
    std::function<void(QPainter&)> draw;
    bool disc;
  };
  const std::vector<Case> cases = {
      {"teal disc", [](QPainter& p) { p.setBrush(QColor(0, 128, 128)); p.drawEllipse(QRectF(1, 1, 14, 14)); }, true},
      {"small disc", [](QPainter& p) { p.setBrush(QColor(200, 0, 60)); p.drawEllipse(QRectF(4, 4, 8, 8)); }, true},
      {"disc with a cross", [](QPainter& p) {
         p.setBrush(QColor(0, 128, 128));
         p.drawEllipse(QRectF(1, 1, 14, 14));
         p.setPen(QPen(Qt::white, 2));
         p.drawLine(4, 4, 12, 12);
       }, false},
      {"one-colour triangle", [](QPainter& p) {
         p.setBrush(QColor(0, 128, 128));
         p.drawPolygon(QPolygonF({QPointF(8, 1), QPointF(15, 15), QPointF(1, 15)}));
       }, false},
      {"one-colour bar", [](QPainter& p) { p.setBrush(Qt::black); p.drawRect(QRectF(2, 6, 12, 4)); }, false},
      {"nothing", [](QPainter&) {}, false},
  };
  for (const Case& c : cases) {
    QImage image(16, 16, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    c.draw(painter);
    painter.end();
    EXPECT_EQ(is_plain_disc(image), c.disc) << c.name;
  }
}

TEST(DrawnImagesTest, EveryNamedImageIsDrawnAtItsSize) {
  register_gui_resources();
  const QStringList files = used_image_files();
  // The table alone names more than 160 images; fewer means the scan went wrong.
  ASSERT_GT(files.size(), 160) << files.join(",").toStdString();
  for (const char* must : {"violation_major.png", "check.png", "cutting_plane.png", "info.svg", "sorted_up.png",
                           "menu_close.png", "loading12.png"})
    EXPECT_TRUE(files.contains(must)) << must;

  const QSet<QString> blank = {"empty.png", "small_empty.png"};
  for (const QString& file : files) {
    SCOPED_TRACE(file.toStdString());
    const QString path = ":/Images/" + file;
    ASSERT_TRUE(QFile::exists(path));
    const QString base = QFileInfo(file).completeBaseName();
    const QSize size = declared_size(base);
    ASSERT_TRUE(size.isValid()) << "no source " << (kSources + base + ".svg").toStdString();
    const QImage image = load(path);
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.size(), size);
    if (blank.contains(file)) {
      EXPECT_TRUE(is_blank(image));
      continue;
    }
    EXPECT_FALSE(is_blank(image));
    EXPECT_FALSE(is_plain_disc(image));
    if (file.endsWith(".png") && size.width() <= 64 && size.height() <= 64) {
      const QImage dense = load(":/Images/" + base + "@2x.png");
      ASSERT_FALSE(dense.isNull());
      EXPECT_EQ(dense.size(), size * 2);
      EXPECT_FALSE(is_plain_disc(dense));
    }
  }
}

TEST(DrawnImagesTest, EveryImageInTheResourceTreeHasASource) {
  register_gui_resources();
  int count = 0;
  QDirIterator it(":/Images", QDir::Files);
  while (it.hasNext()) {
    const QString name = QFileInfo(it.next()).fileName();
    QString base = QFileInfo(name).completeBaseName();
    base.remove(QRegularExpression("@2x$"));
    EXPECT_TRUE(QFile::exists(kSources + base + ".svg")) << name.toStdString();
    ++count;
  }
  EXPECT_GT(count, 300);
}

// The colour that covers most opaque pixels (quantised), and the mask of the coloured pixels:
// the outline of the shape with the white mark inside it cut out.
struct Look {
  QRgb colour = 0;
  std::vector<bool> mask;
};
Look look_of(const QImage& image) {
  Look look;
  std::map<QRgb, int> counts;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      const QRgb p = image.pixel(x, y);
      const bool white = qRed(p) > 200 && qGreen(p) > 200 && qBlue(p) > 200;
      look.mask.push_back(qAlpha(p) >= 128 && !white);
      if (qAlpha(p) < 250 || white) continue;
      ++counts[qRgb(qRed(p) & 0xF0, qGreen(p) & 0xF0, qBlue(p) & 0xF0)];
    }
  int best = 0;
  for (const auto& [c, n] : counts)
    if (n > best) best = n, look.colour = c;
  return look;
}

TEST(DrawnImagesTest, PathStatusIconsDifferInColourAndShape) {
  register_gui_resources();
  auto r = make_qt_resources();
  const QStringList names = {"violation_major", "violation_minor", "violation_galop", "violation_ok",
                             "violation_no_requirements"};
  std::vector<Look> looks;
  for (const QString& name : names)
    looks.push_back(look_of(r->icon(name).pixmap(16, 16).toImage().convertToFormat(QImage::Format_ARGB32)));
  for (std::size_t a = 0; a < looks.size(); ++a)
    for (std::size_t b = a + 1; b < looks.size(); ++b) {
      SCOPED_TRACE((names[a] + " / " + names[b]).toStdString());
      const QRgb ca = looks[a].colour, cb = looks[b].colour;
      EXPECT_GT(std::abs(qRed(ca) - qRed(cb)) + std::abs(qGreen(ca) - qGreen(cb)) + std::abs(qBlue(ca) - qBlue(cb)), 90);
      int differ = 0, covered = 0;
      for (std::size_t i = 0; i < looks[a].mask.size(); ++i) {
        differ += looks[a].mask[i] != looks[b].mask[i];
        covered += looks[a].mask[i] || looks[b].mask[i];
      }
      EXPECT_GT(differ, covered / 10) << differ << " of " << covered;
    }
  // The paprika of a major violation and the fern of a kept requirement.
  EXPECT_EQ(looks[0].colour, qRgb(0xC0, 0x00, 0x40));
  EXPECT_EQ(looks[3].colour, qRgb(0x00, 0xA0, 0x50));

  // A user's tag and a result that is not computed each change the picture of every status.
  for (const QString& kind : {"major", "minor", "galop", "ok"}) {
    const QImage plain = r->icon("violation_" + kind).pixmap(16, 16).toImage();
    for (const QString& other : {"violation_tag" + kind, "violation_" + kind + "_uncomputed",
                                 "violation_tag" + kind + "_uncomputed"})
      EXPECT_NE(plain, r->icon(other).pixmap(16, 16).toImage()) << other.toStdString();
  }
}

}  // namespace
}  // namespace quorlitex
