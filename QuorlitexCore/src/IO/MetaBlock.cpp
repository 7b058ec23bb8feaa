/*
 * Moves the conductive element data between a session and an archive, and validates virtual nets
 * before their derived mesh and ray tracer are built. The block reader only picks the session's
 * data and passes it to the content reader, which also works on data outside a session.
 */
#include "QuorlitexCore/src/IO/MetaRecords.h"

#include <cstdint>

#include "QuorlitexCore/src/Session/Session.h"

namespace QuorlitexCore::IO {

bool virtual_net_mesh_indices_valid(const KestElectrics::ElectricNetVirtualNet& net) {
  // Without surface indices the mesh's faces get none; with them, one per triangle.
  if (!net.triangle_surfaces.empty() && net.triangle_surfaces.size() != net.triangles.size())
    return false;
  const std::size_t points = net.points.size();
  const std::size_t surfaces = net.surfaces.size();
  // Negative indices are tested before the unsigned cast; with 4 points, 0 to 3 pass.
  for (const KestGeometry::kest_Triangle& t : net.triangles)
    for (int v : t)
      if (v < 0 || static_cast<std::size_t>(v) >= points) return false;
  for (int s : net.triangle_surfaces)
    if (s < 0 || static_cast<std::size_t>(s) >= surfaces) return false;
  return true;
}

// Throws before anything is rebuilt, so bad indices never reach the rebuilding calls.
void rebuild_read_virtual_net(KestElectrics::ElectricNetVirtualNet& net) {
  if (!virtual_net_mesh_indices_valid(net))
    throw KestUtil::detail::read_failure<KestElectrics::ElectricNetVirtualNet>();
  net.rebuild_mesh();
  net.rebuild_ray_tracer();
}

void read_meta_data_block(Session& session, BlockInputArchive& archive) {
  read_meta_data_content(session.m_conductive_element_data, archive);
}

void read_meta_data_content(Meta::ConductiveElementData& data, BlockInputArchive& archive) {
  KestUtil::serialize(data, archive);
  KestUtil::check_stream<Meta::ConductiveElementData>(archive);
}

void write_meta_data_block(const Session& session, BlockOutputArchive& archive) {
  // Lives until the function returns, spanning both the writing and the stream check.
  VectorOutputStream::Window window(*archive.stream);
  KestUtil::serialize(session.m_conductive_element_data, archive);
  KestUtil::check_stream<Meta::ConductiveElementData>(archive);
}

}  // namespace QuorlitexCore::IO
