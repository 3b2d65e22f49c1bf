// PNG through libpng: decoding through its full interface, which gives the stored samples
// (the simplified one converts by the file's gamma, and 16-bit data from linear light);
// encoding through its simplified interface, which keeps its error recovery to itself.
#include <csetjmp>
#include <cstring>

#include <png.h>

#include "platform/image_codecs.h"

namespace kaz::image_codec {

/*
 * libpng reports a fatal error by calling its error function, which must not return: ours
 * jumps back to the setjmp in decode_png. That function holds only plain C data, so no
 * destructor is skipped, and it frees the library's state on both paths.
 */
namespace {

struct png_source {
  const uint8_t* bytes;
  size_t size;
  size_t at;
  jmp_buf jump;
};

png_source* source_of(png_structp png) { return static_cast<png_source*>(png_get_error_ptr(png)); }

void on_error(png_structp png, png_const_charp) { longjmp(source_of(png)->jump, 1); }
void on_warning(png_structp, png_const_charp) {}

void read_bytes(png_structp png, png_bytep into, size_t n) {
  png_source* s = source_of(png);
  if (n > s->size - s->at) png_error(png, "truncated");
  std::memcpy(into, s->bytes + s->at, n);
  s->at += n;
}

}  // namespace

bool decode_png(const uint8_t* bytes, size_t size, const pixel_sink& sink) {
  png_source source{bytes, size, 0, {}};
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &source, on_error, on_warning);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    return false;
  }
  if (setjmp(source.jump)) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  png_set_read_fn(png, &source, read_bytes);
  png_read_info(png, info);
  // Every layout becomes 8-bit B, G, R, A, the bytes of our pixel words; no gamma is applied.
  png_set_expand(png);  // palette to colours, grey below 8 bits to 8, tRNS to alpha
  png_set_scale_16(png);
  png_set_gray_to_rgb(png);
  if (!(png_get_color_type(png, info) & PNG_COLOR_MASK_ALPHA) &&
      !png_get_valid(png, info, PNG_INFO_tRNS))
    png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
  png_set_bgr(png);
  int passes = png_set_interlace_handling(png);
  png_read_update_info(png, info);
  uint32_t width = png_get_image_width(png, info), height = png_get_image_height(png, info);
  uint32_t* pixels = nullptr;
  if (png_get_rowbytes(png, info) == size_t(width) * 4) pixels = claim(sink, width, height);
  if (!pixels) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  // Each pass writes its own pixels into the rows.
  for (int pass = 0; pass < passes; ++pass)
    for (uint32_t y = 0; y < height; ++y)
      png_read_row(png, reinterpret_cast<png_bytep>(pixels + size_t(y) * width), nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}

bool encode_png(const uint32_t* pixels, uint32_t width, uint32_t height,
                std::vector<uint8_t>& out) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = width;
  image.height = height;
  size_t count = size_t(width) * height;
  // An opaque image is written without its alpha channel.
  std::vector<uint8_t> rgb;
  const void* source = pixels;
  if (all_opaque(pixels, count)) {
    image.format = PNG_FORMAT_BGR;
    rgb.resize(count * 3);
    for (size_t i = 0; i < count; ++i) {
      rgb[i * 3] = uint8_t(pixels[i]);
      rgb[i * 3 + 1] = uint8_t(pixels[i] >> 8);
      rgb[i * 3 + 2] = uint8_t(pixels[i] >> 16);
    }
    source = rgb.data();
  } else {
    image.format = PNG_FORMAT_BGRA;
  }
  png_alloc_size_t size = 0;
  if (!png_image_write_to_memory(&image, nullptr, &size, 0, source, 0, nullptr)) return false;
  out.resize(size);
  if (!png_image_write_to_memory(&image, out.data(), &size, 0, source, 0, nullptr)) return false;
  out.resize(size);
  return true;
}

}  // namespace kaz::image_codec
