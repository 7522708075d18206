// Project pictures: uploads and imports checked and re-encoded (media/image_codec), stored under
// <data folder>/media/portfolio/<id>/ as a master (master.jpg when opaque, master.png with transparency, at most
// 2048 px on its long side) and WebP renditions 320, 640 and 1280 px wide (never wider than the master). Files are
// written under a temporary name, fsynced and renamed before the row commits; a row is removed before its files.
// Paths are built only from ids read back from the table, and files are opened without following links.
#pragma once

#include <array>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "domain/json_fields.hpp"
#include "store/database.hpp"

namespace tully::domain {

inline constexpr std::size_t kMediaBodyLimit = 10 * 1024 * 1024;
inline constexpr std::array<int, 3> kRenditionWidths = {320, 640, 1280};
inline constexpr int kMasterMaxSide = 2048;

std::filesystem::path media_root(const std::filesystem::path& data_dir);

// The bytes of a PNG, JPEG or WebP file: checked, stored, answered as {id, url, width, height}. Refuses (invalid)
// with the reason: not an image of those types, over the pixel limits, truncated or damaged.
nlohmann::json store_uploaded_media(store::Database& db, const std::filesystem::path& data_dir,
                                    std::string_view bytes);

// An http(s) address fetched (10 s, at most 3 redirects each checked again, at most 10 MB) and stored as an upload
// is; an address imported before answers its stored picture. Refusals name the host, never the whole address.
nlohmann::json import_media_from_url(store::Database& db, const std::filesystem::path& data_dir,
                                     const nlohmann::json& url);

// Before a project is saved: an http(s) `image` no upload was imported from is imported now.
void import_project_image(store::Database& db, const std::filesystem::path& data_dir, const nlohmann::json& body);

// The WebP rendition of `width` (320, 640 or 1280) of a stored picture; 404 when the id names none.
std::string read_rendition(store::Database& db, const std::filesystem::path& data_dir, std::string_view media_id,
                           int width);

struct MediaMaster {
  std::string format;  // "jpeg" | "png"
  int width = 0, height = 0;
  std::string bytes;
};
// The stored master for exports; nothing when the row or its file is gone.
std::optional<MediaMaster> read_master(store::Database& db, const std::filesystem::path& data_dir,
                                       std::string_view media_id);

// After a commit that removed these rows: their folders go. Failures are logged, the start-up sweep retries.
void remove_media_files(const std::filesystem::path& data_dir, const std::vector<std::string>& ids);

// Start-up repair (the data folder is the database's): removes temporary files, folders without a row, and
// uploads that no project took up within 24 hours.
void sweep_portfolio_media(store::Database& db);

// Backup: every picture as {id, format, sourceUrl, createdAt, data (Base64 of the master)}.
nlohmann::json export_media(store::Database& db, const std::filesystem::path& data_dir);
// A picture decoded and written again, ready to store.
struct PreparedPicture {
  std::string format;  // "jpeg" | "png"
  int width = 0, height = 0;
  std::string master;
  std::vector<std::pair<int, std::string>> renditions;  // width asked for, WebP bytes
};
struct RestoredMedia {
  std::string id, source_url, created_at;
  PreparedPicture picture;
};
// Each entry checked (its master decoded within the limits); throws SectionProblem.
std::vector<RestoredMedia> parse_media_section(const nlohmann::json& list);
// Writes the files of restored pictures (before the transaction that inserts their rows).
void write_restored_media(const std::filesystem::path& data_dir, const std::vector<RestoredMedia>& media);
// Inside the caller's transaction: replaces every media row; answers the ids whose rows were removed (their folders
// are left to the start-up sweep).
std::vector<std::string> replace_media_rows(store::Database& db, const std::vector<RestoredMedia>& media);

}  // namespace tully::domain
