#pragma once
// Installing the process-wide logger. Only the process entry (and tests)
// need this; everyone else logs through kelvane_base/log.hpp.
#include "kelvane_base/log.hpp"

#include <spdlog/formatter.h>
#include <spdlog/sinks/sink.h>

#include <memory>
#include <string_view>

namespace kelvane_base::log {

// Formats spdlog records as format_record does; the record's logger name
// carries its target.
std::unique_ptr<spdlog::formatter> make_formatter(bool colour);

// Installs the process-wide logger: every record the filter keeps is
// formatted (make_formatter) and handed to `writer` as one record, under
// the writer's own lock. Fails (false) when a logger is installed already;
// the first one stays for the life of the process.
bool install(spdlog::sink_ptr writer, Filter filter, bool colour);
bool installed();

// Writes straight to standard error, unbuffered and without the logger, for
// places that must report when no logger can: a record no logger took, a
// thread dying. Stops quietly on an error; there is nowhere left to say it.
void write_stderr(std::string_view bytes);

}  // namespace kelvane_base::log
