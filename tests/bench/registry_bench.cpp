// Load and save times of the registry for 100, 10,000 and 100,000 records, next
// to two floors measured in the same run: reading the file's bytes alone and a
// full document parse of the same text, and writing the same bytes plainly.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <unistd.h>

#include <boost/json/parse.hpp>

#include "registry/registry_text.h"

namespace {

using norvex::registry::CredentialEntry;

// The process id keeps the files of benchmark runs going on at the same time apart.
std::string bench_path(const char* what, long n) {
    return "/tmp/norvex_registry_bench_" + std::to_string(getpid()) + "_" + what + "_" + std::to_string(n) + ".json";
}

// Users repeat after 97 records and servers after 13, but the share ends in i, so no two records
// have the same key. Record 100 gets user3 on fileserver9, share projects-100.
std::vector<CredentialEntry> records(long n) {
    std::vector<CredentialEntry> out;
    out.reserve(n);
    for (long i = 0; i < n; ++i) {
        std::string user = "CORP\\user" + std::to_string(i % 97);
        std::string share = "\\\\fileserver" + std::to_string(i % 13) + "\\projects-" + std::to_string(i);
        out.push_back({{user, share}, "Norvex___fileserver_projects_" + std::to_string(i), "2025-03-14 09:26:53 UTC"});
    }
    return out;
}

std::string read_file(const std::string& path) {
    // Opened at the end, so that tellg gives the size; seekg then goes back to the start for the
    // read.
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    std::string bytes(static_cast<std::size_t>(in.tellg()), '\0');
    in.seekg(0);
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return bytes;
}

// Replaces the old content on each call. The stream is closed on return, so the timed loops
// include flushing and closing.
void write_file(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

// A registry file of n records, written once per size.
const std::string& registry_file(long n) {
    // Outlives a single call, because the library may run a benchmark function several times while
    // it settles the iteration count. Adding another size leaves references to earlier paths
    // valid.
    static std::map<long, std::string> paths;
    auto& path = paths[n];
    if (path.empty()) {
        path = bench_path("load", n);
        write_file(path, norvex::registry::write_registry_text(records(n)));
    }
    return path;
}

void FloorReadBytes(benchmark::State& state) {
    const auto& path = registry_file(state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(read_file(path));
}

void FloorReadAndDomParse(benchmark::State& state) {
    const auto& path = registry_file(state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(boost::json::parse(read_file(path)));
}

void Load(benchmark::State& state) {
    const auto& path = registry_file(state.range(0));
    for (auto _ : state) {
        auto parsed = norvex::registry::parse_registry_text(read_file(path));
        // A load that lost records would look fast, so it is reported as an error instead of a
        // time.
        if (parsed.entries.size() != static_cast<std::size_t>(state.range(0))) state.SkipWithError("bad load");
        benchmark::DoNotOptimize(parsed);
    }
}

void FloorWriteBytes(benchmark::State& state) {
    // Built before the loop, so only the write is timed. Save builds its text inside the loop; the
    // difference between the two is the cost of producing it.
    const std::string text = norvex::registry::write_registry_text(records(state.range(0)));
    const std::string path = bench_path("write", state.range(0));
    for (auto _ : state) write_file(path, text);
    std::remove(path.c_str());
}

void Save(benchmark::State& state) {
    const auto entries = records(state.range(0));
    const std::string path = bench_path("save", state.range(0));
    for (auto _ : state) write_file(path, norvex::registry::write_registry_text(entries));
    std::remove(path.c_str());
}

// Follows BENCHMARK(...) as a chain of calls. Each Arg is a record count, read back through
// state.range(0); main must list the same sizes to remove their load files.
#define SIZES ->Arg(100)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond)
BENCHMARK(FloorReadBytes) SIZES;
BENCHMARK(FloorReadAndDomParse) SIZES;
BENCHMARK(Load) SIZES;
BENCHMARK(FloorWriteBytes) SIZES;
BENCHMARK(Save) SIZES;

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // registry_file leaves its files in place for later benchmarks, so they are removed once all
    // have run. A size that was filtered out has no file, and the failed remove is ignored.
    for (long n : {100L, 10000L, 100000L}) std::remove(bench_path("load", n).c_str());
    return 0;
}
