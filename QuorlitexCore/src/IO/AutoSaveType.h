#pragma once

namespace QuorlitexCore::IO {

// Why an auto-save is requested before a change.
enum class AutoSaveType : int { AddAssembly = 1, MetaApply = 2, Compute = 3, Documentation = 4 };

}  // namespace QuorlitexCore::IO
