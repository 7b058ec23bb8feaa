/*
 * Operates the feedback and bug report wizards through their real widgets and checks page changes,
 * enabled buttons, stored contact details and saved packages. The base fixture supplies settings,
 * a temporary output folder and a file dialog, and the report callbacks collect messages in a
 * vector. The feedback wizard blocks while it is shown, so its tests pass a script that runs
 * inside its event loop. The bug report wizard is shown by the fixture's constructor and then
 * driven directly. Callbacks for choosing paths and opening folders replace the dialogs, so no
 * test waits for a user.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QMimeData>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <filesystem>
#include <functional>
#include <vector>

#include "QuorlitexGUI/src/Standalone/GUI/online/BugReport.h"
#include "QuorlitexGUI/src/Standalone/GUI/online/BugReportForm.h"
#include "QuorlitexGUI/src/Standalone/GUI/online/ContactInfoCipher.h"
#include "QuorlitexGUI/src/Standalone/GUI/online/Feedback.h"
#include "QuorlitexGUI/src/Standalone/GUI/online/FeedbackForm.h"
#include "QuorlitexGUI/src/Standalone/GUI/online/WizardParts.h"
#include "QuorlitexGUI/src/Standalone/GUI/qt/FileDialog.h"
#include "QuorlitexGUI/src/Standalone/GUI/controls/CustomWidgets.h"
#include "QuorlitexGUI/tests/GuiHarness.h"
#include "foundation/deployment/FileTextCoder.h"
#include "foundation/progress/ThreadProgressObserver.h"

namespace quorlitex {
namespace {

// Types the text as key presses (textEdited follows), also characters beyond ASCII.
void type(QWidget* widget, const QString& text) {
  for (QChar c : text) {
    if (c.unicode() < 128) {
      QTest::keyClicks(widget, QString(c));
    } else {
      // The widget inserts the text carried by the event, so the key code is only a placeholder
      // for characters that have no simple key.
      QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_A, QString(c), Qt::NoModifier);
    }
  }
}

class WizardTest : public ::testing::Test {
 protected:
  WizardTest()
      : files(nullptr, harness.settings(), out.path()),
        factory(std::make_shared<KestUtil::ThreadProgressObserverFactory>()) {}

  // Members are initialized in the order of declaration: the file dialog is built from the harness
  // settings and the output path, so both have to stand before it.
  testing::HarnessBase harness;
  QTemporaryDir out;
  FileDialog files;
  std::shared_ptr<KestUtil::ThreadProgressObserverFactory> factory;
  std::vector<QString> reports;
};

// ---- Feedback ----

class FeedbackWizard : public WizardTest {
 protected:
  FeedbackWizard() : wizard(nullptr, factory, files) {
    // Has to run before the tests reach for the widgets through ui().
    wizard.initialize();
    wizard.report = [this](const QString& t) { reports.push_back(t); };
  }
  Ui::FeedbackUI& f() { return wizard.ui(); }
  // Opens the wizard modally and runs the script while it is shown.
  void run(std::function<void()> script) {
    bool ran = false;
    // A zero timer fires once the wizard's event loop runs. Capturing by reference is fine because
    // show_wizard() does not return before the wizard is closed.
    QTimer::singleShot(0, [&] {
      script();
      ran = true;
      // A script may leave the wizard open; without this close the modal loop would not end and
      // the test would hang.
      if (wizard.isVisible()) wizard.close();
    });
    wizard.show_wizard();
    // Catches a wizard that returned without running its event loop, in which case none of the
    // script's checks would have been made.
    ASSERT_TRUE(ran);
  }
  // Goes from the type page over the page of the chosen type to the contact page, index 4. A
  // failed assertion leaves only this helper, and the calling script continues.
  void to_contact_page(QToolButton* type_button, QPlainTextEdit* description) {
    QTest::mouseClick(type_button, Qt::LeftButton);
    f().next->click();
    if (description) QTest::keyClicks(description, "It works");
    f().next->click();
    ASSERT_EQ(f().stacked->currentIndex(), 4);
  }
  Feedback wizard;
};

// The first run stores the details with consent and then cancels, so storing does not depend on a
// submission. The second run starts afresh except for the contact fields, and changes them without
// consent.
TEST_F(FeedbackWizard, ContactIsStoredOnlyWithConsentAndComesBack) {
  run([&] {
    to_contact_page(f().typeConstructive, f().constructiveDescription);
    type(f().contactCompany, "ACME Grüße");
    QTest::keyClicks(f().contactName, "Jane");
    QTest::keyClicks(f().contactMail, "jane@example.com");
    // All three fields are valid here, so the unticked box alone holds Next back.
    EXPECT_FALSE(f().next->isEnabled());
    f().contactCheck->click();
    EXPECT_TRUE(f().next->isEnabled());
    f().cancel->click();
  });
  // Scrambled in the settings, the file readable by the user only.
  QSettings& s = harness.settings();
  const QString stored = s.value("ContactInfo/Company").toString();
  EXPECT_NE(stored, "ACME Grüße");
  EXPECT_EQ(ContactInfoCipher(contact_info_key).decrypt_text(stored), "ACME Grüße");
  // An exact comparison: any additional right for the group or others would fail it.
  EXPECT_EQ(std::filesystem::status(s.fileName().toStdString()).permissions(),
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

  run([&] {
    EXPECT_EQ(f().stacked->currentIndex(), 0);
    EXPECT_EQ(wizard.current_type(), Feedback::Type::None);
    EXPECT_FALSE(f().next->isEnabled());
    EXPECT_FALSE(f().typeConstructive->isChecked());
    EXPECT_TRUE(f().constructiveDescription->toPlainText().isEmpty());
    EXPECT_EQ(f().contactCompany->text(), "ACME Grüße");
    EXPECT_EQ(f().contactMail->text(), "jane@example.com");
    EXPECT_FALSE(f().contactCheck->isChecked());
    // Stored details with the box unticked: Next waits for the box.
    to_contact_page(f().typeSuggestion, f().suggestionDescription);
    // setText() does not emit textEdited, but the key press after it does, so the wizard notices
    // the change to "J".
    f().contactName->setText("");
    QTest::keyClicks(f().contactName, "J");
    EXPECT_FALSE(f().next->isEnabled());
    // Changed without consent: nothing is stored.
    f().cancel->click();
  });
  // The earlier name is still there: the edit without consent neither replaced nor removed it.
  EXPECT_EQ(ContactInfoCipher(contact_info_key).decrypt_text(s.value("ContactInfo/Name").toString()), "Jane");
}

TEST_F(FeedbackWizard, CancelWithoutConsentStoresNothing) {
  run([&] {
    to_contact_page(f().typePositive, f().positiveDescription);
    QTest::keyClicks(f().contactName, "Jane");
    f().cancel->click();
  });
  harness.settings().sync();
  EXPECT_TRUE(harness.settings().childGroups().indexOf("ContactInfo") < 0);
}

// The rows place the last part of the address between two and four letters: "c" and "abcde" fail,
// while "de", "COM" and "info" pass. Upper case and a plus sign are allowed; a trailing space and
// an umlaut are not.
TEST_F(FeedbackWizard, MailCheck) {
  struct Case {
    const char* mail;
    bool valid;
  };
  const Case cases[] = {
      {"Jane.Doe@Example.COM", true}, {"a@b.c", false},        {"a@b.abcde", false},
      {"a@mail.b.example.de", true},  {"a@b.de ", false},      {"jürgen@b.de", false},
      {"a+b@b.info", true},           {"no-at-sign.de", false},
  };
  run([&] {
    to_contact_page(f().typeConstructive, f().constructiveDescription);
    QTest::keyClicks(f().contactCompany, "ACME");
    QTest::keyClicks(f().contactName, "Jane");
    // Company, name and consent are settled before the loop, so the mail address alone decides
    // whether Next is enabled.
    f().contactCheck->click();
    for (const Case& k : cases) {
      f().contactMail->clear();
      type(f().contactMail, QString::fromUtf8(k.mail));
      EXPECT_EQ(f().next->isEnabled(), k.valid) << k.mail;
    }
  });
  EXPECT_TRUE(is_valid_mail("x@y.org"));
}

TEST_F(FeedbackWizard, PositiveForMarketingNeedsContactDetails) {
  run([&] {
    QTest::mouseClick(f().typePositive, Qt::LeftButton);
    f().next->click();
    EXPECT_FALSE(f().next->isEnabled());  // positive feedback needs a description
    QTest::keyClicks(f().positiveDescription, "Great");
    // Feedback may otherwise be sent without contact details; this option makes them necessary, so
    // Next is disabled on the still empty contact page.
    f().positiveMarketing->setChecked(true);
    f().next->click();
    EXPECT_FALSE(f().next->isEnabled());
    QTest::keyClicks(f().contactCompany, "ACME");
    QTest::keyClicks(f().contactName, "Jane");
    QTest::keyClicks(f().contactMail, "jane@acme.com");
    f().contactCheck->click();
    EXPECT_TRUE(f().next->isEnabled());
    f().back->click();
    // Going back passes the positive page, index 3, and then the type page, where the choice is
    // still set and Next therefore stays enabled.
    EXPECT_EQ(f().stacked->currentIndex(), 3);
    f().back->click();
    EXPECT_EQ(f().stacked->currentIndex(), 0);
    EXPECT_TRUE(f().typePositive->isChecked());
    EXPECT_TRUE(f().next->isEnabled());
  });
}

TEST_F(FeedbackWizard, SavedPositiveFeedbackIsOneLineOfText) {
  const QString target = out.filePath("out/fb.qxu");
  // The target's folder is created first, as it does not exist in the fresh output directory.
  QDir().mkpath(out.filePath("out"));
  // Replaces the save dialog; returning a path stands for a user who confirmed it.
  wizard.choose_save_path = [&](const QString& caption) {
    EXPECT_EQ(caption, "Save Feedback");
    return std::optional<QString>(target);
  };
  run([&] {
    to_contact_page(f().typePositive, f().positiveDescription);
    EXPECT_TRUE(f().next->isEnabled());  // anonymous
    f().next->click();
    EXPECT_EQ(f().stacked->currentIndex(), 5);
    EXPECT_FALSE(f().submissionUpload->isEnabled());  // no upload settings
    EXPECT_FALSE(f().next->isEnabled());
    // isVisibleTo() asks whether the widget would be shown within the wizard, so it does not
    // depend on the state of the window itself.
    EXPECT_TRUE(f().submissionPositive->isVisibleTo(&wizard));
    EXPECT_FALSE(f().submissionContact->isVisibleTo(&wizard));
    f().submissionLocal->click();
    EXPECT_EQ(f().next->text(), "Save");
    f().next->click();
    EXPECT_FALSE(wizard.isVisible());
  });
  EXPECT_TRUE(reports.empty());
  QFile saved(target);
  ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
  const QByteArray text = saved.readAll();
  ASSERT_FALSE(text.isEmpty());
  // The package has to be one unbroken line made of the coder's characters and '=', and it must
  // decode again.
  EXPECT_FALSE(text.contains('\n'));
  const QByteArray alphabet = QByteArray(QuorlitexDeployment::coder_alphabet) + "=";
  for (char c : text) ASSERT_TRUE(alphabet.contains(c)) << c;
  EXPECT_TRUE(QuorlitexDeployment::decode_bytes(text.toStdString()).has_value());
  // The intermediate files are gone.
  EXPECT_TRUE(QDir(harness.options().getTemporaryDirectory()).entryList(QDir::Files).isEmpty());
}

TEST_F(FeedbackWizard, DismissedSaveDialogClosesWithoutAPackage) {
  // An empty optional stands for a dialog closed without a choice.
  wizard.choose_save_path = [](const QString&) { return std::optional<QString>(); };
  run([&] {
    QTest::mouseClick(f().typeSuggestion, Qt::LeftButton);
    f().next->click();
    EXPECT_FALSE(f().next->isEnabled());
    // The picture is never created: the path in the field is enough to enable Next. setText()
    // alone is not a user action, so drop() follows to signal one.
    f().suggestionFiles->setText(out.filePath("shot.png"));
    f().suggestionFiles->drop();  // an attachment alone is enough
    EXPECT_TRUE(f().next->isEnabled());
    f().next->click();
    f().next->click();
    f().submissionLocal->click();
    EXPECT_TRUE(f().submissionAttachment->isVisibleTo(&wizard));
    f().next->click();
    // Dismissing the dialog closes the wizard like a successful save, but without a message and
    // without leftover temporary files.
    EXPECT_FALSE(wizard.isVisible());
  });
  EXPECT_TRUE(reports.empty());
  EXPECT_TRUE(QDir(harness.options().getTemporaryDirectory()).entryList(QDir::Files).isEmpty());
}

// ---- Bug report ----

class BugReportWizard : public WizardTest {
 protected:
  BugReportWizard() : wizard(nullptr, factory, files) {
    wizard.initialize();
    wizard.report = [this](const QString& t) { reports.push_back(t); };
    // Reads the member at each call, so a test can change cti while the wizard is open.
    wizard.cti_for_all_volumes = [this] { return cti; };
    // Unlike the feedback wizard this call returns while the wizard stays open, so the tests can
    // click its widgets directly.
    wizard.show_wizard();
  }
  Ui::BugReportUI& f() { return wizard.ui(); }
  bool shown(QWidget* w) { return w->isVisibleTo(&wizard); }
  BugReport wizard;
  bool cti = false;
};

// Each category needs the session to have reached a certain step. Metadata passes at step 3, or at
// step 2 if CTI is set for all volumes; documentation fails at 4 and passes at 5; import and other
// need no session. Steps 0 and -1 both count as nothing loaded.
TEST_F(BugReportWizard, SessionConformity) {
  struct Case {
    // Pointers to members let the table name widgets before it is known which wizard instance they
    // belong to.
    QRadioButton* Ui::BugReportUI::*button;
    int step;
    bool cti;
    QLabel* Ui::BugReportUI::*line;  // the red line shown, null for none
    bool success;
    bool next;
  };
  const Case cases[] = {
      {&Ui::BugReportUI::errorPath, 0, false, &Ui::BugReportUI::errorFailLoaded, false, false},
      {&Ui::BugReportUI::errorMeta, -1, true, &Ui::BugReportUI::errorFailLoaded, false, false},
      {&Ui::BugReportUI::errorMeta, 2, false, &Ui::BugReportUI::errorFailCTI, false, false},
      {&Ui::BugReportUI::errorMeta, 2, true, nullptr, true, true},
      {&Ui::BugReportUI::errorMeta, 3, false, nullptr, true, true},
      {&Ui::BugReportUI::errorPath, 4, false, &Ui::BugReportUI::errorFailPath, false, false},
      {&Ui::BugReportUI::errorDocu, 4, false, &Ui::BugReportUI::errorFailDocu, false, false},
      {&Ui::BugReportUI::errorDocu, 5, false, nullptr, true, true},
      {&Ui::BugReportUI::errorImport, 0, false, nullptr, false, true},
      {&Ui::BugReportUI::errorOther, 0, false, nullptr, false, true},
  };
  QLabel* Ui::BugReportUI::*lines[] = {&Ui::BugReportUI::errorFailLoaded, &Ui::BugReportUI::errorFailCTI,
                                        &Ui::BugReportUI::errorFailPath, &Ui::BugReportUI::errorFailDocu};
  int i = 0;
  for (const Case& k : cases) {
    SCOPED_TRACE(i++);
    // Step and cti are set before the click, because the click is what makes the wizard evaluate
    // them.
    harness.step = k.step;
    cti = k.cti;
    (f().*k.button)->click();
    // Compares all four lines with the expected one, so a wrong additional line fails as well; a
    // null entry expects all of them hidden.
    for (auto line : lines) EXPECT_EQ(shown(f().*line), line == k.line);
    EXPECT_EQ(shown(f().errorFail2), k.line != nullptr);
    EXPECT_EQ(shown(f().errorSuccess2), k.success);
    EXPECT_EQ(f().next->isEnabled(), k.next);
    EXPECT_FALSE(f().back->isEnabled());
  }
  // The red text names what is missing.
  EXPECT_TRUE(f().errorFailLoaded->text().contains("No session loaded!"));
}

TEST_F(BugReportWizard, ContactPage) {
  harness.step = 5;
  f().errorPath->click();
  f().next->click();
  ASSERT_EQ(f().stacked->currentIndex(), 5);
  EXPECT_TRUE(shown(f().contactNotesPath));
  // All fields empty: anonymous, the consent box disabled.
  EXPECT_TRUE(f().next->isEnabled());
  EXPECT_FALSE(f().contactCheck->isEnabled());
  QTest::keyClicks(f().contactCompany, "ACME");
  EXPECT_TRUE(f().contactCheck->isEnabled());
  EXPECT_FALSE(f().next->isEnabled());
  QTest::keyClicks(f().contactName, "Jane");
  QTest::keyClicks(f().contactMail, "JANE@ACME.DE");
  EXPECT_FALSE(f().next->isEnabled());
  // Emits the label's signal directly, in place of a mouse click on the text.
  f().contactLabel->clicked();  // the label ticks the box
  EXPECT_TRUE(f().contactCheck->isChecked());
  EXPECT_TRUE(f().next->isEnabled());
  // The space is added at the end of a valid address and makes it invalid, although the box is
  // still ticked.
  QTest::keyClick(f().contactMail, Qt::Key_Space);
  EXPECT_FALSE(f().next->isEnabled());
  // Emptying every field unticks the box.
  for (QLineEdit* e : {f().contactCompany, f().contactName, f().contactMail}) {
    // Select and delete by key so that the fields report an edit, as they would for a user.
    e->selectAll();
    QTest::keyClick(e, Qt::Key_Delete);
  }
  EXPECT_FALSE(f().contactCheck->isChecked());
  EXPECT_FALSE(f().contactCheck->isEnabled());
  EXPECT_TRUE(f().next->isEnabled());
  f().back->click();
  EXPECT_EQ(f().stacked->currentIndex(), 0);
  EXPECT_TRUE(f().errorPath->isChecked());
}

// Including the session needs a loaded one, and step 0 has none, so Next stays disabled despite
// the description. Choosing not to include it lifts that condition.
TEST_F(BugReportWizard, OtherPageNeedsADescriptionAndASessionToInclude) {
  harness.step = 0;
  f().errorOther->click();
  f().next->click();
  ASSERT_EQ(f().stacked->currentIndex(), 4);
  f().otherInclude->click();
  QTest::keyClicks(f().otherDescription, " ");
  EXPECT_TRUE(shown(f().otherSession));
  EXPECT_FALSE(f().next->isEnabled());
  f().otherNoInclude->click();
  EXPECT_FALSE(shown(f().otherSession));
  EXPECT_TRUE(f().next->isEnabled());  // blanks count as a description
  f().next->click();
  EXPECT_FALSE(shown(f().contactNotesGroup));
}

// Saving ends on page 7 with the wizard still open, where the feedback wizard closes. The page
// offers the folder of the saved file, and showing the wizard again resets it.
TEST_F(BugReportWizard, SavedReportKeepsTheWizardOnItsLastPage) {
  harness.step = 0;
  const QString target = out.filePath("report.qxu");
  QString opened;
  wizard.choose_path = [&](const QString& caption, int variant) {
    EXPECT_EQ(caption, "Save Bug Report");
    EXPECT_EQ(variant, 2);
    return std::optional<QString>(target);
  };
  wizard.open_folder = [&](const QString& folder) { opened = folder; };
  f().errorOther->click();
  f().next->click();
  f().otherNoInclude->click();
  QTest::keyClicks(f().otherDescription, "It crashed");
  f().next->click();
  // The first click leads to the contact page, which may stay empty, and the second to the
  // submission page, index 6.
  f().next->click();
  ASSERT_EQ(f().stacked->currentIndex(), 6);
  EXPECT_FALSE(f().next->isEnabled());
  EXPECT_FALSE(f().submissionUpload->isEnabled());  // no upload settings
  EXPECT_TRUE(shown(f().submissionDescription));
  EXPECT_FALSE(shown(f().submissionQXS));
  f().submissionLocalText->clicked();
  EXPECT_EQ(f().next->text(), "Save");
  f().next->click();
  EXPECT_TRUE(reports.empty());
  EXPECT_TRUE(QFileInfo::exists(target));
  EXPECT_TRUE(wizard.isVisible());
  EXPECT_EQ(f().stacked->currentIndex(), 7);
  EXPECT_EQ(f().cancel->text(), "Close");
  // With the report saved there is no further step, so Next disappears and Cancel becomes "Close".
  EXPECT_FALSE(shown(f().next));
  f().uploadDirectory->click();
  // The folder is opened, not the file: path() drops the file name from the target.
  EXPECT_EQ(opened, QFileInfo(target).path());
  // A new report starts on page 0.
  wizard.show_wizard();
  EXPECT_EQ(f().stacked->currentIndex(), 0);
  EXPECT_EQ(wizard.current_category(), BugReport::Category::None);
  EXPECT_FALSE(f().next->isEnabled());
}

// A field takes exactly one file with an ending it knows. Two files are refused even when each
// alone would be accepted, as the doubled session shows.
TEST_F(BugReportWizard, FileFieldsTakeOneDroppedFileOfTheirTypes) {
  harness.step = 0;
  struct Case {
    FileLineEdit* Ui::BugReportUI::*field;
    QList<QUrl> urls;
    bool accepted;
  };
  const QUrl session = QUrl::fromLocalFile("/data/a.qxs3");
  const QUrl picture = QUrl::fromLocalFile("/data/a.png");
  const Case cases[] = {
      {&Ui::BugReportUI::sessionFile, {session}, true},
      {&Ui::BugReportUI::sessionFile, {picture}, false},
      {&Ui::BugReportUI::sessionFile, {session, session}, false},
      {&Ui::BugReportUI::importFile, {picture}, true},
      {&Ui::BugReportUI::contactAttachmentFile, {picture, picture}, false},
  };
  for (const Case& k : cases) {
    QMimeData data;
    data.setUrls(k.urls);
    // accepts() is asked directly with the mime data, so no drag has to be simulated.
    EXPECT_EQ((f().*k.field)->accepts(&data), k.accepted) << (f().*k.field)->objectName().toStdString();
  }
}

}  // namespace
}  // namespace quorlitex
