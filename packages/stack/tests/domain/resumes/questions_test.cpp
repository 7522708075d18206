/*
 * Tests normalized_date. Month-year text in numeric forms, with English, French or Spanish month
 * names or abbreviations, or in 年/月 form becomes YYYY-MM. A padded bare year becomes YYYY. Months
 * 0 or 13, unknown names, two-digit years and empty text give nullopt.
 */
#include <gtest/gtest.h>

#include "domain/resumes/questions.hpp"

namespace tully::domain {
namespace {

TEST(BuilderDates, ReadableDatesAreNormalisedAndOthersAreNot) {
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"03/2021", "2021-03"},      {"3/2021", "2021-03"},         {"2021-3", "2021-03"},
      {"2021.03", "2021-03"},      {"March 2021", "2021-03"},     {"sept. 2019", "2019-09"},
      {"juin 2018", "2018-06"},    {"juil. 2018", "2018-07"},     {"marzo de 2020", "2020-03"},
      {"Févr. 2017", "2017-02"},   {"2020年4月", "2020-04"},       {" 2019 ", "2019"},
      {"13/2021", std::nullopt},   {"Smarch 2021", std::nullopt}, {"last year", std::nullopt},
      {"21", std::nullopt},        {"", std::nullopt},            {"0/2021", std::nullopt},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(normalized_date(text), expected) << text;
}

}  // namespace
}  // namespace tully::domain
