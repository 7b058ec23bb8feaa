// The report's picture recipes on the two boxes on their plate: which copy of the base
// visibility state each hands to the image generator, with which kind and ids, and the cell
// of a path's views.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "QuorlitexCore/src/View/SessionView.h"
#include "QuorlitexCore/src/View/VisibilityStates.h"
#include "QuorlitexCore/tests/TwoBoxesPlateSession.h"
#include "QuorlitexGUI/src/Standalone/GUI/documentation/DocuImageGenerator.h"
#include "QuorlitexGUI/src/Standalone/GUI/documentation/DocuImageRecipes.h"
#include "QuorlitexGUI/src/Standalone/GUI/documentation/DocuTable.h"
#include "electrics/src/Domains/Domain.h"
#include "electrics/src/Entities/DomainElectricNets.h"
#include "electrics/src/Entities/ElectricNet.h"

namespace quorlitex {
namespace {

using QuorlitexCore::VisibilityState;
using PathViewType = QuorlitexCore::View3D::PathViewType;

// What the generator was about to render. The state is held by value, so it stays as the recipe
// prepared it even after the recipe's own copy is gone.
struct Request {
  int kind;
  std::set<int> ids;
  VisibilityState state;
};

// Box A (net 0) has a point virtual net; the base state shows it, Box B's net has none.
struct RecipeFixture {
  QTemporaryDir dir;
  std::unique_ptr<QuorlitexCore::Session> session = QuorlitexCoreTest::make_two_boxes_plate_session(true);
  KestUtil::ProgressObserver::CancelState cancel;
  QObject gui;
  std::unique_ptr<DocumentationImageGenerator> generator;
  std::vector<Request> requests;
  // Type and index of each path view the generator asked for, in order.
  std::vector<std::pair<PathViewType, std::optional<int>>> path_views;
  VisibilityState base;

  RecipeFixture() {
    KestElectrics::ElectricNetVirtualNet point;
    point.type = KestElectrics::VirtualNetType::Point;
    point.origin = {15, 10, 12};
    point.direction = {0, 0, 1};
    // Added before the default visibility state is made further down, so that the state gets an
    // entry for this virtual net; the tests address it as number 0.
    nets().nets()[0].virtual_net_list().push_back(point);
    // Each box's net lists the component that owns its surfaces.
    for (KestElectrics::ElectricNet& net : nets().nets())
      for (int brep : nets().GlobalBreps(net))
        net.add_component(static_cast<unsigned>(session->m_model.m_global_surfaces.at(static_cast<std::size_t>(brep)).first));
    QDir().mkpath(dir.filePath(QStringLiteral("images")));
    // Not deferred, so whatever a recipe requests has been recorded by the time the recipe
    // returns.
    generator = std::make_unique<DocumentationImageGenerator>(
        &gui, cancel, *session, dir.filePath(QStringLiteral("images")), dir.filePath(QStringLiteral("layout")), 1.0,
        false, [](const char*) { return KestRaytracing::Color(0.5f, 0.5f, 0.5f); }, false);
    // Takes the place of the ray tracing: the parameters and the state are recorded and success is
    // reported, without any file being written.
    generator->save_entity_picture = [this](const ScreenshotParameter& p, const VisibilityState& state) {
      requests.push_back({p.kind, p.ids, state});
      return true;
    };
    generator->select_view.connect([](const QuorlitexCore::SessionView&) {});
    generator->show_path_view.connect(
        [this](PathViewType type, std::optional<int> index) { path_views.emplace_back(type, index); });
    // Opening for writing creates an empty file, which is enough for the tests that look for the
    // picture on disk.
    generator->take_screenshot.connect([](const QString& path, bool, std::pair<int, int>, double) {
      QFile file(path);
      return file.open(QIODevice::WriteOnly);
    });
    base = QuorlitexCore::make_default_visibility_state(*session, nets().nets());
    // Shown on purpose, so that a recipe that hides virtual nets can be told from one that keeps
    // the base's setting.
    base.set_virtual_net_visible(0, true);
    // One transparent component among opaque ones: a recipe that lost or flattened the base's
    // flags would show up in the comparisons.
    base.set_component_transparent(0, true);  // the plate
  }
  KestElectrics::DomainElectricNets& nets() { return session->current_domain().electric_nets(); }
  // The pointer refers to an entity held by the session, so it must not outlive the fixture or a
  // change to the nets.
  const KestElectrics::ElectricEntity* net(int id) { return &nets().entity(id); }
  std::set<int> components_of(int id) {
    std::set<int> out;
    // Reads back the components that the constructor entered for the net, surface by surface; the
    // set removes repeats.
    for (unsigned c : nets().Components(*net(id))) out.insert(static_cast<int>(c));
    return out;
  }
  // Flags in the order of the state's component entries, so a component's number serves as the
  // index.
  static std::vector<bool> visible(const VisibilityState& s) {
    std::vector<bool> v;
    for (const auto& e : s.components) v.push_back(e.visible);
    return v;
  }
  static std::vector<bool> transparent(const VisibilityState& s) {
    std::vector<bool> v;
    for (const auto& e : s.components) v.push_back(e.transparent);
    return v;
  }
};

TEST(DocuImageRecipes, ModelAndComponentPicturesWorkOnCopies) {
  RecipeFixture f;
  // The plate and the two boxes.
  ASSERT_EQ(f.base.components.size(), 3u);
  ASSERT_EQ(f.base.virtual_nets.size(), 1u);
  const std::set<int> a = f.components_of(0), b = f.components_of(1);
  // Each net owns exactly one component, which is what makes taking the first element below
  // unambiguous.
  ASSERT_EQ(a.size(), 1u);
  ASSERT_EQ(b.size(), 1u);
  const int box_a = *a.begin(), box_b = *b.begin();
  // Compared after the calls, since a recipe that changed the base would spoil the pictures that
  // follow it in the report.
  const VisibilityState before = f.base;

  EXPECT_EQ(overview_image(*f.generator, f.base), QStringLiteral("images/auto_generated_0.png"));
  EXPECT_EQ(component_pair_image(*f.generator, f.base, box_a, box_b), QStringLiteral("images/auto_generated_1.png"));
  EXPECT_EQ(component_in_context_image(*f.generator, f.base, box_b), QStringLiteral("images/auto_generated_2.png"));
  EXPECT_EQ(f.base, before);
  ASSERT_EQ(f.requests.size(), 3u);

  // Overview: the components as the base has them, no virtual nets.
  EXPECT_EQ(f.requests[0].kind, CurrentVisibility);
  EXPECT_TRUE(f.requests[0].ids.empty());
  EXPECT_EQ(f.requests[0].state.components, before.components);
  EXPECT_FALSE(f.requests[0].state.is_virtual_net_visible(0));

  // Pair: nothing but the two boxes; virtual nets as the base shows them.
  std::vector<bool> pair(3, false);
  pair[static_cast<std::size_t>(box_a)] = pair[static_cast<std::size_t>(box_b)] = true;
  EXPECT_EQ(f.requests[1].kind, CurrentVisibility);
  EXPECT_EQ(RecipeFixture::visible(f.requests[1].state), pair);
  EXPECT_TRUE(f.requests[1].state.is_virtual_net_visible(0));

  // In context: all transparent but the component, no virtual nets.
  std::vector<bool> transparent(3, true);
  // The plate is transparent in the base already, so the recipe has to change Box A and leave Box
  // B opaque.
  transparent[static_cast<std::size_t>(box_b)] = false;
  EXPECT_EQ(f.requests[2].kind, ComponentsHighlighted);
  EXPECT_EQ(f.requests[2].ids, std::set<int>{box_b});
  EXPECT_EQ(RecipeFixture::transparent(f.requests[2].state), transparent);
  // Context means that transparency changes while visibility stays as in the base.
  EXPECT_EQ(RecipeFixture::visible(f.requests[2].state), RecipeFixture::visible(before));
  EXPECT_FALSE(f.requests[2].state.is_virtual_net_visible(0));

  // A component outside the state leaves the copy as prepared and still asks once.
  EXPECT_EQ(component_in_context_image(*f.generator, f.base, 7), QStringLiteral("images/auto_generated_3.png"));
  // Number 7 lies outside the three components. The recipe neither throws nor drops the picture,
  // and the request arrives as the fourth.
  EXPECT_EQ(f.requests.size(), 4u);
}

TEST(DocuImageRecipes, EntityPicturesIsolatedAndInContext) {
  struct Case {
    const char* what;
    std::vector<int> nets;
    // Ids expected in the request. A set, so the nets {1, 0, 1} are asked for as {0, 1}.
    std::set<int> ids;
    bool virtual_net_isolated;   // net 0's virtual net in the isolated picture
    bool virtual_net_in_context;
  } cases[] = {
      {"box A with its virtual net", {0}, {0}, true, true},
      // Box B has none: the isolated picture keeps the base's virtual nets, the other hides them.
      {"box B", {1}, {1}, true, false},
      {"both, listed twice", {1, 0, 1}, {0, 1}, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RecipeFixture f;
    // Where net 0 is pictured its virtual net starts hidden, so a true result proves that the
    // recipe switched it on. For Box B it starts visible, so the isolated picture shows that it is
    // kept and the other that it is hidden.
    f.base.set_virtual_net_visible(0, c.nets == std::vector<int>{1});  // B: the base shows A's
    std::vector<const KestElectrics::ElectricEntity*> entities;
    std::set<int> shown;
    for (int id : c.nets) {
      entities.push_back(f.net(id));
      for (int comp : f.components_of(id)) shown.insert(comp);
    }
    // One component per distinct net, however often the net is listed.
    ASSERT_EQ(shown.size(), c.ids.size());
    const VisibilityState before = f.base;
    entities_isolated_image(*f.generator, f.base, f.nets(), entities);
    entities_in_context_image(*f.generator, f.base, f.nets(), entities);
    EXPECT_EQ(f.base, before);
    ASSERT_EQ(f.requests.size(), 2u);
    const Request& isolated = f.requests[0];
    const Request& context = f.requests[1];
    // Expected flags for the two pictures: only holds visibility in the isolated one, opaque holds
    // transparency in context, true for whatever is not highlighted.
    std::vector<bool> only(3, false), opaque(3, true);
    // For Box A alone, its index becomes true in the first vector and false in the second; the
    // plate and Box B keep the initial values.
    for (int comp : shown) only[static_cast<std::size_t>(comp)] = true, opaque[static_cast<std::size_t>(comp)] = false;
    EXPECT_EQ(isolated.kind, ElectricEntitiesOnly);
    EXPECT_EQ(isolated.ids, c.ids);
    EXPECT_EQ(RecipeFixture::visible(isolated.state), only);
    EXPECT_EQ(isolated.state.is_virtual_net_visible(0), c.virtual_net_isolated);
    EXPECT_EQ(context.kind, ElectricEntitiesHighlighted);
    EXPECT_EQ(context.ids, c.ids);
    EXPECT_EQ(RecipeFixture::transparent(context.state), opaque);
    EXPECT_EQ(RecipeFixture::visible(context.state), RecipeFixture::visible(before));
    EXPECT_EQ(context.state.is_virtual_net_visible(0), c.virtual_net_in_context);
    // Holds for a virtual net that is hidden as well as for one that is shown.
    EXPECT_FALSE(context.state.is_virtual_net_transparent(0));
  }
}

TEST(DocuImageRecipes, PathViewsCell) {
  struct Case {
    const char* what;
    bool global, local;
    std::vector<bool> saved;  // include-in-report flags of the saved views
    // Expected order: global, local, then the saved views. A saved view is asked for by its
    // position in the full list, so leaving out view 1 gives the indices 0 and 2, not 0 and 1.
    std::vector<std::pair<PathViewType, std::optional<int>>> asked;
  } cases[] = {
      {"nothing to show", false, false, {false}, {}},
      {"global and local", true, true, {}, {{PathViewType::Global, std::nullopt}, {PathViewType::Local, std::nullopt}}},
      {"local and saved views 0 and 2", false, true, {true, false, true},
       {{PathViewType::Local, std::nullopt}, {PathViewType::Custom, 0}, {PathViewType::Custom, 2}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RecipeFixture f;
    QuorlitexCore::PathViewData views;
    views.report_global_view = c.global;
    views.report_local_view = c.local;
    for (bool included : c.saved) {
      QuorlitexCore::View3D::PathView view;
      view.include_in_report = included;
      views.views.push_back(view);
    }
    const std::unique_ptr<DocuTableImage> cell = make_path_views_cell(*f.generator, views, f.session->m_session_view);
    // Width, span and key are the same for each row, including the one whose cell has no pictures.
    EXPECT_EQ(cell->width(), -1);
    EXPECT_EQ(cell->column_span(), -1);
    EXPECT_TRUE(cell->key().isEmpty());
    EXPECT_EQ(f.path_views, c.asked);
    QStringList expected;
    // Files are numbered by request, not by saved view: in the last row the local view gets 0,
    // saved view 0 gets 1 and saved view 2 gets 2.
    for (std::size_t i = 0; i < c.asked.size(); ++i) expected << QStringLiteral("images/auto_generated_%1.png").arg(i);
    EXPECT_EQ(cell->images(), expected);
  }
  // The same views asked twice make two pictures.
  RecipeFixture f;
  QuorlitexCore::PathViewData views;
  // With the local view off and no saved views one picture still results, so a new PathViewData
  // has the global view switched on.
  views.report_local_view = false;
  const auto first = make_path_views_cell(*f.generator, views, f.session->m_session_view);
  // Path views are requested without a name, so nothing is found for reuse and the counter moves
  // on to 1.
  const auto second = make_path_views_cell(*f.generator, views, f.session->m_session_view);
  EXPECT_EQ(first->images(), QStringList{QStringLiteral("images/auto_generated_0.png")});
  EXPECT_EQ(second->images(), QStringList{QStringLiteral("images/auto_generated_1.png")});
  EXPECT_TRUE(QFile::exists(f.dir.filePath(QStringLiteral("images/auto_generated_1.png"))));
}

}  // namespace
}  // namespace quorlitex
