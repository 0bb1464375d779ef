// The synced copy of the page's publication jobs: what is accepted, where and
// how it is stored, and what a read gives for copies it cannot trust.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "delivery_files/publication_journal.hpp"
#include "harness.hpp"

namespace pixmora::test {
namespace {

using namespace delivery_files;

// Commands take their payload as raw bytes; the length comes from the view, so no terminator is
// added and a letter such as ä goes in as its two UTF-8 bytes.
app::Bytes bytes(std::string_view text) { return app::Bytes(text.begin(), text.end()); }

// Stream-buffer iterators skip no whitespace, so the result can be compared byte for byte. A file
// that cannot be opened gives an empty string.
std::string read_all(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

TEST(PublicationJournal, AcceptsOnlyAStampedListOfJobs) {
  EnvGuard env;
  TestApp t;
  struct Case {
    std::string text;
    bool ok;
  };
  // Order matters: the cases share one app, and the read at the end expects the second case, the
  // last one accepted.
  const std::vector<Case> cases = {
      {R"({"savedAt":1,"jobs":[]})", true},
      {R"({"savedAt":17.5,"jobs":[{"id":"publish:1"}]})", true},
      {R"({"jobs":[]})", false},
      {R"({"savedAt":"1","jobs":[]})", false},
      {R"({"savedAt":1,"jobs":{}})", false},
      {R"([1,2])", false},
      {R"({"savedAt":1,"jobs":[)", false},
      {"", false},
  };
  for (const auto& c : cases) {
    auto out = t.invoke("publication_jobs_write", bytes(c.text));
    EXPECT_EQ(out.is_ok(), c.ok) << c.text;
    if (!c.ok) {
      EXPECT_EQ(out.error(), "invalid_request") << c.text;
    }
  }
  // The filler alone is kJournalMax long, so the JSON around it takes the text past that size
  // while it stays well formed.
  std::string big = R"({"savedAt":1,"jobs":[")" + std::string(kJournalMax, 'x') + R"("]})";
  EXPECT_EQ(t.invoke("publication_jobs_write", bytes(big)).error(), "invalid_request");
  // The last accepted copy is what a read gives.
  EXPECT_EQ(t.invoke("publication_jobs_read").value(), R"({"savedAt":17.5,"jobs":[{"id":"publish:1"}]})");
}

TEST(PublicationJournal, IsAPrivateFileReplacedWhole) {
  EnvGuard env;
  TestApp t;
  EXPECT_TRUE(t.invoke("publication_jobs_read").value().is_null()) << "nothing written yet";
  const std::string text = R"({"savedAt":2,"jobs":[{"id":"draft:ä","title":"Sommar på Gotland"}]})";
  ASSERT_TRUE(t.invoke("publication_jobs_write", bytes(text)).is_ok());
  auto path = *journal_path();
  EXPECT_EQ(path, env.data() / "se.quarn.pixmora" / "publications" / "jobs.json");
  EXPECT_EQ(read_all(path), text);
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // The mask drops the file type bits that st_mode also carries.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(path.parent_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(path.parent_path())) names.push_back(e.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"jobs.json"}) << "no temporary file stays behind";
}

TEST(PublicationJournal, AReadGivesNothingForCopiesItCannotTrust) {
  EnvGuard env;
  auto path = *journal_path();
  // No write command has run here to make the folder. Without it the stream below would fail
  // silently, and the reads would be refused for a missing file instead of for their content.
  fs::create_directories(path.parent_path());
  // The temporary stream closes at the end of the statement, so the text is on disk before the
  // read.
  const auto write = [&](const std::string& text) { std::ofstream(path, std::ios::binary | std::ios::trunc) << text; };
  for (const std::string& text : {std::string(), std::string(R"({"savedAt":1,"jobs":[)"), std::string("[]")}) {
    write(text);
    EXPECT_FALSE(read_journal(path)) << text;
  }
  // A link planted in its place is not followed.
  fs::remove(path);
  auto elsewhere = env.root() / "elsewhere.json";
  // This text has an accepted form, so only the link can be the reason for refusal.
  std::ofstream(elsewhere) << R"({"savedAt":1,"jobs":[]})";
  fs::create_symlink(elsewhere, path);
  EXPECT_FALSE(read_journal(path));
}

}  // namespace
}  // namespace pixmora::test
