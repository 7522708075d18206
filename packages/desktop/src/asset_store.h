// The client application, compiled into the host as Brotli-compressed files and served from memory.
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "result.h"

namespace tully {

struct AssetEntry {
  std::string_view path;  // URL path with a leading "/", e.g. "/index.html"
  const unsigned char* compressed;
  std::size_t compressed_size;
  std::size_t size;  // decompressed
  // HTML only: "'sha256-…'" of each inline script, in document order, computed when the store was built.
  std::span<const std::string_view> script_hashes;
};

// The store the build packed from the client's static output (generated code).
std::span<const AssetEntry> embedded_assets();

// Steps 1–3 of the lookup: drop one trailing "/", percent-decode (bad UTF-8 becomes U+FFFD), drop one leading "/";
// an empty name is "index.html".
std::string asset_name_from_path(std::string_view request_path);

// "/"+name, "/"+name+".html", "/"+name+"/index.html", then "/index.html". Null only for a store without an entry
// document.
const AssetEntry* find_asset(std::span<const AssetEntry> store, std::string_view request_path);

std::string_view content_type_for(std::string_view path);

// The fixed policy with the page's script hashes appended to script-src.
std::string content_security_policy(std::span<const std::string_view> script_hashes);

Result<std::string> decompress_asset(const AssetEntry& entry);

struct AssetResponse {
  std::string_view content_type;
  std::shared_ptr<const std::string> body;
  std::optional<std::string> content_security_policy;  // HTML only
};

// Serves requests from a store, keeping each body once it has been decompressed.
class AssetStore {
 public:
  explicit AssetStore(std::span<const AssetEntry> entries) : entries_(entries) {}
  Result<AssetResponse> serve(std::string_view request_path);
  std::span<const AssetEntry> entries() const { return entries_; }

 private:
  std::span<const AssetEntry> entries_;
  std::map<const AssetEntry*, std::shared_ptr<const std::string>> bodies_;
};

}  // namespace tully
