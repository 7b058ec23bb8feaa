/*
 * Builds each prompt on demand from the widgets of a QtFactory, runs it and turns the outcome into
 * a plain value. Two prompts use ready-made input dialogs; the other three lay out their own
 * widgets and give CreateCustomDialog a collector that packs the spin box values into a std::any.
 * After exec the method looks at accepted() and unpacks the std::any, which needs exactly the type
 * the collector stored. No state is kept between calls, so each prompt starts from its defaults.
 */
#include "QuorlitexGUI/src/Standalone/GUI/analysis/ContextDistanceRulesPromptQT.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>

#include "QuorlitexGUI/src/Standalone/GUI/qt/Dialogs.h"
#include "QuorlitexGUI/src/Standalone/GUI/controls/LocaleDoubleSpinBox.h"
#include "QuorlitexGUI/src/Standalone/GUI/qt/QtFactory.h"
#include "QuorlitexGUI/src/Standalone/GUI/analysis/ValueFrames.h"
#include "foundation/text/QtText.h"

namespace quorlitex {

namespace {

// Goes with ok_cancel(), whose list puts Ok at index 0: Ok gives true and Cancel gives false.
// Reordering that list would change which button this picks.
bool first_button(int index) { return index == 0; }

ButtonRowSpec ok_cancel() {
  ButtonRowSpec spec;
  spec.standard_buttons = {QDialogButtonBox::Ok, QDialogButtonBox::Cancel};
  return spec;
}

// Range and decimals are set before the value, because a Qt double spin box clamps and rounds what
// setValue receives by the limits in force. The upper limit is 1000 for each box made here.
LocaleDoubleSpinBox* value_box(QtFactory& factory, double minimum, double value, int decimals) {
  LocaleDoubleSpinBox* box = factory.CreateLocaleDoubleSpinBox(minimum, 1000.0, decimals);
  box->setValue(value);
  return box;
}

}  // namespace

// A dialog that is not accepted gives back the text passed in, so the caller cannot tell a
// dismissal from an unchanged comment.
std::wstring ContextDistanceRulesPromptQT::PromptForComment(const std::wstring& current) {
  auto dialog = m_factory.dialog_elements_factory().CreateTextInputDialog(
      m_factory.parent_widget(), QStringLiteral("Comment:"), KestUtil::to_qstring(current), true);
  dialog->exec();
  if (!dialog->accepted()) return current;
  return KestUtil::from_qstring(dialog->result());
}

std::optional<ContextDistanceRulesPrompt::GalopPromptResult> ContextDistanceRulesPromptQT::PromptForGalop(
    bool all_pairs) {
  QLabel* label = m_factory.CreateLabel(
      QStringLiteral("Enter maximum propagation distance for targets with GALOP tag<br />(large values may be very "
                     "slow!):"),
      LabelType::Default);
  QFrame* row = m_factory.CreateFrame();
  QHBoxLayout* layout = m_factory.CreateHBoxLayout(LayoutMargins::None, LayoutSpacing::Normal);
  row->setLayout(layout);
  // The minimum of 0.01 is the smallest step that two decimals can show, so a distance of zero
  // cannot be entered here.
  LocaleDoubleSpinBox* clearance = value_box(m_factory, 0.01, 10.0, 2);
  LocaleDoubleSpinBox* creepage = value_box(m_factory, 0.01, 20.0, 2);
  layout->addWidget(m_factory.CreateLabel(QStringLiteral("Clearance:"), LabelType::Default));
  layout->addWidget(clearance);
  layout->addWidget(m_factory.CreateLabel(QStringLiteral("mm"), LabelType::Default));
  layout->addWidget(m_factory.CreateLabel(QStringLiteral("  "), LabelType::Default));
  layout->addWidget(m_factory.CreateLabel(QStringLiteral("Creepage:"), LabelType::Default));
  layout->addWidget(creepage);
  layout->addWidget(m_factory.CreateLabel(QStringLiteral("mm"), LabelType::Default));
  QCheckBox* all = m_factory.CreateCheckBox(QStringLiteral("Set GALOP tag for all source-target pairs"), all_pairs);
  // When the tag already covers all pairs the box is ticked and locked, so the result still
  // reports true and the user cannot withdraw it here.
  all->setEnabled(!all_pairs);
  auto dialog = m_factory.dialog_elements_factory().CreateCustomDialog(
      m_factory.parent_widget(), {label, row, all}, ok_cancel(), first_button, [clearance, creepage, all] {
        return std::any(GalopPromptResult{{clearance->value(), creepage->value()}, all->isChecked()});
      });
  dialog->exec();
  const std::any result = dialog->result();
  if (!dialog->accepted() || !result.has_value()) return std::nullopt;
  return std::any_cast<GalopPromptResult>(result);
}

// No value means the dialog was dismissed; an accepted 0.0 is a real answer and comes back as an
// engaged optional.
std::optional<double> ContextDistanceRulesPromptQT::PromptForValue() {
  auto dialog = m_factory.dialog_elements_factory().CreateDoubleNumberInputDialog(
      m_factory.parent_widget(), QStringLiteral("Enter new value:"), 0.0, 1000.0, 0.0, 3);
  dialog->exec();
  if (!dialog->accepted()) return std::nullopt;
  return dialog->result();
}

// Lays out one column per class in the order of the set, name in row 0 and box in row 1: three
// classes fill columns 0, 1 and 2.
std::optional<std::unordered_map<KestElectrics::CtiClass, double>> ContextDistanceRulesPromptQT::PromptForCreepageValues(
    const std::set<KestElectrics::CtiClass>& classes) {
  std::unordered_map<KestElectrics::CtiClass, QDoubleSpinBox*> boxes;
  QGridLayout* grid = m_factory.CreateGridLayout(LayoutMargins::None, LayoutSpacing::Normal);
  int column = 0;
  for (KestElectrics::CtiClass c : classes) {
    QLabel* name = m_factory.CreateLabel(KestUtil::to_qstring(KestElectrics::cti_class_name(c)), LabelType::Default);
    name->setMinimumWidth(150);
    LocaleDoubleSpinBox* box = value_box(m_factory, 0.0, 0.0, 3);
    // Without keyboard tracking the box does not signal a change for every digit typed, only once
    // the entry is finished.
    box->setKeyboardTracking(false);
    grid->addWidget(name, 0, column);
    grid->addWidget(box, 1, column);
    boxes[c] = box;
    ++column;
  }
  CreepageValuesFrame* frame = m_factory.AdoptFrame(new CreepageValuesFrame(boxes));
  frame->setLayout(grid);
  // The collector holds its own copy of the map, but the box pointers in it are good only while
  // the dialog's widgets live.
  auto dialog = m_factory.dialog_elements_factory().CreateCustomDialog(
      m_factory.parent_widget(), {frame}, ok_cancel(), first_button, [boxes] {
        std::unordered_map<KestElectrics::CtiClass, double> values;
        for (const auto& [c, box] : boxes) values[c] = box->value();
        return std::any(values);
      });
  dialog->exec();
  const std::any result = dialog->result();
  // Unlike the other prompts, a dismissal gives an engaged optional holding an empty map, so a
  // caller has to test for emptiness to notice it.
  if (!dialog->accepted() || !result.has_value()) return std::unordered_map<KestElectrics::CtiClass, double>{};
  return std::any_cast<std::unordered_map<KestElectrics::CtiClass, double>>(result);
}

std::optional<EcadDistance> ContextDistanceRulesPromptQT::PromptForEcadValues() {
  QGridLayout* grid = m_factory.CreateGridLayout(LayoutMargins::None, LayoutSpacing::Normal);
  LocaleDoubleSpinBox* inner = value_box(m_factory, 0.0, 0.0, 3);
  LocaleDoubleSpinBox* outer = value_box(m_factory, 0.0, 0.0, 3);
  int column = 0;
  for (auto [text, box] : {std::pair{"Inner", inner}, std::pair{"Outer", outer}}) {
    QLabel* label = m_factory.CreateLabel(QString::fromLatin1(text), LabelType::Default);
    label->setMinimumWidth(100);
    box->setKeyboardTracking(false);
    grid->addWidget(label, 0, column);
    grid->addWidget(box, 1, column);
    ++column;
  }
  EcadValuesFrame* frame = m_factory.AdoptFrame(new EcadValuesFrame(inner, outer));
  frame->setLayout(grid);
  // EcadDistance is filled by position, so inner has to stay before outer.
  auto dialog = m_factory.dialog_elements_factory().CreateCustomDialog(
      m_factory.parent_widget(), {frame}, ok_cancel(), first_button,
      [inner, outer] { return std::any(EcadDistance{inner->value(), outer->value()}); });
  dialog->exec();
  const std::any result = dialog->result();
  if (!dialog->accepted() || !result.has_value()) return std::nullopt;
  return std::any_cast<EcadDistance>(result);
}

}  // namespace quorlitex
