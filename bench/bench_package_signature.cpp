// Verifying the signature of a 200 MB update package, against the ceiling of reading its
// bytes once (the verification cannot be faster than that). Warm runs: the file stays in the
// page cache between iterations.
#include <benchmark/benchmark.h>

#include <QFile>
#include <QTemporaryDir>

#include <openssl/evp.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <vector>

#include "updater/src/PackageSignature.h"

namespace {

// The shift makes 200 * 1,048,576 = 209,715,200 bytes, which still fits an unsigned 32-bit value
// before it widens to size_t.
constexpr std::size_t kPackageBytes = 200u << 20;

// Members initialise in declaration order, so the temporary directory exists before the path is
// derived from it. The directory object removes the package file when it is destroyed.
struct Package {
  QTemporaryDir dir;
  std::filesystem::path path = std::filesystem::path(dir.path().toStdString()) / "update.zip";
  QByteArray public_key;
  QByteArray signature;

  Package() {
    std::vector<unsigned char> bytes(kPackageBytes);
    // A fixed non-zero seed gives the same package bytes on every run; from a zero state this
    // xorshift would produce zeros only.
    std::uint64_t state = 88172645463325252ull;
    for (unsigned char& b : bytes) {
      state ^= state << 13, state ^= state >> 7, state ^= state << 17;
      b = static_cast<unsigned char>(state);
    }
    // The unnamed stream closes at the end of this statement, so the whole package is written out
    // before any benchmark opens it.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
    EVP_PKEY* key = nullptr;
    EVP_PKEY_CTX* generator = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
    EVP_PKEY_keygen_init(generator);
    EVP_PKEY_keygen(generator, &key);
    EVP_PKEY_CTX_free(generator);
    unsigned char raw[32];
    // Goes in as the buffer's capacity and comes back as the bytes written, 32 for an Ed25519
    // public key; sig_size below works the same way with 64.
    size_t raw_size = sizeof raw;
    EVP_PKEY_get_raw_public_key(key, raw, &raw_size);
    public_key = QByteArray(reinterpret_cast<const char*>(raw), static_cast<qsizetype>(raw_size));
    unsigned char sig[64];
    size_t sig_size = sizeof sig;
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    // Ed25519 does its own hashing, so no digest is named, and it signs in one call over the whole
    // message.
    EVP_DigestSignInit(context, nullptr, nullptr, nullptr, key);
    EVP_DigestSign(context, sig, &sig_size, bytes.data(), bytes.size());
    EVP_MD_CTX_free(context);
    EVP_PKEY_free(key);
    signature = QByteArray(reinterpret_cast<const char*>(sig), static_cast<qsizetype>(sig_size));
  }
};

// Built on the first call and shared by both benchmarks. They call it ahead of their timing loops,
// which keeps key generation and signing out of the figures.
Package& package() {
  static Package p;
  return p;
}

// Holds the last read iteration's time for the verification benchmark to divide by; it stays 0
// when the read benchmark has not run.
double read_seconds = 0;

void BM_ReadPackageBytes(benchmark::State& state) {
  Package& p = package();
  std::vector<char> buffer(1 << 20);
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    std::FILE* file = std::fopen(p.path.c_str(), "rb");
    // Using one byte of each chunk gives the loop a result to keep without adding a pass over the
    // data.
    std::uint64_t sum = 0;
    while (const std::size_t n = std::fread(buffer.data(), 1, buffer.size(), file)) sum += static_cast<unsigned char>(buffer[n - 1]);
    std::fclose(file);
    benchmark::DoNotOptimize(sum);
    read_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kPackageBytes));
}

void BM_VerifyPackageSignature(benchmark::State& state) {
  Package& p = package();
  double seconds = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const bool valid = QuorlitexUpdater::verify_file_signature(p.path, p.signature, p.public_key);
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!valid) state.SkipWithError("signature not valid");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kPackageBytes));
  if (read_seconds > 0) {
    state.counters["ratio_to_read"] = seconds / read_seconds;
    std::printf("verify 200 MB: %.3f s, read: %.3f s, ratio to the read ceiling: %.2f\n", seconds, read_seconds,
                seconds / read_seconds);
  }
}

}  // namespace

// Registration order matters: the read runs first, so its time is ready when the verification
// computes the ratio.
BENCHMARK(BM_ReadPackageBytes)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_VerifyPackageSignature)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_MAIN();
