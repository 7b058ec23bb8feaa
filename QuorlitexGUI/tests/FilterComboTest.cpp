/*
 * Fills a fresh combo box for each case, runs UpdateFilterCombo for a step and compares the
 * resulting texts with the expected list.
 */
#include <gtest/gtest.h>

#include <QComboBox>

#include "QuorlitexGUI/src/Standalone/GUI/picking/FilterCombo.h"

namespace quorlitex {
namespace {

TEST(FilterComboTest, MetaDataEntriesOnlyInStepTwoOnThreeEntries) {
  const QStringList three{"all", "visible only", "hidden only"};
  const QStringList five = three + QStringList{"included only", "excluded only"};
  struct Case {
    int step;
    // Step 2 extends three entries to five; five stay five, so a repeated call adds no duplicates,
    // and a single entry is left alone.
    QStringList before, after;
  } cases[] = {{2, three, five},   {2, five, five},   {3, three, three},
               {-1, three, three}, {5, three, three}, {2, {"all"}, {"all"}}};
  for (const Case& c : cases) {
    QComboBox combo;
    combo.addItems(c.before);
    UpdateFilterCombo(combo, c.step);
    QStringList got;
    for (int i = 0; i < combo.count(); ++i) {
      got << combo.itemText(i);
      // Entries past the original ones were added by the call.
      if (i >= c.before.size()) {
        EXPECT_TRUE(combo.itemIcon(i).isNull());
        EXPECT_FALSE(combo.itemData(i).isValid());
      }
    }
    EXPECT_EQ(got, c.after) << c.step;
  }
}

}  // namespace
}  // namespace quorlitex
