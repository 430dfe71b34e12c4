// Throughput of the data frame parser over a long received stream: good
// frames mixed with line noise, frames with a damaged byte and cut-off
// frames, fed as the terminal renderer does (runs of bytes) and one byte at
// a time. The serial line delivers about 2 KB/s; the goal is at least
// 100 MB/s on one core so that the parser is never what a user waits for.
#include "link/frame_builder.h"
#include "frames/frame_parser.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

using namespace sondeck;

namespace {

// About `bytes` of stream: 80 % good frames, the rest noise, frames with one
// damaged byte and frames cut short.
std::vector<uint8_t> receivedStream(std::size_t bytes)
{
    std::mt19937 rng(20261216);
    std::uniform_int_distribution<int> word(0, 0xFFFF);
    std::uniform_int_distribution<int> byte(0, 0xFF);
    std::uniform_int_distribution<int> kind(0, 99);
    FrameBuilder builder;
    std::vector<uint8_t> stream;
    stream.reserve(bytes + 64);
    while (stream.size() < bytes) {
        FrameWordValues words{};
        for (auto& w : words)
            w = uint16_t(word(rng));
        FrameBytes frame = builder.build(words).bytes;
        const int k = kind(rng);
        if (k < 80) {
            stream.insert(stream.end(), frame.begin(), frame.end());
        } else if (k < 88) {
            for (int i = 0; i < 1 + byte(rng) % 40; ++i)
                stream.push_back(uint8_t(byte(rng)));
        } else if (k < 95) {
            frame[std::size_t(3 + byte(rng) % 24)] ^= 0x10;
            stream.insert(stream.end(), frame.begin(), frame.end());
        } else {
            stream.insert(stream.end(), frame.begin(), frame.begin() + 1 + byte(rng) % 26);
        }
    }
    return stream;
}

const std::vector<uint8_t>& stream()
{
    static const std::vector<uint8_t> s = receivedStream(std::size_t(16) << 20);
    return s;
}

// Runs of `state.range(0)` bytes, as drained from the port.
void BM_FrameParserRuns(benchmark::State& state)
{
    const auto& s = stream();
    const std::size_t run = std::size_t(state.range(0));
    FrameParser parser;
    uint64_t frames = 0;
    for (auto _ : state) {
        for (std::size_t at = 0; at < s.size(); at += run) {
            const std::size_t n = std::min(run, s.size() - at);
            parser.feed(std::span<const uint8_t>(s.data() + at, n),
                        [&](const DataFrame& f) { frames += f.count + 1u; });
        }
        benchmark::DoNotOptimize(frames);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(s.size()));
}
BENCHMARK(BM_FrameParserRuns)->Arg(64)->Arg(4096)->Unit(benchmark::kMillisecond);

// One byte per call, as the oldest receive path did.
void BM_FrameParserByteAtATime(benchmark::State& state)
{
    const auto& s = stream();
    FrameParser parser;
    uint64_t frames = 0;
    for (auto _ : state) {
        for (uint8_t b : s) {
            if (auto f = parser.feed(b))
                frames += f->count + 1u;
        }
        benchmark::DoNotOptimize(frames);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(s.size()));
}
BENCHMARK(BM_FrameParserByteAtATime)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
