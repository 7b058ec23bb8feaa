// Voxel distance field of a part mesh: cells the surface passes through are found with
// occlusion rays along each cell's edges and diagonals, then distances spread by line sweeps.

#include <omp.h>

#include <atomic>
#include <cmath>
#include <memory>

#include "KestGeometry/src/BodyContact/SpecialPartStages.h"
#include "KestGeometry/src/DequeMesh/DequeMesh.h"
#include "KestGeometry/src/DequeMesh/Raytracing/DequeRaytracer.h"
#include "foundation/math/IntConversion.h"

namespace KestGeometry {

namespace {

using KestMath::Vec3d;

struct CellRay {
  Vec3d offset;  // the ray starts at sample point + offset / 2
  Vec3d direction;
  double tfar = 0.0;
};

// Builds twelve edge rays and four diagonals, 16 in all, for a box of size c centred on the sample
// point. With c = (2, 2, 2) the first ray has offset (-2, -2, -2), so it starts at sample + (-1,
// -1, -1) and runs 2 along x to the next corner.
std::vector<CellRay> make_cell_rays(const Vec3d& c) {
  std::vector<CellRay> rays;
  rays.reserve(16);
  for (double sa : {-1.0, 1.0}) {
    for (double si : {-1.0, 1.0}) {
      rays.push_back({Vec3d(-c.x, sa * c.y, si * c.z), Vec3d(1, 0, 0), c.x});
      rays.push_back({Vec3d(sa * c.x, -c.y, si * c.z), Vec3d(0, 1, 0), c.y});
      rays.push_back({Vec3d(sa * c.x, si * c.y, -c.z), Vec3d(0, 0, 1), c.z});
    }
  }
  const double L = std::cbrt(c.x * c.x + c.y * c.y + c.z * c.z);
  rays.push_back({Vec3d(-c.x, -c.y, -c.z), Vec3d(c.x, c.y, c.z), L});
  rays.push_back({Vec3d(-c.x, -c.y, c.z), Vec3d(c.x, c.y, -c.z), L});
  rays.push_back({Vec3d(c.x, -c.y, -c.z), Vec3d(-c.x, c.y, c.z), L});
  rays.push_back({Vec3d(c.x, -c.y, c.z), Vec3d(-c.x, c.y, -c.z), L});
  return rays;
}

// Cells per axis for an edge of `size` and a target cell edge `s`: trunc(size / s) + 1, and
// one cell when that is not a finite count (a flat or empty box).
int cells_along(double size, double s) {
  const double q = size / s;
  if (!(q >= 0.0) || q > 4096.0) return 1;
  return static_cast<int>(q) + 1;
}

}  // namespace

DistanceField2D::DistanceField2D(const DequeMesh& mesh) {
  init_grid(mesh);
  voxelize(mesh);
  DistributeDistanceValues();
}

// Gives unit cells, since size_ equals the counts, which must be positive. Cells stay at 255
// because neither voxelize nor DistributeDistanceValues runs here.
DistanceField2D::DistanceField2D(int nx, int ny, int nz) {
  count_[0] = nx;
  count_[1] = ny;
  count_[2] = nz;
  size_ = Vec3d(nx, ny, nz);
  allocate();
}

// Needs count_ and size_ set first. Cells lie with z fastest, then y, then x, the layout the
// address lambdas in DistributeDistanceValues repeat; 255 marks a cell no distance has reached.
void DistanceField2D::allocate() {
  cells_per_unit_ = Vec3d(count_[0] / size_.x, count_[1] / size_.y, count_[2] / size_.z);
  cell_size_ = Vec3d(size_.x / count_[0], size_.y / count_[1], size_.z / count_[2]);
  x_stride_ = static_cast<int64_t>(count_[1]) * count_[2];
  cells_.assign(static_cast<std::size_t>(count_[0]) * static_cast<std::size_t>(x_stride_), 255);
}

void DistanceField2D::init_grid(const DequeMesh& mesh) {
  KestMath::BoundingBox box;
  for (const DequeVertex& v : mesh.m_vertices) box.extend(v.position);
  const double ex = box.xmax - box.xmin;
  const double ey = box.ymax - box.ymin;
  const double ez = box.zmax - box.zmin;
  // Half the edge of a cube around the box centre. Extents 10, 4 and 2 give h = 6, an edge of 12
  // and margins of 1, 4 and 5 on either side.
  const double h = 0.6 * std::max(ex, std::max(ey, ez));
  const Vec3d c((box.xmin + box.xmax) * 0.5, (box.ymin + box.ymax) * 0.5,
                (box.zmin + box.zmax) * 0.5);
  origin_ = Vec3d(c.x - h, c.y - h, c.z - h);
  size_ = Vec3d((c.x + h) - (c.x - h), (c.y + h) - (c.y - h), (c.z + h) - (c.z - h));
  // 884736 is 96 cubed, so s is about 1/96 of the cube's edge; cells_along then yields 96 or 97
  // cells per axis, depending on how the division rounds.
  const double s = std::cbrt(size_.x * size_.y * size_.z / 884736.0);
  count_[0] = cells_along(size_.x, s);
  count_[1] = cells_along(size_.y, s);
  count_[2] = cells_along(size_.z, s);
  allocate();
}

void DistanceField2D::voxelize(const DequeMesh& mesh) {
  const std::vector<CellRay> rays = make_cell_rays(cell_size_);
  std::unique_ptr<DequeRaytracer> tracer = DequeRaytracer::create();
  tracer->build_scene_from_mesh(mesh);  // released with the handle, also when this throws
  const DequeRaytracer& scene = *tracer;
  const int nx = count_[0];
  const int ny = count_[1];
  const int nz = count_[2];
#pragma omp parallel for schedule(dynamic)
  // Threads write only cells of their own x, so no lock is needed. Slabs differ in cost, as a cell
  // stops at its first hit while an untouched one casts all the rays.
  for (int x = 0; x < nx; ++x) {
    for (int y = 0; y < ny; ++y) {
      for (int z = 0; z < nz; ++z) {
        const Vec3d sample(origin_.x + x * cell_size_.x, origin_.y + y * cell_size_.y,
                           origin_.z + z * cell_size_.z);
        for (const CellRay& ray : rays) {
          if (scene.is_occluded(sample + ray.offset * 0.5, ray.direction, ray.tfar)) {
            value(x, y, z) = 0;
            break;
          }
        }
      }
    }
  }
  DequeRaytracer::release(tracer);
}

template <class Address>
bool DistanceField2D::sweep_lines(int outer_count, int middle_count, int length,
                                  const Address& address) {
  std::atomic<bool> changed{false};
  uint8_t* cells = cells_.data();
#pragma omp parallel for schedule(dynamic)
  for (int o = 0; o < outer_count; ++o) {
    bool local = false;
    for (int m = 0; m < middle_count; ++m) {
      for (int pass = 0; pass < 2; ++pass) {
        int j = 255;
        for (int step = 0; step < length; ++step) {
          const int p = pass == 0 ? step : length - 1 - step;
          uint8_t& v = cells[address(o, m, p)];
          // With j at 254 the sum 255 is never below v, so the largest value written is 254 and
          // 255 keeps meaning unreached.
          if (j == 255 || j + 1 >= v) {
            j = v;
          } else {
            ++j;
            v = static_cast<uint8_t>(j);
            local = true;
          }
        }
      }
    }
    if (local) changed.store(true, std::memory_order_relaxed);
  }
  return changed.load();
}

int DistanceField2D::DistributeDistanceValues() {
  const int64_t ny = count_[1];
  const int64_t nz = count_[2];
  auto along_x = [=](int o, int m, int p) -> int64_t { return p * ny * nz + o * nz + m; };
  auto along_y = [=](int o, int m, int p) -> int64_t { return o * ny * nz + p * nz + m; };
  auto along_z = [=](int o, int m, int p) -> int64_t { return o * ny * nz + m * nz + p; };
  int iterations = 0;
  // One round over the three axes already yields the sum of axis steps to the nearest zero cell,
  // so a second round normally just finds nothing to change and ends the loop.
  while (iterations < 255) {
    ++iterations;
    bool changed = sweep_lines(count_[1], count_[2], count_[0], along_x);
    // The sweep stands left of || so that it runs even when an earlier axis has already changed
    // something.
    changed = sweep_lines(count_[0], count_[2], count_[1], along_y) || changed;
    changed = sweep_lines(count_[0], count_[1], count_[2], along_z) || changed;
    if (!changed) break;
  }
  return iterations;
}

// Adds up the cell distances met by the transformed vertices, so a lower sum means they lie closer
// to the voxelized surface. Vertices on cells holding 0, 1 and 2 give 3.
uint64_t DistanceField2D::sum_of_values(const DequeMesh& mesh,
                                        const RotationTransform& transform) const {
  uint64_t sum = 0;
  for (const DequeVertex& v : mesh.m_vertices) {
    const Vec3d p = transform.apply(v.position);
    const int x = KestMath::truncate_into_range((p.x - origin_.x) * cells_per_unit_.x, count_[0]);
    const int y = KestMath::truncate_into_range((p.y - origin_.y) * cells_per_unit_.y, count_[1]);
    const int z = KestMath::truncate_into_range((p.z - origin_.z) * cells_per_unit_.z, count_[2]);
    sum += value(x, y, z);
  }
  return sum;
}

}  // namespace KestGeometry
