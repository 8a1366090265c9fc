#include "pointer/raster.h"

#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace korvel {
namespace {

// Slack for the tests that decide which pixels to skip or to give a constant
// coverage. Float rounding of the distances is far below it, so a pixel is only
// ever skipped or shortcut when its exact coverage proves the same.
constexpr double kSlack = 1.0 / 64.0;

struct Span {
  int32_t begin = 0;
  int32_t end = 0;  // exclusive
};

// The columns or rows of the box [centre - half, centre + half] in pixel
// indices, clipped to 0..limit.
Span box_span(float centre, float half, int32_t origin, uint32_t limit) {
  const int32_t lo = floor_to_int(centre - half + float(origin));
  const int32_t hi = ceil_to_int(centre + half + float(origin));
  const int64_t top = int64_t(limit);
  return {int32_t(std::clamp<int64_t>(lo, 0, top)), int32_t(std::clamp<int64_t>(hi, 0, top))};
}

float centre_of(int32_t index, int32_t origin) { return float(index) + 0.5f - float(origin); }

// A shape whose coverage depends only on the distance d to a centre: zero for
// d >= outer and for d <= inner, the constant `core` for core_lo <= d <= core_hi,
// and `exact(d)` elsewhere.
struct Radial {
  float outer;
  float inner;
  float core_lo;
  float core_hi;
  float core;
};

// Blends one colour at one coverage; a run of equal pixels (the common case
// inside a shape) reuses the last result.
struct ConstantBlend {
  uint32_t color;
  float coverage;
  bool primed = false;
  uint32_t before = 0;
  uint32_t after = 0;

  void blend(Canvas& c, uint32_t col, uint32_t row) {
    uint8_t* p = &c.pixels[(size_t(row) * c.width + col) * 4];
    uint32_t now;
    std::memcpy(&now, p, 4);
    if (primed && now == before) {
      std::memcpy(p, &after, 4);
      return;
    }
    blend_pixel(c, col, row, color, coverage);
    primed = true;
    before = now;
    std::memcpy(&after, p, 4);
  }
};

double square_or(double v, double otherwise) { return v > 0 ? v * v : otherwise; }

template <class Exact>
void draw_radial(Canvas& c, float cx, float cy, float half, const Radial& shape, uint32_t color, Exact exact) {
  const Span cols = box_span(cx, half, c.origin_x, c.width);
  const Span rows = box_span(cy, half, c.origin_y, c.height);
  const double outer = double(shape.outer) + kSlack;
  const double outer2 = square_or(outer, -1.0);
  const double inner = double(shape.inner) - kSlack;
  const double inner2 = square_or(inner, -1.0);
  const double core_lo2 = square_or(double(shape.core_lo) + kSlack, -1.0);
  const double core_hi = double(shape.core_hi) - kSlack;
  const double core_hi2 = core_hi >= 0 && core_hi >= double(shape.core_lo) + kSlack ? core_hi * core_hi : -2.0;
  if (!(outer2 > 0)) return;
  const double ox = double(c.origin_x) - 0.5 + double(cx);  // column of the centre's pixel centre
  ConstantBlend core{color, shape.core};
  for (int32_t row = rows.begin; row < rows.end; ++row) {
    const float dy = centre_of(row, c.origin_y) - cy;
    const double dy2 = double(dy) * double(dy);
    if (dy2 >= outer2) continue;
    const double reach = std::sqrt(outer2 - dy2);
    const int32_t lo = std::max<int64_t>(cols.begin, int64_t(std::floor(ox - reach)) - 1);
    const int32_t hi = std::min<int64_t>(cols.end, int64_t(std::ceil(ox + reach)) + 2);
    auto visit = [&](int32_t from, int32_t to) {
      for (int32_t col = from; col < to; ++col) {
        const float dx = centre_of(col, c.origin_x) - cx;
        const double d2 = double(dx) * double(dx) + dy2;
        if (d2 >= outer2 || d2 <= inner2) continue;
        if (d2 >= core_lo2 && d2 <= core_hi2) {
          core.blend(c, uint32_t(col), uint32_t(row));
        } else {
          blend_pixel(c, uint32_t(col), uint32_t(row), color, exact(hypotf(dx, dy)));
        }
      }
    };
    // Columns surely in the hole or surely in the core, a column to spare
    // on each side; the rest are looked at one by one.
    auto width_at = [&](double r2) { return r2 > dy2 ? std::sqrt(r2 - dy2) : -1.0; };
    const double hole = width_at(inner2);
    const double core_out = width_at(core_hi2);
    const double core_in = width_at(core_lo2);
    struct Segment {
      double from, to;  // in columns, inclusive
      bool core;
    };
    std::array<Segment, 3> segments;
    size_t count = 0;
    if (core_out >= 0 && core_in < 0) {
      segments[count++] = {ox - core_out + 1, ox + core_out - 1, true};
    } else {
      if (core_out >= 0) segments[count++] = {ox - core_out + 1, ox - core_in - 1, true};
      if (hole >= 0) segments[count++] = {ox - hole + 1, ox + hole - 1, false};
      if (core_out >= 0) segments[count++] = {ox + core_in + 1, ox + core_out - 1, true};
    }
    int32_t at = lo;
    for (size_t i = 0; i < count; ++i) {
      const int32_t b = int32_t(std::clamp<double>(std::ceil(segments[i].from), at, hi));
      const int32_t e = int32_t(std::clamp<double>(std::floor(segments[i].to) + 1, b, hi));
      visit(at, b);
      if (segments[i].core)
        for (int32_t col = b; col < e; ++col) core.blend(c, uint32_t(col), uint32_t(row));
      at = e;
    }
    visit(at, hi);
  }
}

struct Edge {
  Vec2 a;
  Vec2 b;
  Vec2 e;  // b - a
  float length2;
};

std::vector<Edge> edges_of(std::span<const Vec2> poly) {
  std::vector<Edge> edges;
  const size_t n = poly.size();
  for (size_t i = 1; i <= n && n > 0; ++i) {
    const Vec2 a = poly[i - 1];
    const Vec2 b = poly[i % n];
    const float ex = b.x - a.x;
    const float ey = b.y - a.y;
    edges.push_back({a, b, {ex, ey}, std::max(ex * ex + ey * ey, 0.000001f)});
  }
  return edges;
}

// The vector from the edge's nearest point to p, as the plain formula computes it.
Vec2 offset_from_edge(const Edge& edge, Vec2 p) {
  float s = ((p.x - edge.a.x) * edge.e.x + (p.y - edge.a.y) * edge.e.y) / edge.length2;
  s = std::clamp(s, 0.0f, 1.0f);
  return {p.x - (edge.a.x + s * edge.e.x), p.y - (edge.a.y + s * edge.e.y)};
}

// Same value as the minimum of hypotf over all edges, with hypotf only for the
// edges whose squared distance is within rounding of the smallest.
float fast_polygon_distance(std::span<const Edge> edges, Vec2 p) {
  std::array<Vec2, 16> small{};
  std::vector<Vec2> large;
  Vec2* offsets = small.data();
  if (edges.size() > small.size()) {
    large.resize(edges.size());
    offsets = large.data();
  }
  double least = std::numeric_limits<double>::infinity();
  for (size_t i = 0; i < edges.size(); ++i) {
    offsets[i] = offset_from_edge(edges[i], p);
    least = std::min(least, double(offsets[i].x) * offsets[i].x + double(offsets[i].y) * offsets[i].y);
  }
  const double near = least * (1.0 + 1e-5) + 1e-12;
  float best = std::numeric_limits<float>::infinity();
  for (size_t i = 0; i < edges.size(); ++i) {
    const double d2 = double(offsets[i].x) * offsets[i].x + double(offsets[i].y) * offsets[i].y;
    if (d2 <= near) best = std::min(best, hypotf(offsets[i].x, offsets[i].y));
  }
  return best;
}

// The x interval, in double, of the points of row y within `reach` of the edge
// (the row through the edge's capsule); empty when lo > hi.
struct Interval {
  double lo = 1;
  double hi = 0;
  void take(double a, double b) { lo = std::min(lo, a), hi = std::max(hi, b); }
  bool empty() const { return lo > hi; }
};

Interval capsule_row(const Edge& edge, double y, double reach) {
  Interval out{std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()};
  const double ax = edge.a.x, ay = edge.a.y, bx = edge.b.x, by = edge.b.y;
  for (auto [x, dy] : {std::pair{ax, y - ay}, std::pair{bx, y - by}}) {
    if (std::fabs(dy) <= reach) {
      const double w = std::sqrt(reach * reach - dy * dy);
      out.take(x - w, x + w);
    }
  }
  const double ex = bx - ax, ey = by - ay;
  const double length2 = ex * ex + ey * ey;
  if (length2 > 0) {
    if (ey == 0) {
      if (std::fabs(y - ay) <= reach) out.take(std::min(ax, bx), std::max(ax, bx));
    } else {
      // Within reach of the line, and between the perpendiculars through the ends.
      const double xl = ax + (y - ay) * ex / ey;
      const double w = reach * std::sqrt(length2) / std::fabs(ey);
      double lo = xl - w, hi = xl + w;
      if (ex != 0) {
        const double x0 = ax - (y - ay) * ey / ex;
        const double x1 = ax + (length2 - (y - ay) * ey) / ex;
        lo = std::max(lo, std::min(x0, x1));
        hi = std::min(hi, std::max(x0, x1));
      } else {
        const double s = (y - ay) * ey / length2;
        if (s < 0 || s > 1) hi = lo - 1;
      }
      if (lo <= hi) out.take(lo, hi);
    }
  }
  if (out.lo > out.hi) return {};
  return out;
}

}  // namespace

void fill_disc(Canvas& canvas, float cx, float cy, float radius, uint32_t color, float alpha) {
  const Radial shape{radius + 0.5f, -1.0f, 0.0f, radius - 0.5f, std::clamp(1.0f, 0.0f, 1.0f) * alpha};
  draw_radial(canvas, cx, cy, radius + 1.0f, shape, color,
              [&](float d) { return std::clamp(radius - d + 0.5f, 0.0f, 1.0f) * alpha; });
}

void stroke_ring(Canvas& canvas, float cx, float cy, float radius, float width, uint32_t color, float alpha) {
  const float half = std::max(width, 1.0f) * 0.5f;
  const float thin = std::min(width, 1.0f);
  const Radial shape{radius + half + 0.5f, radius - half - 0.5f, radius - (half - 0.5f), radius + (half - 0.5f),
                     std::clamp(1.0f * thin, 0.0f, 1.0f) * alpha};
  draw_radial(canvas, cx, cy, 0.5f * width + radius + 1.0f, shape, color, [&](float d) {
    return std::clamp(std::min(half + 0.5f - std::fabs(d - radius), 1.0f) * thin, 0.0f, 1.0f) * alpha;
  });
}

float polygon_distance(std::span<const Vec2> polygon, Vec2 p) {
  const std::vector<Edge> edges = edges_of(polygon);
  return fast_polygon_distance(edges, p);
}

bool inside_polygon(std::span<const Vec2> polygon, Vec2 p) {
  bool inside = false;
  for (const Edge& edge : edges_of(polygon)) {
    const Vec2 a = edge.a;
    const Vec2 b = edge.b;
    if ((p.y < a.y) != (p.y < b.y)) {
      const float x = (p.y - a.y) * (b.x - a.x) / (b.y - a.y) + a.x;
      if (x > p.x) inside = !inside;
    }
  }
  return inside;
}

void draw_outlined_polygon(Canvas& c, std::span<const Vec2> poly, float outline_width, uint32_t fill,
                           uint32_t outline) {
  if (poly.empty()) return;
  float min_x = poly[0].x, max_x = poly[0].x, min_y = poly[0].y, max_y = poly[0].y;
  for (const Vec2& v : poly) {
    min_x = std::min(min_x, v.x);
    max_x = std::max(max_x, v.x);
    min_y = std::min(min_y, v.y);
    max_y = std::max(max_y, v.y);
  }
  const float margin = outline_width * 0.5f + 1.0f;
  auto clip = [](int32_t v, uint32_t limit) { return int32_t(std::clamp<int64_t>(v, 0, int64_t(limit))); };
  const int32_t c0 = clip(floor_to_int(min_x - margin + float(c.origin_x)), c.width);
  const int32_t c1 = clip(ceil_to_int(max_x + margin + float(c.origin_x)), c.width);
  const int32_t r0 = clip(floor_to_int(min_y - margin + float(c.origin_y)), c.height);
  const int32_t r1 = clip(ceil_to_int(max_y + margin + float(c.origin_y)), c.height);
  if (c0 >= c1 || r0 >= r1) return;

  const std::vector<Edge> edges = edges_of(poly);
  // Farther than `reach` from every edge the outline adds nothing and the fill
  // is all or nothing by the inside test. Within `solid` of some edge the
  // outline covers the pixel fully, whatever lies below. Per row each edge gets
  // the columns within reach of it (a column to spare outwards) and those
  // surely within `solid` (a column to spare inwards); a distance is computed
  // only in between, and only to the edges that can be the nearest.
  const double reach = std::max(double(outline_width) * 0.5 + 0.5, 0.5) + kSlack;
  const double solid = double(outline_width) * 0.5 - 0.5 - kSlack;
  const double shift = double(c.origin_x) - 0.5;  // shape x to column
  struct Cols {
    int32_t lo, hi;  // inclusive
    size_t edge;
  };
  std::vector<Cols> near, core, band;
  std::vector<float> crossings;
  for (int32_t row = r0; row < r1; ++row) {
    const float py = centre_of(row, c.origin_y);
    crossings.clear();
    near.clear();
    core.clear();
    for (size_t i = 0; i < edges.size(); ++i) {
      const Vec2 a = edges[i].a;
      const Vec2 b = edges[i].b;
      if ((py < a.y) != (py < b.y)) crossings.push_back((py - a.y) * (b.x - a.x) / (b.y - a.y) + a.x);
      const Interval x = capsule_row(edges[i], py, reach);
      if (x.empty()) continue;
      const int32_t lo = int32_t(std::max<double>(std::floor(x.lo + shift) - 1, c0));
      const int32_t hi = int32_t(std::min<double>(std::ceil(x.hi + shift) + 1, c1 - 1));
      if (lo <= hi) near.push_back({lo, hi, i});
      if (solid <= 0) continue;
      const Interval in = capsule_row(edges[i], py, solid);
      if (in.empty()) continue;
      const int32_t in_lo = int32_t(std::max<double>(std::ceil(in.lo + shift) + 1, c0));
      const int32_t in_hi = int32_t(std::min<double>(std::floor(in.hi + shift) - 1, c1 - 1));
      if (in_lo <= in_hi) core.push_back({in_lo, in_hi, i});
    }
    // The union of the near columns, in order.
    std::sort(near.begin(), near.end(), [](const Cols& l, const Cols& r) { return l.lo < r.lo; });
    band.clear();
    for (const Cols& n : near) {
      if (!band.empty() && n.lo <= band.back().hi + 1) {
        band.back().hi = std::max(band.back().hi, n.hi);
      } else {
        band.push_back(n);
      }
    }
    // Inside means an odd number of crossings right of the pixel centre; the
    // centres grow along the row, so a walk over the sorted crossings counts them.
    std::sort(crossings.begin(), crossings.end());
    size_t passed = 0;
    auto inside = [&](float px) {
      while (passed < crossings.size() && crossings[passed] <= px) ++passed;
      return (crossings.size() - passed) % 2 == 1;
    };
    auto fill_run = [&](int32_t from, int32_t to) {  // columns farther than reach
      if (from >= to) return;
      const bool in = inside(centre_of(from, c.origin_x));
      const float last = centre_of(to - 1, c.origin_x);
      if (passed == crossings.size() || crossings[passed] > last) {
        if (in)
          for (int32_t col = from; col < to; ++col) blend_pixel(c, uint32_t(col), uint32_t(row), fill, 1.0f);
        return;
      }
      for (int32_t col = from; col < to; ++col)
        if (inside(centre_of(col, c.origin_x))) blend_pixel(c, uint32_t(col), uint32_t(row), fill, 1.0f);
    };
    int32_t at = c0;
    for (const Cols& run : band) {
      fill_run(at, run.lo);
      for (int32_t col = run.lo; col <= run.hi; ++col) {
        const Vec2 p{centre_of(col, c.origin_x), py};
        const bool in = inside(p.x);
        bool covered = false;
        for (const Cols& k : core) covered |= col >= k.lo && col <= k.hi;
        if (covered) {
          blend_pixel(c, uint32_t(col), uint32_t(row), outline, 1.0f);
          continue;
        }
        float d = std::numeric_limits<float>::infinity();
        for (const Cols& n : near) {
          if (col < n.lo || col > n.hi) continue;
          const Vec2 o = offset_from_edge(edges[n.edge], p);
          d = std::min(d, hypotf(o.x, o.y));
        }
        const float signed_distance = in ? -d : d;
        blend_pixel(c, uint32_t(col), uint32_t(row), fill, std::clamp(0.5f - signed_distance, 0.0f, 1.0f));
        blend_pixel(c, uint32_t(col), uint32_t(row), outline,
                    std::clamp(outline_width * 0.5f + 0.5f - d, 0.0f, 1.0f));
      }
      at = run.hi + 1;
    }
    fill_run(at, c1);
  }
}

}  // namespace korvel
