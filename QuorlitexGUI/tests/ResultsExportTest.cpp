// The results tab's exports on the computed plate session: the violation matrix written as a
// workbook through the hidden export button, the settings dialog of the path exports, and a
// ray-traced picture of the session with the screenshot materials; the screenshot scene
// pieces on small fixtures.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>

#include <cmath>
#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "KestGeometry/tests/support/CompactFixtures.h"
#include "KestGeometry/tests/support/TestMeshes.h"
#include "KestRendering/src/raytracing/Renderer.h"
#include "QuorlitexCore/src/Session/ActiveSession.h"
#include "QuorlitexCore/src/Session/Session.h"
#include "QuorlitexGUI/src/Standalone/GUI/options/Options.h"
#include "QuorlitexGUI/src/Standalone/GUI/results/ResultsExportImpl.h"
#include "QuorlitexGUI/src/Standalone/GUI/results/ResultsTabConfigSelector.h"
#include "QuorlitexGUI/src/Standalone/GUI/screenshot/ScreenshotScene.h"
#include "QuorlitexGUI/tests/ShownController.h"
#include "QuorlitexTestPaths.h"
#include "electrics/src/Configurations/Config.h"
#include "electrics/src/Domains/Domain.h"
#include "electrics/src/VirtualNets/ElectricNetVirtualNet.h"
#include "foundation/math/IndexRange.h"
#include "foundation/spreadsheet/SpreadsheetReader.h"
#include "foundation/spreadsheet/SpreadsheetWriter.h"

namespace quorlitex {
namespace {

using KestMath::Vec3d;
using KestRaytracing::Color;
using KestRaytracing::UserId;

// The path is built from the source directory, so the tests find the stored session from whatever
// working directory they run in. Its results come with the file, and the tests below read them
// without starting a computation.
const QString kPlateResults =
    QString::fromStdString(quorlitex_source_dir() + "/QuorlitexGUI/tests/fixtures/two_boxes_plate_results.qxs3");

// --- screenshot scene pieces ---

Color option_colour(const char* key) {
  // Each grey names the option that was asked for: 0.2 can only come from "ColorConductor", while
  // a key not listed here ends at 0.4. A material made from the wrong option therefore shows in
  // its colour.
  const std::string k(key);
  if (k == "ColorUnassigned") return {0.1f, 0.1f, 0.1f};
  if (k == "ColorConductor") return {0.2f, 0.2f, 0.2f};
  if (k == "ColorInsulatorFrontface") return {0.3f, 0.3f, 0.3f};
  return {0.4f, 0.4f, 0.4f};
}

// Two boxes: part 0 with its own surfaces' records, part 1 without.
KestGeometry::KestMesh two_box_mesh() {
  // The boxes share their y and z ranges and differ in x, 0 to 1 and 2 to 3, so xmin and xmax
  // alone tell which of them a bounding box belongs to.
  KestGeometry::KestMesh mesh = KestGeometryTest::make_compact_mesh(
      {KestGeometryTest::make_box(Vec3d(0, 0, 0), Vec3d(1, 1, 1)), KestGeometryTest::make_box(Vec3d(2, 0, 0), Vec3d(3, 1, 1))});
  // The fixture starts without any assignment: no surface records, and a part tag of -1, which the
  // cases below use for "nothing assigned".
  for (auto& part : mesh.m_parts) {
    part.mesh.m_surfaces.clear();
    part.tag = -1;
  }
  // Global surfaces 0 and 1 name surfaces 0 and 1 of part 0; 2 names surface 0 of part 1.
  mesh.m_global_surfaces = {{0, 0}, {0, 1}, {1, 0}};
  // Only part 0 gets records, so global surface 2 resolves to a part without one. The custom
  // colour test needs this to reach the component's colour.
  for (int i = 0; i < 2; ++i) {
    KestGeometry::BrepSurfaceData s;
    mesh.m_parts[0].mesh.m_surfaces.push_back(s);
  }
  return mesh;
}

unsigned select(ScreenshotMaterialSelector& selector, int id, bool electric, bool highlighted, bool transparent) {
  // UserId can hold a value of any type; here it carries a GeometryId whose flag tells an electric
  // net (true) from a global surface (false).
  return selector.SelectMaterial(UserId(GeometryId{id, electric}), highlighted, transparent);
}

TEST(ScreenshotScene, MaterialsByAssignment) {
  KestGeometry::KestMesh mesh = two_box_mesh();
  // The selector is made once, and the loop below changes the mesh afterwards. The expected
  // results hold only because the selector reads the caller's mesh on each selection, so the mesh
  // has to outlive it.
  ScreenshotMaterialSelector selector(mesh, option_colour, false);
  const KestRaytracing::MaterialTable& table = selector.GetMaterialTable();
  // Materials lie in pairs, the opaque one at an even index and its transparent partner right
  // after it: 2 and 3 share the conductor's grey, and 3 adds 0.2 as fourth component. 6 is the
  // highlight, and 9 the transparent partner of 8, the special parts' material.
  EXPECT_TRUE(table.material(2).color({}, {}).approx_equal(Color(0.2f, 0.2f, 0.2f)));
  EXPECT_TRUE(table.material(3).color({}, {}).approx_equal(Color(0.2f, 0.2f, 0.2f, 0.2f)));
  EXPECT_TRUE(table.material(6).color({}, {}).approx_equal(Color::green));
  EXPECT_EQ(table.material(9).kind(), KestRaytracing::Transparent);

  struct Case {
    const char* name;
    int surface_attribute, part_tag;
    bool special;
    // The index expected for an opaque request; the transparent request must give this index plus
    // one.
    unsigned opaque;
  };
  // The surface's own attribute comes before the part's tag: attribute 0 with tag 600 gives 2, the
  // conductor. With attribute -1 the part's tag 0 decides and gives 2 as well. A special part
  // gives 8 only if something is assigned; with -1 on both it stays at 0.
  const std::vector<Case> cases = {
      {"nothing assigned", -1, -1, false, 0}, {"conductive surface", 0, 600, false, 2},
      {"insulating surface", 175, -1, false, 4}, {"from the part", -1, 0, false, 2},
      {"special part", 0, -1, true, 8},       {"special without assignment", -1, -1, true, 0},
  };
  for (const Case& c : cases) {
    // Global surface 1 is surface 1 of part 0, so this record and this part's tag and type decide
    // what the selections with id 1 return.
    mesh.m_parts[0].mesh.m_surfaces[1].attribute = c.surface_attribute;
    mesh.m_parts[0].tag = c.part_tag;
    mesh.m_parts[0].type = c.special ? KestGeometry::KestPartType::Screw : KestGeometry::KestPartType::Default;
    EXPECT_EQ(select(selector, 1, false, false, false), c.opaque) << c.name;
    EXPECT_EQ(select(selector, 1, false, false, true), c.opaque + 1) << c.name;
  }
  // The last case left part 0 special and unassigned, yet highlighting wins over both and gives 6.
  // Electric ids give the highlight or the conductor pair and are not looked up among the
  // surfaces: id 5 gives 3 although the mesh has only three global surfaces.
  EXPECT_EQ(select(selector, 1, false, true, false), 6u);
  EXPECT_EQ(select(selector, 0, true, true, true), 7u);
  EXPECT_EQ(select(selector, 0, true, false, false), 2u);
  EXPECT_EQ(select(selector, 5, true, false, true), 3u);
  // This id holds an int instead of a GeometryId, so the std::any cast in the selection throws
  // rather than returning some material.
  EXPECT_THROW(selector.SelectMaterial(UserId(42), false, false), std::bad_any_cast);
}

TEST(ScreenshotScene, CustomColourMaterialsAreMadeOnce) {
  KestGeometry::KestMesh mesh = two_box_mesh();
  // The two vectors are read as red, green and blue: (1, 0, 0) is a red surface in part 0, and (0,
  // 0, 1) makes component 1 blue.
  mesh.m_parts[0].mesh.m_surfaces[0].reference = Vec3d(1, 0, 0);
  mesh.m_components[1].aux_vector = Vec3d(0, 0, 1);
  ScreenshotMaterialSelector selector(mesh, option_colour, true);
  // The fixed materials end at index 9, so the first custom one becomes 10. New ones are appended
  // in the order in which they are first asked for, which makes the order of these calls part of
  // the test: 10, 11, 10 again, 12 for the transparent red, then 13.
  EXPECT_EQ(select(selector, 0, false, false, false), 10u);  // the surface's colour
  EXPECT_EQ(select(selector, 2, false, false, false), 11u);  // the component's colour
  EXPECT_EQ(select(selector, 0, false, false, false), 10u);
  EXPECT_EQ(select(selector, 0, false, false, true), 12u);
  EXPECT_EQ(select(selector, 1, false, false, false), 13u);  // grey
  EXPECT_TRUE(selector.GetMaterialTable().material(11).color({}, {}).approx_equal(Color(0, 0, 1)));
  EXPECT_EQ(selector.GetMaterialTable().material(12).kind(), KestRaytracing::Transparent);
  mesh.m_parts[0].mesh.m_surfaces[0].reference = Vec3d(1.0005, 0, 0);  // within 0.001
  // The red differs by 0.0005 from the one stored, so the lookup finds material 10 again. Without
  // the tolerance this call would append material 14.
  EXPECT_EQ(select(selector, 0, false, false, false), 10u);
}

TEST(ScreenshotScene, VirtualNetMeshesAndBoxes) {
  // 0 and 5 lie just outside the types 1 to 4 that the rest of the test creates. The try block is
  // used instead of EXPECT_THROW because the message is checked as well; the failure line is
  // reached only if nothing was thrown.
  for (const int bad : {0, 5}) {
    try {
      CreateVirtualNetSceneObjectCreator(bad);
      ADD_FAILURE() << bad;
    } catch (const std::invalid_argument& e) {
      EXPECT_STREQ(e.what(), "Unknown virtual net type");
    }
  }
  const UnitSphere& sphere = BuildUnitSphere();
  // The two counts fit a closed triangle mesh, which has 2V - 4 triangles: 2 * 1986 - 4 = 3968. A
  // seam with doubled vertices or a gap at a pole would break this relation.
  EXPECT_EQ(sphere.vertices.size(), 1986u);
  EXPECT_EQ(sphere.triangles.size(), 3968u);

  KestElectrics::ElectricNetVirtualNet point;
  point.type = KestElectrics::VirtualNetType::Point;
  point.origin = Vec3d(1, 2, 3);
  point.direction = Vec3d(0, 0, 1);
  // The ball's centre is the origin moved by the offset along the direction: (1, 2, 3) + 1 * (0,
  // 0, 1) = (1, 2, 4). The distances below are measured from there, and the largest must be the
  // radius 0.4.
  point.offset = 1;
  const KestRaytracing::Scene ball = CreateVirtualNetSceneObjectCreator(1)->create(4, point);
  EXPECT_EQ(ball.triangle_count, 3968);
  double largest = 0;
  for (const Vec3d& p : ball.positions) largest = std::max(largest, (p - Vec3d(1, 2, 4)).length());
  EXPECT_NEAR(largest, 0.4, 1e-12);
  // The index given to create comes back in the id with the electric flag set, so the material
  // selector treats a hit on the ball as a net and not as surface 4.
  EXPECT_EQ(std::any_cast<GeometryId>(ball.user_ids.front()), (GeometryId{4, true}));

  KestElectrics::ElectricNetVirtualNet plane;
  plane.type = KestElectrics::VirtualNetType::Plane;
  plane.polygon = {Vec3d(0, 0, 0), Vec3d(1, 0, 0), Vec3d(0, 1, 0)};
  plane.direction = Vec3d(0, 0, 1);
  // The three edges give two wall triangles each, so the walls fill corners 0 to 17. The lower cap
  // follows at 18 to 20 with its normal down, the upper cap at 21 to 23 with its normal up, and
  // corner 23 lies at the slab's height of 0.1.
  const KestRaytracing::Scene slab = CreateVirtualNetSceneObjectCreator(2)->create(0, plane);
  EXPECT_EQ(slab.triangle_count, 8);  // six wall triangles, one per cap
  EXPECT_EQ(slab.normals[18].z, -1.0);
  EXPECT_EQ(slab.normals[21].z, 1.0);
  EXPECT_NEAR(slab.positions[23].z, 0.1, 1e-15);

  KestElectrics::ElectricNetVirtualNet cover;
  // The corners run counterclockwise seen from above: (2, 0, 0) x (0, 2, 0) = (0, 0, 4), which
  // normalised is the (0, 0, 1) expected below. Swapping two indices of the triangle would turn
  // the normal over.
  cover.points = {Vec3d(0, 0, 0), Vec3d(2, 0, 0), Vec3d(0, 2, 0)};
  cover.triangles = {{0, 1, 2}};
  for (const int type : {3, 4}) {
    const KestRaytracing::Scene s = CreateVirtualNetSceneObjectCreator(type)->create(1, cover);
    ASSERT_EQ(s.triangle_count, 1);
    EXPECT_EQ(s.normals[0], Vec3d(0, 0, 1));
  }

  // Component boxes leave out filtered surfaces; the scene box adds the virtual nets.
  KestGeometry::KestMesh mesh = two_box_mesh();
  // An empty filter hides nothing, so component 1 keeps its full x range from 2 to 3.
  const auto box = ComponentBoundingBox(mesh, {}, 1);
  EXPECT_EQ(box.xmin, 2.0);
  EXPECT_EQ(box.xmax, 3.0);
  // With the filter returning true for each surface, nothing is added to the box. It stays
  // inverted, with the minimum above the maximum, and that is how an empty box is recognised.
  const auto hidden = ComponentBoundingBox(mesh, [](const UserId&) { return true; }, 1);
  EXPECT_GT(hidden.xmin, hidden.xmax);
}

// --- the exports of the results tab and a ray-traced picture of the session ---

class ResultsExportRoad : public ShownController {
 protected:
  static const QuorlitexCore::Session& session() { return app->session().read(); }
  static ResultsTabConfigSelector* selector() {
    // The dynamic cast goes by the C++ type, so no object name is needed. The result is null while
    // no such widget is under the tabs, which callers have to check.
    for (QWidget* w : f().tabWidget->findChildren<QWidget*>())
      if (auto* s = dynamic_cast<ResultsTabConfigSelector*>(w)) return s;
    return nullptr;
  }
  // Clicks the export button and the menu entry once the menu shows.
  static void click_export_entry(const QString& entry) {
    ResultsTabConfigSelector* s = selector();
    // A failed ASSERT leaves only this helper; the calling test goes on and has to cope with
    // nothing having been clicked.
    ASSERT_NE(s, nullptr);
    // The button is expected to be hidden, but click() works on an enabled button whether or not
    // it is shown.
    EXPECT_FALSE(s->export_button()->isVisible());
    bool found = false;
    // The timer is set before the click because the click is expected to return only after the
    // menu has closed; the callback then runs in the menu's own event loop. It also uses `found`
    // by reference, which is valid only while this function is still running.
    QTimer::singleShot(50, [&] {
      auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
      if (!menu) return;
      for (QAction* a : menu->actions()) {
        if (a->text() != entry) continue;
        // The flag is set and the menu closed before the trigger, since the triggered entry may
        // open a modal dialog and return only when that is done.
        found = true;
        menu->close();
        a->trigger();
        return;
      }
      // With no matching entry the menu still has to be closed, or the click would not return.
      // `found` then stays false and the check below names the missing entry.
      menu->close();
    });
    s->export_button()->click();
    EXPECT_TRUE(found) << entry.toStdString();
  }
};

TEST_F(ResultsExportRoad, ViolationMatrixWorkbookThroughTheHiddenButton) {
  ASSERT_TRUE(app->do_reset_and_import(kPlateResults));
  f().tabWidget->setCurrentIndex(3);
  QApplication::processEvents();
  QTemporaryDir dir;
  const QString copy = dir.filePath("matrix.xlsx");
  bool opened = false;
  // The opener is replaced so that no spreadsheet program starts during the test. The file is
  // copied inside the callback because its folder is removed there right away, and the error code
  // overload keeps a failed removal from throwing.
  const auto previous = KestUtil::ExcelLoader::set_workbook_opener([&](const std::filesystem::path& file) {
    opened = QFile::copy(QString::fromStdString(file.string()), copy);
    std::error_code ignored;
    std::filesystem::remove_all(file.parent_path(), ignored);  // the shown file's own folder
    return true;
  });
  click_export_entry("Open Violation Matrix as Spreadsheet");
  // The previous opener goes back before the first ASSERT that could leave the test, because the
  // replacement refers to local variables of this test.
  KestUtil::ExcelLoader::set_workbook_opener(previous);
  ASSERT_TRUE(opened);

  KestUtil::ExcelLoader::SpreadSheet book;
  book.path = copy.toStdWString();
  ASSERT_EQ(KestUtil::ExcelLoader::load_spreadsheet(book), 0);
  ASSERT_EQ(book.sheets.size(), 2u);
  EXPECT_NE(book.sheets[0].name.find(L"Clearance"), std::wstring::npos);
  EXPECT_NE(book.sheets[1].name.find(L"Creepage"), std::wstring::npos);
  for (const auto& sheet : book.sheets) {
    // The one pair of the two cubes, 4.0 mm against 5.0 mm: a major violation.
    ASSERT_EQ(sheet.rows.size(), 3u);
    const KestUtil::ExcelCell& pair = sheet.cell(2, 1);
    // std::stod reads the leading number and stops at the first character that does not belong to
    // it, so a text such as "4.000 / 5.000" gives 4.0. The required distance is checked separately
    // as text.
    EXPECT_NEAR(std::stod(pair.text), 4.0, 0.002) << pair.text;
    EXPECT_NE(pair.text.find(L" / 5.000"), std::wstring::npos) << pair.text;
    EXPECT_EQ(pair.background, 7) << "violation_major";
  }
}

TEST_F(ResultsExportRoad, SettingsDialogOfThePathExports) {
  ASSERT_TRUE(app->do_reset_and_import(kPlateResults));
  f().tabWidget->setCurrentIndex(3);
  QApplication::processEvents();
  // The start values are chosen to fail the checks at the end: if the callback never finds the
  // dialog, maximum stays below 1 and the altitude row counts as present.
  int maximum = -1, value = -1;
  QString name;
  bool altitude_row = true;
  // Two timers work in turn: the helper's fires after 50 ms and triggers the menu entry, and this
  // one after 150 ms, when the modal dialog is expected to be open and running its own event loop.
  QTimer::singleShot(150, [&] {
    auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    if (!dialog) return;
    if (auto* spin = dialog->findChild<QSpinBox*>("maximumPaths")) {
      maximum = spin->maximum();
      value = spin->value();
    }
    if (auto* line = dialog->findChild<QLineEdit*>("exportName")) name = line->text();
    altitude_row = false;
    for (auto* label : dialog->findChildren<QLabel*>())
      if (label->text() == "Altitude Correction:") altitude_row = true;
    // Cancel ends the dialog, which lets the trigger and then the helper's click return, without
    // going on to an export.
    for (auto* b : dialog->findChildren<QPushButton*>())
      if (b->text() == "Cancel") b->click();
  });
  ::testing::internal::CaptureStdout();
  // Standard output is captured around the click and then dropped, which keeps what the export
  // prints out of the test's log.
  click_export_entry("Export Paths to *.stp...");
  ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(name, QString::fromStdWString(session().resolve_selection(session().m_session_view.get_config_selection())
                                              .config->name()));
  EXPECT_GE(maximum, 1);
  // The number of paths starts at the upper limit, so by default as many paths are exported as the
  // dialog allows.
  EXPECT_EQ(value, maximum);
  EXPECT_FALSE(altitude_row);
}

TEST_F(ResultsExportRoad, RayTracedPictureOfThePlateSession) {
  ASSERT_TRUE(app->do_reset_and_import(kPlateResults));
  {
    // The session keeps its materials on the combined faces; the pictures read them from
    // the parts.
    auto w = app->session().write();
    // A part takes the attribute of its first face that has one: with attributes -1, 0 and 175 the
    // tag stays -1, becomes 0 and is then kept. The inner block ends the write access before the
    // session is read again below.
    for (const KestGeometry::kest_Face& face : w->m_model.m_faces)
      if (auto* part = KestUtil::element_at(w->m_model.m_parts, face.part); part && part->tag == -1)
        part->tag = face.attribute;
  }
  const KestGeometry::KestMesh& mesh = session().m_model;
  KestRaytracing::Scene scene;
  for (const KestGeometry::kest_Face& face : mesh.m_faces) {
    for (const auto& t : face.triangles) {
      // The corners of a triangle share the face's normal, so a flat face is shaded evenly. The id
      // carries the face's global surface, which is what the material selector looks up.
      const auto v = [&](int i) {
        return KestRaytracing::SceneVertex{mesh.m_vertices.at(static_cast<std::size_t>(i)).position, face.normal};
      };
      scene.add_triangle(UserId(GeometryId{face.surface, false}), v(t[0]), v(t[1]), v(t[2]));
    }
  }
  ASSERT_GT(scene.triangle_count, 0);
  auto tracer = KestRaytracing::make_raytracer();
  tracer->add_mesh(scene);
  // The geometry is added first and committed before anything is rendered. The callback set below
  // refers to `materials`, so that object has to live until the rendering is done.
  tracer->commit();
  ScreenshotMaterialSelector materials(mesh, app->options(), false);
  tracer->set_material_selector([&](const UserId& id) { return materials.SelectMaterial(id, false, false); });

  const KestMath::BoundingBox box =
      SceneBoundingBox(mesh, session().current_domain().electric_nets_const(), {});
  const Vec3d centre((box.xmin + box.xmax) / 2, (box.ymin + box.ymax) / 2, (box.zmin + box.zmax) / 2);
  KestRaytracing::Camera camera;
  // The camera stands 100 above the centre and looks straight down. With a vertical view of 30
  // degrees the picture reaches about 26.8 up and 47.6 sideways at the centre's depth, which
  // leaves room for the background in the corners.
  camera.origin = centre + Vec3d(0, 0, 100);
  camera.forward = {0, 0, -1};
  camera.up = {0, 1, 0};
  camera.right = {1, 0, 0};
  camera.field_of_view = 30.0f;
  camera.aspect_ratio = 640.0f / 360.0f;
  KestRaytracing::Renderer renderer(
      *tracer, KestRaytracing::make_direct_lighting_integrator(*tracer, materials.GetMaterialTable(), camera.origin),
      camera);
  const KestRaytracing::Image image = renderer.render(640, 360, 1);
  ASSERT_EQ(image.pixels.size(), 640u * 360u);
  for (const auto& [x, y] : {std::pair{0, 0}, {639, 0}, {0, 359}, {639, 359}}) {
    EXPECT_EQ(image.at(x, y).status, KestRaytracing::Background);
    EXPECT_TRUE(image.at(x, y).color.approx_equal(Color::white));
  }
  // The centre of a cube's top face (the highest face looking up), projected into the picture.
  const KestGeometry::kest_Face* top_face = nullptr;
  // This keeps the highest face that looks up; of two at the same height the first one stays.
  // Faces without triangles are skipped because the height comparison and the mean below need
  // corners.
  for (const KestGeometry::kest_Face& face : mesh.m_faces)
    if (face.normal.z > 0.99 && !face.triangles.empty() &&
        (!top_face || face.first_vertex_position().z > top_face->first_vertex_position().z))
      top_face = &face;
  ASSERT_NE(top_face, nullptr);
  // Index 2 is the opaque conductor. It depends on the tags copied to the parts above, and the
  // expected pixel colour further down is built on it.
  EXPECT_EQ(materials.SelectMaterial(UserId(GeometryId{top_face->surface, false}), false, false), 2u);
  Vec3d top(0, 0, 0);
  int corners = 0;
  // Corners shared by two triangles count twice, which does not shift the centre of a rectangle.
  // For the unit square split into two triangles the six corners add up to (3, 3), and a sixth of
  // that is (0.5, 0.5).
  for (const auto& t : top_face->triangles)
    for (const int i : t) {
      top = top + mesh.m_vertices.at(static_cast<std::size_t>(i)).position;
      ++corners;
    }
  top = top * (1.0 / corners);
  const Vec3d v = top - camera.origin;
  const double h = std::tan(15.0 * 3.14159265358979 / 180.0);
  const double along = Vec3d::dot(v, camera.forward);
  // Dividing by the depth and by the half width of the view gives -1 to 1, which is scaled to 0 to
  // 640; a point on the axis lands in column 320. The row grows with the camera's up direction, so
  // row 0 is the lower edge here.
  const auto column = static_cast<std::uint64_t>((Vec3d::dot(v, camera.right) / along / (h * camera.aspect_ratio) + 1) * 320);
  const auto row = static_cast<std::uint64_t>((Vec3d::dot(v, camera.up) / along / h + 1) * 180);
  const KestRaytracing::Pixel& pixel = image.at(column, row);
  EXPECT_EQ(pixel.status, KestRaytracing::Surface);
  const KestUtil::Color conductor = app->options().getColor("ColorConductor");
  const float d2 = static_cast<float>(along * along);
  // The shade is a constant 0.2 plus a light term that falls with the squared distance: at 100 it
  // is 0.2 + 1 / 1.01, about 1.19. The depth stands in for the full distance; being 10 off the
  // axis changes the result by only about 0.0001.
  const float shade = 0.2f + 1.0f / (1.0f + d2 * 1e-6f);
  // With a shade above 1, bright channels would leave the range: 0.9 * 1.19 is about 1.07 and is
  // cut to 1.
  const Color expected(std::min(conductor.r * shade, 1.0f), std::min(conductor.g * shade, 1.0f),
                       std::min(conductor.b * shade, 1.0f));
  EXPECT_NEAR(pixel.color.r(), expected.r(), 0.01);
  EXPECT_NEAR(pixel.color.g(), expected.g(), 0.01);
  EXPECT_NEAR(pixel.color.b(), expected.b(), 0.01);
}

}  // namespace
}  // namespace quorlitex
