#pragma once
// Block 3 of the session file: the computation results, the documentation layout and the
// path filters.
//
//   block        u32 count, per entry: key (domain, config), results record; u32 count and
//                the layout bytes; [75-76: the current filter's specifications]; [77+: the
//                current filter state]; [77: one saved list for the first domain and
//                configuration]; [78+: u32 count, per entry: key, u32 count, filter states]
//   results      u32 count, paths; next path id; parameter storage (u32 count of maps, per
//                map u32 count and (groove width, limit, extended limit), first id, id
//                count); u32 count, comments; next comment id; [up to 79: 8 obsolete bytes]
//   PathResult   ends, requirement pair, path (length, groove width, segments), violation,
//                details (context, context uid, optional CTI, conductors), comment ids,
//                views, similar, path id, [73+: product version]
//
// Only the user's tag of a stored violation is kept. Paths of formats up to 71 have their
// lengths recomputed from the segments and are sorted into the store's order. Ids that the
// results only name (comments, contexts, primitives, filters) stay as stored.

#include <cstdint>
#include <vector>

#include "QuorlitexCore/src/IO/SessionFile.h"
#include "QuorlitexCore/src/Session/Session.h"

namespace QuorlitexCore::IO {

// First format whose path lengths are kept as stored, and the first that stores the
// program version of each path.
inline constexpr int kStoredPathLengthFormat = 72;
inline constexpr int kPathProductVersionFormat = 73;
// Formats of the path filters in block 3: the specifications alone (75, 76), a whole state
// (77 on), one saved list (77), saved lists per domain and configuration (78 on).
inline constexpr int kFilterSpecificationsFormat = 75;
inline constexpr int kFilterStateFormat = 77;
inline constexpr int kSavedFilterListsFormat = 78;
// First format without the obsolete 8 bytes after each results record.
inline constexpr int kResultsWithoutObsoleteFormat = 80;

// The user's tag bits of a violation indicator: the only ones a stored path keeps.
inline constexpr std::int32_t kUserTagMask = 0x1C0;

void read_results_block(Session& session, BlockInputArchive& archive);
void write_results_block(const Session& session, BlockOutputArchive& archive);

// What block 3 fills in a session, read apart from it: a copy of the session's members taken
// before, read into as the session's own would be, then moved back into it. Formats from 78
// on only (reads_results_apart): their block reads nothing else of the session, so it may be
// read beside the blocks before it.
struct ResultsBlockContent {
  Session::ComputationResultsMap computation_results;
  std::vector<std::uint8_t> documentation_report;
  PathFilterState path_filter_state;
  Session::PathFilterStatesMap path_filter_states;
};
bool reads_results_apart(int version);
ResultsBlockContent results_block_content(const Session& session);
// Throws std::logic_error for an older format.
void read_results_content(ResultsBlockContent& content, BlockInputArchive& archive);
void apply_results_content(ResultsBlockContent&& content, Session& session);

void read_computation_results(ComputationResults& results, BlockInputArchive& archive);
void write_computation_results(const ComputationResults& results, BlockOutputArchive& archive);
void read_path_result(PathResult& path, BlockInputArchive& archive);
void write_path_result(const PathResult& path, BlockOutputArchive& archive);

}  // namespace QuorlitexCore::IO
