// The preparation passes over jobs built in memory: reference validators, net
// initialisation and the layer stack.

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

#include "KestECAD/src/OdbImport/Preparation/LayerStack.h"
#include "KestECAD/src/OdbImport/Preparation/NetsInitializer.h"
#include "KestECAD/src/OdbImport/Preparation/Validators.h"
#include "KestECAD/tests/OdbSupport/OdbJobWriter.h"
#include "foundation/text/TextUtils.h"

using namespace KestECAD;
using namespace KestECADTest;

namespace {

// Small ODB++ jobs are built in memory through the helpers here, then handed to one preparation
// pass at a time. Many tests walk a table of cases, building fresh input for each row and
// comparing the outcome with the row. A pass refuses its input by throwing; odb_failure_of turns
// that into an optional value with file and line, and odb_fails reduces it to yes or no. Passes
// also write into the job they are given, so later checks read pins, nets, names and thicknesses
// back from the job itself.
bool odb_fails(const std::function<void()>& action) { return odb_failure_of(action).has_value(); }

Features odb_features_using(const std::vector<std::wstring>& symbols, const std::wstring& file = L"/f") {
  Features features;
  features.file_name = file;
  std::int32_t serial = 0;
  for (const auto& name : symbols) {
    FeaturesSymbol& s = features.symbols[serial];
    s.serial = serial;
    s.line = serial + 10;
    s.name = name;
    ++serial;
  }
  return features;
}

OdbLayer odb_layer(const std::wstring& name, OdbLayerType type, OdbLayerContext context = OdbLayerContext::Board) {
  OdbLayer layer;
  layer.name = name;
  layer.type = type;
  layer.context = context;
  return layer;
}

// The result refers to the entry inside the layer, so the caller fills it in place. Finish with
// one entry before adding the next to the same layer, because a growing list may move its
// elements. The step is an index into the job's steps, not a name.
OdbStepLayer& odb_entry(OdbLayer& layer, std::int64_t step = 0) {
  auto& entry = layer.step_layers.emplace_back();
  entry.step_index = step;
  return entry;
}

// Pads are appended, so repeated calls on the same features add up. The number passed to each pad
// starts again at 1 with every call, and therefore repeats when one layer is filled in two calls,
// as the hole numbering test does.
void odb_add_pads(Features& features, size_t count, std::int32_t net = odb_unassigned_net) {
  for (size_t i = 0; i < count; ++i) {
    auto pad = std::make_shared<FeaturesPad>(static_cast<std::int32_t>(i + 1));
    pad->net = net;
    features.features.push_back(pad);
  }
}

}  // namespace

// The diamond reaches node 3 by two paths, so meeting a finished node again must not count as a
// cycle; only an edge back to a node still on the current path does. In the late case nodes 2 and
// 3 cannot be reached from node 0, so a search started from node 0 alone would miss their loop.
TEST(OdbSymbolGraphTest, CycleTable) {
  using Edges = std::vector<std::pair<std::uint32_t, std::uint32_t>>;
  struct Case {
    const char* name;
    size_t nodes;
    Edges edges;
    bool cycle;
  } cases[] = {
      {"no edges", 3, {}, false},
      {"self loop", 1, {{0, 0}}, true},
      {"two-node cycle", 2, {{0, 1}, {1, 0}}, true},
      {"diamond", 4, {{0, 1}, {0, 2}, {1, 3}, {2, 3}}, false},
      {"cycle reached late", 4, {{0, 1}, {2, 3}, {3, 2}}, true},
      {"duplicate edges", 2, {{0, 1}, {0, 1}}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SymbolGraph graph(c.nodes);
    for (const auto& [from, to] : c.edges) graph.add_edge(from, to);
    EXPECT_EQ(graph.has_cycle(), c.cycle);
  }
}

// The chain is one path of a million nodes. A search that called itself once per node would nest a
// million calls and could exhaust the stack before giving an answer.
TEST(OdbSymbolGraphTest, LongChainsAreSearchedWithoutDeepRecursion) {
  constexpr std::uint32_t n = 1000000;
  SymbolGraph chain(n);
  for (std::uint32_t i = 0; i + 1 < n; ++i) chain.add_edge(i, i + 1);
  EXPECT_FALSE(chain.has_cycle());
  // This edge joins the last node to the first and makes the whole chain one loop. The graph has
  // already been searched once, so the second answer must take in edges added since then and not
  // reuse the first result.
  chain.add_edge(n - 1, 0);
  EXPECT_TRUE(chain.has_cycle());
}

// References are followed both from layers and from one user symbol to another, and names match
// without regard to case: A is caught using itself although the reference is written as a small a.
// A reference to a standard name such as r10 ends a chain and needs no entry among the job's
// symbols.
TEST(OdbFeatureValidatorTest, ReferenceTable) {
  using Symbols = std::vector<std::pair<std::wstring, std::vector<std::wstring>>>;
  struct Case {
    const char* name;
    Symbols symbols;
    std::vector<std::wstring> layer_uses;
    OdbLayerContext context;
    bool fails;
    std::int32_t line;
  } cases[] = {
      {"standard symbol needs no directory", {}, {L"r25"}, OdbLayerContext::Board, false, 0},
      {"missing user symbol", {}, {L"r25", L"my_sym"}, OdbLayerContext::Board, true, 11},
      {"reference in another case", {{L"my_sym", {}}}, {L"MY_SYM"}, OdbLayerContext::Board, false, 0},
      {"misc layers are not checked", {}, {L"my_sym"}, OdbLayerContext::Misc, false, 0},
      {"A uses B uses A", {{L"A", {L"B"}}, {L"B", {L"A"}}}, {}, OdbLayerContext::Board, true, 0},
      {"A uses itself", {{L"A", {L"a"}}}, {}, OdbLayerContext::Board, true, 0},
      {"A uses B uses r10", {{L"A", {L"B"}}, {L"B", {L"r10"}}}, {L"A"}, OdbLayerContext::Board, false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    OdbJob job;
    for (const auto& [name, uses] : c.symbols) job.symbols.emplace(name, odb_features_using(uses, L"/symbols/" + name + L"/features"));
    OdbLayer layer = odb_layer(L"top", OdbLayerType::Signal, c.context);
    odb_entry(layer).features = odb_features_using(c.layer_uses, L"/steps/pcb/layers/top/features");
    // This second entry names a symbol that no row defines. If the check read profiles, the Board
    // rows that should pass would be refused.
    odb_entry(layer, 1).profile = odb_features_using({L"nowhere"});  // profiles are not checked
    job.layers.push_back(std::move(layer));
    const auto failure = odb_failure_of([&] { FeatureValidator(job).validate(); });
    ASSERT_EQ(failure.has_value(), c.fails);
    if (!failure) continue;
    EXPECT_EQ(failure->line, c.line);
    // A missing symbol is reported against the features file of the layer that uses it; a cycle
    // leaves the file empty.
    EXPECT_EQ(failure->file, c.line ? L"/steps/pcb/layers/top/features" : L"");
  }
}

// Each symbol uses the next and the last one uses r10, so the references form a chain 100000 deep
// without a loop. The validator has to accept it, which also shows that nesting depth alone is no
// reason to refuse.
TEST(OdbFeatureValidatorTest, HundredThousandNestedSymbols) {
  constexpr int n = 100000;
  auto symbol_name = [](int i) { return L"chain_" + std::to_wstring(i); };
  OdbJob job;
  for (int i = 0; i < n; ++i)
    job.symbols.emplace(symbol_name(i), odb_features_using(i + 1 < n ? std::vector<std::wstring>{symbol_name(i + 1)}
                                                                     : std::vector<std::wstring>{L"r10"}));
  EXPECT_FALSE(odb_fails([&] { FeatureValidator(job).validate(); }));
  // Replacing the last symbol's reference to r10 with one to the first symbol closes the chain
  // into a loop. The rest of the job is unchanged, so the refusal can come only from this edge.
  job.symbols.at(symbol_name(n - 1)) = odb_features_using({symbol_name(0)});
  EXPECT_TRUE(odb_fails([&] { FeatureValidator(job).validate(); }));
}

namespace {

// One step with a package of `pins` pins and a components layer holding one component.
OdbJob odb_component_job(std::int32_t package, std::vector<std::int32_t> pins, size_t package_pins = 2) {
  OdbJob job;
  auto& step = job.steps.emplace_back();
  auto& eda_package = step.eda_data.packages.emplace_back();
  eda_package.name = L"PKG";
  // The package gets package_pins pins, two by default, so 0 and 1 are the valid pin numbers. The
  // pins argument is something else: each of its values becomes one toeprint of the component
  // further down.
  eda_package.pins.resize(package_pins);
  OdbLayer layer = odb_layer(L"comp_+_top", OdbLayerType::Components);
  auto& entry = odb_entry(layer);
  // The path holds a quote and a backslash on purpose, so that the warning text checked in the pin
  // test shows how both are escaped.
  entry.components.file = L"/steps/pcb/layers/comp_+_top/comp\"o\\nents";
  auto& component = entry.components.components.emplace_back();
  component.line = 4;
  component.name = L"R1";
  component.package = package;
  for (auto pin : pins) component.toeprints.emplace_back().pin = pin;
  job.layers.push_back(std::move(layer));
  return job;
}

}  // namespace

// Package and pin numbers outside their lists are refused, with the component's line and file in
// the failure. Two toeprints on the same pin are not: the job passes, but the component loses its
// pin references and a warning is recorded.
TEST(OdbPinValidatorTest, CaseTable) {
  struct Case {
    const char* name;
    std::int32_t package;
    std::vector<std::int32_t> pins;
    bool fails;
    bool repaired;
  } cases[] = {
      {"valid", 0, {0, 1}, false, false},
      {"package -1", -1, {0}, true, false},
      {"package beyond", 1, {0}, true, false},
      {"pin equal to the count", 0, {2}, true, false},
      {"pin -1", 0, {-1}, true, false},
      {"two toeprints on pin 0", 0, {0, 0, 1}, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    OdbJob job = odb_component_job(c.package, c.pins);
    // The recorder has to exist before the validator runs, since it collects the warnings raised
    // while it is alive.
    OdbWarningRecorder recorder;
    const auto failure = odb_failure_of([&] { PinValidator(job).validate(); });
    ASSERT_EQ(failure.has_value(), c.fails);
    if (failure) {
      EXPECT_EQ(failure->line, 4);
      EXPECT_EQ(failure->file, L"/steps/pcb/layers/comp_+_top/comp\"o\\nents");
      continue;
    }
    const auto& toeprints = job.layers[0].step_layers[0].components.components[0].toeprints;
    ASSERT_EQ(recorder.warnings().size(), c.repaired ? 1u : 0u);
    // A repair clears every toeprint of the component, not just the clashing ones: pins 0, 0, 1
    // all become -1, which reads as 4294967295 once cast to unsigned. Without a repair the pins
    // must be exactly those given.
    for (size_t i = 0; i < toeprints.size(); ++i)
      EXPECT_EQ(static_cast<std::uint32_t>(toeprints[i].pin), c.repaired ? 4294967295u : static_cast<std::uint32_t>(c.pins[i]));
    if (c.repaired) {
      EXPECT_EQ(recorder.warnings()[0],
                L"Component 'R1' contains invalid pin references, they cannot be assigned to their nets "
                L"('\"/steps/pcb/layers/comp_+_top/comp\\\"o\\\\nents\"' in line 4)");
    }
  }
}

// Serials must be unique within the names and within the texts. Names must also differ from each
// other, compared with case, so a and A may stand together. Texts may repeat under different
// serials, as x does in the first row. A profile may hold neither names nor texts.
TEST(OdbAttributeValidatorTest, CaseTable) {
  using Entries = std::vector<AttributeLookupEntry>;
  struct Case {
    const char* name;
    Entries names;
    Entries texts;
    bool in_profile;
    bool fails;
  } cases[] = {
      {"distinct", {{0, L"a"}, {1, L"b"}}, {{0, L"x"}, {1, L"x"}}, false, false},
      {"two names with serial 0", {{0, L"a"}, {0, L"b"}}, {}, false, true},
      {"two names alike", {{0, L"a"}, {1, L"a"}}, {}, false, true},
      {"names differing in case", {{0, L"a"}, {1, L"A"}}, {}, false, false},
      {"two texts with serial 0", {}, {{0, L"x"}, {0, L"y"}}, false, true},
      {"a name in a profile", {{0, L"a"}}, {}, true, true},
      {"a text in a profile", {}, {{0, L"x"}}, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each row is tried in four places that carry attribute tables, with a new job each time, so a
    // refusal can come only from the place just filled.
    for (int place = 0; place < 4; ++place) {
      SCOPED_TRACE(place);
      if (c.in_profile && (place == 0 || place == 2)) continue;  // symbols and components have no profile
      OdbJob job;
      auto& step = job.steps.emplace_back();
      // The layer is a Misc one, yet bad tables in its components, features or profile are still
      // expected to fail. The symbol reference check differs here, as it passes over Misc layers.
      OdbLayer layer = odb_layer(L"top", OdbLayerType::Signal, OdbLayerContext::Misc);
      // This refers to an entry of the local layer, so the tables have to be filled before the
      // layer is moved into the job below.
      auto& entry = odb_entry(layer);
      auto fill = [&c](std::vector<AttributeLookupEntry>& names, std::vector<AttributeLookupEntry>& texts) {
        names = c.names;
        texts = c.texts;
      };
      switch (place) {
        case 0:  // a symbol
          fill(job.symbols[L"s"].attribute_names, job.symbols[L"s"].attribute_texts);
          break;
        case 1:  // a step: its net tables or its profile
          if (c.in_profile)
            fill(step.profile.attribute_names, step.profile.attribute_texts);
          else
            fill(step.eda_data.net_attribute_names, step.eda_data.net_attribute_texts);
          break;
        case 2:  // a layer's components
          fill(entry.components.attribute_names, entry.components.attribute_texts);
          break;
        default:  // a layer's features or profile
          if (c.in_profile)
            fill(entry.profile.attribute_names, entry.profile.attribute_texts);
          else
            fill(entry.features.attribute_names, entry.features.attribute_texts);
          break;
      }
      job.layers.push_back(std::move(layer));
      const auto failure = odb_failure_of([&] { AttributeValidator().validate(job); });
      ASSERT_EQ(failure.has_value(), c.fails);
      if (failure) {
        EXPECT_EQ(failure->line, 0);
      }
    }
  }
}

namespace {

// Steps with EDA layer lists over a matrix of top (signal), drill and the top component layer.
struct NetJob {
  OdbJob job;

  // Each step gets one entry on every layer, added in step order. The layers other than components
  // hold three pads per step, so feature numbers 0 to 2 are valid. The component layer holds one
  // component per step with two toeprints, numbered 0 and 1. Several failing rows below step just
  // past these limits.
  explicit NetJob(size_t steps) {
    job.layers.push_back(odb_layer(L"comp_+_top", OdbLayerType::Components));
    job.layers.push_back(odb_layer(L"top", OdbLayerType::Signal));
    job.layers.push_back(odb_layer(L"smt", OdbLayerType::SolderMask));
    job.layers.push_back(odb_layer(L"drill", OdbLayerType::Drill));
    for (size_t s = 0; s < steps; ++s) {
      auto& step = job.steps.emplace_back();
      step.eda_data.layer_names = {L"comp_+_top", L"top", L"smt", L"drill"};
      for (auto& layer : job.layers) {
        auto& entry = odb_entry(layer, static_cast<std::int64_t>(s));
        if (layer.type != OdbLayerType::Components) odb_add_pads(entry.features, 3);
      }
      // The entry just added for this step is the last one in the component layer's list, so
      // back() picks the right step.
      auto& component = job.layers[0].step_layers.back().components.components.emplace_back();
      component.toeprints.resize(2);
    }
  }
  // Appends a net to the step's own list; its position there need not be its number after
  // initialisation. Use the returned reference before adding another net to the same step, because
  // the list may move its elements as it grows.
  EdaDataNet& net(size_t step, const std::wstring& name) {
    auto& net = job.steps[step].eda_data.nets.emplace_back();
    net.name = name;
    return net;
  }
  // The net shares ownership of the new subnet, so the returned reference stays valid while the
  // net keeps it. Without fids the net has a subnet that claims no features.
  static EdaNetSubnet& subnet(EdaDataNet& net, std::vector<EdaFeatureId> fids = {}) {
    auto subnet = std::make_shared<EdaNetTraceSubnet>(1);
    subnet->fids = std::move(fids);
    net.subnets.push_back(subnet);
    return *subnet;
  }
  // Both numbers count from 0. NetJob keeps the EDA layer list and the job's layers in the same
  // order, so layer 1 means top in either.
  static EdaFeatureId fid(std::int32_t layer, std::int32_t feature) {
    EdaFeatureId id;
    id.layer = layer;
    id.feature = feature;
    return id;
  }
  // The step number works directly as an index because the constructor adds exactly one entry per
  // step to each layer.
  std::int32_t net_of(size_t layer, size_t step, size_t feature) {
    return job.layers[layer].step_layers[step].features.features[feature]->net;
  }
};

}  // namespace

// Nets of both steps end up in one list. $NONE$ and $none$17 are dropped while $none$x and none
// stay, which leaves $none$x, none, GND and VCC as numbers 0 to 3. Names are matched without
// regard to case, so gnd of the second step joins GND and the first spelling is kept.
TEST(OdbNetsInitializerTest, NetNamesAndClasses) {
  NetJob j(2);
  for (const wchar_t* name : {L"$NONE$", L"$none$17", L"$none$x", L"none", L"GND"}) NetJob::subnet(j.net(0, name));
  j.job.steps[0].eda_data.net_attribute_names = {{0, L".net_type"}};
  j.job.steps[0].eda_data.net_attribute_texts = {{0, L" Power; "}, {1, L"power"}};
  // The assignment 0=0 pairs attribute name serial 0, .net_type, with text serial 0, here the
  // padded text with Power. Index 4 is GND's place in the step's list; after two names are dropped
  // its number in the result is 2.
  j.job.steps[0].eda_data.nets[4].attributes.assignments = {L"0=0"};
  auto& gnd = j.net(1, L"gnd");
  NetJob::subnet(gnd, {NetJob::fid(1, 2)});
  auto& vcc = j.net(1, L"VCC");
  vcc.attributes.assignments = {L"0=0"};
  j.job.steps[1].eda_data.net_attribute_names = {{0, L".net_type"}};
  j.job.steps[1].eda_data.net_attribute_texts = {{0, L"POWER"}};

  const InitializedNets result = NetsInitializer(j.job).initialize();
  const auto& nets = result.eda_mesh_data.nets;
  std::vector<std::wstring> names;
  for (const auto& net : nets) names.push_back(net.name);
  EXPECT_EQ(names, (std::vector<std::wstring>{L"$none$x", L"none", L"GND", L"VCC"}));
  ASSERT_EQ(result.eda_mesh_data.net_classes.size(), 1u);
  // The class name loses its surrounding spaces and the semicolon. POWER from the second step
  // differs only in case, so VCC shares class 0 and no second class appears. A net without the
  // attribute gets class -1.
  EXPECT_EQ(result.eda_mesh_data.net_classes[0].name, L"Power");
  EXPECT_EQ(nets[2].net_class, 0);
  EXPECT_EQ(nets[3].net_class, 0);
  EXPECT_EQ(nets[0].net_class, -1);
  // The pad receives GND's number in the merged list, 2, and not 0, the place of gnd in its own
  // step.
  EXPECT_EQ(j.net_of(1, 1, 2), 2);  // gnd of step 2 joins GND
  EXPECT_TRUE(result.eda_mesh_data.layers.empty());
  EXPECT_TRUE(result.eda_mesh_data.drills.empty());
}

TEST(OdbNetsInitializerTest, FeatureAndToeprintTable) {
  struct Case {
    const char* name;
    // Changes a fresh one-step NetJob before the initialiser runs, so each row states only what
    // departs from a valid job.
    std::function<void(NetJob&)> setup;
    bool fails;
  } cases[] = {
      {"feature on a solder mask is skipped", [](NetJob& j) { NetJob::subnet(j.net(0, L"A"), {NetJob::fid(2, 0)}); }, false},
      {"feature on a negative signal layer is skipped",
       [](NetJob& j) {
         // Two nets claim the same pad, which is refused on a normal signal layer, as the next row
         // shows. The row passes only if polarity 1 makes the initialiser skip the layer before it
         // looks at the claims.
         j.job.layers[1].polarity = 1;
         NetJob::subnet(j.net(0, L"A"), {NetJob::fid(1, 0)});
         NetJob::subnet(j.net(0, L"B"), {NetJob::fid(1, 0)});
       },
       false},
      {"feature in two nets", [](NetJob& j) {
         NetJob::subnet(j.net(0, L"A"), {NetJob::fid(1, 0)});
         NetJob::subnet(j.net(0, L"B"), {NetJob::fid(1, 0)});
       }, true},
      {"feature number out of range", [](NetJob& j) { NetJob::subnet(j.net(0, L"A"), {NetJob::fid(1, 3)}); }, true},
      {"layer number beyond the list", [](NetJob& j) { NetJob::subnet(j.net(0, L"A"), {NetJob::fid(4, 0)}); }, true},
      {"EDA layer not in the matrix", [](NetJob& j) { j.job.steps[0].eda_data.layer_names.push_back(L"inner"); }, true},
      {"ambiguous EDA layer", [](NetJob& j) { j.job.layers.push_back(odb_layer(L"TOP", OdbLayerType::Signal)); }, true},
      {"toeprint component -1", [](NetJob& j) {
         auto toeprint = std::make_shared<EdaNetToeprintSubnet>(1);
         // A component number of -1 is tolerated: the toeprint is passed over and the job still
         // succeeds.
         toeprint->component = -1;
         toeprint->toeprint = 0;
         j.net(0, L"A").subnets.push_back(toeprint);
       }, false},
      {"toeprint number out of range", [](NetJob& j) {
         auto toeprint = std::make_shared<EdaNetToeprintSubnet>(1);
         toeprint->component = 0;
         // The component has toeprints 0 and 1, so 2 is the first number past the end.
         toeprint->toeprint = 2;
         j.net(0, L"A").subnets.push_back(toeprint);
       }, true},
      {"no bottom component layer", [](NetJob& j) {
         auto toeprint = std::make_shared<EdaNetToeprintSubnet>(1);
         // Side 1 asks for the bottom component layer, while NetJob has only comp_+_top, so there
         // is nothing to resolve the toeprint against.
         toeprint->side = 1;
         j.net(0, L"A").subnets.push_back(toeprint);
       }, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    NetJob j(1);
    c.setup(j);
    EXPECT_EQ(odb_fails([&] { NetsInitializer(j.job).initialize(); }), c.fails);
  }
  // After the table, one valid toeprint reference is followed to its result. Net A is number 0 and
  // lands on toeprint 1 of the component; toeprint 0, which no net names, keeps 2147483647, the
  // value for unassigned.
  NetJob j(1);
  auto toeprint = std::make_shared<EdaNetToeprintSubnet>(1);
  toeprint->component = 0;
  toeprint->toeprint = 1;
  auto& net = j.net(0, L"A");
  net.subnets.push_back(toeprint);
  NetsInitializer(j.job).initialize();
  EXPECT_EQ(j.job.layers[0].step_layers[0].components.components[0].toeprints[1].assigned_net, 0);
  EXPECT_EQ(j.job.layers[0].step_layers[0].components.components[0].toeprints[0].assigned_net, 2147483647);
}

// Holes get falling numbers from -2, running on from one Board layer to the next over drill and
// rout layers alike. The three pads of d1 take -2 to -4 and the two of r1 take -5 and -6, while
// the Misc layer between them keeps its unassigned value and uses up no numbers.
TEST(OdbNetsInitializerTest, HolesAreNumberedOverAllDrillLayers) {
  OdbJob job;
  job.steps.emplace_back();
  OdbLayer first = odb_layer(L"d1", OdbLayerType::Drill);
  // This pad already belongs to net 7 before the pass. Its net field is overwritten with the hole
  // number -2, so the link to the net survives only in drill_nets, which maps -2 to 7. Unassigned
  // holes get no entry there.
  odb_add_pads(odb_entry(first).features, 1, 7);
  odb_add_pads(first.step_layers[0].features, 2);
  OdbLayer misc = odb_layer(L"m", OdbLayerType::Drill, OdbLayerContext::Misc);
  odb_add_pads(odb_entry(misc).features, 2);
  OdbLayer second = odb_layer(L"r1", OdbLayerType::Rout);
  odb_add_pads(odb_entry(second).features, 2);
  job.layers = {std::move(first), std::move(misc), std::move(second)};
  const InitializedNets result = NetsInitializer(job).initialize();
  std::vector<std::int32_t> holes;
  for (const auto& layer : job.layers)
    for (const auto& feature : layer.step_layers[0].features.features) holes.push_back(feature->net);
  EXPECT_EQ(holes, (std::vector<std::int32_t>{-2, -3, -4, 2147483647, 2147483647, -5, -6}));
  EXPECT_EQ(result.drill_nets, (std::map<std::int32_t, std::int32_t>{{-2, 7}}));
}

// Layers run from top to bottom as components, masks, signal layers, masks, components. Drill
// layers may stand among them without breaking the order, and at least one signal layer is
// required. Component layers are also tied to their side by name, in either case, so a COMP_+_BOT
// above the signals fails even where its type would fit.
TEST(OdbStackupValidatorTest, PatternTable) {
  using T = OdbLayerType;
  struct Case {
    const char* name;
    std::vector<std::pair<std::wstring, T>> layers;
    // With this set, a second solder mask on the same side is refused; without it, the same layers
    // pass.
    bool restrict_masks;
    bool fails;
  } cases[] = {
      {"full stack",
       {{L"COMP_+_TOP", T::Components}, {L"ss", T::SilkScreen}, {L"sm", T::SolderMask}, {L"top", T::Signal},
        {L"bot", T::Signal}, {L"sm2", T::SolderMask}, {L"ss2", T::SilkScreen}, {L"comp_+_bot", T::Components}},
       false, false},
      {"signal after the bottom mask", {{L"top", T::Signal}, {L"sm", T::SolderMask}, {L"bot", T::Signal}}, false, true},
      {"no signal layer", {{L"sm", T::SolderMask}}, false, true},
      {"two masks on one side", {{L"sm", T::SolderMask}, {L"sm1", T::SolderMask}, {L"top", T::Signal}}, false, false},
      {"two masks, restricted", {{L"sm", T::SolderMask}, {L"sm1", T::SolderMask}, {L"top", T::Signal}}, true, true},
      {"drill between signals", {{L"top", T::Signal}, {L"d", T::Drill}, {L"bot", T::Signal}}, false, false},
      {"bottom component layer above the signals", {{L"COMP_+_BOT", T::Components}, {L"top", T::Signal}}, false, true},
      {"top component layer above the signals", {{L"comp_+_top", T::Components}, {L"top", T::Signal}}, false, false},
      {"component layers swapped",
       {{L"COMP_+_BOT", T::Components}, {L"top", T::Signal}, {L"COMP_+_TOP", T::Components}}, false, true},
      {"two top component layers", {{L"COMP_+_TOP", T::Components}, {L"c2", T::Components}, {L"top", T::Signal}}, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<OdbLayer> layers;
    for (const auto& [name, type] : c.layers) layers.push_back(odb_layer(name, type));
    EXPECT_EQ(odb_fails([&] { StackupValidator(layers, c.restrict_masks).validate(); }), c.fails);
  }
}

// Each refusal of the stack-up check names its layer and why, and leaves file and line empty.
TEST(OdbStackupValidatorTest, RefusalsNameTheLayer) {
  using T = OdbLayerType;
  struct Case {
    const char* name;
    std::vector<std::pair<std::wstring, T>> layers;
    std::wstring reason;
  } cases[] = {
      {"signal after the bottom mask",
       {{L"top", T::Signal}, {L"sm", T::SolderMask}, {L"bot", T::Signal}},
       L"The layer stack-up check refused layer 'bot': a signal layer cannot follow solder mask layer 'sm' "
       L"(the order is components, masks, signal layers, masks, components)"},
      {"coverlay between signals",
       {{L"top", T::Signal}, {L"coverlay_1", T::SolderMask}, {L"inner", T::Signal}, {L"bot", T::Signal}},
       L"The layer stack-up check refused layer 'inner': a signal layer cannot follow solder mask layer "
       L"'coverlay_1' (the order is components, masks, signal layers, masks, components)"},
      {"no signal layer", {{L"sm", T::SolderMask}}, L"The layer stack-up check found no signal layer"},
      {"two masks, restricted",
       {{L"sm", T::SolderMask}, {L"sm1", T::SolderMask}, {L"top", T::Signal}},
       L"The layer stack-up check refused layer 'sm1': too many layers of its kind in its place"},
      {"bottom component layer above the signals",
       {{L"COMP_+_BOT", T::Components}, {L"top", T::Signal}},
       L"The layer stack-up check refused layer 'COMP_+_BOT': a component layer above the signal layers must be "
       L"named COMP_+_TOP"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<OdbLayer> layers;
    for (const auto& [name, type] : c.layers) layers.push_back(odb_layer(name, type));
    try {
      // The flag is taken from the row's name, so renaming that row would switch the restriction
      // off and its layers would no longer be refused.
      StackupValidator(layers, std::string(c.name) == "two masks, restricted").validate();
      // Reached only when validate returns normally. The failure is recorded without leaving the
      // loop, so the remaining rows still run.
      ADD_FAILURE() << "not refused";
    } catch (const OdbImportExceptionRelease& e) {
      EXPECT_EQ(e.reason(), c.reason);
      EXPECT_TRUE(e.file().empty());
      // The user message gives only the place, here an unknown file because none was set. The
      // reason is added in what(), converted to UTF-8.
      EXPECT_EQ(e.user_message(L"/job"), L"Error parsing ODB++ at unknown file");
      EXPECT_EQ(std::string(e.what()), "Error parsing ODB++ at unknown file: " + KestUtil::wide_to_utf8(c.reason));
    }
  }
}

// One dielectric goes between each pair of neighbouring signal layers, named after both, so three
// signals gain two. A single signal gets one below it that repeats its name, and without signals
// nothing is added. The drill layer stays at the end.
TEST(OdbLayerStackTest, CompletionTable) {
  struct Case {
    const char* name;
    std::vector<std::wstring> signals;
    std::vector<std::wstring> expected;
  } cases[] = {
      {"three signals", {L"top", L"in1", L"bottom"}, {L"top", L"top-in1", L"in1", L"in1-bottom", L"bottom", L"drill"}},
      {"one signal", {L"top"}, {L"top", L"top", L"drill"}},
      {"none", {}, {L"drill"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<OdbLayer> layers;
    for (const auto& name : c.signals) layers.push_back(odb_layer(name, OdbLayerType::Signal));
    layers.push_back(odb_layer(L"drill", OdbLayerType::Drill));
    complete_layer_stack(layers);
    std::vector<std::wstring> names;
    for (const auto& layer : layers) names.push_back(layer.name);
    EXPECT_EQ(names, c.expected);
    for (const auto& layer : layers) {
      if (layer.type != OdbLayerType::Dielectric) continue;
      // Dielectrics are made by the completion and not read from a job file, so they carry line -1
      // and have no step entries.
      EXPECT_EQ(layer.line, -1);
      EXPECT_TRUE(layer.step_layers.empty());
    }
  }
}

// Thicknesses come out in millimetres: 0.0625 inch times 25.4 is 1.5875, and 20 inches would be
// 508 but is capped at 254. A zero, missing or unreadable value gives no board thickness, and the
// layer defaults then work from 1.6.
TEST(OdbLayerStackTest, ThicknessTable) {
  struct Case {
    const char* name;
    const wchar_t* value;  // null: no attribute
    OdbUnits units;
    size_t dielectrics;
    double total;
    std::optional<double> board;
  } cases[] = {
      {"0.0625 inch", L"0.0625", OdbUnits::Inch, 1, 1.5875, 1.5875},
      {"20 inch capped", L"20", OdbUnits::Inch, 1, 254.0, 254.0},
      {"zero", L"0.0", OdbUnits::Millimetre, 1, 1.6, std::nullopt},
      {"missing", nullptr, OdbUnits::Millimetre, 1, 1.6, std::nullopt},
      {"not a number", L"thick", OdbUnits::Millimetre, 1, 1.6, std::nullopt},
      {"two dielectrics", L"2", OdbUnits::Millimetre, 2, 2.0, 2.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    OdbAttributeList attributes;
    attributes.units = c.units;
    if (c.value) attributes.system_attributes[L"board_thickness"] = c.value;
    EXPECT_EQ(board_thickness(attributes).has_value(), c.board.has_value());
    if (c.board) {
      EXPECT_NEAR(*board_thickness(attributes), *c.board, 1e-12);
    }
    std::vector<OdbLayer> layers;
    for (size_t i = 0; i < c.dielectrics; ++i) layers.push_back(odb_layer(L"d", OdbLayerType::Dielectric));
    // The order of these types matters, since the checks below find each layer by its offset from
    // the number of dielectrics.
    for (auto type : {OdbLayerType::Components, OdbLayerType::Signal, OdbLayerType::SolderMask, OdbLayerType::Drill,
                      OdbLayerType::Other})
      layers.push_back(odb_layer(L"x", type));
    set_default_layer_thicknesses(layers, attributes);
    // The total is divided evenly among the dielectrics, so 2.0 over two layers gives 1.0 each.
    // The component layer gets the undivided total, signal and solder mask layers 0.001, drill and
    // other layers 0.
    const double share = c.total / static_cast<double>(c.dielectrics);
    EXPECT_NEAR(layers[0].thickness, share, 1e-12);
    EXPECT_NEAR(layers[c.dielectrics].thickness, c.total, 1e-12);
    EXPECT_EQ(layers[c.dielectrics + 1].thickness, 0.001);
    EXPECT_EQ(layers[c.dielectrics + 2].thickness, 0.001);
    EXPECT_EQ(layers[c.dielectrics + 3].thickness, 0.0);
    EXPECT_EQ(layers[c.dielectrics + 4].thickness, 0.0);
  }
}

// The calls build on each other: completion adds the dielectric, the defaults give it the 1.6 that
// is then offered, the options step gathers the choices, and applying them writes names and
// thicknesses back into the layers.
TEST(OdbLayerOptionsTest, RenamedSignalsNameTheirDielectric) {
  OdbJob job;
  job.job_name = L"job";
  job.steps.emplace_back();
  job.layers = {odb_layer(L"top", OdbLayerType::Signal), odb_layer(L"sm", OdbLayerType::SolderMask),
                odb_layer(L"doc", OdbLayerType::Other), odb_layer(L"bottom", OdbLayerType::Signal),
                odb_layer(L"misc", OdbLayerType::Signal, OdbLayerContext::Misc)};
  std::swap(job.layers[1], job.layers[3]);  // top, bottom, doc, sm, misc
  job.layers.erase(job.layers.begin() + 4);
  complete_layer_stack(job.layers);  // top, top-bottom, bottom, doc, sm
  set_default_layer_thicknesses(job.layers, job.attributes);
  OdbImportOptions options;
  // With an empty board name in the options, the job name is expected to become PCB, even though
  // the job was called job before.
  options.pcb_name.clear();
  options.solder_mask_thickness = 25;
  std::vector<OdbImportOptions::LayerOptions> offered;
  auto selection = LayerOptionsStep(job, options, [&offered](OdbImportOptions& o) {
                     // The copy is taken before the renaming, so offered keeps what the step
                     // proposed: top, the dielectric, bottom and sm, with the solder mask not
                     // included by default.
                     offered = o.layer_options;
                     for (auto& option : o.layer_options) {
                       if (option.name == L"top") option.name = L"A";
                       if (option.name == L"bottom") option.name = L"B";
                     }
                     return true;
                   }).run();
  ASSERT_TRUE(selection);
  ASSERT_EQ(offered.size(), 4u);  // Other is not offered
  EXPECT_TRUE(offered[0].include);
  EXPECT_FALSE(offered[3].include);
  EXPECT_EQ(offered[1].thickness, 1.6);
  EXPECT_EQ(job.job_name, L"PCB");
  apply_layer_options(job.layers, *selection);
  // The dielectric was not renamed itself; its new name is put together from the chosen names of
  // the signals above and below it.
  EXPECT_EQ(selection->at(job.layers[1]), L"A / B");
  EXPECT_EQ(selection->choice(job.layers[1]).include, 1);
  EXPECT_EQ(job.layers[1].upper_name, L"A");
  EXPECT_EQ(job.layers[1].lower_name, L"B");
  EXPECT_EQ(selection->choice(job.layers[3]).include, 0);  // Other: excluded under its own name
  EXPECT_EQ(selection->at(job.layers[3]), L"doc");
  // The option value 25 becomes 0.025, a thousandth of it, and replaces the default of 0.001 on
  // the solder mask.
  EXPECT_EQ(job.layers[4].thickness, 0.025);
  EXPECT_THROW(selection->at(odb_layer(L"nowhere", OdbLayerType::Signal)), std::out_of_range);

  // When the callback returns false, run gives back no selection, so a caller has to test the
  // result before using it.
  OdbImportOptions declined_options;
  EXPECT_FALSE(LayerOptionsStep(job, declined_options, [](OdbImportOptions&) { return false; }).run());
}
