#include "http/json_reader.hpp"

#include <type_traits>
#include <unordered_set>
#include <vector>

namespace tully::http {
namespace {

// Builds the value like the library's DOM parser, but stops at the first duplicate key or the depth limit
// (the library's own parser accepts both; deep input would also make later recursive walks overflow the stack).
// Json is nlohmann::json (members sorted) or nlohmann::ordered_json (members in the order written).
template <class Json>
class BoundedDomBuilder : public nlohmann::json_sax<Json> {
 public:
  using typename nlohmann::json_sax<Json>::number_integer_t;
  using typename nlohmann::json_sax<Json>::number_unsigned_t;
  using typename nlohmann::json_sax<Json>::number_float_t;
  using typename nlohmann::json_sax<Json>::string_t;
  using typename nlohmann::json_sax<Json>::binary_t;

  explicit BoundedDomBuilder(int max_depth) : max_depth_(max_depth) {}

  bool null() override { return put(Json(nullptr)); }
  bool boolean(bool value) override { return put(Json(value)); }
  bool number_integer(number_integer_t value) override { return put(Json(value)); }
  bool number_unsigned(number_unsigned_t value) override { return put(Json(value)); }
  bool number_float(number_float_t value, const string_t&) override { return put(Json(value)); }
  bool string(string_t& value) override { return put(Json(std::move(value))); }
  bool binary(binary_t&) override { return fail("binary values are not JSON"); }

  bool start_object(std::size_t) override { return open(Json::object()); }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override { return open(Json::array()); }
  bool end_array() override { return close(); }

  bool key(string_t& value) override {
    if constexpr (kOrdered) {
      // An ordered object looks keys up one by one; a set per open object keeps a large body linear.
      if (!keys_.back().insert(value).second) return fail("duplicate key \"" + value + "\"");
    } else if (stack_.back()->contains(value)) {
      return fail("duplicate key \"" + value + "\"");
    }
    pending_key_ = std::move(value);
    return true;
  }

  bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& error) override {
    // The library's message names the byte position and what it expected; strip its "[json.exception…]" prefix.
    std::string what = error.what();
    auto colon = what.find("] ");
    error_ = "malformed JSON at byte " + std::to_string(position) + ": " +
             (colon == std::string::npos ? what : what.substr(colon + 2));
    return false;
  }

  Json take() { return std::move(root_); }
  const std::string& error() const { return error_; }

 private:
  static constexpr bool kOrdered = std::is_same_v<Json, nlohmann::ordered_json>;

  // Adds a member whose key is known to be new.
  static Json& add_member(Json& object, std::string key, Json value) {
    if constexpr (kOrdered) {
      // Appended without the ordered map's own (linear) search for the key.
      auto& members = static_cast<typename Json::object_t::Container&>(object.template get_ref<typename Json::object_t&>());
      return members.emplace_back(std::move(key), std::move(value)).second;
    } else {
      return object[std::move(key)] = std::move(value);
    }
  }

  bool put(Json value) {
    if (stack_.empty()) {
      root_ = std::move(value);
      return true;
    }
    Json& parent = *stack_.back();
    if (parent.is_array()) {
      parent.push_back(std::move(value));
    } else {
      add_member(parent, std::move(pending_key_), std::move(value));
    }
    return true;
  }

  bool open(Json container) {
    if (static_cast<int>(stack_.size()) >= max_depth_)
      return fail("nesting deeper than " + std::to_string(max_depth_) + " levels");
    Json* slot;
    if (stack_.empty()) {
      root_ = std::move(container);
      slot = &root_;
    } else if (Json& parent = *stack_.back(); parent.is_array()) {
      parent.push_back(std::move(container));
      slot = &parent.back();
    } else {
      slot = &add_member(parent, std::move(pending_key_), std::move(container));
    }
    stack_.push_back(slot);
    if constexpr (kOrdered) keys_.emplace_back();
    return true;
  }

  bool close() {
    stack_.pop_back();
    if constexpr (kOrdered) keys_.pop_back();
    return true;
  }

  bool fail(std::string message) {
    error_ = std::move(message);
    return false;
  }

  int max_depth_;
  Json root_;
  std::vector<Json*> stack_;
  std::vector<std::unordered_set<std::string>> keys_;  // ordered only: the keys of each open container
  std::string pending_key_;
  std::string error_;
};

template <class Json>
std::variant<Json, JsonReadError> read_bounded(std::string_view text, int max_depth) {
  BoundedDomBuilder<Json> builder(max_depth);
  // Strict: no comments, no trailing commas; the lexer rejects invalid UTF-8 inside strings.
  bool ok = Json::sax_parse(text.begin(), text.end(), &builder, Json::input_format_t::json, true, false);
  if (!ok) return JsonReadError{builder.error().empty() ? "malformed JSON" : builder.error()};
  return builder.take();
}

}  // namespace

std::variant<nlohmann::json, JsonReadError> read_json(std::string_view text, int max_depth) {
  return read_bounded<nlohmann::json>(text, max_depth);
}

std::variant<nlohmann::ordered_json, JsonReadError> read_ordered_json(std::string_view text, int max_depth) {
  return read_bounded<nlohmann::ordered_json>(text, max_depth);
}

}  // namespace tully::http
