/*
 * Couples two optional debug objects to the view's GL life cycle: a null one is skipped, so the
 * hooks may run before Create. Calls go to the modules before the tracer, and destruction runs the
 * other way round.
 */
#include "QuorlitexGUI/src/Standalone/GUI/widget/DebugRayTracing.h"

#include <algorithm>

#include "electrics/src/Clearance/ClearanceDebugModules.h"

namespace quorlitex {

DebugRayTracing::DebugRayTracing() = default;

// The tracer goes first, then the modules.
DebugRayTracing::~DebugRayTracing() {
  tracer.reset();
  debug_modules.reset();
}

void DebugRayTracing::Create() {
  debug_modules = KestElectrics::create_debug_modules();
  tracer = std::make_unique<DebugRayTracer>();
}

void DebugRayTracing::InitializeGL() {
  if (debug_modules) debug_modules->initializeView();
  if (tracer) tracer->InitializeGL();
}

void DebugRayTracing::ReinitializeGL() {
  if (debug_modules) debug_modules->createResources();
  if (tracer) tracer->ReinitializeGL();
}

void DebugRayTracing::ReleaseGL() {
  if (debug_modules) debug_modules->releaseResources();
  if (tracer) tracer->ReleaseGL();
}

void DebugRayTracing::Resize(int width, int height) {
  // A negative size becomes 0 here, since -1 cast to unsigned would be 4294967295; the tracer gets
  // the raw values.
  if (debug_modules)
    debug_modules->resizeView(static_cast<unsigned>(std::max(width, 0)), static_cast<unsigned>(std::max(height, 0)));
  if (tracer) tracer->Resize(width, height);
}

void DebugRayTracing::Reset() {
  if (debug_modules) debug_modules->reset();
}

// A null value is accepted and silences the tracer's half of the hooks.
void DebugRayTracing::SetTracer(std::unique_ptr<DebugRayTracer> value) { tracer = std::move(value); }

}  // namespace quorlitex
