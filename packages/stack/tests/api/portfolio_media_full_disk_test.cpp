// Storing a picture when the disk has no room for it, on the real write path: the real stack process with a
// file-size limit (RLIMIT_FSIZE), so writing the picture's master fails in the kernel as it would on a full disk.
// The request gets the clear error, the temporary files go, and nothing stored before is lost.
#include <sys/resource.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "support/images.hpp"
#include "support/stack_process.hpp"
#include "support/test_client.hpp"
#include "support/test_stack.hpp"

namespace tully::testing {
namespace {

namespace fs = std::filesystem;

// Noise does not compress: its JPEG master is megabytes, well over the limit below.
media::Image noise(int width, int height) {
  media::Image image;
  image.width = width;
  image.height = height;
  image.rgba.resize(static_cast<std::size_t>(width) * height * 4);
  std::mt19937 random(7);
  for (std::size_t i = 0; i < image.rgba.size(); ++i) image.rgba[i] = (i % 4 == 3) ? 255 : random() & 0xFF;
  return image;
}

std::vector<fs::path> entries(const fs::path& dir) {
  std::vector<fs::path> found;
  if (fs::exists(dir))
    for (const auto& entry : fs::directory_iterator(dir)) found.push_back(entry.path().filename());
  return found;
}

TEST(PortfolioMediaFullDisk, AFailedWriteAnswersNoRoomRemovesItsFilesAndLosesNothing) {
  const auto dir = fresh_temp_dir("tully-media-full");
  // Above what the database and its log reach here (about 600 KB after the migrations), below the picture.
  constexpr rlim_t kFileSizeLimit = 1536 * 1024;
  StackProcess stack(dir, {}, [] {
    const rlimit limit{kFileSizeLimit, kFileSizeLimit};
    ::setrlimit(RLIMIT_FSIZE, &limit);
  });
  Client client(stack.port());

  const auto small = client.request("POST", "/api/portfolio/media",
                                    media::encode_png(halves(64, 36, {220, 20, 20}, {20, 20, 220})),
                                    {{"Content-Type", "image/png"}});
  ASSERT_EQ(small.status, 201) << small.body;
  const auto kept = client.post("/api/portfolio/projects",
                                {{"title", "Kept Project"}, {"description", "A project stored before the disk filled."},
                                 {"image", small.json()["url"]}});
  ASSERT_EQ(kept.status, 201) << kept.body;
  const auto media_dir = dir / "media" / "portfolio";
  const auto before = entries(media_dir);

  const std::string large = media::encode_jpeg(noise(2048, 1536), 92);
  ASSERT_GT(large.size(), kFileSizeLimit);
  const auto full = client.request("POST", "/api/portfolio/media", large, {{"Content-Type", "image/jpeg"}});

  EXPECT_EQ(full.status, 500) << full.body;
  EXPECT_EQ(full.json().value("error", ""), "storage_full");
  EXPECT_EQ(full.json().value("message", ""), "Not enough disk space to store the image");
  EXPECT_TRUE(stack.running()) << "the stack ended: " << stack.log();
  EXPECT_EQ(entries(media_dir), before) << "a temporary or partial folder was left behind";

  const auto portfolio = client.get("/api/portfolio").json();
  ASSERT_EQ(portfolio["projects"].size(), 1u);
  EXPECT_EQ(portfolio["projects"][0]["title"], "Kept Project");
  EXPECT_EQ(client.get(small.json()["url"].get<std::string>() + "?w=320").status, 200);
  // Once there is room again (a small picture fits), storing works as before.
  EXPECT_EQ(client.request("POST", "/api/portfolio/media", media::encode_png(halves(32, 32, {1, 2, 3}, {4, 5, 6})),
                           {{"Content-Type", "image/png"}})
                .status,
            201);
  fs::remove_all(dir);
}

}  // namespace
}  // namespace tully::testing
