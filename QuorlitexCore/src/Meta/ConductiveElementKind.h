#pragma once
// What a conductive element of a net is, as the net content lists it: ECAD signal copper,
// board copper without a signal, a whole component or some surfaces of one.

#include <string>

namespace KestECAD {
class EdaMeshData;
}

namespace KestElectrics {
class ConductiveElement;
}

namespace QuorlitexCore {

class Session;

// 0 on a board part under an ECAD signal, 1 on a board part without one, 2 all surfaces of
// its component, 3 some of them.
int conductive_element_kind(const KestElectrics::ConductiveElement& element, const Session& session,
                            const KestECAD::EdaMeshData& signals);
// Kind 0 the signal's name, 1 the board's name, 2 and 3 the component's name (of the first
// global B-rep); empty when the element names nothing in the mesh.
std::wstring conductive_element_label(const KestElectrics::ConductiveElement& element, const Session& session,
                                      const KestECAD::EdaMeshData& signals);

}  // namespace QuorlitexCore
