// The image codecs against files written by the libraries themselves (or built byte by byte
// for BMP), round trips through our encoders, and malformed or hostile data.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <gif_lib.h>
#include <jpeglib.h>
#include <png.h>
#include <tiffio.h>
#include <zlib.h>

#include <gtest/gtest.h>

#include "platform/image_codecs.h"

namespace kaz::image_codec {
namespace {

using bytes = std::vector<uint8_t>;
using pixels = std::vector<uint32_t>;

// A sink over a std::vector that records whether it was asked.
struct vector_sink {
  // Pixels are 0xAARRGGBB, one per element, rows top to bottom. On a claim the buffer is filled
  // with DEADBEEF, so any pixel the decoder leaves unwritten shows in a comparison instead of
  // looking like a zero that was written.
  pixels px;
  uint32_t width = 0, height = 0;
  // How many times the decoder asked for pixel memory; tests that expect refusal require 0.
  int claims = 0;
  pixel_sink sink() {
    // The decoder passes the size and writes into the returned buffer of w * h pixels. size_t(w)
    // widens before the multiply, so 65535 x 65535 does not wrap in 32 bits.
    return pixel_sink{this, [](void* c, uint32_t w, uint32_t h) -> uint32_t* {
                        auto* s = static_cast<vector_sink*>(c);
                        ++s->claims;
                        s->width = w;
                        s->height = h;
                        s->px.assign(size_t(w) * h, 0xDEADBEEF);
                        return s->px.data();
                      }};
  }
};

bool decoded(const bytes& data, vector_sink& out) {
  return decode(data.data(), data.size(), out.sink());
}

// ---------------------------------------------------------------------------------------------
// Writers through the libraries' own interfaces.

bytes png_through_libpng(uint32_t w, uint32_t h, int colour_type, int depth,
                         const std::vector<bytes>& rows, const std::vector<png_color>& palette = {},
                         const bytes& trns = {}, bool interlace = false, double gamma = 0) {
  // Each row holds the raw bytes of one scanline as libpng takes them: packed below 8 bits, e.g.
  // four 2-bit grey samples in one byte. Errors go to libpng's default handlers, since the error
  // arguments are null.
  bytes out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // Everything libpng writes is appended to out; flushing does nothing.
  png_set_write_fn(
      png, &out,
      [](png_structp p, png_bytep data, png_size_t n) {
        auto* o = static_cast<bytes*>(png_get_io_ptr(p));
        o->insert(o->end(), data, data + n);
      },
      [](png_structp) {});
  png_set_IHDR(png, info, w, h, depth, colour_type,
               interlace ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  if (!palette.empty())
    png_set_PLTE(png, info, palette.data(), static_cast<int>(palette.size()));
  // Each tRNS byte is the alpha of the palette entry with the same index; entries past the list
  // stay opaque.
  if (!trns.empty())
    png_set_tRNS(png, info, trns.data(), static_cast<int>(trns.size()), nullptr);
  // A gamma of 0 means no gAMA chunk is written.
  if (gamma > 0) png_set_gAMA(png, info, gamma);
  png_write_info(png, info);
  // Set after the header is written and before the rows, so 16-bit rows built by words() come out
  // in PNG's big-endian order.
  if (depth == 16) png_set_swap(png);  // rows hold 16-bit samples in this machine's order
  std::vector<png_bytep> pointers;
  for (const bytes& r : rows) pointers.push_back(const_cast<png_bytep>(r.data()));
  // With interlacing requested, png_write_image writes the Adam7 passes itself from the full rows.
  png_write_image(png, pointers.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

// rgb holds w * h * 3 bytes, rows packed. Quality 100 keeps the decoder's error small enough for
// the tolerance the test allows.
bytes jpeg_through_libjpeg(uint32_t w, uint32_t h, const bytes& rgb, bool progressive) {
  jpeg_compress_struct info;
  jpeg_error_mgr err;
  info.err = jpeg_std_error(&err);
  jpeg_create_compress(&info);
  unsigned char* mem = nullptr;
  unsigned long size = 0;
  // libjpeg allocates the buffer and sets mem and size when compression finishes; the bytes are
  // copied out before free.
  jpeg_mem_dest(&info, &mem, &size);
  info.image_width = w;
  info.image_height = h;
  info.input_components = 3;
  info.in_color_space = JCS_RGB;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, 100, TRUE);
  if (progressive) jpeg_simple_progression(&info);
  jpeg_start_compress(&info, TRUE);
  while (info.next_scanline < h) {
    // next_scanline advances with each row written, so it both ends the loop and picks the source
    // row.
    JSAMPROW row = const_cast<JSAMPROW>(rgb.data() + size_t(info.next_scanline) * w * 3);
    jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  bytes out(mem, mem + size);
  std::free(mem);
  return out;
}

// sw and sh give the logical screen; left, top, w and h give the one frame within it. indexes
// holds w * h palette indexes, row by row. A transparent index below 0 means no graphics control
// block is written.
bytes gif_through_giflib(int sw, int sh, int left, int top, int w, int h, bool interlace,
                         const std::vector<GifColorType>& colours, int transparent,
                         const bytes& indexes) {
  bytes out;
  int error = 0;
  GifFileType* gif = EGifOpen(&out,
                              [](GifFileType* g, const GifByteType* d, int n) {
                                auto* o = static_cast<bytes*>(g->UserData);
                                o->insert(o->end(), d, d + n);
                                return n;
                              },
                              &error);
  ColorMapObject* map = GifMakeMapObject(static_cast<int>(colours.size()), colours.data());
  // Marks the file as GIF89, the version that carries the graphics control extension.
  EGifSetGifVersion(gif, true);
  EGifPutScreenDesc(gif, sw, sh, 8, 0, map);
  if (transparent >= 0) {
    // No disposal, no user input, no delay, and the given index marked as transparent.
    GraphicsControlBlock gcb{DISPOSAL_UNSPECIFIED, false, 0, transparent};
    GifByteType ext[4];
    EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, int(EGifGCBToExtension(&gcb, ext)), ext);
  }
  EGifPutImageDesc(gif, left, top, w, h, interlace, nullptr);
  // Interlaced rows go in pass order.
  std::vector<int> order;
  if (interlace) {
    for (int y = 0; y < h; y += 8) order.push_back(y);
    for (int y = 4; y < h; y += 8) order.push_back(y);
    for (int y = 2; y < h; y += 4) order.push_back(y);
    for (int y = 1; y < h; y += 2) order.push_back(y);
  } else {
    for (int y = 0; y < h; ++y) order.push_back(y);
  }
  for (int y : order) EGifPutLine(gif, const_cast<GifByteType*>(indexes.data() + y * w), w);
  EGifCloseFile(gif, &error);
  GifFreeMapObject(map);
  return out;
}

// How a test TIFF is laid out: strips of scanlines, or tiles of tile x tile pixels.
struct tiff_layout {
  // The default is 8-bit RGB, three samples per pixel, deflate-compressed, written in strips.
  uint16_t photometric = PHOTOMETRIC_RGB;
  uint16_t samples = 3;
  uint16_t bits = 8;
  uint16_t extra = 0;  // the kind of the one extra sample, if any
  const uint16_t* colour_map = nullptr;
  uint16_t compression = COMPRESSION_ADOBE_DEFLATE;
  // 0 means strips of scanlines; any other value is the edge of a square tile.
  uint32_t tile = 0;
  uint16_t orientation = 0;
};

// libtiff writes to a temporary file here, as a user of the library would. The data is the
// rows without gaps, 16-bit samples in this machine's order.
bytes tiff_written(uint32_t w, uint32_t h, const tiff_layout& l, const bytes& data) {
  // mkstemp creates a unique file; its descriptor is closed so that libtiff can open the file
  // again by name.
  char name[] = "/tmp/kaz-tiff-XXXXXX";
  int fd = mkstemp(name);
  close(fd);
  TIFF* tif = TIFFOpen(name, "w");
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, w);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, h);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, l.bits);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, l.samples);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, l.photometric);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, l.compression);
  if (l.extra) TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, &l.extra);
  if (l.orientation) TIFFSetField(tif, TIFFTAG_ORIENTATION, l.orientation);
  if (l.colour_map) {
    // One array holds 1 << bits entries per channel: all reds, then all greens, then all blues. At
    // 8 bits, green of entry 2 is therefore at 256 + 2.
    uint32_t n = 1u << l.bits;
    TIFFSetField(tif, TIFFTAG_COLORMAP, l.colour_map, l.colour_map + n, l.colour_map + 2 * n);
  }
  // The row length comes from the data's size, so the data must hold exactly h rows without
  // padding.
  size_t row = data.size() / h;
  if (l.tile) {
    TIFFSetField(tif, TIFFTAG_TILEWIDTH, l.tile);
    TIFFSetField(tif, TIFFTAG_TILELENGTH, l.tile);
    // Bytes per pixel and bytes per tile row. Traced for 20 x 18 RGB with tiles of 16: a row is 60
    // bytes, a pixel 3, a tile row 48.
    size_t pixel = row / w, tile_row = l.tile * pixel;
    for (uint32_t ty = 0; ty < h; ty += l.tile)
      for (uint32_t tx = 0; tx < w; tx += l.tile) {
        // Each tile is a full 16 x 16 buffer of zeros; at the right and bottom edges only the part
        // inside the image is copied. At tx = 16 that is (20 - 16) * 3 = 12 bytes per row.
        bytes tile(tile_row * l.tile);
        for (uint32_t y = ty; y < std::min(h, ty + l.tile); ++y) {
          size_t n = (std::min(w, tx + l.tile) - tx) * pixel;
          std::memcpy(tile.data() + (y - ty) * tile_row, data.data() + y * row + tx * pixel, n);
        }
        TIFFWriteTile(tif, tile.data(), tx, ty, 0, 0);
      }
  } else {
    // Strips are written row by row, each row starting at y * row.
    for (uint32_t y = 0; y < h; ++y)
      TIFFWriteScanline(tif, const_cast<uint8_t*>(data.data() + y * row), y, 0);
  }
  TIFFClose(tif);
  bytes out;
  // The finished file is read back byte by byte, then removed.
  FILE* f = std::fopen(name, "rb");
  int c;
  while ((c = std::fgetc(f)) != EOF) out.push_back(uint8_t(c));
  std::fclose(f);
  std::remove(name);
  return out;
}

// Writes deflate-compressed strips; the other settings stay at tiff_layout's defaults.
bytes tiff_through_libtiff(uint32_t w, uint32_t h, uint16_t photometric, uint16_t samples,
                           const bytes& data, const uint16_t* colour_map = nullptr,
                           uint16_t extra = 0, uint16_t bits = 8) {
  tiff_layout l;
  l.photometric = photometric;
  l.samples = samples;
  l.colour_map = colour_map;
  l.extra = extra;
  l.bits = bits;
  return tiff_written(w, h, l, data);
}

// 16-bit samples as the bytes of this machine's words.
bytes words(std::initializer_list<uint16_t> samples) {
  // The samples are copied as the machine stores them, which is the order png_set_swap and
  // libtiff's writer expect.
  bytes out(samples.size() * 2);
  std::memcpy(out.data(), std::data(samples), out.size());
  return out;
}

// A BMP file header and info header (40 bytes) before the given palette and pixel rows.
bytes bmp_file(int32_t w, int32_t h, uint16_t bits, uint32_t compression, const bytes& extra,
               const bytes& data, uint32_t header = 40) {
  // Every multi-byte field is little-endian, written by put; the fields not set stay zero. At 2
  // goes the file size, at 10 the offset of the pixels, at 14 the header size. A 12-byte core
  // header has 16-bit width and height; the 40-byte header has 32-bit ones, where a negative
  // height means rows stored top-down, plus the compression field at 30.
  bytes out(14 + header);
  auto put = [&](size_t at, uint32_t v, int n) {
    for (int i = 0; i < n; ++i) out[at + i] = uint8_t(v >> (8 * i));
  };
  out[0] = 'B';
  out[1] = 'M';
  put(14, header, 4);
  if (header == 12) {
    put(18, uint32_t(w), 2);
    put(20, uint32_t(h), 2);
    put(22, 1, 2);
    put(24, bits, 2);
  } else {
    put(18, uint32_t(w), 4);
    put(22, uint32_t(h), 4);
    put(26, 1, 2);
    put(28, bits, 2);
    put(30, compression, 4);
  }
  // extra is the palette, as B, G, R and a pad byte for each entry, or the bit-field masks; it
  // goes right after the header.
  out.insert(out.end(), extra.begin(), extra.end());
  // The pixel offset is written only after extra is in place, so it points past the palette.
  put(10, uint32_t(out.size()), 4);
  out.insert(out.end(), data.begin(), data.end());
  put(2, uint32_t(out.size()), 4);
  return out;
}

// ---------------------------------------------------------------------------------------------
// Decoding what the libraries wrote.

TEST(ImageCodecs, PngFromLibpng) {
  struct png_case {
    const char* what;
    bytes data;
    pixels expected;
  };
  png_case cases[] = {
      {"rgba",
       png_through_libpng(2, 2, PNG_COLOR_TYPE_RGB_ALPHA, 8,
                          {{255, 0, 0, 255, 0, 255, 0, 128}, {0, 0, 255, 0, 10, 20, 30, 255}}),
       {0xFFFF0000, 0x8000FF00, 0x000000FF, 0xFF0A141E}},
      {"palette with transparency",
       png_through_libpng(3, 1, PNG_COLOR_TYPE_PALETTE, 8, {{0, 1, 2}},
                          {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}}, {0, 255}),
       {0x00010203, 0xFF040506, 0xFF070809}},
      {"grey 2-bit, interlaced",
       png_through_libpng(4, 1, PNG_COLOR_TYPE_GRAY, 2, {{0x1B}}, {}, {}, true),
       {0xFF000000, 0xFF555555, 0xFFAAAAAA, 0xFFFFFFFF}},
  };
  for (const png_case& c : cases) {
    vector_sink out;
    ASSERT_TRUE(decoded(c.data, out)) << c.what;
    EXPECT_EQ(out.px, c.expected) << c.what;
  }
}

// The stored samples, whatever the file says of its gamma: 16 bits scaled to 8 by rounding.
TEST(ImageCodecs, PngSamplesAsStored) {
  struct png_case {
    const char* what;
    bytes data;
    pixels expected;
  };
  // Rounding traced: 00FF becomes 01, 0080 becomes 00 and 0081 becomes 01, because 128/257 falls
  // just under a half and 129/257 just over. 7F7F is exactly 127 * 257, so it becomes 7F.
  png_case cases[] = {
      {"16-bit rgb", png_through_libpng(3, 1, PNG_COLOR_TYPE_RGB, 16,
                                        {words({0x4000, 0x8080, 0x00FF, 0xFFFF, 0x0080, 0x0081,
                                                0x1234, 0xEDCB, 0x7F7F})}),
       {0xFF408001, 0xFFFF0001, 0xFF12ED7F}},
      {"16-bit rgba", png_through_libpng(1, 1, PNG_COLOR_TYPE_RGB_ALPHA, 16,
                                         {words({0xEAEA, 0xA6A6, 0x7F7F, 0x0101})}),
       {0x01EAA67F}},
      {"16-bit grey with alpha", png_through_libpng(2, 1, PNG_COLOR_TYPE_GRAY_ALPHA, 16,
                                                    {words({0x4000, 0xFFFF, 0x00FF, 0x8080})}),
       {0xFF404040, 0x80010101}},
      {"8-bit rgb with gamma", png_through_libpng(2, 1, PNG_COLOR_TYPE_RGB, 8,
                                                  {{64, 128, 200, 10, 20, 30}}, {}, {}, false,
                                                  1.0 / 2.2),
       {0xFF4080C8, 0xFF0A141E}},
      {"8-bit linear gamma", png_through_libpng(1, 1, PNG_COLOR_TYPE_RGB, 8, {{64, 128, 200}},
                                                {}, {}, false, 1.0),
       {0xFF4080C8}},
  };
  for (const png_case& c : cases) {
    vector_sink out;
    ASSERT_TRUE(decoded(c.data, out)) << c.what;
    EXPECT_EQ(out.px, c.expected) << c.what;
  }
}

TEST(ImageCodecs, JpegFromLibjpeg) {
  // Both baseline and progressive files of one flat colour must decode to it within 3 per channel,
  // fully opaque.
  for (bool progressive : {false, true}) {
    bytes rgb;
    for (int i = 0; i < 16 * 8; ++i) rgb.insert(rgb.end(), {200, 100, 50});
    vector_sink out;
    ASSERT_TRUE(decoded(jpeg_through_libjpeg(16, 8, rgb, progressive), out));
    ASSERT_EQ(out.width, 16u);
    ASSERT_EQ(out.height, 8u);
    for (uint32_t p : out.px) {
      EXPECT_EQ(p >> 24, 255u);
      EXPECT_NEAR(int((p >> 16) & 255), 200, 3);
      EXPECT_NEAR(int((p >> 8) & 255), 100, 3);
      EXPECT_NEAR(int(p & 255), 50, 3);
    }
  }
}

TEST(ImageCodecs, GifFromGiflib) {
  std::vector<GifColorType> colours = {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {9, 9, 9}};
  // Index 3 is transparent: alpha 0 with its palette colour.
  vector_sink out;
  // The transparent index 3 keeps its palette colour 9, 9, 9 with alpha 0, giving 00090909.
  ASSERT_TRUE(decoded(gif_through_giflib(3, 2, 0, 0, 3, 2, false, colours, 3,
                                         {1, 2, 3, 0, 1, 2}),
                      out));
  EXPECT_EQ(out.px, (pixels{0xFFFF0000, 0xFF00FF00, 0x00090909, 0xFF000000, 0xFFFF0000,
                            0xFF00FF00}));
  // Interlaced rows land in their rows; a frame smaller than the screen leaves the rest clear.
  bytes column;
  // A 1 x 9 interlaced frame at x = 1 on a 2 x 9 screen: all four passes are used, and column 0,
  // outside the frame, must stay 0.
  for (int y = 0; y < 9; ++y) column.push_back(uint8_t(y % 3));
  vector_sink tall;
  ASSERT_TRUE(decoded(gif_through_giflib(2, 9, 1, 0, 1, 9, true, colours, -1, column), tall));
  ASSERT_EQ(tall.width, 2u);
  for (uint32_t y = 0; y < 9; ++y) {
    GifColorType c = colours[y % 3];
    EXPECT_EQ(tall.px[y * 2], 0u);
    EXPECT_EQ(tall.px[y * 2 + 1], argb(255, c.Red, c.Green, c.Blue)) << "row " << y;
  }
}

TEST(ImageCodecs, TiffFromLibtiff) {
  vector_sink rgb;
  ASSERT_TRUE(decoded(tiff_through_libtiff(2, 1, PHOTOMETRIC_RGB, 3, {1, 2, 3, 4, 5, 6}), rgb));
  EXPECT_EQ(rgb.px, (pixels{0xFF010203, 0xFF040506}));

  vector_sink rgba;
  ASSERT_TRUE(decoded(tiff_through_libtiff(2, 1, PHOTOMETRIC_RGB, 4, {1, 2, 3, 40, 5, 6, 7, 255},
                                           nullptr, EXTRASAMPLE_UNASSALPHA),
                      rgba));
  // Unassociated alpha 40 is kept as 28h, not multiplied into the colour.
  EXPECT_EQ(rgba.px, (pixels{0x28010203, 0xFF050607}));

  // A palette image goes through libtiff's RGBA reader.
  uint16_t map[3 * 256] = {};
  // Colour-map entries are 16-bit, so FFFF comes back as FF.
  map[1] = 0xFFFF;            // red of entry 1
  map[256 + 2] = 0xFFFF;      // green of entry 2
  vector_sink palette;
  ASSERT_TRUE(decoded(tiff_through_libtiff(3, 1, PHOTOMETRIC_PALETTE, 1, {0, 1, 2}, map),
                      palette));
  EXPECT_EQ(palette.px, (pixels{0xFF000000, 0xFFFF0000, 0xFF00FF00}));

  vector_sink grey;
  ASSERT_TRUE(decoded(tiff_through_libtiff(2, 1, PHOTOMETRIC_MINISBLACK, 1, {0, 200}), grey));
  EXPECT_EQ(grey.px, (pixels{0xFF000000, 0xFFC8C8C8}));
}

// Tiles of any size, uncompressed or not, through each reader; 16-bit samples scaled by
// rounding, unassociated alpha kept as it is.
TEST(ImageCodecs, TiffTilesAndDeepSamples) {
  // 20 x 18 pixels make 2 x 2 tiles of 16; the right tiles hold 4 columns and the bottom tiles 2
  // rows. Each channel stays below 256: x * 12 reaches 228 and y * 14 reaches 238.
  bytes rgb;  // 20 x 18: tiles of 16 cut at the right and bottom edges
  pixels rgb_expected;
  for (uint32_t y = 0; y < 18; ++y)
    for (uint32_t x = 0; x < 20; ++x) {
      rgb.insert(rgb.end(), {uint8_t(x * 12), uint8_t(y * 14), uint8_t(x + y)});
      rgb_expected.push_back(argb(255, x * 12, y * 14, x + y));
    }
  uint16_t map[3 * 256] = {};
  map[1] = 0xFFFF;
  map[256 + 2] = 0xFFFF;
  bytes indexes;
  pixels indexed;
  for (uint32_t i = 0; i < 20 * 18; ++i) {
    indexes.push_back(uint8_t(i % 3));
    indexed.push_back(i % 3 == 0 ? 0xFF000000 : i % 3 == 1 ? 0xFFFF0000 : 0xFF00FF00);
  }
  tiff_layout tiled;
  tiled.compression = COMPRESSION_NONE;
  tiled.tile = 16;
  tiff_layout tiled_deflate = tiled;
  tiled_deflate.compression = COMPRESSION_ADOBE_DEFLATE;
  tiff_layout tiled_palette = tiled;
  tiled_palette.photometric = PHOTOMETRIC_PALETTE;
  tiled_palette.samples = 1;
  tiled_palette.colour_map = map;
  tiff_layout rgba16;
  rgba16.samples = 4;
  rgba16.bits = 16;
  rgba16.extra = EXTRASAMPLE_UNASSALPHA;
  tiff_layout rgba16_tiled = rgba16;
  rgba16_tiled.tile = 16;
  rgba16_tiled.compression = COMPRESSION_NONE;
  // Associated alpha traced: red 4000 over alpha 8000 is divided out to 8000, so 80; green 8000
  // over 8000 becomes FF; the alpha is 80, giving 8080FF00.
  tiff_layout premultiplied16 = rgba16;
  premultiplied16.extra = EXTRASAMPLE_ASSOCALPHA;
  tiff_layout rgb16 = rgba16;
  rgb16.samples = 3;
  rgb16.extra = 0;
  tiff_layout grey16;
  grey16.photometric = PHOTOMETRIC_MINISBLACK;
  grey16.samples = 2;
  grey16.bits = 16;
  grey16.extra = EXTRASAMPLE_UNASSALPHA;
  tiff_layout grey_turned;
  grey_turned.photometric = PHOTOMETRIC_MINISBLACK;
  grey_turned.samples = 1;
  // Bottom-right orientation stores the rows from the bottom, right to left, so the bytes 1, 2, 3,
  // 4 come out as 4, 3, 2, 1.
  grey_turned.orientation = ORIENTATION_BOTRIGHT;
  struct tiff_case {
    const char* what;
    bytes data;
    pixels expected;
  };
  tiff_case cases[] = {
      {"uncompressed tiles", tiff_written(20, 18, tiled, rgb), rgb_expected},
      {"deflated tiles", tiff_written(20, 18, tiled_deflate, rgb), rgb_expected},
      {"uncompressed palette tiles", tiff_written(20, 18, tiled_palette, indexes), indexed},
      {"16-bit unassociated alpha",
       tiff_written(2, 1, rgba16,
                    words({0xEAEA, 0xA6A6, 0x7F7F, 0x0101, 0x4000, 0x00FF, 0xFFFF, 0xFFFF})),
       {0x01EAA67F, 0xFF4001FF}},
      {"16-bit unassociated alpha in tiles",
       tiff_written(1, 1, rgba16_tiled, words({0xEAEA, 0xA6A6, 0x7F7F, 0x0101})), {0x01EAA67F}},
      {"16-bit associated alpha",
       tiff_written(1, 1, premultiplied16, words({0x4000, 0x8000, 0x0000, 0x8000})),
       {0x8080FF00}},
      {"16-bit rgb", tiff_written(1, 1, rgb16, words({0x4000, 0x0080, 0x0081})), {0xFF400001}},
      {"16-bit grey with alpha", tiff_written(1, 1, grey16, words({0x00FF, 0x7F7F})),
       {0x7F010101}},
      {"rows from the bottom, right to left", tiff_written(2, 2, grey_turned, {1, 2, 3, 4}),
       {0xFF040404, 0xFF030303, 0xFF020202, 0xFF010101}},
  };
  for (const tiff_case& c : cases) {
    vector_sink out;
    // EXPECT rather than ASSERT, so one failing layout does not hide the ones after it.
    EXPECT_TRUE(decoded(c.data, out)) << c.what;
    EXPECT_EQ(out.px, c.expected) << c.what;
  }
}

TEST(ImageCodecs, BmpLayouts) {
  struct bmp_case {
    const char* what;
    bytes data;
    pixels expected;
  };
  bmp_case cases[] = {
      // 24 bits, bottom row first, rows padded to 4 bytes.
      {"24-bit", bmp_file(2, 2, 24, 0, {}, {1, 2, 3, 4, 5, 6, 0, 0, 7, 8, 9, 10, 11, 12, 0, 0}),
       {0xFF090807, 0xFF0C0B0A, 0xFF030201, 0xFF060504}},
      {"8-bit palette, top-down",
       bmp_file(3, -1, 8, 0, {10, 20, 30, 0, 40, 50, 60, 0}, {1, 0, 5, 0}),
       {0xFF3C3228, 0xFF1E140A, 0xFF000000}},
      {"1-bit", bmp_file(3, 1, 1, 0, {0, 0, 0, 0, 255, 255, 255, 0}, {0xA0, 0, 0, 0}),
       {0xFFFFFFFF, 0xFF000000, 0xFFFFFFFF}},
      {"4-bit", bmp_file(2, 1, 4, 0, {1, 1, 1, 0, 2, 2, 2, 0}, {0x10, 0, 0, 0}),
       {0xFF020202, 0xFF010101}},
      {"16-bit 5-5-5", bmp_file(1, 1, 16, 0, {}, {0x1F, 0x7C, 0, 0}), {0xFFFF00FF}},
      {"16-bit 5-6-5 bit fields",
       bmp_file(1, 1, 16, 3, {0, 0xF8, 0, 0, 0xE0, 0x07, 0, 0, 0x1F, 0, 0, 0}, {0xE0, 0x07, 0, 0}),
       {0xFF00FF00}},
      {"32-bit, fourth byte unused", bmp_file(1, 1, 32, 0, {}, {1, 2, 3, 0}), {0xFF030201}},
      {"32-bit with alpha bytes", bmp_file(1, 1, 32, 0, {}, {1, 2, 3, 4}), {0x04030201}},
      {"core header", bmp_file(1, 1, 24, 0, {}, {1, 2, 3, 0}, 12), {0xFF030201}},
      // Runs, bottom row first: a run of 2, end of row; a literal of 3, a run past the right
      // edge, end of bitmap.
      {"8-bit runs", bmp_file(3, 2, 8, 1, {1, 1, 1, 0, 2, 2, 2, 0},
                              {2, 1, 0, 0, 0, 3, 0, 1, 1, 0, 5, 0, 0, 1}),
       {0xFF010101, 0xFF020202, 0xFF020202, 0xFF020202, 0xFF020202, 0x00000000}},
      {"4-bit runs with a delta", bmp_file(4, 2, 4, 2, {1, 1, 1, 0, 2, 2, 2, 0},
                                           {0, 2, 1, 1, 3, 0x01, 0, 1}),
       {0x00000000, 0xFF010101, 0xFF020202, 0xFF010101, 0, 0, 0, 0}},
  };
  for (const bmp_case& c : cases) {
    vector_sink out;
    ASSERT_TRUE(decoded(c.data, out)) << c.what;
    EXPECT_EQ(out.px, c.expected) << c.what;
  }
}

// ---------------------------------------------------------------------------------------------
// Round trips through our encoders.

pixels test_pattern(uint32_t w, uint32_t h, bool alpha) {
  pixels px;
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x)
      px.push_back(argb(alpha ? (x * 37 + y * 11) & 255 : 255, (x * 8) & 255, (y * 8) & 255,
                        ((x + y) * 4) & 255));
  return px;
}

TEST(ImageCodecs, RoundTrips) {
  for (bool alpha : {false, true}) {
    pixels px = test_pattern(30, 17, alpha);
    // BMP, PNG and TIFF must give back every pixel exactly, alpha included, and sniff must
    // recognise each encoder's output.
    for (uint32_t f : {bmp, png, tiff}) {
      bytes data;
      ASSERT_TRUE(encode(f, px.data(), 30, 17, data)) << f;
      EXPECT_EQ(sniff(data.data(), data.size()), int32_t(f));
      vector_sink out;
      ASSERT_TRUE(decoded(data, out)) << f;
      EXPECT_EQ(out.px, px) << "format " << f << " alpha " << alpha;
    }
  }
  // GIF: exact for up to 256 colours, the transparent pixels taking one entry.
  pixels few;
  // Ten transparent pixels plus 190 different opaque colours need 191 palette entries. The
  // transparent ones come back as 00112233, so the transparent entry keeps its colour.
  for (uint32_t i = 0; i < 200; ++i)
    few.push_back(i < 10 ? 0x00112233 : argb(255, i, 255 - i, i / 2));
  bytes gif_data;
  ASSERT_TRUE(encode(gif, few.data(), 20, 10, gif_data));
  vector_sink gif_out;
  ASSERT_TRUE(decoded(gif_data, gif_out));
  EXPECT_EQ(gif_out.px, few);
  // Many colours are quantised: the picture stays close.
  pixels many = test_pattern(40, 40, false);
  ASSERT_TRUE(encode(gif, many.data(), 40, 40, gif_data));
  ASSERT_TRUE(decoded(gif_data, gif_out));
  double error = 0;
  for (size_t i = 0; i < many.size(); ++i)
    for (int shift : {0, 8, 16})
      error += std::abs(int((gif_out.px[i] >> shift) & 255) - int((many[i] >> shift) & 255));
  // The mean absolute error per colour channel over the whole picture must stay below 12.
  EXPECT_LT(error / (many.size() * 3), 12.0);
  // JPEG: within a small error on a smooth picture.
  bytes jpeg_data;
  pixels smooth = test_pattern(32, 32, false);
  ASSERT_TRUE(encode(jpeg, smooth.data(), 32, 32, jpeg_data));
  vector_sink jpeg_out;
  ASSERT_TRUE(decoded(jpeg_data, jpeg_out));
  for (size_t i = 0; i < smooth.size(); ++i)
    for (int shift : {0, 8, 16})
      EXPECT_NEAR(int((jpeg_out.px[i] >> shift) & 255), int((smooth[i] >> shift) & 255), 8);
}

// ---------------------------------------------------------------------------------------------
// Malformed and hostile data: refused, and a huge declared size before anything is claimed.

TEST(ImageCodecs, TruncatedDataIsRefused) {
  pixels px = test_pattern(64, 64, true);
  for (uint32_t f : {bmp, png, gif, jpeg, tiff}) {
    bytes data;
    ASSERT_TRUE(encode(f, px.data(), 64, 64, data));
    // Each file is cut to half, to three quarters and to its first 8 bytes.
    for (size_t keep : {data.size() / 2, data.size() * 3 / 4, size_t(8)}) {
      bytes cut(data.begin(), data.begin() + long(keep));
      vector_sink out;
      EXPECT_FALSE(decoded(cut, out)) << "format " << f << " cut to " << keep;
    }
  }
}

TEST(ImageCodecs, CorruptPngChunkIsRefused) {
  pixels px = test_pattern(8, 8, false);
  bytes data;
  ASSERT_TRUE(encode(png, px.data(), 8, 8, data));
  // Byte 20 is the first byte of the height in IHDR: 8 bytes of signature, a 4-byte length, a
  // 4-byte type, then the 4-byte width. Flipping it breaks the CRC, and claims must stay 0.
  data[20] ^= 0x40;  // inside IHDR: its CRC no longer matches
  vector_sink out;
  EXPECT_FALSE(decoded(data, out));
  EXPECT_EQ(out.claims, 0);
}

TEST(ImageCodecs, HugeDeclaredSizesAreRefusedBeforeClaiming) {
  std::vector<GifColorType> colours = {{0, 0, 0}, {1, 1, 1}};
  bytes huge_bmp = bmp_file(60000, 60000, 24, 0, {}, {1, 2, 3, 0});
  // The row's data is all there (210000 bytes plus 4), so the width alone must cause the refusal.
  bytes wide_bmp = bmp_file(70000, 1, 24, 0, {}, bytes(70000 * 3 + 4));
  // A 1 x 1 frame on a screen of 65535 x 65535.
  bytes huge_gif = gif_through_giflib(65535, 65535, 0, 0, 1, 1, false, colours, -1, {1});
  // A PNG header of 65535 x 65535 with no image data.
  bytes huge_png = png_through_libpng(1, 1, PNG_COLOR_TYPE_GRAY, 8, {{0}});
  // Width and height are set to 0000FFFF, big-endian. The CRC is then recomputed over the chunk
  // type and the 13 data bytes, 17 bytes from offset 12, and stored big-endian at 29.
  for (int i : {16, 20}) {  // width and height in IHDR, then its CRC
    huge_png[i] = 0;
    huge_png[i + 1] = 0;
    huge_png[i + 2] = 0xFF;
    huge_png[i + 3] = 0xFF;
  }
  uint32_t crc = uint32_t(::crc32(0, huge_png.data() + 12, 17));
  for (int k = 0; k < 4; ++k) huge_png[29 + k] = uint8_t(crc >> (24 - 8 * k));
  // A run of two pixels followed by the end of the data, with no end-of-bitmap code.
  bytes endless_runs = bmp_file(2, 2, 8, 1, {0, 0, 0, 0}, {2, 0, 0, 0});  // no end of bitmap
  vector_sink runs;
  EXPECT_FALSE(decoded(endless_runs, runs));
  for (const bytes* data : {&huge_bmp, &wide_bmp, &huge_gif, &huge_png}) {
    vector_sink out;
    EXPECT_FALSE(decoded(*data, out));
    EXPECT_EQ(out.claims, 0);
  }
}

TEST(ImageCodecs, UnknownSignaturesAreNotImages) {
  // Each sample is too short or not quite a signature: "II*" lacks its last byte, and "GIF88a" is
  // not a GIF version.
  const char* samples[] = {"", "B", "GIF88a", "\x89PN", "II*", "plain text"};
  for (const char* s : samples)
    EXPECT_EQ(sniff(reinterpret_cast<const uint8_t*>(s), std::strlen(s)), -1) << s;
  // The big-endian TIFF header contains a NUL, so its length is given explicitly instead of taken
  // from strlen.
  EXPECT_EQ(sniff(reinterpret_cast<const uint8_t*>("MM\0*"), 4), int32_t(tiff));
}

}  // namespace
}  // namespace kaz::image_codec
