// Résumé routes: the library (list, one, create, save, delete). The rules and their SQL live in domain/resumes/.
#include "api/resume_analysis.hpp"
#include "api/routes.hpp"
#include "domain/jobs/resume_text.hpp"
#include "domain/resumes/enhance.hpp"
#include "domain/resumes/export.hpp"
#include "domain/resumes/questions.hpp"
#include "domain/resumes/record.hpp"
#include "domain/resumes/store.hpp"

namespace tully::api {

using http::Json;

namespace {

// The sample résumé record used in the route docs. It is parsed once, on the first call, into a
// function-local static, so every route that shows it (the list, create, one, save, score and
// enhance examples) shares one value, and concurrent first calls still parse it only once.
const Json& resume_example() {
  static const Json example = Json::parse(R"({
    "id": "9b2f6a1e-4c3d-4e5f-8a7b-1c2d3e4f5a6b", "name": "Gameplay programmer", "template": "modern",
    "theme": "light", "isDefault": true,
    "personalInfo": {"name": "Sam Rivera", "email": "sam@example.com", "linkedIn": "https://linkedin.com/in/sam"},
    "summary": "Gameplay programmer with six years of shipped console titles.",
    "experience": [{"title": "Gameplay Programmer", "company": "Northwind Games", "startDate": "2021-03",
                    "description": "• Built the combat system", "achievements": [], "technologies": ["C++"]}],
    "education": [{"degree": "BSc Computer Science", "field": "Computer Science", "school": "City University",
                   "year": "2018"}],
    "projects": [],
    "skills": {"technical": ["C++", "Unreal Engine"], "soft": [], "gaming": []},
    "gamingExperience": {"genres": "Action, RPG"},
    "createdAt": "2026-03-01T09:00:00.000Z", "updatedAt": "2026-03-02T10:00:00.000Z"
  })");
  return example;
}

// Rule text appended to the create and save descriptions. It starts with a space because the text
// before it ends a sentence and this continues the paragraph.
const char* kContentRules =
    " Content members: personalInfo {name, email, phone, location, website, linkedIn, github, portfolio}, summary, "
    "experience [{title, company, startDate required; endDate, location, description, achievements, technologies}] "
    "(at most 50), education [{degree, school, year required; field, gpa}] (at most 30; a blank field is stored as "
    "the degree), projects [{title, description required; technologies, link}] (at most 50), skills {technical, "
    "soft, gaming} (200 entries each), gamingExperience {gameEngines, platforms, genres, shippedTitles}. Control "
    "characters other than line break and tab are removed. A breach of a rule or limit is a 422 naming the path, "
    "e.g. \"experience[2].company: required\".";

}  // namespace

// Installs the résumé text reader for job matching before adding any routes. The handlers capture
// services by reference, so services must outlive the router they are added to.
void register_resume_routes(http::Router& router, Services& services) {
  // Job matching reads a résumé's text through this reader (it knows nothing of the résumé store).
  domain::set_resume_text_reader([](store::Database& db, std::string_view id) -> std::optional<std::string> {
    try {
      // The text is built from a freshly loaded résumé on each call, so job matching sees the
      // latest saved content.
      return domain::resume_plain_text(domain::load_resume(db, id));
    } catch (const Refusal& refusal) {
      // A missing résumé becomes an empty optional, so a job pointing at a deleted résumé reads as
      // having no text instead of failing the match.
      if (refusal.kind == RefusalKind::not_found) return std::nullopt;
      // Any other refusal, and any exception that is not a Refusal, propagates to the caller
      // unchanged.
      throw;
    }
  });
  // The route list below is the order in which the routes are added to the router.
  router.add({
      .method = "GET",
      .pattern = "/api/resumes",
      .tag = "resumes",
      .summary = "All résumés",
      .description = "Every résumé as a full record: the default first, then the most recently updated.",
      .response_example = Json::array({resume_example()}),
      .handler = [&services](const http::Request&) {
        // The order described (default first, then the most recently updated) comes from
        // list_resumes; this handler only wraps its result.
        return http::json_response(domain::list_resumes(services.db));
      },
  });
  router.add({
      .method = "POST",
      .pattern = "/api/resumes",
      .tag = "resumes",
      .summary = "Create a résumé",
      .description = std::string("Answers 201 with the record. name (trimmed) is 2–120 characters; template is one "
                                 "of the eight (default modern). An empty personalInfo is filled from the user "
                                 "profile. The first résumé becomes the default. Earns the resume XP.") +
                     kContentRules,
      .request_example = {{"name", "Gameplay programmer"}, {"template", "modern"}, {"personalInfo", Json::object()},
                          {"experience", Json::array()}, {"education", Json::array()}, {"skills", Json::object()},
                          {"projects", Json::array()}, {"gamingExperience", Json::object()}},
      .response_example = resume_example(),
      .handler = [&services](const http::Request& request) {
        // The profile is passed so create_resume can fill an empty personalInfo. body_object reads
        // the request body as a JSON object.
        const auto created =
            domain::create_resume(services.db, http::body_object(request), services.workspace.profile());
        // The new record gets status 201 instead of the default status the other routes use.
        return http::json_response(domain::resume_record(created), 201);
      },
  });
  router.add({
      .method = "GET",
      .pattern = "/api/resumes/{id}",
      .tag = "resumes",
      .summary = "One résumé",
      .description = "404 \"Resume not found\" for an unknown id.",
      .response_example = resume_example(),
      .handler = [&services](const http::Request& request) {
        // load_resume refuses an unknown id with a not_found refusal (the reader above depends on
        // this), which becomes the described 404.
        return http::json_response(domain::resume_record(domain::load_resume(services.db, request.param("id"))));
      },
  });
  router.add({
      .method = "PUT",
      .pattern = "/api/resumes/{id}",
      .tag = "resumes",
      .summary = "Save a résumé",
      .description = std::string("Replaces the content: a content member the body does not hold is cleared. name, "
                                 "template and theme are kept unless sent; createdAt and the default flag are "
                                 "always kept, except that isDefault: true makes this résumé the default (false "
                                 "on the default is a 422). Earns the resume XP.") +
                     kContentRules,
      .request_example = {{"summary", "Gameplay programmer with six years of shipped console titles."},
                          {"experience", resume_example()["experience"]}},
      .response_example = resume_example(),
      .handler = [&services](const http::Request& request) {
        // update_resume receives the whole body. Clearing the members the body leaves out and
        // keeping name, template and theme is done there, not here.
        const auto saved = domain::update_resume(services.db, request.param("id"), http::body_object(request));
        // The answer is the record as saved, so fields update_resume kept, such as createdAt, are
        // echoed back.
        return http::json_response(domain::resume_record(saved));
      },
  });
  router.add({
      .method = "DELETE",
      .pattern = "/api/resumes/{id}",
      .tag = "resumes",
      .summary = "Delete a résumé",
      .description = "Removes the résumé with its versions and analyses. When it was the default, the most recently "
                     "updated remaining résumé becomes the default.",
      .response_example = {{"success", true}, {"id", "9b2f6a1e-4c3d-4e5f-8a7b-1c2d3e4f5a6b"}},
      .handler = [&services](const http::Request& request) {
        // The same id is echoed in the answer, which is built only after delete_resume has
        // returned.
        const std::string& id = request.param("id");
        domain::delete_resume(services.db, id);
        // The answer carries no record, only the id, since the résumé and its versions are gone.
        return http::json_response({{"success", true}, {"id", id}});
      },
  });
  router.add({
      .method = "POST",
      .pattern = "/api/resumes/from-questions/generate",
      .tag = "resumes",
      .summary = "Questions for the guided résumé builder",
      .description =
          "6–10 questions tailored to the target role, studio and level, written by the AI (purpose resume) in the "
          "settings language; ids are <set id>-<n>, and the set is stored with its target for the synthesis. With no "
          "usable provider, a provider failure or an unusable answer, the built-in bank answers (source bank, with a "
          "notice): common questions plus one for the role family, asking for dates as month and year. targetRole "
          "is required (at most 100 characters, like studioName); experienceLevel is Entry, Mid, Senior or Lead.",
      .request_example = {{"targetRole", "Gameplay Programmer"}, {"studioName", "Northwind Games"},
                          {"experienceLevel", "Mid"}},
      .response_example = Json::parse(R"({"questions": [{"id": "5d0c7a2e-8f1b-4c3d-9e6f-0a1b2c3d4e5f-1",
        "question": "What is the job title of your most recent role?", "category": "Experience"}],
        "source": "bank", "notice": "No AI provider is configured, so these are built-in questions. Configure an AI provider in Settings for questions tailored to the role."})"),
      .blocking = true,
      .handler = [&services](const http::Request& request) {
        // Settings are read on each request, so a changed language applies to the next question
        // set. A workspace without a language falls back to en-US.
        const auto settings = services.workspace.settings();
        // The route is blocking because generate_questions may wait on the AI. The bank fallback
        // and its notice are chosen inside it.
        return http::json_response(domain::generate_questions(services.db, services.ai, http::body_object(request),
                                                              settings.value("language", "en-US")));
      },
  });
  router.add({
      .method = "POST",
      .pattern = "/api/resumes/from-questions/synthesize",
      .tag = "resumes",
      .summary = "Create a résumé from the guided builder's answers",
      .description =
          "Answers 201 with the new résumé (template modern, contact details from the profile, named \"<target role> "
          "– <studio>\" from the stored question set, else \"Guided resume <date>\"). Answers to built-in questions "
          "are placed without a model (dates normalised to YYYY-MM where they can be read); answers to AI questions "
          "go to the AI (purpose resume), which may use only the answers and the profile. A date the answers do not "
          "give becomes the placeholder \"Add date\" in the settings language. 422 for an empty list, more than 30 "
          "items or a blank answer (naming the item); 409 ai_not_configured / 502 ai_provider_failed for AI answers, "
          "storing nothing. Error bodies carry the readable message in details, as a string.",
      .request_example = Json::parse(R"({"questionsAndAnswers": [{"id": "5d0c7a2e-8f1b-4c3d-9e6f-0a1b2c3d4e5f-1",
        "question": "What is the job title of your most recent role?", "answer": "Gameplay Programmer",
        "category": "Experience"}]})"),
      .response_example = resume_example(),
      .blocking = true,
      .message_in_details = true,
      .handler = [&services](const http::Request& request) {
        // The language sets the "Add date" placeholder and the AI's output language. The profile
        // supplies the contact details of the new résumé.
        const auto settings = services.workspace.settings();
        const auto created = domain::synthesize_resume(services.db, services.ai, http::body_object(request),
                                                       services.workspace.profile(), settings.value("language", "en-US"));
        // message_in_details on this route moves the readable error message into details as a
        // string. The handler itself throws as usual.
        return http::json_response(domain::resume_record(created), 201);
      },
  });
  router.add({
      .method = "POST",
      .pattern = "/api/resumes/{id}/ai-enhance",
      .tag = "resumes",
      .summary = "Rewrite a résumé's summary and descriptions with AI",
      .description =
          "The AI (purpose resume) improves the summary and rewrites each experience and project description as "
          "short bullet lines, in the résumé's language, using only figures already there. Every other field comes "
          "from the stored résumé. Answers the saved record; the previous content is kept as a version and the "
          "resume XP is earned, in one transaction. 409 ai_not_configured without a provider; 502 "
          "ai_provider_failed when the provider fails or its answer cannot be used (details.kind bad_response: not "
          "JSON, the wrong shape or number of items, changed titles, employers or dates, over the limits, cut off) "
          "— nothing is written then; 409 conflict when the résumé was saved while the AI worked.",
      .request_example = Json::object(),
      .response_example = resume_example(),
      .blocking = true,
      .handler = [&services](const http::Request& request) {
        http::body_object(request);  // {} — nothing is read, but a body must still be an object
        // enhance_resume performs the AI call and the single transaction that keeps the old
        // version and saves. This thread waits on it because the route is blocking.
        const auto enhanced = domain::enhance_resume(services.db, services.ai, request.param("id"));
        // The answer is the saved record, not the raw AI answer.
        return http::json_response(domain::resume_record(enhanced));
      },
  });
  router.add({
      .method = "POST",
      .pattern = "/api/resumes/{id}/ai-score",
      .tag = "resumes",
      .summary = "Score a résumé, with written suggestions",
      .description =
          "The deterministic score (sections, contact, length, action verbs, quantified results, and with a jobId the "
          "job's keywords): the same résumé and job always give the same score, with or without an AI provider. The "
          "AI (purpose resume, or jobMatch with a jobId) only adds suggestions: aiStatus used, unavailable (no "
          "provider; aiMessage says what to configure) or failed (the rule suggestions alone). An empty jobId means "
          "no job; an unknown one is a 422. Stored per résumé revision. Error bodies carry the readable message in "
          "details, as a string.",
      .request_example = {{"jobId", ""}},
      .response_example = Json::parse(R"json({"resumeId": "9b2f6a1e-4c3d-4e5f-8a7b-1c2d3e4f5a6b", "score": 78,
        "band": "warning", "breakdown": [{"id": "sections", "label": "Sections", "points": 20, "max": 20,
        "measured": true, "detail": "4 of 4 sections present"}],
        "suggestions": [{"section": "experience", "text": "Give figures for your results where you have them: players, frame rate, percentages, team size. (1 of 4 lines carry a figure)", "source": "rules"}],
        "aiStatus": "unavailable", "aiMessage": "Configure an AI provider in Settings for written suggestions.",
        "scoredAt": "2026-03-02T10:00:00.000Z"})json"),
      .blocking = true,
      .message_in_details = true,
      .handler = [&services](const http::Request& request) {
        // The body is checked as an object before the résumé is loaded. A non-object body is
        // therefore refused even for an unknown id.
        const Json& body = http::body_object(request);
        const auto resume = domain::load_resume(services.db, request.param("id"));
        std::optional<domain::JobKeywords> job;
        // Cases: jobId absent or null means no job. A non-string is a 422 "jobId: must be a text".
        // A blank string such as the request example "" also means no job. Any other string goes
        // to job_keywords, which refuses an unknown job.
        if (const auto it = body.find("jobId"); it != body.end() && !it->is_null()) {
          if (!it->is_string()) throw domain::rejected_fields({{"jobId", "must be a text"}});
          if (!is_blank(it->get<std::string>())) job = domain::job_keywords(services.db, it->get<std::string>());
        }
        // analysis_request binds the settings language and a page counter that lays out the résumé
        // on the render pool, so the length rule can count pages while this worker thread waits.
        const Json analysis = domain::analyze_resume(services.db, services.ai, resume,
                                                     analysis_request(services, resume, std::move(job)));
        // score_view shapes the stored analysis into the response fields shown in the example.
        return http::json_response(domain::score_view(analysis));
      },
  });
  router.add({
      .method = "POST",
      .pattern = "/api/resumes/{id}/export",
      .tag = "resumes",
      .summary = "Export a résumé as PDF or DOCX",
      .description = "Renders the stored résumé with the requested template (default: its own) as pdf (default) or "
                     "docx, on A4 or Letter (default: the settings' documentPageSize; auto is Letter for en-US, A4 "
                     "otherwise). Answers the file with Content-Disposition: attachment and an ASCII file name. An "
                     "unknown value is a 422 listing the allowed ones (details.allowed); content over the limits or "
                     "beyond 40 pages is a 422; a writer failure is a 500 export_failed. Nothing is stored.",
      .request_example = {{"template", "modern"}, {"format", "pdf"}, {"pageSize", "a4"}},
      .render = true,
      .handler = [&services](const http::Request& request) {
        // The body is checked before the résumé is loaded. export_resume then resolves template,
        // format and page size from the body, falling back to the settings.
        const Json& body = http::body_object(request);
        const auto resume = domain::load_resume(services.db, request.param("id"));
        const auto file = domain::export_resume(resume, body, services.workspace.settings());
        http::Response response;
        // The content type comes from the writer's result, so PDF and DOCX each carry their own
        // type.
        response.headers.set("Content-Type", file.content_type);
        // The file name is an ASCII slug: no user text reaches the header as typed, and no filename* is needed.
        response.headers.set("Content-Disposition", "attachment; filename=\"" + file.file_name + "\"");
        // no-store keeps browsers and proxies from holding a copy of the résumé file.
        response.headers.set("Cache-Control", "no-store");
        // The file bytes are the whole body. The route adds nothing else, and nothing is stored.
        response.body = file.bytes;
        // The response is built by hand instead of with json_response because the body is a binary
        // file.
        return response;
      },
  });
  router.add({
      .method = "POST",
      .pattern = "/api/resumes/{id}/ats-check",
      .tag = "resumes",
      .summary = "Check that a résumé's PDF reads back whole",
      .description = "Renders the PDF (or reuses the one just exported for the same revision, template and paper) "
                     "and reads it back the way a résumé parser does: every heading, paragraph and bullet must come "
                     "back, in order. problems: missing, out_of_order, no_font (characters no font could draw), "
                     "no_text; warnings: emoji (drawn as images, read back as nothing). Takes {template?, pageSize?} "
                     "with the export's defaults and errors.",
      .request_example = {{"template", "modern"}, {"pageSize", "a4"}},
      .response_example = Json::parse(R"({"readable": true, "template": "modern", "pageSize": "a4", "pages": 2,
        "checkedAt": "2026-03-02T10:00:00.000Z", "problems": [], "warnings": [{"kind": "emoji", "text": "Ship it 🎮"}]})"),
      .render = true,
      .handler = [&services](const http::Request& request) {
        // Here the résumé is loaded before the body is checked, the reverse of the score route, so
        // an unknown id gives its 404 even when the body is not an object.
        const auto resume = domain::load_resume(services.db, request.param("id"));
        // check_resume_reading gets the same body and settings shape as export_resume, which is
        // how it shares the export's defaults and errors.
        return http::json_response(
            domain::check_resume_reading(resume, http::body_object(request), services.workspace.settings()));
      },
  });
}

}  // namespace tully::api
