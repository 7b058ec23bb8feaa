/*
 * Merges the nets of all steps into one list and writes the index of each net into the toeprints
 * and layer features that belong to it. For each step, the EDA layer names are first resolved to
 * matrix layers, since the feature references of the subnets are numbers into that table. After
 * the last step, the features of drill and rout layers get unique negative hole numbers in place
 * of their net, and drill_nets keeps the way back from hole to net. Broken references raise an
 * exception that names the EDA file and, where known, the line.
 */
#include "KestECAD/src/OdbImport/Preparation/NetsInitializer.h"

#include <regex>

#include "KestECAD/src/OdbImport/OdbCommon.h"
#include "KestECAD/src/OdbImport/OdbImportExceptionRelease.h"
#include "KestECAD/src/OdbImport/Parser/ValueParsers.h"
#include "foundation/text/TextUtils.h"

namespace KestECAD {

namespace {
// A refusal of the nets check; where in the EDA data it lies goes into the reason.
OdbImportExceptionRelease nets_refusal(OdbRaiseSite site, const std::wstring& what, const std::wstring& file,
                                       std::int32_t line) {
  OdbImportExceptionRelease refusal(site);
  std::wstring reason = L"The nets check found " + what;
  // A line of -1 gives the file name alone, and an empty file name leaves the place out entirely.
  if (!file.empty()) reason += L" (" + file + (line > 0 ? L":" + std::to_wstring(line) : std::wstring()) + L")";
  refusal.with_reason(std::move(reason));
  return refusal;
}
}  // namespace

InitializedNets NetsInitializer::initialize() {
  for (size_t step = 0; step < m_job.steps.size(); ++step) initialize_nets(step);
  // Has to wait until every step is done: it overwrites the net of drill and rout features, which
  // assign_subnet still compares with odb_unassigned_net.
  number_holes();
  InitializedNets result = std::move(m_result);
  // A moved-from result has no defined content, so the member is set back to an empty one.
  m_result = {};
  return result;
}

OdbLayer* NetsInitializer::find_matrix_layer(const std::wstring& name) {
  OdbLayer* found = nullptr;
  for (auto& layer : m_job.layers) {
    if (!KestUtil::equals(layer.name, name, false)) continue;
    // A name found twice gives null just like a missing one, because picking either layer could
    // attach nets to the wrong one.
    if (found) return nullptr;
    found = &layer;
  }
  return found;
}

// The position in m_layer_table is the layer number used by the feature references. Each name must
// therefore add exactly one entry, and an unresolved name is refused, since skipping it would
// shift all later numbers.
void NetsInitializer::map_step_layers(size_t step) {
  for (const auto& name : m_job.steps[step].eda_data.layer_names) {
    OdbLayer* layer = find_matrix_layer(name);
    if (!layer)
      throw nets_refusal(KEST_ODB_SITE, L"no single matrix layer named '" + name + L"'",
                         m_job.steps[step].eda_data.file, -1);
    m_layer_table.push_back(layer);
    if (KestUtil::equals(name, L"COMP_+_TOP", false)) m_top_components = layer;
    if (KestUtil::equals(name, L"COMP_+_BOT", false)) m_bottom_components = layer;
  }
  // The EDA data need not list the component layers, so the matrix is asked as well. The pointer
  // may still be null; that matters only when a toeprint needs this side.
  if (!m_top_components) m_top_components = find_matrix_layer(L"COMP_+_TOP");
  if (!m_bottom_components) m_bottom_components = find_matrix_layer(L"COMP_+_BOT");
}

// Returns false for placeholder names, which initialize_nets then skips: "$NONE$" and "$none$12"
// are placeholders, "$none$a" is not. The expression is static, so it is built only once.
bool NetsInitializer::next_named_net(const EdaDataNet& net) {
  static const std::wregex unnamed(L"^\\$none\\$[0-9]*$", std::regex::icase);
  return !std::regex_match(net.name, unnamed);
}

// Returns the index of the class in the shared list, adding the class at its first use, or -1 when
// the net has no type text or nothing is left of it after cleaning.
std::int32_t NetsInitializer::net_class_of(const EdaDataNet& net, const EdaData& data) {
  std::vector<AttributeNameEntry> names;
  for (const auto& e : data.net_attribute_names) names.push_back({e.serial, e.text});
  std::vector<AttributeTextEntry> texts;
  for (const auto& e : data.net_attribute_texts) texts.push_back({e.serial, e.text});
  const auto text = find_text_attribute(L".net_type", net.attributes.assignments, names, texts);
  if (!text) return -1;
  std::wstring cleaned;
  // Keeps codes 33 to 126 except the semicolon, so "Power; A" becomes "PowerA". Names are compared
  // in this cleaned form.
  for (wchar_t c : *text)
    if (c > 32 && c <= 126 && c != L';') cleaned.push_back(c);
  if (cleaned.empty()) return -1;
  auto& classes = m_result.eda_mesh_data.net_classes;
  for (size_t i = 0; i < classes.size(); ++i)
    if (KestUtil::equals(classes[i].name, cleaned, false)) return static_cast<std::int32_t>(i);
  classes.push_back(EdaClass{cleaned});
  return static_cast<std::int32_t>(classes.size() - 1);
}

void NetsInitializer::initialize_nets(size_t step) {
  // Empties the tables of the step on every way out, exceptions included. Layers left over from
  // one step would shift the layer numbers of the next.
  struct ClearStepTables {
    NetsInitializer& self;
    ~ClearStepTables() {
      self.m_layer_table.clear();
      self.m_top_components = nullptr;
      self.m_bottom_components = nullptr;
    }
  } clear_on_exit{*this};

  map_step_layers(step);
  const EdaData& data = m_job.steps[step].eda_data;
  auto& nets = m_result.eda_mesh_data.nets;
  for (const auto& net : data.nets) {
    if (!next_named_net(net)) continue;
    // Nets are matched by name across steps, so the same name in two steps shares one index.
    // Indices are kept instead of pointers because adding a net may move the list in memory.
    std::int32_t index = -1;
    for (size_t i = 0; i < nets.size(); ++i) {
      if (KestUtil::equals(nets[i].name, net.name, false)) {
        index = static_cast<std::int32_t>(i);
        break;
      }
    }
    if (index < 0) {
      nets.emplace_back(std::wstring(net.name), -1, ComponentSurfaceSet{});
      index = static_cast<std::int32_t>(nets.size() - 1);
    }
    const std::int32_t net_class = net_class_of(net, data);
    // A step that gives no class leaves an earlier one in place: class 2 from the first step
    // survives a second step without a type. A class found later replaces it.
    if (net_class >= 0) nets[static_cast<size_t>(index)].net_class = net_class;
    for (const auto& subnet : net.subnets) assign_subnet(*subnet, step, index);
  }
}

// Side 1 means bottom, and every other value is treated as top.
void NetsInitializer::assign_toeprint(const EdaNetToeprintSubnet& subnet, size_t step, std::int32_t net) {
  OdbLayer* layer = subnet.side == 1 ? m_bottom_components : m_top_components;
  const std::wstring& file = m_job.steps[step].eda_data.file;
  if (!layer)
    throw nets_refusal(KEST_ODB_SITE,
                       std::wstring(L"no component layer for a toeprint on the ") +
                           (subnet.side == 1 ? L"bottom" : L"top"),
                       file, subnet.line);
  auto& components = find_layer_step(*layer, static_cast<std::int64_t>(step)).components.components;
  // -1 marks a toeprint without a component or pin, which is accepted and assigns nothing. The
  // layer is checked before this, so a missing component layer is refused even then.
  if (subnet.component == -1 || subnet.toeprint == -1) return;
  // The unsigned cast lets one comparison catch both ends: -2 becomes 4294967294 and fails the
  // size test. The toeprint number below is treated the same way.
  const auto component = static_cast<std::uint32_t>(subnet.component);
  if (component >= components.size())
    throw nets_refusal(KEST_ODB_SITE,
                       L"a toeprint of component " + std::to_wstring(component) + L", which layer '" + layer->name +
                           L"' does not hold",
                       file, subnet.line);
  auto& toeprints = components[component].toeprints;
  const auto toeprint = static_cast<std::uint32_t>(subnet.toeprint);
  if (toeprint >= toeprints.size())
    throw nets_refusal(KEST_ODB_SITE,
                       L"toeprint " + std::to_wstring(toeprint) + L" of component '" + components[component].name +
                           L"', which has " + std::to_wstring(toeprints.size()),
                       file, subnet.line);
  toeprints[toeprint].assigned_net = net;
}

// Returns null for a layer whose features take no net, which the caller skips, and raises only
// when the number lies outside the step's layer table.
OdbLayer* NetsInitializer::next_net_feature(const EdaFeatureId& id, const std::wstring& file) {
  const auto number = static_cast<std::uint32_t>(id.layer);
  if (number >= m_layer_table.size())
    throw nets_refusal(KEST_ODB_SITE,
                       L"a feature on layer number " + std::to_wstring(id.layer) + L" of " +
                           std::to_wstring(m_layer_table.size()) + L" EDA layers",
                       file, id.line);
  OdbLayer* layer = m_layer_table[number];
  // Only board layers with polarity 0 take nets; among those, solder mask and component layers
  // fall to the default case below.
  if (layer->context != OdbLayerContext::Board || layer->polarity != 0) return nullptr;
  switch (layer->type) {
    case OdbLayerType::Signal:
    case OdbLayerType::SilkScreen:
    case OdbLayerType::SolderPaste:
    case OdbLayerType::Drill:
    case OdbLayerType::Rout:
      return layer;
    default:
      return nullptr;
  }
}

void NetsInitializer::assign_subnet(const EdaNetSubnet& subnet, size_t step, std::int32_t net) {
  // The kind decides whether the cast is valid. A toeprint subnet does not end here: its feature
  // references are handled below like those of any other subnet.
  if (subnet.kind == EdaNetSubnet::Toeprint)
    assign_toeprint(static_cast<const EdaNetToeprintSubnet&>(subnet), step, net);
  const std::wstring& file = m_job.steps[step].eda_data.file;
  for (const auto& id : subnet.fids) {
    OdbLayer* layer = next_net_feature(id, file);
    // Skipped before the feature number is looked at, so a reference into such a layer is not
    // range-checked.
    if (!layer) continue;
    auto& features = find_layer_step(*layer, static_cast<std::int64_t>(step)).features.features;
    const auto feature = static_cast<std::uint32_t>(id.feature);
    if (feature >= features.size())
      throw nets_refusal(KEST_ODB_SITE,
                         L"a reference to feature " + std::to_wstring(id.feature) + L" of layer '" + layer->name +
                             L"', whose features file holds " + std::to_wstring(features.size()),
                         file, id.line);
    auto& element = *features[feature];
    // A feature may be claimed once only. A second reference is refused even if it comes from the
    // same net.
    if (element.net != odb_unassigned_net) {
      const auto& nets = m_result.eda_mesh_data.nets;
      const std::wstring first = element.net >= 0 && static_cast<std::size_t>(element.net) < nets.size()
                                     ? L"'" + nets[static_cast<std::size_t>(element.net)].name + L"'"
                                     : std::wstring(L"another net");
      const std::wstring second = net >= 0 && static_cast<std::size_t>(net) < nets.size()
                                      ? L"'" + nets[static_cast<std::size_t>(net)].name + L"'"
                                      : std::wstring(L"another net");
      throw nets_refusal(KEST_ODB_SITE,
                         L"feature " + std::to_wstring(id.feature) + L" of layer '" + layer->name +
                             L"' in two nets, " + first + L" and " + second,
                         file, id.line);
    }
    element.net = net;
  }
}

void NetsInitializer::number_holes() {
  for (auto& layer : m_job.layers) {
    if (layer.context != OdbLayerContext::Board) continue;
    if (layer.type != OdbLayerType::Drill && layer.type != OdbLayerType::Rout) continue;
    for (auto& entry : layer.step_layers) {
      for (auto& feature : entry.features.features) {
        // Hole numbers run -2, -3, -4 and so on through all layers and steps, so they never meet a
        // net index, which is 0 or more. The third hole, with counter 2, gets -4.
        const std::int32_t hole = -2 - m_hole_counter;
        // The net has to be saved before the next line overwrites it. If the third hole belongs to
        // net 5, drill_nets[-4] is 5; a hole without a net gets a number but no entry.
        if (feature->net != odb_unassigned_net) m_result.drill_nets[hole] = feature->net;
        feature->net = hole;
        ++m_hole_counter;
      }
    }
  }
}

}  // namespace KestECAD
