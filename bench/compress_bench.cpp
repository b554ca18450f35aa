// The reply compressors side by side on real replies: zlib (what the server uses, at levels 1 to 3)
// against libdeflate (levels 1 to 6), gzip format, each reply whole. Replies are the files of
// REPLY_DIR (bench/compress_bench.sh saves them from list_bench); each benchmark reports the output's
// size and its ratio to zlib level 1's, so a choice "at equal or smaller output" reads off one row.

#include <benchmark/benchmark.h>
#include <libdeflate.h>
#include <zlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "direct/compression.h"

namespace {

struct Reply {
  std::string name;
  std::string text;
};

std::vector<Reply> ReadReplies(const std::string& dir) {
  std::vector<Reply> replies;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    std::ifstream in(entry.path(), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    replies.push_back({entry.path().stem().string(), text.str()});
  }
  return replies;
}

std::size_t Zlib(const std::string& in, int level) {
  z_stream zs{};
  deflateInit2(&zs, level, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&zs, static_cast<uLong>(in.size())) + 32, '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  zs.avail_in = static_cast<uInt>(in.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  deflate(&zs, Z_FINISH);
  const std::size_t size = zs.total_out;
  deflateEnd(&zs);
  return size;
}

// A compressor made for each reply, as a server without per-thread state would.
std::size_t Libdeflate(const std::string& in, int level) {
  libdeflate_compressor* c = libdeflate_alloc_compressor(level);
  std::string out(libdeflate_gzip_compress_bound(c, in.size()), '\0');
  const std::size_t size = libdeflate_gzip_compress(c, in.data(), in.size(), out.data(), out.size());
  libdeflate_free_compressor(c);
  return size;
}

void Run(benchmark::State& state, const Reply& reply, std::size_t (*compress)(const std::string&, int),
         int level) {
  std::size_t size = 0;
  for (auto _ : state) benchmark::DoNotOptimize(size = compress(reply.text, level));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * reply.text.size()));
  state.counters["bytes"] = static_cast<double>(size);
  state.counters["vs zlib 1"] = static_cast<double>(size) / static_cast<double>(Zlib(reply.text, 1));
}

}  // namespace

int main(int argc, char** argv) {
  const char* dir = std::getenv("REPLY_DIR");
  if (!dir) {
    std::cerr << "REPLY_DIR: a folder of replies (bench/compress_bench.sh makes one)\n";
    return 2;
  }
  static const auto replies = ReadReplies(dir);
  for (const auto& reply : replies) {
    const std::string name = reply.name + " (" + std::to_string(reply.text.size()) + " B)/";
    // The server's own compression first: the reference of the rows below it.
    benchmark::RegisterBenchmark((name + "server").c_str(), [&reply](benchmark::State& state) {
      std::size_t size = 0;
      for (auto _ : state) benchmark::DoNotOptimize(size = torvik::GzipCompress(reply.text).size());
      state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * reply.text.size()));
      state.counters["bytes"] = static_cast<double>(size);
    });
    for (int level : {1, 2, 3})
      benchmark::RegisterBenchmark((name + "zlib " + std::to_string(level)).c_str(), Run, std::cref(reply),
                                   Zlib, level);
    for (int level : {1, 2, 3, 4, 6})
      benchmark::RegisterBenchmark((name + "libdeflate " + std::to_string(level)).c_str(), Run,
                                   std::cref(reply), Libdeflate, level);
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  return 0;
}
