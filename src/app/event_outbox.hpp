#pragma once
// Events on their way to the pages. Each event used to be one script
// evaluation in the web view, and a burst of thousands (an AI run's output)
// kept the page busy with nothing but script tasks, without a frame, for
// seconds. Here the events a page listens to are sent as one script per
// batch, in the order they were emitted, with at most one batch per page in
// flight: whatever arrives while the page runs a batch goes in the next one.
// An answer to a command is sent only after every event emitted before it.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace pixmora::app {

class EventOutbox {
 public:
  using View = const void*;
  // Evaluates `script` in `view`; when it has run, the caller hands `batch` back to `finished`.
  using Send = std::function<void(View view, const std::string& script, std::uint64_t batch)>;

  struct Limits {
    std::size_t events = 2000;        // per script
    std::size_t bytes = 1024 * 1024;  // per script; an event larger than this goes alone
  };

  EventOutbox() = default;
  explicit EventOutbox(Limits limits) : limits_(limits) {}

  // Main thread.
  void listen(View view, const std::string& event);
  void unlisten(View view, const std::string& event);
  // A new page in `view`: it listens anew, and what was on its way to the old one goes nowhere.
  void forget(View view);

  // Any thread. `payload` is the event's JSON text. True for the first event
  // since the last delivery: the caller then has `deliver` run on the main thread.
  bool push(std::string_view event, const std::string& payload);

  // Main thread: hands the events pushed so far to the pages listening to
  // them, and sends a batch to each page that has none in flight.
  void deliver(const Send& send);
  // Main thread: `view` has run `batch`; its next batch goes.
  void finished(View view, std::uint64_t batch, const Send& send);
  // Main thread, before an answer goes to a page: every event pushed so far
  // is sent now, batches in flight or not.
  void flush(const Send& send);

  // The script that dispatches `calls` (each a "name,payload" argument list) in
  // the page, in order: one JSON text of [name, payload] pairs for the bridge's dispatchBatch.
  static std::string script_of(const std::vector<std::string>& calls);

 private:
  struct Page {
    std::set<std::string, std::less<>> events;
    std::deque<std::string> waiting;  // argument lists not sent yet, oldest first
    std::uint64_t in_flight = 0;      // the batch the page is running, 0 for none
  };

  void take_pushed();
  void send_batch(View view, Page& page, const Send& send);

  Limits limits_;
  std::mutex mutex_;
  std::vector<std::pair<std::string, std::string>> pushed_;  // (event, argument list)
  bool due_ = false;
  std::map<View, Page> pages_;  // main thread only
  std::uint64_t last_batch_ = 0;
};

}  // namespace pixmora::app
