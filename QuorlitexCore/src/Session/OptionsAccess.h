#pragma once
// The user's options as the core reads them; implemented by the user interface.

namespace QuorlitexCore {

class OptionsAccess {
 public:
  virtual ~OptionsAccess() = default;
  // Parts of an imported assembly are named after their bodies when the bodies have names.
  virtual bool prefer_body_names() const { return false; }
};

}  // namespace QuorlitexCore
