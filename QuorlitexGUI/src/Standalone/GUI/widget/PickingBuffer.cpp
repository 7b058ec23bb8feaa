/*
 * Turns the float texels of the id texture into ids and reduces them to one hover hit or a list of
 * rectangle picks. ClampedWindow yields a rectangle inside the view, ReadPickingPixels fetches
 * one, and NearestHit or DistinctRectanglePicks evaluates the floats, four to a texel.
 */
#include "QuorlitexGUI/src/Standalone/GUI/widget/PickingBuffer.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <limits>

namespace quorlitex {

int DecodePickedId(float value) {
  // The clear value is tested before the bits, which for 1.0 would read as id 1065353216. An
  // encoded -1 is a NaN, differs from 1.0 and decodes to -1 again.
  return value == 1.0f ? -1 : std::bit_cast<std::int32_t>(value);
}

float EncodePickedId(int id) { return std::bit_cast<float>(static_cast<std::int32_t>(id)); }

std::vector<float> ReadPickingPixels(QOpenGLExtraFunctions& f, int attachment, int x, int row,
                                     int w, int h) {
  // Negative sizes count as 0, and texels that a failed read leaves untouched keep 1.0 and decode
  // to none.
  std::vector<float> pixels(static_cast<std::size_t>(std::max(w, 0)) *
                            static_cast<std::size_t>(std::max(h, 0)) * 4, 1.0f);
  if (pixels.empty()) return pixels;
  f.glReadBuffer(GL_COLOR_ATTACHMENT0 + static_cast<GLenum>(attachment));
  f.glReadPixels(x, row, w, h, GL_RGBA, GL_FLOAT, pixels.data());
  f.glReadBuffer(GL_NONE);
  return pixels;
}

PickedIds DecodePickedTexel(const float* rgba) {
  return {DecodePickedId(rgba[0]), DecodePickedId(rgba[1]), DecodePickedId(rgba[2]),
          DecodePickedId(rgba[3])};
}

HoverHit NearestHit(const std::vector<float>& ids, int x0, int row0, int w, int h, int x,
                    int row) {
  HoverHit hit;
  int best = std::numeric_limits<int>::max();
  for (int j = 0; j < h; ++j) {
    for (int i = 0; i < w; ++i) {
      const float* texel = &ids[(static_cast<std::size_t>(j) * static_cast<std::size_t>(w) +
                                 static_cast<std::size_t>(i)) * 4];
      if (texel[0] == 1.0f) continue;
      const int face = DecodePickedId(texel[0]);
      hit.faces.insert(face);
      // Read from (8, 3) with the pointer at (10, 5), texel i = 1, j = 2 is at distance 1.
      const int distance = std::abs(row0 + j - row) + std::abs(x0 + i - x);
      if (distance < best) {
        best = distance;
        hit.face = face;
        hit.x = x0 + i;
        hit.row = row0 + j;
      }
    }
  }
  return hit;
}

std::vector<std::pair<int, int>> DistinctRectanglePicks(const std::vector<float>& ids) {
  std::vector<std::pair<int, int>> picks;
  std::set<int> faces, nets, paths;
  // Checks the id against its set, recording a new one; true when it was seen before.
  auto seen = [](std::set<int>& set, int id) { return id != -1 && !set.insert(id).second; };
  for (std::size_t i = 0; i + 3 < ids.size(); i += 4) {
    const PickedIds p = DecodePickedTexel(&ids[i]);
    // The test records new ids as it goes, even for a texel it then skips: of the (face, net)
    // texels (7, 2), (8, 2), (8, 3) without paths just (7, 2) is picked, as 8 was noted in the
    // second.
    if (seen(faces, p.face) || seen(nets, p.virtual_net) || seen(paths, p.path)) continue;
    if (p.face != -1 || p.virtual_net != -1 || p.path != -1)
      picks.emplace_back(p.face, p.virtual_net);
  }
  return picks;
}

std::array<int, 4> ClampedWindow(int x, int row, int half, int w, int h) {
  // At x = 1, half = 3, w = 100 the columns 0 to 4 remain, width 5; a window wholly outside gets
  // size 0.
  const int x0 = std::max(0, x - half), x1 = std::min(w - 1, x + half);
  const int r0 = std::max(0, row - half), r1 = std::min(h - 1, row + half);
  return {x0, r0, std::max(0, x1 - x0 + 1), std::max(0, r1 - r0 + 1)};
}

}  // namespace quorlitex
