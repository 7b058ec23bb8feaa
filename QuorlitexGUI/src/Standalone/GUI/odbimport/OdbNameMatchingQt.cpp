/*
 * Keeps ten matching switches in step between the options struct, a settings group and a dialog,
 * and collects component names from a folder. keys(), flags() and the dialog's boxes share one
 * index order, so loading, saving and taking over check states are plain loops over positions.
 * edit_options() builds the dialog, runs it and passes it to take_options(), which writes the
 * flags and saves them. The scan is separate from this and fills the base names and the attribute
 * map used for matching.
 */
#include "QuorlitexGUI/src/Standalone/GUI/odbimport/OdbNameMatchingQt.h"

#include <QCheckBox>
#include <QDialog>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QSettings>
#include <QVBoxLayout>

#include <map>

#include "KestECAD/src/Board/PrecomputedComponent.h"
#include "QuorlitexGUI/src/Standalone/GUI/odbimport/ComponentFolder.h"
#include "QuorlitexGUI/src/Standalone/GUI/options/Options.h"
#include "QuorlitexGUI/src/Standalone/GUI/qt/QtFactory.h"
#include "QuorlitexGUI/src/Standalone/GUI/qt/QtResources.h"
#include "foundation/text/QtText.h"

namespace quorlitex {

namespace {

// Loading and saving both open this group; if the text changes, stored values are no longer found
// and the defaults apply.
const QString kGroup = QStringLiteral("PCBMatchingOptions");
// One source for the defaults: load_settings() falls back to it and the restore button returns to
// it, so the two can't drift apart.
const KestECAD::OdbNameMatching::MatchingOptions kDefaults;

}  // namespace

// The four references are stored, not copied, so the objects behind them must outlive this one.
OdbNameMatchingQt::OdbNameMatchingQt(Options& options, QtFactory& factory, const QtResources& resources,
                                     QSettings& settings, std::wstring file_type_pattern,
                                     std::vector<KestECAD::ComponentMatching>* entries)
    : OdbNameMatching(std::move(file_type_pattern), entries),
      m_options(options),
      m_factory(factory),
      m_resources(resources),
      m_settings(settings) {}

// Position is the contract: entry 3, "OdbIgnoreSuffix", belongs to flags()[3] and to the check box
// made with index 3. Insert or reorder entries in those places together, including both default
// tables.
const std::array<const char*, 10>& OdbNameMatchingQt::keys() {
  static const std::array<const char*, 10> names{
      "IgnoreUpperLowerCase", "OdbPackageName", "OdbPartName",    "OdbIgnoreSuffix", "OdbSubstring",
      "CadFilename",          "CadAttributes",  "CadIgnoreSuffix", "CadReplaceDots",  "CadSubstring"};
  return names;
}

// The pointers lead into this object's own options, so writing through them changes the live flags
// at once.
std::array<bool*, 10> OdbNameMatchingQt::flags() {
  MatchingOptions& o = options;
  return {&o.IgnoreUpperLowerCase, &o.OdbPackageName, &o.OdbPartName,   &o.OdbIgnoreSuffix,
          &o.OdbSubstring,         &o.CadFilename,    &o.CadAttributes, &o.CadIgnoreSuffix,
          &o.CadReplaceDots,       &o.CadSubstring};
}

void OdbNameMatchingQt::load_settings() {
  // A local copy is needed because the table below holds bool*, which can't point into the const
  // defaults.
  MatchingOptions defaults = kDefaults;
  const std::array<bool*, 10> own = flags();
  const std::array<bool*, 10> fallback{
      &defaults.IgnoreUpperLowerCase, &defaults.OdbPackageName, &defaults.OdbPartName,
      &defaults.OdbIgnoreSuffix,      &defaults.OdbSubstring,   &defaults.CadFilename,
      &defaults.CadAttributes,        &defaults.CadIgnoreSuffix, &defaults.CadReplaceDots,
      &defaults.CadSubstring};
  // The settings object is shared, so the group must be closed again, or later keys would land
  // beneath it.
  m_settings.beginGroup(kGroup);
  for (std::size_t i = 0; i < own.size(); ++i)
    *own[i] = m_settings.value(QString::fromLatin1(keys()[i]), *fallback[i]).toBool();
  m_settings.endGroup();
}

void OdbNameMatchingQt::save_settings() {
  const std::array<bool*, 10> own = flags();
  m_settings.beginGroup(kGroup);
  for (std::size_t i = 0; i < own.size(); ++i) m_settings.setValue(QString::fromLatin1(keys()[i]), *own[i]);
  m_settings.endGroup();
  // Writes pending changes to permanent storage now instead of leaving that to Qt's own timing.
  m_settings.sync();
}

void OdbNameMatchingQt::scan_component_files() {
  const QString folder = m_options.getAssetComponentsDirectory();
  if (folder.isEmpty()) return;
  // Cleared after the folder check, so an empty folder setting keeps the previous scan's results.
  m_component_files.clear();
  m_attribute_files.clear();
  // Attribute -> base name; an attribute of two files becomes empty (ambiguous).
  std::map<std::wstring, std::wstring> attributes;
  for (const auto& [base, file_name] : list_component_files(folder)) {
    // Recorded before the file is read: a file whose info can't be read still counts by name and
    // just adds no attributes.
    m_component_files.insert(base);
    quorlitex::PrecomputedComponentInfo info;
    if (!read_precomputed_component_info(KestUtil::from_qstring(folder + file_name), info)) continue;
    for (const std::wstring& attribute : info.attributes) {
      const auto [at, inserted] = attributes.emplace(attribute, base);
      // If A and B both carry "X", A's emplace stores A and B's fails and empties the entry. A
      // third file finds the entry present and leaves it empty, which merely erasing it would not
      // achieve.
      if (!inserted) at->second.clear();
    }
  }
  for (auto& [attribute, base] : attributes) {
    if (!base.empty()) m_attribute_files.emplace(attribute, std::move(base));
  }
}

// The returned unique_ptr owns the dialog, and the widgets are its children, so the raw pointers
// in boxes and restore are valid just as long as the dialog lives.
OdbNameMatchingQt::OptionsDialog OdbNameMatchingQt::create_options_dialog() {
  OptionsDialog d;
  d.dialog = m_factory.CreateDialog(QStringLiteral("Matching Options"));
  QDialog& dialog = *d.dialog;
  dialog.setWindowIcon(m_resources.icon(QStringLiteral("icon")));
  dialog.setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                        Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
  auto* layout = new QVBoxLayout(&dialog);
  // Ties the window to the layout's size hint, so the user can't resize it.
  layout->setSizeConstraint(QLayout::SetFixedSize);

  const std::array<bool*, 10> own = flags();
  // Must run once for each index from 0 to 9: a skipped one would leave a null pointer that the
  // restore handler and take_options() dereference.
  const auto box = [&](std::size_t key, const QString& text, QWidget* parent) {
    QCheckBox* check = m_factory.CreateCheckBox(text, *own[key]);
    check->setParent(parent);
    d.boxes[key] = check;
    return check;
  };
  const auto line = [&](QWidget* parent) {
    QFrame* frame = m_factory.CreateLine(false);
    frame->setParent(parent);
    frame->setProperty("line", true);
    return frame;
  };
  const QString suffix = QStringLiteral("Ignore Suffix \"_*\"");

  layout->addWidget(new QLabel(QStringLiteral("Search:"), &dialog));
  QGroupBox* odb = m_factory.CreateGroupBox(QStringLiteral("ODB++"), false);
  odb->setParent(&dialog);
  odb->setProperty("hasTitle", true);
  auto* odb_layout = new QVBoxLayout(odb);
  odb_layout->addWidget(box(1, QStringLiteral("Footprint Name"), odb));
  odb_layout->addWidget(box(2, QStringLiteral("Part Name"), odb));
  odb_layout->addWidget(line(odb));
  odb_layout->addWidget(box(3, suffix, odb));
  odb_layout->addWidget(
      box(4, QStringLiteral(".qxe Filename / Attribute can be\nSubstring in ODB++ Footprint / Part Name"), odb));
  layout->addWidget(odb);

  layout->addWidget(new QLabel(QStringLiteral("Match:"), &dialog));
  QGroupBox* cad = m_factory.CreateGroupBox(QStringLiteral("CAD Data (.qxe)"), false);
  cad->setParent(&dialog);
  cad->setProperty("hasTitle", true);
  auto* cad_layout = new QVBoxLayout(cad);
  cad_layout->addWidget(box(5, QStringLiteral("Filename"), cad));
  cad_layout->addWidget(box(6, QStringLiteral("Attribute"), cad));
  cad_layout->addWidget(line(cad));
  cad_layout->addWidget(box(7, suffix, cad));
  cad_layout->addWidget(box(8, QStringLiteral("Replace '.' by '_'"), cad));
  cad_layout->addWidget(
      box(9, QStringLiteral("ODB++ Footprint / Part Name can be Substring\nin .qxe Filename / Attribute"), cad));
  layout->addWidget(cad);

  QGroupBox* letters = m_factory.CreateGroupBox(QString(), false);
  letters->setParent(&dialog);
  auto* letters_layout = new QVBoxLayout(letters);
  letters_layout->addWidget(box(0, QStringLiteral("Ignore Upper / Lower Case"), letters));
  layout->addWidget(letters);

  layout->addItem(m_factory.CreateSpacer2(20));
  d.restore = m_factory.CreatePushButton(QStringLiteral("Restore Default Values"), ButtonType::Default);
  d.restore->setParent(&dialog);
  d.restore->setIcon(m_resources.icon(QStringLiteral("button_undo")));
  layout->addWidget(d.restore);

  MatchingOptions defaults = kDefaults;
  const std::array<bool, 10> default_states{
      defaults.IgnoreUpperLowerCase, defaults.OdbPackageName, defaults.OdbPartName,
      defaults.OdbIgnoreSuffix,      defaults.OdbSubstring,   defaults.CadFilename,
      defaults.CadAttributes,        defaults.CadIgnoreSuffix, defaults.CadReplaceDots,
      defaults.CadSubstring};
  const std::array<QCheckBox*, 10> boxes = d.boxes;
  // Pointers and default states are captured by value because the locals are gone when the button
  // is clicked. A click changes just the check boxes; the flags follow in take_options().
  QObject::connect(d.restore, &QPushButton::clicked, &dialog, [boxes, default_states] {
    for (std::size_t i = 0; i < boxes.size(); ++i) boxes[i]->setChecked(default_states[i]);
  });
  return d;
}

void OdbNameMatchingQt::take_options(const OptionsDialog& dialog) {
  const std::array<bool*, 10> own = flags();
  for (std::size_t i = 0; i < own.size(); ++i) *own[i] = dialog.boxes[i]->isChecked();
  save_settings();
}

void OdbNameMatchingQt::edit_options() {
  OptionsDialog dialog = create_options_dialog();
  dialog.dialog->exec();
  take_options(dialog);
}

}  // namespace quorlitex
