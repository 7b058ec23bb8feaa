/*
 * Decodes an old session file strictly front to back into a QXS2_Session. load_qxs2 opens the file
 * and drives read_from_session_file, which reads the header first and then hands the same
 * LegacyInput to one section reader after another. The header's stored mesh state and format
 * version decide which later sections and fields are expected, so a wrong value there misaligns
 * everything behind it. The first result other than kLegacyReadSuccess ends the reading and is
 * passed up unchanged. The target is filled as reading proceeds, so after a failure it is only
 * partly set.
 */
#include "QuorlitexCore/src/IO/LegacySessionReader.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <set>
#include <vector>

#include "QuorlitexCore/src/IO/DocumentationImporterDummy.h"
#include "QuorlitexCore/src/IO/LegacyCompactMesh.h"
#include "QuorlitexCore/src/IO/LegacyInput.h"
#include "QuorlitexCore/src/IO/LegacyMeshData.h"
#include "foundation/logging/Logger.h"

namespace QuorlitexCore::IO {
namespace {

constexpr const char* kLegacyReaderName = "LegacySessionReader.cpp";

struct LegacyVersionRow {
  const char* text;
  int version;
};

// The numbers run without gaps up to "3.2" and then jump, because from there on the table value
// only stands in until the explicit number is read.
constexpr LegacyVersionRow kLegacyVersionTable[] = {
    {"1.0", 0},  {"1.1", 1},  {"1.2", 2},  {"1.3", 3},  {"1.4", 4},  {"1.5", 5},
    {"2.0", 6},  {"2.1", 7},  {"2.2", 8},  {"2.3", 9},  {"2.4", 10}, {"2.5", 11},
    {"2.6", 12}, {"2.7", 13}, {"2.8", 14}, {"2.9", 15}, {"3.0", 16}, {"3.1", 17},
    {"3.2", 18}, {"3.3", 24}, {"3.4", 32}, {"3.5", 42}};

// Sets the mesh's versions, state and name and the session's documentation bytes along the way.
// The two output integers steer all the later sections and are meaningful only after success.
int read_legacy_header(LegacyInput& in, QXS2_Session& target, MetaDataSessionStruct* meta,
                       int& stored_mesh_state, int& format_version,
                       const LegacyCheckpoint& checkpoint) {
  KestGeometry::KestMesh& mesh = target.session->m_model;
  char magic[3];
  if (!in.bytes(magic, 3)) return legacy_code::kMagicRead;
  // This magic is refused like any other foreign one, but with a code of its own so that the two
  // cases can be told apart.
  if (std::memcmp(magic, "QXC", 3) == 0) return legacy_code::kMagicQxc;
  if (std::memcmp(magic, "QXS", 3) != 0) return legacy_code::kMagicOther;

  char text[3];
  if (!in.bytes(text, 3)) return legacy_code::kVersionTextRead;
  format_version = -1;
  bool explicit_follows = false;
  const int table_version = legacy_version_from_text(std::string_view(text, 3), explicit_follows);
  if (table_version == 0) mesh.m_format_version = 0;
  if (table_version >= 0) format_version = table_version;
  // The stored number replaces the provisional one: "3.5" first gives 42, and a following 50 makes
  // the format 50.
  if (explicit_follows && !in.i32(format_version)) return legacy_code::kExplicitVersionRead;
  // An unknown text counts as a newer release as well: "3.6" gives -1 and ends here, just as "3.5"
  // followed by 56 does.
  if (table_version < 0 || format_version > kLegacyHighestVersion) {
    KestUtil::get_logger()->log_message(
        L"QuorlitexCore_IO", L"This session was created with a newer version of Quorlitex.");
    return kLegacyReadNewer;
  }
  // A negative explicit version names no release either.
  if (format_version < 0) return legacy_code::kExplicitVersionRead;
  mesh.m_format_version = format_version;

  // The value is dropped, but the byte has to be consumed or every later field would be read one
  // byte early.
  if (format_version >= 21) {
    std::uint8_t unused;
    if (!in.byte(unused)) return legacy_code::kUnusedByteRead;
  }
  // Formats below 6 store no separate data version, so the format number serves for both.
  int data_version = format_version;
  if (format_version >= 6 && !in.i32(data_version)) return legacy_code::kDataVersionRead;
  mesh.set_format_version_a(data_version);

  if (!in.i32(stored_mesh_state)) return legacy_code::kMeshStateRead;
  // Only the mesh's copy is capped at 3. The caller keeps the raw value, which the section readers
  // receive.
  mesh.set_current_state(std::min(stored_mesh_state, 3));

  std::string name = "Unknown Name";
  if (format_version >= 12 && !in.narrow(name)) return legacy_code::kSessionNameRead;
  mesh.m_name = name;

  // The number given to a checkpoint is two below the code returned when it stops, here 603 and
  // 605.
  if (checkpoint(kLegacyReaderName, 603)) return legacy_code::kHeaderStop;

  // A caller that asks for meta data cannot be served by a format without the block. load_qxs2
  // passes a struct every time, so through it formats below 16 end here.
  if (meta != nullptr && format_version < 16) return legacy_code::kMetaTooOld;
  if (format_version >= 16) {
    // The block lies in the middle of the file and must be read past even when nobody wants its
    // content.
    MetaDataSessionStruct scratch;
    MetaDataSessionStruct& into = meta != nullptr ? *meta : scratch;
    const bool read = into.read(in.stream(), format_version, checkpoint);
    // The struct read from the raw stream, behind the back of LegacyInput, which has to be brought
    // back in step before its next read, even after a failure.
    in.resync();
    if (!read) return legacy_code::kMetaRead;
  }

  if (checkpoint(kLegacyReaderName, 640)) return legacy_code::kMetaStop;

  // The section's length is not known beforehand. It is walked once to find its end, then the
  // stream goes back and the same bytes are copied raw: a walk from 1000 to 1300 yields a report
  // of 300 bytes.
  if (format_version >= 17) {
    std::istream& s = in.stream();
    const std::streampos first = s.tellg();
    DocumentationImporterDummy dummy;
    bool present = false;
    if (first < 0 || !dummy.skip_layout(s, present)) return legacy_code::kDocumentationWalk;
    const std::streampos second = s.tellg();
    // tellg gives -1 on failure, which this comparison also catches, so the subtraction below
    // cannot turn negative.
    if (second < first) return legacy_code::kDocumentationWalk;
    s.seekg(first);
    in.resync();
    std::vector<std::uint8_t>& bytes = target.session->m_documentation_report;
    bytes.resize(static_cast<std::size_t>(second - first));
    if (!in.bytes(bytes.data(), bytes.size())) return legacy_code::kDocumentationCopy;
  }

  if (checkpoint(kLegacyReaderName, 674)) return legacy_code::kDocumentationStop;
  return kLegacyReadSuccess;
}

}  // namespace

// Compares the whole text exactly, so "2.9" gives 15 with the flag cleared, while "3.2" gives 18
// with it set.
int legacy_version_from_text(std::string_view text, bool& explicit_follows) {
  explicit_follows = false;
  for (const LegacyVersionRow& row : kLegacyVersionTable) {
    if (text == row.text) {
      explicit_follows = row.version >= 18;
      return row.version;
    }
  }
  return -1;
}

// Runs the sections in file order. Each section reader gets a base for its failure codes, so the
// returned number also tells the section.
int read_from_session_file(std::istream& stream, QXS2_Session& target, MetaDataSessionStruct* meta,
                           int& stored_mesh_state, int& format_version,
                           const LegacyCheckpoint& checkpoint) {
  if (checkpoint(kLegacyReaderName, 313)) return legacy_code::kStartStop;
  LegacyInput in(stream);
  const int header = read_legacy_header(in, target, meta, stored_mesh_state, format_version,
                                        checkpoint);
  if (header != kLegacyReadSuccess) return header;
  // Formats below 6 carry the compact mesh whatever their state. Later ones do so only from state
  // 3 on, and the mesh data reader is told which case applied.
  const bool compact_mesh_read = stored_mesh_state > 2 || format_version < 6;
  if (compact_mesh_read) {
    const int mesh = read_legacy_compact_mesh(in, target.session->m_model, format_version,
                                              stored_mesh_state, checkpoint,
                                              legacy_code::kCompactMeshBase);
    if (mesh != kLegacyReadSuccess) return mesh;
    const int surfaces = read_legacy_surfaces(in, target.session->m_model, format_version,
                                              checkpoint, legacy_code::kSurfacesBase);
    if (surfaces != kLegacyReadSuccess) return surfaces;
  }
  const int parts = read_legacy_parts(in, target.session->m_model, format_version,
                                      stored_mesh_state, checkpoint, legacy_code::kPartsBase);
  if (parts != kLegacyReadSuccess) return parts;
  const int components =
      read_legacy_components(in, target.session->m_model, format_version, stored_mesh_state,
                             checkpoint, legacy_code::kComponentsBase);
  if (components != kLegacyReadSuccess) return components;
  // Carried from the mesh data section to the final step, on both ways out of this function.
  std::set<int> deleted_parts;
  const int mesh_data = read_legacy_mesh_data(in, *target.session, deleted_parts, format_version,
                                              compact_mesh_read, checkpoint,
                                              legacy_code::kMeshDataBase);
  if (mesh_data != kLegacyReadSuccess) return mesh_data;
  if (checkpoint(kLegacyReaderName, legacy_code::kElementsStop - 2))
    return legacy_code::kElementsStop;
  // Without a combined mesh the file ends here.
  if (stored_mesh_state <= 2)
    return finish_legacy_session_file(in, *target.session, deleted_parts,
                                      legacy_code::kFileEndBase);
  const int elements = read_legacy_conductive_elements(in, *target.session, format_version,
                                                       checkpoint, legacy_code::kElementsStop);
  if (elements != kLegacyReadSuccess) return elements;
  // Links two sections: handed to the domain reader first and then to the configuration reader.
  std::vector<int> domain_values;
  const int domains = read_legacy_domains(in, target, format_version, stored_mesh_state,
                                          domain_values, checkpoint, legacy_code::kDomainsBase);
  if (domains != kLegacyReadSuccess) return domains;
  const int configurations =
      read_legacy_configurations(in, target, format_version, domain_values, checkpoint,
                                 legacy_code::kConfigurationsBase);
  if (configurations != kLegacyReadSuccess) return configurations;
  return finish_legacy_session_file(in, *target.session, deleted_parts, legacy_code::kFileEndBase);
}

// Returns null for an unopened file, a failed read and a cancellation alike; the result code is
// not passed on.
std::unique_ptr<QXS2_Session> load_qxs2(const IOPath<QXS2Path_>& path, SessionFactory& factory,
                                        const KestUtil::ProgressObserver::CancelState& cancel) {
  auto target = std::make_unique<QXS2_Session>(factory.create());
  target->session->m_product_version = ProductVersion{3012};
  MetaDataSessionStruct meta;
  // Declared before the stream so that it outlives it, since the stream uses this memory until it
  // is closed. The buffer is set before opening because some standard libraries ignore it
  // afterwards.
  std::vector<char> buffer(10241);
  std::ifstream stream;
  stream.rdbuf()->pubsetbuf(buffer.data(), static_cast<std::streamsize>(buffer.size()));
  stream.open(path.path, std::ios::in | std::ios::binary);
  if (!stream.is_open()) return nullptr;
  int stored_mesh_state = 0;
  int format_version = 0;
  const int result = read_from_session_file(
      stream, *target, &meta, stored_mesh_state, format_version,
      [&cancel](const std::string&, int) { return cancel.is_cancelled(); });
  // Cancelling is tested once more, as it may come after the last checkpoint; a completely read
  // session is then dropped too.
  if (result != kLegacyReadSuccess || cancel.is_cancelled()) return nullptr;
  return target;
}

}  // namespace QuorlitexCore::IO
