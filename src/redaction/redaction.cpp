/*
 * Keeps the newest secrets of each owner in memory and masks them in outgoing text, along with
 * text shaped like a credential. remember fills the shared map under a mutex; for_log works on a
 * copy of it, mask_secrets collects character ranges in the untouched text, and mask_ranges writes
 * the masked result in one pass. The pattern rules then run over that result one after another, so
 * each sees what the earlier ones left.
 */
#include "redaction/redaction.hpp"

#include <re2/re2.h>

#include <algorithm>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string_view>
#include <unordered_set>

namespace pixmora::redaction {

namespace {

std::mutex g_mutex;
std::map<std::string, std::deque<std::string>, std::less<>> g_secrets;

// Masks [begin, end) ranges, merged where they touch.
std::string mask_ranges(std::string_view text, std::vector<std::pair<std::size_t, std::size_t>> ranges) {
  if (ranges.empty()) return std::string(text);
  std::sort(ranges.begin(), ranges.end());
  std::string out;
  std::size_t copied = 0;
  std::size_t i = 0;
  while (i < ranges.size()) {
    auto [begin, end] = ranges[i];
    // Overlapping runs of one secret end up as a single mask: [0,8), [1,9) and [2,10) become
    // [0,10).
    for (++i; i < ranges.size() && ranges[i].first <= end; ++i) end = std::max(end, ranges[i].second);
    if (begin < copied) begin = copied;
    out.append(text.substr(copied, begin - copied));
    out += kMask;
    copied = end;
  }
  out.append(text.substr(copied));
  return out;
}

struct LogRule {
  std::unique_ptr<RE2> re;
  const char* rewrite;
};

const std::vector<LogRule>& log_rules() {
  static const std::vector<LogRule> rules = [] {
    RE2::Options options;
    options.set_log_errors(false);
    std::vector<LogRule> r;
    auto add = [&](const char* pattern, const char* rewrite) {
      r.push_back({std::make_unique<RE2>(pattern, options), rewrite});
    };
    add(R"((?i)\b([a-z][a-z0-9+.-]*://)[^\s/?#"'<>()]*@)", "\\1");
    add(R"((?i)\b([a-z][a-z0-9+.-]*://[^\s?#"'<>()]+)[?#][^\s"'<>()]*)", "\\1");
    // Must run before the key rule: on "Authorization: Bearer abc" that rule alone would take
    // "Bearer" as the value and leave "abc" standing.
    add(R"((?i)\b(bearer|basic)\s+[A-Za-z0-9._~+/=-]+)", "\\1 <token>");
    add(R"((?i)\b((?:[A-Za-z0-9]+[-_])*(?:access[-_]?token|refresh[-_]?token|id[-_]?token|token|secret|password|)"
        R"(passwd|api[-_]?key|apikey|private[-_]?key|access[-_]?key|secret[-_]?key|credentials?)|code_verifier|code|)"
        R"(authorization)(["']?\s*[:=]\s*["']?)[^\s"'&,;}]+)",
        "\\1\\2<token>");
    add(R"(\beyJ[A-Za-z0-9_-]{5,}\.[A-Za-z0-9_-]{5,}(?:\.[A-Za-z0-9_-]+)?)", "<token>");
    return r;
  }();
  return rules;
}

}  // namespace

void remember(std::string_view owner, const std::vector<std::string>& secrets) {
  std::lock_guard lock(g_mutex);
  auto it = g_secrets.find(owner);
  if (it == g_secrets.end()) it = g_secrets.emplace(std::string(owner), std::deque<std::string>{}).first;
  auto& kept = it->second;
  for (const auto& s : secrets) {
    if (s.size() < kSecretRun) continue;  // too short to mask without masking ordinary words
    // A secret remembered again moves to the front, so one still in use is not the next to be
    // dropped.
    std::erase(kept, s);
    kept.push_front(s);
  }
  while (kept.size() > kSecretsPerOwner) kept.pop_back();
}

std::vector<std::string> known_secrets() {
  std::lock_guard lock(g_mutex);
  std::vector<std::string> out;
  for (const auto& [owner, kept] : g_secrets) out.insert(out.end(), kept.begin(), kept.end());
  return out;
}

std::string mask_secrets(std::string_view text, const std::vector<std::string>& secrets) {
  std::vector<std::pair<std::size_t, std::size_t>> ranges;
  for (const auto& secret : secrets) {
    if (secret.empty()) continue;
    if (secret.size() < kSecretRun) {
      for (auto at = text.find(secret); at != std::string_view::npos; at = text.find(secret, at + secret.size()))
        ranges.emplace_back(at, at + secret.size());
      continue;
    }
    // Every run of kSecretRun characters of the secret: a copy cut short or
    // split in two still shows its runs.
    std::unordered_set<std::string_view> runs;
    const std::string_view whole(secret);
    // A secret of 10 characters gives 3 runs of 8, starting at 0, 1 and 2. The views point into
    // `secret`, which outlives the set.
    for (std::size_t i = 0; i + kSecretRun <= whole.size(); ++i) runs.insert(whole.substr(i, kSecretRun));
    for (std::size_t i = 0; i + kSecretRun <= text.size(); ++i)
      if (runs.count(text.substr(i, kSecretRun))) ranges.emplace_back(i, i + kSecretRun);
  }
  return mask_ranges(text, std::move(ranges));
}

std::string for_log(std::string_view text) {
  // Known secrets go first, while the text still has them as they were written; a rule could cut
  // one into pieces too short to match.
  std::string out = mask_secrets(text, known_secrets());
  for (const auto& rule : log_rules())
    if (rule.re->ok()) RE2::GlobalReplace(&out, *rule.re, rule.rewrite);
  return out;
}

}  // namespace pixmora::redaction
