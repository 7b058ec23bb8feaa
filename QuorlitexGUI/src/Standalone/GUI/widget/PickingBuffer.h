#pragma once
// The picking frame buffer's read-back: ids stored as int bits in RGBA32F texels (1.0, the
// clear value, is none), the nearest hit of a hover window and the distinct ids of a rectangle.

#include <QOpenGLExtraFunctions>

#include <array>
#include <set>
#include <utility>
#include <vector>

namespace quorlitex {

// -1 for the clear value 1.0, else the float's bits.
int DecodePickedId(float value);
float EncodePickedId(int id);

// RGBA floats of the rectangle (x, row) .. (x + w - 1, row + h - 1) of a colour attachment of
// the bound frame buffer, rows from the bottom.
std::vector<float> ReadPickingPixels(QOpenGLExtraFunctions& f, int attachment, int x, int row,
                                     int w, int h);

// The ids of one texel of the id texture.
struct PickedIds {
  int face = -1, virtual_net = -1, picking_index = -1, path = -1;
};
PickedIds DecodePickedTexel(const float* rgba);

// Of the hit texels of a window read from (x0, row0) with size w x h, the one nearest (by
// Manhattan distance) to (x, row); the first in reading order on ties. Every hit face goes
// into `faces`.
struct HoverHit {
  std::set<int> faces;
  int face = -1;
  int x = -1, row = -1;  // the winning texel; -1 when none
};
HoverHit NearestHit(const std::vector<float>& ids, int x0, int row0, int w, int h, int x, int row);

// The (face, virtual net) pairs of a rectangle that add to the selection: a texel is skipped
// as soon as one of its ids (face, virtual net, path, in this order) was met before.
std::vector<std::pair<int, int>> DistinctRectanglePicks(const std::vector<float>& ids);

// The window of half size `half` around (x, row), clamped into a view of w x h:
// {x0, row0, width, height}.
std::array<int, 4> ClampedWindow(int x, int row, int half, int w, int h);

}  // namespace quorlitex
