// TIFF through libtiff, reading from and writing to memory. The first directory is the image.
#include <tiffio.h>

#include <algorithm>
#include <cstring>

#include "platform/image_codecs.h"

namespace kaz::image_codec {

namespace {

// A read stream over the given bytes, or a write stream into `out`.
struct stream {
  const uint8_t* bytes;
  uint64_t size;
  uint64_t at;
  std::vector<uint8_t>* out;
};

stream* as_stream(thandle_t h) { return static_cast<stream*>(h); }

tmsize_t read_proc(thandle_t h, void* into, tmsize_t n) {
  stream* s = as_stream(h);
  if (n <= 0 || s->at >= s->size) return 0;
  uint64_t take = std::min<uint64_t>(uint64_t(n), s->size - s->at);
  std::memcpy(into, s->bytes + s->at, take);
  s->at += take;
  return static_cast<tmsize_t>(take);
}

// libtiff seeks to where it writes; a position far past the data is refused.
constexpr uint64_t max_written = uint64_t(1) << 32;

tmsize_t write_proc(thandle_t h, void* from, tmsize_t n) {
  stream* s = as_stream(h);
  if (!s->out || n < 0 || s->at + uint64_t(n) > max_written) return -1;
  if (s->at + n > s->out->size()) s->out->resize(s->at + n);
  std::memcpy(s->out->data() + s->at, from, size_t(n));
  s->at += uint64_t(n);
  return n;
}

uint64_t length_of(stream* s) { return s->out ? s->out->size() : s->size; }

toff_t seek_proc(thandle_t h, toff_t offset, int whence) {
  stream* s = as_stream(h);
  uint64_t base = whence == SEEK_CUR ? s->at : whence == SEEK_END ? length_of(s) : 0;
  uint64_t to = base + offset;
  if (to < base || to > max_written) return toff_t(-1);
  s->at = to;
  return to;
}

int close_proc(thandle_t) { return 0; }
toff_t size_proc(thandle_t h) { return length_of(as_stream(h)); }

// The bytes being read serve as libtiff's mapped file (it only reads them): its reads of
// unmapped uncompressed tiles refuse tiles of some sizes. A write stream is not mapped.
int map_proc(thandle_t h, void** base, toff_t* size) {
  stream* s = as_stream(h);
  if (s->out) return 0;
  *base = const_cast<uint8_t*>(s->bytes);
  *size = s->size;
  return 1;
}
void unmap_proc(thandle_t, void*, toff_t) {}

// Messages are not printed: a failure answers false.
int quiet(TIFF*, void*, const char*, const char*, va_list) { return 1; }

// The most libtiff, or a tile of ours, may allocate at once.
constexpr tmsize_t max_alloc = tmsize_t(256) << 20;

TIFF* open_stream(stream& s, const char* mode) {
  TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
  TIFFOpenOptionsSetMaxSingleMemAlloc(options, max_alloc);
  TIFFOpenOptionsSetErrorHandlerExtR(options, quiet, nullptr);
  TIFFOpenOptionsSetWarningHandlerExtR(options, quiet, nullptr);
  TIFF* tif = TIFFClientOpenExt("memory", mode, &s, read_proc, write_proc, seek_proc, close_proc,
                                size_proc, map_proc, unmap_proc, options);
  TIFFOpenOptionsFree(options);
  return tif;
}

// libtiff gives associated (premultiplied) alpha in its RGBA path: back to plain colours.
uint32_t unpremultiply(uint32_t a, uint32_t r, uint32_t g, uint32_t b) {
  if (a == 0 || a == 255) return argb(a, r, g, b);
  auto f = [a](uint32_t c) { return std::min<uint32_t>(255, (c * 255 + a / 2) / a); };
  return argb(a, f(r), f(g), f(b));
}

/*
 * The layouts read sample by sample: 8 or 16 bits of unsigned grey or RGB, interleaved, in
 * strips or tiles, with an alpha sample after the colours or none. Alpha is kept as stored
 * (associated alpha is divided out at the samples' own depth) and 16 bits go to 8 by rounding.
 * libtiff's RGBA reader takes every other layout; it premultiplies and truncates to 8 bits.
 */
struct direct_layout {
  uint16_t bits;
  uint16_t samples;   // per pixel
  uint16_t colours;   // 1 (grey) or 3
  bool alpha;         // the sample after the colours
  bool associated;
  bool inverted;      // white is zero
};

bool direct_layout_of(TIFF* tif, uint16_t photometric, direct_layout& l) {
  uint16_t planar = PLANARCONFIG_CONTIG, format = SAMPLEFORMAT_UINT, extra_count = 0;
  uint16_t* extra = nullptr;
  TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &l.bits);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &l.samples);
  TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &format);
  TIFFGetFieldDefaulted(tif, TIFFTAG_EXTRASAMPLES, &extra_count, &extra);
  if ((l.bits != 8 && l.bits != 16) || format != SAMPLEFORMAT_UINT) return false;
  if (photometric == PHOTOMETRIC_RGB) l.colours = 3;
  else if (photometric == PHOTOMETRIC_MINISBLACK || photometric == PHOTOMETRIC_MINISWHITE)
    l.colours = 1;
  else return false;
  if (l.samples < l.colours || (l.samples > 1 && planar != PLANARCONFIG_CONTIG)) return false;
  // An unspecified extra sample is alpha for four samples or more, as libtiff's reader takes it.
  uint16_t kind = extra_count && extra ? extra[0] : EXTRASAMPLE_UNSPECIFIED;
  l.alpha = l.samples > l.colours &&
            (kind == EXTRASAMPLE_ASSOCALPHA || kind == EXTRASAMPLE_UNASSALPHA || l.samples > 3);
  l.associated = l.alpha && kind == EXTRASAMPLE_ASSOCALPHA;
  l.inverted = photometric == PHOTOMETRIC_MINISWHITE;
  return true;
}

// `count` pixels of the layout's samples to pixel words.
void convert(const direct_layout& l, const uint8_t* from, uint32_t count, uint32_t* to) {
  uint32_t top = l.bits == 8 ? 255 : 65535;
  auto to8 = [&l](uint32_t v) { return l.bits == 8 ? v : (v * 255 + 32895) >> 16; };
  for (uint32_t x = 0; x < count; ++x) {
    uint32_t v[4] = {};
    for (uint16_t i = 0; i < l.colours + (l.alpha ? 1 : 0); ++i) {
      size_t at = size_t(x) * l.samples + i;
      if (l.bits == 8) {
        v[i] = from[at];
      } else {
        uint16_t w;
        std::memcpy(&w, from + at * 2, 2);  // libtiff gives this machine's order
        v[i] = w;
      }
    }
    uint32_t a = l.alpha ? v[l.colours] : top;
    if (l.inverted) v[0] = top - v[0];
    if (l.colours == 1) v[1] = v[2] = v[0];
    if (l.associated && a != 0 && a != top)
      for (int i = 0; i < 3; ++i)
        v[i] = uint32_t(std::min<uint64_t>(top, (uint64_t(v[i]) * top + a / 2) / a));
    to[x] = argb(to8(a), to8(v[0]), to8(v[1]), to8(v[2]));
  }
}

bool read_direct(TIFF* tif, const direct_layout& l, uint32_t* pixels, uint32_t width,
                 uint32_t height) {
  size_t pixel_bytes = size_t(l.samples) * (l.bits / 8);
  if (!TIFFIsTiled(tif)) {
    tmsize_t row_bytes = TIFFScanlineSize(tif);
    if (row_bytes <= 0 || size_t(row_bytes) < width * pixel_bytes) return false;
    std::vector<uint8_t> row(static_cast<size_t>(row_bytes));
    for (uint32_t y = 0; y < height; ++y) {
      if (TIFFReadScanline(tif, row.data(), y, 0) < 0) return false;
      convert(l, row.data(), width, pixels + size_t(y) * width);
    }
    return true;
  }
  uint32_t tile_width = 0, tile_height = 0;
  TIFFGetField(tif, TIFFTAG_TILEWIDTH, &tile_width);
  TIFFGetField(tif, TIFFTAG_TILELENGTH, &tile_height);
  tmsize_t tile_bytes = TIFFTileSize(tif);
  if (tile_width == 0 || tile_height == 0 || tile_bytes <= 0 || tile_bytes > max_alloc ||
      uint64_t(tile_bytes) < uint64_t(tile_width) * tile_height * pixel_bytes)
    return false;
  std::vector<uint8_t> tile(static_cast<size_t>(tile_bytes));
  for (uint32_t ty = 0; ty < height; ty += tile_height)
    for (uint32_t tx = 0; tx < width; tx += tile_width) {
      if (TIFFReadTile(tif, tile.data(), tx, ty, 0, 0) < 0) return false;
      uint32_t across = std::min(tile_width, width - tx);
      for (uint32_t y = ty; y < std::min<uint64_t>(height, uint64_t(ty) + tile_height); ++y)
        convert(l, tile.data() + size_t(y - ty) * tile_width * pixel_bytes, across,
                pixels + size_t(y) * width + tx);
    }
  return true;
}

// The orientation tag, as libtiff's RGBA reader applies it: rows or columns reversed (the
// transposed orientations are taken as their unflipped counterparts).
void orient(TIFF* tif, uint32_t* pixels, uint32_t width, uint32_t height) {
  uint16_t o = ORIENTATION_TOPLEFT;
  TIFFGetFieldDefaulted(tif, TIFFTAG_ORIENTATION, &o);
  bool mirror = o == ORIENTATION_TOPRIGHT || o == ORIENTATION_RIGHTTOP ||
                o == ORIENTATION_BOTRIGHT || o == ORIENTATION_RIGHTBOT;
  bool flip = o == ORIENTATION_BOTLEFT || o == ORIENTATION_LEFTBOT ||
              o == ORIENTATION_BOTRIGHT || o == ORIENTATION_RIGHTBOT;
  if (mirror)
    for (uint32_t y = 0; y < height; ++y)
      std::reverse(pixels + size_t(y) * width, pixels + size_t(y + 1) * width);
  if (flip)
    for (uint32_t y = 0; y < height / 2; ++y)
      std::swap_ranges(pixels + size_t(y) * width, pixels + size_t(y + 1) * width,
                       pixels + size_t(height - 1 - y) * width);
}

bool read_rows(TIFF* tif, uint32_t* pixels, uint32_t width, uint32_t height) {
  uint16_t photometric = 0;
  if (!TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric)) return false;
  direct_layout l{};
  if (direct_layout_of(tif, photometric, l)) {
    if (!read_direct(tif, l, pixels, width, height)) return false;
    orient(tif, pixels, width, height);
    return true;
  }
  char message[1024];
  if (!TIFFRGBAImageOK(tif, message)) return false;
  if (!TIFFReadRGBAImageOriented(tif, width, height, pixels, ORIENTATION_TOPLEFT, 1))
    return false;
  for (size_t i = 0, n = size_t(width) * height; i < n; ++i) {
    uint32_t p = pixels[i];  // A, B, G, R from the high byte
    pixels[i] = unpremultiply(TIFFGetA(p), TIFFGetR(p), TIFFGetG(p), TIFFGetB(p));
  }
  return true;
}

bool write_rows(TIFF* tif, const uint32_t* pixels, uint32_t width, uint32_t height) {
  bool opaque = all_opaque(pixels, size_t(width) * height);
  uint16_t samples = opaque ? 3 : 4;
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, width);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, height);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, samples);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
  TIFFSetField(tif, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
  if (!opaque) {
    uint16_t kind = EXTRASAMPLE_UNASSALPHA;
    TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, &kind);
  }
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tif, 0));
  std::vector<uint8_t> row(size_t(width) * samples);
  for (uint32_t y = 0; y < height; ++y) {
    const uint32_t* from = pixels + size_t(y) * width;
    for (uint32_t x = 0; x < width; ++x) {
      uint8_t* p = row.data() + size_t(x) * samples;
      p[0] = uint8_t(from[x] >> 16);
      p[1] = uint8_t(from[x] >> 8);
      p[2] = uint8_t(from[x]);
      if (!opaque) p[3] = uint8_t(from[x] >> 24);
    }
    if (TIFFWriteScanline(tif, row.data(), y, 0) < 0) return false;
  }
  return TIFFFlush(tif) == 1;
}

}  // namespace

bool decode_tiff(const uint8_t* bytes, size_t size, const pixel_sink& sink) {
  stream s{bytes, size, 0, nullptr};
  TIFF* tif = open_stream(s, "r");
  if (!tif) return false;
  uint32_t width = 0, height = 0;
  bool ok = TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width) &&
            TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height);
  uint32_t* pixels = ok ? claim(sink, width, height) : nullptr;
  ok = pixels && read_rows(tif, pixels, width, height);
  TIFFClose(tif);
  return ok;
}

bool encode_tiff(const uint32_t* pixels, uint32_t width, uint32_t height,
                 std::vector<uint8_t>& out) {
  stream s{nullptr, 0, 0, &out};
  TIFF* tif = open_stream(s, "w");
  if (!tif) return false;
  bool ok = write_rows(tif, pixels, width, height);
  TIFFClose(tif);
  return ok;
}

}  // namespace kaz::image_codec
