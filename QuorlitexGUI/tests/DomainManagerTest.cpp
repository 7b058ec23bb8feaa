// The domain editor: its panel driven through the form's widgets, shaping with handles, the
// wheel and Shift+click, applying, cancelling and removing, and the global nets' upkeep.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QTabWidget>
#include <QToolButton>

#include "QuorlitexCore/src/Config/ConfigController.h"
#include "QuorlitexGUI/src/Standalone/GUI/picking/Picking.h"
#include "QuorlitexGUI/src/Standalone/GUI/tools/DomainManager.h"
#include "QuorlitexGUI/src/Standalone/GUI/camera/Camera.h"
#include "QuorlitexGUI/tests/VisibilityFixture.h"
#include "ui_Window.h"

namespace quorlitex {
namespace {

using Vec3 = KestMath::Vec3Prototype<double>;

// Runs the manager on a real form without mouse, keyboard or a shown window. Picking, config and
// camera are handed over as raw pointers and are declared before domains, so they outlive it. The
// manager reads keys as the held modifier keys, and refreshed counts its refresh requests.
struct DomainFixture : testing::VisibilitySession {
  QMainWindow window;
  Ui::Window form;
  std::shared_ptr<UndoManager> undo = std::make_shared<UndoManager>([](bool, bool) {});
  Picking picking{nullptr, undo, active.get()};
  std::unique_ptr<QuorlitexCore::ConfigController> config = QuorlitexCore::make_config_controller();
  Camera camera;
  DomainManager domains{*active};
  Qt::KeyboardModifiers keys;
  int refreshed = 0;

  DomainFixture() {
    {
      auto w = active->write();
      w->m_model.bounding_box_mutable() = KestMath::BoundingBox{0, 4, 0, 2, 0, 2};
    }
    // setupUi() creates the widgets, so it has to run before BuildPanel() receives the form.
    form.setupUi(&window);
    camera.SetState({{0, 0, 700}, {0, 0, -1}, {0, 1, 0}, {1, 0, 0}});
    camera.Update();
    DomainManager::Hooks hooks;
    hooks.picking = &picking;
    hooks.config = config.get();
    hooks.camera = &camera;
    hooks.modifiers = [this] { return keys; };
    hooks.refresh_visibility_and_parts = [this] { ++refreshed; };
    domains.SetHooks(hooks);
    domains.BuildPanel(form);
  }
  const KestElectrics::Domain& current() const { return s().current_domain(); }
  QStringList listed() const {
    QStringList out;
    for (int i = 0; i < form.domainSelection->count(); ++i) out << form.domainSelection->itemText(i);
    return out;
  }
  // setCurrentText() emits the combo box's change signals as a user's choice would, so the manager
  // sets the type itself.
  void add_box() {
    form.domainAdd->click();
    form.domainType->setCurrentText("Box");
  }
};

TEST(DomainEditor, PanelOfTheGlobalAndOfTheSingleEditDomain) {
  DomainFixture f;
  QStringList types;
  for (int i = 0; i < f.form.domainType->count(); ++i) types << f.form.domainType->itemText(i);
  EXPECT_EQ(types, QStringList({"None", "Sphere", "Box"}));
  // The fixture never shows the window, so isVisible() would be false whatever the manager did;
  // isHidden() reports the widget's own state.
  EXPECT_TRUE(f.form.domainEdit->isHidden());
  EXPECT_EQ(f.listed(), QStringList({"Global Domain"}));
  EXPECT_TRUE(f.form.domainAdd->isEnabled());
  EXPECT_FALSE(f.form.domainRemove->isEnabled());
  EXPECT_TRUE(f.form.frameDomain->isHidden());
  {
    auto w = f.active->write();
    w->domain_collection().drop_domains(true);  // the single edit domain, index -1
  }
  f.domains.UpdatePanel();
  EXPECT_EQ(f.form.domainSelection->count(), 0);
  EXPECT_FALSE(f.form.domainAdd->isEnabled());
}

TEST(DomainEditor, AddingShowsTheNewDomainAndClearsTheSelection) {
  DomainFixture f;
  f.picking.SetSelection(SelectionMode::Component, {1}, 3);
  f.form.domainAdd->click();
  EXPECT_TRUE(f.domains.IsActive());
  EXPECT_EQ(f.form.tabWidget->currentIndex(), 1);
  EXPECT_FALSE(f.form.frameDomain->isHidden());
  EXPECT_EQ(f.form.domainName->text(), "New Domain");
  EXPECT_EQ(f.form.domainType->currentText(), "None");
  EXPECT_TRUE(f.form.domainGlobalNets->isChecked());
  EXPECT_FALSE(f.form.domainExclude->isChecked());
  EXPECT_TRUE(f.picking.GetSelected().empty());
  EXPECT_FALSE(f.form.domainAdd->isEnabled());
  EXPECT_EQ(f.listed(), QStringList({"Global Domain", "New Domain"}));
  EXPECT_EQ(f.form.domainSelection->currentIndex(), 1);
  // Panel edits reach the session.
  f.form.domainName->setText("Left");
  // setText() emits textChanged but not textEdited, which is for typing, so the signal is sent by
  // hand to act as a user's edit.
  Q_EMIT f.form.domainName->textEdited("Left");
  f.form.domainType->setCurrentText("Sphere");
  f.form.domainExclude->click();
  EXPECT_EQ(f.current().name(), "Left");
  EXPECT_EQ(f.current().type(), KestElectrics::DomainType::Sphere);
  EXPECT_TRUE(f.current().is_exclude());
  EXPECT_EQ(f.listed(), QStringList({"Global Domain", "Left"}));
  int changed = 0;
  f.domains.global_nets_changed.connect([&] { ++changed; });
  f.form.domainGlobalNets->click();
  EXPECT_FALSE(f.current().uses_global_nets());
  EXPECT_EQ(changed, 1);
}

// HandleMouse() takes the handle under the pointer first and the handle being dragged last, and
// returns the one to drag from then on, 0 for none. The press therefore passes 1 and 0, and the
// moves pass 0 and the 1 that came back.
TEST(DomainEditor, BoxFacesStopOneUnitFromTheOppositeFace) {
  DomainFixture f;
  f.add_box();
  ASSERT_EQ(f.current().type(), KestElectrics::DomainType::Box);
  const double min_x = f.current().box_min()[0];
  EXPECT_EQ(f.domains.HandleMouse(1, Vec3{}, 500, 300, 0), 1);  // press on the +x arrow
  EXPECT_EQ(f.domains.SelectedHandle(), 1);
  EXPECT_EQ(f.domains.HandleMouse(0, Vec3{}, 495, 300, 1), 1);  // a little to the left
  EXPECT_LT(f.current().box_max()[0], 5.0);
  // A move far beyond the opposite face stops at min_x + 1, so the box can neither vanish nor turn
  // inside out.
  EXPECT_EQ(f.domains.HandleMouse(0, Vec3{}, -2000000, 300, 1), 1);
  EXPECT_DOUBLE_EQ(f.current().box_max()[0], min_x + 1.0);
  f.domains.ClearSelectedHandle();
  EXPECT_EQ(f.domains.SelectedHandle(), 0);
  // The centre marker and the background start no drag; other handles numbers move nothing.
  EXPECT_EQ(f.domains.HandleMouse(8, Vec3{}, 1, 1, 0), 0);
  EXPECT_EQ(f.domains.HandleMouse(-1, Vec3{}, 1, 1, 0), 0);
  EXPECT_EQ(f.domains.HandleMouse(0, Vec3{}, 1, 1, -1), 0);
  // Taken by value, since box_min() and box_max() give access to the live corners and a reference
  // would be compared with itself.
  const Vec3 low = f.current().box_min(), high = f.current().box_max();
  EXPECT_EQ(f.domains.HandleMouse(0, Vec3{}, 900, 1, 9), 9);
  EXPECT_EQ(f.current().box_min(), low);
  EXPECT_EQ(f.current().box_max(), high);
}

// The factor is 1 + delta / 160: delta 4 gives 1.025 and -80 gives 0.5. A result of true means the
// wheel was used up, and it is returned even when the limit blocks the change: a radius of 1 would
// become 0.975, so it stays 1.
TEST(DomainEditor, CtrlWheelScalesButNeverBelowOneUnit) {
  DomainFixture f;
  f.form.domainAdd->click();
  EXPECT_FALSE(f.domains.HandleWheel(-4));  // type none
  f.form.domainType->setCurrentText("Sphere");
  {
    auto w = f.active->write();
    w->current_domain().set_sphere_radius(1.0);
  }
  EXPECT_FALSE(f.domains.HandleWheel(-4));  // without Ctrl the view zooms
  f.keys = Qt::ControlModifier;
  EXPECT_TRUE(f.domains.HandleWheel(-4));
  EXPECT_DOUBLE_EQ(f.current().sphere_radius(), 1.0);
  EXPECT_TRUE(f.domains.HandleWheel(4));
  EXPECT_DOUBLE_EQ(f.current().sphere_radius(), 1.025);
  f.form.domainType->setCurrentText("Box");
  {
    auto w = f.active->write();
    w->current_domain().box_min() = Vec3{-1, -2, -4};
    w->current_domain().box_max() = Vec3{1, 2, 4};
  }
  // One axis below the limit blocks the whole step. The half extents 2 and 4 could have shrunk to
  // 1 and 2, but they stay too, which keeps the box's proportions.
  EXPECT_TRUE(f.domains.HandleWheel(-80));  // factor 0.5: the half extent 1 would become 0.5
  EXPECT_EQ(f.current().box_min(), (Vec3{-1, -2, -4}));
  EXPECT_EQ(f.current().box_max(), (Vec3{1, 2, 4}));
}

TEST(DomainEditor, ShiftClickMovesTheCentreOnlyFromSceneGeometry) {
  DomainFixture f;
  f.form.domainAdd->click();
  f.form.domainType->setCurrentText("Sphere");
  const Vec3 centre = f.current().sphere_center();
  f.keys = Qt::ShiftModifier;
  struct Case {
    int handle;
    int dragged;
    bool moves;
  };
  // The moving case must come last, because the others compare with the centre read at the start.
  // Handle -1 is the background, 3 a handle of the domain and 0 scene geometry, which counts just
  // while nothing is dragged. With Shift held no drag starts, so the result is 0 even on handle 3.
  for (const Case& c : {Case{-1, 0, false}, Case{3, 0, false}, Case{0, 2, false}, Case{0, 0, true}}) {
    SCOPED_TRACE(c.handle);
    EXPECT_EQ(f.domains.HandleMouse(c.handle, Vec3{7, 8, 9}, 1, 1, c.dragged), 0);
    EXPECT_EQ(f.current().sphere_center(), (c.moves ? Vec3{7, 8, 9} : centre));
  }
}

TEST(DomainEditor, ApplyCancelAndRemove) {
  DomainFixture f;
  f.add_box();
  f.form.domainApply->click();
  EXPECT_FALSE(f.domains.IsActive());
  EXPECT_EQ(f.listed(), QStringList({"Global Domain", "New Domain"}));
  EXPECT_EQ(f.s().get_current_domain_index(), 1);
  EXPECT_TRUE(f.form.frameDomain->isHidden());
  EXPECT_GE(f.refreshed, 2);
  // Removing while a new domain is edited drops only that one.
  f.form.domainAdd->click();
  ASSERT_EQ(f.s().get_domains().size(), 3u);
  // The three domains are the global one, the applied box and the one being edited. The last two
  // share the name "New Domain", so the Box type found at index 1 afterwards is what proves that
  // the right one went.
  f.form.domainRemove->click();
  EXPECT_FALSE(f.domains.IsActive());
  EXPECT_EQ(f.listed(), QStringList({"Global Domain", "New Domain"}));
  EXPECT_EQ(f.s().get_domains()[1].type(), KestElectrics::DomainType::Box);
  EXPECT_EQ(f.s().get_current_domain_index(), 0);
  // Cancel drops the edited domain too.
  f.form.domainAdd->click();
  f.form.domainCancel->click();
  EXPECT_EQ(f.s().get_domains().size(), 2u);
  // The combo box makes a domain current; removing it leaves the global domain.
  f.form.domainSelection->setCurrentIndex(1);
  EXPECT_EQ(f.s().get_current_domain_index(), 1);
  EXPECT_TRUE(f.form.domainRemove->isEnabled());
  f.form.domainRemove->click();
  EXPECT_EQ(f.listed(), QStringList({"Global Domain"}));
  f.form.domainRemove->click();  // disabled for the global domain; a removal does nothing
  // click() does nothing on a disabled button, so this direct call is what tests the manager's own
  // check for the global domain.
  f.domains.removeDomain();
  EXPECT_EQ(f.s().get_domains().size(), 1u);
}

TEST(DomainEditor, GlobalNetsReachFollowingDomainsOnlyFromTheGlobalDomain) {
  DomainFixture f;
  f.form.domainAdd->click();
  f.form.domainApply->click();
  ASSERT_EQ(f.s().get_current_domain_index(), 1);
  // Rename the global net that the added domain follows first.
  ASSERT_FALSE(f.s().get_domains()[1].electric_nets_const().nets().empty());
  // A copy of the name, used to find the same net in the global domain without assuming that it
  // has the same position there.
  const std::wstring followed_name = f.s().get_domains()[1].electric_nets_const().nets()[0].name();
  {
    auto w = f.active->write();
    for (auto& net : w->domains()[0].electric_nets().nets())
      if (net.name() == followed_name) net.set_name(L"Renamed");
  }
  const int notified = f.notifications;
  f.domains.modifyGlobalNets(false);  // a domain other than the global one is current
  EXPECT_EQ(f.notifications, notified);
  f.form.domainSelection->setCurrentIndex(0);
  const std::size_t count = f.s().get_domains()[1].electric_nets_const().nets().size();
  // Counted afresh, since changing the current domain may itself notify; modifyGlobalNets() alone
  // must add exactly one.
  const int before = f.notifications;
  f.domains.modifyGlobalNets(false);
  EXPECT_EQ(f.notifications, before + 1);
  const auto& followed = f.s().get_domains()[1].electric_nets_const().nets();
  // The unchanged count shows that the renamed net took the old one's place instead of being added
  // beside it.
  EXPECT_EQ(followed.size(), count);
  EXPECT_EQ(followed[0].name(), L"Renamed");
}

}  // namespace
}  // namespace quorlitex
