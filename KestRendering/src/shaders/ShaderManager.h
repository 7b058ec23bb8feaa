#pragma once
// Named OpenGL programs compiled from GLSL text on first request, reloadable in place.

#include <any>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "KestRendering/src/gl/RenderState.h"

namespace KestRendering {

enum class ShaderType : std::int32_t { Vertex = 0, Fragment = 1, Geometry = 2 };

struct ShaderStageSource {
  ShaderType type = ShaderType::Vertex;
  std::string source;
  std::int64_t tag = std::numeric_limits<std::int64_t>::min();
};

struct ShaderProgramSource {
  ShaderProgramPrimitivType primitive_type = ShaderProgramPrimitivType::Triangles;
  std::vector<ShaderStageSource> stages;
};

struct Uniform {
  std::string name;
  std::any value;
};

class Shader {
 public:
  virtual ~Shader() = default;
  ShaderType type = ShaderType::Vertex;
};

class ShaderProgram {
 public:
  virtual ~ShaderProgram() = default;
  // Unknown names are ignored; an unsupported value type throws std::bad_any_cast.
  virtual void set_uniform(const Uniform& uniform) = 0;
  virtual void bind() = 0;
  virtual void unbind() = 0;
  // The OpenGL program name.
  virtual std::uint32_t program_id() const = 0;

  std::string name;
  ShaderProgramPrimitivType primitive_type = ShaderProgramPrimitivType::Triangles;
};

class ShaderManager {
 public:
  struct ProgramEntry {
    std::string name;
    ShaderProgramSource source;
    std::unique_ptr<ShaderProgram> program;
  };

  virtual ~ShaderManager() = default;
  virtual std::unique_ptr<ShaderProgram> create_program(const std::string& name,
                                                        const ShaderProgramSource& source) = 0;
  virtual void swap_programs(ShaderProgram& a, ShaderProgram& b) = 0;

  // The registered program of the name; a new name is compiled from source (even when that
  // fails). A registered program keeps the source it was first made from.
  ShaderProgram* get_program(const std::string& name, const ShaderProgramSource& source);
  // Rebuilds every program in place: the program objects keep their addresses.
  void reload_all();

  std::map<std::string, ProgramEntry> registry;
};

std::unique_ptr<ShaderManager> make_gl_shader_manager();

}  // namespace KestRendering
