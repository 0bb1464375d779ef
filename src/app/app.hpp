#pragma once
// The application handle every subsystem receives: managed state looked up
// by type, events to the page, the runtime, and the way out of the process.
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <typeindex>
#include <unordered_map>

#include <nlohmann/json.hpp>

#include "app/menu_model.hpp"
#include "app/runtime.hpp"

namespace pixmora::context {
struct GeneratedContext;
}

namespace pixmora::app {

using json = nlohmann::json;

// What the desktop shell offers the core. The GTK shell implements it; tests use a fake.
class Host {
 public:
  virtual ~Host() = default;
  // Sends an event to every listener of every page.
  virtual void emit(std::string_view event, const json& payload) = 0;
  // The same for a payload whose member order is part of its contract.
  virtual void emit_ordered(std::string_view event, const nlohmann::ordered_json& payload) {
    emit(event, json::parse(payload.dump(-1, ' ', false, json::error_handler_t::replace)));
  }
  // Runs `task` on the main thread.
  virtual void run_on_main(std::function<void()> task) = 0;
  // Ends the event loop; the exit steps run, then the process ends with `code`.
  virtual void exit(int code) = 0;
  // Shows `bar` as the main window's menu bar; answers the failure, if any.
  virtual std::optional<std::string> install_menu(const MenuBar&) { return std::nullopt; }
  // Opens an address (web page, mail) in the system's default handler; failures are dropped.
  virtual void open_url(std::string_view) {}
};

std::string type_name(const std::type_info& t);
[[noreturn]] void missing_state(const std::type_info& t);

class App {
 public:
  App(Host& host, Runtime& runtime, const context::GeneratedContext* context = nullptr)
      : host_(host), runtime_(runtime), context_(context) {}

  // Registers one value per type; a second registration of a type keeps the first.
  template <class T, class... Args>
  T& manage(Args&&... args) {
    std::unique_lock lock(states_mutex_);
    auto [it, inserted] = states_.try_emplace(std::type_index(typeid(T)));
    if (inserted) it->second = std::make_shared<T>(std::forward<Args>(args)...);
    return *static_cast<T*>(it->second.get());
  }

  template <class T>
  T* try_state() {
    std::shared_lock lock(states_mutex_);
    auto it = states_.find(std::type_index(typeid(T)));
    return it == states_.end() ? nullptr : static_cast<T*>(it->second.get());
  }

  // Missing state is a programming error: the process stops naming the type.
  template <class T>
  T& state() {
    if (T* s = try_state<T>()) return *s;
    missing_state(typeid(T));
  }

  void emit(std::string_view event, const json& payload) { host_.emit(event, payload); }
  void emit_ordered(std::string_view event, const nlohmann::ordered_json& payload) { host_.emit_ordered(event, payload); }
  void run_on_main(std::function<void()> task) { host_.run_on_main(std::move(task)); }
  void exit(int code) { host_.exit(code); }
  std::optional<std::string> install_menu(const MenuBar& bar) { return host_.install_menu(bar); }
  void open_url(std::string_view url) { host_.open_url(url); }
  Runtime& runtime() { return runtime_; }
  const context::GeneratedContext* context() const { return context_; }

 private:
  Host& host_;
  Runtime& runtime_;
  const context::GeneratedContext* context_;
  std::shared_mutex states_mutex_;
  std::unordered_map<std::type_index, std::shared_ptr<void>> states_;
};

}  // namespace pixmora::app
