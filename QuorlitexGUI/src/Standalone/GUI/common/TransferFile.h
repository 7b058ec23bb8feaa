#pragma once
// Assembly transfer files (.qxt) copied into new ones.

#include <string>

namespace quorlitex {

// Writes the assembly of a ".qxt" source (any case) to `target`. False for a path without
// extension, a source that cannot be opened, a source of any other kind, an empty assembly
// or a failed write.
bool copy_transfer_file(const std::wstring& source, const std::wstring& target);

}  // namespace quorlitex
