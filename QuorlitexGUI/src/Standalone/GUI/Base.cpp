/*
 * Ends the program on a fatal error and clears the registered controller pointer when that
 * controller is destroyed.
 */
#include "QuorlitexGUI/src/Standalone/GUI/Base.h"

#include <cstdio>
#include <cstdlib>

namespace quorlitex {

void Base::fatal_error(const QString& message) {
  std::fprintf(stderr, "%s\n", message.toUtf8().constData());
  std::exit(1);
}

void Base::destroy_instance() { delete current; }

Base::~Base() {
  if (current == this) current = nullptr;
}

}  // namespace quorlitex
