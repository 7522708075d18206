// Cover-letter routes: the library (list, one, create, save, delete), AI generation (and its alias under /api/ai) and
// the PDF/DOCX export. The rules and their SQL live in domain/cover_letters/.
#include "api/routes.hpp"
#include "domain/cover_letters/export.hpp"
#include "domain/cover_letters/generation.hpp"
#include "domain/cover_letters/store.hpp"
#include "http/ordered_body.hpp"

namespace tully::api {

using http::Json;

namespace {

// A function-local static, parsed on the first call and then returned by reference. Several routes
// reuse it, and the create and save examples take its content member.
const Json& letter_example() {
  static const Json example = Json::parse(R"({
    "id": "0d6f3c2a-8b1e-4f5a-9c7d-2e3f4a5b6c7d", "company": "Northwind Games", "position": "Gameplay Programmer",
    "template": "professional",
    "content": {"introduction": "Dear Northwind Games team,",
                "body": "I am applying for the Gameplay Programmer role. For six years I have built combat systems…",
                "conclusion": "Kind regards,\nSam Rivera"},
    "jobInfo": {"resumeId": "9b2f6a1e-4c3d-4e5f-8a7b-1c2d3e4f5a6b", "description": "We are looking for…"},
    "personalInfo": {"name": "Sam Rivera", "email": "sam@example.com"},
    "companyResearch": {},
    "generation": {"provider": "local", "model": "llama3.2", "generatedAt": "2026-03-01T09:00:00.000Z"},
    "createdAt": "2026-03-01T09:00:00.000Z", "updatedAt": "2026-03-02T10:00:00.000Z"
  })");
  return example;
}

// Appended to the create and save descriptions right after a sentence, which is why it begins with
// a space.
const char* kLetterRules =
    " company and position are 2–200 characters once trimmed; template is one of professional, creative, gaming, "
    "executive, technical; content is an object of section texts (at most 20 sections, 20,000 characters each, "
    "50,000 in all), kept in the order sent: the reader joins opening, introduction, body, closing, conclusion and "
    "signature first, then the other sections in that order. jobInfo, personalInfo and companyResearch are objects "
    "carried as sent. A bad field is a 422 naming it (e.g. \"content.body\").";

// Shared word for word by the generate route and its /api/ai alias, so their documentation cannot
// drift apart.
const char* kGenerateDescription =
    "Writes a letter with the AI (purpose coverLetter) grounded in the chosen résumé, the pasted job description "
    "(jobInfo.description: 50–20,000 characters when given), the catalogue job jobId and the user profile. "
    "save: true stores it (earning the cover-letter XP) and answers {message, coverLetter}; save: false (the detail "
    "page's Regenerate, company/position/template only) stores nothing and answers {message, content}, grounded in "
    "the stored letter with the same company and position when there is one. An unknown resumeId is a 422; an "
    "unknown jobId or studioId is skipped and named in message. No usable AI provider is a 409 ai_not_configured; a "
    "provider failure, or an answer that is not {greeting?, paragraphs: [2–8 texts], closing?} (including one cut "
    "off at the token limit), is a 502 ai_provider_failed (details.kind bad_response for an unusable answer), and "
    "nothing is stored.";

Json generate_example() {
  return {{"company", "Northwind Games"}, {"position", "Gameplay Programmer"},
          {"resumeId", "9b2f6a1e-4c3d-4e5f-8a7b-1c2d3e4f5a6b"}, {"template", "professional"}, {"save", true},
          {"jobInfo", {{"description", "We are looking for a gameplay programmer with C++ and Unreal Engine experience."}}}};
}

// Both generate routes call this one function, so the alias behaves exactly like the main route.
// The profile and settings are read fresh from the workspace on every request. The answer goes
// through ordered_json_response, which the other cover-letter answers also use.
http::Response generate(Services& services, const http::Request& request) {
  return http::ordered_json_response(domain::generate_cover_letter(services.db, services.ai, http::body_object(request),
                                                                   services.workspace.profile(),
                                                                   services.workspace.settings()));
}

}  // namespace

void register_cover_letter_routes(http::Router& router, Services& services) {
  router.add({
      .method = "GET",
      .pattern = "/api/cover-letters",
      .tag = "cover-letters",
      .summary = "All cover letters",
      .description = "Every cover letter as a full record, newest createdAt first.",
      .response_example = Json::array({letter_example()}),
      .handler = [&services](const http::Request&) {
        // Listing uses the ordered response so each record keeps its members, including content
        // sections, in stored order.
        return http::ordered_json_response(domain::list_cover_letters(services.db));
      },
  });
  router.add({
      .method = "POST",
      .pattern = "/api/cover-letters",
      .tag = "cover-letters",
      .summary = "Create a cover letter",
      .description = std::string("Stores a letter written elsewhere and answers 201 with the record: {company, "
                                 "position, template?, content?, jobInfo?, personalInfo?, companyResearch?}. Earns "
                                 "the cover-letter XP.") +
                     kLetterRules,
      .request_example = {{"company", "Northwind Games"}, {"position", "Gameplay Programmer"},
                          {"template", "professional"}, {"content", letter_example()["content"]}},
      .response_example = letter_example(),
      .handler = [&services](const http::Request& request) {
        // body_ordered_object keeps the content sections in the order sent, which the rules
        // promise to store. The created record is answered with status 201.
        const auto created = domain::create_cover_letter(services.db, http::body_ordered_object(request));
        return http::ordered_json_response(domain::cover_letter_record(created), 201);
      },
  });
  router.add({
      .method = "GET",
      .pattern = "/api/cover-letters/{id}",
      .tag = "cover-letters",
      .summary = "One cover letter",
      .description = "404 \"Cover letter not found\" for an unknown id.",
      .response_example = letter_example(),
      .handler = [&services](const http::Request& request) {
        // load_cover_letter supplies the 404 for an unknown id. cover_letter_record shapes the
        // stored row into the answered record.
        return http::ordered_json_response(
            domain::cover_letter_record(domain::load_cover_letter(services.db, request.param("id"))));
      },
  });
  router.add({
      .method = "PUT",
      .pattern = "/api/cover-letters/{id}",
      .tag = "cover-letters",
      .summary = "Save a cover letter",
      .description = std::string("Replaces the members sent and keeps the others: content whole (sections not sent "
                                 "are gone), jobInfo, personalInfo and companyResearch each whole. Sets updatedAt "
                                 "and answers the record. The first save of a letter on a local day logs "
                                 "cover_letter_updated (no XP).") +
                     kLetterRules,
      .request_example = {{"company", "Northwind Games"}, {"position", "Gameplay Programmer"},
                          {"template", "professional"}, {"content", letter_example()["content"]}},
      .response_example = letter_example(),
      .handler = [&services](const http::Request& request) {
        // The whole request object is handed over. update_cover_letter decides which members
        // replace stored ones and which are kept.
        const auto saved =
            domain::update_cover_letter(services.db, request.param("id"), http::body_ordered_object(request));
        return http::ordered_json_response(domain::cover_letter_record(saved));
      },
  });
  router.add({
      .method = "DELETE",
      .pattern = "/api/cover-letters/{id}",
      .tag = "cover-letters",
      .summary = "Delete a cover letter",
      .description = "Removes the letter and its search entry; XP already earned stays.",
      .response_example = {{"success", true}, {"id", "0d6f3c2a-8b1e-4f5a-9c7d-2e3f4a5b6c7d"}},
      .handler = [&services](const http::Request& request) {
        // The id is echoed from the path parameter, not read back from storage.
        const std::string& id = request.param("id");
        domain::delete_cover_letter(services.db, id);
        return http::json_response({{"success", true}, {"id", id}});
      },
  });
  // Blocking, because the handler waits for the AI provider's answer before responding.
  router.add({
      .method = "POST",
      .pattern = "/api/cover-letters/generate",
      .tag = "cover-letters",
      .summary = "Generate a cover letter with the AI",
      .description = kGenerateDescription,
      .request_example = generate_example(),
      .response_example = {{"message", "Cover letter generated"}, {"coverLetter", letter_example()}},
      .blocking = true,
      .handler = [&services](const http::Request& request) { return generate(services, request); },
  });
  // Same generate function, same examples and same description text with an alias sentence in
  // front.
  router.add({
      .method = "POST",
      .pattern = "/api/ai/generate-cover-letter",
      .tag = "ai",
      .summary = "Generate a cover letter (alias)",
      .description = std::string("The same handler, bodies and answers as POST /api/cover-letters/generate. ") +
                     kGenerateDescription,
      .request_example = generate_example(),
      .response_example = {{"message", "Cover letter generated"}, {"coverLetter", letter_example()}},
      .blocking = true,
      .handler = [&services](const http::Request& request) { return generate(services, request); },
  });
  router.add({
      .method = "POST",
      .pattern = "/api/cover-letters/{id}/export",
      .tag = "cover-letters",
      .summary = "Export a cover letter as PDF or DOCX",
      .description = "Renders the stored letter: the sender's header (the letter's personalInfo, else the profile), "
                     "the date, the recipient and the paragraphs. format is pdf (default) or docx; template is one "
                     "of the five (default: the letter's own), each in the type of its paired résumé template "
                     "(professional ↔ classic). The paper follows the settings' documentPageSize (auto is Letter "
                     "for en-US, A4 otherwise). Answers the file with Content-Disposition: attachment and an ASCII "
                     "file name cover-letter-<company>-<position>. An unknown value is a 422 listing the allowed "
                     "ones; a writer failure is a 500 export_failed. Nothing is stored.",
      .request_example = {{"format", "pdf"}, {"template", "professional"}},
      .render = true,
      .handler = [&services](const http::Request& request) {
        const Json& body = http::body_object(request);
        // The stored letter is loaded from the id in the path. The body only chooses format and
        // template, and export_cover_letter validates both.
        const auto letter = domain::load_cover_letter(services.db, request.param("id"));
        // Settings decide the paper size and the profile supplies the sender header when the
        // letter's personalInfo lacks it.
        const auto file = domain::export_cover_letter(letter, body, services.workspace.settings(),
                                                      services.workspace.profile());
        http::Response response;
        response.headers.set("Content-Type", file.content_type);
        // The file name is an ASCII slug: no user text reaches the header as typed, and no filename* is needed.
        response.headers.set("Content-Disposition", "attachment; filename=\"" + file.file_name + "\"");
        // no-store keeps the generated file out of any cache.
        response.headers.set("Cache-Control", "no-store");
        // file is const, so its bytes are copied into the body rather than moved.
        response.body = file.bytes;
        return response;
      },
  });
}

}  // namespace tully::api
