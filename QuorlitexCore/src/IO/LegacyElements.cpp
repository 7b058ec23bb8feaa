/*
 * Reads the conductive elements of an older session, the distances between pairs of them, the pair
 * sets and the index of the current domain. The elements come first because their number bounds
 * the indices in all pair data after them. Format numbers select the layout, and blocks that are
 * no longer kept are still consumed so that the input stays aligned. The result is -1 or the
 * caller's base plus a step code. The current domain index is stored unchecked here and tested by
 * read_legacy_domains once the domains exist.
 */
#include <cmath>
#include <cstdint>
#include <iostream>
#include <limits>
#include <vector>

#include "QuorlitexCore/src/IO/LegacyMeshData.h"
#include "foundation/math/IndexRange.h"

namespace QuorlitexCore::IO {
namespace {

constexpr const char* kLegacyElementReaderName = "LegacyElements.cpp";
constexpr double kLegacyConductiveCountLimit = 1000000000.0;
constexpr std::uint64_t kLegacyPairCountLimit = 1000000000;

// The codes are added to the caller's base, so their order is part of the result. Checkpoints get
// a number two lower: kDistancesStop is 6, so the checkpoint sees base + 4 and a stop returns base
// + 6.
enum LegacyElementCode : int {
  kConductiveCountRead = 1,
  kConductiveCountRange,
  kElementFirstCountRead,
  kElementRead,
  kConductiveIndex,
  kDistancesStop,
  kPairDistanceCountRead,
  kPairDistanceCountRange,
  kPairDistanceRead,
  kPairDistanceIndex,
  kMatrixCountRead,
  kMatrixCountRange,
  kMatrixRead,
  kMatrixIndex,
  kPairSetCountRead,
  kPairSetFirstRead,
  kPairSetSecondRead,
  kPairSetIndex,
  kOldListsCountRead,
  kOldListsCountRange,
  kOldListStop,
  kOldElementListRead,
  kCurrentDomainRead,
};

bool legacy_checked_count(const LegacyInput& in, std::int32_t n, std::uint64_t element_bytes) {
  return static_cast<double>(n) >= 0.0 && static_cast<double>(n) <= kLegacyConductiveCountLimit &&
         in.fits(n, element_bytes);
}

// The values of an index list whose count has been read, into `target`.
// The values are gathered and inserted in one go, those read before a failure as well.
bool legacy_list_into(LegacyInput& in, std::int32_t count, KestUtil::SmallIdSet& target) {
  // Tested first because the count sizes the reservation below.
  if (!in.fits(count, 4)) return false;
  std::vector<int> values;
  values.reserve(static_cast<std::size_t>(count));
  bool read = true;
  for (std::int32_t i = 0; i < count && read; ++i) {
    int v;
    read = in.i32(v);
    if (read) values.push_back(v);
  }
  target.insert(values.begin(), values.end());
  return read;
}

// The set is ordered, so its first and last values bound the rest and checking these two is
// enough. An empty set passes whatever the size.
bool legacy_set_in_range(const KestUtil::SmallIdSet& values, std::size_t size) {
  return values.empty() || (*values.begin() >= 0 && KestUtil::in_range(*values.rbegin(), size));
}

}  // namespace

int read_legacy_conductive_elements(LegacyInput& in, Session& session, int version,
                                    const LegacyCheckpoint& checkpoint, int base) {
  const KestGeometry::KestMesh& mesh = session.m_model;
  Meta::ConductiveElementData& data = session.m_conductive_element_data;
  std::int32_t count;
  if (!in.i32(count)) return base + kConductiveCountRead;
  if (!legacy_checked_count(in, count, 4)) {
    std::cerr << " Size of original electric nets container is " << count << std::endl;
    return base + kConductiveCountRange;
  }
  // Replaces any earlier elements with empty ones, which are then filled in place.
  data.elements.assign(static_cast<std::size_t>(count), KestElectrics::ConductiveElement{});
  // The count of each element's first list is read before the element.
  std::int32_t first_count = 0;
  // With no elements there is no such count in the input, and reading one would take the next
  // field.
  if (count > 0 && !in.i32(first_count)) return base + kElementFirstCountRead;
  for (std::int32_t e = 0; e < count; ++e) {
    KestElectrics::ConductiveElement& element = data.elements[static_cast<std::size_t>(e)];
    if (!legacy_list_into(in, first_count, element.faces())) return base + kElementRead;
    // Formats from 28 store surfaces and edges after the faces, formats 25 to 27 store faces only,
    // and those before 25 have four more lists that are read and dropped.
    if (version >= 28) {
      std::int32_t n;
      if (!in.i32(n) || !legacy_list_into(in, n, element.global_breps()) || !in.i32(n) ||
          !legacy_list_into(in, n, element.electric_edges()))
        return base + kElementRead;
    } else if (version < 25) {
      std::vector<int> skipped;
      for (int l = 0; l < 4; ++l)
        if (!in.index_list(skipped)) return base + kElementRead;
    }
    if (!legacy_set_in_range(element.faces(), mesh.m_faces.size()) ||
        !legacy_set_in_range(element.global_breps(), mesh.m_surfaces.size()) ||
        !legacy_set_in_range(element.electric_edges(), mesh.m_halfedges.size()))
      return base + kConductiveIndex;
    // Reads the face count of the next element. The last element has none after it, hence the
    // test.
    if (e + 1 < count && !in.i32(first_count)) return base + kElementFirstCountRead;
  }
  const std::size_t elements = data.elements.size();

  if (checkpoint(kLegacyElementReaderName, base + kDistancesStop - 2)) return base + kDistancesStop;
  // Filled separately and moved into the session data only after the whole block is read, so a
  // failure in between leaves the previous distances.
  std::map<Meta::ConductiveElementPair, Meta::ConductiveElementPairDistance> distances;
  if (version >= 45) {
    std::uint64_t n;
    if (!in.value(n)) return base + kPairDistanceCountRead;
    // One entry is 16 bytes, two ints and a double. Dividing the remaining bytes avoids
    // multiplying a 64-bit count that could overflow.
    if (n > kLegacyPairCountLimit || n > in.remaining() / 16) return base + kPairDistanceCountRange;
    for (std::uint64_t i = 0; i < n; ++i) {
      int a, b;
      double d;
      if (!in.i32(a) || !in.i32(b) || !in.f64(d)) return base + kPairDistanceRead;
      if (!KestUtil::in_range(a, elements) || !KestUtil::in_range(b, elements))
        return base + kPairDistanceIndex;
      // A pair listed twice keeps the later distance.
      distances[Meta::ConductiveElementPair(a, b)].value = d;
    }
  } else if (version >= 7) {
    std::int32_t c;
    if (!in.i32(c)) return base + kMatrixCountRead;
    // Zero bytes per element, since only the range of the count matters here; the cells are
    // checked against the input below.
    if (!legacy_checked_count(in, c, 0)) return base + kMatrixCountRange;
    // The count c is the upper triangle of a matrix without its diagonal, c = n(n - 1) / 2, solved
    // here for n. For c = 6 the root is 7 and (7 + 1) / 2 = 4, giving 4 * 3 / 2 = 6 cells.
    const std::int64_t n =
        c == 0 ? 0 : (static_cast<std::int64_t>(std::sqrt(8.0 * c + 1.0)) + 1) / 2;
    const std::int64_t cells = n * (n - 1) / 2;
    if (!in.fits(cells, 8)) return base + kMatrixRead;
    for (std::int64_t i = 0; i < n; ++i)
      for (std::int64_t j = i + 1; j < n; ++j) {
        double d;
        if (!in.f64(d)) return base + kMatrixRead;
        // The largest double marks a pair without a distance. It is skipped before the index
        // check, so a matrix larger than the element list is accepted while its extra cells hold
        // this marker.
        if (d == std::numeric_limits<double>::max()) continue;
        // Testing j is enough, because i is smaller.
        if (static_cast<std::uint64_t>(j) >= elements) return base + kMatrixIndex;
        distances[Meta::ConductiveElementPair(static_cast<int>(i), static_cast<int>(j))].value = d;
      }
  }
  // Also runs for formats before 7, which store no distances and so end with an empty map.
  data.pair_distances = std::move(distances);

  if (version >= 55) {
    // The never connected pairs are stored first. Each set is replaced only when complete, so a
    // failure in the second leaves the first already updated.
    for (Meta::ConductiveElementPairSet* target : {&data.never_connected, &data.always_connected}) {
      std::uint64_t n;
      if (!in.value(n)) return base + kPairSetCountRead;
      if (n > in.remaining() / 8) return base + kPairSetFirstRead;
      Meta::ConductiveElementPairSet pairs;
      for (std::uint64_t i = 0; i < n; ++i) {
        int a, b;
        if (!in.i32(a)) return base + kPairSetFirstRead;
        if (!in.i32(b)) return base + kPairSetSecondRead;
        if (!KestUtil::in_range(a, elements) || !KestUtil::in_range(b, elements))
          return base + kPairSetIndex;
        pairs.emplace(a, b);
      }
      *target = std::move(pairs);
    }
  }

  // Formats 7 to 43 hold further element lists here that are passed over without being kept.
  if (version >= 7 && version <= 43) {
    std::int32_t lists;
    if (!in.i32(lists)) return base + kOldListsCountRead;
    if (!legacy_checked_count(in, lists, 4)) return base + kOldListsCountRange;
    for (std::int32_t l = 0; l < lists; ++l) {
      if (checkpoint(kLegacyElementReaderName, base + kOldListStop - 2)) return base + kOldListStop;
      std::int32_t n;
      if (!in.i32(n)) return base + kOldElementListRead;
      // The count is checked before the multiplication, as a negative one would turn into a huge
      // unsigned length.
      if (!legacy_checked_count(in, n, 4) || !in.skip(static_cast<std::uint64_t>(n) * 4))
        return base + kOldElementListRead;
    }
  }

  std::int32_t current_domain;
  if (!in.i32(current_domain)) return base + kCurrentDomainRead;
  session.set_current_domain_index(current_domain);
  return -1;
}

}  // namespace QuorlitexCore::IO
