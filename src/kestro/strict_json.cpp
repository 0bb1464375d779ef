/*
 * Reads JSON text into a nlohmann value through SAX events, so that a second member of the same
 * name can end the read. The events reach StrictBuilder, which puts values straight into a tree
 * owned by parse_strict; one stack points at the open containers and a second holds the names seen
 * in the open objects. A handler that returns false makes the parse fail, and the partly built
 * tree is dropped. strict_int64 stands apart and narrows an already parsed number.
 */
#include "kestro/strict_json.hpp"

#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace pixmora::kestro {

namespace {

using json = nlohmann::json;

// Builds the document as nlohmann's own DOM reader would, and notes a repeated member.
class StrictBuilder final : public nlohmann::json_sax<json> {
 public:
  explicit StrictBuilder(json& root) : root_(root) {}

  bool null() override { return put(nullptr); }
  bool boolean(bool v) override { return put(v); }
  bool number_integer(number_integer_t v) override { return put(v); }
  bool number_unsigned(number_unsigned_t v) override { return put(v); }
  bool number_float(number_float_t v, const string_t&) override { return put(v); }
  bool string(string_t& v) override { return put(std::move(v)); }
  bool binary(binary_t& v) override { return put(json::binary(std::move(v))); }

  bool start_object(std::size_t) override {
    json* obj = open(json::object());
    // The pointer stays valid while it is on the stack: a parent gets no further element until
    // this child is closed.
    stack_.push_back(obj);
    keys_.emplace_back();
    return true;
  }
  bool key(string_t& k) override {
    if (!keys_.back().insert(k).second) return false;  // repeated: stop reading
    key_ = std::move(k);
    return true;
  }
  bool end_object() override {
    stack_.pop_back();
    keys_.pop_back();
    return true;
  }
  bool start_array(std::size_t) override {
    stack_.push_back(open(json::array()));
    return true;
  }
  bool end_array() override {
    stack_.pop_back();
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

 private:
  json* open(json value) {
    if (stack_.empty()) {
      root_ = std::move(value);
      return &root_;
    }
    json& parent = *stack_.back();
    if (parent.is_array()) {
      parent.push_back(std::move(value));
      return &parent.back();
    }
    // key_ is used up here before a nested object can overwrite it, so one string serves any
    // depth.
    json& slot = parent[key_];
    slot = std::move(value);
    return &slot;
  }
  bool put(json value) {
    open(std::move(value));
    return true;
  }

  json& root_;
  std::vector<json*> stack_;
  std::vector<std::set<std::string>> keys_;
  std::string key_;
};

}  // namespace

std::optional<json> parse_strict(std::string_view text) {
  json root;
  StrictBuilder builder(root);
  // The true refuses text after the value; the false makes comments in the text an error.
  bool ok = json::sax_parse(text.begin(), text.end(), &builder, json::input_format_t::json, true, false);
  if (!ok) return std::nullopt;
  return root;
}

std::optional<std::int64_t> strict_int64(const json& value) {
  // Asked first, because is_number_integer also holds for unsigned values: 9223372036854775808
  // would otherwise wrap to a negative number.
  if (value.is_number_unsigned()) {
    auto u = value.get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
    return static_cast<std::int64_t>(u);
  }
  if (value.is_number_integer()) return value.get<std::int64_t>();
  return std::nullopt;
}

}  // namespace pixmora::kestro
