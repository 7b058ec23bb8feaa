#pragma once
// Conversion of a session read from the old format into a current session: mesh, board data,
// conductive elements, domains with their nets, groups and converted configurations, the
// stored visibility records and the stored results. Net index i of a converted domain is net
// index i of the old one.

#include <vector>

#include "QuorlitexCore/src/IO/LegacySession.h"
#include "foundation/progress/ProgressObserver.h"

namespace KestElectrics {
class Domain;
class ElectricNet;
}  // namespace KestElectrics

namespace QuorlitexCore {
class StandardTableList;
namespace Meta {
struct ConductiveElementData;
}
}  // namespace QuorlitexCore

namespace QuorlitexCore::IO {

// Converts into `target` (a session with its global domain; it may be the old session itself,
// whose data are then not copied onto themselves). Returns early, leaving the target partly
// filled, when `cancel` is set at one of its checkpoints. Old standard tables are converted
// into `tables` when given. A missing configuration record or a pair the old configuration's
// matrix does not hold throws std::out_of_range; a context pair with an entity without nets
// is skipped.
void convert_qxs2_session(QXS2_Session& legacy, Session& target, StandardTableList* tables,
                          const KestUtil::ProgressObserver::CancelState& cancel);

void convert_qxs2_domains(QXS2_Session& legacy, Session& target, StandardTableList* tables);
void convert_qxs2_domain(const KestElectrics::Domain& legacy, const QXS2_DomainConfigurations& record,
                         KestElectrics::Domain& target, Session& session, int index, StandardTableList* tables);
// Copies of the old nets: "_PermanentVoltage" names lose the suffix and gain the flag, and
// the conductive elements are those of `elements` equal to the old ones (an element without
// an equal one is dropped).
void convert_qxs2_nets(const std::vector<KestElectrics::ElectricNet>& legacy,
                       const Meta::ConductiveElementData& elements,
                       std::vector<KestElectrics::ElectricNet>& target);
// The old visibility records as stored states, and the old view's current state.
void convert_qxs2_visibility_states(const Session& legacy, Session& target);

}  // namespace QuorlitexCore::IO
