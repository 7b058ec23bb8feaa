// The compute frame: which controls may be used for a configuration's requirements, and what
// a click writes into the configuration.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QPushButton>

#include <memory>

#include "QuorlitexGUI/src/Standalone/GUI/analysis/ComputeFrame.h"
#include "QuorlitexGUI/tests/AnalysisSessionBuilder.h"
#include "electrics/src/Domains/Domain.h"

namespace {

using namespace quorlitex;
using KestElectrics::ComputationOptions;
using KestElectrics::Context;
using quorlitex::testing::AnalysisSession;

Context::Rule unset_rule() {
  // -1 in every place stands for no value. Zero counts as no requirement either, as the first test
  // shows with a clearance of 0.0.
  Context::Rule r;
  r.fill(-1.0);
  return r;
}

// The session is declared before the frame and so outlives it. A test prepares the session first
// and then calls build(); the accessors fetch the controls from the current frame at each call.
struct ComputeFrameTest : ::testing::Test {
  AnalysisSession s;
  std::unique_ptr<ComputeFrame> frame;

  // The fixture owns the frame. A second build() deletes the earlier one, so control pointers
  // taken before it must not be used afterwards.
  void build() { frame.reset(create_compute_frame(s.active)); }
  QCheckBox* clearance() { return frame->options_box()->clearance_box; }
  QCheckBox* creepage() { return frame->options_box()->creepage_box; }
  QPushButton* selected() { return frame->buttons_frame()->selected_button; }
  QPushButton* all() { return frame->buttons_frame()->all_button; }
  KestElectrics::Config& config() { return s.session().current_domain().configs().front(); }
  void set_value(int b, int index, double value) {
    // The rule is read, changed in one place and written back whole, so the other values of the
    // pair from A to b stay. This bypasses the write handle, so a frame that already exists needs
    // a refresh.
    Context::Rule r = s.context().rule_values(AnalysisSession::A, b);
    r[index] = value;
    s.context().set_rule(AnalysisSession::A, b, r);
  }
};

TEST_F(ComputeFrameTest, NoRequirementAndNoGalopDisablesEverything) {
  s.context().set_rule(AnalysisSession::A, AnalysisSession::B, unset_rule());
  set_value(AnalysisSession::C, Context::Clearance, 0.0);
  build();
  EXPECT_FALSE(clearance()->isEnabled());
  EXPECT_FALSE(creepage()->isEnabled());
  EXPECT_FALSE(clearance()->isChecked());
  EXPECT_FALSE(selected()->isEnabled());
  EXPECT_FALSE(all()->isEnabled());
}

// Which box each single requirement value enables.
TEST_F(ComputeFrameTest, RequirementValuesEnableTheirBox) {
  struct Case {
    int index;
    bool clearance, creepage;
  };
  // The two voltages enable nothing by themselves. A clearance of 2.5 enables the clearance box
  // alone, and each creepage or ECAD value the creepage box alone.
  const Case cases[] = {
      {Context::ClearanceVoltage, false, false}, {Context::Clearance, true, false},
      {Context::CreepageVoltage, false, false},  {Context::CreepageI, false, true},
      {Context::CreepageIIIb, false, true},      {Context::EcadInner, false, true},
      {Context::EcadOuter, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    // The pair is cleared in each round, so the value of the previous case cannot enable a box in
    // this one.
    s.context().set_rule(AnalysisSession::A, AnalysisSession::B, unset_rule());
    set_value(AnalysisSession::B, c.index, 2.5);
    build();
    EXPECT_EQ(clearance()->isEnabled(), c.clearance);
    EXPECT_EQ(creepage()->isEnabled(), c.creepage);
    // The scan is also asked directly, so its answer and the state of the boxes must agree in each
    // case.
    const RequiredDistances r = scan_requirements(config());
    EXPECT_EQ(r.clearance, c.clearance);
    EXPECT_EQ(r.creepage, c.creepage);
  }
}

TEST_F(ComputeFrameTest, GalopTagsOnly) {
  s.context().set_galop_tag(AnalysisSession::A, AnalysisSession::C, true);
  build();
  EXPECT_TRUE(clearance()->isEnabled());
  EXPECT_TRUE(creepage()->isEnabled());  // the context has material classes
  clearance()->setChecked(true);
  EXPECT_TRUE(selected()->isEnabled());  // A has a tagged target
  EXPECT_TRUE(all()->isEnabled());

  // Without material classes the tag no longer enables creepage. The tag also moves from A and C
  // to B and C, so the selected source A has nothing to compute, while the run over all sources
  // still has.
  s.context().set_cti_classes({});
  s.context().set_galop_tag(AnalysisSession::A, AnalysisSession::C, false);
  s.context().set_galop_tag(AnalysisSession::B, AnalysisSession::C, true);
  // The changes above were made without a write handle, so the frame has to be told to read the
  // session again.
  frame->refresh();
  EXPECT_TRUE(clearance()->isEnabled());
  EXPECT_FALSE(creepage()->isEnabled());
  EXPECT_FALSE(selected()->isEnabled());  // no tag between the source and a target
  EXPECT_TRUE(all()->isEnabled());
}

TEST_F(ComputeFrameTest, LosingTheRequirementUnchecksAndDisables) {
  set_value(AnalysisSession::B, Context::CreepageII, 3.0);
  build();
  creepage()->setChecked(true);
  EXPECT_TRUE(all()->isEnabled());
  EXPECT_TRUE(selected()->isEnabled());
  {
    // This change goes through a write handle, and the frame follows by itself once the scope
    // ends, without refresh().
    auto w = s.active.write();
    w->current_domain().configs().front().find_context(s.context_uid)->set_rule(
        AnalysisSession::A, AnalysisSession::B, unset_rule());
  }
  EXPECT_FALSE(creepage()->isChecked());
  EXPECT_FALSE(creepage()->isEnabled());
  EXPECT_FALSE(all()->isEnabled());
  EXPECT_FALSE(selected()->isEnabled());
}

TEST_F(ComputeFrameTest, ClicksWriteOptionsThenEmitOnce) {
  set_value(AnalysisSession::B, Context::Clearance, 3.0);
  set_value(AnalysisSession::B, Context::CreepageI, 4.0);
  build();
  int emitted = 0;
  bool written_before_emit = false;
  frame->compute.connect([&] {
    ++emitted;
    // The options are read during the emission, so the flag is true only if the click wrote them
    // before it emitted.
    written_before_emit = config().computation_options().has_value();
  });
  clearance()->setChecked(true);
  creepage()->setChecked(true);

  struct Case {
    QPushButton* button;
    ComputationOptions expected;
  };
  // With both boxes checked, variants is 7; further down, clearance alone gives 3, so creepage
  // accounts for the other 4. The run over all sources stores no source, the selected one stores
  // A.
  const Case cases[] = {
      {all(), {ComputationOptions::AllSources, std::nullopt, 7}},
      {selected(), {ComputationOptions::SelectedSource, AnalysisSession::A, 7}},
  };
  for (const Case& c : cases) {
    // The options are cleared before each click, so a value left by the previous case cannot pass
    // for a new one.
    config().set_computation_options(std::nullopt);
    emitted = 0;
    c.button->click();
    EXPECT_EQ(emitted, 1);
    EXPECT_TRUE(written_before_emit);
    EXPECT_EQ(config().computation_options(), c.expected);
  }
  creepage()->setChecked(false);
  selected()->click();
  EXPECT_EQ(config().computation_options()->variants, 3);
  // The requirements are still there, but with neither box checked there is nothing to compute, so
  // both buttons are disabled.
  clearance()->setChecked(false);
  EXPECT_FALSE(selected()->isEnabled());
  EXPECT_FALSE(all()->isEnabled());
}

TEST_F(ComputeFrameTest, WithoutSourceOrConfigurationTheButtonsAreDisabled) {
  set_value(AnalysisSession::B, Context::Clearance, 3.0);
  build();
  clearance()->setChecked(true);
  EXPECT_TRUE(selected()->isEnabled());
  {
    auto w = s.active.write();
    auto selection = w->m_session_view.stored_selection();
    // The selection is a copy, so it has to be set back after its source is removed. The run over
    // all sources needs no selected source and stays enabled.
    selection.source.reset();
    w->m_session_view.set_stored_selection(selection);
  }
  EXPECT_FALSE(selected()->isEnabled());
  EXPECT_TRUE(all()->isEnabled());
  { s.active.write()->m_session_view.select_domain(s.domain_uid); }  // clears the configuration
  EXPECT_FALSE(selected()->isEnabled());
  EXPECT_FALSE(all()->isEnabled());
}

TEST_F(ComputeFrameTest, AllSourcesButtonPlacedOnlyWithSeveralSources) {
  build();
  // isVisible() is true only once the frame itself is shown, so show() comes before the checks,
  // here and after the second build().
  frame->show();
  EXPECT_TRUE(selected()->isVisible());
  EXPECT_FALSE(all()->isVisible());

  auto& nets = s.session().current_domain().electric_nets();
  // With A and C there are two sources to run over, and the button for all sources gets its place.
  s.context().set_entities({nets.entity(AnalysisSession::A), nets.entity(AnalysisSession::C)},
                           {nets.entity(AnalysisSession::B)});
  build();
  frame->show();
  EXPECT_TRUE(all()->isVisible());
}

}  // namespace
