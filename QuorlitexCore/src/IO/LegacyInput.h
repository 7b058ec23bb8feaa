#pragma once
// Little-endian reads from an old session file, bounded by the bytes left (BoundedInput).

#include "foundation/serialization/BoundedInput.h"

namespace QuorlitexCore::IO {

class LegacyInput : public KestUtil::BoundedInput {
 public:
  using BoundedInput::BoundedInput;
};

}  // namespace QuorlitexCore::IO
