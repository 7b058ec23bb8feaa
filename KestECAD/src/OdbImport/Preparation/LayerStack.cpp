/*
 * Checks the top-to-bottom order of the board layers, adds the dielectric layers between signal
 * layers, sets thicknesses and carries the user's choices back into the job. The functions share
 * one layer vector, and its order is the physical stack. Dielectric layers have to be inserted
 * before default thicknesses are set, because the board thickness is divided among them.
 * LayerOptionsStep then offers the layers to a callback and turns the edited options into a
 * selection, from which apply_layer_options finally takes the names for the dielectric layers.
 */
#include "KestECAD/src/OdbImport/Preparation/LayerStack.h"

#include <algorithm>
#include <set>

#include "KestECAD/src/OdbImport/OdbImportExceptionRelease.h"
#include "KestECAD/src/OdbImport/Parser/ValueParsers.h"
#include "foundation/math/Geometry.h"
#include "foundation/text/TextUtils.h"

namespace KestECAD {

namespace {
const wchar_t* stackup_type_name(OdbLayerType type) {
  switch (type) {
    case OdbLayerType::Signal: return L"signal";
    case OdbLayerType::Components: return L"components";
    case OdbLayerType::SilkScreen: return L"silk screen";
    case OdbLayerType::SolderPaste: return L"solder paste";
    case OdbLayerType::SolderMask: return L"solder mask";
    default: return L"other";
  }
}

// The matrix line of a layer, where it is known.
OdbImportExceptionRelease stackup_refusal(OdbRaiseSite site, const OdbLayer& layer, const std::wstring& why) {
  OdbImportExceptionRelease refusal(site);
  std::wstring reason = L"The layer stack-up check refused layer '" + layer.name + L"'";
  // Layers made by insert_dielectric_layer carry line -1, so only a positive number points to a
  // place in the matrix file.
  if (layer.line > 0) reason += L" (/matrix/matrix:" + std::to_wstring(layer.line) + L")";
  refusal.with_reason(reason + L": " + why);
  return refusal;
}
}  // namespace

// Counts start at zero, and a type listed twice keeps the multiplicity given last.
StackupStage::StackupStage(std::initializer_list<std::pair<OdbLayerType, Multiplicity>> entries) {
  for (const auto& [type, multiplicity] : entries) m_entries.insert_or_assign(type, std::make_pair(multiplicity, 0u));
}

// Call this only after the last layer is counted: ExactlyOne and AtLeastOne fail while the count
// is still zero. Any has no test because every count satisfies it.
bool StackupStage::counts_hold() const {
  for (const auto& [type, entry] : m_entries) {
    const auto [multiplicity, count] = entry;
    if (multiplicity == Multiplicity::AtMostOne && count > 1) return false;
    if (multiplicity == Multiplicity::ExactlyOne && count != 1) return false;
    if (multiplicity == Multiplicity::AtLeastOne && count < 1) return false;
  }
  return true;
}

// Walks the layers once with a stage index that only moves forward. Components, solder mask,
// signal, signal, solder mask, components go to stages 0, 1, 2, 2, 3 and 4. A layer stays in the
// current stage as long as that stage lists its type, so surplus layers show up in the counts
// afterwards and not as an order error.
void StackupValidator::validate() const {
  // The limit applies to each side by itself, since the mask stage exists once above and once
  // below the signal layers.
  const Multiplicity masks = m_restrict_solder_masks ? Multiplicity::AtMostOne : Multiplicity::Any;
  std::vector<StackupStage> stages;
  stages.push_back({{OdbLayerType::Components, Multiplicity::AtMostOne}});
  stages.push_back({{OdbLayerType::SilkScreen, Multiplicity::Any},
                    {OdbLayerType::SolderPaste, Multiplicity::Any},
                    {OdbLayerType::SolderMask, masks}});
  stages.push_back({{OdbLayerType::Signal, Multiplicity::AtLeastOne}});
  // The lower half mirrors the upper one. The copies are made before any layer is counted, so each
  // side starts at zero and keeps its own counts.
  stages.push_back(stages[1]);
  stages.push_back(stages[0]);

  size_t current = 0;
  // Remembers a layer to name if the counts of a stage fail; null means that the stage received no
  // layer.
  std::vector<const OdbLayer*> last_of_stage(stages.size(), nullptr);
  const OdbLayer* previous = nullptr;
  for (const auto& layer : m_layers) {
    if (layer.context != OdbLayerContext::Board) continue;
    switch (layer.type) {
      case OdbLayerType::Signal:
      case OdbLayerType::Components:
      case OdbLayerType::SilkScreen:
      case OdbLayerType::SolderPaste:
      case OdbLayerType::SolderMask:
        break;
      default:
        // Types such as drill, rout and dielectric have no place in this order, so they neither
        // move the stage index nor become the previous layer in a message.
        continue;
    }
    while (current < stages.size() && !stages[current].lists(layer.type)) ++current;
    // No remaining stage takes this type. With signal, solder mask, signal, the mask moves the
    // index to 3; the second signal is not listed in 3 or 4, so the index reaches 5 and the layer
    // is refused.
    if (current == stages.size())
      throw stackup_refusal(KEST_ODB_SITE, layer,
                            std::wstring(L"a ") + stackup_type_name(layer.type) + L" layer cannot follow " +
                                (previous ? std::wstring(stackup_type_name(previous->type)) + L" layer '" +
                                                previous->name + L"'"
                                          : std::wstring(L"the layers above it")) +
                                L" (the order is components, masks, signal layers, masks, components)");
    stages[current].count(layer.type);
    last_of_stage[current] = &layer;
    previous = &layer;
  }
  for (std::size_t k = 0; k < stages.size(); ++k) {
    if (stages[k].counts_hold()) continue;
    // A stage that received a layer can fail only through AtMostOne, hence "too many". Two
    // component layers at the top both land in stage 0, for example, and the second one is named
    // here.
    if (last_of_stage[k] != nullptr)
      throw stackup_refusal(KEST_ODB_SITE, *last_of_stage[k], L"too many layers of its kind in its place");
    OdbImportExceptionRelease refusal(KEST_ODB_SITE);
    refusal.with_reason(k == 2 ? L"The layer stack-up check found no signal layer"
                               : L"The layer stack-up check found a layer count that does not fit");
    throw refusal;
  }
  // Names come last because they are judged by position, which makes sense only once the order is
  // known to hold.
  check_component_layer_names();
}

// With two component layers the first must be the top one and the second the bottom one. With a
// single one, its place relative to the first signal layer decides which of the two names it
// needs.
void StackupValidator::check_component_layer_names() const {
  auto is_components = [](const OdbLayer& l) { return l.type == OdbLayerType::Components; };
  const auto first = std::find_if(m_layers.begin(), m_layers.end(), is_components);
  if (first == m_layers.end()) return;
  const auto second = std::find_if(first + 1, m_layers.end(), is_components);
  auto named = [](const OdbLayer& l, const wchar_t* name) { return KestUtil::equals(l.name, name, false); };
  if (second != m_layers.end()) {
    if (!named(*first, L"COMP_+_TOP") || !named(*second, L"COMP_+_BOT"))
      throw stackup_refusal(KEST_ODB_SITE, named(*first, L"COMP_+_TOP") ? *second : *first,
                            L"the component layers must be named COMP_+_TOP and COMP_+_BOT");
    return;
  }
  const auto signal = std::find_if(m_layers.begin(), m_layers.end(),
                                   [](const OdbLayer& l) { return l.type == OdbLayerType::Signal; });
  // Both iterators point into the same vector, so comparing them compares stack positions. A
  // component layer at index 0 with the first signal at 1 counts as above and needs the top name.
  const bool above = signal == m_layers.end() || first < signal;
  if (!named(*first, above ? L"COMP_+_TOP" : L"COMP_+_BOT"))
    throw stackup_refusal(KEST_ODB_SITE, *first,
                          above ? L"a component layer above the signal layers must be named COMP_+_TOP"
                                : L"a component layer below the signal layers must be named COMP_+_BOT");
}

// Puts the new layer directly below the upper one, so every index greater than upper grows by one
// and references into the vector may become invalid.
void insert_dielectric_layer(std::vector<OdbLayer>& layers, size_t upper, std::optional<size_t> lower) {
  OdbLayer layer;
  layer.line = -1;
  layer.context = OdbLayerContext::Board;
  layer.type = OdbLayerType::Dielectric;
  // Both names are read before the insertion, which would shift the lower index. Upper "L1" and
  // lower "L2" give "L1-L2"; without a lower layer the upper name is used alone.
  layer.name = lower ? layers[upper].name + L"-" + layers[*lower].name : layers[upper].name;
  layers.insert(layers.begin() + static_cast<std::ptrdiff_t>(upper) + 1, std::move(layer));
}

// Gives n signal layers n - 1 dielectric layers. A single signal layer still gets one below it,
// and a stack without signal layers stays as it is.
void complete_layer_stack(std::vector<OdbLayer>& layers) {
  std::vector<size_t> signals;
  for (size_t i = 0; i < layers.size(); ++i)
    if (layers[i].type == OdbLayerType::Signal) signals.push_back(i);
  if (signals.size() == 1) {
    insert_dielectric_layer(layers, signals[0], std::nullopt);
    return;
  }
  // Works from the bottom up so that the indices still to be used stay valid. Signals at 1, 3 and
  // 4 first get a layer after 3, then one after 1, and the new layers end up at 2 and 5. Going
  // down from the top would make the stored indices stale after the first insertion.
  for (size_t k = signals.size(); k >= 2; --k) insert_dielectric_layer(layers, signals[k - 2], signals[k - 1]);
}

namespace {
// The attribute in millimetres, capped at 254; nothing when missing or not a number.
std::optional<double> odb_stack_board_thickness(const OdbAttributeList& attributes) {
  const auto it = attributes.system_attributes.find(L"board_thickness");
  if (it == attributes.system_attributes.end()) return std::nullopt;
  auto value = parse_double(it->second);
  if (!value) return std::nullopt;
  double mm = *value;
  // The conversion precedes the cap, so the limit is in millimetres for both units: 0.062 inch
  // becomes 1.5748, while 20 inches would be 508 and is cut to 254.
  if (attributes.units == OdbUnits::Inch) mm *= 25.4;
  return std::min(mm, 254.0);
}
}  // namespace

std::optional<double> board_thickness(const OdbAttributeList& attributes) {
  const auto mm = odb_stack_board_thickness(attributes);
  if (!mm || *mm < 0.001) return std::nullopt;
  return mm;
}

// Replaces the thickness of every layer. Call it after complete_layer_stack, because layers
// inserted later would get no share of the board thickness.
void set_default_layer_thicknesses(std::vector<OdbLayer>& layers, const OdbAttributeList& attributes) {
  double total = odb_stack_board_thickness(attributes).value_or(1.6);
  // A missing or unreadable attribute and one that is too small, zero and negative values
  // included, all end at 1.6 mm.
  if (total < 0.001) total = 1.6;
  const auto dielectrics = static_cast<double>(std::count_if(
      layers.begin(), layers.end(), [](const OdbLayer& l) { return l.type == OdbLayerType::Dielectric; }));
  for (auto& layer : layers) {
    switch (layer.type) {
      case OdbLayerType::Dielectric:
        // The divisor is at least 1 here, since this case runs only for a dielectric layer that
        // was counted above. With 1.6 mm and four signal layers, three dielectrics get about 0.533
        // mm each.
        layer.thickness = std::max(0.001, total / dielectrics);
        break;
      case OdbLayerType::Components:
        layer.thickness = total;
        break;
      case OdbLayerType::Signal:
      case OdbLayerType::SilkScreen:
      case OdbLayerType::SolderPaste:
      case OdbLayerType::SolderMask:
        layer.thickness = 0.001;
        break;
      default:
        layer.thickness = 0.0;
        break;
    }
  }
}

// The options are filled before the callback sees them, and the callback edits them in place. If
// it declines, this step has changed the options but has written nothing to the job.
std::optional<OdbLayerSelection> LayerOptionsStep::run() {
  m_options.board_thickness = board_thickness(m_job.attributes);
  fill_options();
  if (!m_callback(m_options)) return std::nullopt;
  return make_selection();
}

// Entries are appended without clearing, so the options should arrive with empty layer and
// matching lists.
void LayerOptionsStep::fill_options() {
  // The set keeps each pair of package and part once, however many components use it, and gives
  // the list a sorted order.
  std::set<std::pair<std::wstring, std::wstring>> matchings;
  for (size_t i = 0; i < m_job.layers.size(); ++i) {
    const OdbLayer& layer = m_job.layers[i];
    if (layer.context != OdbLayerContext::Board || layer.type == OdbLayerType::Other) continue;
    OdbImportOptions::LayerOptions option;
    option.name = layer.name;
    // Ties the option to its job layer. make_selection looks the layer up by this index, so the
    // callback may rename or reorder options but must keep the index.
    option.layer_index = static_cast<std::int32_t>(i);
    option.type = layer.type;
    option.thickness = KestMath::round_to_decimals(layer.thickness, 6);
    option.include = layer.type == OdbLayerType::Signal || layer.type == OdbLayerType::Dielectric ||
                     layer.type == OdbLayerType::Components || layer.type == OdbLayerType::Drill ||
                     layer.type == OdbLayerType::Rout;
    m_options.layer_options.push_back(std::move(option));
    if (layer.type != OdbLayerType::Components) continue;
    for (const auto& entry : layer.step_layers) {
      const auto& packages = m_job.steps.at(static_cast<size_t>(entry.step_index)).eda_data.packages;
      for (const auto& component : entry.components.components) {
        const auto package = static_cast<std::uint32_t>(component.package);
        // One test covers both ends: a negative package number turns into a very large unsigned
        // one, and the component is left out of the matchings.
        if (package >= packages.size()) continue;
        matchings.emplace(packages[package].name, component.part_name);
      }
    }
  }
  for (const auto& [package, part] : matchings)
    m_options.component_matchings.push_back(ComponentMatching{package, part, {}});
}

OdbLayerSelection LayerOptionsStep::make_selection() {
  m_job.job_name = m_options.pcb_name.empty() ? std::wstring(L"PCB") : m_options.pcb_name;
  OdbLayerSelection selection;
  for (const auto& option : m_options.layer_options) {
    // A wrong index raises std::out_of_range, and so does a negative one, which becomes very large
    // in the cast.
    OdbLayer& layer = m_job.layers.at(static_cast<size_t>(option.layer_index));
    selection.insert_or_assign(layer, option.include ? 1 : 0, option.name);
    switch (layer.type) {
      case OdbLayerType::SilkScreen:
        // Silk screen, paste and mask layers take one shared thickness per type instead of their
        // own option. The shared values are in thousandths of the layer unit: 25 gives 0.025.
        layer.thickness = m_options.silk_screen_thickness / 1000.0;
        break;
      case OdbLayerType::SolderPaste:
        layer.thickness = m_options.solder_paste_thickness / 1000.0;
        break;
      case OdbLayerType::SolderMask:
        layer.thickness = m_options.solder_mask_thickness / 1000.0;
        break;
      default:
        layer.thickness = option.thickness;
        break;
    }
  }
  // Layers that were never offered, such as those outside the board context, are entered as not
  // included under their own name, so that the selection covers the whole job.
  for (const auto& layer : m_job.layers)
    if (!selection.contains(layer)) selection.insert_or_assign(layer, 0, layer.name);
  return selection;
}

// Relies on the order made by complete_layer_stack: dielectric k lies below signal k and above
// signal k + 1. Names come from the selection, so renamed signal layers show up in the dielectric
// names.
void apply_layer_options(std::vector<OdbLayer>& layers, OdbLayerSelection& selection) {
  std::vector<OdbLayer*> signals;
  std::vector<OdbLayer*> dielectrics;
  for (auto& layer : layers) {
    if (layer.type == OdbLayerType::Signal) signals.push_back(&layer);
    if (layer.type == OdbLayerType::Dielectric) dielectrics.push_back(&layer);
  }
  for (size_t k = 0; k < dielectrics.size() && k < signals.size(); ++k) {
    OdbLayer& dielectric = *dielectrics[k];
    dielectric.upper_name = selection.at(*signals[k]);
    // The dielectric of a single-signal stack has no signal layer below it, so it takes the upper
    // name alone.
    if (k + 1 < signals.size()) {
      dielectric.lower_name = selection.at(*signals[k + 1]);
      selection.insert_or_assign(dielectric, 1, dielectric.upper_name + L" / " + dielectric.lower_name);
    } else {
      selection.insert_or_assign(dielectric, 1, dielectric.upper_name);
    }
  }
}

}  // namespace KestECAD
