/*
 * Keeps groups of spin boxes consistent while the user edits one of them. Each valueChanged signal
 * leads to value_changed, which collects the current values of all boxes, lets the core's
 * value-table functions adjust them around the new one and writes the result back with signals
 * blocked. The boxes themselves are the only store of the values.
 */
#include "QuorlitexGUI/src/Standalone/GUI/analysis/ValueFrames.h"

#include <QDoubleSpinBox>
#include <QSignalBlocker>

#include "QuorlitexCore/src/Config/ValueTables.h"

namespace quorlitex {

namespace {

// Without the blocker setValue would emit valueChanged and enter value_changed again from inside
// its own write-back loop.
void write_blocked(QDoubleSpinBox* box, double value) {
  const QSignalBlocker blocker(box);
  box->setValue(value);
}

}  // namespace

CreepageValuesFrame::CreepageValuesFrame(std::unordered_map<KestElectrics::CtiClass, QDoubleSpinBox*> boxes)
    : m_boxes(std::move(boxes)) {
  for (const auto& [cti_class, box] : m_boxes) {
    // A copy for the lambda, which outlives this loop.
    const KestElectrics::CtiClass c = cti_class;
    connect(box, &QDoubleSpinBox::valueChanged, this, [this, c](double v) { value_changed(c, v); });
  }
}

void CreepageValuesFrame::value_changed(KestElectrics::CtiClass cti_class, double value) {
  QuorlitexCore::SortedValueMap values;
  for (const auto& [c, box] : m_boxes) values[int(c)] = box->value();
  // A class that has no box is ignored, and no box changes.
  if (!values.count(int(cti_class))) return;
  QuorlitexCore::set_monotone_value(values, int(cti_class), value);
  for (const auto& [c, box] : m_boxes) write_blocked(box, values[int(c)]);
}

EcadValuesFrame::EcadValuesFrame(QDoubleSpinBox* inner, QDoubleSpinBox* outer) : m_inner(inner), m_outer(outer) {
  connect(inner, &QDoubleSpinBox::valueChanged, this, [this](double v) { value_changed(false, v); });
  connect(outer, &QDoubleSpinBox::valueChanged, this, [this](double v) { value_changed(true, v); });
}

void EcadValuesFrame::value_changed(bool outer, double value) {
  QuorlitexCore::ValueRange range = QuorlitexCore::make_ordered_range({m_inner->value(), m_outer->value()});
  QuorlitexCore::set_range_bound(range, outer, value);
  write_blocked(m_inner, range.first);
  write_blocked(m_outer, range.second);
}

}  // namespace quorlitex
