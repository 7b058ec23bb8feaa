/*
 * Turns the component records of a layer into part descriptions and later turns those descriptions
 * into parts and components of the mesh. The two stages meet in the definition cache:
 * place_component_layer enters a key with -1 when it first describes a definition, and
 * open_component_part replaces the -1 with the index of the part it creates. Further placements of
 * that key then add only a component to the existing part. The descriptions therefore have to be
 * complete, with their z set, before they are opened.
 */
#include "QuorlitexGUI/src/Standalone/GUI/odbimport/ComponentPlacement.h"

#include <QRegularExpression>

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "QuorlitexGUI/src/Standalone/GUI/odbimport/OutlineCleanup.h"
#include "foundation/logging/Logger.h"
#include "foundation/math/IndexRange.h"
#include "foundation/progress/ProgressObserver.h"
#include "foundation/text/QtText.h"
#include "foundation/text/TextUtils.h"

namespace quorlitex {

namespace {

constexpr std::uint8_t kComponentsLayer = 2;

// Without an observer the load cannot be cancelled.
bool cancelled(const ODBInternal& state) {
  return state.observer != nullptr && state.observer->cancel_state().is_cancelled();
}

// A component description before its geometry: names, placement, key and colour.
PcbPartDescription component_description(const ODBInternal& state, const QString& name, std::int32_t node,
                                         const ComponentDefinitionKey& key, const PrecomputedComponent* file,
                                         const KestMath::Vec3d& colour, double height, double thickness) {
  PcbPartDescription d;
  d.name = name;
  d.kind = kComponentsLayer;
  d.assembly_node = node;
  d.component = true;
  d.height = height;
  d.thickness = thickness;
  d.precomputed = file;
  d.key = key;
  d.set_all_slots(state.import_options.default_cti, colour);
  return d;
}

// The outlines of the package's body or pins in a new feature list. False when the package
// fails (the load stops); a list that the clean-up empties is logged and left as none.
bool add_package_list(ODBInternal& state, BoardLoad& load, const EdaData& eda, EdaFootprint& footprint,
                      PcbPartDescription& d) {
  // The same index addresses the outlines and the elements of the new list. The key must be set in
  // the description by now, since its mirror flag is read below.
  const std::int32_t list = load.features.add();
  FeatureStatus status;
  state.add_package_outlines(status, eda, footprint, state.import_options.default_cti, d.pins, d.key->mirror,
                             load.features.outlines[static_cast<std::size_t>(list)],
                             load.features.elements[static_cast<std::size_t>(list)]);
  if (status.failed(false)) {
    log_file_error(eda.file, status.value());
    return false;
  }
  std::uint32_t unrepairable = 0;
  KestECAD::OutlineList& outlines = load.features.outlines[static_cast<std::size_t>(list)];
  if (clean_up_outlines({state.curve_error, state.detail_threshold}, outlines, false, unrepairable)) {
    // Set only for a list that survived the clean-up; open_component_part builds no geometry for a
    // negative index. The emptied list keeps its place, so the indices of other lists do not
    // shift.
    d.top_features = list;
  } else {
    outlines.clear();
    KestUtil::get_logger()->log_warning(
        L"Quorlitex", std::wstring(d.pins ? L"Pins of component '" : L"Component '") + KestUtil::from_qstring(d.name) +
                          L"' could not be loaded: unrepairable polygon");
  }
  return true;
}

}  // namespace

bool is_special_component_name(const QString& part_name, double height) {
  // Only an explicit height of zero counts here. The caller passes DBL_MAX for a missing
  // attribute, so such a component is judged by its part name alone.
  if (height == 0.0) return true;
  const QString upper = part_name.toUpper();
  if (upper == QLatin1String("TESTPOINT") || upper == QLatin1String("ICT--POINT") ||
      upper == QLatin1String("FIDUCIAL"))
    return true;
  // Built once and reused for later calls; "no_refdes+12" matches, "NO_REFDES+" without digits
  // does not.
  static const QRegularExpression no_refdes(QStringLiteral("^NO_REFDES\\+\\d+$"),
                                            QRegularExpression::CaseInsensitiveOption);
  return no_refdes.match(part_name).hasMatch();
}

double component_height(double raw, bool found, bool inch, double layer_thickness) {
  double height = layer_thickness;
  // A missing, zero or negative height leaves the layer thickness in place, which is not
  // converted. With inch input 0.05 becomes 1.27, while 12 becomes 304.8 and is cut to 254 by the
  // clamp.
  if (found && raw > 0.0) height = inch ? raw * 25.4 : raw;  // NaN is not above 0
  return std::clamp(height, 0.001, 254.0);
}

KestMath::Matrix4x4 component_placement(const ComponentRecord& component, bool inch, bool top_layer,
                                        const LayerStepEntry& placement) {
  const double scale = inch ? 25.4 : 1.0;
  const KestMath::Vec2d position(component.position.x * scale, component.position.y * scale);
  // The sign depends on side and mirroring together: an unmirrored component on the top layer gets
  // its rotation negated, and so does a mirrored one on the other layer. The remaining two cases
  // keep it.
  const double angle = component.mirror == top_layer ? component.rotation : -component.rotation;
  KestMath::Matrix4x4 c = KestMath::Transform2D(position, false, angle, 1.0).to_matrix4x4();
  if (!top_layer) {
    // Negating the first and third columns is a half turn about the component's own y axis, so it
    // lies upside down without becoming a mirror image. At position (10, 0) with no rotation, its
    // point (1, 2) lands at (9, 2). The translation column is left alone.
    for (const auto& [row, col] : {std::pair{0, 0}, {0, 2}, {1, 0}, {1, 2}, {2, 0}, {2, 2}})
      c(row, col) = -c(row, col);
  }
  const KestMath::Matrix4x4 p = KestMath::Transform2D(placement.offset, false, -placement.angle, 1.0).to_matrix4x4();
  // The component is placed within its step first and the step's own placement is applied after
  // that; swapping the factors would turn components about the wrong origin. The step offset is
  // used without inch scaling.
  return p * c;
}

bool place_component_layer(ODBInternal& state, BoardLoad& load, std::size_t layer_index) {
  const MatrixLayer& layer = state.layers[layer_index];
  const bool top = names_equal_ignoring_case(layer.name, QStringLiteral("COMP_+_TOP"));
  for (std::size_t copy = 0; copy < layer.steps.size(); ++copy) {
    // Checked once per step copy. False stands for cancellation as well as for an error, and nodes
    // and descriptions already appended stay in place.
    if (cancelled(state)) return false;
    const LayerStepData& data = layer.steps[copy];
    const LayerComponents& file = data.components;
    OdbStep* step = KestUtil::element_at(state.steps, data.step);
    if (step == nullptr) {
      log_file_error(file.file, -1);
      return false;
    }
    EdaData& eda = step->eda_data;

    // Taken before the append, so it is the index of the new node. The node at the front must
    // already exist as the parent: in an empty list the new node would become its own child.
    const std::int32_t node = static_cast<std::int32_t>(state.assembly_nodes.size());
    KestGeometry::AssemblyNode& added = state.assembly_nodes.emplace_back();
    added.name = KestUtil::wide_to_utf8(KestUtil::from_qstring(
        layer.steps.size() == 1 ? layer.name : step->name + QStringLiteral(" / ") + layer.name));
    state.assembly_nodes.front().children.emplace_back(node, true);

    for (std::size_t p = 0; p < data.placements.size(); ++p) {
      const LayerStepEntry& placement = data.placements[p];
      for (std::size_t c = 0; c < file.components.size(); ++c) {
        const ComponentRecord& component = file.components[c];
        EdaFootprint* footprint = KestUtil::element_at(eda.footprints, component.package);
        if (footprint == nullptr) {
          log_file_error(file.file, component.line);
          return false;
        }
        const std::optional<double> raw =
            ODBInternal::attribute_double(QStringLiteral(".comp_height"), file.attribute_names, component.attributes);
        if (is_special_component_name(component.part_name, raw.value_or(DBL_MAX))) {
          load.skipped_components.push_back(component.name);
          continue;
        }
        const double height = component_height(raw.value_or(DBL_MAX), raw.has_value(), file.inch, layer.thickness);

        const std::wstring package_name = KestUtil::from_qstring(footprint->name);
        const std::wstring part_name = KestUtil::from_qstring(component.part_name);
        // Placements share one part only when their whole key agrees. Importing component names
        // puts the name into the key, so differently named components of one package no longer
        // share a part.
        ComponentDefinitionKey key;
        key.step = static_cast<std::uint64_t>(data.step);
        key.package = static_cast<std::uint64_t>(component.package);
        key.package_name = package_name;
        key.distinguishing_name = load.naming.secondary_name(package_name, part_name);
        if (state.import_options.import_component_names) key.component_name = KestUtil::from_qstring(component.name);
        key.precomputed = state.component_file_for(package_name, part_name);
        // Two mirrorings cancel each other out. The result is part of the key because it goes into
        // the package outlines, so mirrored and unmirrored placements need separate definitions.
        key.mirror = placement.mirror != component.mirror;

        const KestMath::Vec3d colour = layer_colour(load, layer, load.component_color);
        const QString name = KestUtil::to_qstring(load.naming.make_name(package_name, part_name));
        // Remembered as an index because appending to the vector may move its elements; everything
        // from here on belongs to this component.
        const std::size_t first = load.parts.size();
        const auto cached = state.definition_cache.find(key);
        if (cached == state.definition_cache.end() && key.precomputed == nullptr) {
          state.definition_cache.emplace(key, -1);
          PcbPartDescription body =
              component_description(state, name, node, key, nullptr, colour, height, layer.thickness);
          PcbPartDescription pins = body;
          pins.pins = true;
          pins.set_all_slots(0, load.trace_color);
          // With height 2 the pins get thickness 0.2 and offset 0.2, the body thickness 1.8 and
          // offset 2, so the body takes up the range above the pins. Without pins the body has the
          // full 2.
          pins.height = pins.z_offset = 0.1 * height;
          const bool has_pins = !footprint->pins.empty();
          body.z_offset = height;
          body.height = has_pins ? 0.9 * height : height;
          std::vector<PcbPartDescription> pair;
          // The side decides which description comes first: the body on top, the pins on the other
          // side. The two conditions that move the body exclude each other, so it is moved once at
          // most.
          if (top || !has_pins) pair.push_back(std::move(body));
          if (has_pins) pair.push_back(std::move(pins));
          if (!top && has_pins) pair.push_back(std::move(body));
          for (PcbPartDescription& d : pair)
            if (!add_package_list(state, load, eda, *footprint, d)) return false;
          // The first of the pair opens the part. When the clean-up left it nothing, the other
          // one opens the part itself instead of being taken for one more placement.
          if (pair.size() == 2 && pair[0].top_features < 0 && pair[1].top_features >= 0) {
            KestUtil::get_logger()->log_warning(
                L"Quorlitex", std::wstring(pair[1].pins ? L"Pins of component '" : L"Component '") +
                                  KestUtil::from_qstring(pair[1].name) + L"' are loaded as a part of their own");
            pair.erase(pair.begin());
          }
          // When neither list has geometry the first description still opens a part, so the
          // component keeps its place in the mesh.
          pair.front().new_part = true;
          for (PcbPartDescription& d : pair) load.parts.push_back(std::move(d));
        } else {
          // A pre-computed component, or one more placement of a known definition.
          if (cached == state.definition_cache.end()) state.definition_cache.emplace(key, -1);
          PcbPartDescription d = component_description(state, name, node, key, key.precomputed, colour, height,
                                                       layer.thickness);
          d.new_part = true;
          load.parts.push_back(std::move(d));
        }

        const KestMath::Matrix4x4 matrix = component_placement(component, file.inch, top, placement);
        // Body and pins get the same matrix and indices, so both lead back to the same component
        // record. Repeated placements pass here too and collect their own pin boxes.
        for (std::size_t i = first; i < load.parts.size(); ++i) {
          PcbPartDescription& d = load.parts[i];
          d.placement = matrix;
          d.matrix_layer = static_cast<std::int32_t>(layer_index);
          d.step_copy = static_cast<std::int32_t>(copy);
          d.placement_index = static_cast<std::int32_t>(p);
          d.component_number = static_cast<std::int32_t>(c);
          d.top = top;
          d.components_file = file.file;
          FeatureStatus status;
          state.collect_pin_boxes(status, d.pin_boxes, eda, *footprint, key.mirror);
          if (status.failed(false)) {
            log_file_error(file.file, status.value());
            return false;
          }
        }
      }
    }
  }
  return true;
}

void open_component_part(ODBInternal& state, BoardLoad& load, const PcbPartDescription& d) {
  KestGeometry::KestMesh& mesh = state.mesh;
  KestMath::Matrix4x4 matrix = d.placement;
  // The placement is flat, so the height computed for the layer stack replaces its z translation.
  matrix(2, 3) = d.z;
  // Index of the component that is appended further down; nothing else may add one in between, or
  // the assembly node and the instance would point to the wrong component.
  const std::int32_t component = static_cast<std::int32_t>(mesh.m_components.size());
  if (KestGeometry::AssemblyNode* node = KestUtil::element_at(state.assembly_nodes, d.assembly_node))
    node->children.emplace_back(component, false);

  ComponentInstance instance;
  instance.layer = static_cast<std::uint64_t>(d.matrix_layer);
  instance.step_copy = static_cast<std::uint64_t>(d.step_copy);
  instance.placement = static_cast<std::uint64_t>(d.placement_index);
  instance.component = static_cast<std::uint64_t>(d.component_number);
  instance.pin_boxes = d.pin_boxes;
  instance.matrix = matrix;
  instance.mesh_component = component;
  std::set<ComponentInstance>& instances = d.precomputed ? state.file_instances : state.plain_instances;

  const KestMath::Vec3d colour = d.slots[PcbPartDescription::Body].colour;
  std::optional<std::string> own_name;
  if (d.key && d.key->component_name) own_name = KestUtil::wide_to_utf8(*d.key->component_name);
  const std::string part_name = KestUtil::wide_to_utf8(KestUtil::from_qstring(d.name));

  // A description without a key takes part in no sharing and gets a part of its own.
  auto cached = d.key ? state.definition_cache.find(*d.key) : state.definition_cache.end();
  if (cached != state.definition_cache.end() && cached->second >= 0) {
    // One more placement of a definition that has its part: a component, nothing built.
    instances.insert(instance);
    KestGeometry::KestPart& part = mesh.m_parts[static_cast<std::size_t>(cached->second)];
    part.component_indices.push_back(component);
    mesh.m_components.emplace_back(cached->second, static_cast<int>(state.board_number), matrix, colour,
                                   std::move(own_name));
    return;
  }
  // The size before the append is the index of the new part. It must be stored before the part is
  // added; afterwards it would be one too high.
  if (cached != state.definition_cache.end()) cached->second = static_cast<std::int32_t>(mesh.m_parts.size());
  instances.insert(instance);
  KestGeometry::KestPart& part =
      mesh.add_part_with_component(part_name, state.import_options.default_cti, KestGeometry::KestPartType::EcadComponent,
                                   static_cast<int>(state.board_number), matrix, colour, std::move(own_name));
  part.initialized = true;
  part.mesh.m_state = 2;
  if (d.precomputed) {
    int status = 0;
    // The cache merges into the last part of the board, so this has to follow the append directly.
    state.apply_component_file(status, d.precomputed);
    return;
  }
  // The part and its component remain without geometry, and the definition still counts as known.
  if (d.top_features < 0 || !load.builder) return;
  // Counts from before the build mark where the new geometry starts, so that raising it by the
  // offset leaves earlier vertices and surfaces alone.
  const std::size_t vertices = part.mesh.m_vertices.size();
  const std::size_t surfaces = part.mesh.m_surfaces.size();
  load.builder->add_detailed_component(part.mesh, d.builder_record(part.id, component), 0.0);
  raise_added_geometry(part.mesh, vertices, surfaces, d.z_offset);
}

}  // namespace quorlitex
