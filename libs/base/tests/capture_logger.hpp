#pragma once
// Installs, once per test process, a process-wide logger that keeps every
// formatted record in memory, with the default filter.
#include "kelvane_base/log_install.hpp"

#include <spdlog/sinks/base_sink.h>

#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace kelvane_test {

class CaptureSink final : public spdlog::sinks::base_sink<std::mutex> {
 public:
  std::vector<std::string> take() {
    std::lock_guard<std::mutex> lock(mutex_);
    return std::exchange(records_, {});
  }

 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override {
    spdlog::memory_buf_t buf;
    formatter_->format(msg, buf);
    records_.emplace_back(buf.data(), buf.size());
  }
  void flush_() override {}

 private:
  std::vector<std::string> records_;
};

inline std::shared_ptr<CaptureSink> capture_logger() {
  static const std::shared_ptr<CaptureSink> sink = [] {
    auto s = std::make_shared<CaptureSink>();
    namespace log = kelvane_base::log;
    if (!log::install(s, log::Filter::parse(log::default_filter_text), false)) std::abort();
    return s;
  }();
  sink->take();
  return sink;
}

}  // namespace kelvane_test
