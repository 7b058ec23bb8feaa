/*
 * Binds the widgets of a board import form to one options object that belongs to the caller. Each
 * section's constructor connects its widgets to lambdas that store an edit straight into those
 * options, and its refresh goes the other way, setting the widgets from the options. Because spin
 * boxes, combo boxes and the check box also signal programmatic changes, a refresh can write back
 * into the options. Groups fold through one shared controller, which keeps the fold state as a
 * property on the group box itself. Form, options and controller are held by reference and must
 * outlive the sections.
 */
#include "QuorlitexGUI/src/Standalone/GUI/odbimport/OdbImportOptionsSections.h"

#include <QColorDialog>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QStyle>

#include <stdexcept>

#include "QuorlitexGUI/src/Standalone/GUI/controls/CustomWidgets.h"
#include "ui_OdbImportOptionsUI.h"

namespace quorlitex {
namespace {

QString to_q(const std::wstring& text) { return QString::fromStdWString(text); }

// The stored alpha is ignored and the result is fully opaque; a component of 0.5 gives 127.5,
// which is cut to 127.
QColor to_color(const KestECAD::OdbImportOptions::Rgba& c) {
  return QColor(static_cast<int>(c.red * 255), static_cast<int>(c.green * 255), static_cast<int>(c.blue * 255), 255);
}

}  // namespace

// The three components are checked before any is converted, and alpha is fixed at 1. For example,
// 51 becomes 51 / 255 = 0.2.
KestECAD::OdbImportOptions::Rgba rgba_from_components(int red, int green, int blue) {
  for (int v : {red, green, blue})
    if (v < 0 || v > 255) throw std::invalid_argument("color component not in range [0, 255]");
  return {static_cast<float>(red) / 255.0f, static_cast<float>(green) / 255.0f, static_cast<float>(blue) / 255.0f,
          1.0f};
}

QString color_button_style(const KestECAD::OdbImportOptions::Rgba& color) {
  const QColor c = to_color(color);
  return "background-color: rgb(" + QString::number(c.red()) + ", " + QString::number(c.green()) + ", " +
         QString::number(c.blue()) + ");";
}

// --- fold controller ---

OdbImportOptionsDialogQtFolding::OdbImportOptionsDialogQtFolding(Ui_OdbImportOptionsUI& form,
                                                                 const std::int32_t* representation,
                                                                 QIcon arrow_right, QIcon arrow_down)
    : form(form), representation(representation), arrow_right(std::move(arrow_right)),
      arrow_down(std::move(arrow_down)) {}

void OdbImportOptionsDialogQtFolding::set_foldable(QGroupBox* group, QToolButton* button) {
  group->setProperty("hasTitle", true);
  group->setProperty("foldableVHidden", false);
  button->setProperty("foldableV", true);
}

// A group that never had the property set yields an invalid QVariant, which reads as false, so it
// counts as expanded.
bool OdbImportOptionsDialogQtFolding::is_folded(const QGroupBox* group) {
  return group->property("foldableVHidden").toBool();
}

// The new state is stored before the spacer update, because update_spacer reads it back through
// is_folded.
void OdbImportOptionsDialogQtFolding::toggle(QGroupBox* group, QFrame* frame, QToolButton* button) {
  const bool folded = !is_folded(group);
  group->setProperty("foldableVHidden", folded);
  frame->setVisible(!folded);
  button->setIcon(folded ? arrow_right : arrow_down);
  update_spacer();
  // Style sheet rules that test a property are not evaluated again when it changes; unpolish and
  // polish make the style apply them anew.
  group->style()->unpolish(group);
  group->style()->polish(group);
  group->update();
}

// The component table counts as hidden when its group is folded or the representation is 1. With
// layers folded, components open and representation 1, the spacer expands; with representation 0
// it stays fixed. A null pointer counts as not simplified.
void OdbImportOptionsDialogQtFolding::update_spacer() {
  const bool simplified = representation != nullptr && *representation == 1;
  const bool no_table = is_folded(form.group_layers) && (is_folded(form.group_components) || simplified);
  if (no_table)
    form.verticalSpacer->changeSize(0, 0, QSizePolicy::Expanding, QSizePolicy::Expanding);
  else
    form.verticalSpacer->changeSize(0, 0, QSizePolicy::Fixed, QSizePolicy::Fixed);
  // The layout caches its size information, so a changed spacer takes effect only once the layout
  // is invalidated.
  form.verticalLayout->invalidate();
}

// --- name section ---

OdbImportOptionsDialogQtNameSection::OdbImportOptionsDialogQtNameSection(KestECAD::OdbImportOptions& options,
                                                                         Ui_OdbImportOptionsUI& form, QWidget* dialog)
    : form(form), dialog(dialog), options(options) {
  // Accepts one or more characters from space to tilde. An empty field is only an intermediate
  // state to the validator, so editingFinished is not emitted for it and the option keeps its last
  // value.
  const QRegularExpression printable("^[\\x20-\\x7E]+$");
  form.name->setValidator(new QRegularExpressionValidator(printable, form.name));
  form.prefix->setValidator(new QRegularExpressionValidator(printable, form.prefix));
  // The lambda captures this, so context is the receiver: its destruction with the section cuts
  // the connection. The this-> prefix picks the members, since the constructor parameters of the
  // same names are not captured.
  QObject::connect(form.name, &QLineEdit::editingFinished, &context,
                   [this] { this->options.pcb_name = this->form.name->text().toStdWString(); });
  QObject::connect(form.prefix, &QLineEdit::editingFinished, &context,
                   [this] { this->options.pcb_prefix = this->form.prefix->text().toStdWString(); });
  QObject::connect(form.up_axis, &QComboBox::currentIndexChanged, &context,
                   [this](int index) { this->options.up_axis = index; });
  QObject::connect(form.origin, &QComboBox::currentIndexChanged, &context,
                   [this](int index) { this->options.origin = index; });
}

// setText does not emit editingFinished, so the two strings are not written back; the combo boxes
// do signal a changed index, which lands in the options again.
void OdbImportOptionsDialogQtNameSection::refresh() {
  form.name->setText(to_q(options.pcb_name));
  form.prefix->setText(to_q(options.pcb_prefix));
  form.up_axis->setCurrentIndex(options.up_axis);
  form.origin->setCurrentIndex(options.origin);
}

// --- threshold section ---

OdbImportOptionsDialogQtThresholdSection::OdbImportOptionsDialogQtThresholdSection(
    KestECAD::OdbImportOptions& options, Ui_OdbImportOptionsUI& form, OdbImportOptionsDialogQtFolding& folding)
    : form(form), folding(folding), options(options) {
  OdbImportOptionsDialogQtFolding::set_foldable(form.group_thresholds, form.fold_thresholds);
  QObject::connect(form.thresholds_curve, &QDoubleSpinBox::valueChanged, &context,
                   [this](double v) { this->options.curve_error = v; });
  QObject::connect(form.thresholds_detail, &QDoubleSpinBox::valueChanged, &context,
                   [this](double v) { this->options.detail_threshold = v; });
  QObject::connect(form.fold_thresholds, &QToolButton::clicked, &context, [this] {
    this->folding.toggle(this->form.group_thresholds, this->form.frame_thresholds, this->form.fold_thresholds);
  });
}

// A spin box clamps to its range and rounds to its decimals, and valueChanged then stores the
// adjusted number. With two decimals, 0.126 would come back as 0.13. No signal fires when the box
// already holds that number.
void OdbImportOptionsDialogQtThresholdSection::refresh() {
  form.thresholds_curve->setValue(options.curve_error);
  form.thresholds_detail->setValue(options.detail_threshold);
}

// --- material section ---

OdbImportOptionsDialogQtMaterialSection::OdbImportOptionsDialogQtMaterialSection(
    KestECAD::OdbImportOptions& options, Ui_OdbImportOptionsUI& form, OdbImportOptionsDialogQtFolding& folding)
    : form(form), folding(folding), options(options) {
  // These two rows are hidden but still connected and refreshed, so their thicknesses remain part
  // of the options.
  form.thickness_silk_screen_label->hide();
  form.thickness_silk_screen_frame->hide();
  form.thickness_solder_paste_label->hide();
  form.thickness_solder_paste_frame->hide();
  OdbImportOptionsDialogQtFolding::set_foldable(form.group_materials, form.fold_materials);
  QObject::connect(form.materials_cti_default, &QSpinBox::valueChanged, &context,
                   [this](int v) { this->options.default_cti = v; });
  // The option is unsigned while the box works in int. A negative value would wrap to a huge
  // thickness, so the box's minimum has to stay at zero or above.
  QObject::connect(form.thickness_solder_mask, &QSpinBox::valueChanged, &context,
                   [this](int v) { this->options.solder_mask_thickness = static_cast<std::uint32_t>(v); });
  QObject::connect(form.thickness_solder_paste, &QSpinBox::valueChanged, &context,
                   [this](int v) { this->options.solder_paste_thickness = static_cast<std::uint32_t>(v); });
  QObject::connect(form.thickness_silk_screen, &QSpinBox::valueChanged, &context,
                   [this](int v) { this->options.silk_screen_thickness = static_cast<std::uint32_t>(v); });
  QObject::connect(form.fold_materials, &QToolButton::clicked, &context, [this] {
    this->folding.toggle(this->form.group_materials, this->form.frame_materials, this->form.fold_materials);
  });
}

// The hidden boxes take part too: if clamping changes a thickness, the signal stores the clamped
// number.
void OdbImportOptionsDialogQtMaterialSection::refresh() {
  form.materials_cti_default->setValue(options.default_cti);
  form.thickness_solder_mask->setValue(static_cast<int>(options.solder_mask_thickness));
  form.thickness_solder_paste->setValue(static_cast<int>(options.solder_paste_thickness));
  form.thickness_silk_screen->setValue(static_cast<int>(options.silk_screen_thickness));
}

// --- colour section ---

OdbImportOptionsDialogQtColorSection::OdbImportOptionsDialogQtColorSection(KestECAD::OdbImportOptions& options,
                                                                           Ui_OdbImportOptionsUI& form,
                                                                           OdbImportOptionsDialogQtFolding& folding,
                                                                           QWidget* dialog)
    : form(form), folding(folding), options(options), dialog(dialog),
      choose([](const QColor& initial, QWidget* parent, const QString& title) {
        // This is the default chooser. choose_color calls the member at click time, so a
        // replacement is used from the next click on.
        return QColorDialog::getColor(initial, parent, title);
      }) {
  OdbImportOptionsDialogQtFolding::set_foldable(form.group_colors, form.fold_colors);
  QObject::connect(form.colors_overwrite, &QCheckBox::toggled, &context,
                   [this](bool on) { this->options.overwrite_colors = on; });
  // Each colour button passes its own options field by reference, so one routine can update
  // whichever colour was clicked.
  QObject::connect(form.colors_layers, &QPushButton::clicked, &context, [this] {
    choose_color("Choose Layer Color", this->options.layer_color, this->form.colors_layers);
  });
  QObject::connect(form.colors_components, &QPushButton::clicked, &context, [this] {
    choose_color("Choose Component Color", this->options.component_color, this->form.colors_components);
  });
  QObject::connect(form.colors_traces, &QPushButton::clicked, &context, [this] {
    choose_color("Choose Trace Color", this->options.trace_color, this->form.colors_traces);
  });
  QObject::connect(form.fold_colors, &QToolButton::clicked, &context, [this] {
    this->folding.toggle(this->form.group_colors, this->form.frame_colors, this->form.fold_colors);
  });
}

// Only the check box can write back here; the style sheets merely display the stored colours.
void OdbImportOptionsDialogQtColorSection::refresh() {
  form.colors_overwrite->setChecked(options.overwrite_colors);
  form.colors_layers->setStyleSheet(color_button_style(options.layer_color));
  form.colors_components->setStyleSheet(color_button_style(options.component_color));
  form.colors_traces->setStyleSheet(color_button_style(options.trace_color));
}

void OdbImportOptionsDialogQtColorSection::choose_color(const QString& title, KestECAD::OdbImportOptions::Rgba& field,
                                                        QPushButton* button) {
  const QColor picked = choose(to_color(field), dialog, title);
  // Cancelling gives an invalid colour; returning here leaves both the field and the button as
  // they were.
  if (!picked.isValid()) return;
  try {
    // The picked alpha is dropped, as the conversion sets it to 1. If the conversion throws, the
    // assignment has not happened.
    field = rgba_from_components(picked.red(), picked.green(), picked.blue());
  } catch (const std::invalid_argument&) {
    return;  // the field keeps its colour
  }
  // Styled from the stored field rather than from the picked colour, so the button shows what the
  // options hold.
  button->setStyleSheet(color_button_style(field));
}

}  // namespace quorlitex
