#include "app/event_outbox.hpp"

#include <nlohmann/json.hpp>

namespace pixmora::app {

void EventOutbox::listen(View view, const std::string& event) { pages_[view].events.insert(event); }

void EventOutbox::unlisten(View view, const std::string& event) {
  if (auto it = pages_.find(view); it != pages_.end()) it->second.events.erase(event);
}

void EventOutbox::forget(View view) { pages_.erase(view); }

bool EventOutbox::push(std::string_view event, const std::string& payload) {
  std::string args = nlohmann::json(std::string(event)).dump();
  args += ',';
  args += payload;
  std::lock_guard lock(mutex_);
  pushed_.emplace_back(std::string(event), std::move(args));
  const bool first = !due_;
  due_ = true;
  return first;
}

void EventOutbox::take_pushed() {
  std::vector<std::pair<std::string, std::string>> pushed;
  {
    std::lock_guard lock(mutex_);
    pushed.swap(pushed_);
    due_ = false;
  }
  for (auto& [event, args] : pushed)
    for (auto& [view, page] : pages_)
      if (page.events.contains(event)) page.waiting.push_back(args);
}

namespace {

// Appends `text` as the inside of a single-quoted script string.
void append_quoted(std::string& out, std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\\' || c == '\'') {
      out += '\\';
      out += c;
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\xE2' && i + 2 < text.size() && text[i + 1] == '\x80' && (text[i + 2] == '\xA8' || text[i + 2] == '\xA9')) {
      // U+2028 and U+2029 end a line in older script grammars.
      out += text[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
      i += 2;
    } else {
      out += c;
    }
  }
}

}  // namespace

// The page parses one JSON text for the whole batch: a script of thousands of
// calls with object literals took the page several times longer to compile and
// run than JSON.parse takes for the same events.
std::string EventOutbox::script_of(const std::vector<std::string>& calls) {
  std::size_t size = 64;
  for (const auto& c : calls) size += c.size() + c.size() / 8 + 3;
  std::string script;
  script.reserve(size);
  script += "(p=>{if(p)p.dispatchBatch('[";
  for (std::size_t i = 0; i < calls.size(); ++i) {
    if (i > 0) script += ',';
    script += '[';
    append_quoted(script, calls[i]);
    script += ']';
  }
  script += "]')})(window.__PIXMORA__)";
  return script;
}

void EventOutbox::send_batch(View view, Page& page, const Send& send) {
  std::vector<std::string> calls;
  std::size_t bytes = 0;
  while (!page.waiting.empty() && calls.size() < limits_.events) {
    const std::size_t size = page.waiting.front().size();
    if (!calls.empty() && bytes + size > limits_.bytes) break;
    bytes += size;
    calls.push_back(std::move(page.waiting.front()));
    page.waiting.pop_front();
  }
  if (calls.empty()) return;
  page.in_flight = ++last_batch_;
  send(view, script_of(calls), page.in_flight);
}

void EventOutbox::deliver(const Send& send) {
  take_pushed();
  for (auto& [view, page] : pages_)
    if (page.in_flight == 0) send_batch(view, page, send);
}

void EventOutbox::finished(View view, std::uint64_t batch, const Send& send) {
  auto it = pages_.find(view);
  // A batch of a page since replaced, or one overtaken by a flush: the newest batch's end decides.
  if (it == pages_.end() || it->second.in_flight != batch) return;
  it->second.in_flight = 0;
  deliver(send);
}

void EventOutbox::flush(const Send& send) {
  take_pushed();
  for (auto& [view, page] : pages_)
    while (!page.waiting.empty()) send_batch(view, page, send);
}

}  // namespace pixmora::app
