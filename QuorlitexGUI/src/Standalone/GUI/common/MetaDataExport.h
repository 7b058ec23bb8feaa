#pragma once
// The old flat meta-data form of a session, as the file loader hands it back.

#include <utility>
#include <vector>

#include "QuorlitexCore/src/IO/LegacyMetaData.h"

namespace KestGeometry {
class KestPart;
}

namespace QuorlitexCore {
class Session;
namespace Meta {
struct ConductiveElementData;
}
}  // namespace QuorlitexCore

namespace KestElectrics {
class Domain;
class ElectricNet;
}  // namespace KestElectrics

namespace quorlitex {

// Two numbers from the part mesh's analytic surfaces: the sums of the absolute origin and
// axis coordinates, scaled by 100000, each paired with the surface count (Cantor pairing).
std::pair<int, int> part_fingerprint(const KestGeometry::KestPart& part);

// The session in the old flat meta-data form: the mesh state (as the first number), parts,
// component transformations, excluded components, index pairs, conductive elements (mesh
// state above 2) and the domains with their nets and groups.
QuorlitexCore::MetaDataSessionStruct make_meta_data_session_struct(const QuorlitexCore::Session& session);
QuorlitexCore::MetaDataSessionStruct::ConfigurationRecord make_meta_data_domain(
    const QuorlitexCore::Session& session, const KestElectrics::Domain& domain);
QuorlitexCore::MetaDataSessionStruct::NetRecord make_meta_data_net(const QuorlitexCore::Session& session,
                                                                   const KestElectrics::ElectricNet& net);
// Per element: its faces as (index, false) and electric edges as (half-edge, true), and per
// global B-rep the (component, local index) of that surface.
std::vector<QuorlitexCore::MetaDataSessionStruct::ItemRecord> make_meta_data_conductive_elements(
    const QuorlitexCore::Meta::ConductiveElementData& data, const QuorlitexCore::Session& session);

}  // namespace quorlitex
