// Format detection, the size limits and the dispatch to each codec.
#include "platform/image_codecs.h"

#include <cstring>

namespace kaz::image_codec {

namespace {

// 128 M pixels (512 MB) covers any real picture.
uint64_t limit = uint64_t(1) << 27;

// True only when the buffer holds at least n bytes and they equal sig; the size test runs first,
// so memcmp never reads past a short buffer, and a 2-byte buffer can never match a 4-byte
// signature.
bool starts(const uint8_t* bytes, size_t size, const char* sig, size_t n) {
  return size >= n && std::memcmp(bytes, sig, n) == 0;
}

}  // namespace

// Replaces the pixel count that claim checks on every later decode; the value is taken without any
// range check.
void set_pixel_limit(uint64_t pixels) { limit = pixels; }

uint32_t* claim(const pixel_sink& sink, uint64_t width, uint64_t height) {
  // Empty and over-long sides are refused before the product is formed, so the sink is never asked
  // for an empty or oversized buffer. With the default limit of 2^27 pixels and both sides within
  // max_side, 16384 x 8192 passes and 16384 x 8193 is refused.
  if (width == 0 || height == 0 || width > max_side || height > max_side) return nullptr;
  if (width * height > limit) return nullptr;
  return sink.claim(sink.context, static_cast<uint32_t>(width), static_cast<uint32_t>(height));
}

// The first matching signature wins; TIFF is accepted in either byte order, and a buffer too short
// for every signature answers -1.
int32_t sniff(const uint8_t* b, size_t n) {
  if (starts(b, n, "\x89PNG", 4)) return png;
  if (starts(b, n, "\xFF\xD8\xFF", 3)) return jpeg;
  if (starts(b, n, "BM", 2)) return bmp;
  if (starts(b, n, "GIF87a", 6) || starts(b, n, "GIF89a", 6)) return gif;
  if (starts(b, n, "II*\0", 4) || starts(b, n, "MM\0*", 4)) return tiff;
  return -1;
}

bool decode(const uint8_t* bytes, size_t size, const pixel_sink& sink) {
  // An unrecognised signature gives -1, which reaches default, so the sink is never called for it.
  switch (sniff(bytes, size)) {
    case png: return decode_png(bytes, size, sink);
    case jpeg: return decode_jpeg(bytes, size, sink);
    case bmp: return decode_bmp(bytes, size, sink);
    case gif: return decode_gif(bytes, size, sink);
    case tiff: return decode_tiff(bytes, size, sink);
    default: return false;
  }
}

bool encode(uint32_t f, const uint32_t* pixels, uint32_t width, uint32_t height,
            std::vector<uint8_t>& out) {
  // The vector is cleared before the format is known, so an unknown format also leaves it empty.
  out.clear();
  switch (f) {
    case png: return encode_png(pixels, width, height, out);
    case jpeg: return encode_jpeg(pixels, width, height, out);
    case bmp: return encode_bmp(pixels, width, height, out);
    case gif: return encode_gif(pixels, width, height, out);
    case tiff: return encode_tiff(pixels, width, height, out);
    default: return false;
  }
}

// Stops at the first alpha below 255; zero pixels count as opaque, and the PNG and TIFF encoders
// then drop their alpha channel.
bool all_opaque(const uint32_t* pixels, size_t count) {
  for (size_t i = 0; i < count; ++i)
    if (alpha_of(pixels[i]) != 255) return false;
  return true;
}

}  // namespace kaz::image_codec
