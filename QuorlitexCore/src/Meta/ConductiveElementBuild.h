#pragma once
// Finds the conductive elements of a session's combined mesh (the connected conductive
// surface regions of every placed component), measures the distances between them, lets the
// user settle the connections of board copper and stores the result in the session.

#include <functional>
#include <vector>

namespace KestGeometry {
class KestMesh;
}
namespace KestUtil {
class ProgressObserver;
}

namespace QuorlitexCore {
class Session;
}

namespace QuorlitexCore::Meta {

struct EcadMergeSuggestion;

// Shows the merge suggestions to the user, who accepts or rejects each; returns when decided.
using EcadMergeFeedback =
    std::function<void(std::vector<EcadMergeSuggestion>&, KestUtil::ProgressObserver&)>;

// Needs the mesh in state 3. Writes each face's conductive element index into its net field
// (-1 not conductive, -2 conductive but in no element). The feedback is called when the model
// has board content, even with no suggestion. Returns false, storing nothing, when the
// observer finishes before the end. `await_scene` is called before the distances between the
// elements are measured, which read the session's ray scene.
bool build_conductive_element_data(Session& session, const EcadMergeFeedback& feedback,
                                   KestUtil::ProgressObserver& observer,
                                   const std::function<void()>& await_scene = {});

}  // namespace QuorlitexCore::Meta
