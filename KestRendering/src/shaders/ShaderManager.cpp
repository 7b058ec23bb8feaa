/*
 * Compiles GLSL stage texts into OpenGL programs, keeps them by name and can rebuild them without
 * moving the objects that callers hold. A request either finds its registry entry or goes through
 * create_program, which compiles the stages, links them and validates the result, logging OpenGL
 * failures instead of throwing. Rebuilding swaps the OpenGL ids between the registered object and
 * a temporary one, so that the temporary deletes the outdated program. Creating, using and
 * destroying these objects calls OpenGL, so a context must be current each time.
 */
#include "KestRendering/src/shaders/ShaderManager.h"

#include <GL/glew.h>

#include <array>
#include <utility>

#include "foundation/logging/Logger.h"
#include "foundation/math/Color.h"
#include "foundation/math/Matrix.h"
#include "foundation/math/Vector.h"
#include "foundation/text/TextUtils.h"

namespace KestRendering {

namespace {

const std::wstring kChannel = L"KestRendering";

GLenum gl_shader_type(ShaderType type) {
  switch (type) {
    case ShaderType::Fragment: return GL_FRAGMENT_SHADER;
    case ShaderType::Geometry: return GL_GEOMETRY_SHADER;
    default: return GL_VERTEX_SHADER;
  }
}

class GLShader final : public Shader {
 public:
  explicit GLShader(ShaderType t) : name(glCreateShader(gl_shader_type(t))) { type = t; }
  ~GLShader() override { glDeleteShader(name); }
  GLShader(const GLShader&) = delete;
  GLShader& operator=(const GLShader&) = delete;

  // The reported length only sizes the buffer, with one character to spare, so the buffer is never
  // empty even for length 0. The text is then cut at its first NUL: a log of 3 characters reported
  // as length 4 is read into 5 and shrunk to 3.
  bool check_compile() const {
    GLint ok = GL_FALSE;
    glGetShaderiv(name, GL_COMPILE_STATUS, &ok);
    if (ok) return true;
    GLint length = 0;
    glGetShaderiv(name, GL_INFO_LOG_LENGTH, &length);
    std::string log(static_cast<std::size_t>(length > 0 ? length : 0) + 1, '\0');
    glGetShaderInfoLog(name, static_cast<GLsizei>(log.size()), nullptr, log.data());
    log.resize(log.find('\0') == std::string::npos ? log.size() : log.find('\0'));
    KestUtil::get_logger()->log_error(kChannel, KestUtil::utf8_to_wide(log));
    return false;
  }

  GLuint name = 0;
};

class GLShaderProgram final : public ShaderProgram {
 public:
  GLShaderProgram(std::string program_name, ShaderProgramPrimitivType type)
      : id(glCreateProgram()) {
    name = std::move(program_name);
    primitive_type = type;
  }
  ~GLShaderProgram() override { glDeleteProgram(id); }

  void bind() override { glUseProgram(id); }
  void unbind() override { glUseProgram(0); }
  std::uint32_t program_id() const override { return id; }

  // The glUniform calls write to the program in use, while the location is looked up in this one,
  // so bind() must come first. The stored type has to match exactly, because any_cast does no
  // conversion: a double or a bool ends in the throw.
  void set_uniform(const Uniform& u) override {
    const GLint location = glGetUniformLocation(id, u.name.c_str());
    // This return comes before the type is looked at, so an unsupported value under an unknown
    // name does not throw.
    if (location == -1) return;
    const std::any& v = u.value;
    if (const auto* i = std::any_cast<int>(&v)) {
      glUniform1i(location, *i);
    } else if (const auto* ui = std::any_cast<unsigned int>(&v)) {
      glUniform1ui(location, *ui);
    } else if (const auto* f = std::any_cast<float>(&v)) {
      glUniform1f(location, *f);
    } else if (const auto* v2i = std::any_cast<KestMath::Vec2i>(&v)) {
      glUniform2i(location, v2i->x, v2i->y);
    } else if (const auto* v2 = std::any_cast<KestMath::Vec2f>(&v)) {
      glUniform2f(location, v2->x, v2->y);
    } else if (const auto* v3 = std::any_cast<KestMath::Vec3f>(&v)) {
      glUniform3f(location, v3->x, v3->y, v3->z);
    } else if (const auto* v3d = std::any_cast<KestMath::Vec3d>(&v)) {
      glUniform3f(location, static_cast<float>(v3d->x), static_cast<float>(v3d->y),
                  static_cast<float>(v3d->z));
    } else if (const auto* v4 = std::any_cast<KestMath::Vec4f>(&v)) {
      glUniform4f(location, v4->x, v4->y, v4->z, v4->w);
    } else if (const auto* c = std::any_cast<KestUtil::Color>(&v)) {
      glUniform4f(location, c->r, c->g, c->b, c->a);
    } else if (const auto* m = std::any_cast<KestMath::Matrix4x4>(&v)) {
      std::array<float, 16> values{};
      for (std::size_t k = 0; k < 16; ++k) values[k] = static_cast<float>(m->elements()[k]);
      // GL_TRUE makes OpenGL read the 16 values row by row, so values[3] lands in row 0, column 3.
      glUniformMatrix4fv(location, 1, GL_TRUE, values.data());
    } else {
      throw std::bad_any_cast();
    }
  }

  bool link(const std::vector<std::unique_ptr<GLShader>>& shaders) {
    for (const auto& s : shaders) glAttachShader(id, s->name);
    glLinkProgram(id);
    // Detaching leaves the linked program intact and lets glDeleteShader free a shader at once
    // instead of when the program goes.
    for (const auto& s : shaders) glDetachShader(id, s->name);
    GLint ok = GL_FALSE;
    glGetProgramiv(id, GL_LINK_STATUS, &ok);
    if (ok) return true;
    KestUtil::get_logger()->log_error(kChannel, info_log());
    return false;
  }
  bool validate() {
    glValidateProgram(id);
    GLint ok = GL_FALSE;
    glGetProgramiv(id, GL_VALIDATE_STATUS, &ok);
    if (ok) return true;
    KestUtil::get_logger()->log_error(kChannel, info_log());
    return false;
  }
  std::wstring info_log() const {
    GLint length = 0;
    glGetProgramiv(id, GL_INFO_LOG_LENGTH, &length);
    std::string log(static_cast<std::size_t>(length > 0 ? length : 0) + 1, '\0');
    glGetProgramInfoLog(id, static_cast<GLsizei>(log.size()), nullptr, log.data());
    log.resize(log.find('\0') == std::string::npos ? log.size() : log.find('\0'));
    return KestUtil::utf8_to_wide(log);
  }

  GLuint id = 0;
};

class GLShaderManager final : public ShaderManager {
 public:
  std::unique_ptr<ShaderProgram> create_program(const std::string& name,
                                                const ShaderProgramSource& source) override {
    KestUtil::Logger* logger = KestUtil::get_logger();
    const std::wstring wide_name = KestUtil::utf8_to_wide(name);
    logger->log_info(kChannel, L"Start compiling " + wide_name);
    std::vector<std::unique_ptr<GLShader>> shaders;
    for (const auto& stage : source.stages) {
      auto shader = std::make_unique<GLShader>(stage.type);
      const char* text = stage.source.c_str();
      glShaderSource(shader->name, 1, &text, nullptr);
      glCompileShader(shader->name);
      // The result is not used: a stage that fails is logged and still attached, and the link then
      // reports its own error.
      shader->check_compile();
      shaders.push_back(std::move(shader));
    }
    auto program = std::make_unique<GLShaderProgram>(name, source.primitive_type);
    program->link(shaders);
    program->validate();
    logger->log_info(kChannel, L"Compiling " + wide_name + L" done.");
    logger->log_debug(kChannel, wide_name + L" ProgramID: " + std::to_wstring(program->id), true);
    return program;
  }

  // Both objects must be GLShaderProgram instances; the reference casts throw std::bad_cast
  // otherwise.
  void swap_programs(ShaderProgram& a, ShaderProgram& b) override {
    auto& ga = dynamic_cast<GLShaderProgram&>(a);
    auto& gb = dynamic_cast<GLShaderProgram&>(b);
    std::swap(ga.id, gb.id);
    if (&ga != &gb) std::swap(ga.name, gb.name);
    std::swap(ga.primitive_type, gb.primitive_type);
  }
};

}  // namespace

ShaderProgram* ShaderManager::get_program(const std::string& name,
                                          const ShaderProgramSource& source) {
  if (auto it = registry.find(name); it != registry.end()) return it->second.program.get();
  auto program = create_program(name, source);
  ShaderProgram* raw = program.get();
  // The raw pointer stays valid after this move, since moving a unique_ptr leaves its object in
  // place. The registry remains the owner, so callers must not delete it.
  registry.emplace(name, ProgramEntry{name, source, std::move(program)});
  return raw;
}

void ShaderManager::reload_all() {
  for (auto& [key, entry] : registry) {
    std::unique_ptr<ShaderProgram> fresh = create_program(key, entry.source);
    // After the swap the registered object holds the new id and fresh the old one, which reset
    // then deletes. Ids read earlier through program_id() are outdated from here on, and uniforms
    // must be set again because the new program starts from its initial values.
    swap_programs(*entry.program, *fresh);
    fresh.reset();
  }
}

std::unique_ptr<ShaderManager> make_gl_shader_manager() {
  return std::make_unique<GLShaderManager>();
}

}  // namespace KestRendering
