#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/images.hpp"
#include "support/node_fake.hpp"
#include "store/database.hpp"
#include "support/test_stack.hpp"

namespace tully::testing {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

const Rgba kRed{220, 20, 20}, kBlue{20, 20, 220};

HttpResult upload(Client& client, const std::string& bytes, const std::string& type) {
  return client.request("POST", "/api/portfolio/media", bytes, {{"Content-Type", type}});
}

std::string upload_id(Client& client, const std::string& bytes, const std::string& type = "image/png") {
  const auto answer = upload(client, bytes, type);
  EXPECT_EQ(answer.status, 201) << answer.body;
  return answer.json().value("id", "");
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

json project(const std::string& title, const std::string& image) {
  json body = {{"title", title}, {"description", "A turn-based dungeon crawler with procedural floors."},
               {"technologies", {"Unity"}}, {"featured", true}};
  if (!image.empty()) body["image"] = image;
  return body;
}

fs::path media_dir(const KeyedStack& stack) { return stack.dir / "media" / "portfolio"; }

TEST(PortfolioMedia, AnUploadIsStoredAndServedAsWebpRenditionsNeverUpscaled) {
  KeyedStack stack{"tully-media-upload"};
  const auto answer = upload(stack.client, media::encode_png(halves(800, 600, kRed, kBlue)), "image/png");
  ASSERT_EQ(answer.status, 201) << answer.body;
  const json media = answer.json();
  const std::string id = media["id"];
  EXPECT_EQ(media["url"], "/api/portfolio/media/" + id);
  EXPECT_EQ(media["width"], 800);
  EXPECT_EQ(media["height"], 600);

  struct Case {
    std::string query;
    int width, height;
  };
  for (const Case& c : {Case{"?w=320", 320, 240}, Case{"?w=640", 640, 480}, Case{"", 800, 600}}) {
    const auto served = stack.client.get("/api/portfolio/media/" + id + c.query);
    ASSERT_EQ(served.status, 200) << c.query;
    EXPECT_EQ(served.header("content-type"), "image/webp");
    EXPECT_EQ(served.header("x-content-type-options"), "nosniff");
    EXPECT_EQ(served.header("cache-control"), "private, max-age=31536000, immutable");
    const media::Image decoded = media::decode_image(served.body);
    EXPECT_EQ(decoded.width, c.width) << c.query << ": a rendition is never wider than the picture";
    EXPECT_EQ(decoded.height, c.height) << c.query;
    EXPECT_TRUE(near(pixel(decoded, 2, decoded.height / 2), kRed));
  }
  // An opaque picture keeps a JPEG master; one with transparency a PNG.
  EXPECT_TRUE(fs::exists(media_dir(stack) / id / "master.jpg"));
  const std::string clear = upload_id(stack.client, media::encode_png(halves(64, 64, kRed, {0, 0, 0, 0})));
  EXPECT_TRUE(fs::exists(media_dir(stack) / clear / "master.png"));
  EXPECT_TRUE(media::decode_image(stack.client.get("/api/portfolio/media/" + clear).body).has_alpha);
  // A big picture's master is at most 2048 px on its long side.
  const auto big = upload(stack.client, media::encode_jpeg(halves(4096, 1024, kRed, kBlue)), "image/jpeg");
  EXPECT_EQ(big.json()["width"], 2048);
  EXPECT_EQ(big.json()["height"], 512);
}

TEST(PortfolioMedia, ContentThatIsNoUsableImageIsRefusedWithItsStatus) {
  KeyedStack stack{"tully-media-refusals"};
  const std::string png = media::encode_png(halves(64, 48, kRed, kBlue));
  struct Case {
    std::string name, bytes, type;
    int status;
    std::string message_part;
  };
  const std::vector<Case> cases = {
      {"HTML sent as a PNG", "<!doctype html><script>alert(1)</script>", "image/png", 422, "not a PNG, JPEG or WebP"},
      {"SVG sent as a PNG", "<svg xmlns='http://www.w3.org/2000/svg'/>", "image/png", 422, "not a PNG, JPEG or WebP"},
      {"SVG as itself", "<svg xmlns='http://www.w3.org/2000/svg'/>", "image/svg+xml", 415, "PNG, JPEG or WebP"},
      {"GIF sent as a PNG", "GIF89a\x01\x00\x01\x00\x00\x00\x00;", "image/png", 422, "not a PNG, JPEG or WebP"},
      {"PDF sent as a JPEG", "%PDF-1.7\n1 0 obj\n<<>>\nendobj\n", "image/jpeg", 422, "not a PNG, JPEG or WebP"},
      {"a truncated PNG", png.substr(0, png.size() / 2), "image/png", 422, "truncated or damaged"},
      {"a truncated JPEG", media::encode_jpeg(halves(64, 48, kRed, kBlue)).substr(0, 300), "image/jpeg", 422,
       "truncated or damaged"},
      {"100 000 px a side", png_header_claiming(100000, 100000), "image/png", 422, "16384 pixels on a side"},
      {"45 megapixels", png_header_claiming(5000, 9000), "image/png", 422, "40 megapixels"},
      {"a text body", "hello", "text/plain", 415, "PNG, JPEG or WebP"},
      {"an empty upload", "", "image/png", 422, "no image"},
  };
  for (const auto& c : cases) {
    const auto answer = upload(stack.client, c.bytes, c.type);
    EXPECT_EQ(answer.status, c.status) << c.name << ": " << answer.body;
    EXPECT_NE(answer.json().value("message", "").find(c.message_part), std::string::npos) << c.name << ": " << answer.body;
  }
  // Over 10 MB: refused before the body is read whole.
  Connection connection(stack.running.port());
  const std::string body(11 * 1024 * 1024, 'x');
  connection.send_all("POST /api/portfolio/media HTTP/1.1\r\nHost: " + host_header(stack.running.port()) +
                      "\r\nAuthorization: Bearer " + stack.key + "\r\nContent-Type: image/png\r\nContent-Length: " +
                      std::to_string(body.size()) + "\r\n\r\n" + body);
  const auto too_big = connection.read_response();
  ASSERT_TRUE(too_big);
  EXPECT_EQ(too_big->status, 413);
  EXPECT_FALSE(fs::exists(media_dir(stack)) && !fs::is_empty(media_dir(stack))) << "nothing stored";
}

TEST(PortfolioMedia, ServingRefusesTraversalAndNeverReadsAnotherFile) {
  KeyedStack stack{"tully-media-traversal"};
  const std::string id = upload_id(stack.client, media::encode_png(halves(64, 48, kRed, kBlue)));
  struct Case {
    std::string target;
    int status;
  };
  const std::vector<Case> cases = {
      {"/api/portfolio/media/..%2F..%2Ftullyforge.db", 400},
      {"/api/portfolio/media/%2e%2e", 400},
      {"/api/portfolio/media/..%5C..%5Ctullyforge.db", 400},
      {"/api/portfolio/media/" + id + "%00", 400},
      {"/api/portfolio/media/%2Fetc%2Fpasswd", 400},
      {"/api/portfolio/media/5b0a8f0e-0d3c-4c53-9a54-1f1e3a7d2b11", 404},
      {"/api/portfolio/media/tullyforge.db", 404},
      {"/api/portfolio/projects/..%2Fx/image", 400},
      {"/api/portfolio/projects/5b0a8f0e-0d3c-4c53-9a54-1f1e3a7d2b11/image", 404},
      {"/api/portfolio/media/" + id + "?w=100", 422},
      {"/api/portfolio/media/" + id + "?w=abc", 422},
      {"/api/portfolio/media/" + id + "?w=1280", 200},
  };
  for (const auto& c : cases) {
    const auto answer = stack.client.get(c.target);
    EXPECT_EQ(answer.status, c.status) << c.target;
    EXPECT_EQ(answer.body.find("SQLite format"), std::string::npos) << c.target;
  }
  // Links planted in the media folder are never followed: a file link to the database, and a folder link.
  const fs::path folder = media_dir(stack) / id;
  fs::remove(folder / "w640.webp");
  fs::create_symlink(stack.dir / "tullyforge.db", folder / "w640.webp");
  const auto through_file_link = stack.client.get("/api/portfolio/media/" + id + "?w=640");
  EXPECT_EQ(through_file_link.status, 404);
  EXPECT_EQ(through_file_link.body.find("SQLite format"), std::string::npos);
  fs::rename(folder, stack.dir / "elsewhere");
  fs::create_symlink(stack.dir / "elsewhere", folder);
  EXPECT_EQ(stack.client.get("/api/portfolio/media/" + id + "?w=1280").status, 404);
}

TEST(PortfolioMedia, AnExifRotatedJpegComesOutUprightWithoutItsMetadata) {
  KeyedStack stack{"tully-media-exif"};
  // Stored sideways (red left, blue right) with orientation 6: shown rotated a quarter turn clockwise, red on top.
  const std::string marker = "TULLY-GPS-51.5074N-0.1278W";
  const std::string jpeg = jpeg_with_exif(halves(80, 40, kRed, kBlue), 6, marker);
  ASSERT_NE(jpeg.find(marker), std::string::npos);
  const auto answer = upload(stack.client, jpeg, "image/jpeg");
  ASSERT_EQ(answer.status, 201) << answer.body;
  EXPECT_EQ(answer.json()["width"], 40);
  EXPECT_EQ(answer.json()["height"], 80);
  const std::string id = answer.json()["id"];
  const std::string master = read_file(media_dir(stack) / id / "master.jpg");
  const media::Image upright = media::decode_image(master);
  ASSERT_EQ(upright.width, 40);
  EXPECT_TRUE(near(pixel(upright, 20, 5), kRed));
  EXPECT_TRUE(near(pixel(upright, 20, 75), kBlue));
  for (const auto& entry : fs::directory_iterator(media_dir(stack) / id)) {
    const std::string bytes = read_file(entry.path());
    EXPECT_EQ(bytes.find(marker), std::string::npos) << entry.path().filename();
    EXPECT_EQ(bytes.find("Exif"), std::string::npos) << entry.path().filename();
  }
}

TEST(PortfolioMedia, ProjectsAttachPicturesAndFreeTheOnesTheyStopUsing) {
  KeyedStack stack{"tully-media-attach"};
  const std::string first = upload_id(stack.client, media::encode_png(halves(64, 48, kRed, kBlue)));
  const std::string second = upload_id(stack.client, media::encode_png(halves(64, 48, kBlue, kRed)));
  const auto created = stack.client.post("/api/portfolio/projects", project("Crawler", "/api/portfolio/media/" + first));
  ASSERT_EQ(created.status, 201) << created.body;
  const std::string id = created.json()["id"];
  EXPECT_EQ(created.json()["image"], "/api/portfolio/media/" + first) << "image keeps what the user gave";
  const auto image = stack.client.get("/api/portfolio/projects/" + id + "/image?w=320");
  ASSERT_EQ(image.status, 200);
  EXPECT_EQ(image.header("content-type"), "image/webp");

  // Unchanged image: the picture stays; a new one frees the old one, row and files.
  ASSERT_EQ(stack.client.put("/api/portfolio/projects/" + id, project("Crawler 2", "/api/portfolio/media/" + first)).status, 200);
  EXPECT_TRUE(fs::exists(media_dir(stack) / first));
  ASSERT_EQ(stack.client.put("/api/portfolio/projects/" + id, project("Crawler 2", "/api/portfolio/media/" + second)).status, 200);
  EXPECT_FALSE(fs::exists(media_dir(stack) / first));
  EXPECT_EQ(stack.client.get("/api/portfolio/media/" + first).status, 404);
  EXPECT_TRUE(near(pixel(media::decode_image(stack.client.get("/api/portfolio/projects/" + id + "/image").body), 2, 20), kBlue));

  // Cleared image: the project has none; deleting a project frees its picture.
  ASSERT_EQ(stack.client.put("/api/portfolio/projects/" + id, project("Crawler 2", "")).status, 200);
  EXPECT_EQ(stack.client.get("/api/portfolio/projects/" + id + "/image").status, 404);
  EXPECT_FALSE(fs::exists(media_dir(stack) / second));
  const std::string third = upload_id(stack.client, media::encode_png(halves(64, 48, kRed, kRed)));
  ASSERT_EQ(stack.client.put("/api/portfolio/projects/" + id, project("Crawler 2", "/api/portfolio/media/" + third)).status, 200);
  ASSERT_EQ(stack.client.request("DELETE", "/api/portfolio/projects/" + id).status, 200);
  EXPECT_FALSE(fs::exists(media_dir(stack) / third));
}

class ImageHost {
 public:
  explicit ImageHost(const fs::path& dir) : process_("image_host_fake.mjs", {"--dir", dir.string()}) {}
  std::string url(const std::string& path) const { return process_.base_url() + path; }

 private:
  NodeFake process_;
};

TEST(PortfolioMedia, ImportsFromAnAddressAreCheckedAtEveryHop) {
  KeyedStack stack{"tully-media-import"};
  const fs::path files = stack.dir / "served";
  fs::create_directories(files);
  std::ofstream(files / "shot.png", std::ios::binary) << media::encode_png(halves(320, 200, kRed, kBlue));
  std::ofstream(files / "fake.png", std::ios::binary) << "<html>not a picture</html>";
  ImageHost host(files);

  const auto imported = stack.client.post("/api/portfolio/media", {{"url", host.url("/files/shot.png")}});
  ASSERT_EQ(imported.status, 201) << imported.body;
  EXPECT_EQ(imported.json()["width"], 320);
  const auto again = stack.client.post("/api/portfolio/media", {{"url", host.url("/files/shot.png")}});
  EXPECT_EQ(again.json()["id"], imported.json()["id"]) << "an address imported before is not fetched again";
  EXPECT_EQ(stack.client.post("/api/portfolio/media", {{"url", host.url("/redirect/2/shot.png")}}).status, 201)
      << "three redirects";

  struct Case {
    std::string name, url;
    int status;
    std::string message_part;
  };
  const std::vector<Case> cases = {
      {"an HTML page", host.url("/page.html"), 422, "not a PNG, JPEG or WebP"},
      {"HTML named .png", host.url("/files/fake.png"), 422, "not a PNG, JPEG or WebP"},
      {"a 404", host.url("/files/missing.png?token=secret"), 502, "answered 404"},
      {"a redirect to file:", host.url("/to-file"), 502, "not http or https"},
      {"four redirects", host.url("/redirect/3/shot.png"), 502, "more than 3 times"},
      {"a stalled answer", host.url("/stall"), 502, "within 10 seconds"},
      {"a file: address", "file:///etc/passwd", 422, "http(s)"},
      {"credentials in the address", "http://user:pass@127.0.0.1:1/x.png", 422, "http(s)"},
  };
  for (const auto& c : cases) {
    const auto answer = stack.client.post("/api/portfolio/media", {{"url", c.url}});
    EXPECT_EQ(answer.status, c.status) << c.name << ": " << answer.body;
    const std::string message = answer.json().value("message", "");
    EXPECT_NE(message.find(c.message_part), std::string::npos) << c.name << ": " << message;
    EXPECT_EQ(message.find("secret"), std::string::npos) << "never the query of an address";
  }

  // A project given an address attaches the picture imported from it, or imports it then.
  const auto created = stack.client.post("/api/portfolio/projects", project("Racer", host.url("/redirect/1/shot.png")));
  ASSERT_EQ(created.status, 201) << created.body;
  EXPECT_EQ(created.json()["image"], host.url("/redirect/1/shot.png"));
  EXPECT_EQ(stack.client.get("/api/portfolio/projects/" + created.json()["id"].get<std::string>() + "/image").status, 200);
}

TEST(PortfolioMedia, TheStartupSweepRemovesStraysAndUnusedOldUploads) {
  const fs::path dir = fresh_temp_dir("tully-media-sweep");
  std::string fresh, old, attached, key;
  {
    RunningStack running(test_config(dir));
    Client client = running.client();
    key = client.post("/api/auth/init", {{"setupToken", "test-setup-token"}}).json()["apiKey"];
    client.use_key(key);
    fresh = upload_id(client, media::encode_png(halves(32, 32, kRed, kBlue)));
    old = upload_id(client, media::encode_png(halves(32, 32, kRed, kRed)));
    attached = upload_id(client, media::encode_png(halves(32, 32, kBlue, kRed)));
    ASSERT_EQ(client.post("/api/portfolio/projects", project("Kept", "/api/portfolio/media/" + attached)).status, 201);
  }
  {
    store::Database db(dir / "tullyforge.db");
    db.transaction([&] {
      db.prepare("UPDATE portfolio_media SET created_at = '2020-01-01T00:00:00.000Z' WHERE id IN (?1, ?2)")
          .bind(1, old).bind(2, attached).run();
    });
  }
  const fs::path root = dir / "media" / "portfolio";
  fs::create_directories(root / "5b0a8f0e-0d3c-4c53-9a54-1f1e3a7d2b11.tmp");
  fs::create_directories(root / "0c9f3a3e-8d4b-4b0e-8f6e-2a1d9c7b5e44");
  std::ofstream(root / "planted.webp") << "x";
  fs::create_symlink(dir / "tullyforge.db", root / "6d1e2f3a-4b5c-4d6e-8f70-8192a3b4c5d6");
  {
    RunningStack running(test_config(dir));
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(root)) left.push_back(entry.path().filename().string());
    std::sort(left.begin(), left.end());
    std::vector<std::string> expected = {fresh, attached};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(left, expected) << "strays and an old unused upload go; a fresh upload stays for a day";
    EXPECT_TRUE(fs::exists(dir / "tullyforge.db"));
    Client client = running.client();
    client.use_key(key);
    EXPECT_EQ(client.get("/api/portfolio/media/" + old).status, 404);
  }
  fs::remove_all(dir);
}

}  // namespace
}  // namespace tully::testing
