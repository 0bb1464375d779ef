// Libraries bound through first-use stubs: nothing of them is mapped before the
// first call, the first call arrives with its arguments intact (integers and
// floating point, as the lookup in between uses both kinds of register), and
// first calls racing from several threads all reach the library.
#include <gif_lib.h>
#include <gtest/gtest.h>
#include <link.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <opencv2/imgproc.hpp>

namespace {

bool mapped(const char* name_part) {
  struct Search {
    const char* part;
    bool found;
  } search{name_part, false};
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* data) {
        auto* s = static_cast<Search*>(data);
        if (info->dlpi_name && std::strstr(info->dlpi_name, s->part)) s->found = true;
        return 0;
      },
      &search);
  return search.found;
}

}  // namespace

// Each test runs in a process of its own under CTest, so a library is fresh here:
// OpenCV serves only the foreground masks and libgif only GIF decoding.
TEST(LazyLibraries, TheFirstCallLoadsTheLibraryAndKeepsItsArguments) {
  ASSERT_FALSE(mapped("libopencv_imgproc")) << "loaded before any call";
  cv::Mat src(40, 80, CV_8UC1, cv::Scalar(7));
  cv::Mat dst;
  // dsize left empty: the output size comes from fx and fy alone, passed in xmm0/xmm1.
  cv::resize(src, dst, cv::Size(), 0.5, 0.25, cv::INTER_NEAREST);
  EXPECT_TRUE(mapped("libopencv_imgproc"));
  EXPECT_EQ(dst.cols, 40);
  EXPECT_EQ(dst.rows, 10);
  EXPECT_EQ(dst.at<std::uint8_t>(9, 39), 7);
}

TEST(LazyLibraries, FirstCallsFromManyThreadsAllArrive) {
  ASSERT_FALSE(mapped("libgif")) << "loaded before any call";
  const std::string expected = "Failed to open given file";
  std::atomic<bool> go{false};
  std::vector<std::string> answers(8);
  std::vector<std::thread> threads;
  for (auto& answer : answers)
    threads.emplace_back([&go, &answer] {
      while (!go.load()) std::this_thread::yield();
      const char* text = GifErrorString(D_GIF_ERR_OPEN_FAILED);
      answer = text ? text : "";
    });
  go = true;
  for (auto& t : threads) t.join();
  for (const auto& answer : answers) EXPECT_EQ(answer, expected);
}
