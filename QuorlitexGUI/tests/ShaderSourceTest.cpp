/*
 * Checks how shader text is put together from a file and the shared pieces it includes, and that
 * the result compiles. The resource tests walk or name the built-in shaders, so they register the
 * resources first; the include rules are tried on small files written to a temporary folder. The
 * last test hands assembled text to a real OpenGL context.
 */
#include <gtest/gtest.h>

#include <QDirIterator>
#include <QFile>
#include <QOpenGLShaderProgram>
#include <QTemporaryDir>

#include "QuorlitexGUI/src/Standalone/GUI/qt/QtHelpers.h"
#include "QuorlitexGUI/src/Standalone/GUI/widget/ShaderSource.h"
#include "QuorlitexGUI/tests/GlContext.h"

namespace quorlitex {
namespace {

// The file closes when `file` goes out of scope, so the text is on disk before the caller reads
// it. EXPECT is used because ASSERT needs a function returning void.
QString write_file(const QTemporaryDir& folder, const QString& name, const QByteArray& text) {
  QFile file(folder.filePath(name));
  EXPECT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(text);
  return file.fileName();
}

// Every shader of the view: no include line is left, and each shared function is defined once
// where it is used at all (a second definition would not compile).
TEST(ShaderSource, ViewShadersHaveTheirPiecesPutInOnce) {
  ASSERT_TRUE(register_resources());
  int shaders = 0, with_pieces = 0;
  QDirIterator it(":/Shader", {"*.glsl"}, QDir::Files, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString resource = it.next();
    // Pieces are put into other shaders, so they are neither checked nor counted as shaders.
    if (resource.startsWith(":/Shader/common/")) continue;
    ++shaders;
    const QString text = shader_source(resource);
    ASSERT_FALSE(text.isEmpty()) << resource.toStdString();
    EXPECT_FALSE(text.contains("#include")) << resource.toStdString();
    EXPECT_TRUE(text.startsWith("#version ")) << resource.toStdString();
    // Zero is allowed, since a shader need not use every function.
    for (const char* definition : {"bool isCut(", "bool stencilDiscards(", "vec3 gamma(", "vec2 lighting("})
      EXPECT_LE(text.count(definition), 1) << resource.toStdString() << " " << definition;
    if (text.contains("bool isCut(")) ++with_pieces;
  }
  // Without a lower bound the loop would pass even if it found no shader at all.
  EXPECT_GE(shaders, 20);
  // An exact count: a shader that starts or stops using isCut changes it.
  EXPECT_EQ(with_pieces, 8);
  // The surface programs' vertex stage is the same text under each version line.
  const QString gl3 = shader_source(":/Shader/gl3/displayVertex.glsl");
  const QString gl4 = shader_source(":/Shader/gl4/wboitVertex.glsl");
  EXPECT_TRUE(gl3.startsWith("#version 330 core\n"));
  EXPECT_TRUE(gl4.startsWith("#version 430 core\n"));
  // The cut at the first line end drops the version line, the one part that may differ.
  EXPECT_EQ(gl3.mid(gl3.indexOf('\n')), gl4.mid(gl4.indexOf('\n')));
  // Equality would also hold for two equally broken texts, so a line of the body is looked for
  // too.
  EXPECT_TRUE(gl3.contains("gl_Position = proj * eye;"));
}

// Include lines name a piece of ":/Shader/common/" by its plain file name; anything else stays a
// line for the compiler to refuse.
TEST(ShaderSource, IncludeLinesAndTheirFaults) {
  ASSERT_TRUE(register_resources());
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  struct Case {
    const char* name;
    QByteArray text;
    // A plain name with no such piece empties the whole result, whereas a path leaves the text
    // with its include line in it.
    bool empty;
    const char* contains;
  } cases[] = {
      {"piece put in", "#version 330 core\n#include \"shading.glsl\"\nvoid main() {}\n", false,
       "vec3 gamma(vec3 c)"},
      {"spaces around", "  #  include   \"clipping.glsl\"  \n", false, "bool isCut(vec3 p)"},
      {"missing piece", "#include \"absent.glsl\"\n", true, ""},
      {"path outside the pieces", "#include \"../pickingFragment.glsl\"\n", false, "../pickingFragment"},
      {"absolute path", "#include \"/etc/hostname\"\n", false, "/etc/hostname"},
      {"no include", "void main() {}\n", false, "void main() {}"},
  };
  for (const Case& c : cases) {
    // Each case overwrites the same file; opening it with WriteOnly truncates it, so nothing of
    // the previous case remains.
    const QString file = write_file(folder, QString("case.glsl"), c.text);
    const QString text = shader_source(file);
    EXPECT_EQ(text.isEmpty(), c.empty) << c.name;
    if (!c.empty) EXPECT_TRUE(text.contains(c.contains)) << c.name << ": " << text.toStdString();
  }
  EXPECT_TRUE(shader_source(":/Shader/none.glsl").isEmpty());
  // Lines around the piece keep their order.
  const QString text = shader_source(write_file(folder, "order.glsl", "// a\n#include \"shading.glsl\"\n// b\n"));
  EXPECT_LT(text.indexOf("// a"), text.indexOf("uniform int domainType;"));
  EXPECT_LT(text.indexOf("vec3 gamma("), text.indexOf("// b"));
}

TEST(ShaderSource, ProgramsCompileFromTheirResources) {
  // Declared before the programs: they need a current context to compile, and are destroyed before
  // it goes.
  testing::GlContext gl;
  ASSERT_TRUE(gl.ok);
  ASSERT_TRUE(register_resources());
  QOpenGLShaderProgram program;
  EXPECT_TRUE(add_shader_resource(program, QOpenGLShader::Vertex, ":/Shader/gl4/opaqueVertex.glsl"));
  EXPECT_TRUE(add_shader_resource(program, QOpenGLShader::Fragment, ":/Shader/gl4/opaqueFragment.glsl"))
      << program.log().toStdString();
  EXPECT_TRUE(program.link()) << program.log().toStdString();
  QOpenGLShaderProgram missing;
  EXPECT_FALSE(add_shader_resource(missing, QOpenGLShader::Fragment, ":/Shader/none.glsl"));
}

}  // namespace
}  // namespace quorlitex
