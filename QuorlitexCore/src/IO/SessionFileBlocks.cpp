// The content functions of the five session blocks, block 0 first: geometry, meta data,
// domains, computation results, workflow and view state. An empty entry makes loading and
// saving fail until that block's records exist.

#include "QuorlitexCore/src/IO/SessionFile.h"

namespace QuorlitexCore::IO {

const SessionBlockReaders& session_block_readers() {
  static const SessionBlockReaders readers{};
  return readers;
}

const SessionBlockWriters& session_block_writers() {
  static const SessionBlockWriters writers{};
  return writers;
}

}  // namespace QuorlitexCore::IO
