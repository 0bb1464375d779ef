// Files the system hands the application: URL to path, queueing and announcing.
#include <gtest/gtest.h>

#include "app/app_state.hpp"
#include "harness.hpp"

namespace {

using pixmora::app::handle_opened_urls;
using pixmora::app::json;
using pixmora::app::path_from_opened_url;
using pixmora::test::TestApp;

// Checks how URLs handed over by the system become paths, first through path_from_opened_url alone
// and then through handle_opened_urls on a test application. Accepted paths go two ways: into a
// queue that take_pending_open empties, and out as an open-file event with the paths of that call
// only. GoogleTest builds a new fixture for each test, so no queue carries over.
TEST(PathFromOpenedUrl, OnlyLocalFileUrlsBecomePaths) {
  struct Case {
    std::string url;
    std::optional<std::string> path;
  };
  // The byte %FF is not valid UTF-8 and becomes the replacement character, EF BF BD. Encoded dots
  // count as dots, so /tmp/x/%2e%2E/y.png gives /tmp/y.png, and ".." at the root stays at the
  // root.
  const std::vector<Case> cases = {
      {"file:///tmp/My%20Post.pdf", "/tmp/My Post.pdf"},
      {"file://localhost/tmp/a.png", "/tmp/a.png"},
      {"file://LocalHost/tmp/a.png", "/tmp/a.png"},
      {"FILE:///tmp/a", "/tmp/a"},
      {"file:/tmp/a.png", "/tmp/a.png"},
      {"file:///tmp/folder/", "/tmp/folder/"},
      {"file:///", "/"},
      {"file:///tmp/a%FF.png", "/tmp/a\xEF\xBF\xBD.png"},
      {"file:///tmp/%C3%A9.png", "/tmp/\xC3\xA9.png"},
      {"file:///tmp/a.png?x=1#frag", "/tmp/a.png"},
      {"file:///tmp/x/../y/./z.png", "/tmp/y/z.png"},
      {"file:///tmp/x/%2e%2E/y.png", "/tmp/y.png"},
      {"file:///tmp/x/..", "/tmp/"},
      {"file:///tmp/x/.", "/tmp/x/"},
      {"file:///../../etc/passwd", "/etc/passwd"},
      {"file://server/share/a.png", std::nullopt},
      {"pixmora:///tmp/a.png", std::nullopt},
      {"pixmora://project/abc", std::nullopt},
      {"mailto:x@y", std::nullopt},
      {"https://example.com/a.png", std::nullopt},
      {"/tmp/a.png", std::nullopt},
      {"file:relative.png", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(path_from_opened_url(c.url), c.path) << c.url;
}

class OpenedFiles : public ::testing::Test {
 protected:
  json take() {
    auto out = t.invoke("take_pending_open");
    EXPECT_TRUE(out.is_ok());
    // A failed call yields a null json, which equals none of the expected arrays, so the value of
    // an error is not read.
    return out.is_ok() ? out.value() : json();
  }
  TestApp t;
};

TEST_F(OpenedFiles, QueueIsTakenWholeInOrderThenEmpty) {
  handle_opened_urls(t.app, {"file:///tmp/a.png", "file:///tmp/b.png"});
  handle_opened_urls(t.app, {"file:///tmp/c.png"});
  EXPECT_EQ(take(), json::array({"/tmp/a.png", "/tmp/b.png", "/tmp/c.png"}));
  EXPECT_EQ(take(), json::array());
}

TEST_F(OpenedFiles, DeepLinksAloneQueueAndAnnounceNothing) {
  // The second URL has a path that would pass as local; its scheme alone rules it out.
  handle_opened_urls(t.app, {"pixmora://project/abc", "pixmora:///tmp/a.png", "mailto:x@y"});
  handle_opened_urls(t.app, {});
  EXPECT_TRUE(t.host.events().empty());
  EXPECT_EQ(take(), json::array());
}

TEST_F(OpenedFiles, EachBatchIsAnnouncedAlone) {
  handle_opened_urls(t.app, {"file:///tmp/a.png", "pixmora://project/abc", "file:///tmp/b%20c.png"});
  handle_opened_urls(t.app, {"file:///tmp/d.png"});
  auto events = t.host.events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].name, "open-file");
  EXPECT_EQ(events[0].payload, json::array({"/tmp/a.png", "/tmp/b c.png"}));
  EXPECT_EQ(events[1].name, "open-file");
  // Not the queue so far: the page would open the first files twice.
  EXPECT_EQ(events[1].payload, json::array({"/tmp/d.png"}));
  // Announcing a file does not take it off the queue, so both batches are still there.
  EXPECT_EQ(take(), json::array({"/tmp/a.png", "/tmp/b c.png", "/tmp/d.png"}));
}

}  // namespace
