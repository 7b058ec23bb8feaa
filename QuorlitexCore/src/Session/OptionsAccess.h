#pragma once
// The user's options as the core reads them; implemented by the user interface.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "QuorlitexCore/src/Results/ViolationCompare.h"
#include "foundation/math/Color.h"

namespace QuorlitexCore {

class OptionsAccess {
 public:
  virtual ~OptionsAccess() = default;
  // A new comparison for the current "ViolationEqual" option, owned by the caller. Without an
  // implementation a path of exactly the required length counts as a violation (the stricter
  // reading).
  virtual std::unique_ptr<ViolationCompare> create_violation_compare() const {
    return std::make_unique<ThresholdViolationCompare>(true);
  }
  // Parts of an imported assembly are named after their bodies when the bodies have names.
  virtual bool prefer_body_names() const { return false; }
  // ".step" and ".stp" files go to the STEP reader instead of the mesh reader.
  virtual bool step_import_variant() const { return false; }
  // The option "Username": the author of path comments.
  virtual std::wstring get_user_name() const { return {}; }
  // Path colours "ColorClearance", "ColorCreepage", "ColorInner" and "ColorOuter".
  virtual KestUtil::Color get_clearance_color() const { return {}; }
  virtual KestUtil::Color get_creepage_color() const { return {}; }
  virtual KestUtil::Color get_inner_color() const { return {}; }
  virtual KestUtil::Color get_outer_color() const { return {}; }
  virtual KestUtil::Color get_source_color() const { return {}; }
  // Any colour option by its key.
  virtual KestUtil::Color get_color(const std::wstring&) const { return {}; }
  // Changes the applied "ViolationEqual" option (not saved).
  virtual void set_violation_equal(bool) {}
  // 0.0001 when equal lengths violate, else -0.0001: the offset the comparison adds.
  virtual double get_violation_tolerance() const { return 0.0001; }
  // The parameters of the mesh import.
  virtual std::vector<std::wstring> get_mesh_import_list() const { return {}; }
  virtual std::wstring get_mesh_import_text() const { return {}; }
  // The temporary folder in UTF-8; empty when it cannot be made.
  virtual std::string get_temporary_directory() const { return {}; }
  virtual std::optional<std::wstring> find_temporary_directory() const { return std::nullopt; }
  // Changes the applied "ImportPreferBodyNames" option (not saved).
  virtual void set_import_prefer_body_names(bool) {}
  // Reserved: nothing, and false.
  virtual void spare_action() {}
  virtual bool spare_query() const { return false; }
  // The layer stack-up flag of ODB++ job loading; false in this program.
  virtual bool get_odb_stackup_flag() const { return false; }
  // The folder of the asset components, ending in "/"; empty when none is set.
  virtual std::wstring get_asset_components_directory() const { return {}; }
};

}  // namespace QuorlitexCore
