#pragma once
// The sections of an old session file after the components: the remaining mesh data (pair
// list, index sets, part mesh snapshots, board data, frame, old visibility records, special
// edges) and the start of the conductive element section, where the file of a session
// without a combined mesh ends.

#include <set>
#include <vector>

#include "QuorlitexCore/src/IO/LegacyInput.h"
#include "QuorlitexCore/src/IO/LegacySession.h"
#include "QuorlitexCore/src/IO/LegacyMetaData.h"
#include "QuorlitexCore/src/Session/Session.h"

namespace QuorlitexCore::IO {

// -1 when read, else the positive code of the failed check (from `base` on). `deleted_parts`
// receives the parts the file lists as deleted (format 48 on); the caller removes them at the
// end of the file. `compact_mesh_read`: the combined mesh was in the file, so the special
// edges' half-edge ids must name its half-edges.
int read_legacy_mesh_data(LegacyInput& in, Session& session, std::set<int>& deleted_parts,
                          int version, bool compact_mesh_read, const LegacyCheckpoint& checkpoint,
                          int base);

// The conductive elements of a file with a combined mesh, after the section's first
// checkpoint: the elements with their face, B-rep and electric edge sets, the pair distances,
// the two pair sets (format 55 on) and the stored current domain index, which the domain
// section must check. Element contents and pairs must name existing elements.
int read_legacy_conductive_elements(LegacyInput& in, Session& session, int version,
                                    const LegacyCheckpoint& checkpoint, int base);

// The domains of a file with a combined mesh: domain 0 is the session's global domain, every
// further one is appended with its configuration entry. Below format 25 each domain's stored
// value is appended to `domain_values` for the configuration section. Element, group, net,
// face and surface indices must name their elements; so must the stored current domain.
int read_legacy_domains(LegacyInput& in, QXS2_Session& target, int version, int stored_state,
                        std::vector<int>& domain_values, const LegacyCheckpoint& checkpoint,
                        int base);

// The configurations of every domain of a file with a combined mesh, up to the end of the
// file (not included): standard tables, overrides, altitude corrections and the per-pair data
// with their results, in the layout of their format.
int read_legacy_configurations(LegacyInput& in, QXS2_Session& target, int version,
                               const std::vector<int>& domain_values,
                               const LegacyCheckpoint& checkpoint, int base);

// The end of every file: the deleted parts are removed from the session (which stays
// changed on failure), then nothing may follow. -1 when the stream is at its end, else a
// positive code from `base` on.
int finish_legacy_session_file(LegacyInput& in, Session& session,
                                   const std::set<int>& deleted_parts, int base);

}  // namespace QuorlitexCore::IO
