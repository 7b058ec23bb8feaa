// The content functions of the five session blocks, block 0 first: geometry, meta data,
// domains, computation results, workflow and view state.

#include "QuorlitexCore/src/IO/DomainBlock.h"
#include "QuorlitexCore/src/IO/GeometryBlock.h"
#include "QuorlitexCore/src/IO/MetaRecords.h"
#include "QuorlitexCore/src/IO/ResultsBlock.h"
#include "QuorlitexCore/src/IO/SessionFile.h"
#include "QuorlitexCore/src/IO/ViewStateBlock.h"

namespace QuorlitexCore::IO {

const SessionBlockReaders& session_block_readers() {
  static const SessionBlockReaders readers{&read_geometry_block, &read_meta_data_block,
                                             &read_domains_block, &read_results_block,
                                             &read_view_state_block};
  return readers;
}

const SessionBlockWriters& session_block_writers() {
  static const SessionBlockWriters writers{&write_geometry_block, &write_meta_data_block,
                                             &write_domains_block, &write_results_block,
                                             &write_view_state_block};
  return writers;
}

}  // namespace QuorlitexCore::IO
