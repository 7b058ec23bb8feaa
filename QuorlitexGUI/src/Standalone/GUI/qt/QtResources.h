#pragma once
// Icons and pixmaps of the user interface by short name ("arrow_down", "info16").

#include <memory>

class QIcon;
class QPixmap;
class QString;

namespace quorlitex {

class QtResources {
 public:
  virtual ~QtResources() = default;
  // The image stored under `name`; the "empty" image for an unknown name. The references
  // stay valid as long as the resources live.
  virtual const QIcon& icon(const QString& name) const = 0;
  virtual const QPixmap& pixmap(const QString& name) const = 0;
};

// Loads the fixed image table from ":/Images/" (decoded once, here).
std::unique_ptr<QtResources> make_qt_resources();

// Registers the images and style resources of this library (idempotent).
void register_gui_resources();

}  // namespace quorlitex
