// The picture decoder reads whatever an upload or an imported address holds: it must refuse with ImageError or
// give a whole picture of the size its header declared (after orientation), never crash or read out of bounds.
// The limits are lowered so a hostile header cannot make one run allocate more than a few megabytes.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "media/image_codec.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const tully::media::ImageLimits limits{.max_side = 1024, .max_pixels = 1'000'000};
  try {
    const auto header = tully::media::read_header(bytes, limits);
    const auto image = tully::media::decode_image(bytes, limits);
    const bool same = (image.width == header.width && image.height == header.height) ||
                      (image.width == header.height && image.height == header.width);
    if (!same || image.rgba.size() != static_cast<std::size_t>(image.width) * image.height * 4) std::abort();
    tully::media::scale_to_fit(image, 64, 64);
  } catch (const tully::media::ImageError&) {
  }
  tully::media::exif_orientation(bytes);
  return 0;
}
