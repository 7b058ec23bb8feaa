// A whole session built in code goes through the program's own block tables: saved, loaded
// and saved again it gives the same bytes.

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "ConfigurationTestSupport.h"
#include "KestGeometry/tests/support/TestMeshes.h"
#include "QuorlitexCore/src/IO/ResultsBlock.h"
#include "QuorlitexCore/src/IO/SessionFile.h"
#include "QuorlitexCore/src/Session/Session.h"
#include "SessionFileBuilder.h"
#include "electrics/src/Configurations/Config.h"
#include "electrics/src/Domains/Domain.h"
#include "electrics/src/Requirements/Context.h"
#include "electrics/src/VirtualNets/ElectricNetVirtualNet.h"
#include "electrics/src/VirtualNets/VirtualNetMesh.h"

namespace QuorlitexCore::IO::test {
namespace {

using KestElectrics::Config;
using KestElectrics::Context;
using KestElectrics::ElectricNet;
using KestElectrics::ElectricNetVirtualNet;
using KestElectrics::VirtualNetType;

// Writes to memory with a cancel check that never fires, so the string holds the complete file.
std::string save(const Session& session) {
  std::ostringstream out;
  serialize(out, session, KestUtil::never_cancel);
  return out.str();
}

// Starts from a new session, so what the tests find in the result came from the bytes and not from
// the fixture.
std::unique_ptr<Session> load(const std::string& bytes) {
  auto session = create_session();
  std::istringstream in(bytes);
  deserialize(in, *session, KestUtil::never_cancel);
  return session;
}

// Two domains; the global one with two nets in a group, a net with a point virtual net and
// one with a surface cover, a configuration with a standard and an ECAD context, results
// with two commented paths (one with a saved view) and two saved filters.
struct WholeSession : QuorlitexCoreTest::TwoNetSession {
  // Domain and configuration uid under which the results and the saved filters are stored; the
  // tests use it to look them up again after loading.
  DomainConfigKey key;

  // The order matters: nets come before the contexts that refer to them, and the configuration is
  // stored before its uids are used as keys for tables, results and filters.
  WholeSession() {
    // A cube part placed as a third component of the housing, in the compact mesh too.
    auto& mesh = session->m_model;
    const KestGeometryTest::TestSolid box = KestGeometryTest::make_cube(1.0);
    const int part = KestGeometryTest::add_test_part(mesh, box, "box");
    // The lines below take the last component to be the one add_test_part created, so nothing may
    // be appended in between.
    const int component = static_cast<int>(mesh.m_components.size()) - 1;
    mesh.m_components.back().parent_assembly = 0;
    // The assembly keeps separate part and component lists, and the new body has to be entered in
    // both besides naming its parent.
    mesh.m_assemblies[0].insert_part_index(part);
    mesh.m_assemblies[0].insert_component_index(component);
    KestGeometryTest::append_compact_body(box, mesh, part, component);

    auto& en = domain().electric_nets();
    auto& nets = en.nets();
    ElectricNetVirtualNet point;
    point.type = VirtualNetType::Point;
    point.origin = {1, 2, 3};
    point.direction = {0, 0, 1};
    point.offset = 0.5;
    // The base fixture brings nets 0 and 1, so this one becomes net 2 and the foil below net 3.
    // The indices used further down depend on this order.
    nets.emplace_back(KestElectrics::ConductiveElementList{});
    nets.back().set_name(L"Probe");
    nets.back().virtual_net_list().push_back(point);
    ElectricNetVirtualNet cover;
    cover.type = VirtualNetType::SurfaceCover;
    cover.points = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    // The triangle indexes the three points above, and triangle_surfaces has one entry per
    // triangle naming a position in surfaces. All three points lie in z = 0, which matches the
    // plane's axis 0, 0, 1.
    cover.triangles = {{0, 1, 2}};
    cover.triangle_surfaces = {0};
    cover.surfaces.resize(1);
    cover.surfaces[0].type = KestGeometry::Plane;
    cover.surfaces[0].axis = {0, 0, 1};
    // The mesh is derived from the points, triangles and surfaces, so it is built once those are
    // set. The round trip checks that it is not empty after loading.
    cover.rebuild_mesh();
    nets.emplace_back(KestElectrics::ConductiveElementList{});
    nets.back().set_name(L"Foil");
    nets.back().set_kind_grounded();
    nets.back().virtual_net_list().push_back(cover);
    en.net_groups().emplace_back(L"Primary");
    // Membership is held on both sides: the group lists nets 0 and 2, and both nets name group 0.
    // The two must agree before the entities are rebuilt.
    en.net_groups().back().member_nets() = {0, 2};
    nets[0].set_group_index(0);
    nets[2].set_group_index(0);
    en.rebuild_entities();

    Config config(L"Main");
    Context standard(L"Table", Context::StandardTable);
    // References to the nets are taken after the last net was added, so no later insertion can
    // disturb them.
    standard.set_entities({std::cref(nets[0]), std::cref(nets[3])}, {std::cref(nets[1])});
    standard.set_value(Context::Clearance, 0, 1, 2.5);
    standard.set_comment(1, 0, L"checked");
    standard.set_galop_tag(0, 1, true);
    standard.set_cti_classes({KestElectrics::IIIb, KestElectrics::I});
    standard.set_groove_width(1.5);
    Context ecad(L"Board rules", Context::Ecad);
    ecad.set_entities({std::cref(nets[0])}, {std::cref(nets[1])});
    ecad.set_value(Context::EcadInner, 0, 1, 0.8);
    config.add_context(std::move(standard));
    config.add_context(std::move(ecad));
    domain().configs().push_back(std::move(config));
    // The uids are read from the configuration as the domain holds it, so the keys below match the
    // stored object.
    const Config& main = domain().configs().back();
    key = {domain().uid(), main.uid()};
    IO::StandardTables::V2::File table;
    table.name = L"Table";
    table.clearance.rows = {{400.f, {3.f}}, {50.f, {0.5f}}};
    // Stored under the uid of the standard context, which is the first one; the ECAD context gets
    // no table.
    session->m_standard_tables[main.contexts()[0].uid()] = table;

    session->add_domain();
    session->domains().back().set_name("Box");
    session->domains().back().configs().emplace_back(L"Empty");
    // Adding the second domain made it current, so the index is put back to the global domain that
    // holds the configuration.
    session->set_current_domain_index(0);

    ComputationResults& results = session->m_computation_results[key];
    // The two paths differ wherever a field has two forms: a group or a net as first entity, a
    // finite or infinite groove width, an optional value present or absent, a violation tag or
    // none.
    for (int i = 0; i < 2; ++i) {
      PathResult p;
      p.first_entity = i == 0 ? -2 : 1;
      p.second_entity = 3;
      p.evaluation_ids = {p.first_entity, 3};
      p.path.segments = {
          KestElectrics::PathSegment({0, 0, double(i)}, {3, 4, double(i)}, 5, 0xFFFFFFFFu)};
      // Matches the segment, whose ends are 3 and 4 apart in x and y: the root of 9 + 16 is 5.
      p.path.length = 5.0;
      p.path.groove_width = i == 0 ? 1.5 : std::numeric_limits<double>::infinity();
      p.details.context = i == 0 ? kPathCreepage : kPathClearance;
      p.details.value = main.contexts()[0].uid();
      p.details.optional_value = i == 0 ? std::optional<int>(175) : std::nullopt;
      p.details.conductors = {{p.first_entity, L"Top"}, {3, std::nullopt}};
      // Path i refers to comment i, created below with the same id and a use count of 1 because
      // one path uses it.
      p.comment_ids = {std::uint32_t(i)};
      p.user_tag = i == 0 ? kTagViolation : kViolationNone;
      p.path_id = std::uint32_t(i);
      results.paths.push_back(p);
      PathComment c;
      c.author = L"ann";
      c.created = {2023, 5, 6, 7, 8, 9};
      c.text = i == 0 ? L"too close" : L"fine";
      c.id = i;
      c.use_count = 1;
      results.comments.push_back(c);
    }
    View3D::PathView view;
    view.camera.position = {1, 2, 3};
    view.name = L"Custom Path View 1";
    view.visibility.components = {{0, false, true}};
    view.features.path_window = true;
    view.features.path_window_zoom = 2.0f;
    results.paths[0].views.views.push_back(view);
    // Ids 0 and 1 are taken by the loop above, so the next free id is 2 for paths and for
    // comments.
    results.next_path_id = 2;
    results.next_comment_id = 2;
    results.parameter_storage.index = {-2, 6};
    results.parameter_storage.map_count = 15;
    results.parameter_storage.entries[3][1.5] = {4.0, 5.0};

    PathFilterState saved;
    saved.name = L"Violations";
    saved.type = 1;
    saved.specifications.user_tags = {kTagViolation};
    saved.specifications.sources = {-2, 1};
    PathFilterState second;
    second.name = L"Long";
    second.type = 2;
    second.specifications.distances.minimum = 4.0;
    // The first filter is stored twice, in the list for this configuration and as the session's
    // active filter, so both places are covered by the round trip.
    session->m_path_filter_states[key] = {saved, second};
    session->m_path_filter_state = saved;

    VisibilityState state;
    state.name = L"Conductors";
    state.type = 0;
    state.components = {{1, true, false}};
    session->m_visibility_states.push_back(state);
    auto& view_state = session->m_session_view;
    // Selected from the outside in: domain, then configuration, then a context inside it. The
    // second context is used so that the selection is not simply the first entry.
    view_state.select_domain(key.domain);
    view_state.select_config(key.config);
    view_state.select_context(main.contexts()[1].uid());
    session->m_documentation_report = {'<', 'r', '/', '>'};
  }
};

TEST(SessionRoundTrip, SavedLoadedAndSavedAgainGivesTheSameBytes) {
  WholeSession f;
  const std::string first = save(*f.session);
  auto loaded = load(first);
  const std::string second = save(*loaded);
  // The size is compared first because it gives a short message. The contents are compared inside
  // EXPECT_TRUE, which keeps a failure from printing both binary strings.
  EXPECT_EQ(second.size(), first.size());
  EXPECT_TRUE(second == first);

  // Equal bytes would also result if a field were left out by both saves, so the loaded session is
  // compared with the fixture as well.
  EXPECT_EQ(loaded->m_model.m_faces.size(), f.session->m_model.m_faces.size());
  ASSERT_EQ(loaded->get_domains().size(), 2u);
  const auto& nets = loaded->get_domains().front().electric_nets_const();
  ASSERT_EQ(nets.nets().size(), 4u);
  EXPECT_EQ(nets.net_groups().size(), 1u);
  EXPECT_EQ(nets.nets()[2].virtual_net_list().front().type, VirtualNetType::Point);
  EXPECT_FALSE(nets.nets()[3].virtual_net_list().front().mesh().empty());
  const Config& config = loaded->get_domains().front().configs_const().front();
  ASSERT_EQ(config.contexts().size(), 2u);
  EXPECT_EQ(config.contexts()[1].type(), Context::Ecad);
  const ComputationResults* results = loaded->find_computation_results(f.key);
  ASSERT_NE(results, nullptr);
  // Covers the path fields set in the fixture, including the infinite groove width and the absent
  // optional values, through the equality operator of the paths.
  EXPECT_EQ(results->paths, f.session->m_computation_results.at(f.key).paths);
  EXPECT_EQ(results->comments, f.session->m_computation_results.at(f.key).comments);
  EXPECT_EQ(loaded->m_path_filter_states.at(f.key).size(), 2u);
  EXPECT_EQ(loaded->m_path_filter_state.name, L"Violations");
  EXPECT_EQ(loaded->m_documentation_report, f.session->m_documentation_report);
  EXPECT_EQ(loaded->get_visibility_states().size(), 1u);
  EXPECT_EQ(loaded->m_standard_tables.size(), 1u);
}

// A format-79 file of the same session: the blocks as written today, with the eight
// obsolete bytes after the results record. Loaded and saved it gives today's file.
TEST(SessionRoundTrip, Format79FileLoadsAndSavesAsToday) {
  WholeSession f;
  std::array<std::string, kSessionBlockCount> blocks;
  for (int i = 0; i < kSessionBlockCount; ++i) {
    // Each block is written to its own stream by the writer at its index, which gives the raw
    // bytes before they are wrapped for the file.
    VectorOutputStream out;
    BlockOutputArchive a(out, KestUtil::never_cancel, kSessionFormatVersion);
    session_block_writers()[i](*f.session, a);
    blocks[i].assign(out.bytes.begin(), out.bytes.end());
  }
  VectorOutputStream record;
  BlockOutputArchive r(record, KestUtil::never_cancel, kSessionFormatVersion);
  write_computation_results(f.session->m_computation_results.at(f.key), r);
  // The session holds a single results record, and 12 bytes come before it in block 3. A record of
  // 100 bytes would therefore end at offset 112, where the extra bytes go in. A second results
  // entry in the fixture would break this calculation.
  const std::size_t record_end = 4 + 8 + record.bytes.size();
  // The filler is not zero, so a reader that fails to skip it picks up visibly wrong values for
  // whatever follows.
  blocks[3].insert(record_end, 8, '\x7F');

  std::array<std::string, kSessionBlockCount> stored;
  for (int i = 0; i < kSessionBlockCount; ++i)
    stored[i] = QuorlitexCoreTest::block_bytes({{blocks[i]}});
  // The file is labelled 79 although its blocks were written with the current version; the
  // inserted bytes are the one difference in layout that the loader has to handle.
  auto loaded = load(QuorlitexCoreTest::session_file(79, 3016, stored));
  EXPECT_EQ(loaded->find_computation_results(f.key)->paths,
            f.session->m_computation_results.at(f.key).paths);
  // Saving writes the current format whatever was loaded, so the extra bytes and the old version
  // number must both be gone.
  EXPECT_TRUE(save(*loaded) == save(*f.session));
}

}  // namespace
}  // namespace QuorlitexCore::IO::test
