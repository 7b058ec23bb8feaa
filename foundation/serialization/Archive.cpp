/*
 * Instantiates both archive templates once for four stream types, matching the extern template
 * declarations in the header, so code using them links to these copies instead of generating its
 * own.
 */
#include "foundation/serialization/Archive.h"

#include <istream>
#include <ostream>

namespace KestUtil {
template class Archive<std::istream>;
template class Archive<std::ostream>;
template class Archive<ArrayInputStream>;
template class Archive<QuorlitexCore::IO::VectorOutputStream>;
}  // namespace KestUtil

namespace QuorlitexCore::IO {
template class SessionSerializerArchive<std::istream>;
template class SessionSerializerArchive<std::ostream>;
template class SessionSerializerArchive<KestUtil::ArrayInputStream>;
template class SessionSerializerArchive<VectorOutputStream>;
}  // namespace QuorlitexCore::IO
