// Render geometry, panel and drawing of the virtual-net tool.

#include <QDoubleSpinBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMatrix4x4>
#include <QMenu>
#include <QOpenGLContext>
#include <QOpenGLShaderProgram>
#include <QStandardItemModel>
#include <QToolButton>
#include <QTreeView>
#include <QWidgetAction>

#include <cmath>

#include "QuorlitexCore/src/Session/ActiveSession.h"
#include "QuorlitexCore/src/Session/Session.h"
#include "QuorlitexGUI/src/Standalone/Deprecated/PathStencil.h"
#include "QuorlitexGUI/src/Standalone/GUI/log/StandaloneLog.h"
#include "QuorlitexGUI/src/Standalone/GUI/picking/Picking.h"
#include "QuorlitexGUI/src/Standalone/GUI/picking/Selection.h"
#include "QuorlitexGUI/src/Standalone/GUI/tools/HandlerGuard.h"
#include "QuorlitexGUI/src/Standalone/GUI/tools/VirtualNetManager.h"
#include "electrics/src/Domains/Domain.h"
#include "electrics/src/Entities/DomainElectricNets.h"
#include "electrics/src/Entities/ElectricNet.h"
#include "electrics/src/VirtualNets/VirtualNetMesh.h"
#include "electrics/src/VirtualNets/VirtualNetQueries.h"
#include "foundation/logging/Logger.h"
#include "foundation/math/IndexRange.h"
#include "ui_Window.h"

namespace quorlitex {

namespace {

using Vec3 = KestGeometry::Vec3;
using Float3 = VertexArrayObject::Float3;

// Narrows double coordinates to the float triples that the vertex buffers take.
Float3 f3(const Vec3& v) { return {static_cast<float>(v.x), static_cast<float>(v.y), static_cast<float>(v.z)}; }

QVector3D q3(const Vec3& v) { return QVector3D(float(v.x), float(v.y), float(v.z)); }

// Gives all three corners the same normal, which makes the triangle look flat. Positions and
// normals grow together, and BuildRenderEntry relies on that when it sizes the other attributes
// from the position count.
void add_triangle(VirtualNetGeometry& g, const Vec3& a, const Vec3& b, const Vec3& c, const Vec3& n) {
  for (const Vec3* p : {&a, &b, &c}) {
    g.positions.push_back(f3(*p));
    g.normals.push_back(f3(n));
  }
}

// Points are stored as consecutive pairs, as GL_LINES reads them, so both ends must be pushed
// together.
void add_segment(VirtualNetGeometry& g, const Vec3& a, const Vec3& b) {
  g.lines.push_back(f3(a));
  g.lines.push_back(f3(b));
}

}  // namespace

// Returns the face's own normal when smoothing is off, the face is planar or there is no surface
// data. A cylinder gets an exact radial normal, and other surfaces get a mean over the
// neighbouring faces of the same surface.
Vec3 smooth_vertex_normal(const KestGeometry::kest_Vertex& v, const KestGeometry::kest_Face& f,
                          const KestGeometry::BrepSurfaceData* s, bool smooth) {
  if (!smooth || f.type == KestGeometry::Plane || !s) return f.normal;
  if (f.type == KestGeometry::Cylinder) {
    // Projects the vertex onto the axis, which needs an axis of unit length. With the axis along z
    // through the origin and a vertex at (2, 0, 5), h is 5 and the foot is (0, 0, 5). A reversed
    // surface then gives (1, 0, 0), away from the axis, and otherwise the result is (-1, 0, 0).
    const double h = Vec3::dot(v.position - s->origin, s->axis);
    const Vec3 foot = s->origin + s->axis * h;
    return s->reversed ? (v.position - foot).normalized_or_zero() : (foot - v.position).normalized_or_zero();
  }
  Vec3 sum;
  const KestGeometry::kest_Halfedge* start = v.halfedge;
  const KestGeometry::kest_Halfedge* h = start;
  int guard = 0;
  // Circles the vertex: the twin runs back into it and the twin's next leaves it again. The walk
  // ends on return to the start, at a half-edge with no twin, or after 10000 steps, so a damaged
  // mesh whose links never lead back to the start cannot hang it.
  while (h && guard++ < 10000) {
    // Faces of other surfaces are left out, so the shading keeps a sharp crease where two surfaces
    // meet.
    if (h->face && h->face->surface == f.surface) sum += h->face->normal;
    h = h->twin ? h->twin->next : nullptr;
    if (h == start) break;
  }
  // If no face matched or the normals cancel out, the result is the zero vector.
  return sum.normalized_or_zero();
}

// Works on plain memory without any GL call, so it can run before a context exists. A Point yields
// empty geometry, because the draw methods show points with a marker mesh instead.
VirtualNetGeometry build_virtual_net_geometry(const KestElectrics::ElectricNetVirtualNet& net, bool smooth) {
  using T = KestElectrics::VirtualNetType;
  VirtualNetGeometry g;
  auto from_triangles = [&] {
    for (const auto& t : net.triangles) {
      // A triangle with an index outside the point list is dropped whole, so the vertex count
      // stays a multiple of three.
      if (!KestUtil::in_range(t[0], net.points.size()) || !KestUtil::in_range(t[1], net.points.size()) ||
          !KestUtil::in_range(t[2], net.points.size()))
        continue;
      const Vec3& a = net.points[static_cast<std::size_t>(t[0])];
      const Vec3& b = net.points[static_cast<std::size_t>(t[1])];
      const Vec3& c = net.points[static_cast<std::size_t>(t[2])];
      // The normal follows the winding: (0,0,0), (1,0,0), (0,1,0) gives (0,0,1). A triangle with
      // no area gets a zero normal.
      add_triangle(g, a, b, c, Vec3::cross(b - a, c - a).normalized_or_zero());
    }
  };
  auto surface_edges = [&] {
    const KestElectrics::VirtualNetMesh& mesh = net.mesh();
    for (const KestGeometry::kest_Halfedge& h : mesh.halfedges) {
      // Each edge is stored as two half-edges, and the one with the lower id speaks for both: of a
      // pair 4 and 9, 4 is handled and 9 skipped. Half-edges without a twin or an end vertex give
      // no line.
      if (!h.twin || h.twin->id < h.id || !h.origin || !h.twin->origin) continue;
      const int s1 = h.face ? h.face->surface : -1;
      const int s2 = h.twin->face ? h.twin->face->surface : -1;
      // Draws an edge only where the surface number changes, which hides the triangulation inside
      // a surface. A missing face counts as -1, so an edge between a numbered surface and no face
      // is drawn too.
      if (s1 != s2) add_segment(g, h.origin->position, h.twin->origin->position);
    }
  };
  // A plane is drawn as a thin slab: the polygon, a copy of it shifted by d, and walls between the
  // two.
  if (net.type == T::Plane) {
    const auto& c = net.polygon;
    const std::size_t m = c.size();
    const Vec3 n = net.direction;
    const Vec3 d = n * kVirtualNetSlab;
    for (std::size_t j = 0; j < m; ++j) {
      // Pairs each corner with the one before it, and corner 0 with the last. Four corners give
      // the edges 3-0, 0-1, 1-2 and 2-3.
      const Vec3& p = c[j == 0 ? m - 1 : j - 1];
      const Vec3& q = c[j];
      // Points out of the slab when the polygon runs counter-clockwise as seen from the tip of n.
      // An edge along (1,0,0) with n = (0,0,1) gives (0,-1,0), while the inside lies towards +y.
      // The winding of the two wall triangles agrees with this normal.
      const Vec3 wall = Vec3::cross(q - p, n).normalized_or_zero();
      add_triangle(g, p, q, q + d, wall);
      add_triangle(g, p, q + d, p + d, wall);
    }
    // The base is a fan around corner 0 with the last two corners swapped, so its winding faces
    // -n; a square gives (0,2,1) and (0,3,2). The top below keeps the normal order and faces n.
    // Fewer than three corners give no caps.
    for (std::size_t j = 2; j < m; ++j) add_triangle(g, c[0], c[j], c[j - 1], -n);
    if (m >= 3)
      for (std::size_t j = 2; j < m; ++j) add_triangle(g, c[0] + d, c[j - 1] + d, c[j] + d, n);
    // Adds a base edge, an upright and a top edge for each corner, so four corners give the 12
    // edges of a box.
    for (std::size_t j = 0; j < m; ++j) {
      const Vec3& p = c[j == 0 ? m - 1 : j - 1];
      const Vec3& q = c[j];
      add_segment(g, p, q);
      add_segment(g, q, q + d);
      add_segment(g, q + d, p + d);
    }
  } else if (net.type == T::SurfaceCover) {
    from_triangles();
    surface_edges();
  } else if (net.type == T::Object) {
    const KestElectrics::VirtualNetMesh& mesh = net.mesh();
    // The mesh faces are preferred because they lead to the surface data and neighbours needed for
    // smooth normals. Without faces, the plain triangle list is used with flat normals.
    if (!mesh.faces.empty()) {
      for (const KestGeometry::kest_Face& f : mesh.faces) {
        const KestGeometry::kest_Halfedge* h = f.halfedge;
        // Reads the first three half-edges as the corners, so a face is taken to be a triangle.
        // One with a broken chain is skipped.
        if (!h || !h->next || !h->next->next) continue;
        // A surface number outside the list gives a null pointer, for which smooth_vertex_normal
        // falls back to the flat face normal.
        const KestGeometry::BrepSurfaceData* s =
            KestUtil::in_range(f.surface, mesh.surfaces.size()) ? &mesh.surfaces[static_cast<std::size_t>(f.surface)] : nullptr;
        const KestGeometry::kest_Halfedge* corners[3] = {h, h->next, h->next->next};
        for (const KestGeometry::kest_Halfedge* e : corners) {
          if (!e->origin) continue;
          g.positions.push_back(f3(e->origin->position));
          g.normals.push_back(f3(smooth_vertex_normal(*e->origin, f, s, smooth)));
        }
      }
    } else {
      from_triangles();
    }
    surface_edges();
  }
  return g;
}

// ---- render entries ----

void VirtualNetManager::check_gl() {
  // The check runs only if the current logger is a StandaloneLog; with another logger the cast
  // gives null and nothing happens.
  if (auto* log = dynamic_cast<StandaloneLog*>(KestUtil::get_logger())) log->check_gl_error(__FILE__, __LINE__);
}

void VirtualNetManager::InitializeGL() {
  if (!QOpenGLContext::currentContext()) return;
  initializeOpenGLFunctions();
  // Must be set before the rebuild, because BuildRenderEntry uploads nothing while it is false.
  gl_ready = true;
  RebuildRenderData();
}

void VirtualNetManager::ReleaseGL() {
  // The entries are moved to a local list first, so the member is already empty while the buffers
  // are being released. The clear is needed because a moved-from container is not guaranteed to be
  // empty.
  std::deque<VirtualNetRenderEntry> old = std::move(entries);
  entries.clear();
  while (!old.empty()) {
    old.back().triangles.release();
    old.back().lines.release();
    old.pop_back();
  }
}

void VirtualNetManager::RebuildRenderData() {
  ReleaseGL();
  // Entry 0 is reserved for the record being edited, and DrawScene reads it through front(). It
  // must be added before the entries of the nets, even when it stays blank.
  entries.emplace_back();
  using T = KestElectrics::VirtualNetType;
  // The preview is built in sub-mode 3 only. Its net index of -1 matches no real net, so the loops
  // that draw the nets pass over it.
  if (record.type != T::Point && sub_mode == 3) BuildRenderEntry(entries.front(), record, -1);
  if (hooks.session) {
    const auto& nets = hooks.session->read().current_domain().electric_nets_const().nets();
    for (std::size_t i = 0; i < nets.size(); ++i) {
      for (const auto& vn : nets[i].virtual_net_list()) {
        // Points need no buffers, since the draw methods place a marker for them. Each other
        // virtual net gets its own entry, tagged with the position of its electric net in the
        // list, so one net may own several entries.
        if (vn.type == T::Point) continue;
        entries.emplace_back();
        BuildRenderEntry(entries.back(), vn, static_cast<int>(i));
      }
    }
  }
  dirty = false;
}

void VirtualNetManager::BuildRenderEntry(VirtualNetRenderEntry& entry, const KestElectrics::ElectricNetVirtualNet& net,
                                         int net_index) {
  // The buffer calls below act on the current context, so it has to be made current first.
  if (hooks.make_current) hooks.make_current();
  entry.net_index = net_index;
  entry.triangles.release();
  const VirtualNetGeometry g = build_virtual_net_geometry(net, hooks.smooth_shading && hooks.smooth_shading());
  // Without GL the entry keeps its net index but has no buffers, and the draw methods skip it.
  // InitializeGL rebuilds everything once a context is there.
  if (!gl_ready) return;
  const std::size_t n = g.positions.size();
  entry.triangles.Initialize(this);
  entry.triangles.AddVec3Attribute(0, g.positions, GL_STATIC_DRAW);
  entry.triangles.AddVec3Attribute(1, g.normals, GL_STATIC_DRAW);
  // Attributes 3 to 6 hold the same value for every vertex, but still need one element for each. A
  // four-cornered plane has 8 wall and 4 cap triangles, so n is 36 and each of these arrays has 36
  // elements.
  entry.triangles.AddVec3Attribute(3, std::vector<Float3>(n, Float3{0, 0, 0}), GL_STATIC_DRAW);
  entry.triangles.AddIntAttribute(4, std::vector<std::int32_t>(n, -1), GL_STATIC_DRAW);
  entry.triangles.AddIntAttribute(5, std::vector<std::int32_t>(n, 0), GL_STATIC_DRAW);
  entry.triangles.AddIntAttribute(6, std::vector<std::int32_t>(n, -1), GL_STATIC_DRAW);
  check_gl();
  // Old lines are released even if the new geometry has none, so that an entry cannot keep showing
  // stale edges.
  entry.lines.release();
  if (!g.lines.empty()) {
    entry.lines.Initialize(this);
    entry.lines.AddVec3Attribute(0, g.lines, GL_STATIC_DRAW);
  }
  check_gl();
}

// ---- panel ----

void VirtualNetManager::OnTypeTriggered(QAction* action) {
  if (!type_menu) return;
  // The menu's actions are not in an exclusive group, so the others are unchecked by hand. A null
  // action unchecks them all and leaves the button's icon as it was.
  for (QAction* a : type_menu->actions()) a->setChecked(a == action);
  if (action && form) form->virtual_net_type->setIcon(action->icon());
}

void VirtualNetManager::BuildPanel() {
  // Without a form none of the panel widgets are created, so other panel methods test their
  // pointers before use.
  if (!form) return;
  Ui::Window& f = *form;
  auto icon = [this](const char* name) { return hooks.icon ? hooks.icon(QString::fromLatin1(name)) : QIcon(); };
  QObject::connect(f.virtual_net_apply, &QToolButton::clicked, [this](bool) { run_tool_handler([&] { Apply(); }); });
  QObject::connect(f.virtual_net_cancel, &QToolButton::clicked, [this](bool) { run_tool_handler([&] { Cancel(); }); });
  QObject::connect(f.virtual_net_face, &QToolButton::clicked, [this](bool) {
    run_tool_handler([&] {
      // Pressing the button again leaves sub-mode 1 for 3, in which the preview is built; from any
      // other mode it enters 1.
      sub_mode = sub_mode == 1 ? 3 : 1;
      UpdatePreview();
      UpdatePanel();
    });
  });
  // Neither this menu nor surface_menu has a parent, and QToolButton::setMenu does not take
  // ownership.
  type_menu = new QMenu;
  static const char* const texts[] = {"Point", "Plane", "Surface Cover", "Test Finger (EN61032)"};
  static const char* const icons[] = {"virtual_net_point", "virtual_net_plane", "virtual_net_surface", "virtual_net_testfinger"};
  for (int k = 0; k < 4; ++k) {
    QAction* a = type_menu->addAction(icon(icons[k]), QString::fromLatin1(texts[k]));
    a->setCheckable(true);
    // Kinds count from 1 while the arrays count from 0: "Point" calls SetKind(1) and the test
    // finger SetKind(4). k is captured by value because the loop variable is gone when the slot
    // runs.
    QObject::connect(a, &QAction::triggered, [this, k](bool) { run_tool_handler([&] { SetKind(k + 1); }); });
  }
  f.virtual_net_type->setMenu(type_menu);
  f.virtual_net_type->setPopupMode(QToolButton::InstantPopup);
  f.virtual_net_type->setIcon(type_menu->actions().front()->icon());
  // The button also emits triggered for actions of its menu, so one choice reaches both SetKind
  // and OnTypeTriggered, which updates the check mark and icon.
  QObject::connect(f.virtual_net_type, &QToolButton::triggered,
                   [this](QAction* a) { run_tool_handler([&] { OnTypeTriggered(a); }); });
  // Offset editor.
  offset_box = new QDoubleSpinBox;
  // Range and value are set before valueChanged is connected, so the setup cannot write to the
  // record or start a preview.
  offset_box->setRange(0, 100);
  offset_box->setSingleStep(1);
  offset_box->setDecimals(2);
  offset_box->setValue(0);
  auto* holder = new QWidget;
  auto* row = new QHBoxLayout(holder);
  row->addWidget(offset_box);
  row->addWidget(new QLabel(QStringLiteral("mm")));
  auto* offset_action = new QWidgetAction(hooks.main_window);
  // The action takes ownership of the holder, and with it of the spin box; the action itself
  // belongs to the main window.
  offset_action->setDefaultWidget(holder);
  f.virtual_net_offset->addAction(offset_action);
  f.virtual_net_offset->setPopupMode(QToolButton::InstantPopup);
  QObject::connect(offset_box, qOverload<double>(&QDoubleSpinBox::valueChanged), [this](double v) {
    run_tool_handler([&] {
      record.offset = v;
      using T = KestElectrics::VirtualNetType;
      // For the other types a new offset is stored and the panel refreshed, but the preview is not
      // updated from here.
      if (record.type == T::Plane || record.type == T::Object) UpdatePreview();
      UpdatePanel();
    });
  });
  QObject::connect(f.virtual_net_boundary, &QToolButton::clicked, [this](bool) {
    run_tool_handler([&] {
      // Works like the face button, but switches between sub-modes 2 and 3.
      sub_mode = sub_mode == 2 ? 3 : 2;
      UpdatePreview();
      UpdatePanel();
    });
  });
  // Boundary surface list.
  surface_view = new QTreeView;
  surface_model = new QStandardItemModel(0, 2, surface_view);
  surface_view->setModel(surface_model);
  surface_view->header()->hide();
  surface_view->setSelectionMode(QAbstractItemView::ExtendedSelection);
  surface_view->setUniformRowHeights(true);
  surface_view->setIndentation(5);
  surface_view->header()->setStretchLastSection(false);
  surface_model->setHorizontalHeaderLabels({QStringLiteral("Name"), QStringLiteral("Delete")});
  surface_view->header()->setSectionResizeMode(0, QHeaderView::Stretch);
  surface_view->header()->resizeSection(1, 30);
  surface_view->header()->setSectionResizeMode(1, QHeaderView::Fixed);
  // Has to come after setModel, which gives the view a new selection model; a connection to the
  // earlier one would not see these changes.
  QObject::connect(surface_view->selectionModel(), &QItemSelectionModel::selectionChanged,
                   [this](const QItemSelection&, const QItemSelection&) { run_tool_handler([&] { SelectListedSurfaces(); }); });
  auto* list_holder = new QWidget;
  auto* list_row = new QHBoxLayout(list_holder);
  list_row->addWidget(surface_view);
  auto* list_action = new QWidgetAction(hooks.main_window);
  list_action->setDefaultWidget(list_holder);
  surface_menu = new QMenu;
  surface_menu->addAction(list_action);
  f.virtual_net_boundary_list->setMenu(surface_menu);
  f.virtual_net_boundary_list->setPopupMode(QToolButton::InstantPopup);
  // Opening the list sends its selected surfaces to the picking again, and closing it refreshes
  // the preview.
  QObject::connect(surface_menu, &QMenu::aboutToShow, [this] { run_tool_handler([&] { SelectListedSurfaces(); }); });
  QObject::connect(surface_menu, &QMenu::aboutToHide, [this] { run_tool_handler([&] { UpdatePreview(); }); });
  // If a context is already current, the GL functions are resolved here, so uploads can work
  // without waiting for InitializeGL.
  if (QOpenGLContext::currentContext()) {
    initializeOpenGLFunctions();
    gl_ready = true;
  }
  // Provides the reserved front entry until the first rebuild replaces the list.
  entries.emplace_back();
}

void VirtualNetManager::RebuildSurfaceList() {
  if (!surface_view || !surface_model) return;
  QItemSelectionModel* selection = surface_view->selectionModel();
  // Silences the view, selection, header and model while the rows are replaced; otherwise clearing
  // and restoring the selection would call SelectListedSurfaces halfway through. The earlier
  // states are kept so that an outer block survives the restore at the end.
  const bool b1 = surface_view->blockSignals(true), b2 = selection->blockSignals(true),
             b3 = surface_view->header()->blockSignals(true), b4 = surface_model->blockSignals(true);
  std::set<int> kept;
  // Remembers the selection by surface number, because row numbers shift when a surface is
  // removed.
  for (const QModelIndex& i : selection->selectedRows(0)) kept.insert(i.data(Qt::UserRole + 1).toInt());
  surface_model->removeRows(0, surface_model->rowCount());
  for (int s : record.boundary_surfaces) {
    auto* name = new QStandardItem(QStringLiteral("Surface ") + QString::number(s));
    name->setEditable(false);
    name->setData(s, Qt::UserRole + 1);
    auto* del = new QStandardItem(QString());
    del->setEditable(false);
    del->setData(s, Qt::UserRole + 1);
    surface_model->appendRow({name, del});
    auto* button = new QToolButton;
    button->setText(QStringLiteral("-"));
    button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    button->setMinimumSize(20, 20);
    button->setMaximumSize(20, 20);
    button->setFocusPolicy(Qt::StrongFocus);
    // The button captures the surface number, not its row, so it still removes the right surface
    // after other rows have gone.
    QObject::connect(button, &QToolButton::clicked, [this, s](bool) {
      run_tool_handler([&] {
        record.boundary_surfaces.erase(s);
        RebuildSurfaceList();
        // Needed explicitly, because the rebuild blocks the selection signal that would normally
        // trigger it.
        SelectListedSurfaces();
      });
    });
    surface_view->setIndexWidget(surface_model->index(surface_model->rowCount() - 1, 1), button);
  }
  QModelIndex single;
  for (int r = 0; r < surface_model->rowCount(); ++r) {
    const QModelIndex i = surface_model->index(r, 0);
    if (!kept.count(i.data(Qt::UserRole + 1).toInt())) continue;
    selection->select(i, QItemSelectionModel::Select | QItemSelectionModel::Rows);
    single = i;
  }
  // kept holds the selection from before the rebuild. If it was {3, 7} and 7 is gone, row 3 is
  // selected again but the current index is not set, as the size is still 2. If the single
  // selected surface was removed, neither branch runs. NoUpdate moves the current index without
  // changing the selection.
  if (kept.size() == 1 && single.isValid())
    selection->setCurrentIndex(single, QItemSelectionModel::NoUpdate);
  else if (kept.empty())
    selection->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
  surface_view->blockSignals(b1);
  selection->blockSignals(b2);
  surface_view->header()->blockSignals(b3);
  surface_model->blockSignals(b4);
  // The view missed the row changes while the model was silent, so it is told to lay itself out
  // afresh. This must follow the unblocking, or the signal would be swallowed as well.
  Q_EMIT surface_model->layoutChanged();
}

void VirtualNetManager::SelectListedSurfaces() {
  if (!surface_view) return;
  std::set<int> ids;
  for (const QModelIndex& i : surface_view->selectionModel()->selectedRows(0)) ids.insert(i.data(Qt::UserRole + 1).toInt());
  // Selected rows become the surface selection of the picking; with no row selected the preview is
  // refreshed instead.
  if (!ids.empty()) {
    if (hooks.picking) hooks.picking->SetSelection(SelectionMode::Surface, ids, 2);
  } else {
    UpdatePreview();
  }
}

// ---- drawing ----

bool VirtualNetManager::shows_virtual_nets(int net) const {
  if (!hooks.session) return false;
  const auto& session = hooks.session->read();
  const auto& nets = session.current_domain().electric_nets_const().nets();
  // The range test comes first because it guards the index. A true result also means that the net
  // has at least one virtual net, which DrawLines and DrawHighlight rely on when they call
  // front().
  if (!KestUtil::in_range(net, nets.size()) || !nets[static_cast<std::size_t>(net)].has_virtual_nets()) return false;
  return session.m_session_view.get_visibility_state().is_virtual_net_visible(net);
}

bool VirtualNetManager::selected_net(int net) const {
  // The mode is tested because the selected numbers mean net indices only in ElectricNet mode; in
  // Surface mode, a surface 3 would otherwise mark net 3 as selected.
  return hooks.picking && hooks.picking->IsMode(SelectionMode::ElectricNet) && hooks.picking->GetSelected().count(net) != 0;
}

int VirtualNetManager::colour_state(int net) const {
  // The order sets the priority: a net that is both selected and highlighted gets 2, not 4.
  if (selected_net(net)) return 2;
  if (hooks.picking && hooks.picking->IsHighlighted(net)) return 4;
  if (hooks.picking && hooks.picking->IsTargetHighlighted(net)) return 6;
  return 1;
}

void VirtualNetManager::set_uniforms(QOpenGLShaderProgram& program, int state, int index, int stencil) {
  // Uniforms keep their values between draws, so all five are written together and nothing is left
  // over from the previous object.
  program.setUniformValue("virtual_net_state", state);
  program.setUniformValue("useColors", 0);
  program.setUniformValue("virtual_net_index", index);
  program.setUniformValue("globalBrepOffset", 0);
  program.setUniformValue("stencilComponent", stencil);
}

void VirtualNetManager::draw_marker(QOpenGLShaderProgram& program, const Vec3& at, bool lines) {
  QMatrix4x4 model;
  // The scale is applied to the mesh before the translation, so the marker shrinks around its own
  // centre and its position is unaffected. The model matrix stays set afterwards, so callers must
  // restore the identity before drawing buffers.
  model.translate(q3(at));
  model.scale(0.4f);
  program.setUniformValue("model", model);
  if (hooks.picking) hooks.picking->DrawMarkerMesh(lines);
}

void VirtualNetManager::DrawScene(QOpenGLShaderProgram& program, int pass) {
  if (!gl_ready) return;
  // Rebuilding waits until the next draw, so several changes in between cost one rebuild.
  if (dirty) RebuildRenderData();
  using T = KestElectrics::VirtualNetType;
  // While a record is being edited, just its marker or preview is drawn, whatever the pass, and
  // the nets are left out. With no face chosen (-1) nothing appears.
  if (sub_mode != 0) {
    if (record.face == -1) return;
    const bool marker = sub_mode == 1 || record.type == T::Point;
    if (marker) {
      set_uniforms(program, 2, -1, 0);
      draw_marker(program, sub_mode == 1 ? record.origin : KestElectrics::point_position(record), false);
    }
    // Entry 0 has triangles only if it was built in sub-mode 3, so the buffers are checked before
    // use.
    if (record.type != T::Point && (sub_mode == 2 || sub_mode == 3) && !entries.empty() &&
        entries.front().triangles.HasBuffers() && entries.front().triangles.GetVertexCount() > 0) {
      program.setUniformValue("model", QMatrix4x4());
      set_uniforms(program, 2, -1, 0);
      glBindVertexArray(entries.front().triangles.GetName());
      glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(entries.front().triangles.GetVertexCount()));
      glBindVertexArray(0);
    }
    check_gl();
    return;
  }
  if (!hooks.session) return;
  const auto& session = hooks.session->read();
  const auto& state = session.m_session_view.get_visibility_state();
  const auto& nets = session.current_domain().electric_nets_const().nets();
  for (std::size_t i = 0; i < nets.size(); ++i) {
    const int n = static_cast<int>(i);
    if (!shows_virtual_nets(n)) continue;
    const bool transparent = state.is_virtual_net_transparent(n);
    // Pass 0 takes the opaque nets and pass 2 the transparent ones; any other pass value draws
    // both.
    if ((pass == 0 && transparent) || (pass == 2 && !transparent)) continue;
    const int stencil = hooks.stencil && hooks.stencil->IsStencilComponent(n) ? 1 : 0;
    set_uniforms(program, colour_state(n), n, stencil);
    for (const auto& vn : nets[i].virtual_net_list())
      if (vn.type == T::Point) draw_marker(program, KestElectrics::point_position(vn), false);
    // The vertices are stored in their final position, so the matrix a marker may have left behind
    // is reset to the identity.
    program.setUniformValue("model", QMatrix4x4());
    for (const VirtualNetRenderEntry& e : entries) {
      if (e.net_index != n || !e.triangles.HasBuffers()) continue;
      glBindVertexArray(e.triangles.GetName());
      glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(e.triangles.GetVertexCount()));
    }
    glBindVertexArray(0);
  }
  check_gl();
}

void VirtualNetManager::DrawLines(QOpenGLShaderProgram& program) {
  if (sub_mode != 0 || !gl_ready || !hooks.session) return;
  const auto& nets = hooks.session->read().current_domain().electric_nets_const().nets();
  for (std::size_t i = 0; i < nets.size(); ++i) {
    const int n = static_cast<int>(i);
    if (!shows_virtual_nets(n)) continue;
    program.setUniformValue("stencilComponent", hooks.stencil && hooks.stencil->IsStencilComponent(n) ? 1 : 0);
    program.setUniformValue("useColors", 0);
    // The first virtual net decides for the whole net: if it is a Point, a marker is drawn in line
    // form and the net's entries are skipped.
    const auto& first = nets[i].virtual_net_list().front();
    if (first.type == KestElectrics::VirtualNetType::Point) {
      draw_marker(program, KestElectrics::point_position(first), true);
      continue;
    }
    program.setUniformValue("model", QMatrix4x4());
    for (const VirtualNetRenderEntry& e : entries) {
      if (e.net_index != n || !e.lines.HasBuffers() || e.lines.GetVertexCount() == 0) continue;
      glBindVertexArray(e.lines.GetName());
      glDrawArrays(GL_LINES, 0, static_cast<GLsizei>(e.lines.GetVertexCount()));
    }
    glBindVertexArray(0);
  }
  check_gl();
}

void VirtualNetManager::DrawHighlight(QOpenGLShaderProgram& program, bool outline) {
  if (sub_mode != 0 || !gl_ready || !hooks.session) return;
  const auto& nets = hooks.session->read().current_domain().electric_nets_const().nets();
  for (std::size_t i = 0; i < nets.size(); ++i) {
    const int n = static_cast<int>(i);
    // Goes over the same nets as DrawLines but keeps the selected ones only, so outside
    // ElectricNet mode nothing is drawn.
    if (!shows_virtual_nets(n) || !selected_net(n)) continue;
    program.setUniformValue("stencilComponent", 0);
    const auto& first = nets[i].virtual_net_list().front();
    if (first.type == KestElectrics::VirtualNetType::Point) {
      draw_marker(program, KestElectrics::point_position(first), outline);
      continue;
    }
    program.setUniformValue("model", QMatrix4x4());
    for (const VirtualNetRenderEntry& e : entries) {
      if (e.net_index != n) continue;
      // One loop serves both looks: the edges for an outline, the filled triangles otherwise.
      // Entries without the chosen buffer are skipped.
      const VertexArrayObject& a = outline ? e.lines : e.triangles;
      if (!a.HasBuffers() || a.GetVertexCount() == 0) continue;
      glBindVertexArray(a.GetName());
      glDrawArrays(outline ? GL_LINES : GL_TRIANGLES, 0, static_cast<GLsizei>(a.GetVertexCount()));
    }
    glBindVertexArray(0);
  }
  check_gl();
}

bool VirtualNetManager::NeedsHighlight() const {
  if (sub_mode != 0 || !hooks.session) return false;
  // A quick test that looks at neither visibility nor selection, so DrawHighlight may still draw
  // nothing after a true result.
  for (const auto& net : hooks.session->read().current_domain().electric_nets_const().nets())
    if (net.has_virtual_nets()) return true;
  return false;
}

}  // namespace quorlitex
