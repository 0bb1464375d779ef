// Events on their way to the pages: in order, in bounded batches, one batch
// in flight per page, and all of them out before an answer.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/event_outbox.hpp"

namespace {

using pixmora::app::EventOutbox;

struct Sent {
  EventOutbox::View view;
  std::vector<std::string> calls;  // the argument lists, in the script's order
  std::uint64_t batch;
};

// Reads a single-quoted script string back as a script engine would, and
// fails on a character the quoting should have escaped.
std::string unquote(std::string_view quoted) {
  std::string out;
  for (std::size_t i = 0; i < quoted.size(); ++i) {
    const char c = quoted[i];
    EXPECT_NE(c, '\'') << "a bare quote ends the string early";
    EXPECT_TRUE(c != '\n' && c != '\r') << "a bare line end ends the string early";
    EXPECT_FALSE(quoted.substr(i).starts_with("\u2028") || quoted.substr(i).starts_with("\u2029"))
        << "a bare line separator";
    if (c != '\\') {
      out += c;
      continue;
    }
    const char e = quoted.at(++i);
    if (e == 'n') out += '\n';
    else if (e == 'r') out += '\r';
    else if (e == 'u') {
      const std::string hex(quoted.substr(i + 1, 4));
      out += hex == "2028" ? "\u2028" : hex == "2029" ? "\u2029" : "?";
      i += 4;
    } else out += e;
  }
  return out;
}

// Records what would be evaluated, reading the calls back out of each script.
struct Pages {
  std::vector<Sent> sent;
  EventOutbox::Send send() {
    return [this](EventOutbox::View view, const std::string& script, std::uint64_t batch) {
      static const std::string head = "(p=>{if(p)p.dispatchBatch('", tail = "')})(window.__PIXMORA__)";
      EXPECT_TRUE(script.starts_with(head) && script.ends_with(tail)) << script;
      const auto pairs = nlohmann::json::parse(
          unquote(std::string_view(script).substr(head.size(), script.size() - head.size() - tail.size())));
      std::vector<std::string> calls;
      for (const auto& pair : pairs) {
        EXPECT_TRUE(pair.is_array() && pair.size() == 2 && pair[0].is_string()) << pair;
        calls.push_back(pair[0].dump() + "," + pair[1].dump());
      }
      sent.push_back({view, std::move(calls), batch});
    };
  }
  std::vector<std::string> all_calls() const {
    std::vector<std::string> out;
    for (const auto& s : sent) out.insert(out.end(), s.calls.begin(), s.calls.end());
    return out;
  }
};

const int kMain = 1, kOther = 2;
const EventOutbox::View main_view = &kMain;
const EventOutbox::View other_view = &kOther;

TEST(EventOutbox, EventsGoInOrderOneBatchInFlightAndOnlyToListeners) {
  EventOutbox box;
  Pages pages;
  box.listen(main_view, "a");
  box.listen(main_view, "b");
  box.listen(other_view, "b");
  EXPECT_TRUE(box.push("a", "1"));
  EXPECT_FALSE(box.push("c", "{}"));  // nobody listens
  EXPECT_FALSE(box.push("b", "\"x\""));
  box.deliver(pages.send());
  ASSERT_EQ(pages.sent.size(), 2u);
  const Sent& to_main = pages.sent[0].view == main_view ? pages.sent[0] : pages.sent[1];
  const Sent& to_other = pages.sent[0].view == main_view ? pages.sent[1] : pages.sent[0];
  EXPECT_EQ(to_main.calls, (std::vector<std::string>{R"("a",1)", R"("b","x")"}));
  EXPECT_EQ(to_other.calls, (std::vector<std::string>{R"("b","x")"}));

  // While the main page runs its batch, what comes waits, and goes as one batch after it.
  pages.sent.clear();
  EXPECT_TRUE(box.push("a", "2"));
  EXPECT_FALSE(box.push("a", "3"));
  box.deliver(pages.send());
  ASSERT_EQ(pages.sent.size(), 0u);
  box.finished(main_view, to_main.batch, pages.send());
  ASSERT_EQ(pages.sent.size(), 1u);
  EXPECT_EQ(pages.sent[0].view, main_view);
  EXPECT_EQ(pages.sent[0].calls, (std::vector<std::string>{R"("a",2)", R"("a",3)"}));

  // An event no longer listened to is not sent.
  box.unlisten(main_view, "a");
  box.finished(main_view, pages.sent[0].batch, pages.send());
  box.push("a", "4");
  box.deliver(pages.send());
  EXPECT_EQ(pages.sent.size(), 1u);
}

TEST(EventOutbox, BatchesKeepToTheirLimits) {
  EventOutbox box({.events = 3, .bytes = 20});
  Pages pages;
  box.listen(main_view, "e");
  const std::string big = '"' + std::string(38, '7') + '"';  // larger than a batch may be: it goes alone
  for (const std::string& payload : {std::string("1"), std::string("2"), std::string("3"), std::string("4"), big,
                                     std::string("5")})
    box.push("e", payload);
  std::vector<std::size_t> sizes;
  box.deliver(pages.send());
  while (sizes.size() < pages.sent.size()) {
    sizes.push_back(pages.sent.back().calls.size());
    box.finished(main_view, pages.sent.back().batch, pages.send());
  }
  EXPECT_EQ(sizes, (std::vector<std::size_t>{3, 1, 1, 1}));
  EXPECT_EQ(pages.all_calls(),
            (std::vector<std::string>{R"("e",1)", R"("e",2)", R"("e",3)", R"("e",4)", "\"e\"," + big, R"("e",5)"}));
}

TEST(EventOutbox, PayloadsReachThePageAsTheyWereWhateverTheyHold) {
  EventOutbox box;
  Pages pages;
  box.listen(main_view, "e");
  const std::vector<std::string> payloads = {
      R"({"text":"it's a \"quote\""})",
      R"({"path":"C:\\temp\\new","line":"a\nb\r\n"})",
      "{\"sep\":\"a\u2028b\u2029c\",\"emoji\":\"\xF0\x9F\x98\x80\",\"end\":\"</script>\"}",
      "{\n  \"spaced\": [1,\r\n 2]\n}",  // line ends between tokens
      R"("\u0000\t\\'")",
  };
  for (const auto& p : payloads) box.push("e", p);
  box.deliver(pages.send());
  ASSERT_EQ(pages.sent.size(), 1u);
  ASSERT_EQ(pages.sent[0].calls.size(), payloads.size());
  for (std::size_t i = 0; i < payloads.size(); ++i)
    EXPECT_EQ(pages.sent[0].calls[i], "\"e\"," + nlohmann::json::parse(payloads[i]).dump()) << payloads[i];
}

TEST(EventOutbox, AFlushSendsEverythingBeforeAnAnswerAndTheNewestBatchLeads) {
  EventOutbox box({.events = 2, .bytes = 1 << 20});
  Pages pages;
  box.listen(main_view, "e");
  box.push("e", "1");
  box.deliver(pages.send());
  const std::uint64_t first = pages.sent.back().batch;
  for (int i = 2; i <= 6; ++i) box.push("e", std::to_string(i));
  box.flush(pages.send());
  EXPECT_EQ(pages.all_calls(),
            (std::vector<std::string>{R"("e",1)", R"("e",2)", R"("e",3)", R"("e",4)", R"("e",5)", R"("e",6)"}));
  // The overtaken batch's end changes nothing; the newest one's lets the next go.
  box.push("e", "7");
  box.finished(main_view, first, pages.send());
  box.deliver(pages.send());
  EXPECT_EQ(pages.all_calls().size(), 6u);
  box.finished(main_view, pages.sent.back().batch, pages.send());
  EXPECT_EQ(pages.all_calls().back(), R"("e",7)");
}

TEST(EventOutbox, ANewPageStartsWithNothingOfTheOldOne) {
  EventOutbox box;
  Pages pages;
  box.listen(main_view, "e");
  box.push("e", "1");
  box.deliver(pages.send());
  const std::uint64_t old_batch = pages.sent.back().batch;
  box.push("e", "2");
  box.forget(main_view);
  box.deliver(pages.send());
  EXPECT_EQ(pages.sent.size(), 1u);  // the new page does not listen yet
  box.listen(main_view, "e");
  box.push("e", "3");
  box.deliver(pages.send());  // no batch of the new page is in flight
  ASSERT_EQ(pages.sent.size(), 2u);
  EXPECT_EQ(pages.sent.back().calls, std::vector<std::string>{R"("e",3)"});
  box.push("e", "4");
  box.finished(main_view, old_batch, pages.send());  // the old page's batch ending
  EXPECT_EQ(pages.sent.size(), 2u);
}

TEST(EventOutbox, EventsPushedFromManyThreadsKeepEachThreadsOrder) {
  EventOutbox box({.events = 64, .bytes = 1 << 20});
  Pages pages;
  box.listen(main_view, "e");
  constexpr int kThreads = 4, kEach = 500;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&box, t] {
      for (int i = 0; i < kEach; ++i) box.push("e", "[" + std::to_string(t) + "," + std::to_string(i) + "]");
    });
  // The main thread delivers meanwhile, as the shell's loop would.
  for (int round = 0; round < 50; ++round) {
    box.deliver(pages.send());
    if (!pages.sent.empty()) box.finished(main_view, pages.sent.back().batch, pages.send());
  }
  for (auto& t : threads) t.join();
  for (;;) {
    const std::size_t before = pages.sent.size();
    box.deliver(pages.send());
    if (!pages.sent.empty()) box.finished(main_view, pages.sent.back().batch, pages.send());
    if (pages.sent.size() == before) break;
  }
  std::vector<int> next(kThreads, 0);
  for (const std::string& call : pages.all_calls()) {
    int t = -1, i = -1;
    ASSERT_EQ(std::sscanf(call.c_str(), "\"e\",[%d,%d]", &t, &i), 2) << call;
    EXPECT_EQ(i, next[t]++) << "thread " << t;
  }
  EXPECT_EQ(next, std::vector<int>(kThreads, kEach));
}

}  // namespace
