/*
 * Loads a fixed set of icons and pixmaps from the compiled resources into two maps and hands them
 * out by name. make_qt_resources builds the implementation, whose constructor first registers the
 * resources and then fills both maps; after that they are only read. Since pixmaps are made there,
 * a QGuiApplication must exist before the call.
 */
#include "QuorlitexGUI/src/Standalone/GUI/qt/QtResources.h"

#include <QIcon>
#include <QPixmap>
#include <QString>

#include <map>

// The images, style sheets and font of this library (qt_add_resources target "quorlitex_gui").
static void init_gui_resources() { Q_INIT_RESOURCE(quorlitex_gui); }

namespace quorlitex {

namespace {

// Each name is both the lookup key and, except for part_screw, the file name under :/Images/. The
// entry "empty" must stay, as icon falls back on it.
constexpr const char* icon_names[] = {
    "violation_galop", "violation_galop_uncomputed", "violation_major",
    "violation_major_uncomputed", "violation_minor", "violation_minor_uncomputed",
    "violation_no_requirements", "violation_no_requirements_uncomputed", "violation_ok",
    "violation_ok_uncomputed", "violation_taggalop", "violation_taggalop_uncomputed",
    "violation_tagmajor", "violation_tagmajor_uncomputed", "violation_tagminor",
    "violation_tagminor_uncomputed", "violation_tagok", "violation_tagok_uncomputed",
    "violation_uncomputed", "empty", "icon", "clipboard", "arrow_up", "arrow_down", "arrow_left",
    "arrow_right", "arrow_left_white", "arrow_right_white", "menu_more", "small_dot_green",
    "small_dot_red", "small_empty", "context_conductive", "context_content", "context_cti",
    "context_disjoin", "context_expandconvex", "context_expandplanar", "context_maxvoltage",
    "context_merge", "context_minvoltage", "context_nettype", "context_parttype",
    "context_ratedvoltage", "context_rejoin", "context_split", "context_trash",
    "context_voltage", "distance_edge", "distance_line", "feedback_positive",
    "feedback_constructive", "button_add", "button_edit", "button_edit_all", "button_ok",
    "button_redo", "button_reload", "button_remove", "button_trash", "button_undo",
    "selection_assembly", "selection_component", "selection_net", "selection_part",
    "selection_surface", "display_shaded", "display_mixed", "display_wireframe",
    "display_computational", "display_colors", "display_original_colors", "camera_cad",
    "camera_free", "camera_info", "camera_orthographic", "camera_perspective", "camera_touchpad",
    "visibility_excluded", "visibility_hidden", "visibility_invert", "visibility_opaque",
    "visibility_shown", "visibility_showonly", "visibility_transparent", "part_convex",
    "part_default", "part_ecad", "part_ecad_component", "part_rivet", "part_screw",
    "part_spring", "surface_cone", "surface_cylinder", "surface_freeform", "surface_plane",
    "surface_sphere", "surface_torus", "pcc_missing", "pcc_overlap", "pcc_questionable",
    "voltage_ac", "voltage_dc", "voltage_nr", "voltage_grounded", "voltage_groups",
    "voltage_none", "voltage_potential", "voltage_potential_floating", "voltage_permanent",
    "voltage_permanent_floating", "voltage_potentialfree", "voltage_touchable", "galop_tag",
    "target_commented", "hint_set_tagmajor", "hint_set_tagok", "hint_set_tagunknown",
    "virtual_net_point", "virtual_net_plane", "virtual_net_set", "virtual_net_surface",
    "virtual_net_testfinger", "check", "coordinate_axis", "coordinate_rotate",
    "coordinate_snapping", "insert_after", "insert_before", "distance", "screenshot",
    "menu_about", "menu_altitude", "menu_documentation", "menu_feedback", "menu_load",
    "menu_news", "menu_replace", "menu_recent", "menu_save", "menu_standardtable", "metaimport",
    "macro_mode", "tab_edit", "docu_alignment", "docu_column_2", "docu_column_3",
    "docu_column_4", "docu_column_5", "docu_move", "loading1", "loading2", "loading3",
    "loading4", "loading5", "loading6", "loading7", "loading8", "loading9", "loading10",
    "loading11", "loading12"};

// A separate table: a name listed only here, such as info16 or logo, gives the empty image when
// asked for as an icon.
constexpr const char* pixmap_names[] = {
    "empty", "loading1", "loading2", "loading3", "loading4", "loading5", "loading6",
    "loading7", "loading8", "loading9", "loading10", "loading11", "loading12", "logo",
    "galop_tag", "visibility_pin", "visibility_transparent", "visibility_shown",
    "voltage_potential", "voltage_potential_floating", "voltage_permanent",
    "voltage_permanent_floating", "info16"};

// The counts must be changed together with the tables, so an entry lost or added by accident stops
// the build.
static_assert(std::size(icon_names) == 162);
static_assert(std::size(pixmap_names) == 23);

// For example, "empty" becomes ":/Images/empty.png".
QString image_path(const QString& name) { return ":/Images/" + name + ".png"; }

class QtResourcesImpl final : public QtResources {
 public:
  QtResourcesImpl() {
    // Must come before the loops, since paths under :/Images/ do not resolve until the resources
    // are registered.
    register_gui_resources();
    for (const char* n : icon_names) {
      const QString name = QString::fromLatin1(n);
      // part_screw shows the same image as voltage_potentialfree.
      const QString file = name == "part_screw" ? image_path("voltage_potentialfree")
                                                : image_path(name);
      icons.emplace(name, QIcon(file));
    }
    for (const char* n : pixmap_names) {
      const QString name = QString::fromLatin1(n);
      // An image that cannot be loaded stays in the map as a null pixmap; the empty image replaces
      // unknown names only.
      QPixmap image;
      if (name == "info16") {
        // Qt reads this vector image through its SVG image format plugin, and without that the
        // pixmap is null.
        image = QPixmap(":/Images/info.svg");
      } else if (name.startsWith("loading")) {
        // Fits the frame into 128 by 128 without distorting it: 256 by 128 would become 128 by 64.
        image = QPixmap(image_path(name))
                    .scaled(128, 128, Qt::KeepAspectRatio, Qt::SmoothTransformation);
      } else {
        image = QPixmap(image_path(name));
      }
      pixmaps.emplace(name, std::move(image));
    }
  }

  const QIcon& icon(const QString& name) const override {
    auto it = icons.find(name);
    // at throws std::out_of_range if even "empty" is not in the map, which the table above
    // prevents.
    return it != icons.end() ? it->second : icons.at("empty");
  }
  const QPixmap& pixmap(const QString& name) const override {
    auto it = pixmaps.find(name);
    return it != pixmaps.end() ? it->second : pixmaps.at("empty");
  }

 private:
  // A std::map keeps its elements in place and nothing changes the maps after the constructor, so
  // the references handed out stay good.
  std::map<QString, QIcon> icons;
  std::map<QString, QPixmap> pixmaps;
};

}  // namespace

void register_gui_resources() {
  // The static's initialiser runs once, even when several threads arrive together, and later calls
  // do nothing.
  static const bool done = [] {
    init_gui_resources();
    return true;
  }();
  (void)done;
}

std::unique_ptr<QtResources> make_qt_resources() { return std::make_unique<QtResourcesImpl>(); }

}  // namespace quorlitex
