#include "document_json.hpp"

#include <set>

namespace ov_launcher_feed::detail {
namespace {

using Json = kelvane_base::json::Json;

class Builder {
 public:
  using number_integer_t = Json::number_integer_t;
  using number_unsigned_t = Json::number_unsigned_t;
  using number_float_t = Json::number_float_t;
  using string_t = Json::string_t;
  using binary_t = Json::binary_t;

  Builder(DuplicatePolicy policy, std::size_t max_depth) : policy_(policy), max_depth_(max_depth) {}

  bool null() { return put(Json(nullptr)); }
  bool boolean(bool b) { return put(Json(b)); }
  bool number_integer(number_integer_t v) { return put(Json(v)); }
  bool number_unsigned(number_unsigned_t v) { return put(Json(v)); }
  bool number_float(number_float_t v, const string_t& literal) {
    // An integer literal too large for 64 bits arrives here as a float.
    if (literal.find_first_of(".eE") == string_t::npos) return false;
    return put(Json(v));
  }
  bool string(string_t& s) { return put(Json(std::move(s))); }
  bool binary(binary_t&) { return false; }

  bool start_object(std::size_t) {
    if (!open(Json::object())) return false;
    keys_.emplace_back();
    return true;
  }
  bool key(string_t& k) {
    if (!keys_.back().insert(k).second && !(policy_ && policy_(path_))) return false;
    pending_key_ = std::move(k);
    return true;
  }
  bool end_object() {
    keys_.pop_back();
    close();
    return true;
  }
  bool start_array(std::size_t) { return open(Json::array()); }
  bool end_array() {
    close();
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) {
    return false;
  }

  Json root;

 private:
  Json* place(Json&& v, Step& step) {
    if (stack_.empty()) {
      root = std::move(v);
      return &root;
    }
    Json& parent = *stack_.back();
    if (parent.is_array()) {
      step.index = parent.size();
      parent.push_back(std::move(v));
      return &parent.back();
    }
    step.by_key = true;
    step.key = pending_key_;
    Json& slot = parent[pending_key_];
    slot = std::move(v);
    return &slot;
  }
  bool put(Json&& v) {
    Step ignored;
    place(std::move(v), ignored);
    return true;
  }
  bool open(Json&& container) {
    if (stack_.size() >= max_depth_) return false;
    Step step;
    bool root_level = stack_.empty();
    stack_.push_back(place(std::move(container), step));
    if (!root_level) path_.push_back(std::move(step));
    return true;
  }
  void close() {
    stack_.pop_back();
    if (!path_.empty() && path_.size() >= stack_.size()) path_.pop_back();
  }

  DuplicatePolicy policy_;
  std::size_t max_depth_;
  std::vector<Json*> stack_;
  std::vector<Step> path_;
  std::vector<std::set<std::string>> keys_;
  std::string pending_key_;
};

}  // namespace

std::optional<Json> parse_document(std::string_view text, DuplicatePolicy allow_duplicate,
                                   std::size_t max_depth) {
  Builder b(allow_duplicate, max_depth);
  try {
    if (!Json::sax_parse(text.begin(), text.end(), &b, Json::input_format_t::json, true, false))
      return std::nullopt;
  } catch (const std::exception&) {
    return std::nullopt;
  }
  return std::move(b.root);
}

}  // namespace ov_launcher_feed::detail
