// Large JSON arguments in parts: assembled in order, bounded, and refused
// whole when a part does not fit.
#include <gtest/gtest.h>

#include "app/body_parts.hpp"

namespace {

using pixmora::app::BodyPartLimits;
using pixmora::app::BodyParts;
using pixmora::app::parse_part;

// Feeds numbered parts of a call's body to BodyParts and checks that add hands back the joined
// bytes only with the last part. A part out of step with the pending call removes that call, so
// pending() falls to zero. Each test sets its own limits, and times are passed in, so expiry is
// tested without waiting. The parser of the part header is checked on its own.
std::vector<std::uint8_t> bytes(std::string_view s) { return {s.begin(), s.end()}; }

TEST(BodyParts, PartsInOrderMakeTheWholeBody) {
  BodyParts parts;
  EXPECT_FALSE(parts.add("c1", "save_png", 1, 3, bytes("{\"a\":")).body);
  EXPECT_FALSE(parts.add("c1", "save_png", 2, 3, bytes("\"xy")).body);
  auto done = parts.add("c1", "save_png", 3, 3, bytes("z\"}"));
  ASSERT_TRUE(done.body);
  EXPECT_EQ(std::string(done.body->begin(), done.body->end()), "{\"a\":\"xyz\"}");
  EXPECT_EQ(parts.pending(), 0u);
  // A single part is a whole body at once.
  EXPECT_TRUE(parts.add("c2", "save_png", 1, 1, bytes("{}")).body);
}

TEST(BodyParts, APartThatDoesNotFitDropsItsCall) {
  struct Case {
    const char* what;
    std::string id, name;
    std::size_t index, count;
  };
  BodyPartLimits limits;
  limits.max_parts = 4;
  // The table's "ab" and "cd" make 4 bytes and its largest count is 4, so those cases fail on
  // order or identity, not on a limit. At the end "abcd" and "efg" make 7.
  limits.max_bytes = 6;
  const std::vector<Case> cases = {
      {"a later part first", "c", "cmd", 2, 3},
      {"a part of another command", "c", "other", 2, 3},
      {"another count", "c", "cmd", 2, 4},
      {"a part twice", "c", "cmd", 1, 3},
      {"a part skipped", "c", "cmd", 3, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    BodyParts parts(limits);
    // This case needs an empty store; the others need part 1 of 3 pending, so that the second add
    // has something to disagree with.
    if (std::string_view(c.what) != "a later part first") {
      ASSERT_FALSE(parts.add("c", "cmd", 1, 3, bytes("ab")).error);
    }
    auto added = parts.add(c.id, c.name, c.index, c.count, bytes("cd"));
    EXPECT_TRUE(added.error);
    EXPECT_EQ(parts.pending(), 0u);
  }
  BodyParts parts(limits);
  EXPECT_TRUE(parts.add("", "cmd", 1, 2, bytes("a")).error);
  EXPECT_TRUE(parts.add(std::string(65, 'i'), "cmd", 1, 2, bytes("a")).error);
  EXPECT_TRUE(parts.add("c", "cmd", 1, 5, bytes("a")).error);  // more parts than allowed
  ASSERT_FALSE(parts.add("c", "cmd", 1, 2, bytes("abcd")).error);
  EXPECT_TRUE(parts.add("c", "cmd", 2, 2, bytes("efg")).error);  // past the byte limit
}

TEST(BodyParts, AbandonedCallsAreBoundedAndExpire) {
  BodyPartLimits limits;
  limits.max_calls = 2;
  BodyParts parts(limits);
  auto t0 = BodyParts::Clock::now();
  ASSERT_FALSE(parts.add("a", "cmd", 1, 2, bytes("x"), t0).error);
  ASSERT_FALSE(parts.add("b", "cmd", 1, 2, bytes("x"), t0).error);
  EXPECT_TRUE(parts.add("c", "cmd", 1, 2, bytes("x"), t0).error);
  // Two minutes on, the abandoned ones are gone and make room.
  auto later = t0 + limits.max_age + std::chrono::seconds(1);
  EXPECT_FALSE(parts.add("c", "cmd", 1, 2, bytes("x"), later).error);
  // Both stale calls went, not just enough to make room: only "c" is left.
  EXPECT_EQ(parts.pending(), 1u);
}

TEST(BodyParts, ReadsThePartHeader) {
  using P = std::optional<std::pair<std::size_t, std::size_t>>;
  EXPECT_EQ(parse_part("1/3"), P({1, 3}));
  EXPECT_EQ(parse_part("3/3"), P({3, 3}));
  // Zero, an index above the count, a missing side, trailing text and a sign are each refused, not
  // read in part.
  for (auto bad : {"0/3", "4/3", "1/", "/3", "a/3", "1/3x", "", "13", "-1/3"}) EXPECT_EQ(parse_part(bad), P()) << bad;
}

}  // namespace
