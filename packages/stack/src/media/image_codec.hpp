// Pictures in and out: PNG, JPEG and WebP decoded to 8-bit RGBA and written back. The type is read from the magic
// bytes, never from what a sender declares; the declared dimensions are checked before any pixel buffer is
// allocated; a JPEG's EXIF orientation is applied. Nothing of the input's metadata survives a re-encode (no EXIF,
// no camera location, no colour profile text), so every stored file is written here, never copied.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace tully::media {

enum class ImageFormat { png, jpeg, webp };

struct ImageLimits {
  int max_side = 16384;
  std::int64_t max_pixels = 40'000'000;
};

struct Image {
  int width = 0, height = 0;
  bool has_alpha = false;       // some pixel is not fully opaque
  std::vector<std::uint8_t> rgba;  // width × height × 4
};

// Why a picture was refused, in words fit for the user ("the file is not a PNG, JPEG or WebP image").
struct ImageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

std::optional<ImageFormat> sniff_format(std::string_view bytes);

struct ImageHeader {
  ImageFormat format;
  int width = 0, height = 0;  // as stored, before any orientation
};
// Reads only the header; throws ImageError for an unknown type, a damaged header or dimensions over the limits.
ImageHeader read_header(std::string_view bytes, const ImageLimits& limits = {});

// The whole picture, upright. Throws ImageError (unknown type, over the limits, truncated or damaged data, an
// animated WebP).
Image decode_image(std::string_view bytes, const ImageLimits& limits = {});

// The EXIF orientation (1–8) of a JPEG's APP1 segment data ("Exif\0\0" + TIFF); 1 when there is none.
int exif_orientation(std::string_view app1);
Image apply_orientation(const Image& image, int orientation);

// Scaled down (area average) to fit within max_width × max_height, keeping the aspect; never scaled up.
Image scale_to_fit(const Image& image, int max_width, int max_height);

std::string encode_jpeg(const Image& image, int quality = 88);
std::string encode_png(const Image& image);
std::string encode_webp(const Image& image, float quality = 82);

}  // namespace tully::media
