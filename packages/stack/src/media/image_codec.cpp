/*
 * Decodes PNG, JPEG and WebP bytes into 8-bit RGBA pixels and encodes RGBA back into those
 * formats, with rotation and downscaling in between. sniff_format picks the decoder from the
 * leading bytes. Each decoder checks the declared size against ImageLimits before any pixel buffer
 * exists, and every failure surfaces as ImageError. libjpeg errors come back through
 * setjmp/longjmp, while libpng's simplified API and libwebp report failure by return value. JPEG
 * pixels are turned upright from their EXIF orientation, and decode_image sets has_alpha from the
 * decoded pixels.
 */
#include "media/image_codec.hpp"

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>

#include <jpeglib.h>
#include <png.h>
#include <webp/decode.h>
#include <webp/encode.h>

namespace tully::media {

namespace {

constexpr std::string_view kNotAnImage = "the file is not a PNG, JPEG or WebP image";
constexpr std::string_view kDamaged = "the image is truncated or damaged";

// Zero or negative sizes count as damage. The area is multiplied in 64 bits because 50000 × 50000
// is 2.5 billion, past the int range. The message divides by a million, so a max_pixels of
// 40,000,000 reads "40 megapixels".
void check_dimensions(int width, int height, const ImageLimits& limits) {
  if (width <= 0 || height <= 0) throw ImageError(std::string(kDamaged));
  if (width > limits.max_side || height > limits.max_side)
    throw ImageError("the image is larger than " + std::to_string(limits.max_side) + " pixels on a side");
  if (static_cast<std::int64_t>(width) * height > limits.max_pixels)
    throw ImageError("the image has more than " + std::to_string(limits.max_pixels / 1'000'000) + " megapixels");
}

// Reads every fourth byte from index 3, the alpha byte of each pixel; an empty buffer counts as
// opaque.
bool any_transparent(const std::vector<std::uint8_t>& rgba) {
  for (std::size_t i = 3; i < rgba.size(); i += 4)
    if (rgba[i] != 255) return true;
  return false;
}

std::uint32_t big_endian(const unsigned char* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

// ---- JPEG: libjpeg reports errors through a callback that must not return; a longjmp back to the caller ends it.

struct JpegError {
  jpeg_error_mgr manager;
  std::jmp_buf jump;
};

// Makes the setjmp of whichever function armed `jump` return 1, so control never returns into
// libjpeg.
void on_jpeg_error(j_common_ptr info) {
  std::longjmp(reinterpret_cast<JpegError*>(info->err)->jump, 1);
}

// Trace messages (level 0 and up) are ignored, so nothing is printed.
void on_jpeg_message(j_common_ptr info, int level) {
  // A warning (level -1) means corrupt data that libjpeg would paper over with grey: it is counted and refused.
  if (level < 0) info->err->num_warnings++;
}

struct JpegDecompressor {
  jpeg_decompress_struct info{};
  JpegError error{};
  JpegDecompressor() {
    info.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = on_jpeg_error;
    error.manager.emit_message = on_jpeg_message;
    jpeg_create_decompress(&info);
  }
  // Runs on every exit, including after a longjmp return or an exception, and frees libjpeg's
  // state.
  ~JpegDecompressor() { jpeg_destroy_decompress(&info); }
};

ImageHeader jpeg_header(std::string_view bytes, const ImageLimits& limits) {
  JpegDecompressor d;
  // A nonzero return means a libjpeg error jumped back here from jpeg_read_header.
  if (setjmp(d.error.jump)) throw ImageError(std::string(kDamaged));
  jpeg_mem_src(&d.info, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  jpeg_read_header(&d.info, TRUE);
  const ImageHeader header{ImageFormat::jpeg, static_cast<int>(d.info.image_width),
                           static_cast<int>(d.info.image_height)};
  check_dimensions(header.width, header.height, limits);
  return header;
}

// The decoding steps between setjmp and a possible longjmp touch only what `out` points to, so no C++ object of
// this frame is left half-built by a jump.
bool jpeg_decode_into(JpegDecompressor& d, std::string_view bytes, const ImageLimits& limits, Image* out,
                      int* orientation) {
  // A libjpeg error jumps back here; jpeg_decode turns false into the "damaged" error.
  if (setjmp(d.error.jump)) return false;
  jpeg_mem_src(&d.info, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  // Keeps APP1 markers in memory, up to 0xFFFF bytes each, so the EXIF orientation can be read
  // after the header.
  jpeg_save_markers(&d.info, JPEG_APP0 + 1, 0xFFFF);
  jpeg_read_header(&d.info, TRUE);
  // Before any pixel buffer exists; an exception leaves libjpeg's state to the decompressor's destructor.
  check_dimensions(static_cast<int>(d.info.image_width), static_cast<int>(d.info.image_height), limits);
  // Each APP1 marker in turn sets *orientation, so the last one wins; an APP1 that is not EXIF
  // yields 1.
  for (auto* marker = d.info.marker_list; marker != nullptr; marker = marker->next)
    if (marker->marker == JPEG_APP0 + 1)
      *orientation = exif_orientation({reinterpret_cast<const char*>(marker->data), marker->data_length});
  // libjpeg-turbo's extended colour space writes four bytes per pixel with alpha 255, matching
  // Image's layout.
  d.info.out_color_space = JCS_EXT_RGBA;
  jpeg_start_decompress(&d.info);
  out->width = static_cast<int>(d.info.output_width);
  out->height = static_cast<int>(d.info.output_height);
  out->rgba.resize(static_cast<std::size_t>(out->width) * out->height * 4);
  while (d.info.output_scanline < d.info.output_height) {
    // Each scanline is written straight into the buffer at offset scanline × width × 4.
    JSAMPROW row = out->rgba.data() + static_cast<std::size_t>(d.info.output_scanline) * out->width * 4;
    jpeg_read_scanlines(&d.info, &row, 1);
  }
  jpeg_finish_decompress(&d.info);
  // Any corrupt-data warning refuses the image, even though decoding ran to the end.
  return d.error.manager.num_warnings == 0;
}

Image jpeg_decode(std::string_view bytes, const ImageLimits& limits) {
  JpegDecompressor d;
  Image image;
  int orientation = 1;
  if (!jpeg_decode_into(d, bytes, limits, &image, &orientation)) throw ImageError(std::string(kDamaged));
  return apply_orientation(image, orientation);
}

// ---- PNG: libpng's simplified API reads the header first and decodes into our buffer.

struct PngReader {
  png_image image{};
  PngReader() { image.version = PNG_IMAGE_VERSION; }
  // Frees libpng's state after a begin_read, whether or not finish_read ran.
  ~PngReader() { png_image_free(&image); }
};

// The IHDR chunk comes first: its declared size is read and checked before libpng reads anything.
ImageHeader png_declared(std::string_view bytes, const ImageLimits& limits) {
  // The 24 bytes cover the 8-byte signature, the chunk's 4-byte length and type, then width and
  // height; bytes 12 to 15 must name IHDR.
  if (bytes.size() < 24 || bytes.substr(12, 4) != "IHDR") throw ImageError(std::string(kDamaged));
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::uint32_t width = big_endian(p + 16), height = big_endian(p + 20);
  // The values are compared unsigned first: a width of 0x80000000 cast to int would turn negative
  // and be reported as damage, while here it gets the size message.
  if (width > static_cast<std::uint32_t>(limits.max_side) || height > static_cast<std::uint32_t>(limits.max_side))
    throw ImageError("the image is larger than " + std::to_string(limits.max_side) + " pixels on a side");
  check_dimensions(static_cast<int>(width), static_cast<int>(height), limits);
  return {ImageFormat::png, static_cast<int>(width), static_cast<int>(height)};
}

ImageHeader png_header(std::string_view bytes, const ImageLimits& limits, PngReader& reader) {
  // The declared size is checked before libpng sees the data, and libpng's own width and height
  // are checked again below.
  png_declared(bytes, limits);
  if (!png_image_begin_read_from_memory(&reader.image, bytes.data(), bytes.size()))
    throw ImageError(std::string(kDamaged));
  const ImageHeader header{ImageFormat::png, static_cast<int>(reader.image.width),
                           static_cast<int>(reader.image.height)};
  check_dimensions(header.width, header.height, limits);
  return header;
}

Image png_decode(std::string_view bytes, const ImageLimits& limits) {
  PngReader reader;
  const ImageHeader header = png_header(bytes, limits, reader);
  Image image;
  image.width = header.width;
  image.height = header.height;
  // Setting RGBA before PNG_IMAGE_SIZE makes the buffer width × height × 4 bytes; libpng converts
  // other pixel formats to it.
  reader.image.format = PNG_FORMAT_RGBA;
  image.rgba.resize(PNG_IMAGE_SIZE(reader.image));
  // A row stride of 0 asks libpng for tightly packed rows; RGBA needs no background or colour map.
  if (!png_image_finish_read(&reader.image, nullptr, image.rgba.data(), 0, nullptr))
    throw ImageError(std::string(kDamaged));
  return image;
}

// ---- WebP

ImageHeader webp_header(std::string_view bytes, const ImageLimits& limits, WebPBitstreamFeatures& features) {
  // WebPGetFeatures reads the headers only; the features go back to webp_decode so it can refuse
  // animations.
  if (WebPGetFeatures(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &features) != VP8_STATUS_OK)
    throw ImageError(std::string(kDamaged));
  const ImageHeader header{ImageFormat::webp, features.width, features.height};
  check_dimensions(header.width, header.height, limits);
  return header;
}

Image webp_decode(std::string_view bytes, const ImageLimits& limits) {
  WebPBitstreamFeatures features{};
  const ImageHeader header = webp_header(bytes, limits, features);
  if (features.has_animation) throw ImageError("animated images are not supported");
  Image image;
  image.width = header.width;
  image.height = header.height;
  image.rgba.resize(static_cast<std::size_t>(image.width) * image.height * 4);
  // Decodes with a stride of width × 4; nullptr means the data could not be decoded into this
  // buffer.
  if (WebPDecodeRGBAInto(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), image.rgba.data(),
                         image.rgba.size(), image.width * 4) == nullptr)
    throw ImageError(std::string(kDamaged));
  return image;
}

}  // namespace

std::optional<ImageFormat> sniff_format(std::string_view b) {
  // Checks for the standard PNG signature, the JPEG start-of-image marker, and a RIFF container
  // whose form type at offset 8 is WEBP.
  if (b.size() >= 8 && std::memcmp(b.data(), "\x89PNG\r\n\x1a\n", 8) == 0) return ImageFormat::png;
  if (b.size() >= 3 && std::memcmp(b.data(), "\xFF\xD8\xFF", 3) == 0) return ImageFormat::jpeg;
  if (b.size() >= 12 && std::memcmp(b.data(), "RIFF", 4) == 0 && std::memcmp(b.data() + 8, "WEBP", 4) == 0)
    return ImageFormat::webp;
  return std::nullopt;
}

ImageHeader read_header(std::string_view bytes, const ImageLimits& limits) {
  const auto format = sniff_format(bytes);
  if (!format) throw ImageError(std::string(kNotAnImage));
  switch (*format) {
    case ImageFormat::png:
      // PNG sizes come from IHDR directly, without starting libpng.
      return png_declared(bytes, limits);
    case ImageFormat::jpeg:
      return jpeg_header(bytes, limits);
    case ImageFormat::webp: {
      WebPBitstreamFeatures features{};
      return webp_header(bytes, limits, features);
    }
  }
  // Reached only for an enum value outside the three cases.
  throw ImageError(std::string(kNotAnImage));
}

Image decode_image(std::string_view bytes, const ImageLimits& limits) {
  const auto format = sniff_format(bytes);
  if (!format) throw ImageError(std::string(kNotAnImage));
  Image image = *format == ImageFormat::png    ? png_decode(bytes, limits)
                : *format == ImageFormat::jpeg ? jpeg_decode(bytes, limits)
                                               : webp_decode(bytes, limits);
  // Taken from the pixels, so an image with an alpha channel that is fully opaque gets false, and
  // encode_webp then stores no alpha.
  image.has_alpha = any_transparent(image.rgba);
  return image;
}

int exif_orientation(std::string_view app1) {
  // The segment must start with "Exif" and two NUL bytes, followed by a TIFF header; anything else
  // yields 1, upright.
  if (app1.size() < 14 || app1.substr(0, 6) != std::string_view("Exif\0\0", 6)) return 1;
  const std::string_view tiff = app1.substr(6);
  // "II" marks little-endian data and "MM" big-endian; the helpers below read 16- and 32-bit
  // fields in that order.
  const bool little = tiff.substr(0, 2) == "II";
  if (!little && tiff.substr(0, 2) != "MM") return 1;
  auto u16 = [&](std::size_t at) -> std::uint32_t {
    const auto* p = reinterpret_cast<const unsigned char*>(tiff.data() + at);
    return little ? (p[0] | (p[1] << 8)) : ((p[0] << 8) | p[1]);
  };
  auto u32 = [&](std::size_t at) -> std::uint32_t {
    const auto* p = reinterpret_cast<const unsigned char*>(tiff.data() + at);
    return little ? (std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) |
                     (std::uint32_t{p[3]} << 24))
                  : big_endian(p);
  };
  if (tiff.size() < 8) return 1;
  // The offset of the first image directory, counted from the TIFF header; it must leave room for
  // the 2-byte entry count.
  const std::uint32_t ifd = u32(4);
  if (ifd > tiff.size() - 2) return 1;
  const std::uint32_t entries = u16(ifd);
  for (std::uint32_t i = 0; i < entries; ++i) {
    // Entries are 12 bytes each (tag, type, count, value); with ifd = 8, entry i starts at 10 +
    // 12i.
    const std::size_t entry = ifd + 2 + static_cast<std::size_t>(i) * 12;
    if (entry + 12 > tiff.size()) return 1;
    // Tag 0x0112 is Orientation; type 3 is a 16-bit value held in the first two bytes of the value
    // field.
    if (u16(entry) == 0x0112 && u16(entry + 2) == 3) {
      const std::uint32_t value = u16(entry + 8);
      return value >= 1 && value <= 8 ? static_cast<int>(value) : 1;
    }
  }
  return 1;
}

Image apply_orientation(const Image& image, int orientation) {
  if (orientation <= 1 || orientation > 8) return image;
  const int w = image.width, h = image.height;
  // Orientations 5 to 8 transpose the image, so width and height swap.
  const bool swaps = orientation >= 5;
  Image out;
  out.width = swaps ? h : w;
  out.height = swaps ? w : h;
  out.has_alpha = image.has_alpha;
  out.rgba.resize(image.rgba.size());
  for (int dy = 0; dy < out.height; ++dy) {
    for (int dx = 0; dx < out.width; ++dx) {
      // Each destination pixel pulls from its source pixel. For orientation 6 with w = 4 and h =
      // 2, the output is 2×4 and its (0,0) comes from source (0,1), the bottom-left corner: a
      // quarter turn clockwise.
      int sx = dx, sy = dy;
      switch (orientation) {
        case 2: sx = w - 1 - dx; break;
        case 3: sx = w - 1 - dx; sy = h - 1 - dy; break;
        case 4: sy = h - 1 - dy; break;
        case 5: sx = dy; sy = dx; break;
        case 6: sx = dy; sy = h - 1 - dx; break;
        case 7: sx = w - 1 - dy; sy = h - 1 - dx; break;
        case 8: sx = w - 1 - dy; sy = dx; break;
      }
      std::memcpy(&out.rgba[(static_cast<std::size_t>(dy) * out.width + dx) * 4],
                  &image.rgba[(static_cast<std::size_t>(sy) * w + sx) * 4], 4);
    }
  }
  return out;
}

Image scale_to_fit(const Image& image, int max_width, int max_height) {
  // Never enlarges; an image that already fits comes back as a copy.
  if (image.width <= max_width && image.height <= max_height) return image;
  const double scale = std::min(static_cast<double>(max_width) / image.width,
                                static_cast<double>(max_height) / image.height);
  Image out;
  // Fitting 4000×3000 into 1000×1000 gives scale 0.25 and 1000×750; each side rounds to nearest
  // and is at least 1.
  out.width = std::max(1, static_cast<int>(image.width * scale + 0.5));
  out.height = std::max(1, static_cast<int>(image.height * scale + 0.5));
  out.has_alpha = image.has_alpha;
  out.rgba.resize(static_cast<std::size_t>(out.width) * out.height * 4);
  // Each target pixel averages the source rectangle it covers, colours weighted by alpha (no dark fringes).
  for (int dy = 0; dy < out.height; ++dy) {
    const int y0 = static_cast<int>(static_cast<std::int64_t>(dy) * image.height / out.height);
    // Neighbouring rows share their boundaries, so the rectangles tile the source, and each takes
    // at least one row. In the example above, dy = 0 covers rows 0 to 3, since 3000 / 750 = 4.
    const int y1 = std::max(y0 + 1, static_cast<int>(static_cast<std::int64_t>(dy + 1) * image.height / out.height));
    for (int dx = 0; dx < out.width; ++dx) {
      const int x0 = static_cast<int>(static_cast<std::int64_t>(dx) * image.width / out.width);
      const int x1 = std::max(x0 + 1, static_cast<int>(static_cast<std::int64_t>(dx + 1) * image.width / out.width));
      std::uint64_t r = 0, g = 0, b = 0, a = 0, n = 0;
      for (int y = y0; y < y1; ++y) {
        const std::uint8_t* p = &image.rgba[(static_cast<std::size_t>(y) * image.width + x0) * 4];
        for (int x = x0; x < x1; ++x, p += 4) {
          // Each product is at most 255 × 255, summed in 64-bit accumulators.
          r += p[0] * p[3];
          g += p[1] * p[3];
          b += p[2] * p[3];
          a += p[3];
          ++n;
        }
      }
      std::uint8_t* q = &out.rgba[(static_cast<std::size_t>(dy) * out.width + dx) * 4];
      // Colour is the alpha-weighted mean, and a fully transparent block becomes transparent
      // black. Alpha is the plain mean over the n pixels.
      q[0] = a ? static_cast<std::uint8_t>(r / a) : 0;
      q[1] = a ? static_cast<std::uint8_t>(g / a) : 0;
      q[2] = a ? static_cast<std::uint8_t>(b / a) : 0;
      q[3] = static_cast<std::uint8_t>(a / n);
    }
  }
  return out;
}

std::string encode_jpeg(const Image& image, int quality) {
  jpeg_compress_struct info{};
  JpegError error{};
  info.err = jpeg_std_error(&error.manager);
  error.manager.error_exit = on_jpeg_error;
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  // A libjpeg error jumps back here; the compressor and any partly written buffer are freed before
  // throwing.
  if (setjmp(error.jump)) {
    jpeg_destroy_compress(&info);
    std::free(buffer);
    throw ImageError("the image could not be encoded");
  }
  jpeg_create_compress(&info);
  // libjpeg allocates and grows `buffer`, and `size` is final after jpeg_finish_compress.
  jpeg_mem_dest(&info, &buffer, &size);
  info.image_width = static_cast<JDIMENSION>(image.width);
  info.image_height = static_cast<JDIMENSION>(image.height);
  // In the extended RGBA space, libjpeg-turbo ignores the alpha byte when compressing.
  info.input_components = 4;
  info.in_color_space = JCS_EXT_RGBA;
  // This must come after in_color_space is set, because the defaults depend on it.
  jpeg_set_defaults(&info);
  // TRUE keeps the quantisation tables baseline-compatible.
  jpeg_set_quality(&info, quality, TRUE);
  jpeg_start_compress(&info, TRUE);
  while (info.next_scanline < info.image_height) {
    auto* row = const_cast<JSAMPROW>(image.rgba.data() + static_cast<std::size_t>(info.next_scanline) * image.width * 4);
    jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg_finish_compress(&info);
  std::string out(reinterpret_cast<const char*>(buffer), size);
  jpeg_destroy_compress(&info);
  std::free(buffer);
  return out;
}

std::string encode_png(const Image& image) {
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  png.width = static_cast<png_uint_32>(image.width);
  png.height = static_cast<png_uint_32>(image.height);
  png.format = PNG_FORMAT_RGBA;
  png_alloc_size_t size = 0;
  // The first pass, with no buffer, only reports the size needed. The second writes into a string
  // of that size, which is then trimmed to the bytes written.
  if (!png_image_write_to_memory(&png, nullptr, &size, 0, image.rgba.data(), 0, nullptr))
    throw ImageError("the image could not be encoded");
  std::string out(size, '\0');
  if (!png_image_write_to_memory(&png, out.data(), &size, 0, image.rgba.data(), 0, nullptr))
    throw ImageError("the image could not be encoded");
  out.resize(size);
  return out;
}

std::string encode_webp(const Image& image, float quality) {
  uint8_t* output = nullptr;
  // Either encoder returns 0 on failure and allocates `output`, which WebPFree releases.
  const std::size_t size =
      image.has_alpha ? WebPEncodeRGBA(image.rgba.data(), image.width, image.height, image.width * 4, quality, &output)
                      : [&] {
                          // Opaque: the colour planes only, so no alpha channel is stored.
                          std::vector<std::uint8_t> rgb(static_cast<std::size_t>(image.width) * image.height * 3);
                          for (std::size_t i = 0, j = 0; i < image.rgba.size(); i += 4, j += 3)
                            std::memcpy(&rgb[j], &image.rgba[i], 3);
                          return WebPEncodeRGB(rgb.data(), image.width, image.height, image.width * 3, quality,
                                               &output);
                        }();
  if (size == 0 || output == nullptr) throw ImageError("the image could not be encoded");
  std::string out(reinterpret_cast<const char*>(output), size);
  WebPFree(output);
  return out;
}

}  // namespace tully::media
