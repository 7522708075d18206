/*
 * Stores, serves and backs up portfolio pictures. Every picture, whether uploaded, fetched from an
 * http(s) address or restored from a backup, goes through prepare_picture, which decodes it,
 * bounds the master's size, re-encodes it and makes WebP renditions. write_picture_files fills a
 * temporary folder and renames it to the picture's id; only then is the portfolio_media row
 * inserted. Reads look the id up in the table first and open files without following links.
 * sweep_portfolio_media drops rows no project has used for 24 hours, then any folder without a
 * row.
 */
#include "domain/portfolio/media.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/evp.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <system_error>

#include "domain/backup_fields.hpp"
#include "domain/chat/session_id.hpp"
#include "domain/portfolio/record.hpp"
#include "media/image_codec.hpp"
#include "net/http_get.hpp"
#include "util/crypto.hpp"
#include "util/log.hpp"
#include "util/time.hpp"

namespace tully::domain {

using nlohmann::json;
namespace fs = std::filesystem;

namespace {

// One deadline covers the first request and every redirect, not ten seconds per hop.
constexpr auto kFetchTime = std::chrono::seconds(10);
constexpr int kMaxRedirects = 3;
// A file larger than this on disk is treated as absent by read_stored_file.
constexpr std::size_t kMaxStoredFile = 32 * 1024 * 1024;  // what a read of one of our files may hold
// An uploaded picture that no project references after this long is removed by
// sweep_portfolio_media.
constexpr auto kUnattachedLifetime = std::chrono::hours(24);
// The upper bound on entries in a backup's media section, checked before anything is decoded.
constexpr std::size_t kMaxMediaInBackup = 1000;

Refusal image_not_found() { return Refusal(RefusalKind::not_found, refusal_codes::not_found, "Image not found"); }

// ---- a picture made ready to store ---------------------------------------------------------------------------------

using Picture = PreparedPicture;

std::string master_name(const std::string& format) { return format == "png" ? "master.png" : "master.jpg"; }
// rendition_name(480) gives "w480.webp"; read_rendition asks for a width under this same name.
std::string rendition_name(int width) { return "w" + std::to_string(width) + ".webp"; }

// Throws media::ImageError with the reason a picture is refused.
Picture prepare_picture(std::string_view bytes) {
  // Decoded and scaled so neither side exceeds kMasterMaxSide; none of the incoming file's bytes
  // are stored as they came.
  const media::Image master = media::scale_to_fit(media::decode_image(bytes), kMasterMaxSide, kMasterMaxSide);
  Picture picture;
  picture.width = master.width;
  picture.height = master.height;
  // Alpha decides the container: PNG keeps transparency, and opaque images become JPEG.
  picture.format = master.has_alpha ? "png" : "jpeg";
  picture.master = master.has_alpha ? media::encode_png(master) : media::encode_jpeg(master);
  // Each rendition is scaled from the master to its width with unbounded height, so it keeps the
  // master's aspect ratio.
  for (int width : kRenditionWidths)
    picture.renditions.emplace_back(width, media::encode_webp(media::scale_to_fit(master, width, INT_MAX)));
  return picture;
}

// ---- files ---------------------------------------------------------------------------------------------------------

[[noreturn]] void fail_storage(int error) {
  // EFBIG: a file-size limit on the process, the same lack of room for this file as a full disk or quota.
  if (error == ENOSPC || error == EDQUOT || error == EFBIG)
    throw Refusal(RefusalKind::unavailable, refusal_codes::storage_full, "Not enough disk space to store the image");
  // Any other error becomes a plain system_error rather than a refusal.
  throw std::system_error(error, std::generic_category(), "storing an image");
}

void write_synced(const fs::path& path, std::string_view bytes) {
  // O_EXCL fails on a name that already exists instead of overwriting it, O_NOFOLLOW fails on a
  // link at the last step, and mode 0600 leaves the file readable by its owner only.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) fail_storage(errno);
  std::size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
    // An interrupted write is retried. A write of zero bytes is reported as EIO, so the loop
    // cannot spin.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const int error = n < 0 ? errno : EIO;
      ::close(fd);
      fail_storage(error);
    }
    written += static_cast<std::size_t>(n);
  }
  // The data reaches the disk before the folder is renamed into place, so a crash cannot leave a
  // named folder with short files.
  if (::fsync(fd) != 0) {
    const int error = errno;
    ::close(fd);
    fail_storage(error);
  }
  ::close(fd);
}

void sync_directory(const fs::path& dir) {
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // A directory that cannot be opened is skipped, and the result of its fsync is not checked.
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

// Writes a picture's files into <root>/<id>.tmp, then renames the folder into place: a folder named by an id is
// always whole. A temporary folder a kill leaves behind is swept at start-up.
void write_picture_files(const fs::path& data_dir, const std::string& id, const Picture& picture) {
  const fs::path root = media_root(data_dir);
  const fs::path temporary = root / (id + ".tmp");
  try {
    std::error_code ec;
    fs::create_directories(root, ec);
    if (ec) fail_storage(ec.value());
    // A temporary folder left by an earlier failed attempt for this id is cleared first.
    // create_directory returning false without an error means the name still exists, which is
    // reported as EEXIST.
    fs::remove_all(temporary, ec);
    if (!fs::create_directory(temporary, ec) || ec) fail_storage(ec ? ec.value() : EEXIST);
    write_synced(temporary / master_name(picture.format), picture.master);
    for (const auto& [width, bytes] : picture.renditions) write_synced(temporary / rendition_name(width), bytes);
    sync_directory(temporary);
    // Renaming a directory fails when the target exists and is not empty, so an existing picture
    // folder is never replaced; the catch below then removes the temporary folder.
    if (::rename(temporary.c_str(), (root / id).c_str()) != 0) fail_storage(errno);
    // Syncing the media root makes the rename itself reach the disk.
    sync_directory(root);
  } catch (...) {
    // Every failure, refusals included, removes the temporary folder before the exception is
    // rethrown.
    std::error_code ignored;
    fs::remove_all(temporary, ignored);
    throw;
  }
}

// Reads <root>/<id>/<name> without following a link at either step: a planted link reads as no file.
std::optional<std::string> read_stored_file(const fs::path& data_dir, const std::string& id, const std::string& name) {
  const int root = ::open(media_root(data_dir).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (root < 0) return std::nullopt;
  const int dir = ::openat(root, id.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  ::close(root);
  if (dir < 0) return std::nullopt;
  const int fd = ::openat(dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  ::close(dir);
  if (fd < 0) return std::nullopt;
  struct stat info {};
  // Only a regular file of at most kMaxStoredFile bytes is read; anything else reads as no file.
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || static_cast<std::size_t>(info.st_size) > kMaxStoredFile) {
    ::close(fd);
    return std::nullopt;
  }
  std::string bytes(static_cast<std::size_t>(info.st_size), '\0');
  std::size_t read_bytes = 0;
  while (read_bytes < bytes.size()) {
    const ssize_t n = ::read(fd, bytes.data() + read_bytes, bytes.size() - read_bytes);
    if (n < 0 && errno == EINTR) continue;
    // End of file or an error stops the loop. The buffer is cut to what was read, so a file that
    // shrank returns its shorter contents.
    if (n <= 0) break;
    read_bytes += static_cast<std::size_t>(n);
  }
  ::close(fd);
  bytes.resize(read_bytes);
  return bytes;
}

json media_answer(const std::string& id, int width, int height) {
  return {{"id", id}, {"url", media_path(id)}, {"width", width}, {"height", height}};
}

json store_picture(store::Database& db, const fs::path& data_dir, const Picture& picture,
                   const std::string& source_url) {
  const std::string id = new_uuid();
  write_picture_files(data_dir, id, picture);  // files first: a row never names missing files
  // The row goes in inside a transaction; if that throws, the new folder is removed, so no folder
  // is left without its row.
  try {
    db.transaction([&] {
      db.prepare("INSERT INTO portfolio_media (id, format, width, height, bytes, sha256, source_url, created_at) "
                 "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)")
          .bind(1, id).bind(2, picture.format).bind(3, static_cast<std::int64_t>(picture.width))
          .bind(4, static_cast<std::int64_t>(picture.height)).bind(5, static_cast<std::int64_t>(picture.master.size()))
          .bind(6, sha256_hex(picture.master)).bind(7, source_url).bind(8, iso_now())
          .run();
    });
  } catch (...) {
    remove_media_files(data_dir, {id});
    throw;
  }
  return media_answer(id, picture.width, picture.height);
}

// ---- imports from an address ---------------------------------------------------------------------------------------

// The host of an http(s) address, for messages: never the path or query, which may carry a token.
std::string host_of(const std::string& address) {
  const std::size_t start = address.find("://");
  if (start == std::string::npos) return "the server";
  const std::size_t end = address.find_first_of("/?#", start + 3);
  return address.substr(start + 3, end == std::string::npos ? std::string::npos : end - start - 3);
}

bool is_loopback_host(const std::string& host) {
  // A port after the last colon is cut unless the host begins with '['; the name is then compared
  // in lower case, so "LocalHost:8080" reads as "localhost".
  const std::string name = to_lower_ascii(host.substr(0, host.rfind(':') == std::string::npos || host.front() == '['
                                                             ? host.size()
                                                             : host.rfind(':')));
  return name == "localhost" || name.rfind("127.", 0) == 0 || name == "[::1]";
}

// An address the user or a redirect gave: http(s) with its scheme written out, no credentials.
std::optional<std::string> fetchable_address(const std::string& text) {
  const std::string lowered = to_lower_ascii(text.substr(0, 8));
  if (lowered.rfind("http://", 0) != 0 && lowered.rfind("https://", 0) != 0) return std::nullopt;
  return web_address(text);
}

Refusal fetch_refusal(const std::string& message) {
  return Refusal(RefusalKind::upstream_failed, refusal_codes::image_fetch_failed, message);
}

std::string fetch_image(const std::string& start) {
  const auto deadline = std::chrono::steady_clock::now() + kFetchTime;
  std::string current = start;
  // hop counts responses, starting at 0 for the first, so three redirects are followed and a
  // fourth redirect response is refused.
  for (int hop = 0;; ++hop) {
    const std::string host = host_of(current);
    const auto remaining =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // Checked before every hop, so a redirect chain that used up the ten seconds stops here.
    if (remaining.count() <= 0) throw fetch_refusal("The image at " + host + " did not arrive within 10 seconds");
    net::HttpGetRequest request;
    request.url = current;
    request.headers = {{"Accept", "image/png, image/jpeg, image/webp"}};
    // Connecting may take the smaller of 3 s and the time left; the whole transfer may use all the
    // time left.
    request.connect_timeout = std::min(remaining, std::chrono::milliseconds(3000));
    request.total_timeout = remaining;
    // A host that is_loopback_host accepts is fetched without a proxy.
    request.bypass_proxy = is_loopback_host(host);
    request.max_body_bytes = kMediaBodyLimit;
    const net::HttpGetResponse response = net::http_get(request);
    switch (response.failure) {
      case net::TransportFailure::none:
        break;
      case net::TransportFailure::timeout:
        throw fetch_refusal("The image at " + host + " did not arrive within 10 seconds");
      case net::TransportFailure::unreachable:
        throw fetch_refusal(host + " could not be reached");
      case net::TransportFailure::too_large:
        // An oversized image becomes a field error on url rather than an upstream failure.
        throw rejected_fields({{"url", "the image at " + host + " is larger than 10 MB"}});
      case net::TransportFailure::other:
        throw fetch_refusal("The image at " + host + " could not be read");
    }
    if (response.status >= 300 && response.status < 400) {
      if (hop == kMaxRedirects) throw fetch_refusal(host + " redirected more than 3 times");
      // libcurl resolves a relative Location; one it cannot follow (another scheme) reads as none.
      auto next = response.redirect_url.empty() ? std::nullopt : fetchable_address(response.redirect_url);
      // An empty Location, or one that fetchable_address rejects, ends the chain.
      if (!next) throw fetch_refusal(host + " redirected to an address that is not http or https");
      current = *next;
      continue;
    }
    // Any other status is refused: a 404 gives "<host> answered 404 for the image", and 1xx
    // answers are refused the same way.
    if (response.status < 200 || response.status >= 300)
      throw fetch_refusal(host + " answered " + std::to_string(response.status) + " for the image");
    return response.body;
  }
}

// Finds the newest row fetched from exactly this normalized address, if there is one.
std::optional<json> imported_from(store::Database& db, const std::string& address) {
  return db.read([&]() -> std::optional<json> {
    auto stmt = db.prepare(
        "SELECT id, width, height FROM portfolio_media WHERE source_url = ?1 ORDER BY created_at DESC LIMIT 1");
    stmt.bind(1, address);
    if (!stmt.step()) return std::nullopt;
    return media_answer(stmt.text(0), static_cast<int>(stmt.integer(1)), static_cast<int>(stmt.integer(2)));
  });
}

// ---- Base64 (standard alphabet, padded) for the backup --------------------------------------------------------------

std::string base64_encode(std::string_view bytes) {
  // The output takes 4 characters for each started group of 3 bytes, so 5 bytes give 8 characters.
  std::string out(4 * ((bytes.size() + 2) / 3), '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

std::optional<std::string> base64_decode(const std::string& text) {
  // An empty string, or one whose length is not a multiple of 4, is refused before decoding.
  if (text.empty() || text.size() % 4 != 0) return std::nullopt;
  std::string out(3 * (text.size() / 4), '\0');
  const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
  // EVP_DecodeBlock counts the zero bytes that stand for padding, so each trailing '=' is
  // subtracted: a last group ending in one '=' yields 3 bytes, less 1, giving 2.
  if (n < 0) return std::nullopt;
  std::size_t padding = 0;
  if (text.back() == '=') ++padding;
  if (text.size() > 1 && text[text.size() - 2] == '=') ++padding;
  out.resize(static_cast<std::size_t>(n) - padding);
  return out;
}

}  // namespace

// Each picture is a folder under this root, named by its UUID.
fs::path media_root(const fs::path& data_dir) { return data_dir / "media" / "portfolio"; }

json store_uploaded_media(store::Database& db, const fs::path& data_dir, std::string_view bytes) {
  // An empty body is refused before any decoding.
  if (bytes.empty()) throw rejected_fields({{"image", "the request holds no image"}});
  Picture picture;
  try {
    // The decoder's reason is passed back as the image field's message.
    picture = prepare_picture(bytes);
  } catch (const media::ImageError& error) {
    throw rejected_fields({{"image", error.what()}});
  }
  // An upload has no source address, so imported_from never matches it.
  return store_picture(db, data_dir, picture, "");
}

json import_media_from_url(store::Database& db, const fs::path& data_dir, const json& url) {
  if (!url.is_string()) throw rejected_fields({{"url", "use an http(s) address"}});
  // The address is trimmed before checking, so whitespace alone fails as not http(s).
  auto address = fetchable_address(trim(url.get<std::string>()));
  if (!address) throw rejected_fields({{"url", "use an http(s) address"}});
  // An address imported before returns that picture's answer without fetching, so importing the
  // same address again gives the same id.
  if (auto known = imported_from(db, *address)) return *known;
  const std::string bytes = fetch_image(*address);
  Picture picture;
  try {
    picture = prepare_picture(bytes);
  } catch (const media::ImageError& error) {
    // The decoder's reason, with where the file came from.
    throw rejected_fields({{"url", "the file at " + host_of(*address) + " is not usable: " + error.what()}});
  }
  return store_picture(db, data_dir, picture, *address);
}

void import_project_image(store::Database& db, const fs::path& data_dir, const json& body) {
  // Returns quietly on anything it does not handle: no image member, a non-string, blank text, a
  // path that already names stored media, an address web_address rejects, or one imported before.
  const json* image = body.is_object() ? member(body, "image") : nullptr;
  if (image == nullptr || !image->is_string()) return;
  const std::string text = trim(image->get<std::string>());
  if (text.empty() || media_id_of_path(text)) return;
  auto address = web_address(text);
  if (!address || imported_from(db, *address)) return;  // a bad address is refused by the project's own checks
  const std::string bytes = fetch_image(*address);
  Picture picture;
  try {
    picture = prepare_picture(bytes);
  } catch (const media::ImageError& error) {
    throw rejected_fields({{"image", "the file at " + host_of(*address) + " is not usable: " + error.what()}});
  }
  // The answer is dropped; the row's source_url is what lets a later lookup by this address find
  // the picture.
  store_picture(db, data_dir, picture, *address);
}

std::string read_rendition(store::Database& db, const fs::path& data_dir, std::string_view media_id, int width) {
  // The id is looked up first; the path is built only from the id the table holds.
  auto stored = db.read([&]() -> std::optional<std::string> {
    auto stmt = db.prepare("SELECT id FROM portfolio_media WHERE id = ?1");
    stmt.bind(1, media_id);
    if (!stmt.step()) return std::nullopt;
    return stmt.text(0);
  });
  // The stored id must also be UUID-shaped before it becomes a folder name.
  if (!stored || !is_uuid(*stored)) throw image_not_found();
  // A width with no rendition file reads as not found, the same as an unknown id.
  auto bytes = read_stored_file(data_dir, *stored, rendition_name(width));
  if (!bytes) throw image_not_found();
  return std::move(*bytes);
}

std::optional<MediaMaster> read_master(store::Database& db, const fs::path& data_dir, std::string_view media_id) {
  auto row = db.read([&]() -> std::optional<MediaMaster> {
    auto stmt = db.prepare("SELECT id, format, width, height FROM portfolio_media WHERE id = ?1");
    stmt.bind(1, media_id);
    if (!stmt.step()) return std::nullopt;
    return MediaMaster{stmt.text(1), static_cast<int>(stmt.integer(2)), static_cast<int>(stmt.integer(3)),
                       stmt.text(0)};
  });
  // A missing row, or an id that is not a UUID, reads as no master.
  if (!row || !is_uuid(row->bytes)) return std::nullopt;
  // row->bytes still holds the id read from the table; it names the folder, and then the file's
  // contents replace it.
  auto bytes = read_stored_file(data_dir, row->bytes, master_name(row->format));
  if (!bytes) return std::nullopt;
  row->bytes = std::move(*bytes);
  return row;
}

void remove_media_files(const fs::path& data_dir, const std::vector<std::string>& ids) {
  for (const auto& id : ids) {
    // Ids that are not UUIDs are skipped and never become paths.
    if (!is_uuid(id)) continue;
    std::error_code ec;
    fs::remove_all(media_root(data_dir) / id, ec);
    if (ec) log_error("a removed image's files could not be deleted; the next start-up removes them");
  }
}

void sweep_portfolio_media(store::Database& db) {
  // The media sit beside the database file, under media_root of its folder.
  const fs::path data_dir = db.file().parent_path();
  const fs::path root = media_root(data_dir);
  // created_at is compared as text against an iso_time cutoff 24 hours back.
  const std::string cutoff = iso_time(std::chrono::system_clock::now() - kUnattachedLifetime);
  std::vector<std::string> stale;
  auto unattached = db.prepare(
      "SELECT id FROM portfolio_media m WHERE created_at < ?1 AND NOT EXISTS "
      "(SELECT 1 FROM portfolio_projects p WHERE p.media_id = m.id)");
  unattached.bind(1, cutoff);
  while (unattached.step()) stale.push_back(unattached.text(0));
  // Stale rows are deleted first, so their folders no longer have a row and the scan below removes
  // them in the same pass.
  for (const auto& id : stale) db.prepare("DELETE FROM portfolio_media WHERE id = ?1").bind(1, id).run();

  std::error_code ec;
  // With symlink_status, a media root that is itself a link is not walked.
  if (!fs::is_directory(fs::symlink_status(root, ec))) return;
  std::vector<fs::path> strays;
  for (const auto& entry : fs::directory_iterator(root, ec)) {
    const std::string name = entry.path().filename().string();
    bool known = false;
    // An entry is kept only when it is a real directory, not a link, with a UUID name that has a
    // row.
    if (is_uuid(name) && entry.is_directory() && !entry.is_symlink()) {
      auto row = db.prepare("SELECT 1 FROM portfolio_media WHERE id = ?1");
      row.bind(1, name);
      known = row.step();
    }
    // Temporary folders, folders without a row and anything else planted here.
    if (!known) strays.push_back(entry.path());
  }
  // remove_all on a link removes the link, not its target; errors here are left in ec and not
  // reported.
  for (const auto& path : strays) fs::remove_all(path, ec);
  if (!strays.empty() || !stale.empty())
    log_info("portfolio media sweep removed " + std::to_string(strays.size()) + " stray entries and " +
             std::to_string(stale.size()) + " unused uploads");
}

// ---- backup --------------------------------------------------------------------------------------------------------

json export_media(store::Database& db, const fs::path& data_dir) {
  std::vector<std::string> ids;
  // Ordered by created_at, then id, so a backup lists the pictures in a stable order.
  db.read([&] {
    auto stmt = db.prepare("SELECT id FROM portfolio_media ORDER BY created_at, id");
    while (stmt.step()) ids.push_back(stmt.text(0));
  });
  json list = json::array();
  for (const auto& id : ids) {
    auto master = read_master(db, data_dir, id);
    if (!master) continue;  // files gone: the picture cannot travel
    // The row is read again for its source address and creation time.
    auto row = db.read([&] {
      auto stmt = db.prepare("SELECT source_url, created_at FROM portfolio_media WHERE id = ?1");
      stmt.bind(1, id);
      stmt.step();
      return std::pair{stmt.text(0), stmt.text(1)};
    });
    // Only the master is carried, as padded Base64; restoring rebuilds the renditions through
    // prepare_picture.
    list.push_back({{"id", id},
                    {"format", master->format},
                    {"sourceUrl", row.first},
                    {"createdAt", row.second},
                    {"data", base64_encode(master->bytes)}});
  }
  return list;
}

std::vector<RestoredMedia> parse_media_section(const json& list) {
  if (!list.is_array()) throw SectionProblem{"media", "must be a list"};
  // The count is checked before any entry is decoded.
  if (list.size() > kMaxMediaInBackup) throw SectionProblem{"media", "holds more than the limit"};
  std::vector<RestoredMedia> restored;
  for (std::size_t i = 0; i < list.size(); ++i) {
    const std::string path = index_path("media", i);
    const json& m = list[i];
    if (!m.is_object()) throw SectionProblem{path, "must be an object"};
    RestoredMedia r;
    const json& id = section_member(m, "id", path);
    if (!id.is_string() || !is_uuid(id.get_ref<const std::string&>())) throw SectionProblem{join_path(path, "id"), "must be a UUID"};
    // A repeated id stops the whole section; each id is compared with all earlier entries.
    r.id = id.get<std::string>();
    for (const auto& other : restored)
      if (other.id == r.id) throw SectionProblem{path, "repeats the image " + r.id};
    const json* source = member(m, "sourceUrl");
    // sourceUrl is optional: missing, non-string or empty leaves r.source_url empty, and any other
    // text must pass web_address and is kept in its normalized form.
    if (source != nullptr && source->is_string() && !source->get_ref<const std::string&>().empty()) {
      auto address = web_address(source->get<std::string>());
      if (!address) throw SectionProblem{join_path(path, "sourceUrl"), "must be an http(s) address"};
      r.source_url = *address;
    }
    r.created_at = section_instant(m, "createdAt", path);
    const json& data = section_member(m, "data", path);
    // Data that is not a string and data that is not valid Base64 both fail as "must be Base64".
    auto bytes = data.is_string() ? base64_decode(data.get<std::string>()) : std::nullopt;
    if (!bytes) throw SectionProblem{join_path(path, "data"), "must be Base64"};
    // Decoded and written again as any upload is: the stored files never carry what the backup smuggled in.
    try {
      r.picture = prepare_picture(*bytes);
    } catch (const media::ImageError& error) {
      // The decoder's reason becomes the problem for the entry's data path.
      throw SectionProblem{join_path(path, "data"), error.what()};
    }
    restored.push_back(std::move(r));
  }
  return restored;
}

void write_restored_media(const fs::path& data_dir, const std::vector<RestoredMedia>& media) {
  for (const auto& m : media) {
    std::error_code ec;
    // Pictures never change under their id: one already on disk is the same picture.
    if (fs::is_directory(fs::symlink_status(media_root(data_dir) / m.id, ec))) continue;
    // Other pictures take the same temporary-folder-and-rename path as uploads.
    write_picture_files(data_dir, m.id, m.picture);
  }
}

// Replaces every portfolio_media row with the restored ones and returns the ids that had a row
// before but have none now.
std::vector<std::string> replace_media_rows(store::Database& db, const std::vector<RestoredMedia>& media) {
  std::vector<std::string> removed;
  auto existing = db.prepare("SELECT id FROM portfolio_media");
  while (existing.step()) removed.push_back(existing.text(0));
  db.exec("DELETE FROM portfolio_media");
  for (const auto& m : media) {
    const Picture& picture = m.picture;
    db.prepare("INSERT INTO portfolio_media (id, format, width, height, bytes, sha256, source_url, created_at) "
               "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)")
        .bind(1, m.id).bind(2, picture.format).bind(3, static_cast<std::int64_t>(picture.width))
        .bind(4, static_cast<std::int64_t>(picture.height)).bind(5, static_cast<std::int64_t>(picture.master.size()))
        .bind(6, sha256_hex(picture.master)).bind(7, m.source_url).bind(8, m.created_at)
        .run();
    // A restored id that existed before gets its row back and is struck from the removed list.
    std::erase(removed, m.id);
  }
  return removed;
}

}  // namespace tully::domain
