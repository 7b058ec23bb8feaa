#pragma once
// Turning computed paths into stored path results: the fixed path order, numbering, merging
// without duplicates and the record of which requests the results cover.

#include <cstdint>
#include <functional>
#include <vector>

#include "QuorlitexCore/src/Results/PathRecords.h"

namespace KestElectrics {
struct ComputationRequest;
}

namespace QuorlitexCore {

class Session;
class SessionView;
struct ResolvedSelection;
struct WorkflowSelection;

// One entity pair with its required distances, as the engines take it.
using PairRequest = KestElectrics::ComputationRequest;

// Three-way geometric order: ends in entity order, groove width, path type, CTI, length,
// then the segments with a tolerance of 0.001 per coordinate.
int compare_paths(const PathResult& a, const PathResult& b);
// compare_paths; among equal paths those with more user information first.
bool path_less(const PathResult& a, const PathResult& b);
// Geometrically equal with the same user tag, comments and saved views.
bool same_path_result(const PathResult& a, const PathResult& b);
// Stable sort by path_less.
void sort_path_results(std::vector<PathResult>& paths);

// Appends one new record per path, in input order; the paths are moved in.
void append_path_results(std::vector<KestElectrics::ContextPath>&& paths, std::vector<PathResult>& out);

// Merges the new records into the stored ones: sorted, duplicates dropped (stored records
// win). When records already existed the view's selected paths and path list are cleared,
// since both point into the vector.
void merge_path_results(std::vector<PathResult>&& fresh, std::vector<PathResult>& stored, SessionView& view);

// Fills the details (path type, context, CTI, conductors) of the new records.
using PathAnalysis =
    std::function<void(const Session&, const ResolvedSelection&, std::vector<PathResult>&)>;

// Stores the paths of one computation under the selection's domain and configuration and
// records the requests as covered; without a complete selection nothing is stored. Paths
// without conductors cannot be given ends and are dropped.
void store_computation_results(Session& session, const WorkflowSelection& selection,
                               const std::vector<PairRequest>& clearance_requests,
                               std::vector<KestElectrics::ContextPath>&& clearance_paths,
                               const std::vector<PairRequest>& creepage_requests,
                               std::vector<KestElectrics::ContextPath>&& creepage_paths,
                               const PathAnalysis& analysis);
// As above with the product's analysis: classify_paths.
void store_computation_results(Session& session, const WorkflowSelection& selection,
                               const std::vector<PairRequest>& clearance_requests,
                               std::vector<KestElectrics::ContextPath>&& clearance_paths,
                               const std::vector<PairRequest>& creepage_requests,
                               std::vector<KestElectrics::ContextPath>&& creepage_paths);

// Stores records made elsewhere (user tags, comments and views kept) as a computation's paths
// are stored: classified, given ends and ids, merged, similar paths marked. No request is
// recorded as covered.
void store_path_results(Session& session, const WorkflowSelection& selection, std::vector<PathResult>&& fresh);

// Marks similar paths of the view's domain and configuration at the level (results created
// empty when missing), then deselects hidden paths. Nothing without a complete selection.
void mark_similar_paths_of_selection(Session& session, std::uint64_t level);

// Drops the paths marked similar from the view's selected paths.
void deselect_hidden_paths(SessionView& view);

// Erasing stored results; each clears the selected paths and the path list first.
void remove_current_results(Session& session);
void remove_current_domain_results(Session& session);
void remove_all_results(Session& session);

}  // namespace QuorlitexCore
