// Large script-message answers held for the page to fetch: once each, by id,
// and not forever.
#include <gtest/gtest.h>

#include <set>

#include "app/held_answers.hpp"

namespace {

using pixmora::app::HeldAnswers;
using namespace std::chrono_literals;

TEST(HeldAnswers, EachAnswerIsFetchedOnceByItsOwnId) {
  HeldAnswers answers;
  const std::string a = answers.hold("{\"ok\":1}");
  const std::string b = answers.hold("{\"ok\":2}");
  EXPECT_NE(a, b);
  EXPECT_EQ(a.size(), 64u);
  EXPECT_EQ(answers.take(b), "{\"ok\":2}");
  EXPECT_EQ(answers.take(b), std::nullopt);
  for (std::string_view wrong : {"", "x", "answer/"}) EXPECT_EQ(answers.take(wrong), std::nullopt) << wrong;
  EXPECT_EQ(answers.take(a), "{\"ok\":1}");
  EXPECT_EQ(answers.held(), 0u);
}

TEST(HeldAnswers, AnAnswerNobodyFetchesIsDroppedAfterItsTime) {
  HeldAnswers answers(1000ms);
  const auto t0 = HeldAnswers::Clock::now();
  const std::string old_id = answers.hold("old", t0);
  const std::string kept = answers.hold("kept", t0 + 900ms);
  EXPECT_EQ(answers.take(old_id, t0 + 1001ms), std::nullopt);
  EXPECT_EQ(answers.take(kept, t0 + 1001ms), "kept");
  // Holding drops what expired, so unfetched answers do not pile up.
  for (int i = 0; i < 5; ++i) answers.hold(std::string(1000, 'x'), t0);
  answers.hold("new", t0 + 2s);
  EXPECT_EQ(answers.held(), 1u);
}

}  // namespace
