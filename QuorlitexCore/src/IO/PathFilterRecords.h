#pragma once
// Stored form of a path filter state: the fourteen specifications (sets written in their
// sort order), then the state's type and name. 106 bytes for a new state.
//   formats 77 and 78 store the similarity level one lower; 75 has no level, no
//   "matches none" flags and one obsolete byte before the comment specifications.

#include "QuorlitexCore/src/IO/SessionFile.h"
#include "QuorlitexCore/src/Results/PathRecords.h"

namespace QuorlitexCore::IO {

// First format that stores the similarity level, the first that stores it unshifted, and
// the first with the "matches none" flags of the comment specifications.
inline constexpr int kSimilarityFormat = 77;
inline constexpr int kUnshiftedSimilarityFormat = 79;
inline constexpr int kCommentMatchFormat = 76;

void read_path_filter_specifications(PathFilterSpecificationCollection& c, BlockInputArchive& a);
void write_path_filter_specifications(const PathFilterSpecificationCollection& c,
                                      BlockOutputArchive& a);
void read_path_filter_state(PathFilterState& state, BlockInputArchive& a);
void write_path_filter_state(const PathFilterState& state, BlockOutputArchive& a);

}  // namespace QuorlitexCore::IO

namespace KestUtil {
template <>
struct TypeName<QuorlitexCore::PathFilterSpecificationCollection>
    : NamedAs<"struct QuorlitexCore::PathFilterSpecificationCollection"> {};
template <>
struct TypeName<QuorlitexCore::PathFilterSpecificationComments>
    : NamedAs<"struct QuorlitexCore::PathFilterSpecificationComments"> {};
template <>
struct TypeName<QuorlitexCore::PathFilterSpecificationDistances>
    : NamedAs<"struct QuorlitexCore::PathFilterSpecificationDistances"> {};
template <>
struct TypeName<QuorlitexCore::PathFilterState> : NamedAs<"struct QuorlitexCore::PathFilterState"> {};
}  // namespace KestUtil
