// Portfolio routes: the record and its metadata, projects (add, save, delete, reorder), the export. The rules and
// their SQL live in domain/portfolio/.
#include "api/routes.hpp"
#include "domain/portfolio/export.hpp"
#include "domain/portfolio/media.hpp"
#include "domain/portfolio/store.hpp"

namespace tully::api {

using http::Json;

namespace {

// Sample project for the route docs. Being a function-local static, it is parsed from the literal
// on the first call and that one object is reused afterwards, so every route that shows it shows
// identical ids and dates.
const Json& project_example() {
  static const Json example = Json::parse(R"({
    "id": "3c1d9a4e-7b2f-4e8a-9c6d-5f4e3d2c1b0a", "portfolioId": "0f1e2d3c-4b5a-4968-8776-a5b4c3d2e1f0",
    "title": "Dungeon Crawler RPG", "description": "A turn-based dungeon crawler with procedural floors.",
    "technologies": ["Unity", "C#"], "tags": [], "platforms": ["PC"], "engines": ["Unity"], "featured": true,
    "image": "/api/portfolio/media/8a7b6c5d-4e3f-4a1b-9c8d-7e6f5a4b3c2d", "liveUrl": "https://example.com/crawler",
    "sortOrder": 0, "createdAt": "2026-03-01T09:00:00.000Z", "updatedAt": "2026-03-02T10:00:00.000Z"
  })");
  return example;
}

// Sample portfolio for the docs. Its projects array is built from project_example(), so the
// portfolio and project samples show the same project, id and portfolioId.
const Json& portfolio_example() {
  static const Json example = {
      {"id", "0f1e2d3c-4b5a-4968-8776-a5b4c3d2e1f0"},
      {"metadata",
       {{"title", "Sam Rivera - Game Developer"}, {"bio", "Gameplay programmer."}, {"email", "sam@example.com"},
        {"website", "https://sam.example.com"}}},
      {"projects", Json::array({project_example()})},
      {"createdAt", "2026-03-01T09:00:00.000Z"},
      {"updatedAt", "2026-03-02T10:00:00.000Z"}};
  return example;
}

// Shared tail of the add and save route descriptions, appended with std::string + right after a
// sentence ending in a period, which is why it opens with a space. It only documents the checks;
// nothing in this file applies them.
const char* kProjectRules =
    " title (trimmed) 2–200 characters, description (trimmed) 20–10 000, technologies at most 30 of at most 60 "
    "characters (blank entries and repeats that differ only in letter case are dropped), featured true or false, "
    "image an http(s) address or a media path /api/portfolio/media/{id} from an upload (else 422 \"image: use an "
    "http(s) address or upload an image\"), liveUrl and githubUrl http(s) (no scheme: https:// is added; another "
    "scheme is a 422 naming the field), role, tags, platforms and engines. An http(s) image attaches the upload "
    "imported from exactly that address (POST /api/portfolio/media with {url}), or is imported now.";

// Files of media rows the write removed go once it has committed.
Json committed(const domain::PortfolioWrite& write, Services& services) {
  // Reached only with a write the domain call has returned. A write that throws never gets here,
  // so no file is deleted for a change that did not happen.
  domain::remove_media_files(services.config.data_dir, write.freed_media);
  // The caller answers with the record alone; freed_media is used up here and never reaches the
  // client.
  return write.record;
}

// Turns the optional w query parameter into one of domain::kRenditionWidths. With no w the answer
// is 1280. Each allowed width is compared as text, so "640" gives 640, but " 640", "0640" or
// "640px" match nothing and fall through to a 422 on field w.
int rendition_width(const http::Request& request) {
  auto w = request.query.get("w");
  if (!w) return 1280;
  for (int width : domain::kRenditionWidths)
    if (*w == std::to_string(width)) return width;
  throw domain::rejected_fields({{"w", "must be 320, 640 or 1280"}});
}

// Wraps stored rendition bytes for both GET media routes. The type is always image/webp, and
// nosniff stops a browser from guessing another type from the bytes.
http::Response image_response(std::string bytes) {
  http::Response response;
  response.headers.set("Content-Type", "image/webp");
  response.headers.set("X-Content-Type-Options", "nosniff");
  // A picture never changes under its id: a new one gets a new id.
  response.headers.set("Cache-Control", "private, max-age=31536000, immutable");
  response.body = std::move(bytes);
  return response;
}

// Registers the upload route and the two picture routes. The handlers capture services by
// reference, like the portfolio routes that call this function.
void register_media_routes(http::Router& router, Services& services) {
  // One parameter description shared by both GET routes, since both read w through
  // rendition_width.
  const std::vector<http::ParamDoc> width_param = {
      {.name = "w", .description = "The rendition's width: 320, 640 or 1280 (default); never wider than the stored "
                                   "picture. Another value is a 422.",
       .example = "640"}};
  // The body limit is domain::kMediaBodyLimit rather than the default. The route is marked
  // blocking because a JSON body makes it fetch a remote address.
  router.add({
      .method = "POST",
      .pattern = "/api/portfolio/media",
      .tag = "portfolio",
      .summary = "Upload or import a project picture",
      .description = "Either the raw bytes of a PNG, JPEG or WebP file (Content-Type image/png, image/jpeg or "
                     "image/webp; at most 10 MB) or JSON {url} naming an http(s) address to import (10 s, at most 3 "
                     "redirects, at most 10 MB). The type is read from the file itself; at most 16 384 px a side and "
                     "40 megapixels; the EXIF orientation is applied and all metadata dropped. Answers {id, url, "
                     "width, height}; use url as a project's image. Another body type is a 415, a bigger body a 413, "
                     "a file that is no such image or cannot be decoded a 422 with the reason, a failed import a 502 "
                     "naming the host.",
      .request_example = {{"url", "https://example.com/screenshot.png"}},
      .response_example = {{"id", "8a7b6c5d-4e3f-4a1b-9c8d-7e6f5a4b3c2d"},
                           {"url", "/api/portfolio/media/8a7b6c5d-4e3f-4a1b-9c8d-7e6f5a4b3c2d"},
                           {"width", 1600}, {"height", 900}},
      .media_types = {"image/png", "image/jpeg", "image/webp"},
      .media_types_label = "a PNG, JPEG or WebP image",
      .blocking = true,
      .max_body = domain::kMediaBodyLimit,
      .handler = [&services](const http::Request& request) {
        // The body's kind picks the path. A parsed JSON body means an import by url; any other
        // body is passed as raw bytes to store_uploaded_media. Both paths answer 201 with the
        // stored media record.
        if (!request.json.is_null()) {
          const Json& body = http::body_object(request);
          // contains is checked first, so a body without url passes a null Json.
          // import_media_from_url then decides how to answer a missing url.
          const Json* url = body.contains("url") ? &body["url"] : nullptr;
          return http::json_response(
              domain::import_media_from_url(services.db, services.config.data_dir, url ? *url : Json()), 201);
        }
        return http::json_response(
            domain::store_uploaded_media(services.db, services.config.data_dir, request.body), 201);
      },
  });
  router.add({
      .method = "GET",
      .pattern = "/api/portfolio/media/{id}",
      .tag = "portfolio",
      .summary = "A stored picture as WebP",
      .description = "image/webp, private and immutable in caches. 404 for an unknown id.",
      .params = width_param,
      .handler = [&services](const http::Request& request) {
        // The width is checked before the lookup, so a bad w is a 422 even when the id is unknown.
        const int width = rendition_width(request);
        return image_response(
            domain::read_rendition(services.db, services.config.data_dir, request.param("id"), width));
      },
  });
  router.add({
      .method = "GET",
      .pattern = "/api/portfolio/projects/{id}/image",
      .tag = "portfolio",
      .summary = "A project's picture as WebP",
      .description = "The picture of the project's image (uploaded or imported), image/webp. 404 for an unknown "
                     "project or one without a stored picture.",
      .params = width_param,
      .handler = [&services](const http::Request& request) {
        // As on the media route, a bad w is refused before the project is loaded. An unknown
        // project id is left to load_project.
        const int width = rendition_width(request);
        const auto project = domain::load_project(services.db, request.param("id"));
        // An empty media_id means the project has no stored picture. That is a 404 here, whatever
        // its image field holds.
        if (project.media_id.empty())
          throw Refusal(RefusalKind::not_found, refusal_codes::not_found, "This project has no image");
        return image_response(domain::read_rendition(services.db, services.config.data_dir, project.media_id, width));
      },
  });
}

}  // namespace

// Every handler captures services by reference, so the Services object must outlive the router.
// The portfolio and project routes are added first, then the media routes.
void register_portfolio_routes(http::Router& router, Services& services) {
  router.add({
      .method = "GET",
      .pattern = "/api/portfolio",
      .tag = "portfolio",
      .summary = "The portfolio",
      .description = "The one portfolio of this workspace, also before anything was saved: {id, metadata, "
                     "projects (in their order, each with portfolioId and sortOrder), createdAt, updatedAt}.",
      .response_example = portfolio_example(),
      .handler = [&services](const http::Request&) {
        // The record is built from whatever load_portfolio returns, so the route answers even when
        // nothing has been saved yet.
        return http::json_response(domain::portfolio_record(domain::load_portfolio(services.db)));
      },
  });
  router.add({
      .method = "PUT",
      .pattern = "/api/portfolio",
      .tag = "portfolio",
      .summary = "Save the portfolio's details",
      .description = "Merges metadata member by member: members not sent are kept, \"\" or null clears one, social "
                     "is replaced whole. title and author at most 200 characters, bio and description 10 000; a "
                     "non-blank email must be an e-mail address; website must be http(s) (no scheme: https:// is "
                     "added). Answers the portfolio.",
      .request_example = {{"metadata", portfolio_example()["metadata"]}},
      .response_example = portfolio_example(),
      .handler = [&services](const http::Request& request) {
        // The member-by-member merge and its checks happen in update_portfolio. The handler passes
        // on the body object and answers with the result.
        return http::json_response(domain::update_portfolio(services.db, http::body_object(request)));
      },
  });
  router.add({
      .method = "POST",
      .pattern = "/api/portfolio/projects",
      .tag = "portfolio",
      .summary = "Add a project",
      .description = std::string("Appends the project at the end and answers it (201). Earns the portfolio XP.") +
                     kProjectRules,
      .request_example = {{"title", "Dungeon Crawler RPG"},
                          {"description", "A turn-based dungeon crawler with procedural floors."},
                          {"technologies", {"Unity", "C#"}}, {"featured", true},
                          {"liveUrl", "https://example.com/crawler"}},
      .response_example = project_example(),
      .blocking = true,  // an image address may be imported
      .handler = [&services](const http::Request& request) {
        // The image import runs before add_project and outside its write. If the import throws,
        // the project is never added. If it succeeds, add_project can attach the upload imported
        // from that address.
        const Json& body = http::body_object(request);
        domain::import_project_image(services.db, services.config.data_dir, body);
        // committed removes freed files only after add_project has returned, then the project is
        // answered with 201.
        return http::json_response(committed(domain::add_project(services.db, body), services), 201);
      },
  });
  router.add({
      .method = "POST",
      .pattern = "/api/portfolio/projects/reorder",
      .tag = "portfolio",
      .summary = "Reorder the projects",
      .description = "orderedIds lists project ids in their new order; projects it leaves out keep their relative "
                     "order after the listed ones. An unknown or repeated id is a 422 naming it, and nothing "
                     "changes. Answers the portfolio.",
      .request_example = {{"orderedIds", {"3c1d9a4e-7b2f-4e8a-9c6d-5f4e3d2c1b0a"}}},
      .response_example = portfolio_example(),
      .handler = [&services](const http::Request& request) {
        // reorder_projects answers the portfolio directly. It does not go through committed, so no
        // media files are removed here.
        return http::json_response(domain::reorder_projects(services.db, http::body_object(request)));
      },
  });
  router.add({
      .method = "PUT",
      .pattern = "/api/portfolio/projects/{id}",
      .tag = "portfolio",
      .summary = "Save a project",
      .description = std::string("Replaces the builder dialog's fields: title, description, technologies, featured "
                                 "(absent: false), image and liveUrl (absent: cleared). githubUrl, role, tags, "
                                 "platforms and engines are kept unless sent. An unchanged image keeps its "
                                 "picture. Answers the project; 404 \"Project not found\" for an unknown id.") +
                     kProjectRules,
      .request_example = {{"title", "Dungeon Crawler RPG"},
                          {"description", "A turn-based dungeon crawler with procedural floors."},
                          {"technologies", {"Unity", "C#"}}, {"featured", false}},
      .response_example = project_example(),
      .blocking = true,  // an image address may be imported
      .handler = [&services](const http::Request& request) {
        // Same order as adding a project: import any http(s) image first, then write. The id comes
        // from the path.
        const Json& body = http::body_object(request);
        domain::import_project_image(services.db, services.config.data_dir, body);
        // Replacing a project's image can free the old picture. Its file goes through committed
        // only after update_project has returned.
        return http::json_response(
            committed(domain::update_project(services.db, request.param("id"), body), services));
      },
  });
  router.add({
      .method = "DELETE",
      .pattern = "/api/portfolio/projects/{id}",
      .tag = "portfolio",
      .summary = "Delete a project",
      .description = "Removes the project, its search entry and its picture when nothing else uses it.",
      .response_example = {{"success", true}, {"id", "3c1d9a4e-7b2f-4e8a-9c6d-5f4e3d2c1b0a"}},
      .handler = [&services](const http::Request& request) {
        // Deleting can free the project's picture when nothing else uses it. The file goes only
        // once delete_project has returned.
        return http::json_response(committed(domain::delete_project(services.db, request.param("id")), services));
      },
  });
  router.add({
      .method = "POST",
      .pattern = "/api/portfolio/export",
      .tag = "portfolio",
      .summary = "Export the portfolio as PDF or DOCX",
      .description = "template: modern (default), gaming, minimal or showcase; format: pdf (default) or docx. "
                     "Featured projects first, then the others, each with its links, technologies and picture; "
                     "the page size follows the settings' documentPageSize. Answers the file with "
                     "Content-Disposition: attachment and an ASCII file name (portfolio-<title>). An unknown value "
                     "is a 422 listing the allowed ones; a writer failure is a 500 export_failed. Nothing is stored.",
      .request_example = {{"template", "modern"}, {"format", "pdf"}},
      .render = true,
      .handler = [&services](const http::Request& request) {
        // The settings are passed along because the page size follows documentPageSize. Template
        // and format come from the body object, and export_portfolio refuses unknown values.
        const auto file = domain::export_portfolio(services.db, services.config.data_dir, http::body_object(request),
                                                   services.workspace.settings());
        http::Response response;
        response.headers.set("Content-Type", file.content_type);
        // An ASCII slug: no user text reaches the header as typed, and no filename* is needed.
        response.headers.set("Content-Disposition", "attachment; filename=\"" + file.file_name + "\"");
        // no-store, because the file is generated anew on each request and nothing is kept.
        response.headers.set("Cache-Control", "no-store");
        response.body = file.bytes;
        return response;
      },
  });
  // Added last, so the media routes are registered after the project routes of the same tag.
  register_media_routes(router, services);
}

}  // namespace tully::api
