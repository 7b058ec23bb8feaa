// The adjustments box: what the context's settings show and how each edit is written.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>

#include <memory>

#include "QuorlitexGUI/src/Standalone/GUI/ContextAdjustments.h"
#include "QuorlitexGUI/src/Standalone/GUI/QtFactory.h"
#include "QuorlitexGUI/src/Standalone/GUI/QtMemoryChecker.h"
#include "QuorlitexGUI/src/Standalone/GUI/QtResources.h"
#include "QuorlitexGUI/tests/AnalysisSessionBuilder.h"
#include "electrics/src/Requirements/Requirement.h"

namespace {

using namespace quorlitex;
using KestElectrics::ViolationTolerance;
using quorlitex::testing::AnalysisSession;

struct ContextAdjustmentsTest : ::testing::Test {
  AnalysisSession s;
  QtMemoryCheckerDebug checker;
  std::unique_ptr<QtResources> resources = make_qt_resources();
  QWidget main;
  QtFactory factory{&main, *resources, checker};
  QTabWidget tabs;
  std::unique_ptr<ContextAdjustmentsGroupBox> box;
  int changed = 0;
  int notifications = 0;
  int notifications_at_changed = -1;
  KestEventSystem::Slot<void()> counter{[this] { ++notifications; }};

  ContextAdjustmentsTest() {
    for (int i = 0; i < 4; ++i) tabs.addTab(new QWidget, QString::number(i));
    tabs.setCurrentIndex(2);
    s.active.changed.connect(counter);
  }
  void build() {
    box.reset(create_context_adjustments(tabs, s.active, factory));
    box->changed.connect([this] {
      ++changed;
      notifications_at_changed = notifications;
      // The controller's reaction writes too; its handle nests inside the box's.
      auto w = s.active.write();
    });
  }
  const ContextAdjustmentsGroupBox::Widgets& w() { return box->widgets(); }
};

TEST_F(ContextAdjustmentsTest, UnitToggledTwiceReturnsToMillimetres) {
  s.context().set_violation_tolerance({ViolationTolerance::Absolute, 0.25});
  build();
  EXPECT_EQ(w().tolerance_unit->text(), "mm");
  EXPECT_DOUBLE_EQ(w().tolerance->value(), 0.25);
  w().tolerance_unit->click();
  EXPECT_EQ(w().tolerance_unit->text(), "%");
  EXPECT_EQ(s.context().violation_tolerance().interpretation, ViolationTolerance::Relative);
  w().tolerance_unit->click();
  EXPECT_EQ(w().tolerance_unit->text(), "mm");
  EXPECT_EQ(s.context().violation_tolerance().interpretation, ViolationTolerance::Absolute);
  EXPECT_DOUBLE_EQ(s.context().violation_tolerance().value, 0.25);
  EXPECT_EQ(changed, 2);
  // The unit button releases before announcing, so the reaction's handle is an outermost one.
  EXPECT_EQ(notifications, 4);
}

TEST_F(ContextAdjustmentsTest, ValueEditsAnnounceInsideTheirHandleAndNotifyOnce) {
  build();
  struct Case {
    const char* name;
    std::function<void()> edit;
    std::function<bool()> written;
  };
  const Case cases[] = {
      {"tolerance", [&] { w().tolerance->setValue(1.5); },
       [&] { return s.context().violation_tolerance().value == 1.5; }},
      {"groove", [&] { w().groove->setValue(0.8); }, [&] { return s.context().groove_width() == 0.8; }},
      {"groove check", [&] { w().groove_check->setChecked(true); },
       [&] { return s.context().reduce_groove_width(); }},
  };
  for (const Case& c : cases) {
    changed = 0;
    notifications = 0;
    c.edit();
    EXPECT_TRUE(c.written()) << c.name;
    EXPECT_EQ(changed, 1) << c.name;
    EXPECT_EQ(notifications_at_changed, 0) << c.name;  // announced before the listeners ran
    EXPECT_EQ(notifications, 1) << c.name;
  }
}

TEST_F(ContextAdjustmentsTest, EcadContextHidesTheGrooveRows) {
  build();
  box->show();
  EXPECT_TRUE(w().groove->isVisible());
  EXPECT_TRUE(w().groove_frame->isVisible());
  {
    auto write = s.active.write();
    auto& config = write->current_domain().configs().front();
    KestElectrics::Context pcb(L"PCB", KestElectrics::Context::Ecad);
    const auto uid = pcb.uid();
    config.add_context(std::move(pcb));
    write->m_session_view.select_context(uid);
  }
  EXPECT_FALSE(w().groove->isVisible());
  EXPECT_FALSE(w().groove_label->isVisible());
  EXPECT_FALSE(w().groove_frame->isVisible());
  EXPECT_TRUE(w().tolerance->isVisible());
}

TEST_F(ContextAdjustmentsTest, PermanentVoltageNeedsAStandardTable) {
  build();
  box->show();
  EXPECT_TRUE(w().permanent_voltage->isVisible());
  EXPECT_FALSE(w().permanent_voltage->isEnabled());
  EXPECT_EQ(w().permanent_voltage->toolTip(), "Choose a standard table");
  s.apply_table();
  box->refresh();
  EXPECT_TRUE(w().permanent_voltage->isEnabled());
  EXPECT_TRUE(w().permanent_voltage->toolTip().isEmpty());
  EXPECT_DOUBLE_EQ(w().permanent_voltage->value(), 1.5);
}

TEST_F(ContextAdjustmentsTest, AnotherTabLeavesTheBoxAlone) {
  build();
  tabs.setCurrentIndex(3);
  { s.active.write()->current_domain().configs().front().find_context(s.context_uid)->set_groove_width(4.0); }
  EXPECT_DOUBLE_EQ(w().groove->value(), 0.0);
  tabs.setCurrentIndex(2);
  box->refresh();
  EXPECT_DOUBLE_EQ(w().groove->value(), 4.0);
}

}  // namespace
