/*
 * Runs a FileCommand over its input files: it declares the shared options, measures each file into
 * a FileReport and prints the reports. measureOne calls the command's measure and the optional
 * chart write. It turns UserError, UsageError and other exceptions into an Outcome with code 1 or
 * 2. One file without --json keeps the single-file behaviour and rethrows. Otherwise worker
 * threads take indexes from an atomic counter, while the calling thread waits on each index in
 * turn and prints in input order. The highest code among the files is returned.
 */
#include "cli/file_command.h"

#include "util/error.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>

namespace kelo::cli {

void FileReport::message(const std::string& command, const std::string& text) {
    // Each message goes both to the stderr text, with the "kelo COMMAND: " prefix, and to the JSON
    // messages list.
    err += "kelo " + command + ": " + text + "\n";
    messages.push_back(text);
}

// For example, ("out.png", 0, 3) gives "out-1.png". ("d.v2/out", 1, 2) gives "d.v2/out-2", because
// its only dot lies before the last slash.
std::string plotPathFor(const std::string& path, std::size_t index, std::size_t count) {
    if (count <= 1) return path;
    const auto dot = path.find_last_of('.');
    const auto slash = path.find_last_of('/');
    const std::string n = "-" + std::to_string(index + 1);
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return path + n;
    return path.substr(0, dot) + n + path.substr(dot);
}

void FileCommand::declare(CLI::App& app) {
    auto* files = app.add_option("files", files_, manyFiles() ? "Input file(s), measured in parallel" : "Input file")
                      ->required()
                      ->type_name("FILE");
    // With a single input the positional takes exactly one value, so the parser refuses a second
    // path.
    if (!manyFiles()) files->expected(1)->allow_extra_args(false);
    declareOptions(app);
    if (takesFileOptions()) declareFileOptions(app, fileTexts_);
    app.add_flag("--json", json_,
                 "Print one JSON object per file, one per line, instead of the text lists (see docs/CLI_JSON.md)")
        ->group("Output");
    if (plots())
        app.add_option("--plot", plotPath_,
                       "Draw the window's chart into OUT.png or OUT.svg (several files: OUT-1.png, OUT-2.png...)")
            ->check(CLI::Validator(
                [](std::string& p) -> std::string { return isPlotPath(p) ? "" : "takes a name ending in .png or .svg"; },
                "", "OUT"))
            ->type_name("OUT.png|OUT.svg")
            ->group("Output");
}

LoadedFile FileCommand::load(const std::string& path, FileReport& report) const {
    LoadedFile f = loadFile(path, fileOptions());
    // input is set before anything can throw in measure, so a failed file's JSON still names what
    // was loaded.
    report.input = inputJson(f, path);
    for (const std::string& m : f.messages) report.message(name(), m);
    return f;
}

namespace {

struct Outcome {
    FileReport report;
    // code is 0 for success, 1 for a UserError or any other std::exception, and 2 for a
    // UsageError.
    int code = 0;  // 0, 1 refused, 2 usage
    std::string error;
};

}  // namespace

int FileCommand::run(const Io& io) {
    // check runs once before any file is read, and its UsageError leaves run directly rather than
    // through an Outcome.
    check();
    const std::size_t n = files_.size();
    const auto measureOne = [this, n](std::size_t i, Outcome& o) {
        try {
            measure(files_[i], o.report);
            // The chart is written only when --plot was given and measure produced one. A failed
            // write counts as that file's failure.
            if (!plotPath_.empty() && o.report.chart) writeChart(*o.report.chart, plotPathFor(plotPath_, i, n));
        } catch (const UserError& e) {
            o.code = 1;
            o.error = e.what();
        } catch (const UsageError& e) {
            o.code = 2;
            o.error = e.message;
        } catch (const std::exception& e) {
            o.code = 1;
            o.error = e.what();
        }
    };

    if (n == 1 && !json_) {
        // One file: the command's text as it has always been, the failure
        // left to the caller (exit code and "kelo COMMAND: message").
        Outcome o;
        measureOne(0, o);
        io.out << o.report.out;
        io.err << o.report.err;
        // Both texts are printed before the rethrow, so partial output comes ahead of the caller's
        // error line.
        if (o.code == 1) throw UserError(o.error);
        if (o.code == 2) throw UsageError{o.error};
        return 0;
    }

    std::vector<Outcome> outcomes(n);
    std::vector<char> done(n, 0);
    std::mutex mutex;
    std::condition_variable ready;
    std::atomic<std::size_t> next{0};
    // There is at most one worker per file and per hardware thread; hardware_concurrency may
    // report 0, hence the max with 1. For example, 3 files on 8 cores use 3 workers, and 20 files
    // use 8.
    const std::size_t workers = std::min<std::size_t>(n, std::max(1u, std::thread::hardware_concurrency()));
    const auto work = [&] {
        // next++ hands each index to exactly one worker, and a worker stops once the index reaches
        // n.
        for (std::size_t i; (i = next++) < n;) {
            measureOne(i, outcomes[i]);
            // done is set and notified under the mutex, so the waiting thread cannot miss the
            // wake-up between its check and its wait.
            std::lock_guard lock(mutex);
            done[i] = 1;
            ready.notify_all();
        }
    };
    std::vector<std::thread> threads;
    // With one worker, work runs to completion on this thread, so every wait below returns at
    // once.
    if (workers > 1)
        for (std::size_t k = 0; k < workers; ++k) threads.emplace_back(work);
    else
        work();

    const bool progress = n > 1 && isatty(STDERR_FILENO) && &io.err == &std::cerr;
    int code = 0;
    for (std::size_t i = 0; i < n; ++i) {
        {
            std::unique_lock lock(mutex);
            // Waits for file i in particular, so output stays in input order even when later files
            // finish first.
            ready.wait(lock, [&] { return done[i] != 0; });
        }
        const Outcome& o = outcomes[i];
        // "\r\x1b[K" returns to column 0 and erases the line, which removes the progress text
        // before real output.
        if (progress) io.err << "\r\x1b[K";
        if (json_) {
            Json j = jsonHeader(name());
            // A file that failed before load filled input is still identified by its path.
            j["input"] = o.report.input.empty() ? Json{{"file", files_[i]}} : o.report.input;
            if (o.code == 0) {
                j["parameters"] = o.report.parameters;
                j["results"] = o.report.results;
                j["summary"] = o.report.summary;
                j["warnings"] = o.report.warnings;
            } else {
                j["error"] = {{"message", o.error}, {"exit_code", o.code}};
            }
            j["messages"] = o.report.messages;
            // dump(-1) writes one line per object. The replace handler substitutes invalid UTF-8
            // instead of throwing.
            io.out << j.dump(-1, ' ', false, Json::error_handler_t::replace) << '\n';
        } else {
            io.out << o.report.out;
            io.err << o.report.err;
        }
        if (o.code != 0) io.err << "kelo " << name() << ": " << files_[i] << ": " << o.error << '\n';
        if (progress) io.err << "kelo " << name() << ": " << (i + 1) << "/" << n << " files" << std::flush;
        code = std::max(code, o.code);
        io.out.flush();
    }
    if (progress) io.err << "\r\x1b[K" << std::flush;
    // Threads are joined only after every outcome has been printed, by which time each has marked
    // its last index done.
    for (auto& t : threads) t.join();
    return code;
}

}  // namespace kelo::cli
