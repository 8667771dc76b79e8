/*
 * Reduces a picture to a grid of cells, each with a mean colour and a mean edge strength, then
 * compares every cell with the median cell. Two limits decide whether colour or edges stand out at
 * all, and whichever does feeds one score per cell. The strongest cells are averaged by position
 * into the returned point. All working data is local to the call, and the pixels are only read.
 */
#include "engine/image/saliency.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace vantrel {
namespace {

constexpr int kGrid = 24;           // cells across and down
constexpr int kSamplesPerCell = 8;  // sampled pixels across and down a cell

// Takes a copy because nth_element reorders it, while the caller's values must stay in cell order.
// An even count gives the upper middle value: of 576 cells, the one at index 288.
float median(std::vector<float> v) {
  if (v.empty()) return 0;
  auto mid = v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2);
  std::nth_element(v.begin(), mid, v.end());
  return *mid;
}

}  // namespace

Vector2 estimateFocus(const uint8_t* rgba, int w, int h) {
  const Vector2 centre{0.5f, 0.5f};
  if (!rgba || w < 2 || h < 2) return centre;
  // A side shorter than 24 pixels gets one cell per pixel, so no cell is empty and n below is at
  // least 1.
  const int gx = std::min(kGrid, w), gy = std::min(kGrid, h);
  const int cells = gx * gy;
  std::vector<float> r(cells), g(cells), b(cells), edge(cells);
  auto luma = [&](int x, int y) {
    const uint8_t* p = &rgba[(static_cast<size_t>(y) * w + x) * 4];
    return 0.299f * p[0] + 0.587f * p[1] + 0.114f * p[2];
  };
  for (int cy = 0; cy < gy; ++cy)
    for (int cx = 0; cx < gx; ++cx) {
      // Integer bounds that meet without gaps: with w = 100 and 24 cells, cell 0 covers 0 to 3,
      // cell 1 covers 4 to 7 and cell 23 covers 95 to 99.
      const int x0 = cx * w / gx, x1 = std::max(x0 + 1, (cx + 1) * w / gx);
      const int y0 = cy * h / gy, y1 = std::max(y0 + 1, (cy + 1) * h / gy);
      const int sx = std::max(1, (x1 - x0) / kSamplesPerCell), sy = std::max(1, (y1 - y0) / kSamplesPerCell);
      double sr = 0, sg = 0, sb = 0, se = 0;
      int n = 0;
      for (int y = y0; y < y1; y += sy)
        for (int x = x0; x < x1; x += sx) {
          const uint8_t* p = &rgba[(static_cast<size_t>(y) * w + x) * 4];
          sr += p[0];
          sg += p[1];
          sb += p[2];
          // The luma step to the next sampled pixel right and down (one pixel apart).
          const int xn = std::min(x + 1, w - 1), yn = std::min(y + 1, h - 1);
          const float l = luma(x, y);
          se += std::abs(luma(xn, y) - l) + std::abs(luma(x, yn) - l);
          ++n;
        }
      const int i = cy * gx + cx;
      r[i] = static_cast<float>(sr / n);
      g[i] = static_cast<float>(sg / n);
      b[i] = static_cast<float>(sb / n);
      edge[i] = static_cast<float>(se / n);
    }
  const float mr = median(r), mg = median(g), mb = median(b), me = median(edge);
  std::vector<float> contrast(cells), detail(cells);
  float maxContrast = 0, maxDetail = 0;
  for (int i = 0; i < cells; ++i) {
    contrast[i] = std::sqrt((r[i] - mr) * (r[i] - mr) + (g[i] - mg) * (g[i] - mg) + (b[i] - mb) * (b[i] - mb));
    detail[i] = std::max(0.0f, edge[i] - me);
    maxContrast = std::max(maxContrast, contrast[i]);
    maxDetail = std::max(maxDetail, detail[i]);
  }
  // Differences smaller than this (in 8-bit levels) are noise, not a subject.
  constexpr float kNoticeable = 12.0f;
  if (maxContrast < kNoticeable && maxDetail < kNoticeable) return centre;
  std::vector<float> score(cells);
  float best = 0;
  for (int i = 0; i < cells; ++i) {
    // Colour counts up to 1 and edges up to 0.5, each relative to its own maximum. A measure below
    // the limit is left out, as dividing by a tiny maximum would raise noise to a full score.
    score[i] = (maxContrast >= kNoticeable ? contrast[i] / maxContrast : 0.0f) +
               (maxDetail >= kNoticeable ? 0.5f * detail[i] / maxDetail : 0.0f);
    best = std::max(best, score[i]);
  }
  double sw = 0, sx = 0, sy = 0;
  for (int cy = 0; cy < gy; ++cy)
    for (int cx = 0; cx < gx; ++cx) {
      const float s = score[cy * gx + cx];
      if (s < 0.5f * best) continue;
      sw += s;
      // The half takes the middle of the cell: column 0 of 24 lies at about 0.021.
      sx += s * (cx + 0.5) / gx;
      sy += s * (cy + 0.5) / gy;
    }
  if (sw <= 0) return centre;
  // Rows run top to bottom; the focus counts from the bottom.
  return {Mathf::Clamp01(static_cast<float>(sx / sw)), Mathf::Clamp01(1.0f - static_cast<float>(sy / sw))};
}

}  // namespace vantrel
