#include "QuorlitexGUI/src/Standalone/GUI/Base.h"

namespace quorlitex {

Base::~Base() {
  if (current == this) current = nullptr;
}

}  // namespace quorlitex
