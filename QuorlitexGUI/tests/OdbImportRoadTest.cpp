// The board road in the shown program: an ODB++ job written by the reader's tests and packed
// with tar as road.tgz is imported as a user's import would (7-Zip, the options dialog answered
// with "Import"), drawn, its meta data applied, its nets given kinds and applied, clearance and
// creepage computed between VCC and GND, and the session saved and opened again. The hidden
// preparation controls are driven through their objects. Registered on its own under a 120 s
// limit.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialog>
#include <QFileInfo>
#include <QLabel>
#include <QMatrix4x4>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QSurfaceFormat>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>
#include <QTimer>
#include <QVector4D>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "KestECAD/src/Board/EdaMeshData.h"
#include "KestECAD/tests/OdbSupport/OdbWholeJob.h"
#include "QuorlitexCore/src/Computation/ComputationRequest.h"
#include "QuorlitexCore/src/Config/PairRequirements.h"
#include "QuorlitexCore/src/IO/SupportedFileTypes.h"
#include "QuorlitexCore/src/Results/PathRecords.h"
#include "QuorlitexCore/src/Session/ActiveSession.h"
#include "QuorlitexCore/src/Session/Session.h"
#include "QuorlitexGUI/src/Standalone/GUI/application/MainWindow.h"
#include "QuorlitexGUI/src/Standalone/GUI/application/Application.h"
#include "QuorlitexGUI/src/Standalone/GUI/log/StandaloneLog.h"
#include "QuorlitexGUI/src/Standalone/GUI/application/Startup.h"
#include "QuorlitexGUI/src/Standalone/GUI/odbimport/OdbImportOptionsDialogQt.h"
#include "QuorlitexGUI/src/Standalone/GUI/qt/ProgressObserverQt.h"
#include "QuorlitexGUI/src/Standalone/GUI/results/ResultTexts.h"
#include "QuorlitexGUI/tests/ProductStart.h"
#include "QuorlitexGUI/src/Standalone/GUI/widget/Widget.h"
#include "electrics/src/Configurations/Config.h"
#include "electrics/src/Domains/Domain.h"
#include "electrics/src/Entities/DomainElectricNets.h"
#include "electrics/src/Entities/ElectricNet.h"
#include "electrics/src/Requirements/Context.h"
#include "foundation/text/TextUtils.h"
#include "ui_Window.h"

namespace quorlitex {
namespace {

namespace fs = std::filesystem;
using KestGeometry::Vec3;

constexpr double kRoadTolerance = 1e-6;

// The points of a face's outer loop.
std::vector<Vec3> road_face_points(const KestGeometry::kest_Face& face) {
  std::vector<Vec3> points;
  const KestGeometry::kest_Halfedge* h = face.halfedge;
  for (int step = 0; h != nullptr && step < 100000; ++step) {
    points.push_back(h->origin->position);
    h = h->next;
    if (h == face.halfedge || (h != nullptr && h->origin == nullptr)) break;
  }
  return points;
}

// Where a conductive face of the board lies: on the top face around (x, y), on the bottom face
// around it, or on a bore of radius r around it.
enum class RoadSpot { Top, Bottom, Bore };

bool road_face_at(const KestGeometry::KestMesh& mesh, const KestGeometry::kest_Face& face, RoadSpot spot, double x, double y,
             double r) {
  const std::vector<Vec3> points = road_face_points(face);
  if (points.empty()) return false;
  for (const Vec3& p : points) {
    const double d = std::hypot(p.x - x, p.y - y);
    switch (spot) {
      case RoadSpot::Top:
        if (std::fabs(p.z - 1.6) > 1e-3 || d > r + kRoadTolerance) return false;
        break;
      case RoadSpot::Bottom:
        if (std::fabs(p.z) > 1e-3 || d > r + kRoadTolerance) return false;
        break;
      case RoadSpot::Bore:
        if (std::fabs(d - r) > 1e-3 || p.z < -kRoadTolerance || p.z > 1.6 + kRoadTolerance) return false;
        break;
    }
  }
  if (spot == RoadSpot::Bore) {
    const auto* surface = face.surface >= 0 && std::size_t(face.surface) < mesh.m_surfaces.size()
                              ? &mesh.m_surfaces[std::size_t(face.surface)]
                              : nullptr;
    return surface == nullptr || surface->type == KestGeometry::Cylinder;
  }
  return spot == RoadSpot::Top ? face.normal.z > 0.9 : face.normal.z < -0.9;
}

bool road_net_has(const QuorlitexCore::Session& session, const KestElectrics::ElectricNet& net, RoadSpot spot, double x,
             double y, double r) {
  const KestGeometry::KestMesh& mesh = session.m_model;
  for (const KestElectrics::ConductiveElement& element : net.conductive_elements())
    for (const int id : element.faces())
      if (id >= 0 && std::size_t(id) < mesh.m_faces.size() && road_face_at(mesh, mesh.m_faces[std::size_t(id)], spot, x, y, r))
        return true;
  return false;
}

// What the road leaves in a session, compared after the session was opened again.
struct RoadOutcome {
  std::vector<std::tuple<std::string, int>> parts;  // name, type
  std::vector<std::tuple<std::wstring, std::set<int>>> nets;  // name, faces
  KestECAD::EdaMeshData board;
  std::vector<std::tuple<bool, std::wstring, std::wstring, long>> paths;  // clearance, ends, length in um
  bool operator==(const RoadOutcome&) const = default;
};

const KestElectrics::ElectricNet* road_net_of_entity(const QuorlitexCore::Session& session,
                                                KestElectrics::ElectricEntityId id) {
  for (const KestElectrics::ElectricNet& net : session.current_domain().electric_nets_const().nets())
    if (net.id() == id) return &net;
  return nullptr;
}

RoadOutcome road_outcome(const QuorlitexCore::Session& session) {
  RoadOutcome o;
  for (const KestGeometry::KestPart& part : session.m_model.m_parts) o.parts.emplace_back(part.name, int(part.type));
  for (const KestElectrics::ElectricNet& net : session.current_domain().electric_nets_const().nets()) {
    std::set<int> faces;
    for (const KestElectrics::ConductiveElement& element : net.conductive_elements())
      faces.insert(element.faces().begin(), element.faces().end());
    o.nets.emplace_back(net.name(), std::move(faces));
  }
  o.board = session.m_eda_mesh_data;
  if (const QuorlitexCore::ComputationResults* results = QuorlitexCore::get_current_computation_results(session)) {
    for (const QuorlitexCore::PathResult& p : results->paths) {
      const auto* a = road_net_of_entity(session, p.first_entity);
      const auto* b = road_net_of_entity(session, p.second_entity);
      o.paths.emplace_back(std::isinf(p.path.groove_width), a ? a->name() : L"?", b ? b->name() : L"?",
                           std::lround(p.path.length * 1000));
    }
    std::sort(o.paths.begin(), o.paths.end());
  }
  return o;
}

// Copies the written job into `folder`/road and packs it there as road.tgz with tar.
QString pack_road_archive(const KestECADTest::OdbJobWriter& writer, const QString& folder) {
  const fs::path staging = fs::path(folder.toStdString()) / "staging";
  fs::create_directories(staging);
  fs::copy(KestUtil::to_path(writer.root()), staging / "road", fs::copy_options::recursive);
  const QString archive = QFileInfo(folder + "/road.tgz").absoluteFilePath();
  const QString tar = QStandardPaths::findExecutable("tar");
  if (tar.isEmpty()) return {};
  QProcess process;
  process.start(tar, {"-czf", archive, "-C", QString::fromStdString(staging.string()), "road"});
  if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
    return {};
  return archive;
}

TEST(OdbImportRoad, ArchiveToComputedPathsSavedAndReopened) {
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  KestECADTest::OdbJobWriter writer;
  KestECADTest::write_road_job(writer);
  const QString archive = pack_road_archive(writer, folder.path());
  ASSERT_FALSE(archive.isEmpty()) << "tar -czf failed";

  // Board archives among the import types: the unpacker takes the .tgz and the .tar inside it.
  ProductStart product([](StartupServices& services) {
    services.file_types = std::make_unique<QuorlitexCore::SupportedFileTypes>();
    services.file_types->extensions = {L"tgz", L"tar"};
  });
  ASSERT_NE(dynamic_cast<StandaloneLog*>(KestUtil::get_logger()), nullptr);
  Application* app = product.app;
  ASSERT_NE(app, nullptr);
  StartupServices& services = product.services;
  const QStringList& message_boxes = product.message_boxes;
  services.main_window->resize(1920, 1080);
  services.main_window->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(services.main_window.get()));
  QTest::qWait(50);
  Ui::Window& f = *app->ui();
  const auto pane = [&f] { return f.output->toPlainText(); };

  // ---- the import: no step question, the options dialog answered with "Import" ----
  struct Dialogs {
    int options = 0;
    int others = 0;
    QString layers;
    bool import_clicked = false;
  } seen;
  QTimer watch;
  watch.setInterval(20);
  QObject::connect(&watch, &QTimer::timeout, [&seen] {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (!w->isVisible()) continue;
      if (auto* options = dynamic_cast<OdbImportOptionsDialogQt*>(w)) {
        ++seen.options;
        seen.layers = options->ui().label_layers->text();
        for (QPushButton* button : options->findChildren<QPushButton*>())
          if (button->text() == "Import") {
            seen.import_clicked = true;
            button->click();
            break;
          }
        if (options->isVisible()) options->reject();
      } else if (auto* dialog = qobject_cast<QDialog*>(w);
                 dialog != nullptr && dynamic_cast<ProgressObserverQt*>(w) == nullptr) {
        // The step question (a combo box dialog) or any other question: not expected.
        ++seen.others;
        dialog->reject();
      }
    }
  });
  watch.start();
  const bool imported = app->do_reset_and_import(archive);
  watch.stop();
  ASSERT_TRUE(imported) << pane().toStdString() << message_boxes.join("|").toStdString();
  EXPECT_EQ(seen.others, 0);
  EXPECT_EQ(seen.options, 1);
  EXPECT_TRUE(seen.import_clicked);
  // Every listed layer but the dielectric counts: the component layer, both signal layers and
  // the drill layer.
  EXPECT_EQ(seen.layers, "Imported Layers: 4 / 4");
  EXPECT_TRUE(pane().contains("Session " + archive + " successfully loaded after")) << pane().toStdString();
  EXPECT_TRUE(message_boxes.empty()) << message_boxes.join("|").toStdString();

  {
    // Before the meta data are applied the geometry lives in the part meshes.
    const QuorlitexCore::Session& session = app->session().read();
    const KestGeometry::DequeMesh* slab = nullptr;
    int slabs = 0;
    bool r1 = false;
    std::string parts;
    for (const KestGeometry::KestPart& part : session.m_model.m_parts) {
      parts += part.name + ":" + std::to_string(int(part.type)) + " ";
      if (part.type == KestGeometry::KestPartType::Ecad) {
        slab = &part.mesh;
        ++slabs;
      }
    }
    // R1 places a component part (named after its package) on the top face at (30, 25).
    for (const KestGeometry::KestComponent& component : session.m_model.m_components) {
      if (component.part_index < 0 || std::size_t(component.part_index) >= session.m_model.m_parts.size()) continue;
      const KestGeometry::KestPart& part = session.m_model.m_parts[std::size_t(component.part_index)];
      const KestMath::BoundingBox& at = component.bounding_box;
      if (part.type == KestGeometry::KestPartType::EcadComponent && part.name == "RES0603" &&
          std::fabs((at.xmin + at.xmax) / 2 - 30) < 1e-6 && std::fabs((at.ymin + at.ymax) / 2 - 25) < 1e-6 &&
          std::fabs(at.zmin - 1.6) < 1e-6)
        r1 = true;
    }
    SCOPED_TRACE(parts);
    ASSERT_EQ(slabs, 1);
    EXPECT_TRUE(r1);
    KestMath::BoundingBox box;
    for (const auto& v : slab->m_vertices)
      if (!slab->is_vertex_id_deleted(v.id)) box.extend(v.position);
    EXPECT_NEAR(box.xmin, 0, kRoadTolerance);
    EXPECT_NEAR(box.xmax, 40, kRoadTolerance);
    EXPECT_NEAR(box.ymin, 0, kRoadTolerance);
    EXPECT_NEAR(box.ymax, 30, kRoadTolerance);
    EXPECT_NEAR(box.zmin, 0, kRoadTolerance);
    EXPECT_NEAR(box.zmax, 1.6, kRoadTolerance);
    // Conductive faces on both faces of the slab, and the bore of 0.3 mm at (5, 5).
    std::size_t top = 0, bottom = 0;
    for (const auto& face : slab->m_faces) {
      if (slab->is_face_id_deleted(face.id) || face.first == nullptr) continue;
      const auto* surface = slab->surface_at(face.surface);
      const int cti = face.attribute != -1 ? face.attribute : surface ? surface->attribute : -1;
      if (cti != 0) continue;
      const double z = face.first->origin->position.z;
      if (face.normal.z > 0.9 && std::fabs(z - 1.6) < kRoadTolerance) ++top;
      if (face.normal.z < -0.9 && std::fabs(z) < kRoadTolerance) ++bottom;
    }
    EXPECT_GT(top, 0u);
    EXPECT_GT(bottom, 0u);
    bool bore = false;
    for (const auto& surface : slab->m_surfaces)
      if (surface.type == KestGeometry::Cylinder && std::fabs(surface.radius - 0.15) < kRoadTolerance &&
          std::hypot(surface.origin.x - 5, surface.origin.y - 5) < kRoadTolerance)
        bore = true;
    EXPECT_TRUE(bore);
  }

  // The 3D view draws the board: a point of bare board in the middle of the frame is neither
  // background nor the colour of a copper pad.
  {
    Widget& gl = *f.openGLWidget;
    QApplication::processEvents();
    const QImage frame = gl.grabFramebuffer();
    ASSERT_FALSE(frame.isNull());
    const QMatrix4x4 vp = gl.GetCamera().GetViewProjection();
    const auto pixel = [&frame, &vp](const QVector3D& p) {
      const QVector4D clip = vp * QVector4D(p, 1.0f);
      return QPoint(int((clip.x() / clip.w() + 1) / 2 * frame.width()),
                    int((1 - clip.y() / clip.w()) / 2 * frame.height()));
    };
    const QPoint board = pixel(QVector3D(20.0f, 6.0f, 1.6f));
    const QPoint outside = pixel(QVector3D(20.0f, -20.0f, 1.6f));
    ASSERT_TRUE(frame.rect().contains(board)) << board.x() << "," << board.y();
    const QColor board_colour = frame.pixelColor(board);
    EXPECT_NE(board_colour, frame.pixelColor(0, 0)) << board_colour.name().toStdString();
    if (frame.rect().contains(outside)) EXPECT_NE(board_colour, frame.pixelColor(outside));
  }

  // ---- "Apply Meta Data": nets VCC, GND, SIG, GND; the second GND is the via's ----
  f.buttonMetaApply->click();
  ASSERT_TRUE(pane().contains("Apply Meta Data finished after")) << pane().toStdString();
  EXPECT_EQ(app->workflow_step(), 3);
  std::vector<KestElectrics::ElectricEntityId> vcc, gnd, sig;
  {
    const QuorlitexCore::Session& session = app->session().read();
    const auto& nets = session.current_domain().electric_nets_const().nets();
    std::vector<std::wstring> names;
    for (const auto& net : nets) names.push_back(net.name());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::wstring>{L"GND", L"SIG", L"VCC"}));
    int via_nets = 0;
    for (const auto& net : nets) {
      const bool via = road_net_has(session, net, RoadSpot::Top, 5, 5, 0.4) && road_net_has(session, net, RoadSpot::Bore, 5, 5, 0.15) &&
                       road_net_has(session, net, RoadSpot::Bottom, 5, 5, 0.4);
      if (via) {
        ++via_nets;
        EXPECT_EQ(net.name(), L"GND");
      }
      if (net.name() == L"VCC") EXPECT_TRUE(road_net_has(session, net, RoadSpot::Top, 12, 15, std::hypot(2, 2)));
      if (net.name() == L"GND") EXPECT_TRUE(road_net_has(session, net, RoadSpot::Top, 22, 15, std::hypot(2, 2)));
    }
    EXPECT_EQ(via_nets, 1);
  }

  // ---- nets: VCC 230 V, GND grounded, SIG free of potential; applied ----
  {
    auto w = app->session().write();
    for (KestElectrics::ElectricNet& net : w->current_domain().electric_nets().nets()) {
      if (net.name() == L"VCC") {
        net.set_kind_potential();
        net.set_rated_voltage_raw(23000);
      } else if (net.name() == L"GND") {
        net.set_kind_grounded();
      } else {
        net.set_kind_potential_free();
      }
    }
  }
  f.buttonNetsApply->click();
  ASSERT_EQ(app->workflow_step(), 4) << pane().toStdString();
  for (const auto& net : app->session().read().current_domain().electric_nets_const().nets())
    (net.name() == L"VCC" ? vcc : net.name() == L"GND" ? gnd : sig).push_back(net.id());
  ASSERT_EQ(vcc.size(), 1u);
  ASSERT_EQ(gnd.size(), 1u);

  // ---- 8.0 mm of clearance and creepage between VCC and GND; every source computed ----
  {
    auto w = app->session().write();
    QuorlitexCore::Session& session = *w;
    KestElectrics::Domain& domain = session.current_domain();
    ASSERT_FALSE(domain.configs().empty());
    KestElectrics::Config& config = domain.configs().front();
    ASSERT_FALSE(config.contexts().empty());
    // The standard context's clearance and creepage, and the board context's rules for copper
    // on the board's layers.
    ASSERT_EQ(config.contexts().size(), 2u);
    QuorlitexCore::SessionView& view = session.m_session_view;
    const QuorlitexCore::WorkflowSelection before = view.stored_selection();
    view.select_domain(domain.uid());
    view.select_config(config.uid());
    view.select_source_id(vcc[0]);
    using KestElectrics::Context;
    for (Context& context : config.contexts()) {
      view.select_context(context.uid());
      std::vector<QuorlitexCore::PairEditItem> items;
      if (context.type() == Context::Ecad) {
        items = {{Context::EcadOuter, gnd[0]}, {Context::EcadInner, gnd[0]}};
      } else {
        items = {{Context::Clearance, gnd[0]}};
        for (int index = Context::CreepageI; index <= Context::CreepageIIIb; ++index) items.push_back({index, gnd[0]});
      }
      QuorlitexCore::set_pair_requirements(session, vcc[0], items, 8.0, app->session().get_options());
    }
    // The results list the paths of the board's context, as a user who picks it sees them.
    view.set_stored_selection(before);
    view.select_context(config.contexts().back().uid());
    using KestElectrics::ComputationOptions;
    config.set_computation_options(ComputationOptions{ComputationOptions::AllSources, std::nullopt,
                                                      ComputationOptions::Clearance | ComputationOptions::Creepage});
  }
  {
    // Both kinds are asked for, between VCC and GND only.
    const QuorlitexCore::ComputationRequest request = QuorlitexCore::build_computation_request(app->session().read());
    ASSERT_EQ(request.clearance_requests.size(), 1u);
    EXPECT_EQ(request.clearance_requests[0].required, 8.0);
    EXPECT_EQ((std::set<KestElectrics::ElectricEntityId>{request.clearance_requests[0].pair.first,
                                                         request.clearance_requests[0].pair.second}),
              (std::set<KestElectrics::ElectricEntityId>{vcc[0], gnd[0]}));
    ASSERT_FALSE(request.creepage_requests.empty());
    for (const auto& r : request.creepage_requests) EXPECT_EQ(r.required, 8.0);
  }
  app->compute_slot.callback();
  ASSERT_TRUE(pane().contains("Computed creepage and clearance in ")) << pane().toStdString();
  EXPECT_EQ(f.tabWidget->currentIndex(), 3);
  {
    // One creepage path over the top face between the pad edges x = 14 and x = 20, a major
    // violation of the board's outer-layer rule. No clearance path: both pads are copper of
    // the same board, and the clearance engine leaves out every pair of primitives of one
    // board (its ECAD pair exclusion).
    const QuorlitexCore::Session& session = app->session().read();
    const QuorlitexCore::ComputationResults* results = QuorlitexCore::get_current_computation_results(session);
    ASSERT_NE(results, nullptr);
    EXPECT_EQ(results->paths.size(), 1u);
    int clearance = 0, creepage = 0;
    for (const QuorlitexCore::EvaluatedPathResult& entry : session.m_session_view.get_paths()) {
      ASSERT_NE(entry.path, nullptr);
      const QuorlitexCore::PathResult& p = *entry.path;
      const auto* a = road_net_of_entity(session, p.first_entity);
      const auto* b = road_net_of_entity(session, p.second_entity);
      ASSERT_TRUE(a && b);
      const bool is_clearance = std::isinf(p.path.groove_width);
      SCOPED_TRACE((is_clearance ? "clearance " : "creepage ") + KestUtil::wide_to_utf8(a->name()) + "-" +
                   KestUtil::wide_to_utf8(b->name()));
      EXPECT_EQ((std::set<std::wstring>{a->name(), b->name()}), (std::set<std::wstring>{L"VCC", L"GND"}));
      EXPECT_NEAR(p.path.length, 6.0, 0.05);
      EXPECT_EQ(violation_icon_name(violation_icon_code(entry.evaluation)), "violation_major");
      ASSERT_FALSE(p.path.segments.empty());
      double xmin = std::numeric_limits<double>::infinity(), xmax = -xmin;
      for (const auto& segment : p.path.segments) {
        xmin = std::min({xmin, segment.start.x, segment.end.x});
        xmax = std::max({xmax, segment.start.x, segment.end.x});
        EXPECT_NEAR(segment.start.z, 1.6, 0.01);
        EXPECT_NEAR(segment.end.z, 1.6, 0.01);
      }
      EXPECT_NEAR(xmin, 14.0, 0.05);
      EXPECT_NEAR(xmax, 20.0, 0.05);
      ++(is_clearance ? clearance : creepage);
    }
    EXPECT_EQ(clearance, 0);
    EXPECT_EQ(creepage, 1);
  }

  // ---- saved as .qxs3 and opened again: the same parts, nets, board data and paths ----
  const RoadOutcome computed = road_outcome(app->session().read());
  ASSERT_EQ(computed.paths.size(), 1u);
  const QString saved = QFileInfo(folder.path() + "/road.qxs3").absoluteFilePath();
  ASSERT_EQ(app->save_session_to(fs::path(saved.toStdString())), 0);
  ASSERT_TRUE(app->do_reset_and_import(saved)) << pane().toStdString();
  const RoadOutcome reopened = road_outcome(app->session().read());
  EXPECT_EQ(reopened.parts, computed.parts);
  EXPECT_EQ(reopened.nets, computed.nets);
  EXPECT_TRUE(reopened.board == computed.board);
  EXPECT_EQ(reopened.paths, computed.paths);
  EXPECT_TRUE(message_boxes.empty()) << message_boxes.join("|").toStdString();
}

}  // namespace
}  // namespace quorlitex
