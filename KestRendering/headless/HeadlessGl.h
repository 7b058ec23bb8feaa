#pragma once
// A current OpenGL 4.3 core context on an offscreen surface with GLEW loaded, for test and
// benchmark programs run under Xvfb (cmake/run-headless.sh). Owns the QGuiApplication.

#include <memory>
#include <string>

namespace QuorlitexTesting {

class HeadlessGl {
 public:
  HeadlessGl(int& argc, char** argv);
  ~HeadlessGl();
  HeadlessGl(const HeadlessGl&) = delete;
  HeadlessGl& operator=(const HeadlessGl&) = delete;

  // Empty when the context is current and GLEW loaded, else what failed.
  const std::string& error() const { return error_; }

 private:
  struct Parts;
  std::unique_ptr<Parts> parts_;
  std::string error_;
};

// The version the context reports ("4.5 (Core Profile) Mesa ..." under llvmpipe).
std::string gl_version();
// glewInit with glewExperimental; false when GLEW fails.
bool load_gl_functions();

}  // namespace QuorlitexTesting
