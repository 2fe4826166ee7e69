#pragma once
// Whether a capture is whole by its own format, judged from its bytes alone.
//
// A capture program may still be writing a file when the watcher finds it,
// and on Linux (or across a network share) nothing tells the watcher that a
// writer has it open. So a file is taken only when its format says it is
// whole:
//   SER   the 178-byte header is there, its frame count is above 0 and the
//         file holds at least header + count x frame bytes (a timestamp
//         trailer may follow);
//   PNG   it ends with its IEND chunk;
//   JPEG  it ends with the end-of-image marker (zero padding after it is
//         allowed);
//   BMP   it holds the size its header gives;
//   FITS  its size is a whole number of 2880-byte blocks holding the
//         primary header and the data that header declares.
// A file of none of these formats is not the watcher's to judge: it counts
// as whole, and the loader decides what it is. An empty file, or one shorter
// than its format's signature, is still being written.

#include <string>

enum class CaptureState { Complete, Incomplete };

CaptureState CheckCaptureComplete(const std::string& path);
