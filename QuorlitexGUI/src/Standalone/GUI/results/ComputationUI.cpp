#include "QuorlitexGUI/src/Standalone/GUI/results/ComputationUI.h"

#include <QBoxLayout>

#include "QuorlitexGUI/src/Standalone/GUI/qt/FoldingWidgets.h"

namespace quorlitex {

ComputationUI::ComputationUI(QBoxLayout* layout) : m_layout(layout) {}

namespace {

// Empties the layout; its widgets are hidden and released through the event loop, since the
// hub may go away inside a signal of one of them (a configuration chosen in the tab's own
// combo box).
void release_layout(QLayout* layout) {
  while (QLayoutItem* item = layout->takeAt(0)) {
    if (QLayout* inner = item->layout()) release_layout(inner);
    if (QWidget* widget = item->widget()) {
      widget->hide();
      widget->deleteLater();
    }
    delete item;
  }
}

}  // namespace

ComputationUI::~ComputationUI() {
  if (m_layout) {
    release_layout(m_layout);
    delete m_layout;
  }
}

void ComputationUI::add_collapsible_group_box(CollapsableGroupBox* box, int stretch) {
  m_collapsables.emplace_back(box, stretch);
  connect(box, &CollapsableGroupBox::collapsedStateChanged, this, [this] { onCollapsedStateChanged(); });
}

void ComputationUI::onCollapsedStateChanged() {
  for (const auto& [box, stretch] : m_collapsables) {
    m_layout->setStretchFactor(box, box->is_collapsed() ? 0 : stretch);
  }
}

}  // namespace quorlitex
