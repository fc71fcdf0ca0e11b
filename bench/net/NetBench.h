#pragma once

// What the network benchmarks share: ours against the curl command-line
// tool on the same loopback server, in pairs of alternating order, so that
// a change of the machine's load falls on both; the median of the pairs'
// ratios is the result, with the processor time each side used. Goal:
// ours / curl <= 1.2.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <sys/resource.h>

namespace orv::bench {

inline constexpr double kPairGoal = 1.2;

// "--mb N" and "--runs N" of the command line, where given.
inline void readSizeAndRuns(int argc, char** argv, int& megabytes, int& runs)
{
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--mb"))
            megabytes = std::max(1, std::atoi(argv[i + 1]));
        else if (!std::strcmp(argv[i], "--runs"))
            runs = std::max(1, std::atoi(argv[i + 1]));
    }
}

// A "picture" of that many megabytes of noise (nothing compresses it).
inline void writeNoiseFile(const std::filesystem::path& path, int megabytes)
{
    std::mt19937_64 gen(1);
    std::vector<std::uint64_t> block(1 << 17);
    std::ofstream out(path, std::ios::binary);
    for (std::size_t written = 0; written < static_cast<std::size_t>(megabytes) << 20; written += block.size() * 8) {
        for (auto& v : block)
            v = gen();
        out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(block.size() * 8));
    }
}

inline double cpuSeconds(int who)
{
    rusage u{};
    ::getrusage(who, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

inline double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// ours() runs in this process, theirs() in a child; each returns its wall
// time in seconds, or a negative number when it failed. Prints every pair
// and the summary line ("<what>, N runs: ..."); returns the exit status: 0
// goal met, 1 missed, 2 a run failed.
inline int comparePairs(int runs, const std::string& what, const std::function<double()>& ours,
                        const std::function<double()>& theirs)
{
    std::vector<double> oursTimes, curlTimes, ratios;
    double oursCpu = 0, curlCpu = 0;
    for (int i = 0; i < runs; ++i) {
        double a = -1, b = -1;
        const double selfBefore = cpuSeconds(RUSAGE_SELF), childBefore = cpuSeconds(RUSAGE_CHILDREN);
        if (i % 2 == 0) {
            a = ours();
            b = theirs();
        } else {
            b = theirs();
            a = ours();
        }
        oursCpu += cpuSeconds(RUSAGE_SELF) - selfBefore;
        curlCpu += cpuSeconds(RUSAGE_CHILDREN) - childBefore;
        if (a < 0 || b < 0) {
            std::fprintf(stderr, "a run failed (ours %.3f s, curl %.3f s)\n", a, b);
            return 2;
        }
        oursTimes.push_back(a);
        curlTimes.push_back(b);
        ratios.push_back(a / b);
        std::printf("run %d: ours %.3f s, curl %.3f s, ratio %.2f\n", i + 1, a, b, a / b);
    }
    const double ratio = median(ratios);
    std::printf("%s, %d runs: ours %.3f s, curl %.3f s (medians); processor time ours %.2f s, curl %.2f s per run; "
                "ratio %.2f (median of the runs), goal <= %.1f\n",
                what.c_str(), runs, median(oursTimes), median(curlTimes), oursCpu / runs, curlCpu / runs, ratio,
                kPairGoal);
    return ratio <= kPairGoal ? 0 : 1;
}

} // namespace orv::bench
