/*
 * Encodes rows of pixels as a PNG whose image data is a single zlib stream put together from
 * separately deflated pieces. DeflateRows shares no state between calls, so bands can be encoded
 * at the same time. A Writer carries the running checksum, so its calls must come in the order of
 * the stream: Begin, Add for each piece from the top down, then Finish. Output goes through Chunk
 * to Write, which keeps the errno of the first failure.
 */
#include "app/PngStream.h"

#include <zlib.h>

#include <QIODevice>
#include <cerrno>
#include <new>

namespace png {

namespace {

// PNG integers and the zlib checksum are stored most significant byte first: 800 (0x320) becomes
// 00 00 03 20.
void PutBig32(unsigned char* at, std::uint32_t v) {
  at[0] = static_cast<unsigned char>(v >> 24);
  at[1] = static_cast<unsigned char>(v >> 16);
  at[2] = static_cast<unsigned char>(v >> 8);
  at[3] = static_cast<unsigned char>(v);
}

// Sub filter: each byte less the byte of the pixel to its left.
void FilterRow(const std::uint32_t* pixels, int width, unsigned char* out) {
  // Filter type 1 is Sub. Differences wrap modulo 256, so 0x10 after 0x20 gives 0xF0, and a second
  // pixel of the same colour gives 0, 0, 0.
  out[0] = 1;
  unsigned char prevR = 0;
  unsigned char prevG = 0;
  unsigned char prevB = 0;
  unsigned char* at = out + 1;
  for (int x = 0; x < width; ++x) {
    const auto r = static_cast<unsigned char>(pixels[x] >> 16);
    const auto g = static_cast<unsigned char>(pixels[x] >> 8);
    const auto b = static_cast<unsigned char>(pixels[x]);
    *at++ = static_cast<unsigned char>(r - prevR);
    *at++ = static_cast<unsigned char>(g - prevG);
    *at++ = static_cast<unsigned char>(b - prevB);
    prevR = r;
    prevG = g;
    prevB = b;
  }
}

}  // namespace

Piece DeflateRows(const std::uint32_t* pixels, int width, int rows, bool last, int level) {
  const std::size_t rowBytes = 1 + 3 * static_cast<std::size_t>(width);
  std::vector<unsigned char> row(rowBytes);
  Piece piece;
  z_stream z{};
  // Negative window bits give raw deflate without header or checksum, which Begin and Finish
  // supply once for the whole stream.
  if (deflateInit2(&z, level, Z_DEFLATED, -15, 9, Z_RLE) != Z_OK) {
    throw std::bad_alloc();
  }
  piece.bytes.resize(rowBytes * static_cast<std::size_t>(rows) / 8 + 64);  // grows as needed
  z.next_out = piece.bytes.data();
  z.avail_out = static_cast<uInt>(piece.bytes.size());
  for (int r = 0; r < rows; ++r) {
    FilterRow(pixels + static_cast<std::size_t>(r) * static_cast<std::size_t>(width), width,
              row.data());
    piece.adler = adler32(piece.adler, row.data(), static_cast<uInt>(rowBytes));
    z.next_in = row.data();
    z.avail_in = static_cast<uInt>(rowBytes);
    // Z_SYNC_FLUSH ends a piece on a byte boundary without a final block, so the next can follow
    // directly; only the picture's last row sets the final block.
    const int flush = r + 1 < rows ? Z_NO_FLUSH : (last ? Z_FINISH : Z_SYNC_FLUSH);
    while (true) {
      if (z.avail_out == 0) {
        const std::size_t used = piece.bytes.size();
        piece.bytes.resize(used * 2);
        // resize may move the buffer, so next_out is set anew, just past the bytes already
        // written.
        z.next_out = piece.bytes.data() + used;
        z.avail_out = static_cast<uInt>(piece.bytes.size() - used);
      }
      const int status = deflate(&z, flush);
      if (status == Z_STREAM_END) break;
      // A full output buffer may mean that deflate still holds data, so the loop ends only with
      // room left over.
      if (z.avail_in == 0 && z.avail_out != 0) break;
    }
  }
  if (rows == 0 && last) deflate(&z, Z_FINISH);
  piece.bytes.resize(piece.bytes.size() - z.avail_out);
  piece.rawLength = rowBytes * static_cast<std::size_t>(rows);
  deflateEnd(&z);
  return piece;
}

bool Writer::Chunk(const char* type, const unsigned char* data, std::size_t length) {
  unsigned char head[8];
  PutBig32(head, static_cast<std::uint32_t>(length));
  for (int i = 0; i < 4; ++i) head[4 + i] = static_cast<unsigned char>(type[i]);
  uLong crc = crc32(0, head + 4, 4);
  // crc32_z returns its initial value for a null pointer, which would lose the type's CRC in an
  // empty chunk such as IEND.
  if (length > 0) crc = crc32_z(crc, data, length);
  unsigned char tail[4];
  PutBig32(tail, static_cast<std::uint32_t>(crc));
  return Write(head, 8) && Write(data, length) && Write(tail, 4);
}

bool Writer::Write(const void* data, std::size_t length) {
  if (length == 0) return true;
  // Cleared so that an errno left by an earlier call is not taken for this write's.
  errno = 0;
  if (out.write(static_cast<const char*>(data), static_cast<qint64>(length)) ==
      static_cast<qint64>(length)) {
    return true;
  }
  if (error == 0) error = errno;
  return false;
}

bool Writer::Begin(int width, int height,
                   const std::vector<std::pair<std::string, std::string>>& texts) {
  static const unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (!Write(kSignature, 8)) return false;
  unsigned char header[13];
  PutBig32(header, static_cast<std::uint32_t>(width));
  PutBig32(header + 4, static_cast<std::uint32_t>(height));
  header[8] = 8;   // bits per channel
  header[9] = 2;   // RGB
  header[10] = 0;  // deflate
  header[11] = 0;  // adaptive filtering
  header[12] = 0;  // not interlaced
  if (!Chunk("IHDR", header, sizeof header)) return false;
  for (const auto& [key, value] : texts) {
    std::string text = key;
    text.push_back('\0');
    text += value;
    if (!Chunk("tEXt", reinterpret_cast<const unsigned char*>(text.data()), text.size())) {
      return false;
    }
  }
  // zlib header: deflate with a 32 KiB window, the fastest level; no dictionary.
  static const unsigned char kZlibHeader[2] = {0x78, 0x01};
  adler = 1;
  return Chunk("IDAT", kZlibHeader, 2);
}

bool Writer::Add(const Piece& piece) {
  // Combining needs the filtered length, not the deflated one. Starting from 1, the checksum of no
  // data, the first piece yields its own checksum.
  adler = adler32_combine(adler, piece.adler, static_cast<z_off_t>(piece.rawLength));
  return piece.bytes.empty() || Chunk("IDAT", piece.bytes.data(), piece.bytes.size());
}

bool Writer::Finish() {
  unsigned char check[4];
  PutBig32(check, static_cast<std::uint32_t>(adler));
  return Chunk("IDAT", check, 4) && Chunk("IEND", nullptr, 0);
}

}  // namespace png
