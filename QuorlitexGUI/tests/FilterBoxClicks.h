#pragma once
// Ticks one entry of a filter box the way a user does: opens the list and clicks the entry.

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QTest>

#include "QuorlitexGUI/src/Standalone/GUI/controls/FilterComboBox.h"

namespace quorlitex::test {

inline void click_filter_entry(FilterComboBox* box, const QString& text) {
  QAbstractItemModel* model = box->model();
  QModelIndex entry;
  for (int r = 0; r < model->rowCount(); ++r)
    if (model->index(r, 0).data().toString() == text) entry = model->index(r, 0);
  ASSERT_TRUE(entry.isValid()) << text.toStdString();
  box->showPopup();
  QAbstractItemView* view = box->view();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(view->window()));
  QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(entry).center());
  box->hidePopup();
  QApplication::processEvents();
}

}  // namespace quorlitex::test
