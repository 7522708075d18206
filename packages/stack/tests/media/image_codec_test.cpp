/*
 * Tests the image codec: orientation handling for every EXIF value, format sniffing from the
 * bytes, decoding under side and pixel limits, header-only reads, and scale_to_fit. The numbered 3
 * × 2 image stores 40 times each pixel's index in its red channel, so reds() shows where each
 * pixel landed.
 */
#include "media/image_codec.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/images.hpp"

namespace tully::media {
namespace {

using testing::halves;
using testing::near;
using testing::pixel;
using testing::Rgba;

// A 3 × 2 picture with six distinct pixels, so every orientation's mapping is visible.
Image numbered() {
  Image image;
  image.width = 3;
  image.height = 2;
  // Red is i * 40, so values 0 to 200 fit in a byte and dividing by 40 in reds() recovers i.
  for (int i = 0; i < 6; ++i) image.rgba.insert(image.rgba.end(), {static_cast<std::uint8_t>(i * 40), 0, 0, 255});
  return image;
}

std::vector<int> reds(const Image& image) {
  std::vector<int> out;
  // A step of 4 visits the red byte of each RGBA pixel.
  for (std::size_t i = 0; i < image.rgba.size(); i += 4) out.push_back(image.rgba[i] / 40);
  return out;
}

TEST(ImageCodec, EachExifOrientationShowsThePictureUpright) {
  // Stored pixels (3 wide): 0 1 2 / 3 4 5. Each row: the orientation, the shown size, the shown pixels.
  struct Case {
    int orientation, width, height;
    std::vector<int> shown;
  };
  // For example, orientation 6 turns the picture a quarter clockwise to 2 wide by 3 tall. Its
  // first row is the old left column read bottom up (3, 0), then 4, 1 and 5, 2.
  const std::vector<Case> cases = {
      {1, 3, 2, {0, 1, 2, 3, 4, 5}}, {2, 3, 2, {2, 1, 0, 5, 4, 3}}, {3, 3, 2, {5, 4, 3, 2, 1, 0}},
      {4, 3, 2, {3, 4, 5, 0, 1, 2}}, {5, 2, 3, {0, 3, 1, 4, 2, 5}}, {6, 2, 3, {3, 0, 4, 1, 5, 2}},
      {7, 2, 3, {5, 2, 4, 1, 3, 0}}, {8, 2, 3, {2, 5, 1, 4, 0, 3}},
  };
  for (const auto& c : cases) {
    const Image shown = apply_orientation(numbered(), c.orientation);
    EXPECT_EQ(shown.width, c.width) << c.orientation;
    EXPECT_EQ(shown.height, c.height) << c.orientation;
    EXPECT_EQ(reds(shown), c.shown) << c.orientation;
    // Reading an orientation back from the built EXIF block must give the same number.
    EXPECT_EQ(exif_orientation(testing::exif_block(c.orientation, "x")), c.orientation);
  }
  // Anything that is not a readable orientation reads as upright.
  for (const std::string& junk : {std::string(), std::string("Exif\0\0MM", 8), std::string("Exif\0\0II*\0\xff\xff\xff\x7f", 14),
                                  testing::exif_block(9, "x")})
    EXPECT_EQ(exif_orientation(junk), 1);
}

TEST(ImageCodec, TheTypeComesFromTheBytesAndTheLimitsFromTheHeader) {
  const Image picture = halves(40, 30, {200, 10, 10}, {10, 10, 200});
  EXPECT_EQ(sniff_format(encode_png(picture)), ImageFormat::png);
  EXPECT_EQ(sniff_format(encode_jpeg(picture)), ImageFormat::jpeg);
  EXPECT_EQ(sniff_format(encode_webp(picture)), ImageFormat::webp);
  // GIF and SVG are not recognised formats, so sniffing gives an empty result.
  EXPECT_FALSE(sniff_format("GIF89a"));
  EXPECT_FALSE(sniff_format("<svg"));

  for (const std::string& bytes : {encode_png(picture), encode_jpeg(picture), encode_webp(picture)}) {
    const Image back = decode_image(bytes);
    EXPECT_EQ(back.width, 40);
    EXPECT_EQ(back.height, 30);
    EXPECT_TRUE(near(pixel(back, 5, 15), {200, 10, 10}));
    // max_side 39 is one less than the 40-pixel width. A 1000-pixel cap is below 40 × 30 = 1200
    // pixels. Either limit alone rejects the image.
    EXPECT_THROW(decode_image(bytes, {.max_side = 39}), ImageError);
    EXPECT_THROW(decode_image(bytes, {.max_side = 100, .max_pixels = 1000}), ImageError);
  }
  // read_header takes the size from the header alone. 16384 is accepted and 16385 throws, so 16384
  // is the largest side it allows.
  EXPECT_EQ(read_header(testing::png_header_claiming(16384, 2000)).width, 16384);
  EXPECT_THROW(read_header(testing::png_header_claiming(16385, 10)), ImageError);
}

TEST(ImageCodec, ScalingKeepsTheAspectAndNeverEnlarges) {
  const Image wide = halves(1000, 500, {255, 0, 0}, {0, 0, 255});
  // 1000 × 500 shrinks to 320 × 160, keeping the 2:1 aspect, and each half keeps its colour near
  // the edges.
  const Image small = scale_to_fit(wide, 320, 1 << 30);
  EXPECT_EQ(small.width, 320);
  EXPECT_EQ(small.height, 160);
  EXPECT_TRUE(near(pixel(small, 10, 80), {255, 0, 0}));
  EXPECT_TRUE(near(pixel(small, 310, 80), {0, 0, 255}));
  // Bounds larger than the picture leave the width at 1000, so scaling never enlarges.
  const Image same = scale_to_fit(wide, 2048, 2048);
  EXPECT_EQ(same.width, 1000);
  // Transparent pixels do not darken their neighbours' colour.
  const Image edge = scale_to_fit(halves(4, 2, {255, 255, 255, 255}, {0, 0, 0, 0}), 1, 1);
  EXPECT_TRUE(near(pixel(edge, 0, 0), {255, 255, 255}));
  EXPECT_EQ(pixel(edge, 0, 0).a, 127);
}

}  // namespace
}  // namespace tully::media
