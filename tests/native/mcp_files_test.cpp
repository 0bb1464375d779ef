// Output files of MCP tools: name rules, free names, the size limit and the
// pruning of old delivery folders.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utime.h>

#include <csignal>

#include <fstream>

#include "harness.hpp"
#include "mcp_files/mcp_files.hpp"

namespace pixmora::test {
namespace {

using namespace mcp_files;

// Checks the file rules first through write_into and delivery_folder, then through the commands
// that the page invokes. Both functions return either a path or an error code, so tests look at
// one or the other. Each test works in the guarded tree of its own EnvGuard, and written files are
// read back byte for byte where content matters.
std::string read_all(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

TEST(McpFiles, NamesAndFoldersFollowThePlainComponentRules) {
  EnvGuard env;
  fs::path root = env.root() / "out";
  struct Case {
    std::string folder, name, error;
  };
  // The name is judged before its extension: "  .txt" trims to .txt and fails as a name, although
  // txt is an accepted extension. Separators of several platforms are refused alike, and U+0085 is
  // a control character. Folder faults have their own code.
  const std::vector<Case> cases = {
      {"f", ".hidden.png", "mcpErr.name"},
      {"f", "a/b.png", "mcpErr.name"},
      {"f", "a:b.png", "mcpErr.name"},
      {"f", "a\\b.png", "mcpErr.name"},
      {"f", "a\u0085b.png", "mcpErr.name"},
      {"f", std::string(117, 'a') + ".png", "mcpErr.name"},  // 121 characters
      {"f", "   ", "mcpErr.name"},
      {"f", " .png", "mcpErr.name"},  // only a dot and png once trimmed
      {"f", "cover", "mcpErr.extension"},
      {"f", "clip.mov", "mcpErr.extension"},
      {"f", "  .txt", "mcpErr.name"},
      {".f", "a.png", "mcpErr.folder"},
      {"a/b", "a.png", "mcpErr.folder"},
      {std::string(121, 'f'), "a.png", "mcpErr.folder"},
  };
  for (const auto& c : cases) EXPECT_EQ(write_into(root, c.folder, c.name, "x").error, c.error) << c.folder << " / " << c.name;
  EXPECT_FALSE(fs::exists(root)) << "nothing is written when a check fails";

  std::string hundred_twenty = std::string(116, '\u0061') + ".png";  // exactly 120
  EXPECT_TRUE(write_into(root, "f", hundred_twenty, "x").path);
  // The limit counts characters, not bytes: 57 + 3 + 56 + 4 is 120, but the three Swedish letters
  // take two bytes each in UTF-8, which makes 123 bytes.
  std::string swedish = std::string(57, 'a') + "\u00e5\u00e4\u00f6" + std::string(56, 'b') + ".txt";  // 120 characters
  EXPECT_TRUE(write_into(root, "f", swedish, "x").path);
}

TEST(McpFiles, FreeNamesAndTheLowerCasedExtension) {
  EnvGuard env;
  fs::path root = env.root() / "out";
  // Outer white space is trimmed from both parts, and .PNG is stored as .png.
  auto first = write_into(root, " Carousel ", "  cover.PNG ", "one");
  ASSERT_TRUE(first.path) << first.error;
  EXPECT_EQ(*first.path, root / "Carousel" / "cover.png");
  // Asks for the name the first call ended up with. A taken name gets a number before the
  // extension, starting at 2, and the older file is not touched.
  auto second = write_into(root, "Carousel", "cover.png", "two");
  EXPECT_EQ(*second.path, root / "Carousel" / "cover 2.png");
  EXPECT_EQ(read_all(*first.path), "one");
  EXPECT_EQ(read_all(*second.path), "two");
}

TEST(McpFiles, TheSizeLimitIsInclusive) {
  EnvGuard env;
  fs::path root = env.root() / "out";
  std::string bytes(kMaxBytes, '\0');
  auto exact = write_into(root, "f", "film.mp4", bytes);
  ASSERT_TRUE(exact.path);
  EXPECT_EQ(fs::file_size(*exact.path), kMaxBytes);
  // One byte more than kMaxBytes. The name being taken is not the cause, since a free one would
  // have been found.
  bytes.push_back('\0');
  EXPECT_EQ(write_into(root, "f", "film.mp4", bytes).error, "mcpErr.tooLarge");
}

TEST(McpFiles, AFailedWriteLeavesNoCutOffFile) {
  EnvGuard env;
  fs::path root = env.root() / "out";
  fs::create_directories(root / "f");
  // A file-size limit makes the write fail part-way (in a child, so the limit stays there).
  pid_t pid = ::fork();
  if (pid == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    // 5000 bytes are written against a limit of 1000, so the write fails after a first part. With
    // SIGXFSZ ignored the call returns an error instead of ending the process.
    rlimit limit{1000, 1000};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    auto w = write_into(root, "f", "big.png", std::string(5000, 'x'));
    // Test macros in the child would not reach the parent's results, so the verdict travels as the
    // exit status. _exit also skips the clean-up of the inherited test program.
    bool ok = !w.path && w.error == "err.write" && !fs::exists(root / "f" / "big.png");
    ::_exit(ok ? 0 : 1);
  }
  int status = -1;
  ::waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST(McpFiles, DeliveryKeysAndPruning) {
  EnvGuard env;
  fs::path root = env.root() / "mcp-delivery";
  // The longest key is 80 characters: 81 is refused here and 80 is accepted below.
  EXPECT_EQ(delivery_folder(root, "with_underscore").error, "mcpErr.folder");
  EXPECT_EQ(delivery_folder(root, std::string(81, 'k')).error, "mcpErr.folder");
  EXPECT_EQ(delivery_folder(root, "").error, "mcpErr.folder");
  auto made = delivery_folder(root, std::string(80, 'k'));
  ASSERT_TRUE(made.path);

  auto now = std::chrono::system_clock::now();
  // Sets the modification time to that many seconds before now; a negative value gives a time
  // ahead of it. Call it after the files are written, since adding a file renews the time of its
  // folder.
  auto age = [&](const fs::path& p, std::chrono::seconds ago) {
    auto t = std::chrono::system_clock::to_time_t(now - ago);
    utimbuf times{t, t};
    ::utime(p.c_str(), &times);
  };
  write_file(root / "old" / "file.png", "x");
  write_file(root / "recent" / "file.png", "x");
  write_file(root / "future" / "file.png", "x");
  write_file(root / "loose-file", "x");
  // The limit is three hours, or 10800 seconds, so 10801 is just past it and 10700 is still
  // inside.
  age(root / "old", std::chrono::seconds(10801));
  age(root / "recent", std::chrono::seconds(10700));
  age(root / "future", -std::chrono::seconds(3600));
  age(root / "loose-file", std::chrono::seconds(99999));
  // The same now is passed in, so ages are measured from the instant that age() used and not from
  // a later clock reading.
  auto again = delivery_folder(root, "recent", now);
  ASSERT_TRUE(again.path);
  EXPECT_FALSE(fs::exists(root / "old"));
  EXPECT_TRUE(fs::exists(root / "recent" / "file.png"));
  // A time ahead of the clock does not count as old.
  EXPECT_TRUE(fs::exists(root / "future"));
  EXPECT_TRUE(fs::exists(root / "loose-file")) << "only folders are pruned";

  // A folder more than three hours old is emptied when asked for again.
  age(root / "recent", std::chrono::seconds(20000));
  auto emptied = delivery_folder(root, "recent", now);
  ASSERT_TRUE(emptied.path);
  EXPECT_TRUE(fs::is_empty(root / "recent"));
}

TEST(McpFiles, CommandsDecodeAndWrite) {
  EnvGuard env;
  TestApp t;
  auto root = t.invoke("mcp_export_root");
  ASSERT_TRUE(root.is_ok());
  EXPECT_EQ(root.value(), (env.home() / "Downloads" / "Pixmora").string());
  EXPECT_FALSE(fs::exists(env.home() / "Downloads" / "Pixmora")) << "not created";

  // The text lacks its padding: aGk= decodes to "hi", while aGk is refused.
  auto bad = t.invoke("mcp_write_export", json{{"folder", "f"}, {"name", "a.txt"}, {"dataBase64", "aGk"}});
  EXPECT_EQ(bad.error(), "err.decode");
  auto ok = t.invoke("mcp_write_export", json{{"folder", "f"}, {"name", "a.txt"}, {"dataBase64", "aGk="}});
  ASSERT_TRUE(ok.is_ok()) << ok.error();
  EXPECT_EQ(read_all(ok.value().get<std::string>()), "hi");

  // The same file as raw bytes after a parts header: every byte value kept, the name not replaced.
  std::string film(300000, '\0');
  // Since 7 and 256 share no factor, the pattern runs through all 256 byte values, including zero,
  // line feeds and bytes that a text conversion would damage.
  for (std::size_t i = 0; i < film.size(); ++i) film[i] = static_cast<char>(i * 7);
  // Builds the header's length in decimal, a line feed, the JSON header and then the raw bytes. A
  // header {"args":{}} gives 11 before the line feed. The length marks where the bytes begin, so
  // they may hold anything.
  auto parts_of = [](const json& args, std::string_view bytes) {
    std::string header = json{{"args", args}}.dump();
    std::string all = std::to_string(header.size()) + "\n" + header + std::string(bytes);
    return app::Bytes(all.begin(), all.end());
  };
  const app::Headers in_parts{{"x-pixmora-body", "parts"}};
  auto raw = t.invoke("mcp_write_export", parts_of({{"folder", "f"}, {"name", "Film.mp4"}}, film), in_parts);
  ASSERT_TRUE(raw.is_ok()) << raw.error();
  EXPECT_EQ(raw.value(), (env.home() / "Downloads" / "Pixmora" / "f" / "Film.mp4").string());
  EXPECT_EQ(read_all(raw.value().get<std::string>()), film);
  auto second = t.invoke("mcp_write_export", parts_of({{"folder", "f"}, {"name", "Film.mp4"}}, "x"), in_parts);
  ASSERT_TRUE(second.is_ok()) << second.error();
  EXPECT_NE(second.value(), raw.value());
  EXPECT_EQ(read_all(raw.value().get<std::string>()), film) << "the first file is untouched";
  // Raw bodies go through the same name checks as Base64 ones.
  EXPECT_EQ(t.invoke("mcp_write_export", parts_of({{"folder", "f"}, {"name", "Film.exe"}}, "x"), in_parts).error(),
            "mcpErr.extension");

  EXPECT_EQ(t.invoke("mcp_write_delivery", json{{"key", "a_b"}, {"name", "a.txt"}, {"dataBase64", "aGk="}}).error(),
            "mcpErr.folder");
  auto folder = t.invoke("mcp_delivery_folder", json{{"key", "d-1"}});
  ASSERT_TRUE(folder.is_ok());
  EXPECT_EQ(folder.value(), (env.data() / "se.quarn.pixmora" / "mcp-delivery" / "d-1").string());
  auto staged = t.invoke("mcp_write_delivery", json{{"key", "d-1"}, {"name", "post.jpg"}, {"dataBase64", "aGk="}});
  ASSERT_TRUE(staged.is_ok());
  EXPECT_EQ(staged.value(), (env.data() / "se.quarn.pixmora" / "mcp-delivery" / "d-1" / "post.jpg").string());
  // Raw parts work for deliveries too, with key in place of folder.
  auto reel = t.invoke("mcp_write_delivery", parts_of({{"key", "d-1"}, {"name", "reel.mp4"}}, film), in_parts);
  ASSERT_TRUE(reel.is_ok()) << reel.error();
  EXPECT_EQ(read_all(reel.value().get<std::string>()), film) << "a film staged as raw parts keeps every byte";
}

}  // namespace
}  // namespace pixmora::test
