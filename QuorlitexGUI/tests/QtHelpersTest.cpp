/*
 * Checks the helpers that carry data from the program's own types into Qt and OpenGL: resource
 * registration, QString output on standard streams, matrix conversion and text scrambling. The
 * second half drives the vertex array classes against a live OpenGL context that a fixture creates
 * for each test. Those tests follow one path: Initialize, then adding or refilling buffers, then
 * reading names, counts and bytes back through OpenGL itself. Several end with glGetError, so a
 * call that OpenGL rejected fails the test even if the counts look right.
 */
#include <gtest/gtest.h>

#include <QFile>

#include <cstring>
#include <sstream>

#include "QuorlitexGUI/src/Standalone/GUI/qt/QtHelpers.h"
#include "QuorlitexGUI/tests/GlContext.h"
#include "QuorlitexGUI/src/Standalone/GUI/meshes/VertexArrayObject.h"

namespace quorlitex {
namespace {

// The paths start with ":/", which QFile looks up in the compiled-in Qt resources, so the files
// are found after registration without depending on the working directory.
TEST(QtHelpersTest, ShaderResourcesResolve) {
  EXPECT_TRUE(register_resources());
  EXPECT_TRUE(register_resources());  // a second registration is harmless
  for (const char* name : {":/Shader/gl3/displayFragment.glsl", ":/Shader/gl4/wboitVertex.glsl",
                           ":/Shader/highlightFragment.glsl"})
    EXPECT_TRUE(QFile::exists(name)) << name;
}

// Narrow streams must receive UTF-8, wide streams one character for each UTF-16 unit of the
// QString. The last case lies outside the basic plane: four UTF-8 bytes, but a QString size of 2,
// so the wide text must also have length 2.
TEST(QtHelpersTest, StringsOnStreams) {
  struct Case {
    QString text;
    std::string bytes;
  } cases[] = {{"", ""}, {"abc", "abc"}, {QString::fromUtf8("\xc3\xa4\xe2\x82\xac"), "\xc3\xa4\xe2\x82\xac"},
               {QString::fromUtf8("\xf0\x9f\x98\x80"), "\xf0\x9f\x98\x80"}};
  for (const Case& c : cases) {
    std::ostringstream out;
    // Appending "|" to the return value shows that the helper hands back the same stream, so calls
    // can be chained.
    write_qstring(out, c.text) << "|";
    EXPECT_EQ(out.str(), c.bytes + "|");
    std::wostringstream wide;
    write_qstring_w(wide, c.text);
    EXPECT_EQ(wide.str().size(), static_cast<std::size_t>(c.text.size()));
  }
}

TEST(QtHelpersTest, MatrixElementsKeepTheirRowAndColumn) {
  KestMath::Matrix4x4 m;
  m(0, 3) = 1.5;
  m(1, 3) = -2;
  m(2, 3) = 7;
  m(1, 0) = 0.25;
  // The values sit off the diagonal and differ from each other, so a conversion that swaps rows
  // and columns fails. Mapping the origin then picks out the fourth column, which must act as the
  // translation (1.5, -2, 7).
  const QMatrix4x4 q = to_qmatrix(m);
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) EXPECT_FLOAT_EQ(q(r, c), float(m(r, c))) << r << c;
  EXPECT_EQ(q.map(QVector3D(0, 0, 0)), QVector3D(1.5f, -2.0f, 7.0f));
}

TEST(QtHelpersTest, ScrambledTextsRoundTripAndDamageIsRejected) {
  const std::string texts[] = {"", "a", "https://example.invalid/api?key=~Z 09", std::string(100, 'q')};
  // The round trip has to hold for empty text, a single character, mixed punctuation with a space,
  // and a longer run of one repeated character.
  for (const std::string& t : texts) EXPECT_EQ(descramble_text(scramble_text(t)), t);
  const std::string s = scramble_text("abc");
  EXPECT_NE(s.substr(0, 2), std::string("aa"));  // really scrambled
  // Three kinds of damage: a single character, a text cut after three characters, and one whose
  // fourth character is moved on by one. A '~' there becomes a space instead, so the altered
  // character stays printable ASCII. Each must give an empty result and not a partly restored
  // text.
  struct Case {
    std::string input;
  } damaged[] = {{"x"}, {s.substr(0, 3)}, {s.substr(0, 2) + std::string(1, s[2]) + char(s[3] == '~' ? ' ' : s[3] + 1)}};
  for (const Case& c : damaged) EXPECT_EQ(descramble_text(c.input), "") << c.input;
  // A line break is refused on the way in with an exception, whereas damaged input to
  // descramble_text gives an empty string.
  EXPECT_THROW(scramble_text("\n"), std::invalid_argument);
}

// Members are initialised in the order declared, so gl has to stay above f, whose initialiser
// already calls gl.functions(). The six triples occupy 6 * 12 = 72 bytes, a size the refill test
// relies on.
class VertexArrayTest : public ::testing::Test {
 protected:
  // A fatal failure in SetUp keeps the test body from running, so no OpenGL call is made when the
  // context could not be created.
  void SetUp() override { ASSERT_TRUE(gl.ok); }
  testing::GlContext gl;
  QOpenGLExtraFunctions* f = gl.functions();
  const std::vector<VertexArrayObject::Float3> six{{0, 0, 0}, {1, 0, 0}, {0, 1, 0},
                                                   {1, 1, 0}, {0, 0, 1}, {1, 0, 1}};
};

// The count comes from whichever buffer is added first, not from attribute 0. Twelve integers
// followed by six triples therefore give 12, and the later, shorter buffer does not lower it.
TEST_F(VertexArrayTest, TheFirstBufferSetsTheVertexCount) {
  struct Case {
    const char* name;
    std::function<void(VertexArrayObject&)> fill;
    unsigned count;
  } cases[] = {
      {"two triples", [&](VertexArrayObject& v) {
         v.AddVec3Attribute(0, six, GL_STATIC_DRAW);
         v.AddVec3Attribute(1, six, GL_STATIC_DRAW);
       }, 6},
      {"ints first", [&](VertexArrayObject& v) {
         v.AddIntAttribute(2, std::vector<std::int32_t>(12, 7), GL_STATIC_DRAW);
         v.AddVec3Attribute(0, six, GL_STATIC_DRAW);
       }, 12},
  };
  for (const Case& c : cases) {
    VertexArrayObject v;
    v.Initialize(f);
    c.fill(v);
    EXPECT_EQ(v.GetVertexCount(), c.count) << c.name;
    EXPECT_EQ(f->glGetError(), GLenum(GL_NO_ERROR));
  }
}

// Follows the OpenGL names themselves: they are noted while the object is alive and queried
// afterwards, so a name that was only forgotten and not deleted would be noticed.
TEST_F(VertexArrayTest, ReleaseDeletesEverythingOnceAndIsIdempotent) {
  VertexArrayObjectWithIndexBuffer v;
  v.release();  // never initialised: nothing
  v.Initialize(f);
  // One buffer shared by two attributes.
  v.AddBuffer({0, 1}, {{3, GL_FLOAT, false, true}, {3, GL_FLOAT, false, true}},
              {{0, 0}, {0, 0}}, six, GL_STATIC_DRAW);
  v.SetIndices({0, 1, 2, 2, 1, 3});
  EXPECT_EQ(v.GetIndexCount(), 6u);
  const GLuint first_array = v.GetName();
  const GLuint buffer = v.GetBuffers().at(0).name;
  const GLuint index_buffer = v.GetIndexBuffer();
  // The element buffer binding is part of a vertex array's state. Binding the array alone must
  // therefore bring the index buffer back, which shows that SetIndices attached it to this array.
  f->glBindVertexArray(first_array);
  GLint bound = 0;
  f->glGetIntegerv(GL_ELEMENT_ARRAY_BUFFER_BINDING, &bound);
  f->glBindVertexArray(0);
  EXPECT_EQ(GLuint(bound), index_buffer);

  v.Initialize(f);  // the first array and its buffers go
  EXPECT_FALSE(f->glIsVertexArray(first_array));
  EXPECT_FALSE(f->glIsBuffer(buffer));
  EXPECT_FALSE(f->glIsBuffer(index_buffer));
  // The index count has to fall back with the buffer, otherwise a draw after re-initialising would
  // ask for six indices that no longer exist.
  EXPECT_EQ(v.GetIndexCount(), 0u);
  v.release();
  v.release();
  EXPECT_EQ(v.GetName(), 0u);
  EXPECT_EQ(v.GetVertexCount(), 0u);
  EXPECT_EQ(f->glGetError(), GLenum(GL_NO_ERROR));
}

// A refill writes over storage of exactly its size and keeps the buffer; any other size, an
// attribute without a buffer or an array never made writes nothing.
TEST_F(VertexArrayTest, RefillWritesOverStorageOfTheSameSizeOnly) {
  // Copies a buffer's bytes out as 32-bit integers. If mapping fails the vector stays zero, which
  // does not match the expected contents, so the failure shows up in the comparison.
  auto read = [&](GLuint buffer, std::size_t bytes) {
    std::vector<std::int32_t> out(bytes / sizeof(std::int32_t));
    f->glBindBuffer(GL_ARRAY_BUFFER, buffer);
    const void* mapped =
        f->glMapBufferRange(GL_ARRAY_BUFFER, 0, GLsizeiptr(bytes), GL_MAP_READ_BIT);
    if (mapped != nullptr) std::memcpy(out.data(), mapped, bytes);
    f->glUnmapBuffer(GL_ARRAY_BUFFER);
    f->glBindBuffer(GL_ARRAY_BUFFER, 0);
    return out;
  };
  VertexArrayObject never;
  const std::vector<std::int32_t> twelve(12, 5);
  EXPECT_FALSE(never.Refill(2, twelve.data(), 48, 12));

  VertexArrayObject v;
  v.Initialize(f);
  v.AddIntAttribute(2, std::vector<std::int32_t>(12, 7), GL_STATIC_DRAW);  // sets the count
  v.AddVec3Attribute(0, six, GL_STATIC_DRAW);
  // Buffers are looked up by attribute number, so the integers added first are still found at 2.
  const GLuint ints = v.GetBuffers().at(2).name;
  const GLuint triples = v.GetBuffers().at(0).name;
  EXPECT_EQ(v.GetBuffers().at(2).bytes, 48u);

  struct Case {
    const char* what;
    int attribute;
    std::size_t bytes;
    bool refilled;
  } cases[] = {{"an attribute without a buffer", 5, 48, false},
               {"smaller", 2, 44, false},
               {"larger", 2, 52, false},
               {"nothing", 2, 0, false}};
  // Thirteen values make 52 bytes, enough to cover the largest size tried. They are all 9 and the
  // count passed is 11, so a wrongly accepted refill would show in the contents or in the vertex
  // count, which must stay at 7s and 12.
  const std::vector<std::int32_t> thirteen(13, 9);
  for (const Case& c : cases) {
    EXPECT_EQ(v.Refill(c.attribute, thirteen.data(), c.bytes, 11), c.refilled) << c.what;
    EXPECT_EQ(read(ints, 48), std::vector<std::int32_t>(12, 7)) << c.what;
    EXPECT_EQ(v.GetVertexCount(), 12u) << c.what;
  }

  std::vector<std::int32_t> counted(12);
  for (std::size_t k = 0; k < counted.size(); ++k) counted[k] = std::int32_t(k) - 3;
  ASSERT_TRUE(v.Refill(2, counted.data(), 48, 12));
  // An unchanged name shows that the storage was overwritten in place and not replaced by a new
  // buffer.
  EXPECT_EQ(v.GetBuffers().at(2).name, ints);
  EXPECT_EQ(read(ints, 48), counted);
  // The buffer that did not set the count leaves it.
  const std::vector<VertexArrayObject::Float3> other(six.rbegin(), six.rend());
  // The size matches (72 bytes), so the data is written, but attribute 0 was added second and the
  // 99 passed here must be ignored.
  ASSERT_TRUE(v.Refill(0, other.data(), other.size() * sizeof(VertexArrayObject::Float3), 99));
  EXPECT_EQ(v.GetBuffers().at(0).name, triples);
  EXPECT_EQ(v.GetVertexCount(), 12u);
  EXPECT_EQ(read(triples, 72)[0], std::int32_t(0x3f800000));  // 1.0f, the last triple's x first
  EXPECT_EQ(f->glGetError(), GLenum(GL_NO_ERROR));
}

}  // namespace
}  // namespace quorlitex
