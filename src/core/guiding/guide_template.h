#pragma once
// The reference patch of guiding: a copy of the alignment region of an
// image, and where it is found again in a later image of the same width.
//
// The match scores every candidate position around the region (rows from
// y - h to y + h - 1, columns from x - w to x + w - 1, clipped at 0) by the
// sum of squared differences of the three bytes of each pixel, in exact
// integers; candidates whose block would leave the image are skipped. The
// first smallest score in scan order wins (rows top to bottom, then left to
// right). Images are 24-bit RGB, rows without gaps.
//
// Speed: scoring every candidate directly costs about 12 w^2 h^2 operations
// (seconds for a 200x200 region). Larger searches are scored through FFT
// correlation (FFTW): the sum of squares is the template's energy plus the
// block's (from a running sum) minus twice their correlation. Every
// candidate whose approximate score lies within the FFT's rounding of the
// smallest is then scored exactly, in scan order, so the result is the
// direct search's.
//
// Threads: Match only reads the template and may run on any thread, several
// at once; Capture must not run while a Match of the same template does.

#include <cstdint>
#include <memory>
#include <vector>

#include "core/settings/layer_settings.h"

struct Reporter;

// What a template match found.
struct GuideMatch {
  int dx = 0, dy = 0;
  // How alike the template and the best place are: their correlation
  // coefficient (1 alike, 0 or less unrelated); 0 when either is flat, 1
  // for an empty template.
  double score = 1.0;
  // The best place lies on the border of the search (not the image's):
  // the region may have moved further than the search reaches.
  bool atEdge = false;
};

class GuideTemplate {
 public:
  GuideTemplate();
  ~GuideTemplate();
  GuideTemplate(const GuideTemplate&) = delete;
  GuideTemplate& operator=(const GuideTemplate&) = delete;
  GuideTemplate(GuideTemplate&&) noexcept;
  GuideTemplate& operator=(GuideTemplate&&) noexcept;

  // Copies the region of an image width x height pixels wide (pixels outside
  // the image stay 0). false when out of memory.
  bool Capture(const uint8_t* rgb, int width, int height, const ImageRegion& region);

  // The best match in an image; (0, 0) for an empty template. false (with a
  // log line) for an image of another width than the template's source,
  // which is not matched. Logs "Found best match at %d,%d score=%.0f" at
  // debug level 2 for each better candidate scored exactly.
  bool Match(const uint8_t* rgb, int width, int height, GuideMatch& match, const Reporter& reporter) const;
  bool Match(const uint8_t* rgb, int width, int height, int& dx, int& dy, const Reporter& reporter) const;

  // The same by scoring every candidate directly (for tests and benchmarks).
  bool MatchDirect(const uint8_t* rgb, int width, int height, GuideMatch& match, const Reporter& reporter) const;

  int SourceWidth() const { return sourceWidth_; }
  const ImageRegion& Region() const { return region_; }
  const std::vector<uint8_t>& Pixels() const { return pixels_; }

 private:
  struct Spectra;
  bool Search(const uint8_t* rgb, int width, int height, GuideMatch& match, const Reporter& reporter,
              bool direct) const;

  int sourceWidth_ = 0;
  ImageRegion region_{0, 0, 0, 0};
  std::vector<uint8_t> pixels_;
  // The template's spectra for the search in an image of the captured size.
  std::unique_ptr<Spectra> spectra_;
};
