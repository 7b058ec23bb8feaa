#pragma once
// What the fuzz targets share: the input handed to file readers as a real file, and
// a check that stops the run with a message when a reader breaks its own promises.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

namespace QuorlitexFuzz {

// Writes the input to a file of this process (under the temporary folder, named with the
// process id and `extension`, e.g. ".csv") and returns its path. The file is rewritten on
// every call and removed when the process ends normally.
const std::filesystem::path& input_file(const std::uint8_t* data, std::size_t size,
                                        const std::string& extension);

// Aborts with `what` when `condition` is false; libFuzzer then saves the input.
void require(bool condition, const char* what);

}  // namespace QuorlitexFuzz
