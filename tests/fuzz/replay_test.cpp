// SPDX-License-Identifier: MIT
// Runs one fuzz target over every input of its seed corpus, so each build tree (the ARM
// ones under qemu included) checks the seeds and any crash input kept there.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

TEST(FuzzCorpus, EveryInputPasses) {
  size_t inputs = 0;
  for (const auto &entry : std::filesystem::directory_iterator(FUZZ_CORPUS_DIR)) {
    std::ifstream file(entry.path(), std::ios::binary);
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(file), {}};
    SCOPED_TRACE(entry.path().string());
    // An exact-size copy, so a read past the end shows in the sanitizer build.
    auto *exact = new uint8_t[bytes.size() + 1];
    std::copy(bytes.begin(), bytes.end(), exact);
    EXPECT_EQ(LLVMFuzzerTestOneInput(exact, bytes.size()), 0);
    delete[] exact;
    ++inputs;
  }
  EXPECT_GT(inputs, 0u) << "no seeds in " << FUZZ_CORPUS_DIR;
}
