// What veltrano-compact was asked to do, read from its arguments through one table of options.
#pragma once

#include "engine/compaction.h"

#include <QByteArray>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace veltrano::cli {

inline constexpr std::string_view ProgramName = "veltrano-compact";

enum ExitCode {
    Success = 0,
    SomeFileFailed = 1,  // a page could not be read or written, or a named file is not a page
    UsageError = 2,      // nothing was done
    SomePageNotVerified = 3,  // nothing failed, but --verify kept some page as it was
    Interrupted = 130,   // Ctrl+C: the shells' 128 + SIGINT
};

enum class Verbosity { Quiet, Normal, Verbose };

struct Settings {
    PageDeclarations declarations;
    Verbosity verbosity = Verbosity::Normal;
    bool recursive = false;
    bool verify = false;
    bool dryRun = false;
    bool sizeLimit = true;
    int jobs = 0;                       // 0: one per core
    std::optional<QByteArray> output;   // raw bytes, as given
    std::vector<QByteArray> paths;      // raw bytes, as given; "-" is standard input
};

struct Parsed {
    enum { Run, Help, Version, Error } action = Run;
    Settings settings;
    std::string error;  // for Error: what was wrong, in Portuguese
};

Parsed ParseArguments(int argc, char** argv);

extern const std::string_view HelpText;
extern const std::string_view VersionText;

}  // namespace veltrano::cli
