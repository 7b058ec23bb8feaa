/*
 * Checks shader programs by what they write: most tests compile a source through a shader manager,
 * draw into an 8 by 8 frame buffer and read unsigned integers back from its picking attachment.
 * That attachment starts at 0xFFFFFFFF, so an untouched texel shows that nothing was drawn. Small
 * probe programs test the manager, uniforms, index ranges and barycentric encoding through one
 * shared draw helper, while the built-in programs are linked and drawn with their own uniforms and
 * textures. The tests need a current OpenGL context with its functions loaded.
 */
#include <GL/glew.h>
#include <gtest/gtest.h>

#include <array>

#include "KestRendering/src/gl/GLResources.h"
#include "KestRendering/src/gl/RenderState.h"
#include "KestRendering/src/shaders/BuiltinPrograms.h"
#include "KestRendering/src/shaders/ShaderManager.h"
#include "KestRendering/tests/gl/GlTestSupport.h"
#include "foundation/math/Matrix.h"

using namespace KestRendering;

namespace {

// Positions are taken as clip coordinates with w forced to 1, so corners at -1 and 1 fill the view
// without any matrix.
const char* const kQuadVertex = R"(#version 330 core
layout(location = 0) in vec4 vPos;
void main() { gl_Position = vec4(vPos.xyz, 1.0); }
)";

// Writes a uniform matrix's rows and a value of its own to the picking output.
ShaderProgramSource probe_source(const std::string& fragment_body, const std::string& extra = "") {
  // The version directive has to come first, and extra goes in ahead of main so that the body can
  // call functions it defines.
  const std::string fragment = "#version 330 core\nuniform mat4 Probe;\nuniform uint Value;\n" +
                               extra +
                               "layout(location = 0) out vec4 outColor;\n"
                               "layout(location = 1) out uvec4 outPick;\n"
                               "void main() {\n" +
                               fragment_body + "}\n";
  return {ShaderProgramPrimitivType::Triangles,
          {{ShaderType::Vertex, kQuadVertex}, {ShaderType::Fragment, fragment}}};
}

// Draws a full-view quad with the program into a fresh geometry buffer; returns the centre's
// picking texel.
UIntTexel draw_probe(ShaderProgram& program, int first_index = 0, std::uint64_t count = 6,
                     const std::vector<std::uint32_t>& indices = {0, 1, 2, 0, 2, 3}) {
  GlTest::GBuffer g(8, 8);
  // Clearing also binds the frame buffer, so it has to come before the draw.
  g.clear();
  glViewport(0, 0, 8, 8);
  auto vao = make_gl_vertex_array_object({{-1, -1, 0, 1}, {1, -1, 0, 1}, {1, 1, 0, 1}, {-1, 1, 0, 1}},
                                         {}, {}, indices);
  program.bind();
  draw_elements(program.primitive_type, count, static_cast<std::uint64_t>(first_index));
  program.unbind();  // a program in use outlives glDeleteProgram
  unbind_vertex_array();
  UIntImage image;
  // Attachment 1 is the picking texture. In an 8 by 8 image, 0.5 is pixel 4 and 0.125 is one
  // pixel, so a single texel is read.
  g.frame->read_pixels(1, image, {0.5, 0.5, 0.125, 0.125});
  g.frame->unbind();
  return image.texels.at(0);
}

}  // namespace

TEST(GlShaderManager, FirstSourceWinsAndReloadKeepsTheObjects) {
  auto shaders = make_gl_shader_manager();
  ShaderProgram* a = shaders->get_program("Probe", probe_source("outPick = uvec4(1u);\n"));
  // The name is already taken, so this source is dropped: the draw below gives 1, not 2.
  ShaderProgram* b = shaders->get_program("Probe", probe_source("outPick = uvec4(2u);\n"));
  EXPECT_EQ(a, b);
  EXPECT_EQ(draw_probe(*a)[0], 1u);

  const std::uint32_t before = a->program_id();
  shaders->get_program("Another", probe_source("outPick = uvec4(3u);\n"));
  shaders->reload_all();
  // An empty source is enough for a known name, because the lookup finds the program before the
  // source matters.
  EXPECT_EQ(shaders->get_program("Probe", {}), a);
  // A reload replaces the OpenGL program behind the object. Pointers to the object stay good, but
  // an id kept from before the reload does not.
  EXPECT_NE(a->program_id(), before);
  EXPECT_EQ(a->name, "Probe");
  EXPECT_EQ(draw_probe(*a)[0], 1u);

  auto empty = make_gl_shader_manager();
  empty->reload_all();
  EXPECT_TRUE(empty->registry.empty());
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST(GlShaderManager, FailedStagesAreLoggedAndTheProgramIsStillRegistered) {
  GlTest::ScopedRecorder recorder;
  auto shaders = make_gl_shader_manager();
  ShaderProgramSource broken = probe_source("this is not GLSL;\n");
  ShaderProgram* p = shaders->get_program("Broken", broken);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(shaders->registry.count("Broken"), 1u);
  EXPECT_GE(recorder.log->errors.size(), 2u);  // the stage and the link
  ASSERT_FALSE(recorder.log->info.empty());
  EXPECT_EQ(recorder.log->info.front(), L"Start compiling Broken");
  EXPECT_EQ(recorder.log->info.back(), L"Compiling Broken done.");
  EXPECT_EQ(recorder.log->debug.back(),
            L"Broken ProgramID: " + std::to_wstring(p->program_id()));

  // A stage type outside the enumeration compiles as a vertex stage.
  ShaderProgramSource odd = probe_source("outPick = uvec4(4u);\n");
  odd.stages[0].type = static_cast<ShaderType>(7);
  // Drops the errors of the broken program, so that the check below sees only those of the next
  // one.
  recorder.log->errors.clear();
  ShaderProgram* q = shaders->get_program("Odd", odd);
  EXPECT_TRUE(recorder.log->errors.empty());
  EXPECT_EQ(draw_probe(*q)[0], 4u);
  // glGetError hands out one recorded error per call. The loop drains those of the broken program,
  // which would otherwise fail a later test that expects none.
  while (glGetError() != GL_NO_ERROR) {
  }
}

TEST(GlShaderProgram, UniformTypesMatricesAndUnknownNames) {
  GlTest::ScopedRecorder recorder;
  auto shaders = make_gl_shader_manager();
  ShaderProgram* p = shaders->get_program(
      "Uniforms", probe_source("outPick = uvec4(uvec3(Probe[0].xyz * 0.0 + Probe[1].xyz), Value);\n"));
  // Uniform values belong to the program object, so they survive the unbinding and rebinding
  // inside draw_probe.
  p->bind();
  // Row-major storage: elements 4..6 are row 1, which becomes column 1 after the transpose;
  // column 1 of a GLSL mat4 is Probe[1].
  KestMath::Matrix4x4 m(0, 7, 0, 0, 0, 8, 0, 0, 0, 9, 0, 0, 0, 0, 0, 1);
  p->set_uniform({"Probe", m});
  p->set_uniform({"Value", 5u});
  p->set_uniform({"NotThere", 1.0});  // unknown: ignored before the type is looked at
  // A value of the wrong type throws and must leave the uniform alone: the draw below still reads
  // the 5 set before.
  EXPECT_THROW(p->set_uniform({"Value", 1.0}), std::bad_any_cast);
  EXPECT_THROW(p->set_uniform({"Value", std::any()}), std::bad_any_cast);
  // 7, 8 and 9 are the second values of the first three groups of four in the matrix, and they
  // arrive together as Probe[1]; the last channel is Value.
  EXPECT_EQ(draw_probe(*p), (UIntTexel{7, 8, 9, 5}));
  EXPECT_TRUE(recorder.log->errors.empty());
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST(GlDrawElements, CountAndFirstIndexSelectTheIndices) {
  auto shaders = make_gl_shader_manager();
  ShaderProgram* p = shaders->get_program("Ids", probe_source("outPick = uvec4(9u);\n"));
  // Five indices of an off-screen triangle, then ten triangles covering the view.
  std::vector<std::uint32_t> indices = {4, 4, 4, 4, 4};
  for (int i = 0; i < 5; ++i) indices.insert(indices.end(), {0, 1, 2, 0, 2, 3});
  struct Case {
    std::uint64_t count, first;
    std::uint32_t expected;
  };
  // Thirty indices from 5 on draw the ten covering triangles and give 9. Three from 0 are the same
  // vertex three times, a triangle without area, and a count of zero draws nothing, so both leave
  // the clear value.
  const Case cases[] = {{30, 5, 9u}, {3, 0, 0xFFFFFFFFu}, {0, 5, 0xFFFFFFFFu}};
  for (const Case& c : cases) {
    const std::string out = GlTest::captured_stdout([&] {
      EXPECT_EQ(draw_probe(*p, static_cast<int>(c.first), c.count, indices)[0], c.expected);
    });
    // Drawing must print nothing to standard output, even for an empty range.
    EXPECT_EQ(out, "");
  }
}

TEST(GlBuiltinPrograms, AllFourCompileAndLinkWithoutErrors) {
  GlTest::ScopedRecorder recorder;
  auto shaders = make_gl_shader_manager();
  struct Case {
    const char* name;
    const ShaderProgramSource* source;
    ShaderProgramPrimitivType type;
  };
  const Case cases[] = {
      {"GBuffer_Mesh", &kMeshProgramSource, ShaderProgramPrimitivType::Triangles},
      {"GBuffer_Line", &kLineProgramSource, ShaderProgramPrimitivType::Lines},
      {"GBuffer_Point", &kPointProgramSource, ShaderProgramPrimitivType::Points},
      {"GBuffer_CircularHighLight", &kCircularHighlightProgramSource,
       ShaderProgramPrimitivType::Lines},
  };
  for (const Case& c : cases) {
    ShaderProgram* p = shaders->get_program(c.name, *c.source);
    EXPECT_EQ(p->primitive_type, c.type);
    // An assertion that stops the test, since the next line indexes the second stage.
    ASSERT_EQ(c.source->stages.size(), 3u);
    EXPECT_EQ(c.source->stages[1].type, ShaderType::Geometry);
    GLint linked = GL_FALSE;
    // The link status is asked of OpenGL itself, because a program that failed to build is still
    // registered and returned.
    glGetProgramiv(p->program_id(), GL_LINK_STATUS, &linked);
    EXPECT_EQ(linked, GL_TRUE) << c.name;
  }
  for (const auto& e : recorder.log->errors) ADD_FAILURE() << std::string(e.begin(), e.end());
}

TEST(GlBuiltinPrograms, BarycentricEncodingOfTheMeshPicking) {
  struct Case {
    float u, v;
    std::uint32_t eu, ev;
  };
  // One maps to 2^24 = 16777216, so 0.5 gives 8388608 and 0.25 gives 4194304. A float holds these
  // products exactly, which allows comparison without a tolerance.
  const Case cases[] = {{0, 1, 0, 16777216}, {1, 0, 16777216, 0}, {0.5f, 0.25f, 8388608, 4194304},
                        {0, 0, 0, 0}};
  auto shaders = make_gl_shader_manager();
  for (const Case& c : cases) {
    const std::string body = "outPick = uvec4(0u, 0u, encode_barycentric(vec2(" +
                             std::to_string(c.u) + ", " + std::to_string(c.v) + ")));\n";
    // The body is part of the name because the manager keeps the first source of a name; with a
    // shared name each later case would draw the first case's shader.
    ShaderProgram* p = shaders->get_program("Bary" + body, probe_source(body, kBarycentricEncodingGlsl));
    const UIntTexel t = draw_probe(*p);
    EXPECT_EQ(t[2], c.eu);
    EXPECT_EQ(t[3], c.ev);
  }
}

TEST(GlBuiltinPrograms, PrimitiveIdsCountFromTheDrawsStartingIndex) {
  // Index 300 onwards: the first primitive is 100 for triangles, 150 for segments and 300
  // for points.
  struct Case {
    const char* name;
    const ShaderProgramSource* source;
    std::vector<std::uint32_t> primitive;
    std::uint32_t expected;
  };
  // Both triangles expect 100, since each is drawn alone from index 300: the id follows from the
  // starting index, not from the vertices.
  const Case cases[] = {{"GBuffer_Mesh", &kMeshProgramSource, {0, 1, 2}, 100},
                        {"GBuffer_Mesh", &kMeshProgramSource, {0, 2, 3}, 100},
                        {"GBuffer_Line", &kLineProgramSource, {4, 5}, 150},
                        {"GBuffer_Point", &kPointProgramSource, {6}, 300}};
  auto shaders = make_gl_shader_manager();
  // 400 entries reach past the highest id drawn here, 300.
  auto colors = make_gl_buffer_texture(std::vector<KestMath::Vec3f>(400, {1, 1, 1}));
  auto white = make_gl_texture_2d(1, 1, TextureFormat::RGB32F);
  white->upload_float_rgb({{1, 1, 1}});
  for (const Case& c : cases) {
    // The 300 leading zeros only move the primitive to index 300, where the draw starts.
    std::vector<std::uint32_t> indices(300, 0);
    indices.insert(indices.end(), c.primitive.begin(), c.primitive.end());
    GlTest::GBuffer g(8, 8);
    g.clear();
    glViewport(0, 0, 8, 8);
    ShaderProgram* p = shaders->get_program(c.name, *c.source);
    p->bind();
    const KestMath::Matrix4x4 identity;
    // One list of uniforms serves all the programs, as names a program lacks are ignored.
    for (const char* m : {"M", "V", "P", "VP", "InverseVP"}) p->set_uniform({m, identity});
    p->set_uniform({"viewPortSize", KestMath::Vec2i{8, 8}});
    p->set_uniform({"viewPortOffset", KestMath::Vec2i{0, 0}});
    p->set_uniform({"EntityID", 5u});
    // Has to match the first index given to draw_elements below; OpenGL's own primitive counter
    // starts at zero again with each draw.
    p->set_uniform({"ElementOffset", 300});
    p->set_uniform({"lineWidthPixels", 4.0f});
    p->set_uniform({"pointWidthPixels", 8.0f});
    p->set_uniform({"alpha", 1.0f});
    p->set_uniform({"Tex", 0});
    // Tex reads unit 0 in each case, but the line program gets a 2D texture there and the others a
    // buffer texture.
    if (c.source == &kLineProgramSource) {
      white->bind(0);
    } else {
      colors->bind(0);
    }
    auto vao = make_gl_vertex_array_object(
        {{-1, -1, 0, 1}, {1, -1, 0, 1}, {1, 1, 0, 1}, {-1, 1, 0, 1}, {-1, 0, 0, 1}, {1, 0, 0, 1},
         {0, 0, 0, 1}},
        {}, std::vector<KestMath::Vec2f>(7, {0, 0}), indices);
    draw_elements(p->primitive_type, c.primitive.size(), 300);
    p->unbind();
    unbind_vertex_array();
    UIntImage image;
    g.frame->read_all_pixels(1, image);
    g.frame->unbind();
    // Any pixel the primitive covered carries its id.
    std::uint32_t seen = 0xFFFFFFFFu;
    // The whole image is searched because a thin primitive need not cover the centre. If none of
    // its pixels is found, seen keeps a value that no case expects.
    for (const UIntTexel& t : image.texels) {
      if (t[0] == 5u) seen = t[1];
    }
    EXPECT_EQ(seen, c.expected) << c.name;
  }
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}
