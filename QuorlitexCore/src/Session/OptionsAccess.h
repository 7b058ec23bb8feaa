#pragma once
// The user's options as the core reads them; implemented by the user interface.

namespace QuorlitexCore {

class OptionsAccess {
 public:
  virtual ~OptionsAccess() = default;
};

}  // namespace QuorlitexCore
