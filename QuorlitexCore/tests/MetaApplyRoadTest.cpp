// From an assembly file to saved results: a plate of CTI 600 with two conductive boxes 2.0
// apart is imported, its meta data applied, its nets given voltages and applied, clearance
// and creepage computed against 3.0, and the session saved and opened again.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "KestGeometry/src/Core/QxtFile.h"
#include "KestGeometry/tests/support/TestMeshes.h"
#include "QuorlitexCore/src/Computation/ComputationController.h"
#include "QuorlitexCore/src/Computation/ComputationRequest.h"
#include "QuorlitexCore/src/Config/ConfigController.h"
#include "QuorlitexCore/src/IO/IOControllerImpl.h"
#include "QuorlitexCore/src/Meta/MetaController.h"
#include "QuorlitexCore/src/Meta/SessionQueries.h"
#include "QuorlitexCore/src/Results/PathLists.h"
#include "QuorlitexCore/src/Results/ViolationCompare.h"
#include "QuorlitexCore/src/Session/OptionsAccess.h"
#include "QuorlitexCore/src/Session/Session.h"
#include "QuorlitexCore/src/Session/StandardTableList.h"
#include "QuorlitexCore/src/View/VisibilityStates.h"
#include "QuorlitexCore/tests/QuietObserver.h"
#include "electrics/src/Configurations/Config.h"
#include "electrics/src/Domains/Domain.h"
#include "electrics/src/Requirements/Context.h"

namespace {

namespace fs = std::filesystem;
using namespace QuorlitexCore;
using KestGeometry::Vec3;
using KestGeometryTest::FaceStyle;
using KestUtil::FinishState;

// Overrides nothing, so import, save and open run on whatever OptionsAccess answers by itself.
class Options final : public OptionsAccess {};

// Marks clearance paths: outcome() counts a path with an infinite groove width as clearance and
// one with a finite width as creepage.
constexpr double kInf = std::numeric_limits<double>::infinity();

// What the run leaves in a session, for the comparison after reopening.
struct Outcome {
  int state = -1;
  std::vector<std::set<int>> element_faces;
  std::vector<std::wstring> net_names;
  std::vector<int> rated_voltages;
  std::size_t configurations = 0;
  std::vector<std::wstring> contexts;
  double clearance_required = 0.0;
  double creepage_required = 0.0;
  std::vector<double> clearance_lengths;
  std::vector<double> creepage_lengths;
  std::size_t listed = 0;
  // Compares member by member and the doubles exactly, so a length or required value that changes
  // at all between saving and opening fails the test.
  bool operator==(const Outcome&) const = default;
};

// Reads the first domain and its first configuration only, and the session must have at least one
// domain because front() is called unchecked. It runs on the computed session and again on the
// reopened one, so its own EXPECTs check both.
Outcome outcome(const Session& session) {
  Outcome o;
  o.state = session.m_model.current_state();
  for (const auto& e : session.m_conductive_element_data.elements)
    o.element_faces.push_back(e.faces());
  const KestElectrics::Domain& domain = session.get_domains().front();
  for (const auto& net : domain.electric_nets_const().nets()) {
    o.net_names.push_back(net.name());
    o.rated_voltages.push_back(net.rated_voltage_raw());
  }
  o.configurations = domain.configs_const().size();
  // Without a configuration there is nothing to take front() of; contexts, lengths and the listed
  // count then keep their defaults.
  if (o.configurations == 0) return o;
  const KestElectrics::Config& config = domain.configs_const().front();
  for (const auto& context : config.contexts_const()) o.contexts.push_back(context.name());
  if (!config.contexts_const().empty()) {
    // These are the cells the test fills through set_value: first argument 1 for clearance, 3 for
    // creepage.
    o.clearance_required = config.contexts_const().front().value(1, 0, 1);
    o.creepage_required = config.contexts_const().front().value(3, 0, 1);
  }
  // Results are found by the uids of domain and configuration together. Null leaves both length
  // lists empty, so the size checks in the test fail instead of a crash.
  if (const ComputationResults* results =
          session.find_computation_results({domain.uid(), config.uid()})) {
    for (const PathResult& p : results->paths) {
      EXPECT_EQ(p.first_entity, 0);
      EXPECT_EQ(p.second_entity, 1);
      (p.path.groove_width == kInf ? o.clearance_lengths : o.creepage_lengths)
          .push_back(p.path.length);
    }
  }
  // With both paths at 2.0 and 3.0 required, clearance and creepage each fall short, which gives
  // the 2 expected later.
  o.listed = compute_path_list(session, ThresholdViolationCompare(true)).size();
  return o;
}

TEST(MetaApplyRoad, AssemblyFileToSavedResults) {
  // The process id keeps runs going on at the same time out of each other's folder.
  const fs::path folder =
      fs::temp_directory_path() / ("meta-apply-road-" + std::to_string(::getpid()));
  // Clears what an earlier process with the same id may have left, for instance when a failed
  // ASSERT returned before the removal at the end.
  fs::remove_all(folder);
  fs::create_directories(folder);
  using KestGeometryTest::make_box;
  using KestGeometryTest::to_single_part;
  // The plate's top is at z = 1 and both boxes stand on it. A ends at x = 4 and B starts at x = 6
  // over the same y range, so the gap is 6 - 4 = 2.0 through the air and just as long along the
  // plate.
  KestGeometry::ExportQXT(
      KestGeometryTest::to_assembly(
          "Road",
          {to_single_part("Plate", {make_box(Vec3(0, 0, 0), Vec3(10, 10, 1), FaceStyle::Polygons)},
                          600),
           to_single_part("A", {make_box(Vec3(2, 3, 1), Vec3(4, 5, 3), FaceStyle::Polygons)}, 0),
           to_single_part("B", {make_box(Vec3(6, 3, 1), Vec3(8, 5, 3), FaceStyle::Polygons)}, 0)},
          {{"Plate"}, {"A"}, {"B"}}),
      folder / "road.qxt");

  auto io = IO::make_io_controller(std::make_unique<SessionFactoryImpl>(), nullptr, nullptr,
                                   nullptr, SupportedFileTypes(), nullptr, nullptr);
  Options options;
  // The controller's callbacks capture both counters by reference, so they are declared ahead of
  // it and outlive it.
  int nets_changed = 0;
  int feedbacks = 0;
  auto meta = Meta::make_meta_controller(
      [&](Session&) { ++nets_changed; },
      [&](std::vector<Meta::EcadMergeSuggestion>&, KestUtil::ProgressObserver&) { ++feedbacks; });
  // meta_apply throws NoSlotConnected if nothing is connected here. The guard returned has no
  // action to run when the save ends.
  meta->auto_save_signal.connect([](IO::AutoSaveType) { return KestUtil::ScopeGuard(nullptr); });

  // Imported: the parts validated.
  std::unique_ptr<Session> session = io->create_session();
  {
    QuorlitexCoreTest::QuietObserver observer;
    meta->add_assembly(*session, std::move(*io->import_assembly_file(folder / "road.qxt")), options,
                       observer);
  }
  // State 2 is where the parts are in but no combined mesh exists; meta_apply moves the model on
  // to 3.
  ASSERT_EQ(session->m_model.current_state(), 2);
  refresh_visibility_state(*session);
  ASSERT_TRUE(meta->has_cti_for_all_volumes(*session));

  // Meta data applied: two elements apart, two nets, one material group.
  meta->discard_meta_data(*session);
  {
    QuorlitexCoreTest::QuietObserver observer;
    ASSERT_EQ(meta->meta_apply(*session, observer), FinishState::Ok);
  }
  EXPECT_EQ(session->m_model.current_state(), 3);
  EXPECT_EQ(session->m_conductive_element_data.elements.size(), 2u);
  EXPECT_TRUE(session->m_conductive_element_data.pair_distances.empty());
  // 600 is the lowest CTI that belongs to material group I, so a slightly lower value on the plate
  // would change the class found here.
  EXPECT_EQ(cti_classes_in_use(*session),
            std::set<KestElectrics::CtiClass>{KestElectrics::CtiClass::I});
  EXPECT_EQ(nets_changed, 1);
  EXPECT_EQ(feedbacks, 0);
  // A reference into the session's own nets: the kinds and voltages set below change the session
  // directly, with no copy to write back.
  auto& nets = session->current_domain().electric_nets().nets();
  ASSERT_EQ(nets.size(), 2u);

  // Net 0 at 230 V, net 1 grounded; applied with the default configuration.
  nets[0].set_kind_potential();
  // The raw value counts hundredths of a volt: 23000 / 100 = 230 V.
  nets[0].set_rated_voltage_raw(23000);
  nets[1].set_kind_grounded();
  ASSERT_TRUE(meta->is_apply_nets_valid(*session, std::nullopt).is_valid());
  meta->apply_nets(*session);
  make_config_controller()->create_default_configurations(*session);
  KestElectrics::Domain& domain = session->current_domain();
  ASSERT_EQ(domain.configs().size(), 1u);
  KestElectrics::Config& config = domain.configs().front();
  ASSERT_EQ(config.contexts().size(), 1u);
  KestElectrics::Context& mcad = config.contexts().front();
  EXPECT_EQ(mcad.name(), L"MCAD");
  EXPECT_EQ(mcad.groove_width(), 1.0);

  // Clearance and creepage of group I required 3.0; both computed.
  mcad.set_value(1, 0, 1, 3.0);
  // Required values and options have to be in place before the request is built from the session
  // further down.
  mcad.set_value(3, 0, 1, 3.0);
  config.set_computation_options(KestElectrics::ComputationOptions{
      KestElectrics::ComputationOptions::AllSources, std::nullopt,
      KestElectrics::ComputationOptions::Clearance | KestElectrics::ComputationOptions::Creepage});
  {
    ComputationControllerImpl computation;
    // This controller has an auto-save signal of its own; the slot connected to the meta
    // controller does not serve it.
    computation.auto_save_signal.connect(
        [](IO::AutoSaveType) { return KestUtil::ScopeGuard(nullptr); });
    QuorlitexCoreTest::QuietObserver observer;
    // The request is built at the call, from the session as it stands now. How the run ended is
    // read from the observer.
    computation.compute(*session, observer, nullptr, build_computation_request(*session));
    ASSERT_EQ(observer.finish_state(), FinishState::Ok);
  }
  const Outcome computed = outcome(*session);
  ASSERT_EQ(computed.clearance_lengths.size(), 1u);
  ASSERT_EQ(computed.creepage_lengths.size(), 1u);
  EXPECT_NEAR(computed.clearance_lengths[0], 2.0, 1e-6);
  EXPECT_NEAR(computed.creepage_lengths[0], 2.0, 1e-6);
  EXPECT_EQ(computed.listed, 2u);
  EXPECT_EQ(computed.clearance_required, 3.0);
  EXPECT_EQ(computed.creepage_required, 3.0);

  // Saved and opened again: the same, and nothing left to compute.
  io->save_session(folder / "road.qxs3", *session, options);
  StandardTableList tables;
  QuorlitexCoreTest::QuietObserver observer;
  std::unique_ptr<Session> reopened =
      io->open_session(folder / "road.qxs3", tables, observer, options);
  ASSERT_TRUE(reopened);
  EXPECT_EQ(outcome(*reopened), computed);
  // A request built from the reopened session is empty only if the loaded results are recognised
  // as covering what the configuration asks for.
  const ComputationRequest again = build_computation_request(*reopened);
  EXPECT_TRUE(again.clearance_requests.empty());
  EXPECT_TRUE(again.creepage_requests.empty());
  fs::remove_all(folder);
}

}  // namespace
