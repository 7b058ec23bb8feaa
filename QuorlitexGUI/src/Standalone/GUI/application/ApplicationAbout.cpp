// The controller's About dialog and the debug mesh handed over for diagnosis.
#include <QCoreApplication>
#include <QDialog>
#include <QLabel>
#include <QThread>
#include <QVBoxLayout>

#include <memory>

#include "KestGeometry/src/Core/KestMesh.h"
#include "KestGeometry/src/Core/KestPart.h"
#include "KestGeometry/src/DequeMesh/DequeMesh.h"
#include "QuorlitexGUI/src/Standalone/GUI/application/Application.h"
#include "QuorlitexGUI/src/Standalone/GUI/qt/QtResources.h"
#include "foundation/deployment/UpdateCode.h"

namespace quorlitex {

namespace {

// Fills and shows the modal About dialog, and turns a mesh handed over for debugging into a
// complete model with one part and one assembly. The session format number serves both: the dialog
// prints it and the model is constructed with it. The model is built in a fixed order, because its
// component and surface lists are derived from the faces and surfaces the triangulation leaves
// behind. Only the finished model reaches debug_mesh, either at once or through the event loop of
// the controller's thread.
constexpr int kSessionFormatVersion = 80;
constexpr std::uint64_t kProductNumber = 4;
constexpr std::uint64_t kVersionNumber = 216;

// The one-part model of a debug mesh; touches nothing but the new model.
std::unique_ptr<KestGeometry::KestMesh> build_debug_model(KestGeometry::DequeMesh& mesh) {
  auto model = std::make_unique<KestGeometry::KestMesh>(kSessionFormatVersion);
  mesh.triangulate_into_mesh(*model);
  KestGeometry::KestPart& part = model->m_parts.emplace_back();
  part.name = "dummy";
  part.tag = 100;
  part.initialized = false;
  part.id = 0;
  model->set_current_state(3);
  // The component number is saved before it is overwritten: a face of component 7 ends with
  // attribute 7, component 0 and part 0.
  for (KestGeometry::kest_Face& face : model->m_faces) {
    face.attribute = face.component;
    face.component = 0;
    face.part = 0;
  }
  KestGeometry::KestAssembly assembly;
  assembly.set_index(0);
  assembly.set_root(true);
  assembly.set_name("Debug Mesh");
  assembly.add_child(0, false);
  assembly.insert_part_index(0);
  assembly.insert_component_index(0);
  model->m_assemblies.push_back(std::move(assembly));
  // front() needs at least one element, so a component is added if the triangulation made none.
  if (model->m_components.empty()) model->m_components.emplace_back();
  KestGeometry::KestComponent& component = model->m_components.front();
  component.part_index = 0;
  component.parent_assembly = 0;
  part.component_indices = {0};
  for (const KestGeometry::kest_Face& face : model->m_faces) component.related_ids.insert(face.id);
  // The part's editable mesh holds the same elements as the compact mesh (the conversion
  // keeps every element at its position), each surface mapped to itself.
  part.mesh = mesh;
  component.surface_ids.clear();
  model->m_global_surfaces.clear();
  // Position and surface index agree in both lists: three surfaces give the ids 0, 1, 2 and the
  // pairs (0,0), (0,1), (0,2). Entries left from before would shift them, hence the clearing
  // above.
  for (int s = 0; s < static_cast<int>(model->m_surfaces.size()); ++s) {
    component.surface_ids.push_back(s);
    model->m_global_surfaces.emplace_back(0, s);
  }
  // Set after the copy, which would overwrite both values; the caller's mesh keeps its own.
  part.mesh.m_state = 3;
  part.mesh.m_initialized = true;
  model->set_current_state(3);
  model->recompute_bounding_box();
  return model;
}

}  // namespace

QString Application::about_text() {
  // Printed in base 16 without prefix or padding, so a value of 255 would read FF.
  const QString code =
      QString::number(QuorlitexDeployment::compute_update_code(kProductNumber, kVersionNumber), 16).toUpper();
  return QStringLiteral("Quorlitex Viewer") + QStringLiteral(" by the Quorlitex team<br />") +
         QStringLiteral("Version 3.016 (April 16, 2025)<br />") + QStringLiteral("Session Version ") +
         QString::number(kSessionFormatVersion) + QStringLiteral("<br />") + QStringLiteral("Update Code ") + code;
}

void Application::show_about_dialog() {
  QDialog dialog(nullptr);
  auto* layout = new QVBoxLayout();
  auto* logo = new QLabel();
  logo->setPixmap(qt_resources.pixmap(QStringLiteral("logo")));
  logo->setAlignment(Qt::AlignCenter);
  auto* text = new QLabel(about_text());
  text->setObjectName(QStringLiteral("aboutText"));
  text->setAlignment(Qt::AlignCenter);
  QFont font = text->font();
  font.setPointSize(10);
  text->setFont(font);
  auto* support = new QLabel(QStringLiteral(
      "Support: <a href='https://quorlitex.example/support'>quorlitex.example/support</a><br />"
      "E-mail: <a href='mailto:support@quorlitex.example'>support@quorlitex.example</a><br />"
      "Telephone: +49 000 000000"));
  support->setTextFormat(Qt::RichText);
  support->setOpenExternalLinks(true);
  support->setAlignment(Qt::AlignCenter);
  QFont small = support->font();
  small.setPointSize(8);
  support->setFont(small);
  layout->addWidget(logo);
  layout->addSpacing(15);
  layout->addWidget(text);
  layout->addWidget(support);
  layout->setSizeConstraint(QLayout::SetFixedSize);
  // The dialog takes ownership of the layout and its labels here and deletes them when it goes out
  // of scope.
  dialog.setLayout(layout);
  dialog.setWindowTitle(QStringLiteral("Info"));
  dialog.setWindowIcon(qt_resources.icon(QStringLiteral("icon")));
  dialog.setWindowFlags(Qt::Dialog | Qt::WindowCloseButtonHint | Qt::WindowTitleHint | Qt::MSWindowsFixedSizeDialogHint);
  dialog.exec();
}

// The model is built on the caller's thread; the member changes on the GUI thread only.
void Application::load_debug_mesh(KestGeometry::DequeMesh& mesh) {
  // Shared, because the lambda below is copied when it is queued and the model must then outlive
  // this call.
  std::shared_ptr<KestGeometry::KestMesh> model = build_debug_model(mesh);
  auto install = [this, model]() mutable {
    debug_mesh = std::make_unique<KestGeometry::KestMesh>(std::move(*model));
  };
  // On another thread the call returns before debug_mesh has changed. Having the controller as
  // context drops the queued call if the controller is destroyed first.
  if (QThread::currentThread() == thread())
    install();
  else
    QMetaObject::invokeMethod(this, install, Qt::QueuedConnection);
}

}  // namespace quorlitex
