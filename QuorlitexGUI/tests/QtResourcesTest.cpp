/*
 * Checks named images, the leak checker for Qt objects, and the style helpers with their colour
 * substitution. Images are compared by address where a shared fallback is expected and by pixels
 * where only the picture matters. The checker tests install a recording logger first and let the
 * checker go out of scope inside it, because its report is written on destruction. The style tests
 * go from a single property value through the text of the sheet to pixels of real buttons, the
 * last of which needs the sheet installed on the application.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontInfo>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>

#include <algorithm>
#include <functional>

#include "QuorlitexGUI/src/Standalone/GUI/qt/QtMemoryChecker.h"
#include "QuorlitexGUI/src/Standalone/GUI/qt/QtResources.h"
#include "QuorlitexGUI/src/Standalone/GUI/qt/DesignGuideline.h"
#include "QuorlitexGUI/tests/RecordingLogger.h"

namespace quorlitex {
namespace {

// Both sides of a comparison are brought to one size and one pixel format, so that equal pictures
// compare equal however they are stored.
QImage image_of(const QIcon& icon) { return icon.pixmap(16, 16).toImage().convertToFormat(QImage::Format_ARGB32); }

// An unknown name must return the very object stored as "empty", hence the comparison of
// addresses. That image is itself not null, so a null check alone would not reveal a misspelt or
// unregistered icon name; the icon loop therefore compares addresses as well.
TEST(QtResourcesTest, NamesResolveAndUnknownNamesGiveTheEmptyImage) {
  auto r = make_qt_resources();
  EXPECT_EQ(&r->icon("no_such_image"), &r->icon("empty"));
  EXPECT_EQ(&r->pixmap("no_such_image"), &r->pixmap("empty"));
  for (const char* name : {"violation_major", "arrow_down", "button_add", "docu_move", "loading12",
                           "menu_recent", "camera_cad"}) {
    EXPECT_FALSE(r->icon(name).isNull()) << name;
    EXPECT_NE(&r->icon(name), &r->icon("empty")) << name;
  }
  for (const char* name : {"logo", "galop_tag", "visibility_pin", "voltage_permanent_floating"}) {
    EXPECT_FALSE(r->pixmap(name).isNull()) << name;
  }
  // The "empty" image is blank.
  const QImage empty = r->pixmap("empty").toImage().convertToFormat(QImage::Format_ARGB32);
  // Stops here on a null image, because the pixel lookup that follows needs real image data.
  ASSERT_FALSE(empty.isNull());
  EXPECT_EQ(qAlpha(empty.pixel(8, 8)), 0);
}

// The same name gives two sizes: the pixmap is brought to a width of 128, while the icon keeps the
// size of the file.
TEST(QtResourcesTest, LoadingPixmapsAreScaledIconsAreNot) {
  auto r = make_qt_resources();
  const QPixmap file(":/Images/loading1.png");
  ASSERT_FALSE(file.isNull());
  // The file has to be wider than 128, otherwise a width of 128 would not prove any scaling.
  ASSERT_GT(file.width(), 128);
  const QPixmap& scaled = r->pixmap("loading1");
  EXPECT_EQ(scaled.width(), 128);
  // The height follows the aspect ratio with integer division, so a fraction is cut off. A file of
  // 300 x 200 would give 200 * 128 / 300 = 85.
  EXPECT_EQ(scaled.height(), file.height() * 128 / file.width());
  // value(0) yields an invalid size if the icon lists none, so that case fails the comparison and
  // does not read past the list.
  EXPECT_EQ(r->icon("loading1").availableSizes().value(0), file.size());
}

// Two names share one picture. The comparison with "part_rivet" makes sure that the match is not
// just every part name giving the same image.
TEST(QtResourcesTest, PartScrewShowsThePotentialFreeImage) {
  auto r = make_qt_resources();
  EXPECT_EQ(image_of(r->icon("part_screw")), image_of(r->icon("voltage_potentialfree")));
  EXPECT_NE(image_of(r->icon("part_screw")), image_of(r->icon("part_rivet")));
}

TEST(QtResourcesTest, Info16ComesFromTheSvgFile) {
  auto r = make_qt_resources();
  const QPixmap& info = r->pixmap("info16");
  ASSERT_FALSE(info.isNull());
  // The size is checked before pixel (8, 1) is read, which lies in the top part of the 16 x 16
  // image.
  EXPECT_EQ(info.size(), QSize(16, 16));
  const QImage image = info.toImage().convertToFormat(QImage::Format_ARGB32);
  // The drawing's blue disc, #2a80b7, near its rim.
  const QRgb rim = image.pixel(8, 1);
  EXPECT_EQ(qRed(rim), 0x2a);
  EXPECT_EQ(qBlue(rim), 0xb7);
}

// ---- leak checker ----

TEST(QtMemoryCheckerTest, ReportsOkWhenEverythingIsGone) {
  // The recorder is created outside the inner block, so it is still installed when the checker's
  // destructor writes its verdict. Deleting the parent also deletes the label it owns, and both
  // entries must disappear without the checker being told separately.
  testing::ScopedRecordingLogger log({L"QtMemoryCheck"});
  {
    QtMemoryCheckerDebug checker;
    auto* parent = new QWidget();
    auto* child = new QLabel(parent);
    checker.register_object(parent);
    checker.register_object(child);
    EXPECT_EQ(checker.alive_count(), 2u);
    delete parent;
    EXPECT_EQ(checker.alive_count(), 0u);
  }
  EXPECT_EQ(log->texts(), std::vector<std::wstring>{L"Memory validation OK"});
}

// Both widgets are declared before the checker and are therefore still alive when it is destroyed.
// The report is one summary line with the number of leaks, then one line per object with a tab and
// its class name.
TEST(QtMemoryCheckerTest, ReportsEachLeakWithItsClassName) {
  testing::ScopedRecordingLogger log({L"QtMemoryCheck"});
  QPushButton button;
  QLabel label;
  {
    QtMemoryCheckerDebug checker;
    checker.register_object(&button);
    checker.register_object(&label);
  }
  const auto texts = log->texts();
  ASSERT_EQ(texts.size(), 3u);
  EXPECT_EQ(texts[0], L"Memory validation failed: 2 leaks detected!");
  // The order of the leak lines is not part of the contract, so they are sorted before comparing.
  std::vector<std::wstring> names(texts.begin() + 1, texts.end());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::wstring>{L"\tQLabel", L"\tQPushButton"}));
  for (const auto& l : log->lines()) EXPECT_EQ(l.severity, KestUtil::Logger::Info);
  // The objects outlive the checker: their destruction no longer reaches it.
}

// A repeated registration keeps a single entry, yet the one deletion leaves a failed removal in
// the log ahead of the closing report. The count must end at 0 and not wrap below it.
TEST(QtMemoryCheckerTest, RegisteringTwiceKeepsOneEntryAndReportsTheSecondRemoval) {
  testing::ScopedRecordingLogger log({L"QtMemoryCheck"});
  {
    QtMemoryCheckerDebug checker;
    auto* object = new QObject();
    checker.register_object(object);
    checker.register_object(object);
    EXPECT_EQ(checker.alive_count(), 1u);
    delete object;
    EXPECT_EQ(checker.alive_count(), 0u);
  }
  const auto texts = log->texts();
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(texts[0], L"Failed to remove object: QObject");
  EXPECT_EQ(texts[1], L"Memory validation OK");
}

// The recorder accepts the "Quorlitex" channel but not "QtMemoryCheck", the one the other tests
// listen to. The object dies before the checker, so the line that must stay out of the log here is
// the OK report.
TEST(QtMemoryCheckerTest, DisabledChannelWritesNothing) {
  testing::ScopedRecordingLogger log({L"Quorlitex"});
  {
    QtMemoryCheckerDebug checker;
    QObject object;
    checker.register_object(&object);
  }
  EXPECT_TRUE(log->texts().empty());
}

// ---- styles ----

TEST(DesignGuidelineTest, PropertyValuesByKind) {
  // Pairs one setter call with the value it must leave in the "DesignGuideline" property.
  struct Case {
    std::function<void(QObject*)> set;
    const char* value;  // nullptr: the property stays as it was
  };
  // Some kinds write nothing at all, among them the default label and button and a button value
  // outside the enum (9). HintTextWrapped shares the value of HintText. The two integer flags work
  // in opposite ways: set_default_style writes on 0, set_highlight_style writes on 1.
  const Case cases[] = {
      {[](QObject* o) { set_default_style(o, 0); }, "Default"},
      {[](QObject* o) { set_default_style(o, 1); }, nullptr},
      {[](QObject* o) { set_label_style(o, LabelType::Default); }, nullptr},
      {[](QObject* o) { set_label_style(o, LabelType::Fixed); }, nullptr},
      {[](QObject* o) { set_label_style(o, LabelType::HintText); }, "HintText"},
      {[](QObject* o) { set_label_style(o, LabelType::HintTextWrapped); }, "HintText"},
      {[](QObject* o) { set_label_style(o, LabelType::Bold); }, "Bold"},
      {[](QObject* o) { set_button_style(o, ButtonType::Default); }, nullptr},
      {[](QObject* o) { set_button_style(o, ButtonType::Primary); }, "Primary"},
      {[](QObject* o) { set_button_style(o, ButtonType::Secondary); }, "Secondary"},
      {[](QObject* o) { set_button_style(o, ButtonType::Destructive); }, "Destructive"},
      {[](QObject* o) { set_button_style(o, ButtonType::Narrow); }, "Narrow"},
      {[](QObject* o) { set_button_style(o, ButtonType::Transparent); }, "Transparent"},
      {[](QObject* o) { set_button_style(o, static_cast<ButtonType>(9)); }, nullptr},
      {[](QObject* o) { set_background_style(o, ToolButtonType::OnBrightBackground); },
       "OnBrightBackground"},
      {[](QObject* o) { set_background_style(o, ToolButtonType::OnBrightBackgroundWithBorder); },
       "OnBrightBackgroundWithBorder"},
      {[](QObject* o) { set_background_style(o, ToolButtonType::OnDarkBackground); },
       "OnDarkBackground"},
      {[](QObject* o) { set_background_style(o, ToolButtonType::Primary); }, "Primary"},
      {[](QObject* o) { set_highlight_style(o, 1); }, "Highlight"},
      {[](QObject* o) { set_highlight_style(o, 0); }, nullptr},
  };
  for (const Case& c : cases) {
    QObject object;
    // The property starts with a known value, so a setter that clears it can be told from one that
    // leaves it alone.
    object.setProperty("DesignGuideline", QString("Earlier"));
    c.set(&object);
    EXPECT_EQ(object.property("DesignGuideline").toString(), c.value ? c.value : "Earlier");
  }
}

// Works on a sheet that holds each of the six colour names once, so a missing or swapped
// replacement shows up as a different hex value.
TEST(DesignGuidelineTest, BrandColourNamesAreReplaced) {
  QString sheet =
      "a{color:KestFern_darker} b{color:KestFern_normal} c{color:KestFern_lighter} "
      "d{color:KestPaprika_normal} e{color:KestHintText} f{background:KestInfoBackground}";
  apply_guideline_colors(sheet);
  EXPECT_EQ(sheet,
            "a{color:#00A053} b{color:#00B25C} c{color:#1ABA6C} d{color:#C30042} "
            "e{color:#717171} f{background:#EAF2F8}");
  QString plain = "QLabel { color: red; } kestfern_darker";
  const QString before = plain;
  apply_guideline_colors(plain);
  EXPECT_EQ(plain, before);  // case-sensitive

  // The finished sheet must contain none of the placeholder names, since Qt would not know them as
  // colours. The order of its two parts matters because, in a Qt style sheet, the later of two
  // equally specific rules wins.
  const QString whole = application_style_sheet();
  ASSERT_FALSE(whole.isEmpty());
  for (const char* name : {"KestFern_darker", "KestFern_normal", "KestFern_lighter",
                           "KestPaprika_normal", "KestHintText", "KestInfoBackground"}) {
    EXPECT_FALSE(whole.contains(name)) << name;
  }
  // The guideline sheet follows the general one.
  EXPECT_LT(whole.indexOf("font-family: \"Verdana\""), whole.indexOf("DesignGuideline"));
}

// Pixels of push buttons under the installed sheets.
TEST(DesignGuidelineTest, InstalledSheetsColourButtonsAndTheFontResolves) {
  ASSERT_TRUE(install_application_style());
  // Polishing applies the style sheet before the button is painted into an image. The sample is
  // taken in row 4, near the top edge, because the centred text would be drawn across the middle
  // of the button.
  auto centre_colour = [](QPushButton& b) {
    b.resize(80, 30);
    b.ensurePolished();
    const QImage image = b.grab().toImage();
    return QColor(image.pixel(image.width() / 2, 4));
  };
  QPushButton primary("OK");
  set_button_style(&primary, ButtonType::Primary);
  // The same value that the colour test expects for KestFern_darker, now seen after painting.
  EXPECT_EQ(centre_colour(primary), QColor("#00A053"));
  QPushButton disabled("OK");
  set_button_style(&disabled, ButtonType::Primary);
  disabled.setEnabled(false);
  EXPECT_EQ(centre_colour(disabled), QColor(180, 180, 180));
  QPushButton plain("OK");
  EXPECT_EQ(centre_colour(plain), QColor(210, 210, 210));
  QLabel label("text");
  label.ensurePolished();
  // QFontInfo reports the font really in use and not the one requested, so this depends on the
  // fonts installed where the test runs.
  EXPECT_EQ(QFontInfo(label.font()).family(), "DejaVu Sans");
  // The sheet belongs to the application and would otherwise still apply to widgets in later
  // tests.
  qApp->setStyleSheet(QString());
}

}  // namespace
}  // namespace quorlitex
