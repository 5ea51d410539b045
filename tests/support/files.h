// Whole files read and written at once, for the tests. A file that cannot
// be read reads as empty.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace velmor::testing {

std::string readText(const std::filesystem::path& path);
void writeText(const std::filesystem::path& path, const std::string& text);

std::vector<std::uint8_t> readFile(const std::filesystem::path& path);
// Replaces the file's content; false when it cannot be written whole.
bool writeFile(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes);

}  // namespace velmor::testing
