#include "asset_store.h"

#include <brotli/decode.h>

#include <array>

#include "utf8.h"

namespace tully {
namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "%zz" and a lone "%" stay as they are.
std::string percent_decode(std::string_view text) {
  std::string bytes;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 && hex_value(text[i + 2]) >= 0) {
      bytes += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
      i += 2;
    } else {
      bytes += text[i];
    }
  }
  return bytes;
}

const AssetEntry* find_exact(std::span<const AssetEntry> store, std::string_view path) {
  for (const auto& entry : store) {
    if (entry.path == path) return &entry;
  }
  return nullptr;
}

bool ends_with(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

constexpr std::string_view kPolicyBeforeScripts =
    "default-src 'self'; "
    "connect-src 'self' http://127.0.0.1:3000 ws://127.0.0.1:3000 tullyforge://localhost "
    "https://tullyforge.localhost ipc:; "
    "script-src 'self'";
constexpr std::string_view kPolicyAfterScripts =
    "; style-src 'self' 'unsafe-inline'; "
    "img-src 'self' data: blob: asset: https:; "
    "font-src 'self' data:; "
    "media-src 'self' blob:";

}  // namespace

std::string asset_name_from_path(std::string_view request_path) {
  if (!request_path.empty() && request_path.back() == '/') request_path.remove_suffix(1);
  std::string name = replace_invalid_utf8(percent_decode(request_path));
  if (!name.empty() && name.front() == '/') name.erase(0, 1);
  return name.empty() ? "index.html" : name;
}

const AssetEntry* find_asset(std::span<const AssetEntry> store, std::string_view request_path) {
  std::string name = asset_name_from_path(request_path);
  for (const std::string& candidate : {"/" + name, "/" + name + ".html", "/" + name + "/index.html"}) {
    if (const AssetEntry* entry = find_exact(store, candidate)) return entry;
  }
  return find_exact(store, "/index.html");
}

std::string_view content_type_for(std::string_view path) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 10> kTypes{{
      {".html", "text/html"},
      {".js", "text/javascript"},
      {".css", "text/css"},
      {".svg", "image/svg+xml"},
      // The client's build holds only the four kinds above; these keep anything else it may gain readable.
      {".json", "application/json"},
      {".png", "image/png"},
      {".ico", "image/x-icon"},
      {".woff2", "font/woff2"},
      {".txt", "text/plain"},
      {".webmanifest", "application/manifest+json"},
  }};
  for (const auto& [extension, type] : kTypes) {
    if (ends_with(path, extension)) return type;
  }
  return "application/octet-stream";
}

std::string content_security_policy(std::span<const std::string_view> script_hashes) {
  std::string policy(kPolicyBeforeScripts);
  for (auto hash : script_hashes) policy += " " + std::string(hash);
  policy += kPolicyAfterScripts;
  return policy;
}

Result<std::string> decompress_asset(const AssetEntry& entry) {
  std::string body(entry.size, '\0');
  std::size_t decoded_size = body.size();
  auto result = BrotliDecoderDecompress(entry.compressed_size, entry.compressed, &decoded_size,
                                        reinterpret_cast<std::uint8_t*>(body.data()));
  if (result != BROTLI_DECODER_RESULT_SUCCESS || decoded_size != entry.size) {
    return Error{"Stored asset " + std::string(entry.path) + " could not be decompressed"};
  }
  return body;
}

Result<AssetResponse> AssetStore::serve(std::string_view request_path) {
  const AssetEntry* entry = find_asset(entries_, request_path);
  if (entry == nullptr) return Error{"The asset store holds no entry document"};

  auto& body = bodies_[entry];
  if (!body) {
    auto decoded = decompress_asset(*entry);
    if (!decoded) {
      bodies_.erase(entry);
      return decoded.error();
    }
    body = std::make_shared<const std::string>(std::move(decoded.value()));
  }
  AssetResponse response{content_type_for(entry->path), body, std::nullopt};
  if (response.content_type == "text/html") response.content_security_policy = content_security_policy(entry->script_hashes);
  return response;
}

}  // namespace tully
