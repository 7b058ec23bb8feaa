// The paths table model: texts, sort keys, icons, tool tips, orientation, refresh signals and
// the selection written to the session.

#include <gtest/gtest.h>

#include <QIcon>
#include <QLocale>
#include <QSignalSpy>

#include "QuorlitexCore/src/Results/PathOrder.h"
#include "QuorlitexCore/src/Results/PathRecords.h"
#include "QuorlitexGUI/src/Standalone/GUI/qt/QtResources.h"
#include "QuorlitexGUI/src/Standalone/GUI/results/PathsModel.h"
#include "QuorlitexGUI/tests/AnalysisSessionBuilder.h"
#include "QuorlitexGUI/tests/RecordingLogger.h"

namespace quorlitex {
namespace {

using QuorlitexCore::PathResult;
using testing::AnalysisSession;

// Checks PathsModel against a session filled by hand: each test stores paths through add(),
// publishes them to the session view with list(), calls refresh() on the model and then reads
// data() by row, column and role. The order matters, because the view holds pointers into the
// stored paths and the model takes its rows from the view at refresh(). Some tests then change the
// session or a path without another refresh, to see what the model reads live and how it behaves
// when its rows outnumber the session's list. The last test goes the other way and passes table
// selections back to the session.
constexpr double kInf = std::numeric_limits<double>::infinity();

// Number texts such as "2.500" depend on the default locale, so it is switched for the lifetime of
// this object. The member previous is initialised before the constructor body runs and therefore
// still captures the old default, which the destructor puts back.
struct EnglishLocale {
  QLocale previous;
  EnglishLocale() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
  ~EnglishLocale() { QLocale::setDefault(previous); }
};

// Paths between A, B and C of the analysis session, listed in the view.
struct PathsFixture : AnalysisSession {
  // The order of the three members counts: the locale is set before the model exists, and
  // resources must be built before model, whose initialiser dereferences it. Destruction runs in
  // reverse, so the locale is restored last.
  EnglishLocale english;
  std::unique_ptr<QtResources> resources = make_qt_resources();
  PathsModel model{*resources, active};

  PathsFixture() {
    // These two requirements drive the expected severities: a path from A to B needs 4 mm and one
    // from A to C needs 2 mm. Severity is requirement divided by length, so 2.5 mm between A and B
    // gives 4 / 2.5 = 1.6.
    context().set_value(1, A, B, 4.0);  // clearance
    context().set_value(1, A, C, 2.0);
  }
  QuorlitexCore::ComputationResults& results() { return session().m_computation_results[{domain_uid, config_uid}]; }
  // Stores a straight path along x whose details point to the fixture's clearance context, which
  // is how the model finds the requirement. The returned reference lets a test change single
  // fields afterwards. It stays valid only while the vector does not reallocate, so tests reserve
  // room before the first call.
  PathResult& add(int a, int b, double length, std::uint32_t id) {
    PathResult p;
    p.first_entity = a;
    p.second_entity = b;
    p.evaluation_ids = {a, b};
    p.path.length = length;
    p.path.groove_width = kInf;
    p.path.segments = {KestElectrics::PathSegment({0, 0, 0}, {length, 0, 0})};
    p.details.context = QuorlitexCore::kPathClearance;
    p.details.value = static_cast<std::int32_t>(context_uid);
    p.details.conductors = {{a, std::nullopt}, {b, std::nullopt}};
    p.path_id = id;
    return results().paths.emplace_back(std::move(p));
  }
  // Lists every stored path with the given evaluations (the store must not grow afterwards).
  void list(const std::vector<QuorlitexCore::ViolationIndicator>& flags = {}) {
    std::vector<QuorlitexCore::EvaluatedPathResult> entries;
    for (std::size_t i = 0; i < results().paths.size(); ++i) {
      // Paths without a flag of their own count as major violations: with three paths and one
      // flag, rows 1 and 2 get kViolationMajor. The entry holds the address of the stored path,
      // not a copy.
      entries.push_back({&results().paths[i], i < flags.size() ? flags[i] : QuorlitexCore::kViolationMajor});
    }
    session().m_session_view.set_paths(std::move(entries));
  }
  // An invalid QVariant also turns into an empty string here, so tests that must tell "no value"
  // from "empty text" call data() and isValid() themselves.
  QString text(int row, int column, int role = Qt::DisplayRole) const {
    return model.data(model.index(row, column), role).toString();
  }
};

// The four rows cover a normal length, an exact zero, a length just above zero and a path that
// runs through another net. Each row is checked as text first, then by its sort keys.
TEST(PathsModelTest, TextsAndKeysOfRows) {
  PathsFixture f;
  f.results().paths.reserve(8);
  f.add(AnalysisSession::A, AnalysisSession::B, 2.5, 1);
  f.add(AnalysisSession::A, AnalysisSession::B, 0.0, 2);
  f.add(AnalysisSession::A, AnalysisSession::B, 0.0005, 3);
  PathResult& through = f.add(AnalysisSession::A, AnalysisSession::C, 1.0, 4);
  // The conductor chain is A, B, B, C with B listed twice in a row, yet the intermediates column
  // is expected to show a single "B". Only the last conductor names a layer, which the tool tip
  // check of row 3 relies on.
  through.details.conductors = {{0, std::nullopt}, {1, std::nullopt}, {1, std::nullopt}, {2, L"Top"}};
  f.list();
  f.model.refresh();
  ASSERT_EQ(f.model.rowCount(), 4);
  EXPECT_EQ(f.model.columnCount(), 10);

  struct Row {
    const char* length;
    const char* severity;
    const char* requirement;
    const char* intermediates;
    const char* target;
  };
  // Severity is 4 / 2.5 = 160.0% in the first row and 2 / 1 = 200.0% in the last. The length
  // 0.0005 is expected to read like the exact zero, as "0.000" and "Touch" instead of a huge
  // percentage.
  const Row rows[] = {{"2.500", "160.0%", "4.000", "", "B"},
                      {"0.000", "Touch", "4.000", "", "B"},
                      {"0.000", "Touch", "4.000", "", "B"},
                      {"1.000", "200.0%", "2.000", "B", "C"}};
  for (int row = 0; row < 4; ++row) {
    SCOPED_TRACE(row);
    // The ids were given as 1 to 4 in the order of adding, so row + 1 also proves that the model
    // keeps the order of the session's list.
    EXPECT_EQ(f.text(row, PathsModel::kIdColumn),
              QString::fromStdString(QuorlitexCore::format_path_id(static_cast<std::uint32_t>(row + 1))));
    EXPECT_EQ(f.text(row, PathsModel::kLengthColumn), QString(rows[row].length));
    EXPECT_EQ(f.text(row, PathsModel::kSeverityColumn), QString(rows[row].severity));
    EXPECT_EQ(f.text(row, PathsModel::kRequirementColumn), QString(rows[row].requirement));
    EXPECT_EQ(f.text(row, PathsModel::kIntermediatesColumn), QString(rows[row].intermediates));
    EXPECT_EQ(f.text(row, PathsModel::kTypeColumn), QString("Clearance"));
    EXPECT_EQ(f.text(row, PathsModel::kSourceColumn), QString("A"));
    EXPECT_EQ(f.text(row, PathsModel::kTargetColumn), QString(rows[row].target));
    // Only texts are displayed; the first two columns show icons.
    EXPECT_FALSE(f.model.data(f.model.index(row, PathsModel::kViolationColumn)).isValid());
    EXPECT_FALSE(f.model.data(f.model.index(row, 2), Qt::EditRole).isValid());
  }
  // The target's PCB layer shows in its tool tip only.
  EXPECT_EQ(f.text(3, PathsModel::kTargetColumn, Qt::ToolTipRole), QString("C (Top)"));
  EXPECT_EQ(f.text(0, PathsModel::kTargetColumn, Qt::ToolTipRole), QString("B"));

  // Sort keys: a zero length is infinitely severe.
  EXPECT_DOUBLE_EQ(f.model.data(f.model.index(0, PathsModel::kSeverityColumn), Qt::UserRole).toDouble(), 1.6);
  EXPECT_EQ(f.model.data(f.model.index(1, PathsModel::kSeverityColumn), Qt::UserRole).toDouble(), kInf);
  using RankKey = std::pair<int, double>;
  // The violation column sorts by a pair: the rank of the indicator first, then the severity
  // within the same rank. Row 0 is an untagged major violation, rank 4, with severity 1.6.
  const auto rank = f.model.data(f.model.index(0, 0), Qt::UserRole).value<RankKey>();
  EXPECT_EQ(rank, (std::pair<int, double>(4, 1.6)));
  EXPECT_EQ(f.model.data(f.model.index(0, PathsModel::kTypeColumn), Qt::UserRole).toInt(), 8);
  EXPECT_DOUBLE_EQ(f.model.data(f.model.index(0, PathsModel::kRequirementColumn), Qt::UserRole).toDouble(), 4.0);
  EXPECT_EQ(f.model.data(f.model.index(0, PathsModel::kSourceColumn), Qt::UserRole).toString(), QString("A"));

  // Headers: column 0 has no text.
  EXPECT_FALSE(f.model.headerData(0, Qt::Horizontal).isValid());
  EXPECT_EQ(f.model.headerData(1, Qt::Horizontal).toString(), QString("Tag"));
  EXPECT_EQ(f.model.headerData(3, Qt::Horizontal).toString(), QString("Length (mm)"));
  EXPECT_FALSE(f.model.headerData(1, Qt::Vertical).isValid());
  EXPECT_FALSE(f.model.headerData(1, Qt::Horizontal, Qt::ToolTipRole).isValid());
}

// The table's proxy compares the sort keys directly: the same order as the keys data() gives
// for Qt::UserRole, in every column, also for rows the (lagging) session list no longer has.
TEST(PathsModelTest, SortComparisonFollowsTheSortKeys) {
  PathsFixture f;
  f.results().paths.reserve(5);
  f.add(AnalysisSession::A, AnalysisSession::B, 2.5, 11).user_tag = QuorlitexCore::kTagViolation;
  f.add(AnalysisSession::A, AnalysisSession::B, 0.0, 2);
  // This path and the next share nets and length, so they tie in length, severity and requirement
  // (2 / 1 = 2.0 for both). Both directions must then compare as not less.
  f.add(AnalysisSession::A, AnalysisSession::C, 1.0, 30).user_tag = QuorlitexCore::kTagOk;
  f.add(AnalysisSession::A, AnalysisSession::C, 1.0, 4);
  PathResult& through = f.add(AnalysisSession::A, AnalysisSession::C, 0.7, 5);
  through.details.conductors = {{0, std::nullopt}, {1, std::nullopt}, {2, std::nullopt}};
  f.list({1 | 128, 1, 16 | 256, 2, 8});
  f.model.refresh();
  const auto reference = [&](const QModelIndex& l, const QModelIndex& r) {
    const QVariant a = f.model.data(l, Qt::UserRole);
    const QVariant b = f.model.data(r, Qt::UserRole);
    switch (l.column()) {
      case PathsModel::kViolationColumn: {
        const auto x = a.value<std::pair<int, double>>();
        const auto y = b.value<std::pair<int, double>>();
        // The rank decides and severity only breaks ties, so a mild violation of higher rank sorts
        // above a severe one of lower rank.
        return x.first != y.first ? x.first < y.first : x.second < y.second;
      }
      case PathsModel::kTagColumn:
      case PathsModel::kTypeColumn: return a.toInt() < b.toInt();
      case PathsModel::kLengthColumn:
      case PathsModel::kSeverityColumn:
      case PathsModel::kRequirementColumn: return a.toDouble() < b.toDouble();
      // The remaining columns hold texts and compare case-sensitively. A comparison by locale or
      // without case would order some names differently from sort_less().
      default: return QString::compare(a.toString(), b.toString(), Qt::CaseSensitive) < 0;
    }
  };
  const auto check_all = [&] {
    for (int column = 0; column < PathsModel::kColumnCount; ++column) {
      for (int x = 0; x < f.model.rowCount(); ++x) {
        for (int y = 0; y < f.model.rowCount(); ++y) {
          SCOPED_TRACE(::testing::Message() << "column " << column << ", rows " << x << " " << y);
          const QModelIndex l = f.model.index(x, column);
          const QModelIndex r = f.model.index(y, column);
          EXPECT_EQ(f.model.sort_less(l, r), reference(l, r));
        }
      }
    }
  };
  check_all();
  // Some pairs really differ in each key.
  EXPECT_TRUE(f.model.sort_less(f.model.index(1, PathsModel::kViolationColumn),
                                f.model.index(0, PathsModel::kViolationColumn)));
  EXPECT_TRUE(f.model.sort_less(f.model.index(1, PathsModel::kLengthColumn),
                                f.model.index(4, PathsModel::kLengthColumn)));
  // Row 4 runs through B and row 3 runs through nothing. Accepting either direction only demands
  // that the two keys differ, without fixing which one comes first.
  EXPECT_TRUE(f.model.sort_less(f.model.index(4, PathsModel::kIntermediatesColumn),
                                f.model.index(3, PathsModel::kIntermediatesColumn)) ||
              f.model.sort_less(f.model.index(3, PathsModel::kIntermediatesColumn),
                                f.model.index(4, PathsModel::kIntermediatesColumn)));
  // No refresh() follows the clearing, so both comparisons run while the model and the session's
  // list disagree. They must still agree with each other, or the proxy would sort by one order and
  // show keys of another.
  f.session().m_session_view.clear_paths();
  check_all();
}

// Covers how the violation indicator and the user's tag work together. Indicators 1 and 2 combined
// with tag 128 show different icons but share rank 5, while 8 and 16 with tag 256 keep separate
// ranks 2 and 1. The tag column ranks by the tag alone: 128 gives 3, 64 gives 2, 256 gives 1 and
// no tag gives 0.
TEST(PathsModelTest, IconsAndRanksFollowTheIndicator) {
  PathsFixture f;
  f.results().paths.reserve(6);
  struct Case {
    QuorlitexCore::ViolationIndicator flags;
    int tag;
    const char* icon;
    int rank;
    const char* tag_icon;
    int tag_rank;
  };
  const Case cases[] = {{1 | 128, 128, "violation_major", 5, "hint_set_tagmajor", 3},
                        {2 | 128, 128, "violation_tagmajor", 5, "hint_set_tagmajor", 3},
                        {8 | 256, 256, "violation_galop", 2, "hint_set_tagok", 1},
                        {16 | 256, 256, "violation_tagok", 1, "hint_set_tagok", 1},
                        {2 | 64, 64, "violation_minor", 3, "hint_set_tagunknown", 2},
                        {16, 0, "violation_ok", 0, nullptr, 0}};
  std::vector<QuorlitexCore::ViolationIndicator> flags;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    // Flags and paths are matched by position in list(), so both are appended in the same loop,
    // and the row number equals the index of the case.
    f.add(AnalysisSession::A, AnalysisSession::B, 1.0, static_cast<std::uint32_t>(i)).user_tag = cases[i].tag;
    flags.push_back(cases[i].flags);
  }
  f.list(flags);
  f.model.refresh();
  for (int row = 0; row < static_cast<int>(std::size(cases)); ++row) {
    SCOPED_TRACE(row);
    const Case& c = cases[row];
    const QVariant icon = f.model.data(f.model.index(row, 0), Qt::DecorationRole);
    // QIcon has no comparison operator. Copies of one icon share a cache key, so equal keys mean
    // that the model handed out the very icon stored under this name.
    EXPECT_EQ(qvariant_cast<QIcon>(icon).cacheKey(), f.resources->icon(c.icon).cacheKey());
    const auto key = f.model.data(f.model.index(row, 0), Qt::UserRole).value<std::pair<int, double>>();
    EXPECT_EQ(key.first, c.rank);
    const QVariant tag = f.model.data(f.model.index(row, 1), Qt::DecorationRole);
    if (c.tag_icon) {
      EXPECT_EQ(qvariant_cast<QIcon>(tag).cacheKey(), f.resources->icon(c.tag_icon).cacheKey());
    } else {
      // An untagged path must give no decoration at all, not an empty icon.
      EXPECT_FALSE(tag.isValid());
    }
    EXPECT_EQ(f.model.data(f.model.index(row, 1), Qt::UserRole).toInt(), c.tag_rank);
  }
}

// The stored path runs from A (0) to C (2). It is shown reversed only if the filter fits the
// swapped ends and not the stored ones: sources {2} turn it round, sources {0, 2} fit both ways
// and leave it. With {2} on both sides, or with {1}, neither direction fits, so the stored one
// stays.
TEST(PathsModelTest, OrientationFollowsThePathFilter) {
  PathsFixture f;
  f.results().paths.reserve(2);
  PathResult& p = f.add(AnalysisSession::A, AnalysisSession::C, 2.0, 1);
  p.details.conductors = {{0, L"Bottom"}, {2, L"Top"}};
  p.path.segments = {KestElectrics::PathSegment({0, 0, 0}, {1, 0, 0}), KestElectrics::PathSegment({1.5, 0, 0}, {2.5, 0, 0})};
  f.list();
  auto& spec = f.session().m_path_filter_state.specifications;
  using Nets = QuorlitexCore::PathFilterSpecificationNets;
  struct Case {
    Nets sources, targets;
    bool reversed;
  };
  const Case cases[] = {{{}, {}, false},           {{2}, {}, true},          {{0, 2}, {}, false},
                        {{}, {0}, true},           {{}, {2}, false},         {{2}, {0}, true},
                        {{2}, {2}, false},         {{1}, {1}, false}};
  for (const Case& c : cases) {
    spec.sources = c.sources;
    spec.targets = c.targets;
    // The list of paths is the same in every case, so refresh() has to take up a changed filter
    // even when no path was added or removed.
    f.model.refresh();
    EXPECT_EQ(f.text(0, PathsModel::kSourceColumn), QString(c.reversed ? "C" : "A"));
    EXPECT_EQ(f.text(0, PathsModel::kTargetColumn), QString(c.reversed ? "A" : "C"));
    // The layer must move with its conductor: when reversed, the source reads "C (Top)", not "C
    // (Bottom)".
    EXPECT_EQ(f.text(0, PathsModel::kSourceColumn, Qt::ToolTipRole), QString(c.reversed ? "C (Top)" : "A (Bottom)"));
  }
}

TEST(PathsModelTest, LengthToolTipNeedsVersion3013) {
  PathsFixture f;
  f.results().paths.reserve(2);
  PathResult& p = f.add(AnalysisSession::A, AnalysisSession::B, 2.0, 1);
  // Both segments are 1 mm long, and the jump from x = 1 to x = 1.5 between them is the 0.5 mm
  // that the tool tip lists in parentheses.
  p.path.segments = {KestElectrics::PathSegment({0, 0, 0}, {1, 0, 0}),
                     KestElectrics::PathSegment({1.5, 0, 0}, {2.5, 0, 0})};
  f.list();
  f.model.refresh();
  // The version is changed in the stored path after refresh(), so the tool tip has to be made from
  // the path itself on each call. 3012 is the last version without the detail, 3013 the first with
  // it.
  p.product_version.value = 3012;
  EXPECT_EQ(f.text(0, PathsModel::kLengthColumn, Qt::ToolTipRole), QString());
  p.product_version.value = 3013;
  EXPECT_EQ(f.text(0, PathsModel::kLengthColumn, Qt::ToolTipRole),
            QString("Clearance:\t\t1.000 mm\n(Intermediate: 0.500 mm)\nClearance:\t\t1.000 mm"));
}

TEST(PathsModelTest, PathWithoutRequirementShowsNoneAndLogs) {
  PathsFixture f;
  f.results().paths.reserve(2);
  f.add(AnalysisSession::A, AnalysisSession::B, 2.0, 1).details.value = 9999;  // no such context
  f.list();
  // Recording starts before the first evaluation, so a message logged by refresh() or by a later
  // data() call is caught. A path whose context is unknown keeps its length text, and only the
  // values that need a requirement stay empty.
  testing::ScopedRecordingLogger log({L"Quorlitex"});
  EXPECT_NO_THROW(f.model.refresh());
  EXPECT_EQ(f.text(0, PathsModel::kLengthColumn), QString("2.000"));
  EXPECT_EQ(f.text(0, PathsModel::kRequirementColumn), QString());
  EXPECT_EQ(f.text(0, PathsModel::kSeverityColumn), QString());
  EXPECT_FALSE(log.log->texts().empty());
  // The requirement tool tip cannot be built either: no value, no exception.
  EXPECT_NO_THROW(f.model.data(f.model.index(0, PathsModel::kRequirementColumn), Qt::ToolTipRole));
  // Without a selected configuration nothing can be evaluated.
  f.session().m_session_view.clear_selection();
  EXPECT_NO_THROW(f.model.refresh());
  EXPECT_EQ(f.text(0, PathsModel::kRequirementColumn), QString());
}

TEST(PathsModelTest, RefreshSignalsOnlyWhenThePathsChange) {
  PathsFixture f;
  QSignalSpy about(&f.model, &QAbstractItemModel::layoutAboutToBeChanged);
  QSignalSpy changed(&f.model, &QAbstractItemModel::layoutChanged);
  f.model.refresh();
  EXPECT_EQ(f.model.rowCount(), 0);
  // An empty list on a new model is no change, so not even the announcing signal may come.
  EXPECT_EQ(about.count(), 0);
  f.results().paths.reserve(2);
  f.add(AnalysisSession::A, AnalysisSession::B, 1.0, 1);
  f.list();
  f.model.refresh();
  EXPECT_EQ(about.count(), 1);
  EXPECT_EQ(changed.count(), 1);
  // A refresh with the same paths must stay silent, because each layout change would make attached
  // views and proxies rebuild their rows.
  f.model.refresh();
  EXPECT_EQ(changed.count(), 1);
  EXPECT_EQ(f.model.rowCount(), 1);
  // Rows beyond the (lagging) session list give nothing.
  f.session().m_session_view.clear_paths();
  EXPECT_FALSE(f.model.data(f.model.index(0, 2)).isValid());
}

TEST(PathsModelTest, SelectionGoesToTheSessionAndBack) {
  PathsFixture f;
  f.results().paths.reserve(3);
  for (std::uint32_t i = 0; i < 3; ++i) f.add(AnalysisSession::A, AnalysisSession::B, 1.0 + i, i);
  f.list();
  f.model.refresh();
  int notified = 0;
  KestEventSystem::Slot<void()> listener([&] { ++notified; });
  f.active.changed.connect(listener);

  // The indexes lie in different columns, since only the row identifies the path. Two rows arrive
  // in one call, but the listener may hear of it only once.
  f.model.update_selection({f.model.index(0, 0), f.model.index(2, 3)}, {});
  EXPECT_EQ(notified, 1);
  const auto& selected = f.session().m_session_view.get_selected_paths();
  EXPECT_EQ(selected, (std::set<const PathResult*>{&f.results().paths[0], &f.results().paths[2]}));
  // Removed first, added after: a row both deselected and selected stays selected.
  f.model.update_selection({f.model.index(2, 0)}, {f.model.index(2, 0), f.model.index(0, 0), f.model.index(7, 0)});
  EXPECT_EQ(f.session().m_session_view.get_selected_paths(), (std::set<const PathResult*>{&f.results().paths[2]}));
  EXPECT_EQ(notified, 2);
  const QModelIndexList indexes = f.model.selected_indexes();
  // One selected path gives one index for each of the ten columns, in column order, so that a view
  // can mark the whole row.
  ASSERT_EQ(indexes.size(), 10);
  for (int c = 0; c < 10; ++c) EXPECT_EQ(indexes[c], f.model.index(2, c));
}

}  // namespace
}  // namespace quorlitex
