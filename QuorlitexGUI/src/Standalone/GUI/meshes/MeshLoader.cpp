/*
 * Turns an OFF text file into vertices, triangles and vertex normals, then uploads them as an
 * indexed mesh. Reading is line by line, and the first bad line ends it with a logged warning. The
 * upload begins only after the whole file has parsed, so a bad file never costs the target its old
 * contents. Parsing works in doubles; the buffers get floats.
 */
#include "QuorlitexGUI/src/Standalone/GUI/meshes/MeshLoader.h"

#include <QFile>
#include <QTextStream>

#include <locale>
#include <sstream>

#include "QuorlitexGUI/src/Standalone/GUI/log/StandaloneLog.h"
#include "QuorlitexGUI/src/Standalone/GUI/meshes/VertexArrayObject.h"
#include "foundation/logging/Logger.h"

namespace quorlitex {

namespace {

void warn(const QString& message) {
  KestUtil::get_logger()->log_warning(L"Quorlitex", message.toStdWString());
}

// Returns false so that a parse step can log and fail in one statement.
bool format_error(int line) {
  warn(QStringLiteral("Error parsing .off file (line %1).").arg(line));
  return false;
}

// Gives each record its own stream, so a short line fails instead of borrowing numbers from the
// next. The classic locale keeps "0.5" readable under any global locale. Past the end of the file
// the stream is empty and the read fails, which reports a truncated file as a format error.
std::istringstream line_stream(QTextStream& in) {
  std::istringstream s(in.readLine().toStdString());
  s.imbue(std::locale::classic());
  return s;
}

}  // namespace

bool ParseOffFile(const QString& path, std::vector<KestMath::Vec3Prototype<double>>& vertices,
                  std::vector<KestMath::Vec3Prototype<double>>& normals,
                  std::vector<std::array<int, 3>>& triangles) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
    warn(QStringLiteral("Could not open '%1'.").arg(path));
    return false;
  }
  QTextStream in(&file);
  const std::string header = in.readLine().toStdString();
  // Comparing only the ending lets "COFF" pass as well; the length test comes first because size()
  // - 3 would wrap around on a shorter header.
  if (header.size() < 3 || header.compare(header.size() - 3, 3, "OFF") != 0) return format_error(1);

  int vertex_count = 0, face_count = 0, edge_count = 0;
  {
    auto counts = line_stream(in);
    // The peek requires the line to end right after the third number: "8 6 12" passes, but a
    // trailing blank fails.
    if (!(counts >> vertex_count >> face_count >> edge_count) || counts.peek() != std::char_traits<char>::eof() ||
        vertex_count < 0 || face_count < 0)
      return format_error(2);
  }
  // The vectors are appended to, not cleared; the caller must pass them empty, or the face indices
  // would refer to older vertices.
  vertices.reserve(static_cast<std::size_t>(vertex_count));
  triangles.reserve(static_cast<std::size_t>(face_count));

  int line = 3;
  for (int i = 0; i < vertex_count; ++i, ++line) {
    auto s = line_stream(in);
    double x, y, z;
    if (!(s >> x >> y >> z)) return format_error(line);
    vertices.emplace_back(x, y, z);
  }
  const auto index_ok = [vertex_count](int i) { return i >= 0 && i < vertex_count; };
  for (int i = 0; i < face_count; ++i, ++line) {
    auto s = line_stream(in);
    int n = 0;
    if (!(s >> n)) return format_error(line);
    if (n == 3) {
      int a, b, c;
      if (!(s >> a >> b >> c) || !index_ok(a) || !index_ok(b) || !index_ok(c)) return format_error(line);
      triangles.push_back({a, b, c});
    } else if (n == 4) {
      int a, b, c, d;
      if (!(s >> a >> b >> c >> d) || !index_ok(a) || !index_ok(b) || !index_ok(c) || !index_ok(d))
        return format_error(line);
      // Splits along the diagonal a-c and keeps the winding: 0 1 2 3 becomes 0 1 2 and 0 2 3.
      triangles.push_back({a, b, c});
      triangles.push_back({a, c, d});
    }
  }

  normals.assign(vertices.size(), KestMath::Vec3Prototype<double>());
  for (const auto& t : triangles) {
    const auto& va = vertices[static_cast<std::size_t>(t[0])];
    // Left unnormalised on purpose: its length is twice the triangle's area, which gives larger
    // triangles more weight in the sum.
    const auto n = KestMath::Vec3Prototype<double>::cross(vertices[static_cast<std::size_t>(t[1])] - va,
                                                          vertices[static_cast<std::size_t>(t[2])] - va);
    for (int k : t) normals[static_cast<std::size_t>(k)] = normals[static_cast<std::size_t>(k)] + n;
  }
  for (auto& n : normals) n = n.normalized_or_zero();
  return true;
}

bool LoadOffMesh(QOpenGLExtraFunctions* functions, const QString& path, VertexArrayObjectWithIndexBuffer& vao) {
  std::vector<KestMath::Vec3Prototype<double>> vertices, normals;
  std::vector<std::array<int, 3>> triangles;
  if (!ParseOffFile(path, vertices, normals, triangles)) {
    warn(QStringLiteral("Could not load '%1'.").arg(path));
    return false;
  }
  std::vector<VertexArrayObject::Float3> positions, vertex_normals;
  positions.reserve(vertices.size());
  vertex_normals.reserve(normals.size());
  for (std::size_t i = 0; i < vertices.size(); ++i) {
    positions.push_back({float(vertices[i].x), float(vertices[i].y), float(vertices[i].z)});
    vertex_normals.push_back({float(normals[i].x), float(normals[i].y), float(normals[i].z)});
  }
  std::vector<unsigned> indices;
  indices.reserve(triangles.size() * 3);
  for (const auto& t : triangles)
    for (int k : t) indices.push_back(static_cast<unsigned>(k));

  // Initialize has to come first, as the calls below throw without it; the positions then set the
  // vertex count.
  vao.Initialize(functions);
  vao.AddVec3Attribute(0, positions, GL_STATIC_DRAW);
  vao.AddVec3Attribute(1, vertex_normals, GL_STATIC_DRAW);
  vao.SetIndices(indices);
  functions->glBindVertexArray(0);
  // With a logger of another type the cast gives null and the check is skipped; the result is true
  // either way.
  if (auto* log = dynamic_cast<StandaloneLog*>(KestUtil::get_logger())) log->check_gl_error(__FILE__, __LINE__);
  return true;
}

}  // namespace quorlitex
