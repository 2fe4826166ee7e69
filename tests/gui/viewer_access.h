/*
 * Gives tests static accessors that return references to private ImageViewer fields, so a test can
 * set or read images, regions, settings, pan and the file name, which have no public setters. It
 * compiles only while ImageViewer grants this class access.
 */
#pragma once
// Reaches into a layer for what only tests need to set up or see.

#include <cstring>

#include "gui/canvas/canvas.h"

class ImageViewerTestAccess {
 public:
  static wxImage& Raw(ImageViewer& v) { return v.rawImage; }
  static wxImage& Processed(ImageViewer& v) { return v.processedImage; }
  static ImageRegion& Alignment(ImageViewer& v) { return v.alignmentRegion; }
  static std::vector<ImageRegion>& Points(ImageViewer& v) { return v.alignmentPoints; }
  static LayerSettings& Settings(ImageViewer& v) { return v.settings; }
  static StackingJob& Job(ImageViewer& v) { return v.job; }
  static void SetPan(ImageViewer& v, int x, int y) { v.panX = x; v.panY = y; }
  static ImageRegion& Roi(ImageViewer& v) { return v.roi; }
  // Read-only view of the earth position, through the out-parameters.
  static void Earth(ImageViewer& v, int& x, int& y) { x = v.earthX; y = v.earthY; }
  static void SetFileName(ImageViewer& v, const char* name) { v.fileName = name; }
};
