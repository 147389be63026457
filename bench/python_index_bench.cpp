// Times the Python function index on one file: interpreter start-up (first call),
// the full parse and walk, the editor variant and the line-scan fallback.
// Usage: python_index_bench FILE [RUNS]; prints "key value" lines in milliseconds,
// later calls as the median of RUNS.
#include "python_index/python_bridge.h"
#include "python_index/python_index.h"

#include <QElapsedTimer>
#include <QFile>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

namespace {

double elapsed_ms(const std::function<void()>& work) {
    QElapsedTimer timer;
    timer.start();
    work();
    return static_cast<double>(timer.nsecsElapsed()) / 1e6;
}

double median_ms(int runs, const std::function<void()>& work) {
    std::vector<double> times;
    for (int i = 0; i < runs; ++i)
        times.push_back(elapsed_ms(work));
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FILE [RUNS]\n", argv[0]);
        return 2;
    }
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    QFile file(QString::fromLocal8Bit(argv[1]));
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read %s\n", argv[1]);
        return 2;
    }
    const QString content = QString::fromUtf8(file.readAll());

    const double startup = elapsed_ms([] { vantrel::python_bridge::ensure_started(); });
    size_t functions = 0;
    bool failed = false;
    const auto parse_and_walk = [&] {
        const vantrel::WalkOrderResult result = vantrel::parse_methods_walk_order(content);
        failed = failed || result.error.has_value();
        functions = result.spans.size();
    };
    // The first parse in a process also pays for growing the heap, as Python's does.
    const double first = elapsed_ms(parse_and_walk);
    const double walk = median_ms(runs, parse_and_walk);
    const double check = median_ms(runs, [&] { vantrel::check_python_syntax(content); });
    const double editor = median_ms(runs, [&] { vantrel::parse_methods(content); });
    size_t fallback_functions = 0;
    const double fallback = median_ms(
        runs, [&] { fallback_functions = vantrel::fallback_parse_methods(content).size(); });
    if (failed) {
        std::fprintf(stderr, "the file did not parse\n");
        return 1;
    }
    std::printf("startup_ms %.2f\n", startup);
    std::printf("parse_walk_first_ms %.2f\n", first);
    std::printf("parse_walk_ms %.2f\n", walk);
    std::printf("parse_only_ms %.2f\n", check);
    std::printf("editor_ms %.2f\n", editor);
    std::printf("fallback_ms %.2f\n", fallback);
    std::printf("functions %zu\n", functions);
    std::printf("fallback_functions %zu\n", fallback_functions);
    return 0;
}
