#pragma once
// Block 4 of the session file: the stored visibility states and the workflow selection.
//
//   VisibilityState  name, type, components and virtual nets (id, visible, transparent),
//                    cutting planes and their coordinate systems (format 67 and later)
//   CuttingPlane     axis, offset; from 67: point, coordinate system, name, hidden
//   selection        74+: domain, config, context, source, mode, altitude row (9 bytes when
//                    empty); 66-73: two more optionals, dropped (11 bytes); up to 65: three
//                    older view records

#include "QuorlitexCore/src/IO/SessionFile.h"

namespace QuorlitexCore {
class VisibilityState;
namespace View3D {
struct CuttingPlane;
}
}  // namespace QuorlitexCore

namespace QuorlitexCore::IO {

// First format that stores cutting planes in full.
inline constexpr int kCuttingPlaneFormat = 67;
// First format with the current selection form; the one before it with two dropped items.
inline constexpr int kSelectionFormat = 74;
inline constexpr int kSelectionWithExtrasFormat = 66;

void read_view_state_block(Session& session, BlockInputArchive& archive);
void write_view_state_block(const Session& session, BlockOutputArchive& archive);

// Also used by the saved path views of the results block.
void read_visibility_state(VisibilityState& state, BlockInputArchive& archive);
void write_visibility_state(const VisibilityState& state, BlockOutputArchive& archive);
// A plane; below format 67 only axis and offset.
void read_cutting_plane(View3D::CuttingPlane& plane, BlockInputArchive& archive);

}  // namespace QuorlitexCore::IO
