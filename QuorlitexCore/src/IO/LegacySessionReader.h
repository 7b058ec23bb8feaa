#pragma once
// Reader of the old session format (".qxs"), read only. Result codes: -1 success, -2 a file
// of a newer release, any positive value the check that failed (codes ascend along the file).

#include <istream>
#include <memory>
#include <string_view>

#include "QuorlitexCore/src/IO/IOPath.h"
#include "QuorlitexCore/src/IO/LegacyMetaData.h"
#include "QuorlitexCore/src/IO/LegacySession.h"
#include "foundation/progress/ProgressObserver.h"

namespace QuorlitexCore::IO {

inline constexpr int kLegacyReadSuccess = -1;
inline constexpr int kLegacyReadNewer = -2;
inline constexpr int kLegacyHighestVersion = 55;
// The poll of the reader's archive passes this number to the checkpoint.
inline constexpr int kLegacyArchiveCheckpoint = 318;

// Failure codes of the header checks, in file order.
namespace legacy_code {
inline constexpr int kStartStop = 315;
inline constexpr int kMagicRead = 320;
inline constexpr int kMagicQxc = 322;
inline constexpr int kMagicOther = 324;
inline constexpr int kVersionTextRead = 330;
inline constexpr int kExplicitVersionRead = 334;
inline constexpr int kUnusedByteRead = 560;
inline constexpr int kDataVersionRead = 570;
inline constexpr int kMeshStateRead = 580;
inline constexpr int kSessionNameRead = 590;
inline constexpr int kHeaderStop = 605;
inline constexpr int kMetaTooOld = 620;
inline constexpr int kMetaRead = 624;
inline constexpr int kMetaStop = 642;
inline constexpr int kDocumentationWalk = 650;
inline constexpr int kDocumentationCopy = 660;
inline constexpr int kDocumentationStop = 676;
// The compact mesh section's codes start here.
inline constexpr int kCompactMeshBase = 700;
inline constexpr int kSurfacesBase = 800;
inline constexpr int kPartsBase = 900;
inline constexpr int kComponentsBase = 1000;
inline constexpr int kMeshDataBase = 1100;
// The conductive element section's first checkpoint; its further codes follow.
inline constexpr int kElementsStop = 1201;
inline constexpr int kDomainsBase = 1300;
inline constexpr int kConfigurationsBase = 1400;
// Removal of the deleted parts and the end of the file.
inline constexpr int kFileEndBase = 3900;
}  // namespace legacy_code

// The format version of a version text: "1.0" to "3.5"; -1 for any other text. For "3.2" to
// "3.5" the value is provisional and `explicit_follows` is set: an int32 follows in the file.
int legacy_version_from_text(std::string_view text, bool& explicit_follows);

// `meta` may be null; then a meta-data block (format 16 on) is read into a temporary struct.
// The stream stands at the magic.
int read_from_session_file(std::istream& stream, QXS2_Session& target, MetaDataSessionStruct* meta,
                           int& stored_mesh_state, int& format_version,
                           const LegacyCheckpoint& checkpoint);

// The legacy session of the file; null when reading failed or `cancel` was set.
std::unique_ptr<QXS2_Session> load_qxs2(const IOPath<QXS2Path_>& path, SessionFactory& factory,
                                        const KestUtil::ProgressObserver::CancelState& cancel);

}  // namespace QuorlitexCore::IO
