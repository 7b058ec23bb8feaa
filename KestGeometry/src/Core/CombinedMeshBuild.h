// The combined mesh build and its steps: pre-processed part copies, the component pairs that
// need no contact test, the combined mesh in world coordinates and the steps after contact
// detection.
#pragma once

#include <deque>
#include <functional>
#include <optional>
#include <set>
#include <vector>

#include "KestGeometry/src/BodyContact/NonContactPairs.h"
#include "KestGeometry/src/Core/CancelFlag.h"

namespace KestGeometry {

class ContactPairTable;
class DequeMesh;
class KestMesh;
struct KestComponent;

// One working mesh per part, indexed by part; a part that is not processed leaves its mesh
// empty. A part left without faces (or failing its preparation, or not settling within a
// bounded number of rounds) is logged, marked invalid and its components excluded. None
// when cancelled or when a profile check fails.
std::optional<std::deque<DequeMesh>> preprocess_parts(KestMesh& mesh, CancelFlag cancel);
// The same pre-processing without keeping the working meshes: each one is released before
// the next part is prepared. False where preprocess_parts answers none.
bool preprocess_parts_unkept(KestMesh& mesh, CancelFlag cancel);

// The component pairs that need no contact test: both ECAD components, both board-derived,
// or boxes more than 0.005 apart on some axis; pairs of an excluded component with a later
// one are not recorded. Answers from the components' current boxes and parts.
NonContactPairs non_contact_pairs(const KestMesh& mesh);

// Fills `combined` (emptied first) with one block per included component in world
// coordinates, then one per stored state-3 mesh. False, with `combined` left empty, when a
// state-3 mesh's key names no assembly.
bool assemble_combined_mesh(KestMesh& mesh, const std::deque<DequeMesh>& parts,
                            DequeMesh& combined);

// Every surface of the stored state-3 meshes, and its faces, take the attribute of the part
// surface they came from, or that part's tag when it has none.
void refresh_pointerless_attributes(KestMesh& mesh);

// The steps after contact detection: unreferenced elements go, cylinder regions merge,
// curved surfaces and faces are cleaned, crowded faces partitioned, relations closed, the
// result validated and converted into the compact mesh (state 3). 0 done; 50800 the
// cylinder merge failed; 51001 a free-form clean-up failed; 50900 the conversion failed;
// -1 otherwise (cancelled, a step failed or threw; a mesh that failed validation is
// converted for inspection and left in state 2).
int finish_combined_mesh(KestMesh& mesh, DequeMesh& combined, CancelFlag cancel);

// Contact detection as the build calls it (detect_body_contacts): 0 done, 1 conflict, other
// values failed.
using ContactDetection =
    std::function<int(CancelFlag, DequeMesh&, const ContactPairTable&,
                      const NonContactPairs&, std::vector<KestComponent>*)>;

// Contact detection attempts of one build; a conflict in the last one fails the build.
constexpr int kContactAttempts = 100;

// KestMesh::build_combined_mesh with the contact detection given.
int build_combined_mesh(KestMesh& mesh, CancelFlag cancel, bool retry_on_conflict,
                        const ContactDetection& detect);

}  // namespace KestGeometry
