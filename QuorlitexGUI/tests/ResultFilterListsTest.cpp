// The path filter check lists: rows, check marks, toggles, clear and invert, the source and
// target lists with net groups, and the notifications and signals each change gives.

#include <gtest/gtest.h>

#include <QPointer>
#include <QSignalSpy>

#include "QuorlitexCore/src/Results/PathFilter.h"
#include "QuorlitexCore/src/Results/PathOrder.h"
#include "QuorlitexCore/src/Session/ActiveSession.h"
#include "QuorlitexCore/src/Session/Session.h"
#include "QuorlitexGUI/src/Standalone/GUI/results/ResultFilterLists.h"
#include "QuorlitexGUI/src/Standalone/GUI/results/ResultsTabFilterProxyModel.h"
#include "QuorlitexGUI/src/Standalone/GUI/results/ResultsTabNetsModels.h"
#include "QuorlitexGUI/tests/AnalysisSessionBuilder.h"
#include "QuorlitexGUI/tests/RecordingLogger.h"
#include "electrics/src/Configurations/Config.h"
#include "electrics/src/Domains/Domain.h"
#include "electrics/src/Requirements/Context.h"

namespace quorlitex {
namespace {

using QuorlitexCore::PathFilterSpecificationCollection;

// Nets N0..N5; N3, N4 and N5 in the group G (id -2); N4 and N5 potential-free; one
// configuration whose context has the sources N0 and G and the targets N1 and N2.
struct FilterFixture {
  // Nets have ids from 0 upwards and the group a negative one, so a single id type can name
  // either, as the calls to entity() below do.
  static constexpr int kGroup = -2;
  QuorlitexCore::ActiveSession active{QuorlitexCore::create_session(),
                                      std::make_unique<QuorlitexCore::OptionsAccess>()};
  int notified = 0;
  // The slot captures this, so a fixture must stay where it was constructed; a copy or a move
  // would leave the slot counting in the old object.
  KestEventSystem::Slot<void()> counter{[this] { ++notified; }};

  // The slot is connected after build(), so changes made while building are not counted and each
  // test starts with notified at 0.
  FilterFixture() {
    build();
    active.changed.connect(counter);
  }
  void build() {
    auto w = active.write();
    w->reset_domains();
    KestElectrics::Domain& domain = w->current_domain();
    auto& nets = domain.electric_nets();
    for (int i = 0; i < 6; ++i) {
      nets.nets().emplace_back(KestElectrics::ConductiveElementList{});
      nets.nets().back().set_name(L"N" + std::to_wstring(i));
    }
    // N0 to N3 are grounded, which makes G a mixed group: N3 is grounded while N4 and N5 are
    // potential-free. The tests of the intermediates rely on this mix.
    for (int i = 0; i < 4; ++i) nets.nets()[i].set_kind_grounded();
    nets.nets()[4].set_kind_potential_free();
    nets.nets()[5].set_kind_potential_free();
    nets.net_groups().emplace_back(L"G");
    for (int i : {3, 4, 5}) nets.nets()[i].set_group_index(0);
    // Both rebuilds come after the group indexes are set and before entity() is used below, so
    // that the lookups work on the finished grouping.
    nets.rebuild_group_members();
    nets.rebuild_entities();
    KestElectrics::Config& config = domain.configs().emplace_back(L"Configuration");
    KestElectrics::Context context(L"Context", KestElectrics::Context::StandardTable);
    context.set_entities({nets.entity(0), nets.entity(kGroup)}, {nets.entity(1), nets.entity(2)});
    config.add_context(std::move(context));
    w->m_session_view.select_domain(domain.uid());
    w->m_session_view.select_config(config.uid());
  }
  // Casting away const lets a test edit the session without write access. Such edits leave the
  // notification counter alone, so a test can attribute each count to a model. Models that cache
  // rows need update_rows() afterwards.
  QuorlitexCore::Session& session() { return const_cast<QuorlitexCore::Session&>(active.read()); }
  PathFilterSpecificationCollection& specs() {
    return session().m_path_filter_state.specifications;
  }
  KestElectrics::Config& config() { return session().current_domain().configs().front(); }
  void add_context(const wchar_t* name, int type) {
    config().add_context(KestElectrics::Context(name, type));
  }
  // Reads the stored selection, changes one field and stores it again, so the other stored choices
  // survive the change of mode.
  void set_mode(QuorlitexCore::NetGroupMode mode) {
    auto selection = session().m_session_view.stored_selection();
    selection.net_group_mode = mode;
    session().m_session_view.set_stored_selection(selection);
  }
};

// Collects the display texts in row order, so one comparison checks the names, their number and
// their order.
template <class Model>
std::vector<QString> texts(const Model& model) {
  std::vector<QString> out;
  for (int r = 0; r < model.rowCount(); ++r)
    out.push_back(model.data(model.index(r), Qt::DisplayRole).toString());
  return out;
}

// Collects the check states as integers. A row that returns no check state would also read as 0,
// the same as unchecked, so a list without check marks needs a test of isValid() instead.
template <class Model>
std::vector<int> checks(const Model& model) {
  std::vector<int> out;
  for (int r = 0; r < model.rowCount(); ++r)
    out.push_back(model.data(model.index(r), Qt::CheckStateRole).toInt());
  return out;
}

// Passes an empty value because the role alone asks for the change; the model works out the new
// state from the current one. A row outside the list becomes an invalid index.
template <class Model>
bool toggle(Model& model, int row, int role = kFilterToggleRole) {
  return model.setData(model.index(row), QVariant(), role);
}

// One letter per row keeps the expected lists short. The values are Qt's own 0, 1 and 2, which
// match the integers that checks() returns.
constexpr int U = Qt::Unchecked, P = Qt::PartiallyChecked, C = Qt::Checked;

TEST(ResultFilterListsTest, FixedListsToggleAndInvert) {
  FilterFixture f;
  ResultsTabViolationModel violations(f.active);
  ResultsTabUserTagModel tags(f.active);
  EXPECT_EQ(texts(violations), (std::vector<QString>{"Major", "Minor", "Galop", "Ok"}));
  EXPECT_EQ(texts(tags), (std::vector<QString>{"None", "Unknown Tag", "Violation Tag", "Ok Tag"}));
  EXPECT_EQ(violations.flags(violations.index(0)), Qt::ItemIsUserCheckable | Qt::ItemIsEnabled);
  EXPECT_EQ(violations.flags(QModelIndex()), Qt::NoItemFlags);
  // Row 4 is one past the last of the four rows, so the index is invalid and no data comes back.
  EXPECT_FALSE(violations.data(violations.index(4), Qt::DisplayRole).isValid());

  QSignalSpy changed(&tags, &QAbstractItemModel::dataChanged);
  EXPECT_TRUE(toggle(tags, 0));
  EXPECT_TRUE(toggle(tags, 3));
  // Rows 0 and 3 were toggled, so the value stored for "None" is 0 and the one for "Ok Tag" is
  // 256.
  EXPECT_EQ(f.specs().user_tags, (std::unordered_set<QuorlitexCore::ViolationIndicator>{0, 256}));
  EXPECT_EQ(f.notified, 2);
  EXPECT_EQ(changed.count(), 2);
  // "None" keeps its state; the three tags flip.
  tags.invert_filter();
  EXPECT_EQ(checks(tags), (std::vector<int>{C, C, C, U}));
  // The inversion changed three rows but notified once, so the count goes from 2 to 3.
  EXPECT_EQ(f.notified, 3);

  toggle(violations, 1);
  // This list has no exempt row: with only "Minor" checked, inverting leaves the other three
  // checked.
  violations.invert_filter();
  EXPECT_EQ(checks(violations), (std::vector<int>{C, U, C, C}));
  violations.clear_filter();
  EXPECT_TRUE(violations.filter_is_empty());
  EXPECT_EQ(checks(violations), (std::vector<int>{U, U, U, U}));
}

TEST(ResultFilterListsTest, OtherRolesAndBadRowsChangeNothing) {
  FilterFixture f;
  ResultsTabViolationModel violations(f.active);
  QSignalSpy changed(&violations, &QAbstractItemModel::dataChanged);
  // Even the check state role is refused. Only kFilterToggleRole changes a filter, so a view or
  // delegate that writes the usual role has no effect.
  for (int role : {int(Qt::EditRole), int(Qt::CheckStateRole), int(Qt::DisplayRole)})
    EXPECT_FALSE(toggle(violations, 0, role));
  EXPECT_TRUE(violations.filter_is_empty());
  EXPECT_EQ(changed.count(), 0);
  EXPECT_EQ(f.notified, 0);
  // With the toggle role an invalid index throws, whereas a wrong role is refused by returning
  // false.
  EXPECT_THROW(violations.setData(QModelIndex(), QVariant(), kFilterToggleRole), std::out_of_range);
}

TEST(ResultFilterListsTest, EmptyFiltersIgnoreClearAndInvert) {
  FilterFixture f;
  ResultsTabContextsModel contexts(f.active);
  ResultsTabIntermediatesModel intermediates(f.active);
  ResultsTabPathTypeModel kinds(f.active);
  ResultsTabPCBLayersModel layers(f.active);
  ResultsTabViolationModel violations(f.active);
  ResultsTabUserTagModel tags(f.active);
  // These three lists have to be filled by update_rows(); the other three have their rows without
  // it.
  intermediates.update_rows();
  kinds.update_rows();
  layers.update_rows();
  // The lambda is generic because each model is a type of its own. An empty filter stays empty
  // when inverted instead of turning into "everything checked", and no signal is sent. The
  // component and comment author lists behave differently, as their tests show.
  auto run = [&](auto& model) {
    QSignalSpy spy(&model, &QAbstractItemModel::dataChanged);
    EXPECT_TRUE(model.filter_is_empty());
    model.invert_filter();
    model.clear_filter();
    EXPECT_TRUE(model.filter_is_empty());
    EXPECT_EQ(spy.count(), 0);
  };
  run(contexts);
  run(intermediates);
  run(kinds);
  run(layers);
  run(violations);
  run(tags);
  // The counter is checked once after all the runs, so it covers the clear and invert calls of all
  // six models.
  EXPECT_EQ(f.notified, 0);
}

TEST(ResultFilterListsTest, PathKindsFollowTheContextTypes) {
  FilterFixture f;
  ResultsTabPathTypeModel kinds(f.active);
  EXPECT_EQ(kinds.rowCount(), 0);  // no rows before the first update
  kinds.update_rows();
  // The only context is a standard table one, so the inner and outer kinds have no row yet.
  EXPECT_EQ(texts(kinds), (std::vector<QString>{"Clearance", "Creepage"}));
  // Inverting flips the hidden inner and outer kinds too.
  toggle(kinds, 0);
  kinds.invert_filter();
  // Clearance was chosen, so inverting the four kinds leaves the three others, although only
  // Creepage among them has a row at this point.
  EXPECT_EQ(f.specs().path_types, (std::unordered_set<QuorlitexCore::PathContext>{4, 1, 2}));
  // An ECAD context brings in the rows for the inner and outer kinds. They appear already checked,
  // since the inversion above had put them in the filter.
  f.add_context(L"Board", KestElectrics::Context::Ecad);
  kinds.update_rows();
  EXPECT_EQ(texts(kinds), (std::vector<QString>{"Clearance", "Creepage", "Inner", "Outer"}));
  EXPECT_EQ(checks(kinds), (std::vector<int>{U, C, C, C}));
}

TEST(ResultFilterListsTest, ContextsAreReadOnEveryCall) {
  FilterFixture f;
  ResultsTabContextsModel contexts(f.active);
  EXPECT_EQ(texts(contexts), (std::vector<QString>{"Context"}));
  EXPECT_FALSE(contexts.data(contexts.index(0), Qt::ToolTipRole).isValid());
  f.add_context(L"Second", KestElectrics::Context::StandardTable);
  // The new context shows up without a call of update_rows(), because this model does not keep
  // rows of its own.
  ASSERT_EQ(texts(contexts), (std::vector<QString>{"Context", "Second"}));
  EXPECT_TRUE(toggle(contexts, 1));
  EXPECT_EQ(checks(contexts), (std::vector<int>{U, C}));
  contexts.invert_filter();
  EXPECT_EQ(checks(contexts), (std::vector<int>{C, U}));
  EXPECT_EQ(f.notified, 2);

  // Without a configuration: no row, and a toggle only notifies.
  f.session().m_session_view.select_config(12345);
  // No configuration has the id selected above, so there is nothing to list.
  EXPECT_EQ(contexts.rowCount(), 0);
  QSignalSpy changed(&contexts, &QAbstractItemModel::dataChanged);
  // Row 0 no longer exists, so the index is invalid. Unlike the fixed lists this one does not
  // throw: it returns false, sends no dataChanged and still notifies once.
  EXPECT_FALSE(toggle(contexts, 0));
  EXPECT_EQ(f.notified, 3);
  EXPECT_EQ(changed.count(), 0);
}

TEST(ResultFilterListsTest, IntermediatesShowGroupsAndPartialMarks) {
  FilterFixture f;
  ResultsTabIntermediatesModel intermediates(f.active);
  intermediates.update_rows();
  EXPECT_EQ(intermediates.rowCount(), 0);  // the group is not potential-free as a whole
  // The flag is set on the group itself; the kinds of its nets stay as they were, so G gets a row
  // although N3 is grounded.
  f.session().current_domain().electric_nets().net_groups()[0].set_type_flag(
      KestElectrics::PotentialFree);
  intermediates.update_rows();
  ASSERT_EQ(texts(intermediates), (std::vector<QString>{"G"}));
  EXPECT_EQ(intermediates.data(intermediates.index(0), Qt::ToolTipRole).toString(), "G");
  // One of the three members 3, 4 and 5 is in the filter, which gives the partial mark.
  f.specs().intermediates = {4};
  EXPECT_EQ(checks(intermediates), (std::vector<int>{P}));
  toggle(intermediates, 0);
  // Toggling a group flips each member by itself: 4 leaves, 3 and 5 enter. The row therefore stays
  // partial instead of becoming checked.
  EXPECT_EQ(f.specs().intermediates, (std::unordered_set<KestElectrics::ElectricEntityId>{3, 5}));
  EXPECT_EQ(checks(intermediates), (std::vector<int>{P}));
  // Shown as nets: only the potential-free members.
  f.set_mode(QuorlitexCore::NetGroupMode::ElectricNets);
  intermediates.update_rows();
  EXPECT_EQ(texts(intermediates), (std::vector<QString>{"N4", "N5"}));
  intermediates.invert_filter();
  // Only the listed nets flip. From {3, 5}, net 4 enters and net 5 leaves, while 3 has no row in
  // this mode and keeps its state, which gives {3, 4}.
  EXPECT_EQ(f.specs().intermediates, (std::unordered_set<KestElectrics::ElectricEntityId>{3, 4}));
}

TEST(ResultFilterListsTest, SimilarityNamesAndEmptyLayerList) {
  FilterFixture f;
  ResultsTabSimilarityModel similarity(f.active);
  EXPECT_EQ(texts(similarity),
            (std::vector<QString>{"Shortest Paths only", "Low Detail", "Low Mid Detail",
                                  "Mid Detail", "High Mid Detail", "High Detail"}));
  // This list offers no check marks. Reading the state through toInt() would give 0 and look like
  // an unchecked row, so the validity is tested.
  EXPECT_FALSE(similarity.data(similarity.index(0), Qt::CheckStateRole).isValid());
  ResultsTabPCBLayersModel layers(f.active);
  layers.update_rows();
  EXPECT_EQ(layers.rowCount(), 0);  // no results for the pair

  const auto& view = f.session().m_session_view;
  // Results are stored per pair of domain and configuration. Using the selected pair as the key,
  // and creating the entry if needed, puts the paths where the models look for them.
  auto& results =
      f.session().m_computation_results[{*view.get_selected_domain(), *view.get_selected_config()}];
  for (const wchar_t* layer : {L"Top", L"Bottom", L"Top"}) {
    QuorlitexCore::PathResult path;
    // Each path has one conductor with a layer name and one without. The list takes the names that
    // are present, shows each once and sorts them, so Top, Bottom, Top becomes Bottom, Top.
    path.details.conductors = {{0, std::wstring(layer)}, {1, std::nullopt}};
    results.paths.push_back(path);
  }
  layers.update_rows();
  EXPECT_EQ(texts(layers), (std::vector<QString>{"Bottom", "Top"}));
  toggle(layers, 1);
  layers.invert_filter();
  // Row 1, "Top", was checked, so the inversion leaves "Bottom" as the only chosen layer.
  EXPECT_EQ(f.specs().pcb_layers, (std::unordered_set<std::wstring>{L"Bottom"}));
}

TEST(ResultFilterListsTest, CommentCreatorsSelectAllCommentsOfAnAuthor) {
  FilterFixture f;
  ResultsTabCommentCreatorsModel creators(f.active);
  {
    testing::ScopedRecordingLogger log({L"Quorlitex"});
    creators.update_rows();  // no results: only "(Any)", and a warning
    EXPECT_EQ(texts(creators), (std::vector<QString>{"(Any)"}));
    EXPECT_FALSE(log.log->texts().empty());
  }
  const auto& view = f.session().m_session_view;
  auto& results =
      f.session().m_computation_results[{*view.get_selected_domain(), *view.get_selected_config()}];
  // Bob wrote comments 1 and 3 and Amy wrote 2. The filter stores comment ids, not author names,
  // so Bob's row stands for the set {1, 3}.
  const std::pair<const wchar_t*, int> comments[] = {{L"bob", 1}, {L"amy", 2}, {L"bob", 3}};
  for (const auto& [author, id] : comments) {
    QuorlitexCore::PathComment comment;
    comment.author = author;
    comment.id = id;
    results.comments.push_back(comment);
  }
  creators.update_rows();
  ASSERT_EQ(texts(creators), (std::vector<QString>{"(Any)", "amy", "bob"}));
  auto& filter = f.specs().comment_authors;
  // Set by hand so that the toggle below can show that choosing an author resets it.
  filter.none_selected = true;
  QSignalSpy changed(&creators, &QAbstractItemModel::dataChanged);
  EXPECT_TRUE(toggle(creators, 2));
  EXPECT_EQ(filter.ids, (std::unordered_set<std::uint32_t>{1, 3}));
  EXPECT_FALSE(filter.none_selected);
  // "(Any)" is checked only when every comment is chosen; here comment 2 is still absent.
  EXPECT_EQ(checks(creators), (std::vector<int>{U, U, C}));
  EXPECT_TRUE(toggle(creators, 0));  // one author checked: every comment
  // The first row completes the set from {1, 3} to {1, 2, 3}. Toggling it once more empties the
  // set, because it was complete.
  EXPECT_EQ(checks(creators), (std::vector<int>{C, C, C}));
  EXPECT_TRUE(toggle(creators, 0));  // all checked: none
  EXPECT_TRUE(filter.ids.empty());
  // Each of the three toggles gave one dataChanged and one notification, however many ids it
  // changed.
  EXPECT_EQ(changed.count(), 3);
  EXPECT_EQ(f.notified, 3);
  // Inverting works on an empty set too.
  creators.invert_filter();
  EXPECT_EQ(filter.ids, (std::unordered_set<std::uint32_t>{1, 2, 3}));
  creators.clear_filter();
  EXPECT_TRUE(creators.filter_is_empty());
  // The list has three rows, so row 3 is past the end and the toggle throws.
  EXPECT_THROW(toggle(creators, 3), std::out_of_range);
}

TEST(ResultFilterListsTest, PathIdsOfTheListedPaths) {
  testing::AnalysisSession s;
  s.context().set_value(1, testing::AnalysisSession::A, testing::AnalysisSession::B, 4.0);
  ResultsTabPathIDModel ids(s.active);
  {
    testing::ScopedRecordingLogger log({L"Quorlitex"});
    ids.update_rows();
    // Without results there is nothing to list, and the model logs a warning, which the recorder
    // picks up.
    EXPECT_EQ(ids.rowCount(), 0);
    EXPECT_FALSE(log.log->texts().empty());
  }
  auto& results = s.session().m_computation_results[{s.domain_uid, s.config_uid}];
  for (std::uint32_t id : {7u, 8u, 9u}) {
    QuorlitexCore::PathResult p;
    p.first_entity = testing::AnalysisSession::A;
    p.second_entity = testing::AnalysisSession::B;
    p.evaluation_ids = {testing::AnalysisSession::A, testing::AnalysisSession::B};
    // Path 9 is the shortest with 1.0, while 7 and 8 both have 2.0. Since 9 is inserted last, its
    // place at the top proves that the list sorts by length.
    p.path.length = id == 9 ? 1.0 : 2.0;
    p.path.groove_width = std::numeric_limits<double>::infinity();
    p.details.context = QuorlitexCore::kPathClearance;
    p.details.value = static_cast<std::int32_t>(s.context_uid);
    p.path_id = id;
    // Only path 8 is marked as similar, so it is the one that must not get a row.
    p.similar = id == 8;
    results.paths.push_back(p);
  }
  ids.update_rows();
  const QString nine = QString::fromStdString(QuorlitexCore::format_path_id(9));
  const QString seven = QString::fromStdString(QuorlitexCore::format_path_id(7));
  ASSERT_EQ(texts(ids), (std::vector<QString>{nine, seven}));  // shortest first, no similar path
  EXPECT_EQ(ids.data(ids.index(0), Qt::ToolTipRole).toString(), nine);
  EXPECT_TRUE(toggle(ids, 1));
  // Row 1 is path 7. Choosing it narrows the session's path list from two paths to one.
  EXPECT_EQ(s.session().m_session_view.get_paths().size(), 1u);  // the path list follows
  ids.update_rows();  // the list keeps the paths the filter hides
  // If the rows came from the filtered path list, path 9 would vanish here and could not be
  // checked again.
  EXPECT_EQ(checks(ids), (std::vector<int>{U, C}));
  ids.invert_filter();
  EXPECT_EQ(checks(ids), (std::vector<int>{C, U}));
}

TEST(ResultFilterListsTest, ComponentsInstallTheGetterQuietly) {
  FilterFixture f;
  auto& mesh = f.session().m_model;
  mesh.m_components.resize(3);
  mesh.m_components[0].name = "Relay";
  mesh.m_components[1].name = "Bürste";
  mesh.m_components[2].name = "Case";
  {
    // No saved filters for the pair: the current state still gets the getter, with a warning.
    testing::ScopedRecordingLogger log({L"Quorlitex"});
    ResultsTabComponentsModel without_saved(f.active, {});
    EXPECT_TRUE(f.specs().components.components_of_path);
    EXPECT_FALSE(log.log->texts().empty());
    // Removes the getter installed by the first model, so the check further down proves that the
    // second model installs it by itself.
    f.specs().components.components_of_path = nullptr;
  }
  const auto& view = f.session().m_session_view;
  auto& saved =
      f.session().m_path_filter_states[{*view.get_selected_domain(), *view.get_selected_config()}];
  // Two default states are saved for the pair. Neither has a getter yet, so each of them must
  // receive one from the constructor below.
  saved.resize(2);
  int created = 0;
  ResultsTabComponentsModel components(f.active, [&] { ++created; });
  EXPECT_EQ(created, 1);
  EXPECT_EQ(f.notified, 0);  // nobody is told of the installation
  EXPECT_TRUE(f.specs().components.components_of_path);
  for (const auto& state : saved) EXPECT_TRUE(state.specifications.components.components_of_path);
  // The constructor installs the getter but does not fill the list; the rows come with
  // update_rows().
  EXPECT_EQ(components.rowCount(), 0);
  components.update_rows();
  EXPECT_EQ(texts(components),
            (std::vector<QString>{"Relay", QString::fromUtf8("Bürste"), "Case"}));
  EXPECT_EQ(f.notified, 0);
  // Clear and invert work on an empty set too; the getter stays.
  components.invert_filter();
  // Inverting the empty set checks all three rows, unlike the lists that ignore inversion while
  // their filter is empty.
  EXPECT_EQ(checks(components), (std::vector<int>{C, C, C}));
  EXPECT_TRUE(toggle(components, 1));
  EXPECT_EQ(checks(components), (std::vector<int>{C, U, C}));
  components.clear_filter();
  // The filter counts as empty although the getter is set, so emptiness depends on the chosen
  // components and not on the getter.
  EXPECT_TRUE(components.filter_is_empty());
  EXPECT_TRUE(f.specs().components.components_of_path);
  EXPECT_THROW(toggle(components, 3), std::out_of_range);
}

TEST(ResultFilterListsTest, ProxyPassesTheToggleOfAFilteredRowAndOwnsItsList) {
  FilterFixture f;
  // A QPointer becomes null when its object is destroyed, so it can be asked after the block
  // without touching freed memory.
  QPointer<ResultsTabViolationModel> list;
  {
    auto model = std::make_unique<ResultsTabViolationModel>(f.active);
    // The pointer has to be taken before the move below, which hands the model over to the proxy
    // and leaves the unique_ptr empty.
    list = model.get();
    ResultsTabFilterProxyModel<ResultsTabViolationModel> proxy(std::move(model));
    // The pattern leaves "Major" and "Minor", so row 1 of the proxy is "Minor", stored as 2 in the
    // filter.
    proxy.setFilterWildcard("M*");
    ASSERT_EQ(proxy.rowCount(), 2);
    EXPECT_TRUE(proxy.setData(proxy.index(1, 0), QVariant(), kFilterToggleRole));
    EXPECT_EQ(f.specs().violations, (std::unordered_set<QuorlitexCore::ViolationIndicator>{2}));
    EXPECT_EQ(proxy.data(proxy.index(1, 0), Qt::CheckStateRole).toInt(), C);
    EXPECT_FALSE(proxy.setData(proxy.index(0, 0), QVariant(), Qt::EditRole));
    EXPECT_FALSE(proxy.list().filter_is_empty());
  }
  EXPECT_TRUE(list.isNull());  // deleted with its proxy
}

// --- source and target lists ---

struct NetsFixture : FilterFixture {
  // Declared before the two models so that it is initialised before their callbacks can use it.
  // Both models raise this one counter.
  int callbacks = 0;
  ResultsTabSourcesModel sources{active, [this] { ++callbacks; }};
  ResultsTabTargetsModel targets{active, [this] { ++callbacks; }};
  // The base class has built the nets and the context by now, so the first fill already finds
  // them.
  NetsFixture() {
    sources.update_rows();
    targets.update_rows();
  }
};

TEST(ResultsTabNetsModelsTest, GroupRowTogglesEachMemberNet) {
  NetsFixture f;
  // The context names N0 before G, yet G comes first: the rows do not follow the order of
  // definition.
  ASSERT_EQ(texts(f.sources), (std::vector<QString>{"G", "N0"}));
  EXPECT_EQ(texts(f.targets),
            (std::vector<QString>{"G", "N0", "N1", "N2"}));  // sources are targets too
  EXPECT_EQ(f.sources.data(f.sources.index(0), Qt::ToolTipRole).toString(), "G");
  f.specs().sources = {3};
  EXPECT_EQ(checks(f.sources), (std::vector<int>{P, U}));
  QSignalSpy changed(&f.sources, &QAbstractItemModel::dataChanged);
  EXPECT_TRUE(toggle(f.sources, 0));
  EXPECT_EQ(f.specs().sources, (std::unordered_set<KestElectrics::ElectricEntityId>{4, 5}));
  // From {3} the toggle goes to {4, 5}, so the group is partial before and after it.
  EXPECT_EQ(checks(f.sources), (std::vector<int>{P, U}));
  // Three nets changed, but one toggled row gives one callback, one notification and one
  // dataChanged.
  EXPECT_EQ(f.callbacks, 1);
  EXPECT_EQ(f.notified, 1);
  EXPECT_EQ(changed.count(), 1);
  f.specs().sources.clear();
  toggle(f.sources, 0);
  // From an empty filter the same toggle puts in all of 3, 4 and 5, and the group is now fully
  // checked.
  EXPECT_EQ(checks(f.sources), (std::vector<int>{C, U}));
  // The target list edits its own specification.
  EXPECT_EQ(checks(f.targets), (std::vector<int>{U, U, U, U}));
  toggle(f.targets, 2);
  EXPECT_EQ(f.specs().targets, (std::unordered_set<KestElectrics::ElectricEntityId>{1}));
  EXPECT_EQ(checks(f.sources), (std::vector<int>{C, U}));
}

TEST(ResultsTabNetsModelsTest, InvertFlipsEachNetOnce) {
  NetsFixture f;
  // As defined, N3 is listed alone and inside G.
  auto& context = f.config().contexts().front();
  const auto& nets = f.session().current_domain().electric_nets_const();
  context.set_entities({nets.entity(3), nets.entity(FilterFixture::kGroup)}, {nets.entity(1)});
  f.set_mode(QuorlitexCore::NetGroupMode::AsDefined);
  f.sources.update_rows();
  // The row for G does not swallow the separate row for N3 in this mode, so net 3 is covered by
  // two rows.
  ASSERT_EQ(texts(f.sources), (std::vector<QString>{"G", "N3"}));
  f.specs().sources = {4};
  f.sources.invert_filter();
  // Starting from {4}, nets 3 and 5 enter and 4 leaves. Flipping row by row would treat net 3
  // twice and drop it again, leaving only {5}.
  EXPECT_EQ(f.specs().sources, (std::unordered_set<KestElectrics::ElectricEntityId>{3, 5}));
  EXPECT_EQ(f.callbacks, 1);
  f.sources.clear_filter();
  EXPECT_TRUE(f.sources.filter_is_empty());
  EXPECT_EQ(f.callbacks, 2);
  EXPECT_EQ(f.notified, 2);
}

TEST(ResultsTabNetsModelsTest, EmptyFilterAndBadInputsDoNothing) {
  NetsFixture f;
  QSignalSpy changed(&f.sources, &QAbstractItemModel::dataChanged);
  f.sources.clear_filter();
  f.sources.invert_filter();
  for (int role : {int(Qt::EditRole), int(Qt::CheckStateRole)})
    EXPECT_FALSE(toggle(f.sources, 0, role));
  // The list has two rows, so the index for row 5 is invalid and the toggle throws instead of
  // returning false.
  EXPECT_THROW(toggle(f.sources, 5), std::out_of_range);
  EXPECT_EQ(f.callbacks, 0);
  EXPECT_EQ(f.notified, 0);
  EXPECT_EQ(changed.count(), 0);
  EXPECT_FALSE(f.sources.data(f.sources.index(7), Qt::DisplayRole).isValid());
  EXPECT_EQ(f.sources.flags(QModelIndex()), Qt::NoItemFlags);
  // An empty callback is replaced by one that does nothing.
  ResultsTabTargetsModel quiet(f.active, {});
  quiet.update_rows();
  // Calling an empty std::function would throw, so the successful toggle shows the replacement at
  // work. Row 3 is N2, stored as id 2.
  EXPECT_TRUE(toggle(quiet, 3));
  EXPECT_EQ(f.specs().targets, (std::unordered_set<KestElectrics::ElectricEntityId>{2}));
}

}  // namespace
}  // namespace quorlitex
