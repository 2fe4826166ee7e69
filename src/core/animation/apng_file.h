#pragma once
// Animated PNG files as apngasm writes them, and running apngasm.
//
// apngasm ends with exit code 0 even when its write failed (a full disk
// leaves a file cut short, without its IEND chunk), so its output is read
// back before it is given its final name: the PNG signature, IHDR first,
// every chunk whole with a correct CRC, IEND last at the very end, and the
// frames asked for: an acTL chunk counting them and one fcTL chunk each, or,
// for a single frame, a plain PNG (apngasm writes one frame as a still
// image). apngasm merges a run of identical frames into one shown for their
// time together: fewer frames pass when their delays add up to the
// intervals of all frames asked for.

#include <cstddef>
#include <cstdint>
#include <string>

// false with the reason in error.
bool CheckAnimatedPng(const uint8_t* data, size_t size, int frames, int intervalMs, std::string& error);
bool CheckAnimatedPngFile(const std::string& path, int frames, int intervalMs, std::string& error);

// Runs apngasm (program) in folder on Frame1.png .. Frame<frames>.png, with
// intervalMs between frames, into "<path>.part.png"; checks what it wrote
// and renames it to path (an absolute path). The frames and the folder are
// removed in any case, the partial file when anything failed. false with
// the reason in error. Runs on any thread.
bool AssembleAnimatedPng(const std::string& program, const std::string& folder, int frames, const std::string& path,
                         int intervalMs, std::string& error);
