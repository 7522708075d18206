// The portfolio's records and their rules: the metadata merge, a project's fields and limits, and the web-address
// rule every link of the portfolio follows (http and https only: a page renders these as links).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "domain/json_fields.hpp"

namespace tully::domain {

// Limits, in characters (code points) and entries.
inline constexpr std::size_t kProjectTitleMin = 2, kProjectTitleMax = 200;
inline constexpr std::size_t kProjectDescriptionMin = 20, kProjectDescriptionMax = 10000;
inline constexpr std::size_t kProjectListMax = 30, kProjectListItemMax = 60;
inline constexpr std::size_t kWebAddressMax = 2048;
inline constexpr std::size_t kProjectsMax = 500;

// The address as stored: http(s) kept, no scheme gets https://. Nothing for any other scheme, an address without
// a host, or one with spaces or control characters.
std::optional<std::string> web_address(std::string_view text);

// The stored metadata with the members of `sent` merged in: "" or null clears a member, `social` is replaced whole.
// Appends one error per bad member (named "metadata.<member>"); unknown members are ignored.
nlohmann::json merge_metadata(const nlohmann::json& stored, const nlohmann::json& sent, FieldErrors& errors);

// A project's own fields (what the store keeps besides id, order and times).
struct ProjectFields {
  std::string title, description;
  std::vector<std::string> technologies, tags, platforms, engines;
  bool featured = false;
  std::string image, live_url, github_url, role;  // "" when absent
};

// Reads a POST or PUT body into `fields`. The dialog's six (title, description, technologies, featured, image,
// liveUrl) are always replaced, absent meaning cleared; githubUrl, role, tags, platforms and engines only when
// sent. `image` is only checked to be an http(s) address or a media path here; the store resolves it.
void read_project_fields(const nlohmann::json& body, ProjectFields& fields, FieldErrors& errors);

// The media id of an image path "/api/portfolio/media/<uuid>", if it is one.
std::optional<std::string> media_id_of_path(std::string_view image);
std::string media_path(std::string_view media_id);

}  // namespace tully::domain
