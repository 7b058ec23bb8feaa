#pragma once
// Frames around the spin boxes of the creepage and ECAD value prompts that keep the values
// consistent: creepage values never decrease from I to IIIb, inner never exceeds outer.

#include <QFrame>

#include <unordered_map>

#include "electrics/src/Materials/MaterialGroups.h"

class QDoubleSpinBox;

namespace quorlitex {

class CreepageValuesFrame : public QFrame {
  Q_OBJECT

 public:
  // The boxes are not owned.
  explicit CreepageValuesFrame(std::unordered_map<KestElectrics::CtiClass, QDoubleSpinBox*> boxes);
  // Sets the class to the value and restores the order in every box, signals blocked.
  void value_changed(KestElectrics::CtiClass cti_class, double value);

 private:
  std::unordered_map<KestElectrics::CtiClass, QDoubleSpinBox*> m_boxes;
};

class EcadValuesFrame : public QFrame {
  Q_OBJECT

 public:
  EcadValuesFrame(QDoubleSpinBox* inner, QDoubleSpinBox* outer);
  // The changed bound takes the value and moves the other one along when needed.
  void value_changed(bool outer, double value);

 private:
  QDoubleSpinBox* m_inner;
  QDoubleSpinBox* m_outer;
};

}  // namespace quorlitex
