// Foreground masks with OpenCV's core and imgproc modules. The image is
// analysed at a few hundred pixels. GrabCut starts from the frame: a margin
// of the photo's edges is background, and inside it pixels far in colour
// from the frame's main colours, salient by their spectrum and near the
// centre are probable subject while pixels of the frame's colours are
// probable background. In a photo partly out of focus, what is clearly
// blurred is background and sharp detail is subject. Its result is closed (holes inside a subject are
// filled unless they show the frame's colours), checked against a plain
// GrabCut from the margin alone, split into subjects by connected components
// and scaled back with a guided filter, so edges follow the photo's own edges. Every run of the
// same image gives the same mask: the random numbers GrabCut and k-means
// draw come from a generator seeded for each request.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <future>
#include <optional>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "platform/foreground.hpp"

namespace pixmora::platform {

namespace {

constexpr int kWorkSide = 400;          // analysis resolution (longer side)
constexpr double kMargin = 0.05;        // of each side: the frame GrabCut starts from as background
constexpr std::uint64_t kSeed = 0x5eed5eedULL;
constexpr double kMaxHoleShare = 0.2;   // of a subject's area: enclosed background smaller is filled
constexpr int kGrabCutRounds = 3;
// Masks this alike (IoU) differ only at their edges: the cue-led road and the
// plain margin cut are then told apart by their outlines.
constexpr double kAlikeMasks = 0.9;
// Focus tells subject from background when part of the photo is sharp and a
// good share of it is clearly out of focus (spreads in work pixels).
constexpr int kBlurWindow = 10;
constexpr float kMinBlurContrast = 12.0f;  // grey levels within the window
constexpr float kSharpSpread = 1.5f, kBlurredSpread = 3.0f;
constexpr double kMinSharpShare = 0.05, kMinBlurShare = 0.15, kMaxBlurShare = 0.9;
constexpr int kMaxSubjects = 255;       // labels fit one byte
constexpr double kMinSubjectShare = 0.002;  // of the analysed pixels
constexpr double kMinShareOfLargest = 0.05;

class Observation : public ForegroundObservation {
 public:
  Observation(cv::Mat soft, cv::Mat labels) : soft_(std::move(soft)), labels_(std::move(labels)) {}

  std::variant<ComponentBuffer, std::string> scaled_mask_all_instances() override {
    ComponentBuffer b;
    b.format = kFormatOneComponent32Float;
    b.width = static_cast<std::uint32_t>(soft_.cols);
    b.height = static_cast<std::uint32_t>(soft_.rows);
    b.stride = std::size_t(soft_.cols) * sizeof(float);
    b.bytes.resize(b.stride * b.height);
    for (int y = 0; y < soft_.rows; ++y) std::memcpy(b.bytes.data() + b.stride * y, soft_.ptr<float>(y), b.stride);
    return b;
  }

  ComponentBuffer instance_mask() override {
    ComponentBuffer b;
    b.format = kFormatOneComponent8;
    b.width = static_cast<std::uint32_t>(labels_.cols);
    b.height = static_cast<std::uint32_t>(labels_.rows);
    b.stride = std::size_t(labels_.cols);
    b.bytes.resize(b.stride * b.height);
    for (int y = 0; y < labels_.rows; ++y) std::memcpy(b.bytes.data() + b.stride * y, labels_.ptr<std::uint8_t>(y), b.stride);
    return b;
  }

 private:
  cv::Mat soft_;    // CV_32F, the analysed image's size
  cv::Mat labels_;  // CV_8U, the work size
};

// Spectral residual saliency (Hou & Zhang) on a 64-pixel thumbnail, 0..1 at `size`.
cv::Mat spectral_saliency(const cv::Mat& gray, cv::Size size) {
  cv::Mat small;
  cv::resize(gray, small, cv::Size(64, 64), 0, 0, cv::INTER_AREA);
  small.convertTo(small, CV_32F, 1.0 / 255.0);
  cv::Mat planes[] = {small, cv::Mat::zeros(small.size(), CV_32F)};
  cv::Mat complex;
  cv::merge(planes, 2, complex);
  cv::dft(complex, complex);
  cv::split(complex, planes);
  cv::Mat magnitude, phase;
  cv::cartToPolar(planes[0], planes[1], magnitude, phase);
  cv::Mat log_amp;
  cv::log(magnitude + 1e-6f, log_amp);
  cv::Mat smoothed;
  cv::blur(log_amp, smoothed, cv::Size(3, 3));
  cv::Mat residual;
  cv::exp(log_amp - smoothed, residual);
  cv::polarToCart(residual, phase, planes[0], planes[1]);
  cv::merge(planes, 2, complex);
  cv::idft(complex, complex, cv::DFT_SCALE);
  cv::split(complex, planes);
  cv::Mat sal;
  cv::magnitude(planes[0], planes[1], sal);
  sal = sal.mul(sal);
  cv::GaussianBlur(sal, sal, cv::Size(9, 9), 2.5);
  cv::normalize(sal, sal, 0, 1, cv::NORM_MINMAX);
  cv::Mat out;
  cv::resize(sal, out, size, 0, 0, cv::INTER_LINEAR);
  return out;
}

// Distance in Lab to the nearest of the frame's main colours, 0..1.
cv::Mat frame_contrast(const cv::Mat& lab, const cv::Mat& opaque) {
  const int w = lab.cols, h = lab.rows;
  const int strip = std::max(2, static_cast<int>(std::lround(0.04 * std::min(w, h))));
  std::vector<cv::Vec3f> samples;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // Subjects stand on the bottom edge more often than not: the frame's
      // colours come from its top and sides.
      bool border = x < strip || y < strip || x >= w - strip;
      if (border && opaque.at<std::uint8_t>(y, x)) samples.push_back(lab.at<cv::Vec3f>(y, x));
    }
  cv::Mat dist(h, w, CV_32F, cv::Scalar(0));
  if (samples.empty()) return dist;
  const int k = std::min<int>(5, static_cast<int>(samples.size()));
  cv::Mat data(static_cast<int>(samples.size()), 3, CV_32F, samples.data());
  cv::Mat labels, centers;
  cv::kmeans(data, k, labels, cv::TermCriteria(cv::TermCriteria::EPS + cv::TermCriteria::COUNT, 10, 1.0), 2,
             cv::KMEANS_PP_CENTERS, centers);
  // Clusters holding a sliver of the frame are the subject touching it, not background.
  std::vector<int> counts(k, 0);
  for (int i = 0; i < labels.rows; ++i) ++counts[labels.at<int>(i)];
  std::vector<cv::Vec3f> bg;
  for (int c = 0; c < k; ++c)
    if (counts[c] * 10 >= static_cast<int>(samples.size())) bg.emplace_back(centers.at<float>(c, 0), centers.at<float>(c, 1), centers.at<float>(c, 2));
  if (bg.empty()) bg.emplace_back(centers.at<float>(0, 0), centers.at<float>(0, 1), centers.at<float>(0, 2));
  for (int y = 0; y < h; ++y) {
    const cv::Vec3f* row = lab.ptr<cv::Vec3f>(y);
    float* out = dist.ptr<float>(y);
    for (int x = 0; x < w; ++x) {
      float best = 1e9f;
      for (const auto& c : bg) {
        cv::Vec3f d = row[x] - c;
        best = std::min(best, d.dot(d));
      }
      out[x] = std::sqrt(best);
    }
  }
  // A colour difference of about 40 (ΔE) counts as fully different.
  dist = cv::min(dist / 40.0f, 1.0f);
  return dist;
}

cv::Mat centre_prior(cv::Size size) {
  cv::Mat prior(size, CV_32F);
  const float cx = (size.width - 1) / 2.0f, cy = (size.height - 1) / 2.0f;
  const float sx = 0.45f * size.width, sy = 0.45f * size.height;
  for (int y = 0; y < size.height; ++y)
    for (int x = 0; x < size.width; ++x) {
      float dx = (x - cx) / sx, dy = (y - cy) / sy;
      prior.at<float>(y, x) = 0.65f + 0.35f * std::exp(-0.5f * (dx * dx + dy * dy));
    }
  return prior;
}

// He et al.'s guided filter: `p` smoothed along the edges of `guide` (both CV_32F).
cv::Mat guided_filter(const cv::Mat& guide, const cv::Mat& p, int radius, float eps) {
  const cv::Size k(2 * radius + 1, 2 * radius + 1);
  cv::Mat mean_i, mean_p, corr_ii, corr_ip;
  cv::boxFilter(guide, mean_i, CV_32F, k);
  cv::boxFilter(p, mean_p, CV_32F, k);
  cv::boxFilter(guide.mul(guide), corr_ii, CV_32F, k);
  cv::boxFilter(guide.mul(p), corr_ip, CV_32F, k);
  cv::Mat var_i = corr_ii - mean_i.mul(mean_i);
  cv::Mat cov_ip = corr_ip - mean_i.mul(mean_p);
  cv::Mat a = cov_ip / (var_i + eps);
  cv::Mat b = mean_p - a.mul(mean_i);
  cv::boxFilter(a, a, CV_32F, k);
  cv::boxFilter(b, b, CV_32F, k);
  return a.mul(guide) + b;
}

// Where a photo is in focus and where not. A blurred edge of contrast C and
// spread sigma rises at most C / (sigma * sqrt(2 pi)) per pixel, so the blur
// of each part (in work pixels) follows from the contrast and the steepest
// gradient around it; flat parts (a dark coat, a clear sky) tell nothing.
struct Focus {
  cv::Mat blurred;  // clearly out of focus
  cv::Mat soft;     // not sharp (blurred included)
  cv::Mat sharp;    // sharp, and the blurred parts right beside sharp edges
  cv::Mat detail;   // pixels on sharp detail: as steep as a sharp edge of the contrast around them
};

// Empty when the photo is sharp, or blurred, throughout.
std::optional<Focus> focus_of(const cv::Mat& gray, const cv::Mat& opaque) {
  cv::Mat g, gx, gy, magnitude;
  gray.convertTo(g, CV_32F);
  cv::Sobel(g, gx, CV_32F, 1, 0, 3, 1.0 / 8.0);
  cv::Sobel(g, gy, CV_32F, 0, 1, 3, 1.0 / 8.0);
  cv::magnitude(gx, gy, magnitude);
  const cv::Mat window = cv::getStructuringElement(cv::MORPH_RECT, {2 * kBlurWindow + 1, 2 * kBlurWindow + 1});
  cv::Mat high, low, steepest;
  cv::dilate(g, high, window);
  cv::erode(g, low, window);
  cv::dilate(magnitude, steepest, window);
  const cv::Mat contrast = high - low;
  const float edge = std::sqrt(2.0f * float(CV_PI));
  const cv::Mat spread = contrast / (steepest * edge + 1e-3f);
  const cv::Mat telling = (contrast >= kMinBlurContrast) & opaque;
  Focus f;
  f.blurred = (spread >= kBlurredSpread) & telling;
  f.soft = (spread > kSharpSpread) & telling;
  f.sharp = telling & ~f.soft;
  // A blurred part beside a sharp edge reads sharp by its window, not by its own gradient.
  f.detail = (magnitude * (kSharpSpread * edge) >= contrast) & telling & ~f.soft;
  const double n = double(gray.total());
  const double blurred_share = cv::countNonZero(f.blurred) / n;
  const double sharp_share = cv::countNonZero(f.sharp) / n;
  if (sharp_share < kMinSharpShare || blurred_share < kMinBlurShare || blurred_share > kMaxBlurShare) return std::nullopt;
  return f;
}

// Background enclosed by a subject (not reaching the frame) and smaller than
// `share` of the subject's area becomes subject: a saucer keeps its middle.
// A hole mostly of the frame's colours is the backdrop seen through the
// subject (grass between a tripod's legs, or between legs the closing joined) and stays open.
void fill_holes(cv::Mat& fg, double share, const cv::Mat& frame_coloured) {
  cv::Mat background = fg == 0;
  cv::Mat comp, stats, centroids;
  const int count = cv::connectedComponentsWithStats(background, comp, stats, centroids, 4, CV_32S);
  const double subject = cv::countNonZero(fg);
  std::vector<int> frame_like(static_cast<std::size_t>(count), 0);
  for (int y = 0; y < fg.rows; ++y)
    for (int x = 0; x < fg.cols; ++x)
      if (frame_coloured.at<std::uint8_t>(y, x)) ++frame_like[static_cast<std::size_t>(comp.at<int>(y, x))];
  std::vector<std::uint8_t> fill(static_cast<std::size_t>(count), 0);
  for (int i = 1; i < count; ++i) {
    const int x = stats.at<int>(i, cv::CC_STAT_LEFT), y = stats.at<int>(i, cv::CC_STAT_TOP);
    const int w = stats.at<int>(i, cv::CC_STAT_WIDTH), h = stats.at<int>(i, cv::CC_STAT_HEIGHT);
    const bool touches_frame = x == 0 || y == 0 || x + w == fg.cols || y + h == fg.rows;
    const int area = stats.at<int>(i, cv::CC_STAT_AREA);
    if (!touches_frame && area < share * subject && frame_like[static_cast<std::size_t>(i)] * 2 <= area)
      fill[static_cast<std::size_t>(i)] = 1;
  }
  for (int y = 0; y < fg.rows; ++y)
    for (int x = 0; x < fg.cols; ++x)
      if (fill[static_cast<std::size_t>(comp.at<int>(y, x))]) fg.at<std::uint8_t>(y, x) = 255;
}

// GrabCut's subject, cleaned: specks opened away, gaps closed, holes filled.
cv::Mat tidy_cut(const cv::Mat& gc_mask, const cv::Mat& opaque, const cv::Mat& frame_coloured) {
  cv::Mat fg = ((gc_mask == cv::GC_FGD) | (gc_mask == cv::GC_PR_FGD)) & opaque;
  cv::morphologyEx(fg, fg, cv::MORPH_OPEN, cv::getStructuringElement(cv::MORPH_ELLIPSE, {3, 3}));
  cv::morphologyEx(fg, fg, cv::MORPH_CLOSE, cv::getStructuringElement(cv::MORPH_ELLIPSE, {5, 5}));
  fill_holes(fg, kMaxHoleShare, frame_coloured);
  return fg;
}

// A mask's outline: its pixels beside background, the photo's own border left out.
cv::Mat outline_of(const cv::Mat& fg) {
  cv::Mat inner;
  cv::erode(fg, inner, cv::Mat(), cv::Point(-1, -1), 1, cv::BORDER_REPLICATE);
  cv::Mat line = fg & ~inner;
  line.row(0).setTo(0);
  line.row(line.rows - 1).setTo(0);
  line.col(0).setTo(0);
  line.col(line.cols - 1).setTo(0);
  return line;
}

// Of two nearly equal masks, the one whose outline runs on the stronger
// colour edges where the two part (`edges`: gradient strength). True: `b`.
bool outline_prefers(const cv::Mat& edges, const cv::Mat& a, const cv::Mat& b) {
  const cv::Mat line_a = outline_of(a), line_b = outline_of(b);
  cv::Mat near_a, near_b;
  cv::dilate(line_a, near_a, cv::Mat());
  cv::dilate(line_b, near_b, cv::Mat());
  const auto strength = [&](const cv::Mat& own) { return cv::countNonZero(own) ? cv::mean(edges, own)[0] : 0.0; };
  return strength(line_b & ~near_a) > strength(line_a & ~near_b);
}

double overlap(const cv::Mat& a, const cv::Mat& b) {
  const int either = cv::countNonZero(a | b);
  return either ? double(cv::countNonZero(a & b)) / either : 1.0;
}

// Sobel strength summed over the Lab channels.
cv::Mat colour_edges(const cv::Mat& lab) {
  std::vector<cv::Mat> channels;
  cv::split(lab, channels);
  cv::Mat sum(lab.size(), CV_32F, cv::Scalar(0)), gx, gy, magnitude;
  for (const auto& c : channels) {
    cv::Sobel(c, gx, CV_32F, 1, 0, 3, 1.0 / 8.0);
    cv::Sobel(c, gy, CV_32F, 0, 1, 3, 1.0 / 8.0);
    cv::magnitude(gx, gy, magnitude);
    sum += magnitude;
  }
  return sum;
}

class OpenCvSegmenter : public ForegroundSegmenter {
 public:
  MaskRequestOutcome perform(const imaging::Image& image) override {
    if (image.width == 0 || image.height == 0 || image.rgba.size() != image.pixels() * 4)
      return std::string("The image has no pixels.");
    try {
      return segment(image);
    } catch (const std::exception& e) {  // cv::Exception among them
      return std::string(e.what());
    }
  }

 private:
  static MaskRequestOutcome segment(const imaging::Image& image) {
    const int W = static_cast<int>(image.width), H = static_cast<int>(image.height);
    cv::Mat rgba(H, W, CV_8UC4, const_cast<std::uint8_t*>(image.rgba.data()));
    cv::Mat bgr, alpha;
    cv::cvtColor(rgba, bgr, cv::COLOR_RGBA2BGR);
    cv::extractChannel(rgba, alpha, 3);

    const double scale = std::min(1.0, double(kWorkSide) / std::max(W, H));
    const cv::Size work_size(std::max(1, static_cast<int>(std::lround(W * scale))),
                             std::max(1, static_cast<int>(std::lround(H * scale))));
    cv::Mat work, work_alpha;
    cv::resize(bgr, work, work_size, 0, 0, cv::INTER_AREA);
    cv::resize(alpha, work_alpha, work_size, 0, 0, cv::INTER_AREA);
    const cv::Mat opaque = work_alpha >= 128;
    const int n = work.rows * work.cols;

    cv::Mat lab;
    work.convertTo(lab, CV_32FC3, 1.0 / 255.0);
    cv::cvtColor(lab, lab, cv::COLOR_BGR2Lab);
    cv::Mat gray;
    cv::cvtColor(work, gray, cv::COLOR_BGR2GRAY);

    // The same random numbers for every run: k-means and GrabCut draw them from this thread's generator.
    cv::theRNG().state = kSeed;
    const cv::Mat contrast = frame_contrast(lab, opaque);
    cv::Mat score = (0.75f * contrast + 0.25f * spectral_saliency(gray, work_size)).mul(centre_prior(work_size));
    cv::Mat score8;
    score.convertTo(score8, CV_8U, 255.0);
    score8.setTo(0, ~opaque);

    // Otsu always splits; a frame without any clearly different region has no subject.
    cv::Mat binary;
    double t = cv::threshold(score8, binary, 0, 255, cv::THRESH_BINARY | cv::THRESH_OTSU);
    t = std::max(t, 0.18 * 255);
    const int fg_seed = cv::countNonZero(score8 >= t);
    if (fg_seed < std::max(4, static_cast<int>(n * kMinSubjectShare))) return std::unique_ptr<ForegroundObservation>();

    // The frame's margin is background; inside it everything may be subject,
    // the frame's own colours probably not, the salient and different probably so.
    const int mx = std::max(1, static_cast<int>(std::lround(kMargin * work.cols)));
    const int my = std::max(1, static_cast<int>(std::lround(kMargin * work.rows)));
    const cv::Rect inner(mx, my, std::max(1, work.cols - 2 * mx), std::max(1, work.rows - 2 * my));
    // The plain cut from the margin alone, made on a thread of its own
    // (seeded there) while the cues are read and cut here.
    auto plain_cut = std::async(std::launch::async, [&work, &opaque, inner] {
      cv::theRNG().state = kSeed;
      cv::Mat plain(work.size(), CV_8U, cv::Scalar(cv::GC_BGD));
      plain(inner).setTo(cv::GC_PR_FGD);
      plain.setTo(cv::GC_BGD, ~opaque);
      cv::Mat bgd_model, fgd_model;
      cv::grabCut(work, plain, cv::Rect(), bgd_model, fgd_model, kGrabCutRounds, cv::GC_INIT_WITH_MASK);
      return plain;
    });
    cv::Mat mask(work_size, CV_8U, cv::Scalar(cv::GC_BGD));
    mask(inner).setTo(cv::GC_PR_FGD);
    cv::Mat inside(work_size, CV_8U, cv::Scalar(0));
    inside(inner).setTo(255);
    cv::Mat frame_coloured;
    cv::compare(contrast, 0.12f, frame_coloured, cv::CMP_LT);
    mask.setTo(cv::GC_PR_BGD, frame_coloured & inside & (score8 < t));
    // A photo with a subject in focus before a blurred background: what is out of focus is probably background.
    const auto focus = focus_of(gray, opaque);
    if (focus) mask.setTo(cv::GC_PR_BGD, focus->soft & inside);
    // A subject running off the frame keeps its way out: margin pixels unlike
    // every frame colour and salient are probably subject.
    cv::Mat unlike;
    cv::compare(contrast, 0.6f, unlike, cv::CMP_GE);
    mask.setTo(cv::GC_PR_FGD, unlike & ~inside & (score8 >= t));
    // Colour alone cannot part a subject from a blurred copy of its colours:
    // what is clearly out of focus is background, what is sharp probably
    // subject, and sharp detail not of the frame's colours subject.
    if (focus) {
      mask.setTo(cv::GC_BGD, focus->blurred);
      mask.setTo(cv::GC_PR_FGD, focus->sharp & inside);
      mask.setTo(cv::GC_FGD, focus->detail & inside & ~frame_coloured);
    }
    mask.setTo(cv::GC_BGD, ~opaque);
    {
      cv::Mat bgd_model, fgd_model;
      cv::grabCut(work, mask, cv::Rect(), bgd_model, fgd_model, kGrabCutRounds, cv::GC_INIT_WITH_MASK);
    }
    cv::Mat fg = tidy_cut(mask, opaque, frame_coloured);
    // When the cues moved the cut only at its edges their evidence was weak
    // there: the plain cut is taken if its outline lies on stronger edges.
    const cv::Mat plain_fg = tidy_cut(plain_cut.get(), opaque, frame_coloured);
    if (overlap(fg, plain_fg) >= kAlikeMasks && outline_prefers(colour_edges(lab), fg, plain_fg)) fg = plain_fg;

    cv::Mat comp, stats, centroids;
    const int count = cv::connectedComponentsWithStats(fg, comp, stats, centroids, 8, CV_32S);
    int largest = 0;
    for (int i = 1; i < count; ++i) largest = std::max(largest, stats.at<int>(i, cv::CC_STAT_AREA));
    const int min_area = std::max(static_cast<int>(n * kMinSubjectShare), static_cast<int>(largest * kMinShareOfLargest));
    std::vector<std::pair<int, int>> kept;  // area, component
    for (int i = 1; i < count; ++i)
      if (stats.at<int>(i, cv::CC_STAT_AREA) >= std::max(min_area, 1)) kept.emplace_back(stats.at<int>(i, cv::CC_STAT_AREA), i);
    if (kept.empty()) return std::unique_ptr<ForegroundObservation>();
    std::sort(kept.begin(), kept.end(), std::greater<>());
    if (kept.size() > kMaxSubjects) kept.resize(kMaxSubjects);
    std::vector<std::uint8_t> relabel(static_cast<std::size_t>(count), 0);
    for (std::size_t i = 0; i < kept.size(); ++i) relabel[static_cast<std::size_t>(kept[i].second)] = static_cast<std::uint8_t>(i + 1);
    cv::Mat labels(work_size, CV_8U);
    for (int y = 0; y < labels.rows; ++y)
      for (int x = 0; x < labels.cols; ++x) labels.at<std::uint8_t>(y, x) = relabel[static_cast<std::size_t>(comp.at<int>(y, x))];

    // The soft mask at full size, its edges moved onto the photo's edges.
    cv::Mat hard;
    cv::Mat(labels > 0).convertTo(hard, CV_32F, 1.0 / 255.0);
    cv::Mat up;
    cv::resize(hard, up, cv::Size(W, H), 0, 0, cv::INTER_LINEAR);
    cv::Mat guide;
    cv::cvtColor(bgr, guide, cv::COLOR_BGR2GRAY);
    guide.convertTo(guide, CV_32F, 1.0 / 255.0);
    const int radius = std::max(2, static_cast<int>(std::lround(1.5 / scale)));
    cv::Mat soft = guided_filter(guide, up, radius, 1e-3f);
    // A gentle S-curve keeps the interior solid and the background clear.
    soft = (soft - 0.2f) / 0.6f;
    soft = cv::max(cv::min(soft, 1.0f), 0.0f);
    cv::Mat sq = soft.mul(soft);
    soft = 3.0f * sq - 2.0f * sq.mul(soft);
    return std::unique_ptr<ForegroundObservation>(new Observation(std::move(soft), std::move(labels)));
  }
};

}  // namespace

std::shared_ptr<ForegroundSegmenter> opencv_segmenter() {
  static const std::shared_ptr<ForegroundSegmenter> instance = std::make_shared<OpenCvSegmenter>();
  return instance;
}

}  // namespace pixmora::platform
