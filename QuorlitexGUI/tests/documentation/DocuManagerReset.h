#pragma once

#include <QString>

#include "QuorlitexGUI/src/Standalone/GUI/documentation/DocumentationManager.h"

namespace quorlitex {

// Hands the shown window's documentation manager back as the next test expects it: no
// prompts or opener of a test, the default layout bound and its chapters listed.
inline void reset_documentation_manager(DocumentationManager& m) {
  m.directory_prompt = nullptr;
  m.save_prompt = nullptr;
  m.open_document = [](const QString&) {};
  m.restore_default_layout();
  m.bind_layout_elements();
  m.refresh_chapters();
}

}  // namespace quorlitex
