// The content functions of the five session blocks, block 0 first: geometry, meta data,
// domains, computation results, workflow and view state.

#include <memory>
#include <span>
#include <utility>

#include "QuorlitexCore/src/IO/DomainBlock.h"
#include "QuorlitexCore/src/IO/GeometryBlock.h"
#include "QuorlitexCore/src/IO/MetaRecords.h"
#include "QuorlitexCore/src/IO/ResultsBlock.h"
#include "QuorlitexCore/src/IO/SessionFile.h"
#include "QuorlitexCore/src/IO/ViewStateBlock.h"
#include "QuorlitexCore/src/Session/Session.h"

namespace QuorlitexCore::IO {

const SessionBlockReaders& session_block_readers() {
  // The index is the block number in the file, so the order must not change. Plain function
  // pointers are stored, which lets holds_reader recognise them later; a lambda around one would
  // no longer match.
  static const SessionBlockReaders readers{&read_geometry_block, &read_meta_data_block,
                                             &read_domains_block, &read_results_block,
                                             &read_view_state_block};
  return readers;
}

namespace {

// The meta data block of a file without deleted parts (block 0 of formats up to 70 removes
// them, which may renumber the meta data).
class MetaDataApart final : public BlockContentApart {
 public:
  // Starts from a copy of the session's present member, so whatever the reading leaves untouched
  // ends up as it would after reading into the session itself.
  explicit MetaDataApart(const Session& session) : m_data(session.m_conductive_element_data) {}
  void read(BlockInputArchive& archive) override {
    read_meta_data_content(m_data, archive);
    // Taken only after the reading, since filling the container can move its elements.
    // DomainsApart can still read through this view once apply() has moved m_data away.
    m_elements = m_data.elements;
  }
  // The elements moved into the session keep their places.
  void apply(Session& session) override { session.m_conductive_element_data = std::move(m_data); }
  // The elements as read, taken before apply().
  std::span<const KestElectrics::ConductiveElement> elements() const { return m_elements; }

 private:
  Meta::ConductiveElementData m_data;
  std::span<const KestElectrics::ConductiveElement> m_elements;
};

class DomainsApart final : public BlockContentApart {
 public:
  DomainsApart(std::unique_ptr<DomainsReadApart> domains, const MetaDataApart& meta)
      : m_domains(std::move(domains)), m_meta(meta) {}
  // Asked for here, not in the constructor: elements() is empty until the meta data's read() has
  // ended. That copy must also outlive this object, which holds only a reference to it.
  void read(BlockInputArchive& archive) override { m_domains->read(archive, m_meta.elements()); }
  void apply(Session& session) override { m_domains->apply(session); }
  bool declined() const override { return m_domains->declined(); }

 private:
  const std::unique_ptr<DomainsReadApart> m_domains;
  const MetaDataApart& m_meta;
};

class ResultsApart final : public BlockContentApart {
 public:
  explicit ResultsApart(const Session& session) : m_content(results_block_content(session)) {}
  void read(BlockInputArchive& archive) override { read_results_content(m_content, archive); }
  void apply(Session& session) override { apply_results_content(std::move(m_content), session); }

 private:
  ResultsBlockContent m_content;
};

// target() gives null when the std::function is empty or holds something other than a plain
// function pointer of this type, so a caller's own wrapper counts as foreign.
bool holds_reader(const SessionBlockReaders& readers, int block, BlockReaderFunction own) {
  const BlockReaderFunction* reader = readers[block].target<BlockReaderFunction>();
  return reader != nullptr && *reader == own;
}

}  // namespace

bool block_parsed_beside(const SessionBlockReaders& readers, int block, std::int32_t version) {
  if (block == 1)
    return holds_reader(readers, 1, &read_meta_data_block) && version > kLastDeletedPartsFormat;
  // The domains need the meta data parsed apart, so block 1's conditions apply here too: at format
  // 70 that call is false and so is this one, at 71 the three readers alone decide.
  if (block == 2)
    return block_parsed_beside(readers, 1, version) &&
           holds_reader(readers, 0, &read_geometry_block) &&
           holds_reader(readers, 2, &read_domains_block);
  if (block == 3)
    return holds_reader(readers, 3, &read_results_block) && reads_results_apart(version);
  return false;
}

int block_parsed_after(int block) { return block == 2 ? 1 : -1; }

std::unique_ptr<BlockContentApart> block_content_apart(const SessionBlockReaders& readers,
                                                       int block, std::int32_t version,
                                                       Session& session,
                                                       const BlockContentApart* before) {
  if (!block_parsed_beside(readers, block, version)) return nullptr;
  if (block == 1) return std::make_unique<MetaDataApart>(session);
  if (block == 2) {
    // The cast gives null both for no preceding copy and for one of another kind; either way there
    // are no elements to read the domains against, and they are left to the read in turn.
    const auto* meta = dynamic_cast<const MetaDataApart*>(before);
    if (meta == nullptr) return nullptr;
    std::unique_ptr<DomainsReadApart> domains = DomainsReadApart::start_from(session);
    if (!domains) return nullptr;
    return std::make_unique<DomainsApart>(std::move(domains), *meta);
  }
  return std::make_unique<ResultsApart>(session);
}

const SessionBlockWriters& session_block_writers() {
  // Same order as the readers: what writer i puts out is parsed by reader i.
  static const SessionBlockWriters writers{&write_geometry_block, &write_meta_data_block,
                                             &write_domains_block, &write_results_block,
                                             &write_view_state_block};
  return writers;
}

}  // namespace QuorlitexCore::IO
