#pragma once
// The combined compact mesh of an old session file: faces with their loops, half-edges,
// vertices and the related-primitive lists, in the old (format below 6) or the loop
// encoding. Every stored index is checked against the list it points into.

#include "KestGeometry/src/Core/KestMesh.h"
#include "QuorlitexCore/src/IO/LegacyInput.h"
#include "QuorlitexCore/src/IO/LegacyMetaData.h"

namespace QuorlitexCore::IO {

// -1 when read, else the positive code of the failed check (from `base` on).
int read_legacy_compact_mesh(LegacyInput& in, KestGeometry::KestMesh& mesh, int version,
                             int stored_state, const LegacyCheckpoint& checkpoint, int base);

}  // namespace QuorlitexCore::IO

namespace QuorlitexCore::IO {

// The analytic surface records after the compact mesh, then (format 2 to 5) the original
// surface and vertex containers, read past. Face ids must name faces of the compact mesh.
int read_legacy_surfaces(LegacyInput& in, KestGeometry::KestMesh& mesh, int version,
                         const LegacyCheckpoint& checkpoint, int base);

}  // namespace QuorlitexCore::IO

namespace QuorlitexCore::IO {

// The parts with their part meshes. Element indices are -1 (none) or name an element of the
// same part mesh; anything else fails the read.
int read_legacy_parts(LegacyInput& in, KestGeometry::KestMesh& mesh, int version, int stored_state,
                      const LegacyCheckpoint& checkpoint, int base);

}  // namespace QuorlitexCore::IO

namespace QuorlitexCore::IO {

// Components, assemblies (format 14 on) with the default root assembly, and below format 6
// the old volume container. Part, parent and child indices must name their elements.
int read_legacy_components(LegacyInput& in, KestGeometry::KestMesh& mesh, int version,
                           int stored_state, const LegacyCheckpoint& checkpoint, int base);

}  // namespace QuorlitexCore::IO
