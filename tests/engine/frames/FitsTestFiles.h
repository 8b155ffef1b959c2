#pragma once
// Small helpers for frame-reader tests: a FITS byte builder for hand-made (and hostile) files, the
// fixture folder made by tests/fixtures/fits_fixtures.py, and scratch folders.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/Identifier.h"
#include "support/GeneratedFixtures.h"

namespace orvella::test {

inline std::string Card(const std::string& keyword, const std::string& value) {
    std::string card = keyword;
    card.resize(8, ' ');
    card += "= ";
    std::string v = value;
    if (v.size() < 20 && !v.empty() && v[0] != '\'') v = std::string(20 - v.size(), ' ') + v;
    card += v;
    card.resize(80, ' ');
    return card;
}

inline std::string RawCard(std::string text) {
    text.resize(80, ' ');
    return text;
}

// Cards followed by END, padded to whole 2880-byte blocks.
inline std::string HeaderBlock(const std::vector<std::string>& cards) {
    std::string header;
    for (const auto& c : cards) header += c;
    header += RawCard("END");
    header.resize((header.size() + 2879) / 2880 * 2880, ' ');
    return header;
}

inline std::string PadData(std::string data) {
    data.resize((data.size() + 2879) / 2880 * 2880, '\0');
    return data;
}

inline std::string BigEndian16(const std::vector<int16_t>& values) {
    std::string out;
    for (int16_t v : values) {
        const auto u = static_cast<uint16_t>(v);
        out += static_cast<char>(u >> 8);
        out += static_cast<char>(u & 255);
    }
    return out;
}

inline std::filesystem::path ScratchFolder(const std::string& name) {
    auto folder = std::filesystem::temp_directory_path() / ("orvella-" + name + "-" + halvora::engine::core::NewId12());
    std::filesystem::create_directories(folder);
    return folder;
}

inline void WriteBytes(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string ReadBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// FITS files written by astropy and fpack, with what astropy and funpack read from them.
inline std::filesystem::path FitsFixtures() {
    static const std::filesystem::path folder = GeneratedFixtures("fits_fixtures.py");
    return folder;
}

}  // namespace orvella::test
