// The altitude row choice: which context's correction counts, the row texts, the frame's
// visibility and the row stored in the session view.

#include <gtest/gtest.h>

#include <QComboBox>

#include <functional>
#include <optional>
#include <vector>

#include "QuorlitexCore/src/Session/Session.h"
#include "QuorlitexGUI/src/Standalone/GUI/results/AltitudeCorrectionFrame.h"
#include "QuorlitexGUI/tests/AnalysisSessionBuilder.h"
#include "electrics/src/Configurations/Config.h"
#include "electrics/src/Requirements/Context.h"

namespace quorlitex {
namespace {

using KestElectrics::Altitude;
using KestElectrics::AltitudeCorrection;
using KestElectrics::Context;

struct AltitudeFixture : testing::AnalysisSession {
  QComboBox* combo = new QComboBox;
  AltitudeCorrectionFrame frame{new AltitudeModel(active), combo};
  int notifications = 0;
  KestEventSystem::Slot<void()> counter{[this] { ++notifications; }};

  AltitudeFixture() {
    session().m_computation_results[{domain_uid, config_uid}];
    active.changed.connect(counter);
  }
  KestElectrics::Config& config() { return session().current_domain().configs().front(); }
  QStringList texts() const {
    QStringList out;
    for (int i = 0; i < combo->count(); ++i) out << combo->itemText(i);
    return out;
  }
  std::optional<std::int32_t> stored_row() { return session().m_session_view.get_altitude_index(); }
};

const std::vector<Altitude> kThreeRows = {{0, 101.3, 1.0}, {2000, 80, 1.14}, {3000, 70.1234567, 1.29}};

TEST(AltitudeCorrectionFrameTest, RowsComeFromTheFirstStandardTableContextWithACorrectionSet) {
  struct Case {
    const char* name;
    std::function<void(AltitudeFixture&)> set_up;
    QStringList texts;
    std::optional<std::int32_t> row;
  };
  const auto ecad_only = [](AltitudeFixture& f) {
    f.config().contexts().clear();
    f.config().add_context(Context(L"ECAD", Context::Ecad));
  };
  const std::vector<Case> cases = {
      {"standard table without rows", [](AltitudeFixture&) {}, {"Not applicable"}, std::nullopt},
      {"correction not set",
       [](AltitudeFixture& f) {
         AltitudeCorrection c(L"Table", kThreeRows);
         c.reset();
         f.context().set_altitude_correction(c);
       },
       {"Not applicable"},
       std::nullopt},
      {"ECAD contexts only", ecad_only, {"Not applicable"}, std::nullopt},
      {"only the first standard-table context counts",
       [](AltitudeFixture& f) {
         Context later(L"Later", Context::StandardTable);
         later.set_altitude_correction(AltitudeCorrection(L"Table", kThreeRows));
         f.config().add_context(std::move(later));
       },
       {"Not applicable"},
       std::nullopt},
      {"ECAD first, then a table",
       [ecad_only](AltitudeFixture& f) {
         ecad_only(f);
         Context table(L"Table", Context::StandardTable);
         table.set_altitude_correction(AltitudeCorrection(L"Table", kThreeRows));
         f.config().add_context(std::move(table));
       },
       {"0 m (101.3 kPa): 1", "2000 m (80 kPa): 1.14", "3000 m (70.1235 kPa): 1.29"},
       2},
      {"one row",
       [](AltitudeFixture& f) { f.context().set_altitude_correction(AltitudeCorrection(L"T", {{2000, 80, 1.14}})); },
       {"2000 m (80 kPa): 1.14"},
       0},
  };
  for (const Case& c : cases) {
    AltitudeFixture f;
    c.set_up(f);
    f.frame.refresh();
    EXPECT_EQ(f.texts(), c.texts) << c.name;
    EXPECT_EQ(f.frame.isHidden(), !c.row.has_value()) << c.name;
    EXPECT_EQ(f.frame.model().has_rows(), c.row.has_value()) << c.name;
    EXPECT_EQ(f.frame.model().rowCount(), c.texts.size()) << c.name;
    EXPECT_EQ(f.stored_row(), c.row) << c.name;
    EXPECT_EQ(f.combo->currentIndex(), c.row.value_or(0)) << c.name;
    if (!c.row) {
      // Selecting the placeholder row does nothing.
      const int before = f.notifications;
      f.frame.model().select_row(0);
      EXPECT_EQ(f.notifications, before) << c.name;
      EXPECT_FALSE(f.stored_row()) << c.name;
    }
  }
}

TEST(AltitudeCorrectionFrameTest, ComboStoresExistingRowsOnlyAndOtherRolesAreEmpty) {
  AltitudeFixture f;
  f.context().set_altitude_correction(AltitudeCorrection(L"Table", kThreeRows));
  f.frame.refresh();
  ASSERT_EQ(f.stored_row(), 2);
  struct Case {
    int row;
    std::optional<std::int32_t> stored;
    bool notified;
  };
  const std::vector<Case> cases = {{1, 1, true}, {0, 0, true}, {3, 0, false}, {7, 0, false}, {-1, 0, false}};
  for (const Case& c : cases) {
    const int before = f.notifications;
    f.frame.model().select_row(c.row);
    EXPECT_EQ(f.stored_row(), c.stored) << c.row;
    EXPECT_EQ(f.notifications > before, c.notified) << c.row;
  }
  f.combo->setCurrentIndex(1);
  EXPECT_EQ(f.stored_row(), 1);
  const QModelIndex first = f.frame.model().index(0);
  EXPECT_FALSE(f.frame.model().data(first, Qt::ToolTipRole).isValid());
  EXPECT_FALSE(f.frame.model().data(first, Qt::DecorationRole).isValid());
  EXPECT_EQ(f.frame.model().last_row(), 2);
}

TEST(AltitudeCorrectionFrameTest, RefreshSlotFollowsAConfigurationThatLosesItsTable) {
  AltitudeFixture f;
  KestEventSystem::Signal<void()> results_refresh;
  results_refresh.connect(f.frame.refresh_slot);
  f.context().set_altitude_correction(AltitudeCorrection(L"Table", kThreeRows));
  results_refresh.emit();
  EXPECT_FALSE(f.frame.isHidden());
  EXPECT_EQ(f.combo->count(), 3);
  f.context().set_altitude_correction(AltitudeCorrection());
  results_refresh.emit();
  EXPECT_TRUE(f.frame.isHidden());
  EXPECT_EQ(f.texts(), QStringList{"Not applicable"});
  EXPECT_EQ(f.frame.model().last_row(), 0);
}

}  // namespace
}  // namespace quorlitex
