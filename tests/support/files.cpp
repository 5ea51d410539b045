/*
 * Moves whole files through binary streams, so the bytes in memory and on disk match exactly; only
 * writeFile reports a failure to its caller.
 */
#include "tests/support/files.h"

#include <fstream>
#include <iterator>

namespace velmor::testing {

std::string readText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void writeText(const std::filesystem::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

std::vector<std::uint8_t> readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool writeFile(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // Closing flushes the bytes still buffered and sets failbit if that fails, so the state is
    // read after it, not before.
    out.close();
    return out.good();
}

}  // namespace velmor::testing
