#pragma once
// Reading a second session file outside the main load road (the configuration import
// dialogs), in the current or the old format, and writing assembly transfer files. Holds
// nothing: made where it is used. Old standard tables go to the running controller's list.

#include <string>

#include "foundation/progress/ProgressObserver.h"

namespace QuorlitexCore {
class Session;
struct MetaDataSessionStruct;
}  // namespace QuorlitexCore

namespace quorlitex {

class FileLoader {
 public:
  // Reads the file into `session` (a temporary one when null). An old-format file is read by
  // the old reader and converted. True when a session was read; a file that cannot be opened,
  // a newer format (logged and shown in a message box), a damaged file (logged; the active
  // session, when it was the target, is reset) or a failed old read give false. With
  // `meta_data`, a successful read also fills it from the read session.
  bool ReadSessionFromFile(KestUtil::ProgressObserver::CancelState& cancel, QuorlitexCore::Session* session,
                           const std::wstring& path, QuorlitexCore::MetaDataSessionStruct* meta_data,
                           int& mesh_state, int& format_version) const;

  // Writes the assembly of a ".qxt" source (any case) to `target`. False for a path without
  // extension, a source that cannot be opened, a source of any other kind, an empty assembly
  // or a failed write.
  bool load_assembly(const std::wstring& source, const std::wstring& target) const;
};

}  // namespace quorlitex
