#pragma once
// What the core facade asks of the 3D view: hearing of session changes, refitting the
// cutting planes after the model changed, and announcing a replaced session.

#include "foundation/events/Signal.h"

namespace QuorlitexCore::View3D {

class View3DController {
 public:
  View3DController() : session_slot([this] { session_changed(); }) {}
  virtual ~View3DController() = default;
  View3DController(const View3DController&) = delete;
  View3DController& operator=(const View3DController&) = delete;

  // Connected to the active session's change signal.
  KestEventSystem::Slot<void()> session_slot;
  // Emitted after another session was installed.
  KestEventSystem::Signal<void()> session_replaced;

  // The session changed.
  virtual void session_changed() = 0;
  // The path list of the view is built anew.
  virtual void RefreshPaths() = 0;
  // Fits the cutting planes to the model; writes through its own write handle.
  virtual void refit_cutting_planes() = 0;
};

}  // namespace QuorlitexCore::View3D
