#pragma once
// Block 2 of the session file: the domains with their nets, net groups, configurations and
// contexts, the identity counters, and (format 65 and later) the standard-table files.
//
//   block       int32 domain count, next DomainUid, domain records, standard-table files
//   Domain      uid, name (8-bit), type, four flags, sphere, box, groups, base nets, nets,
//               int32 config count, next ConfigUid, configurations: 124 bytes when empty
//   Config      name, uid, optional options, int32 context count, context headers (uid,
//               type, name), context bodies, next ContextUid
//   Context     altitude row, CTI classes, GALOP distance, tolerance, GALOP tags, comments,
//               source and target ids, [legacy table up to 64], [altitude correction,
//               groove width, reduce flag: standard contexts], rules, pair rules, use
//               counts (74+) or per-pair values (up to 73), individual flags (65+),
//               permanent-voltage factor (69+): 167 bytes (standard) or 149 (ECAD) when new

#include <deque>
#include <functional>
#include <memory>
#include <span>

#include "QuorlitexCore/src/IO/SessionFile.h"
#include "QuorlitexCore/src/Session/Session.h"
#include "electrics/src/Requirements/Uids.h"

namespace KestElectrics {
class ConductiveElement;
class Context;
class Domain;
namespace deprecated {
struct StandardTable;
}
}  // namespace KestElectrics

namespace QuorlitexCore::IO {

// First format that stores the requirement matrix in its compact form.
inline constexpr int kCompactMatrixFormat = 74;
// Last format whose standard contexts carry a legacy standard table.
inline constexpr int kLastLegacyTableFormat = 64;
// First format that stores the individual flags.
inline constexpr int kIndividualFlagsFormat = 65;
// First format that stores the permanent-voltage factor.
inline constexpr int kPermanentFactorFormat = 69;

void read_domains_block(Session& session, BlockInputArchive& archive);
void write_domains_block(const Session& session, BlockOutputArchive& archive);

// Applies a valid legacy standard table read with a context of format 64 or older: the
// session, the context (values as read) and the table.
using LegacyTableApplier = std::function<void(Session&, KestElectrics::Context&,
                                              const KestElectrics::deprecated::StandardTable&)>;

// The table converted to a current table file and applied through the session's table
// application, keeping the values as read where they differ from the table (marked
// individual). A table the conversion rejects is skipped: the context keeps its values.
void apply_legacy_standard_table(Session& session, KestElectrics::Context& context,
                                 const KestElectrics::deprecated::StandardTable& table);

// The applier used while reading; empty (the default) is apply_legacy_standard_table.
// Returns the previous one.
LegacyTableApplier set_legacy_table_applier(LegacyTableApplier applier);

// Checks what later code indexes with: context entities against their domain's nets and
// groups, the matrix vectors against pair slots and rules, group members and the group
// index of nets. Logs the first fault and throws CoreOperationError.
void check_domain_references(const Session& session);
void check_domain_references(const std::deque<KestElectrics::Domain>& domains);

// The domains block read apart from the session (from format 71 on, beside the blocks before
// it) into domains of its own that start as the session's, with the nets naming the conductive
// elements given; apply() then leaves the session as the read in turn would have, the identity
// counters included. A block that adds domains (they take their nets onto the mesh) is
// declined: nothing is read, the block is for the read in turn.
class DomainsReadApart {
 public:
  // None where the session's domains are not a fresh read's (the global domain alone).
  static std::unique_ptr<DomainsReadApart> start_from(Session& session);
  ~DomainsReadApart();

  void read(BlockInputArchive& archive, std::span<const KestElectrics::ConductiveElement> elements);
  bool declined() const { return m_declined; }
  void apply(Session& session);

 private:
  struct Target;
  explicit DomainsReadApart(const Session::StandardTablesMap& tables);

  std::deque<KestElectrics::Domain> m_domains;
  Session::StandardTablesMap m_tables;
  KestElectrics::UidUses m_uses;
  bool m_declined = false;
};

}  // namespace QuorlitexCore::IO
