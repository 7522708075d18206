// Pictures made in the test: plain colour fields encoded with the real libraries, a JPEG carrying EXIF (an
// orientation and a location text), and PNG headers that claim any size.
#pragma once

#include <jpeglib.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "media/image_codec.hpp"

namespace tully::testing {

struct Rgba {
  std::uint8_t r, g, b, a = 255;
};

// The left half one colour, the right half another.
inline media::Image halves(int width, int height, Rgba left, Rgba right) {
  media::Image image;
  image.width = width;
  image.height = height;
  image.rgba.resize(static_cast<std::size_t>(width) * height * 4);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const Rgba c = x < width / 2 ? left : right;
      std::uint8_t* p = &image.rgba[(static_cast<std::size_t>(y) * width + x) * 4];
      p[0] = c.r, p[1] = c.g, p[2] = c.b, p[3] = c.a;
      image.has_alpha = image.has_alpha || c.a != 255;
    }
  return image;
}

inline Rgba pixel(const media::Image& image, int x, int y) {
  const std::uint8_t* p = &image.rgba[(static_cast<std::size_t>(y) * image.width + x) * 4];
  return {p[0], p[1], p[2], p[3]};
}

inline bool near(Rgba a, Rgba b, int tolerance = 24) {
  return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}

// An EXIF block (little-endian TIFF): IFD0 with Orientation and a GPS IFD pointer, the GPS IFD with a latitude
// reference, and `marker` as the image description so a test can look for any trace of it.
inline std::string exif_block(int orientation, const std::string& marker) {
  std::string tiff = std::string("II*\0", 4);
  auto u16 = [&](unsigned v) { tiff += static_cast<char>(v & 0xFF), tiff += static_cast<char>((v >> 8) & 0xFF); };
  auto u32 = [&](unsigned v) { u16(v & 0xFFFF), u16(v >> 16); };
  u32(8);                                  // IFD0 at 8
  const unsigned ifd0_size = 2 + 3 * 12 + 4, gps_at = 8 + ifd0_size, gps_size = 2 + 12 + 4;
  const unsigned text_at = gps_at + gps_size;
  u16(3);
  u16(0x010E), u16(2), u32(static_cast<unsigned>(marker.size() + 1)), u32(text_at);  // ImageDescription
  u16(0x0112), u16(3), u32(1), u16(static_cast<unsigned>(orientation)), u16(0);      // Orientation
  u16(0x8825), u16(4), u32(1), u32(gps_at);                                          // GPS IFD
  u32(0);
  u16(1);
  u16(0x0001), u16(2), u32(2), tiff += std::string("N\0\0\0", 4);                    // GPSLatitudeRef
  u32(0);
  tiff += marker;
  tiff += '\0';
  return std::string("Exif\0\0", 6) + tiff;
}

inline std::string jpeg_with_exif(const media::Image& image, int orientation, const std::string& marker) {
  jpeg_compress_struct info{};
  jpeg_error_mgr errors{};
  info.err = jpeg_std_error(&errors);
  jpeg_create_compress(&info);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&info, &buffer, &size);
  info.image_width = static_cast<JDIMENSION>(image.width);
  info.image_height = static_cast<JDIMENSION>(image.height);
  info.input_components = 4;
  info.in_color_space = JCS_EXT_RGBA;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, 92, TRUE);
  jpeg_start_compress(&info, TRUE);
  const std::string exif = exif_block(orientation, marker);
  jpeg_write_marker(&info, JPEG_APP0 + 1, reinterpret_cast<const JOCTET*>(exif.data()),
                    static_cast<unsigned>(exif.size()));
  while (info.next_scanline < info.image_height) {
    auto* row = const_cast<JSAMPROW>(&image.rgba[static_cast<std::size_t>(info.next_scanline) * image.width * 4]);
    jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg_finish_compress(&info);
  std::string out(reinterpret_cast<const char*>(buffer), size);
  jpeg_destroy_compress(&info);
  std::free(buffer);
  return out;
}

// The PNG signature and a valid IHDR claiming width × height, then nothing: a decoder must refuse it from the header.
inline std::string png_header_claiming(std::uint32_t width, std::uint32_t height) {
  auto be32 = [](std::uint32_t v) {
    return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                       static_cast<char>(v)};
  };
  const std::string chunk = "IHDR" + be32(width) + be32(height) + std::string("\x08\x06\x00\x00\x00", 5);
  std::uint32_t crc = 0xFFFFFFFF;
  for (unsigned char c : chunk) {
    crc ^= c;
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return std::string("\x89PNG\r\n\x1a\n", 8) + be32(13) + chunk + be32(~crc);
}

}  // namespace tully::testing
