/*
 * Reads a saved session from disk and, when asked, flattens it into the old meta-data form. The
 * current-format reader gets the stream first; its exceptions pick the road: a newer file is
 * refused, an old one is rewound, read by the old reader into a session of its own and converted
 * into the target. After a successful read the export functions walk the session from parts and
 * components down to domains and nets. They take the session as const, so the loader brings the
 * model's index lists and triangulation up to date before calling them.
 */
#include "QuorlitexGUI/src/Standalone/GUI/common/FileLoader.h"
#include "QuorlitexGUI/src/Standalone/GUI/common/MetaDataExport.h"

#include <cmath>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <tuple>
#include <vector>

#include "KestGeometry/src/Core/CadAssembly.h"
#include "KestGeometry/src/Core/KestMesh.h"
#include "KestGeometry/src/Core/QxtFile.h"
#include "QuorlitexCore/src/IO/LegacySessionConversion.h"
#include "QuorlitexCore/src/IO/LegacySessionReader.h"
#include "QuorlitexCore/src/IO/SessionFile.h"
#include "QuorlitexCore/src/Session/ActiveSession.h"
#include "QuorlitexCore/src/Session/Session.h"
#include "QuorlitexGUI/src/Standalone/GUI/Base.h"
#include "QuorlitexGUI/src/Standalone/GUI/log/StandaloneLog.h"
#include "QuorlitexGUI/src/Standalone/GUI/common/TransferFile.h"
#include "QuorlitexGUI/src/Standalone/GUI/common/WorkflowState.h"
#include "electrics/src/Domains/Domain.h"
#include "electrics/src/VirtualNets/ElectricNetVirtualNet.h"
#include "foundation/logging/Logger.h"
#include "foundation/text/TextUtils.h"

namespace quorlitex {

namespace {

constexpr std::size_t kStreamBufferSize = 10241;
constexpr const char* kNewerVersionText =
    "This session was created with a newer version of Quorlitex and cannot be opened in this version.";

// Cantor pairing of two non-negative numbers, wrapped to 32 bits.
int cantor(std::int64_t x, std::int64_t y) {
  // The arithmetic is unsigned, so a large product wraps instead of being undefined, and the low
  // 32 bits are kept; the result can therefore be negative as an int. Example: x = 3, y = 2 gives
  // s = 5, 5 * 6 / 2 = 15, plus 3 = 18.
  const std::uint64_t s = static_cast<std::uint64_t>(x) + static_cast<std::uint64_t>(y);
  return static_cast<int>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(x) + s * (s + 1) / 2));
}

// Rounds to an integer per vector, so sums over many surfaces do not depend on their order. The
// signs are lost: (1.5, -2, 0) and (-1.5, 2, 0) both give 350000.
std::int64_t scaled_abs_sum(const KestGeometry::Vec3& v) {
  return static_cast<std::int64_t>(std::llround((std::abs(v.x) + std::abs(v.y) + std::abs(v.z)) * 100000.0));
}

// Finishes the old session read into `legacy` and converts it into `target`.
void convert_legacy_read(QuorlitexCore::IO::QXS2_Session& legacy, QuorlitexCore::Session& target, int mesh_state,
                         KestUtil::ProgressObserver::CancelState& cancel) {
  // The repairs below run on the old session, not on the target, because the conversion reads from
  // it and must find index lists, edge fans and net assignments complete.
  QuorlitexCore::Session& old = *legacy.session;
  old.m_model.reset_part_index_lists();
  // Edge fans are rebuilt for mesh states above 2 alone; the cancel flag is handed in so that a
  // long rebuild can see it.
  if (mesh_state > 2) old.m_model.rebuild_edge_fans(&cancel.cancelled);
  for (KestElectrics::Domain& domain : old.domains())
    if (domain.has_valid_nets()) domain.electric_nets().assign_to_mesh();
  // Without a running controller there is no table list, and the conversion gets null for it.
  QuorlitexCore::StandardTableList* tables = Base::exists() ? Base::instance()->standard_tables() : nullptr;
  QuorlitexCore::IO::convert_qxs2_session(legacy, target, tables, cancel);
  // Comes last: the ray scene is built from the target's model, which the conversion has just
  // filled.
  target.m_ray_scene.build(target.m_model, false);
}

}  // namespace

bool FileLoader::ReadSessionFromFile(KestUtil::ProgressObserver::CancelState& cancel, QuorlitexCore::Session* session,
                                     const std::wstring& path, QuorlitexCore::MetaDataSessionStruct* meta_data,
                                     int& mesh_state, int& format_version) const {
  // Declared before the stream so that it is destroyed after it; the stream uses this memory until
  // it closes. The buffer is set before open because some standard libraries ignore it on an open
  // file.
  std::vector<char> buffer(kStreamBufferSize);
  std::ifstream stream;
  stream.rdbuf()->pubsetbuf(buffer.data(), static_cast<std::streamsize>(buffer.size()));
  stream.open(KestUtil::to_path(path), std::ios::in | std::ios::binary);
  if (!stream.is_open()) return false;

  // The two readers expect different callback shapes. Both callbacks answer with the same cancel
  // state, and the second ignores the text and number it is given.
  const auto cancel_check = [&cancel] { return cancel.is_cancelled(); };
  const auto failed_check = [&cancel](const std::string&, int) { return cancel.is_cancelled(); };
  std::unique_ptr<QuorlitexCore::Session> temporary;
  // With no target the read goes into a session that dies on return, so the caller gets just the
  // mesh state, the format version and, if asked for, the meta data.
  if (session == nullptr) {
    temporary = QuorlitexCore::create_session();
    temporary->reset_domains();
    session = temporary.get();
  }

  try {
    QuorlitexCore::IO::deserialize(stream, *session, cancel_check);
    mesh_state = session->m_model.current_state();
    format_version = session->m_session_version;
  } catch (const QuorlitexCore::IO::SessionFromNewerVersion&) {
    // The message box needs the application's own logger; with any other logger the text is just
    // logged. Unlike the damaged-file branch below, this one leaves the workflow state alone.
    KestUtil::get_logger()->log_info(L"Quorlitex", KestUtil::utf8_to_wide(kNewerVersionText));
    if (auto* log = dynamic_cast<StandaloneLog*>(KestUtil::get_logger()))
      log->queue_message_box(Base::exists() ? Base::instance()->main_window() : nullptr, kNewerVersionText);
    return false;
  } catch (const QuorlitexCore::IO::SessionFromOldVersion&) {
    // The first attempt has moved the read position and may have left error bits set. They are
    // cleared first, because seekg does nothing on a stream in a failed state.
    stream.clear();
    stream.seekg(0, std::ios::beg);
    // The old data goes into a separate session, so a failed or cancelled old read returns before
    // the conversion has touched the target.
    QuorlitexCore::IO::QXS2_Session legacy(QuorlitexCore::create_session());
    const int result =
        QuorlitexCore::IO::read_from_session_file(stream, legacy, meta_data, mesh_state, format_version, failed_check);
    if (result != QuorlitexCore::IO::kLegacyReadSuccess) return false;
    convert_legacy_read(legacy, *session, mesh_state, cancel);
  } catch (...) {
    KestUtil::get_logger()->log_warning(L"Quorlitex", L"Could not load session");
    if (Base::exists()) {
      const QuorlitexCore::ActiveSession* active = Base::instance()->active_session();
      // The addresses are compared to find out whether the target is the session the program is
      // working on. A half-read model must not stay there, so the workflow reset drops the model
      // too; any other target is left to its caller.
      if (active != nullptr && &active->get_session() == session && workflow_state() != nullptr)
        workflow_state()->reset(true, true);
    }
    return false;
  }

  if (meta_data != nullptr) {
    // These two calls change the session that was read, also when it belongs to the caller. They
    // must come before the export, which reads the model as it stands.
    session->m_model.reset_part_index_lists();
    session->m_model.retriangulate_faces();
    *meta_data = make_meta_data_session_struct(*session);
  }
  return true;
}

bool FileLoader::load_assembly(const std::wstring& source, const std::wstring& target) const {
  return copy_transfer_file(source, target);
}

std::pair<int, int> part_fingerprint(const KestGeometry::KestPart& part) {
  std::int64_t origins = 0, axes = 0;
  const auto& surfaces = part.mesh.m_surfaces;
  for (const KestGeometry::BrepSurfaceData& s : surfaces) {
    origins += scaled_abs_sum(s.origin);
    axes += scaled_abs_sum(s.axis);
  }
  // The mask keeps the low 31 bits, so both inputs of the pairing are non-negative. One surface
  // with origin (1, 0, 0) gives cantor(100000, 1) = 5000250001, which wraps to 705282705; a mesh
  // without surfaces gives {0, 0}.
  const auto count = static_cast<std::int64_t>(surfaces.size());
  return {cantor(origins & 0x7FFFFFFF, count), cantor(axes & 0x7FFFFFFF, count)};
}

QuorlitexCore::MetaDataSessionStruct::NetRecord make_meta_data_net(const QuorlitexCore::Session& session,
                                                                   const KestElectrics::ElectricNet& net) {
  QuorlitexCore::MetaDataSessionStruct::NetRecord record;
  record.name = KestUtil::wide_to_utf8(net.name());
  record.type = net.type_flag();
  record.voltage_kind = static_cast<std::uint8_t>(net.voltage_current_type());
  record.minimum = net.min_voltage_raw();
  record.rated = net.rated_voltage_raw();
  record.extra = net.max_voltage_raw();
  record.group = net.group_index();
  const auto& virtual_nets = net.virtual_net_list();
  // The first virtual net alone decides: if it is neither a point nor a plane, no geometry is
  // written, whatever follows it in the list.
  record.flag = !virtual_nets.empty() && (virtual_nets.front().type == KestElectrics::VirtualNetType::Point ||
                                          virtual_nets.front().type == KestElectrics::VirtualNetType::Plane);
  if (record.flag) {
    const auto& first = virtual_nets.front();
    record.geometry = {first.origin.x, first.origin.y, first.origin.z, first.offset};
    if (first.type == KestElectrics::VirtualNetType::Plane) {
      // One list per virtual net, with the direction in front of the polygon's corners: a plane
      // with four corners gives five entries. A reader has to split off the first one.
      for (const auto& v : virtual_nets) {
        auto& points = record.point_lists.emplace_back();
        points.emplace_back(v.direction.x, v.direction.y, v.direction.z);
        for (const auto& p : v.polygon) points.emplace_back(p.x, p.y, p.z);
      }
    }
  }
  // Elements are named by their position in the session's element array, found from the address. A
  // reference to an element stored elsewhere has no such position and is skipped.
  const auto& elements = session.m_conductive_element_data.elements;
  for (const KestElectrics::ConductiveElementRef& e : net.conductive_elements()) {
    const KestElectrics::ConductiveElement* p = &e.get();
    if (!elements.empty() && p >= elements.data() && p < elements.data() + elements.size())
      record.indices.push_back(static_cast<int>(p - elements.data()));
  }
  return record;
}

QuorlitexCore::MetaDataSessionStruct::ConfigurationRecord make_meta_data_domain(
    const QuorlitexCore::Session& session, const KestElectrics::Domain& domain) {
  QuorlitexCore::MetaDataSessionStruct::ConfigurationRecord record;
  record.name = domain.name();
  record.value = static_cast<int>(domain.type());
  record.flag_1 = domain.uses_global_nets();
  record.flag_2 = domain.is_exclude();
  record.flag_3 = domain.has_valid_nets();
  const auto& c = domain.sphere_center();
  const auto& lo = domain.box_min();
  const auto& hi = domain.box_max();
  // The order is fixed: sphere centre, sphere radius, box minimum, box maximum, ten numbers in
  // all.
  record.doubles = {c.x, c.y, c.z, domain.sphere_radius(), lo.x, lo.y, lo.z, hi.x, hi.y, hi.z};
  for (const KestElectrics::ElectricNet& net : domain.electric_nets_const().nets())
    record.nets.push_back(make_meta_data_net(session, net));
  record.groups = domain.electric_nets_const().net_groups();
  return record;
}

std::vector<QuorlitexCore::MetaDataSessionStruct::ItemRecord> make_meta_data_conductive_elements(
    const QuorlitexCore::Meta::ConductiveElementData& data, const QuorlitexCore::Session& session) {
  std::vector<QuorlitexCore::MetaDataSessionStruct::ItemRecord> records;
  records.reserve(data.elements.size());
  const auto& surfaces = session.m_model.m_surfaces;
  for (const KestElectrics::ConductiveElement& e : data.elements) {
    // A record is added for each element, even one without faces or edges, so that record
    // positions match the indices stored in the net records.
    auto& record = records.emplace_back();
    for (int f : e.faces()) record.values.emplace_back(f, false);
    for (int h : e.electric_edges()) record.values.emplace_back(h, true);
    for (int b : e.global_breps()) {
      // A B-rep index outside the model's surface list is dropped rather than read out of bounds.
      if (b >= 0 && static_cast<std::size_t>(b) < surfaces.size())
        record.pairs.emplace_back(surfaces[static_cast<std::size_t>(b)].component,
                                  surfaces[static_cast<std::size_t>(b)].local_index);
    }
  }
  return records;
}

QuorlitexCore::MetaDataSessionStruct make_meta_data_session_struct(const QuorlitexCore::Session& session) {
  QuorlitexCore::MetaDataSessionStruct meta;
  const KestGeometry::KestMesh& mesh = session.m_model;
  meta.block_version = mesh.current_state();
  for (const KestGeometry::KestPart& part : mesh.m_parts) {
    auto& record = meta.parts.emplace_back();
    record.name = part.name;
    record.value_a = part.tag;
    record.part_type = static_cast<int>(part.type);
    record.value_b = static_cast<int>(part.mesh.m_surfaces.size());
    for (std::size_t s = 0; s < part.mesh.m_surfaces.size(); ++s) {
      const int attribute = part.mesh.m_surfaces[s].attribute;
      // Stores exceptions only: with part tag 7 and surface attributes 7, -1, 9 the single pair is
      // (2, 9). A surface missing here has either no attribute of its own (-1) or the part's tag.
      if (attribute != -1 && attribute != part.tag) record.pairs.emplace_back(static_cast<int>(s), attribute);
    }
    std::tie(record.value_c, record.value_d) = part_fingerprint(part);
  }
  for (const KestGeometry::KestComponent& component : mesh.m_components)
    meta.transforms.push_back({component.parent_assembly, component.transformation.elements()});
  meta.indices.assign(mesh.m_excluded_components.begin(), mesh.m_excluded_components.end());
  meta.pairs = mesh.m_cemented_components;
  // At lower mesh states the element list stays empty, although net records may still be written
  // below.
  if (mesh.current_state() > 2)
    meta.items = make_meta_data_conductive_elements(session.m_conductive_element_data, session);
  for (const KestElectrics::Domain& domain : session.get_domains())
    meta.configurations.push_back(make_meta_data_domain(session, domain));
  return meta;
}

}  // namespace quorlitex
