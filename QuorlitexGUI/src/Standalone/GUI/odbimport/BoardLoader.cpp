// The board load: layer stack, outline groups, the builder's calls, z placement, mesh parts
// and the hand-over of the built board into the mesh.

#include "QuorlitexGUI/src/Standalone/GUI/odbimport/BoardLoader.h"

#include <algorithm>
#include <limits>

#include "KestECAD/src/Board/EdaMeshData.h"
#include "KestECAD/src/OdbImport/OdbCommon.h"
#include "KestGeometry/src/DequeMesh/DequeMesh.h"
#include "QuorlitexGUI/src/Standalone/GUI/odbimport/ComponentPlacement.h"
#include "QuorlitexGUI/src/Standalone/GUI/odbimport/FeatureOutlines.h"
#include "QuorlitexGUI/src/Standalone/GUI/odbimport/OutlineCleanup.h"
#include "foundation/logging/Logger.h"
#include "foundation/math/BoundingBox.h"
#include "foundation/math/IndexRange.h"
#include "foundation/progress/ProgressObserver.h"
#include "foundation/text/QtText.h"
#include "foundation/text/TextUtils.h"

namespace quorlitex {

namespace {

// Layer types as the matrix layers carry them; a part description takes the same number as its
// `kind`, so the values tie both together.
constexpr std::uint8_t kSignal = 0;
constexpr std::uint8_t kDielectric = 1;
constexpr std::uint8_t kComponents = 2;
constexpr std::uint8_t kSilkScreen = 3;
constexpr std::uint8_t kSolderPaste = 4;
constexpr std::uint8_t kSolderMask = 5;
constexpr std::uint8_t kDrill = 6;
constexpr std::uint8_t kRout = 7;
constexpr std::uint8_t kOther = 8;
constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();

bool cancelled(const ODBInternal& state) {
  return state.observer != nullptr && state.observer->cancel_state().is_cancelled();
}

// A failed board build step: "The board could not be built: <what>" on "Quorlitex".
bool build_failed(const std::wstring& what) {
  KestUtil::get_logger()->log_warning(L"Quorlitex", L"The board could not be built: " + what);
  return false;
}

// One information line: how many components were left out, and their reference names, each
// once in the order met.
void report_skipped_components(const std::vector<QString>& skipped) {
  if (skipped.empty()) return;
  std::vector<QString> names;
  for (const QString& name : skipped)
    if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
  // The number counts placements, the list counts names: R1, R1 and R2 read as 3 components,
  // followed by R1, R2.
  std::wstring text = std::to_wstring(skipped.size()) +
                      (skipped.size() == 1 ? L" component was" : L" components were") +
                      L" left out (zero height, test point, fiducial or without reference): ";
  for (std::size_t k = 0; k < names.size(); ++k) text += (k ? L", " : L"") + KestUtil::from_qstring(names[k]);
  KestUtil::get_logger()->log_info(L"Quorlitex", text);
}

constexpr std::size_t kOutsideWarningLimit = 20;

// Warns of the copper features (named by their line) that reach beyond the box of the board
// outline. Their copper is merged with the layer's; what lies beyond the board finds no face
// to lie on and is left out. A box test: copper in a notch of a concave outline is not named.
void warn_outside_outline(const MatrixLayer& layer, const QString& file, const KestECAD::OutlineList& board,
                          const KestECAD::OutlineList& outlines, std::size_t first,
                          const std::vector<std::int32_t>& lines) {
  KestMath::BoundingBox2D box;
  for (const KestECAD::Outline& o : board) box.extend_points(o.points);
  if (box.xmin > box.xmax) return;
  constexpr double kTolerance = 1e-6;
  std::vector<std::int32_t> outside;
  // `lines` runs parallel to `outlines`; the entries below `first` belong to earlier steps and
  // were tested with those.
  for (std::size_t i = first; i < outlines.size() && i < lines.size(); ++i) {
    KestMath::BoundingBox2D o;
    o.extend_points(outlines[i].points);
    const bool beyond = o.xmin < box.xmin - kTolerance || o.ymin < box.ymin - kTolerance ||
                        o.xmax > box.xmax + kTolerance || o.ymax > box.ymax + kTolerance;
    // One feature can yield several outlines in a row; this keeps its line from piling up. The
    // sort and unique below catch a line that comes back later.
    if (beyond && (outside.empty() || outside.back() != lines[i])) outside.push_back(lines[i]);
  }
  std::sort(outside.begin(), outside.end());
  outside.erase(std::unique(outside.begin(), outside.end()), outside.end());
  auto* logger = KestUtil::get_logger();
  for (std::size_t k = 0; k < outside.size() && k < kOutsideWarningLimit; ++k)
    logger->log_warning(L"Quorlitex", L"Layer '" + KestUtil::from_qstring(layer.name) + L"': the feature in line " +
                                          std::to_wstring(outside[k]) + L" of '" + KestUtil::from_qstring(file) +
                                          L"' lies outside the board outline; the copper beyond the board is left out");
  if (outside.size() > kOutsideWarningLimit)
    logger->log_warning(L"Quorlitex", L"Layer '" + KestUtil::from_qstring(layer.name) + L"': another " +
                                          std::to_wstring(outside.size() - kOutsideWarningLimit) +
                                          L" features lie outside the board outline");
}

std::wstring quoted(const QString& name) { return L"'" + KestUtil::from_qstring(name) + L"'"; }
std::wstring error_code(int code) { return L" (error " + std::to_wstring(code) + L")"; }

// The file a failed feature line lies in: the user symbol's file when the failure came from
// expanding one, else `named`.
const QString& failed_file(const ODBInternal& state, const QString& named) {
  return state.failed_symbol_file.isEmpty() ? named : state.failed_symbol_file;
}


}  // namespace

bool drill_spans(const ODBInternal& state, std::vector<DrillSpan>& spans) {
  const std::vector<MatrixLayer>& layers = state.layers;
  // Gives the index of the last layer with this name, the fallback for an empty name and kNone for
  // a name that no layer has.
  const auto find = [&](const QString& name, std::size_t fallback) {
    if (name.isEmpty()) return fallback;
    std::size_t found = kNone;
    for (std::size_t j = 0; j < layers.size(); ++j)
      if (names_equal_ignoring_case(layers[j].name, name)) found = j;
    return found;
  };
  for (std::size_t i = 0; i < layers.size(); ++i) {
    const MatrixLayer& layer = layers[i];
    if (!layer.board || (layer.type != kDrill && layer.type != kRout) || !layer.include) continue;
    std::size_t start = find(layer.start_name, 0);
    std::size_t end = find(layer.end_name, layers.size() - 1);
    if (start == kNone || end == kNone) {
      log_file_error(QStringLiteral("/matrix/matrix"), layer.line);
      return false;
    }
    // A span may be given from bottom to top; geometry_pass tests layers against start and end and
    // needs them ascending.
    if (end < start) std::swap(start, end);
    spans.push_back({i, start, end});
  }
  return true;
}

std::map<std::size_t, std::pair<std::size_t, std::size_t>> dielectric_neighbours(const ODBInternal& state) {
  // Neighbours are sought among the board layers other than kOther, so a layer off the board
  // between copper and slab doesn't part them. For mask, copper, slab, copper as layers 0 to 3,
  // layer 1 gets (kNone, 2) and layer 3 gets (2, kNone).
  std::vector<std::size_t> walk;
  for (std::size_t i = 0; i < state.layers.size(); ++i)
    if (state.layers[i].board && state.layers[i].type != kOther) walk.push_back(i);
  std::map<std::size_t, std::pair<std::size_t, std::size_t>> neighbours;
  for (std::size_t k = 0; k < walk.size(); ++k) {
    if (state.layers[walk[k]].type != kSignal) continue;
    std::pair<std::size_t, std::size_t> d{kNone, kNone};
    if (k > 0 && state.layers[walk[k - 1]].type == kDielectric) d.first = walk[k - 1];
    if (k + 1 < walk.size() && state.layers[walk[k + 1]].type == kDielectric) d.second = walk[k + 1];
    neighbours[walk[k]] = d;
  }
  return neighbours;
}

namespace {

// One load from matrix layers to finished mesh. `run` calls the steps in the order they need:
// layer_pass creates the part descriptions, geometry_pass fills them with indices into the outline
// groups, build hands those groups to the builder, and mesh_parts and finish turn the descriptions
// into meshes. A step that returns false ends the load at that point, leaving what has been added
// to the mesh so far.
class Loader {
 public:
  Loader(ODBInternal& state, BoardLoad& load) : s(state), b(load) {}

  bool run();

 private:
  bool layer_pass();
  bool geometry_pass();
  // The board outline list of a Signal or Solder Mask layer (cached per profile), -1 none.
  bool board_outline(std::size_t layer, std::int32_t& list);
  bool feature_list(std::size_t layer, std::int32_t cti, std::int32_t& list,
                    const KestECAD::OutlineList* board = nullptr);
  bool drill_list(const DrillSpan& span, std::int32_t& list);
  void orient_outlines();
  bool build();
  bool mesh_parts();
  bool finish();

  // Null for a layer without a description, such as an excluded dielectric. The pointer holds as
  // long as `parts` doesn't grow, so the map stores indices and not pointers.
  PcbPartDescription* layer_part(std::size_t layer) {
    const auto it = b.layer_parts.find(layer);
    return it != b.layer_parts.end() ? &b.parts[it->second] : nullptr;
  }

  ODBInternal& s;
  BoardLoad& b;
  std::vector<DrillSpan> spans;
  std::map<std::size_t, std::pair<std::size_t, std::size_t>> neighbours;
  std::map<std::pair<int, std::int32_t>, std::int32_t> outline_cache;  // (own 0 / step 1, index)
  std::map<std::size_t, std::int32_t> drill_cache;
  std::pair<int, int> outer_copper{-1, -1};
};

bool Loader::run() {
  if (!drill_spans(s, spans)) return false;
  neighbours = dielectric_neighbours(s);
  if (!layer_pass() || !geometry_pass()) return false;
  // Needs the finished lists of geometry_pass and has to come before build, which copies the
  // contours out of them.
  orient_outlines();
  for (PcbPartDescription& d : b.parts)
    if (d.component && d.key && d.key->mirror) d.name += QStringLiteral("_mirrored");
  if (!build()) return false;
  place_parts_in_z(b.parts, s.import_options.origin);
  return mesh_parts() && finish();
}

bool Loader::layer_pass() {
  const std::int32_t cti = s.import_options.default_cti;
  for (std::size_t i = 0; i < s.layers.size(); ++i) {
    if (cancelled(s)) return false;
    const MatrixLayer& layer = s.layers[i];
    if (!layer.board || !layer.include) continue;
    if (layer.type == kComponents) {
      if (!place_component_layer(s, b, i)) return false;
      continue;
    }
    // Copper, drill and rout layers get no description of their own; geometry_pass puts their
    // outlines into the descriptions of the layers they belong to.
    if (layer.type != kDielectric && layer.type != kSilkScreen && layer.type != kSolderPaste &&
        layer.type != kSolderMask)
      continue;
    PcbPartDescription d;
    d.name = layer.name;
    d.kind = layer.type;
    d.assembly_node = 0;
    d.new_part = true;
    d.height = d.thickness = layer.thickness;
    if (layer.type == kDielectric) {
      d.upper_signal = layer.upper_copper_name;
      d.lower_signal = layer.lower_copper_name;
      d.set_all_slots(cti, b.layer_color);
      // Feature slots start out with cti 0, the value geometry_pass uses for copper, and keep it
      // on a side where no Signal layer lies next to the slab.
      d.set_slot(PcbPartDescription::TopFeatures, 0, b.layer_color);
      d.set_slot(PcbPartDescription::BottomFeatures, 0, b.layer_color);
    }
    b.layer_parts[i] = b.parts.size();
    b.parts.push_back(std::move(d));
  }
  report_skipped_components(b.skipped_components);
  return true;
}

bool Loader::board_outline(std::size_t layer_index, std::int32_t& list) {
  const MatrixLayer& layer = s.layers[layer_index];
  const LayerStepData& data = layer.steps.front();
  // A profile of the layer's own is keyed by the layer, otherwise by the step: two layers without
  // one on step 2 share the key (1, 2) and so one outline list, while layer 2 with its own profile
  // has (0, 2).
  const std::pair<int, std::int32_t> key = data.profile.features.empty()
                                               ? std::pair<int, std::int32_t>{1, data.step}
                                               : std::pair<int, std::int32_t>{0, static_cast<std::int32_t>(layer_index)};
  if (const auto it = outline_cache.find(key); it != outline_cache.end()) {
    list = it->second;
    return true;
  }
  list = b.boards.add();
  FeatureStatus status;
  s.failed_symbol_file.clear();
  s.add_layer_profile(status, data, -1, b.boards.outlines[static_cast<std::size_t>(list)],
                      b.boards.elements[static_cast<std::size_t>(list)]);
  if (status.failed(false)) {
    log_file_error(failed_file(s, data.profile.file), status.value());
    return false;
  }
  // A list emptied by the clean-up is cached as -1 too, so later layers with the same key don't
  // repeat the work or the problem text.
  if (!clean_up_layer_outlines(s, b.boards.outlines[static_cast<std::size_t>(list)], layer.name)) list = -1;
  outline_cache[key] = list;
  return true;
}

bool Loader::feature_list(std::size_t layer_index, std::int32_t cti, std::int32_t& list,
                          const KestECAD::OutlineList* board) {
  const MatrixLayer& layer = s.layers[layer_index];
  list = b.features.add();
  KestECAD::OutlineList& outlines = b.features.outlines[static_cast<std::size_t>(list)];
  KestECAD::ElementList& elements = b.features.elements[static_cast<std::size_t>(list)];
  for (const LayerStepData& data : layer.steps) {
    FeatureStatus status;
    const std::size_t first = outlines.size();
    // Filled up with -1 for the outlines already there, so that an index means the same outline in
    // both vectors.
    std::vector<std::int32_t> lines(first, -1);
    if (board != nullptr) {
      s.traced_file = &data.features;
      s.traced_lines = &lines;
    }
    s.failed_symbol_file.clear();
    s.add_placed_features(status, layer, data, cti, outlines, elements);
    // `lines` dies with this round of the loop, so the state must let go of it before any exit.
    s.traced_file = nullptr;
    s.traced_lines = nullptr;
    if (status.failed(false)) {
      log_file_error(failed_file(s, data.features.file), status.value());
      return false;
    }
    // Comes before the clean-up, which may drop outlines and so shift them against `lines`.
    if (board != nullptr) warn_outside_outline(layer, data.features.file, *board, outlines, first, lines);
  }
  if (layer.type == kSolderMask) {
    // Mask features are openings.
    for (KestECAD::Outline& o : outlines) {
      reverse_outline(o, elements, true);
      o.cti = -1;
    }
  }
  if (!clean_up_layer_outlines(s, outlines, layer.name)) list = -1;
  return true;
}

bool Loader::drill_list(const DrillSpan& span, std::int32_t& list) {
  // A drill layer can cut through several layers; its list is made for the first of them and
  // shared by the rest, an empty result as -1.
  if (const auto it = drill_cache.find(span.layer); it != drill_cache.end()) {
    list = it->second;
    return true;
  }
  const MatrixLayer& layer = s.layers[span.layer];
  list = b.drills.add();
  KestECAD::OutlineList& outlines = b.drills.outlines[static_cast<std::size_t>(list)];
  KestECAD::ElementList& elements = b.drills.elements[static_cast<std::size_t>(list)];
  for (const LayerStepData& data : layer.steps) {
    FeatureStatus status;
    s.failed_symbol_file.clear();
    s.add_repeated_features(status, data, -1, layer.type == kRout ? 1 : 0, outlines, elements);
    if (status.failed(false)) {
      log_file_error(failed_file(s, data.tools.file), status.value());
      return false;
    }
  }
  if (!clean_up_layer_outlines(s, outlines, layer.name)) list = -1;
  drill_cache[span.layer] = list;
  return true;
}

// Walks the stack from top to bottom and gathers the outline, features and drills of copper and
// sheet layers. A sheet layer stores them in its own description, a Signal layer in those of the
// dielectrics above and below it. The mask flags followed along the way decide which outer copper
// is passed to build_layers.
bool Loader::geometry_pass() {
  const std::int32_t cti = s.import_options.default_cti;
  bool mask_seen = false;  // a Solder Mask before the first Signal layer
  bool mask_after = false;  // a Solder Mask since the last Signal layer
  bool first_signal = true;
  int bottom_candidate = -1;
  for (std::size_t i = 0; i < s.layers.size(); ++i) {
    if (cancelled(s)) return false;
    const MatrixLayer& layer = s.layers[i];
    const bool sheet = layer.type == kSilkScreen || layer.type == kSolderPaste || layer.type == kSolderMask;
    // A Signal layer counts even when it is excluded: its outline and drills still shape the slabs
    // around it, while its features stay -1.
    if (!layer.board || !(layer.type == kSignal || (layer.include && sheet))) continue;

    // Materials and colours: copper features on an insulating base, or the reverse.
    const bool positive = layer.positive;
    // With a default cti of 175, a positive layer has base 175 and features 0; a negative one has
    // base 0 and features 175. The colours swap in the same way.
    const std::int32_t base_cti = positive ? cti : 0;
    const std::int32_t feature_cti = positive ? 0 : cti;
    const KestMath::Vec3d colour = layer_colour(b, layer, b.layer_color);
    const KestMath::Vec3d base_colour = positive ? colour : b.trace_color;
    const KestMath::Vec3d feature_colour = positive ? b.trace_color : colour;

    std::int32_t outline = -1;
    if ((layer.type == kSignal || layer.type == kSolderMask) && !layer.steps.empty())
      if (!board_outline(i, outline)) return false;

    std::int32_t features = -1;
    const KestECAD::OutlineList* board =
        layer.type == kSignal && outline >= 0 ? &b.boards.outlines[static_cast<std::size_t>(outline)] : nullptr;
    if (layer.include && KestECAD::layer_type_has_features(static_cast<KestECAD::OdbLayerType>(layer.type)))
      if (!feature_list(i, feature_cti, features, board)) return false;

    std::vector<std::int32_t> drills;
    for (const DrillSpan& span : spans) {
      // The end layer itself is left out, as the drills of a layer go to the slab below it: a span
      // from 1 to 5 cuts at 1, 2, 3 and 4.
      if (i < span.start || i >= span.end) continue;
      std::int32_t list = -1;
      if (!drill_list(span, list)) return false;
      if (list >= 0 && !b.drills.outlines[static_cast<std::size_t>(list)].empty()) drills.push_back(list);
    }
    b.holes.emplace_back(outline, std::vector<int>(drills.begin(), drills.end()));

    if (sheet) {
      PcbPartDescription* d = layer_part(i);
      if (d != nullptr) {
        d->board_outline = outline;
        d->drills = drills;
        d->top_features = features;
        for (auto slot : {PcbPartDescription::TopBase, PcbPartDescription::Body, PcbPartDescription::BottomBase})
          d->set_slot(slot, base_cti, base_colour);
        for (auto slot : {PcbPartDescription::TopFeatures, PcbPartDescription::BottomFeatures})
          d->set_slot(slot, feature_cti, feature_colour);
      }
      if (layer.type == kSolderMask) {
        mask_after = true;
        // A mask below the first copper doesn't cover it, so `mask_seen` stops changing once a
        // Signal layer has passed.
        if (first_signal) mask_seen = true;
      }
      continue;
    }

    // A Signal layer lends its copper to the dielectrics around it.
    const auto around = neighbours.find(i);
    const std::size_t before = around != neighbours.end() ? around->second.first : kNone;
    const std::size_t after = around != neighbours.end() ? around->second.second : kNone;
    // The slab above takes this copper as its underside. An outline already set by the Signal
    // layer on top of that slab keeps priority; this one steps in where that is missing. Drills
    // are not taken from here.
    if (PcbPartDescription* d = before != kNone ? layer_part(before) : nullptr) {
      d->bottom_features = features;
      d->set_slot(PcbPartDescription::BottomBase, base_cti, base_colour);
      d->set_slot(PcbPartDescription::BottomFeatures, feature_cti, feature_colour);
      if (d->board_outline < 0) d->board_outline = outline;
    }
    if (PcbPartDescription* d = after != kNone ? layer_part(after) : nullptr) {
      d->board_outline = outline;
      d->drills = drills;
      d->top_features = features;
      d->set_slot(PcbPartDescription::TopBase, base_cti, base_colour);
      d->set_slot(PcbPartDescription::TopFeatures, feature_cti, feature_colour);
    }
    // A mask above takes the place of bare copper: for mask, copper, slab, copper the pair becomes
    // -1 and the features of the lower copper.
    if (first_signal) outer_copper.first = mask_seen ? -1 : features;
    first_signal = false;
    mask_after = false;
    // Counts just for copper with a slab directly above it, so the last such layer supplies the
    // lower side.
    if (before != kNone) bottom_candidate = features;
  }
  outer_copper.second = mask_after ? -1 : bottom_candidate;
  return true;
}

void Loader::orient_outlines() {
  for (OutlineGroup* group : {&b.boards, &b.drills, &b.features}) {
    for (std::size_t l = 0; l < group->outlines.size(); ++l) {
      for (KestECAD::Outline& o : group->outlines[l]) {
        // Roles below 3 run clockwise, the others counter-clockwise. The element list goes along,
        // as it belongs to the same outlines and has to match them after the turn.
        const bool clockwise = o.role < 3;
        if (is_clockwise(o) != clockwise) reverse_outline(o, group->elements[l], false);
      }
    }
  }
}

bool Loader::build() {
  // The copper between two slabs is the bottom of one and the top of the other; the set keeps one
  // entry of it.
  std::set<std::uint64_t> copper;
  for (const PcbPartDescription& d : b.parts) {
    if (d.kind != kDielectric) continue;
    if (d.top_features >= 0) copper.insert(static_cast<std::uint64_t>(d.top_features));
    if (d.bottom_features >= 0) copper.insert(static_cast<std::uint64_t>(d.bottom_features));
  }
  // Every slab and mask finds the operator of its outline and drills.
  for (const PcbPartDescription& d : b.parts) {
    if (d.kind != kDielectric && d.kind != kSolderMask) continue;
    // A slab without copper above it has the outline of the lower copper and no drills, while the
    // stack may hold that outline just together with drills; the missing pair is then added.
    const KestECAD::OutlineStackEntry entry(d.board_outline, std::vector<int>(d.drills.begin(), d.drills.end()));
    if (std::find(b.holes.begin(), b.holes.end(), entry) == b.holes.end()) b.holes.push_back(entry);
  }
  b.builder.emplace(KestECAD::PcbBoardBuilder::create(b.working, b.boards.contours(), b.boards.elements,
                                                      b.drills.contours(), b.drills.elements, b.features.contours(),
                                                      b.features.elements, b.holes));
  if (const int error = b.builder->build_layers(copper, outer_copper); error != 0)
    return build_failed(L"the layers were refused" + error_code(error));
  return true;
}

KestGeometry::KestPartType part_type(std::uint8_t kind) {
  switch (kind) {
    case kDielectric: return KestGeometry::KestPartType::Ecad;
    case kSolderMask: return KestGeometry::KestPartType::Ecad7;
    case kSolderPaste: return KestGeometry::KestPartType::Ecad8;
    case kSilkScreen: return KestGeometry::KestPartType::Ecad9;
    default: return KestGeometry::KestPartType::EcadComponent;
  }
}

bool Loader::mesh_parts() {
  KestGeometry::KestMesh& mesh = s.mesh;
  const std::int32_t cti = s.import_options.default_cti;
  for (const PcbPartDescription& d : b.parts) {
    if (cancelled(s)) return false;
    if (d.component) {
      // A body and its pins have to follow each other in `parts`, since the second one goes to the
      // last part of the mesh.
      if (d.new_part) {
        open_component_part(s, b, d);
      } else if (!mesh.m_parts.empty() && d.top_features >= 0) {
        // The second description of a body and its pins joins the part the first opened.
        KestGeometry::KestPart& part = mesh.m_parts.back();
        // The component index is taken over from the part, so both descriptions stay one
        // component; -1 stands for none.
        const int component = part.component_indices.empty() ? -1 : part.component_indices.front();
        const std::size_t vertices = part.mesh.m_vertices.size();
        const std::size_t surfaces = part.mesh.m_surfaces.size();
        // Placed at height 0 and then raised, so that `z_offset` moves the new geometry and not
        // the body already in the part.
        b.builder->add_detailed_component(part.mesh, d.builder_record(part.id, component), 0.0);
        raise_added_geometry(part.mesh, vertices, surfaces, d.z_offset);
      }
      continue;
    }
    if (!d.new_part) continue;
    // Read before the part is added, when the count equals the index the new component will get.
    const int component = static_cast<int>(mesh.m_components.size());
    s.assembly_nodes.front().children.emplace_back(component, false);
    if (d.kind == kDielectric && s.eda != nullptr) {
      s.eda->layers.emplace_back(static_cast<std::uint32_t>(component), KestUtil::from_qstring(d.upper_signal),
                                 KestUtil::from_qstring(d.lower_signal));
    }
    KestGeometry::KestPart& part = mesh.add_part_with_component(
        KestUtil::wide_to_utf8(KestUtil::from_qstring(d.name)), cti, part_type(d.kind),
        static_cast<int>(s.board_number), KestMath::Matrix4x4(), d.slots[PcbPartDescription::Body].colour,
        std::nullopt);
    part.initialized = true;
    part.mesh.m_state = 2;
    const KestECAD::BoardPartRecord record = d.builder_record(part.id, component);
    if (d.kind == kDielectric) {
      if (!b.builder->add_part(record, d.z)) return build_failed(L"the dielectric layer " + quoted(d.name) + L" was refused");
      continue;
    }
    // A layer with neither outline nor features stays a part without geometry from the builder.
    if (d.board_outline < 0 && d.top_features < 0) continue;
    if (d.kind == kSolderMask && !b.builder->add_extruded_component(record, d.z))
      return build_failed(L"the solder mask " + quoted(d.name) + L" could not be extruded");
  }
  return true;
}

// The order matters: the parts are consolidated first, then the builder makes the faces in the
// working mesh, which is consolidated, split into the parts and linked before its second
// consolidation. Face partition and net lists build on that result. Parts below `first_new_part`
// are passed over by both part loops.
bool Loader::finish() {
  KestGeometry::KestMesh& mesh = s.mesh;
  for (std::size_t p = s.first_new_part; p < mesh.m_parts.size(); ++p) {
    if (const int error = mesh.m_parts[p].mesh.internal_consolidation(0, 0); error != 0)
      return build_failed(L"the mesh of part '" + KestUtil::utf8_to_wide(mesh.m_parts[p].name) +
                          L"' could not be consolidated" + error_code(error));
  }
  if (!b.builder->build_faces()) return build_failed(L"the faces of the layers could not be built");
  if (const int error = b.working.internal_consolidation(0, 0); error != 0)
    return build_failed(L"the board mesh could not be consolidated" + error_code(error));
  if (!b.working.split_into_parts(mesh)) return build_failed(L"the board mesh could not be split into its parts");
  if (!b.builder->link_horizontal_faces())
    return build_failed(L"the horizontal faces of the layers could not be linked");
  b.working.refresh_related_links();
  if (const int error = b.working.internal_consolidation(0, 1); error != 0)
    return build_failed(L"the linked board mesh could not be consolidated" + error_code(error));
  for (std::size_t p = s.first_new_part; p < mesh.m_parts.size(); ++p) {
    KestGeometry::DequeMesh& part = mesh.m_parts[p].mesh;
    const std::size_t faces = part.m_faces.size();
    for (std::size_t f = 0; f < faces; ++f) {
      // A face with 49 inner loops stays whole, one with 50 is partitioned; deleted ids are
      // skipped.
      if (part.is_face_id_deleted(static_cast<int>(f)) || part.m_faces[f].inner_loops.size() < 50) continue;
      if (const int error = KestGeometry::partition_face(static_cast<int>(f), part, 50, 0); error != 0)
        return build_failed(L"face " + std::to_wstring(f) + L" of part '" +
                            KestUtil::utf8_to_wide(mesh.m_parts[p].name) + L"' could not be partitioned" +
                            error_code(error));
    }
  }
  // A half-edge without relations takes the twin of one of its twin's related half-edges.
  for (KestGeometry::DequeHalfedge& h : b.working.m_halfedges) {
    if (!h.related.empty() || h.twin == nullptr || h.twin->related.empty()) continue;
    const KestGeometry::DequeHalfedge* r = b.working.halfedge_at(*h.twin->related.begin());
    if (r != nullptr && r->twin != nullptr) h.related.insert(r->twin->id);
  }
  for (KestGeometry::BrepSurfaceData& surface : b.working.m_surfaces) {
    // Negative values are folded into -1; other surfaces are listed under their net by component
    // and local index, where EDA data exists and knows the net.
    if (surface.net < 0) {
      surface.net = -1;
    } else if (KestECAD::EdaNet* net = s.eda ? KestUtil::element_at(s.eda->nets, surface.net) : nullptr) {
      net->pairs.emplace(surface.component, surface.local_index);
    }
  }
  b.working.to_pointerless(mesh.m_state3_meshes[static_cast<int>(s.board_number)]);
  const std::string name = KestUtil::wide_to_utf8(KestUtil::from_qstring(s.job_name));
  if (s.board_number == 0) mesh.m_name = name;
  s.assembly_nodes.front().name = name;
  return true;
}

}  // namespace

void place_parts_in_z(std::vector<PcbPartDescription>& parts, std::int32_t origin) {
  double sum = 0.0, top = 0.0, bottom = 0.0;
  std::size_t first = kNone;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    PcbPartDescription& d = parts[i];
    if (d.kind == kDielectric) {
      d.z = sum;
      sum -= d.thickness;
      bottom = sum;
      if (first == kNone) first = i;
    } else if (d.kind == kSolderMask) {
      if (first == kNone) {
        d.z = d.thickness;
        top = std::max(top, d.thickness);
      } else {
        d.z = sum;
        bottom = std::min(bottom, sum - d.thickness);
      }
    }
  }
  // A second pass, because parts below the slabs need the final `sum` and `bottom`. In the example
  // above, silk screen 0.01 thick gets 0.03 on top and -1.52 underneath, components 0 and -1.5.
  for (std::size_t i = 0; i < parts.size(); ++i) {
    PcbPartDescription& d = parts[i];
    const bool before = first == kNone || i < first;
    if (d.kind == kSolderPaste) d.z = before ? d.thickness : sum;
    if (d.kind == kComponents) d.z = before ? 0.0 : sum;
    if (d.kind == kSilkScreen) d.z = before ? top + d.thickness : bottom;
  }
  // `sum` is minus the height of all slabs, so subtracting it lifts the board until the underside
  // of the last slab is at 0: in the example the slab moves from 0 to 1.5.
  if (origin == 1)
    for (PcbPartDescription& d : parts) d.z -= sum;
}

bool ODBInternal::load() {
  // The root has to be the first node, as the loader reaches it through front(). `board` lives for
  // this call alone; what lasts is written into the state and its mesh.
  assembly_nodes.clear();
  KestGeometry::AssemblyNode& root = assembly_nodes.emplace_back();
  root.is_root = true;
  BoardLoad board(import_options);
  return Loader(*this, board).run();
}

}  // namespace quorlitex
