// The export engine in process (Google Benchmark), on the two-page résumé fixture and its Japanese variant:
//   BM_Pdf/<template>   the PDF of each of the eight templates (layout, cairo, font subsets), A4
//   BM_PdfCjk           the Japanese variant in modern (CJK line breaking, the Noto Sans CJK fill-in)
//   BM_Docx             the DOCX (WordprocessingML through libxml2 and minizip)
//   BM_ReadingCheck     the reading check of an already written PDF (poppler's text read back and compared)
// Each is repeated (--benchmark_repetitions, 10 unless given) and reported as its median. The fixtures are read
// from the folder given by TULLY_EXPORT_FIXTURES (run.sh sets it to this folder).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>

#include "domain/resumes/document.hpp"
#include "domain/resumes/record.hpp"
#include "domain/resumes/store.hpp"
#include "export/docx_writer.hpp"
#include "export/fonts.hpp"
#include "export/pdf_renderer.hpp"
#include "export/reading_check.hpp"

namespace {

using namespace tully;

domain::StoredResume fixture(const std::string& file_name) {
  const char* folder = std::getenv("TULLY_EXPORT_FIXTURES");
  const std::string path = std::string(folder ? folder : "bench/export") + "/" + file_name;
  std::ifstream in(path);
  if (!in) throw std::runtime_error("cannot read " + path + " (set TULLY_EXPORT_FIXTURES)");
  std::stringstream text;
  text << in.rdbuf();
  const auto record = nlohmann::json::parse(text.str());
  domain::StoredResume resume;
  resume.id = "bench";
  resume.name = record.value("name", "Bench");
  resume.content = domain::checked_resume_content(record);
  return resume;
}

const domain::StoredResume& latin() {
  static const auto resume = fixture("two-page-resume.json");
  return resume;
}

const domain::StoredResume& japanese() {
  static const auto resume = fixture("two-page-resume-cjk.json");
  return resume;
}

exporter::Document document_of(const domain::StoredResume& resume, std::string_view template_id,
                               std::string_view language = "en-US") {
  return domain::resume_document(resume, template_id, exporter::PageSize::a4, language);
}

// The document is built inside the loop: an export request maps the stored résumé every time.
void pdf(benchmark::State& state, const domain::StoredResume& resume, std::string_view template_id,
         std::string_view language) {
  exporter::RenderedPdf last;
  for (auto _ : state) {
    last = exporter::render_pdf(document_of(resume, template_id, language));
    benchmark::DoNotOptimize(last.bytes.data());
  }
  state.counters["pages"] = last.pages;
  state.counters["kb"] = static_cast<double>(last.bytes.size()) / 1024;
}

void BM_Pdf(benchmark::State& state, std::string_view template_id) { pdf(state, latin(), template_id, "en-US"); }

void BM_PdfCjk(benchmark::State& state) { pdf(state, japanese(), "modern", "ja-JP"); }

void BM_Docx(benchmark::State& state) {
  std::string bytes;
  for (auto _ : state) {
    bytes = exporter::render_docx(document_of(latin(), "modern"));
    benchmark::DoNotOptimize(bytes.data());
  }
  state.counters["kb"] = static_cast<double>(bytes.size()) / 1024;
}

// The check alone: the PDF it reads is written once, as the stack's cache of the last export would hold it.
void BM_ReadingCheck(benchmark::State& state) {
  const auto document = document_of(latin(), "modern");
  const auto written = exporter::render_pdf(document);
  exporter::ReadingReport report;
  for (auto _ : state) {
    report = exporter::check_reading(document, written);
    benchmark::DoNotOptimize(report.pages);
  }
  if (!report.readable) state.SkipWithError("the fixture does not read back");
}

void register_benchmarks() {
  for (std::string_view template_id : domain::kResumeTemplates)
    benchmark::RegisterBenchmark(("BM_Pdf/" + std::string(template_id)).c_str(), BM_Pdf, template_id)
        ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("BM_PdfCjk", BM_PdfCjk)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("BM_Docx", BM_Docx)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("BM_ReadingCheck", BM_ReadingCheck)->Unit(benchmark::kMillisecond);
}

}  // namespace

int main(int argc, char** argv) {
  // Repetitions with only their aggregates shown, unless the command line says otherwise.
  std::vector<char*> args(argv, argv + argc);
  std::string repetitions = "--benchmark_repetitions=10", aggregates = "--benchmark_report_aggregates_only=true";
  args.insert(args.begin() + 1, {repetitions.data(), aggregates.data()});
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;
  exporter::warm_fonts();  // as each render-pool thread does when it starts
  try {
    latin();
    japanese();
  } catch (const std::exception& error) {
    std::cerr << error.what() << "\n";
    return 1;
  }
  register_benchmarks();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
