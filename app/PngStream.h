#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

class QIODevice;

// A PNG written as it is computed: 8-bit RGB, every row Sub-filtered (runs of one colour become
// runs of zeros, which zlib's run-length strategy codes at its fastest level), the image data one
// zlib stream made of pieces that are deflated independently (each band of rows by the thread that
// computed it) and joined in order, so that encoding runs on every core and needs no more than
// a band of the picture at a time.
namespace png {

// Deflate level of the pieces: measured in bench/app/render_bench.cpp, see docs/render.md.
constexpr int kLevel = 1;

struct Piece {
  std::vector<unsigned char> bytes;  // raw deflate blocks, ending on a byte boundary
  unsigned long adler = 1;           // Adler-32 of the filtered rows
  std::size_t rawLength = 0;         // [bytes] of filtered rows
};

// Filters and deflates rows of 0x00RRGGBB pixels; the last piece of a picture ends the stream.
// Throws std::bad_alloc when memory runs out.
Piece DeflateRows(const std::uint32_t* pixels, int width, int rows, bool last, int level = kLevel);

// Writes signature, header and text chunks, then pieces in order, then the end.
class Writer {
 public:
  explicit Writer(QIODevice& device) : out(device) {}
  // Texts are Latin-1 keyword and value pairs (tEXt chunks).
  bool Begin(int width, int height, const std::vector<std::pair<std::string, std::string>>& texts);
  bool Add(const Piece& piece);
  bool Finish();
  // errno of the first write that failed, 0 while none did.
  int Error() const { return error; }

 private:
  QIODevice& out;
  int error = 0;
  bool Write(const void* data, std::size_t length);
  unsigned long adler = 1;
  bool Chunk(const char* type, const unsigned char* data, std::size_t length);
};

}  // namespace png
