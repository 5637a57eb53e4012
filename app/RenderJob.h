#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "app/RenderView.h"

class QIODevice;

// A render from the command line: the picture, where it goes and how it runs.
struct RenderJob {
  RenderRequest request;
  std::string path;                // the PNG file
  int threads = 1;                 // workers computing and deflating bands
  bool quiet = false;              // no progress line
  std::int64_t tileMemoryMiB = 0;  // [MiB] bound of all workers' tiles together; 0: default
};

// The PNG text chunks that say how to make the picture again: view, set, colours, program.
std::vector<std::pair<std::string, std::string>> RenderTexts(const RenderRequest& request);

// Rows done so far and the picture's height, reported from the writing thread.
using RenderProgress = std::function<void(int rowsDone, int height)>;

enum class RenderOutcome { kDone, kCancelled, kWriteFailed };

// Computes the picture band by band on the given number of threads and writes the PNG to the
// device as the bands come in, in order; at most a few bands per thread are held at a time.
// Stops early, writing no more, when cancel becomes true or a write fails. Throws
// std::bad_alloc when memory runs out. writeError, when given, receives errno of a failed write.
RenderOutcome RenderPng(const RenderRequest& request, int threads, std::int64_t tileBytes,
                        QIODevice& device, const std::atomic<bool>& cancel,
                        const RenderProgress& progress, int* writeError = nullptr);

// The whole command: renders into a temporary file beside job.path and renames it into place,
// showing progress on a terminal's stderr, removing the temporary file on any failure or on
// SIGINT or SIGTERM. Returns the exit status: 0, 1 when the file cannot be written (one line on
// stderr), 128 + the signal's number when interrupted.
int RunRender(const RenderJob& job);

// The tile bound of each of the threads: what one band needs, or less when the bound of all
// together (tileMemoryMiB, or the program's default when 0) is smaller. Tiles are never used
// again by a later band, and a band keeps its own tiles whatever the bound.
std::int64_t RenderTileBytes(int width, int threads, std::int64_t tileMemoryMiB);

// The cores this process may run on.
int UsableCores();
