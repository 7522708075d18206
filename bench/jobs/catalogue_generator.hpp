// A synthetic job catalogue, the same for every run (fixed seed): postings in the Greenhouse shape (one HTML body)
// and the Lever shape (an HTML opening plus lists), 2–8 KB of HTML each; titles from the taxonomy's roles with
// seniority words; 2,000 companies, the studio rules' names among them; locations with "Remote" and "Hybrid"
// variants; description words drawn from a Zipf distribution over a few thousand words plus the taxonomy's labels.
#pragma once

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "domain/jobs/ingest.hpp"
#include "domain/settings/taxonomy.hpp"

namespace tully::bench {

class CatalogueGenerator {
 public:
  explicit CatalogueGenerator(std::uint64_t seed = 20261215) : random_(seed) {
    const auto taxonomy = domain::default_job_taxonomy();
    for (const auto& keyword : taxonomy["keywords"]) {
      const std::string label = keyword["label"];
      if (keyword["category"] == "role") roles_.push_back(label);
      taxonomy_words_.push_back(label);
    }
    for (const auto& rule : taxonomy["studioRules"]) companies_.push_back(rule["keyword"].get<std::string>());
    while (companies_.size() < 2000) companies_.push_back(made_up_word() + " " + pick(kCompanySuffixes));
    vocabulary_ = taxonomy_words_;
    while (vocabulary_.size() < 4000) vocabulary_.push_back(made_up_word());
    std::shuffle(vocabulary_.begin(), vocabulary_.end(), random_);
    double total = 0;  // Zipf, s = 1: the n-th word is drawn in proportion to 1/n
    for (std::size_t n = 1; n <= vocabulary_.size(); ++n) cumulative_.push_back(total += 1.0 / static_cast<double>(n));
  }

  // One board's postings: `count` of them, ids unique within the board.
  domain::PostingBatch batch(const std::string& source, const std::string& key, int count) {
    domain::PostingBatch out{source, key, pick(companies_), true, {}};
    for (int i = 0; i < count; ++i) out.postings.push_back(posting(source == "lever", key + "-" + std::to_string(i)));
    return out;
  }

  // A word as often as a description uses it (for queries: frequent ones come first in the ranking).
  const std::string& word_of_rank(std::size_t rank) const {
    return vocabulary_[std::min(rank, vocabulary_.size() - 1)];
  }
  const std::vector<std::string>& taxonomy_words() const { return taxonomy_words_; }
  std::string prose(std::size_t words) {
    std::string out;
    for (std::size_t i = 0; i < words; ++i) out += (i ? " " : "") + zipf_word();
    return out;
  }

 private:
  static constexpr const char* kSeniority[] = {"Junior", "", "Senior", "Lead", "Principal", "Associate", "Staff"};
  static constexpr const char* kCompanySuffixes[] = {"Games", "Studios", "Interactive", "Entertainment", "Labs"};
  static constexpr const char* kCities[] = {"Los Angeles, CA", "Montreal, QC", "Stockholm", "Berlin", "Tokyo",
                                            "Austin, TX", "London", "Seattle, WA", "Helsinki", "Warsaw"};

  template <class List>
  auto pick(const List& list) -> decltype(*std::begin(list)) {
    const auto size = static_cast<std::size_t>(std::end(list) - std::begin(list));
    return *(std::begin(list) + std::uniform_int_distribution<std::size_t>(0, size - 1)(random_));
  }

  std::string made_up_word() {
    static constexpr const char* kSyllables[] = {"ka", "ro", "mi", "ten", "sol", "var", "in", "dor", "qua", "lex",
                                                 "bri", "ost", "un", "pel", "zar", "ith", "mo", "ne", "gra", "ux"};
    std::string word;
    const int syllables = std::uniform_int_distribution<int>(2, 4)(random_);
    for (int i = 0; i < syllables; ++i) word += pick(kSyllables);
    return word;
  }

  std::string zipf_word() {
    const double at = std::uniform_real_distribution<double>(0, cumulative_.back())(random_);
    const auto it = std::lower_bound(cumulative_.begin(), cumulative_.end(), at);
    return vocabulary_[static_cast<std::size_t>(it - cumulative_.begin())];
  }

  std::string paragraph(std::size_t bytes) {
    std::string text;
    while (text.size() < bytes) text += (text.empty() ? "" : " ") + zipf_word();
    return "<p>" + text + ".</p>\n";
  }

  domain::RawPosting posting(bool lever, const std::string& id) {
    domain::RawPosting p;
    p.external_id = id;
    const std::string seniority = pick(kSeniority);
    p.title = (seniority.empty() ? "" : seniority + " ") + pick(roles_);
    const int place = std::uniform_int_distribution<int>(0, 9)(random_);
    p.location = place < 3 ? "Remote" : place < 5 ? std::string("Hybrid - ") + pick(kCities) : pick(kCities);
    p.company = std::uniform_int_distribution<int>(0, 3)(random_) == 0 ? "" : pick(companies_);
    char date[32];
    std::snprintf(date, sizeof date, "2026-%02d-%02dT%02d:00:00Z", 1 + static_cast<int>(random_() % 11),
                  1 + static_cast<int>(random_() % 28), static_cast<int>(random_() % 24));
    p.posted_at = date;
    p.url = "https://boards.example.test/" + id;
    const std::size_t html_bytes = std::uniform_int_distribution<std::size_t>(2048, 8192)(random_);
    std::string html;
    if (lever) {  // an opening, then requirement and benefit lists
      html = paragraph(html_bytes / 3);
      domain::ListSection requirements{"Requirements", {}}, offer{"What we offer", {}};
      while (html.size() + requirements.items.size() * 80 < html_bytes * 2 / 3)
        requirements.items.push_back(pick(taxonomy_words_) + " and " + prose(8));
      for (int i = 0; i < 4; ++i) offer.items.push_back(prose(10));
      p.lists = {requirements, offer};
      p.commitment = "Full-time";
    } else {  // one body with headings and a requirements list, as the board's content
      html = "<div class=\"content-intro\">" + paragraph(300) + "</div><h3>About the role</h3>\n";
      while (html.size() < html_bytes * 2 / 3) html += paragraph(400);
      html += "<h3>Requirements</h3><ul>";
      while (html.size() < html_bytes) html += "<li>" + pick(taxonomy_words_) + " &amp; " + prose(6) + "</li>";
      html += "</ul>";
    }
    p.description_html = std::move(html);
    return p;
  }

  std::mt19937_64 random_;
  std::vector<std::string> roles_, taxonomy_words_, companies_, vocabulary_;
  std::vector<double> cumulative_;
};

}  // namespace tully::bench
