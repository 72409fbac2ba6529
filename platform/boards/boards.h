// Building boards. A board is described by a JSON document with one section
// per chip; the reference board is the built-in document, and a variant is a
// JSON merge patch over it ({"graphics": {"vga_disabled": true}}), so a test
// or a user names only what differs.
#pragma once

#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

namespace vexasim {

class Board;
using BoardConfig = nlohmann::json;

// The board on which every item of the catalogue applies.
BoardConfig ReferenceBoardConfig();
// The reference board with `patch` merged over it.
BoardConfig Variant(const nlohmann::json& patch);
std::unique_ptr<Board> BuildBoard(const BoardConfig& config);

// Reads a number given as a JSON number or as a text ("0x1F", "31").
uint64_t ConfigNumber(const nlohmann::json& value, uint64_t fallback = 0);

// Each chip's model installs itself from its section of the description.
using DeviceInstaller = void (*)(Board& board, const BoardConfig& config);

}  // namespace vexasim
