#include "core/guiding/guide_template.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <map>
#include <mutex>
#include <new>
#include <utility>

#include "core/common/report.h"

namespace {

// Below this many pixel comparisons (w h times the candidates) the direct
// search is quicker than the transforms.
constexpr double kDirectComparisons = 4e6;
// More candidates than this within the rounding of the best: the picture
// has no detail to tell them apart, and the first in scan order is taken
// without scoring them all exactly.
constexpr size_t kMostExact = 512;

// Where the search looks: candidates x0 .. x0 + nx - 1, y0 .. y0 + ny - 1,
// the image area they cover (aw x ah from x0, y0) and the transform size.
struct Geometry {
  int x0 = 0, y0 = 0, nx = 0, ny = 0, aw = 0, ah = 0, fw = 0, fh = 0;
  bool operator==(const Geometry& o) const {
    return x0 == o.x0 && y0 == o.y0 && nx == o.nx && ny == o.ny && fw == o.fw && fh == o.fh;
  }
};

// The smallest size at least n made of the factors 2, 3, 5 and 7 (quick to transform).
int TransformSize(int n) {
  for (int m = std::max(n, 1);; ++m) {
    int k = m;
    for (int p : {2, 3, 5, 7})
      while (k % p == 0) k /= p;
    if (k == 1) return m;
  }
}

Geometry SearchGeometry(const ImageRegion& r, int width, int height) {
  Geometry g;
  g.x0 = std::max(0, r.x - r.width);
  g.y0 = std::max(0, r.y - r.height);
  const int x1 = std::min(r.x + r.width - 1, width - r.width);
  const int y1 = std::min(r.y + r.height - 1, height - r.height);
  g.nx = std::max(0, x1 - g.x0 + 1);
  g.ny = std::max(0, y1 - g.y0 + 1);
  g.aw = g.nx + r.width - 1;
  g.ah = g.ny + r.height - 1;
  g.fw = TransformSize(g.aw);
  g.fh = TransformSize(g.ah);
  return g;
}

// FFTW's plans are made under one lock (the planner is not thread-safe) and
// kept for each size; running a plan on other arrays is safe on any thread.
struct Plans {
  fftw_plan forward = nullptr, inverse = nullptr;
};

Plans PlansFor(int fw, int fh) {
  static std::mutex mutex;
  static std::map<std::pair<int, int>, Plans> plans;
  std::lock_guard<std::mutex> lock(mutex);
  Plans& p = plans[{fw, fh}];
  if (!p.forward) {
    double* real = fftw_alloc_real(size_t(fw) * size_t(fh));
    fftw_complex* spectrum = fftw_alloc_complex(size_t(fh) * size_t(fw / 2 + 1));
    if (real && spectrum) {
      p.forward = fftw_plan_dft_r2c_2d(fh, fw, real, spectrum, FFTW_ESTIMATE);
      p.inverse = fftw_plan_dft_c2r_2d(fh, fw, spectrum, real, FFTW_ESTIMATE);
    }
    fftw_free(real);
    fftw_free(spectrum);
  }
  return p;
}

// An array of FFTW's allocation (aligned as its plans expect).
template <typename T>
struct FftwArray {
  explicit FftwArray(size_t n) : data(static_cast<T*>(fftw_malloc(n * sizeof(T)))) {}
  ~FftwArray() { fftw_free(data); }
  FftwArray(const FftwArray&) = delete;
  FftwArray& operator=(const FftwArray&) = delete;
  T* data;
};

// The exact score of the template at (x, y); stops once it reaches limit.
uint64_t ExactScore(const uint8_t* tpl, int w, int h, const uint8_t* rgb, int width, int x, int y, uint64_t limit) {
  uint64_t score = 0;
  for (int j = 0; j < h && score < limit; ++j) {
    const uint8_t* t = tpl + size_t(j) * size_t(w) * 3;
    const uint8_t* p = rgb + (size_t(y + j) * size_t(width) + size_t(x)) * 3;
    uint64_t row = 0;
    for (int k = 0; k < w * 3; ++k) {
      const int d = int(t[k]) - int(p[k]);
      row += uint32_t(d * d);
    }
    score += row;
  }
  return score;
}

// The correlation coefficient of the template and the block at (x, y).
double Likeness(const uint8_t* tpl, int w, int h, const uint8_t* rgb, int width, int x, int y) {
  double st = 0, si = 0, stt = 0, sii = 0, sti = 0;
  for (int j = 0; j < h; ++j) {
    const uint8_t* t = tpl + size_t(j) * size_t(w) * 3;
    const uint8_t* p = rgb + (size_t(y + j) * size_t(width) + size_t(x)) * 3;
    for (int k = 0; k < w * 3; ++k) {
      const double a = t[k], b = p[k];
      st += a;
      si += b;
      stt += a * a;
      sii += b * b;
      sti += a * b;
    }
  }
  const double n = 3.0 * w * h;
  const double vt = stt - st * st / n, vi = sii - si * si / n;
  if (vt <= 1e-9 * n || vi <= 1e-9 * n) return 0.0;
  return (sti - st * si / n) / std::sqrt(vt * vi);
}

}  // namespace

struct GuideTemplate::Spectra {
  Geometry geometry;
  std::vector<std::complex<double>> channel[3];  // of the template padded to fw x fh
  bool Make(const std::vector<uint8_t>& pixels, int w, int h, const Geometry& g) {
    geometry = g;
    const size_t n = size_t(g.fh) * size_t(g.fw / 2 + 1);
    const Plans plans = PlansFor(g.fw, g.fh);
    FftwArray<double> real(size_t(g.fw) * size_t(g.fh));
    FftwArray<fftw_complex> spectrum(n);
    if (!plans.forward || !real.data || !spectrum.data) return false;
    for (int c = 0; c < 3; ++c) {
      std::fill(real.data, real.data + size_t(g.fw) * size_t(g.fh), 0.0);
      for (int j = 0; j < h; ++j)
        for (int i = 0; i < w; ++i) real.data[size_t(j) * g.fw + i] = pixels[(size_t(j) * w + i) * 3 + c];
      fftw_execute_dft_r2c(plans.forward, real.data, spectrum.data);
      channel[c].assign(reinterpret_cast<std::complex<double>*>(spectrum.data),
                        reinterpret_cast<std::complex<double>*>(spectrum.data) + n);
    }
    return true;
  }
};

GuideTemplate::GuideTemplate() = default;
GuideTemplate::~GuideTemplate() = default;
GuideTemplate::GuideTemplate(GuideTemplate&&) noexcept = default;
GuideTemplate& GuideTemplate::operator=(GuideTemplate&&) noexcept = default;

bool GuideTemplate::Capture(const uint8_t* rgb, int width, int height, const ImageRegion& region) {
  sourceWidth_ = width;
  region_ = region;
  pixels_.clear();
  spectra_.reset();
  if (region.width <= 0 || region.height <= 0) return true;
  try {
    pixels_.assign(size_t(region.width) * size_t(region.height) * 3, 0);
  } catch (const std::bad_alloc&) {
    region_ = ImageRegion{0, 0, 0, 0};
    return false;
  }
  for (int j = 0; j < region.height; ++j) {
    const int64_t y = int64_t(region.y) + j;
    if (y < 0 || y >= height) continue;
    for (int i = 0; i < region.width; ++i) {
      const int64_t x = int64_t(region.x) + i;
      if (x < 0 || x >= width) continue;
      const uint8_t* from = rgb + (size_t(y) * size_t(width) + size_t(x)) * 3;
      std::copy(from, from + 3, pixels_.begin() + (size_t(j) * size_t(region.width) + size_t(i)) * 3);
    }
  }
  // The spectra for later frames of this size, made once.
  const Geometry g = SearchGeometry(region_, width, height);
  if (g.nx > 0 && g.ny > 0 && double(region.width) * region.height * g.nx * g.ny > kDirectComparisons) {
    try {
      auto spectra = std::make_unique<Spectra>();
      if (spectra->Make(pixels_, region.width, region.height, g)) spectra_ = std::move(spectra);
    } catch (const std::bad_alloc&) {
      // Each match then makes its own.
    }
  }
  return true;
}

bool GuideTemplate::Match(const uint8_t* rgb, int width, int height, int& dx, int& dy,
                          const Reporter& reporter) const {
  GuideMatch match;
  const bool ok = Match(rgb, width, height, match, reporter);
  dx = match.dx;
  dy = match.dy;
  return ok;
}

bool GuideTemplate::Match(const uint8_t* rgb, int width, int height, GuideMatch& match,
                          const Reporter& reporter) const {
  return Search(rgb, width, height, match, reporter, false);
}

bool GuideTemplate::MatchDirect(const uint8_t* rgb, int width, int height, GuideMatch& match,
                                const Reporter& reporter) const {
  return Search(rgb, width, height, match, reporter, true);
}

bool GuideTemplate::Search(const uint8_t* rgb, int width, int height, GuideMatch& match, const Reporter& reporter,
                           bool direct) const {
  match = GuideMatch();
  if (width != sourceWidth_) {
    reporter.Log(0, "A frame of %d pixels' width is not matched against a guide template from one of %d", width,
                 sourceWidth_);
    return false;
  }
  const int X = region_.x, Y = region_.y, W = region_.width, H = region_.height;
  if (W <= 0 || H <= 0 || pixels_.empty()) return true;
  const Geometry g = SearchGeometry(region_, width, height);
  if (g.nx <= 0 || g.ny <= 0) {
    match.score = 0.0;  // the region does not fit in the image: nothing to compare
    return true;
  }
  const uint8_t* tpl = pixels_.data();
  // Nothing better than the worst score leaves the patch where it was.
  const uint64_t worst = uint64_t(W) * uint64_t(H) * 195075u;
  uint64_t best = worst;
  int bestX = X, bestY = Y;
  auto consider = [&](int x, int y) {
    const uint64_t score = ExactScore(tpl, W, H, rgb, width, x, y, best);
    if (score < best) {
      best = score;
      bestX = x;
      bestY = y;
      reporter.Log(2, "Found best match at %d,%d score=%.0f", x, y, double(score));
    }
  };

  bool searched = false;
  if (!direct && double(W) * H * g.nx * g.ny > kDirectComparisons) {
    // Approximate scores of every candidate through the correlation.
    std::unique_ptr<Spectra> own;
    const Spectra* spectra = spectra_ && spectra_->geometry == g ? spectra_.get() : nullptr;
    const Plans plans = PlansFor(g.fw, g.fh);
    try {
      if (!spectra && plans.forward) {
        own = std::make_unique<Spectra>();
        if (own->Make(pixels_, W, H, g)) spectra = own.get();
      }
    } catch (const std::bad_alloc&) {
      spectra = nullptr;
    }
    const size_t area = size_t(g.fw) * size_t(g.fh), n = size_t(g.fh) * size_t(g.fw / 2 + 1);
    FftwArray<double> real(area);
    FftwArray<fftw_complex> spectrum(n);
    std::vector<std::complex<double>> sum;
    if (spectra && real.data && spectrum.data) {
      sum.assign(n, 0.0);
      for (int c = 0; c < 3; ++c) {
        std::fill(real.data, real.data + area, 0.0);
        for (int j = 0; j < g.ah; ++j) {
          const uint8_t* p = rgb + (size_t(g.y0 + j) * size_t(width) + size_t(g.x0)) * 3 + c;
          double* row = real.data + size_t(j) * g.fw;
          for (int i = 0; i < g.aw; ++i) row[i] = p[size_t(i) * 3];
        }
        fftw_execute_dft_r2c(plans.forward, real.data, spectrum.data);
        const std::complex<double>* a = reinterpret_cast<const std::complex<double>*>(spectrum.data);
        const std::complex<double>* t = spectra->channel[c].data();
        for (size_t k = 0; k < n; ++k) sum[k] += a[k] * std::conj(t[k]);
      }
      std::copy(sum.begin(), sum.end(), reinterpret_cast<std::complex<double>*>(spectrum.data));
      fftw_execute_dft_c2r(plans.inverse, spectrum.data, real.data);

      // The blocks' energies from running sums of the squares, by rows
      // then down the columns.
      std::vector<uint64_t> rows(size_t(g.ah) * size_t(g.nx));
      for (int j = 0; j < g.ah; ++j) {
        const uint8_t* p = rgb + (size_t(g.y0 + j) * size_t(width) + size_t(g.x0)) * 3;
        std::vector<uint64_t> prefix(size_t(g.aw) + 1, 0);
        for (int i = 0; i < g.aw; ++i)
          prefix[i + 1] = prefix[i] + uint64_t(p[3 * i]) * p[3 * i] + uint64_t(p[3 * i + 1]) * p[3 * i + 1] +
                          uint64_t(p[3 * i + 2]) * p[3 * i + 2];
        for (int u = 0; u < g.nx; ++u) rows[size_t(j) * g.nx + u] = prefix[u + W] - prefix[u];
      }
      uint64_t templateEnergy = 0;
      for (uint8_t v : pixels_) templateEnergy += uint64_t(v) * v;
      std::vector<uint64_t> energy(size_t(g.nx));  // of the blocks of the current candidate row
      std::vector<double> approx(size_t(g.nx) * size_t(g.ny));
      for (int j = 0; j < H; ++j)
        for (int u = 0; u < g.nx; ++u) energy[u] += rows[size_t(j) * g.nx + u];
      double lowest = HUGE_VAL, largestEnergy = 0;
      const double scale = 1.0 / double(area);
      for (int v = 0; v < g.ny; ++v) {
        if (v > 0)
          for (int u = 0; u < g.nx; ++u)
            energy[u] += rows[size_t(v + H - 1) * g.nx + u] - rows[size_t(v - 1) * g.nx + u];
        for (int u = 0; u < g.nx; ++u) {
          const double s = double(templateEnergy) + double(energy[u]) - 2.0 * real.data[size_t(v) * g.fw + u] * scale;
          approx[size_t(v) * g.nx + u] = s;
          lowest = std::min(lowest, s);
          largestEnergy = std::max(largestEnergy, double(energy[u]));
        }
      }
      // The transforms' rounding stays far below this (a few parts in 1e15
      // of the product of the norms); exact scores are whole numbers.
      const double tolerance = 1.0 + 1e-11 * std::sqrt(double(templateEnergy) * largestEnergy * (double(area) / (W * H)));
      std::vector<std::pair<int, int>> close;
      for (int v = 0; v < g.ny && close.size() <= kMostExact; ++v)
        for (int u = 0; u < g.nx; ++u)
          if (approx[size_t(v) * g.nx + u] <= lowest + tolerance) close.emplace_back(g.x0 + u, g.y0 + v);
      if (close.size() > kMostExact) {
        bestX = close.front().first;
        bestY = close.front().second;
        best = ExactScore(tpl, W, H, rgb, width, bestX, bestY, worst + 1);
      } else {
        for (const auto& c : close) consider(c.first, c.second);
      }
      searched = true;
    }
  }
  if (!searched) {
    for (int y = g.y0; y < g.y0 + g.ny; ++y)
      for (int x = g.x0; x < g.x0 + g.nx; ++x) consider(x, y);
  }
  match.dx = bestX - X;
  match.dy = bestY - Y;
  const int x1 = g.x0 + g.nx - 1, y1 = g.y0 + g.ny - 1;
  match.atEdge = (bestX == g.x0 && X - W == g.x0) || (bestX == x1 && X + W - 1 == x1) ||
                 (bestY == g.y0 && Y - H == g.y0) || (bestY == y1 && Y + H - 1 == y1);
  match.score = best < worst ? Likeness(tpl, W, H, rgb, width, bestX, bestY) : 0.0;
  return true;
}
