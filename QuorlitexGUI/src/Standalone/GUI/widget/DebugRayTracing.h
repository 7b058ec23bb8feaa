#pragma once
// The clearance engine's debug modules and the view's debug ray-tracing hooks, coupled to the
// 3D view's GL life cycle. Every hook is empty; the order of the calls is fixed.

#include <memory>

namespace KestElectrics {
class ClearanceDebugModules;
}

namespace quorlitex {

class DebugRayTracer {
 public:
  virtual ~DebugRayTracer() = default;
  virtual void InitializeGL() {}
  virtual void ReleaseGL() {}
  virtual void ReinitializeGL() {}
  virtual void Resize(int width, int height) {
    (void)width;
    (void)height;
  }
  virtual void Unused() {}
};

class DebugRayTracing {
 public:
  DebugRayTracing();
  ~DebugRayTracing();
  DebugRayTracing(const DebugRayTracing&) = delete;
  DebugRayTracing& operator=(const DebugRayTracing&) = delete;

  // The debug modules, then the tracer.
  void Create();
  // Those every computation receives; null before Create.
  KestElectrics::ClearanceDebugModules* GetDebugModules() const { return debug_modules.get(); }
  DebugRayTracer* GetTracer() const { return tracer.get(); }
  // Each: the modules' hook first, then the tracer's.
  void InitializeGL();
  void ReinitializeGL();
  void ReleaseGL();
  void Resize(int width, int height);
  // The modules drop their data; the tracer takes no part.
  void Reset();
  // Replaces the tracer (tests observe the order of the calls).
  void SetTracer(std::unique_ptr<DebugRayTracer> value);

 private:
  std::unique_ptr<KestElectrics::ClearanceDebugModules> debug_modules;
  std::unique_ptr<DebugRayTracer> tracer;
};

}  // namespace quorlitex
