/*
 * Puts a call's body back together from parts that arrive in separate requests. parse_part reads
 * the position and the total; add checks a part against its call's entry in the map, appends the
 * bytes and hands the body over with the last part. One mutex guards the map, and a call that
 * completes or breaks its sequence loses its entry.
 */
#include "app/body_parts.hpp"

#include <charconv>

namespace pixmora::app {

std::optional<std::pair<std::size_t, std::size_t>> parse_part(std::string_view header) {
  auto slash = header.find('/');
  if (slash == header.npos) return std::nullopt;
  auto number = [](std::string_view s) -> std::optional<std::size_t> {
    std::size_t v = 0;
    auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    // from_chars stops at the first character that isn't a digit, so the end check is what refuses
    // "3x"; a number too large for size_t sets ec.
    if (s.empty() || r.ec != std::errc{} || r.ptr != s.data() + s.size()) return std::nullopt;
    return v;
  };
  auto k = number(header.substr(0, slash)), n = number(header.substr(slash + 1));
  if (!k || !n || *k < 1 || *k > *n) return std::nullopt;
  return std::make_pair(*k, *n);
}

BodyParts::Added BodyParts::add(std::string_view id, std::string_view name, std::size_t index, std::size_t count,
                                std::vector<std::uint8_t> bytes, Clock::time_point now) {
  auto refuse = [](std::string why) { return Added{std::nullopt, "the parts of `" + why}; };
  std::lock_guard lock(mutex_);
  // Calls the page gave up on do not hold their memory for long.
  for (auto it = calls_.begin(); it != calls_.end();)
    it = now - it->second.started > limits_.max_age ? calls_.erase(it) : std::next(it);

  if (id.empty() || id.size() > limits_.max_id) return refuse(std::string(name) + "` need a call id");
  if (count > limits_.max_parts) return refuse(std::string(name) + "` are too many");
  auto it = calls_.find(id);
  if (it == calls_.end()) {
    // This also refuses the later parts of a call that expired or was dropped, so the page has to
    // begin again at part 1.
    if (index != 1) return refuse(std::string(name) + "` must start with the first");
    if (calls_.size() >= limits_.max_calls) return refuse(std::string(name) + "` wait behind too many other calls");
    it = calls_.emplace(std::string(id), Call{std::string(name), count, 1, {}, now}).first;
  }
  Call& call = it->second;
  // A repeated, skipped or mislabelled part ends the whole call, since the bytes gathered so far
  // can't be trusted to line up.
  if (call.name != name || call.count != count || call.next != index) {
    calls_.erase(it);
    return refuse(std::string(name) + "` arrived out of order");
  }
  // Checked before appending, so the stored body never passes the limit.
  if (call.body.size() + bytes.size() > limits_.max_bytes) {
    calls_.erase(it);
    return refuse(std::string(name) + "` are too large");
  }
  if (call.body.empty()) call.body = std::move(bytes);
  else call.body.insert(call.body.end(), bytes.begin(), bytes.end());
  ++call.next;
  // Neither body nor error means the part was taken and more are due. A 1/1 call skips this and
  // completes at once.
  if (index < count) return {};
  Added done{std::move(call.body), std::nullopt};
  calls_.erase(it);
  return done;
}

std::size_t BodyParts::pending() const {
  std::lock_guard lock(mutex_);
  return calls_.size();
}

}  // namespace pixmora::app
