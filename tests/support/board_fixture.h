// Test fixtures: a fresh simulated board per test (the reference board or a
// variant of it) and, in the 32-bit build, the item provider loaded onto it.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "board/board.h"
#include "boards/boards.h"
#include "devices/variable_store.h"
#ifdef VEXA_HAVE_PROVIDER
#include "itmhost/item_host.h"
#endif

namespace vexatest {

// Installs a board for the duration of a test and restores the previous one.
class BoardFixture : public ::testing::Test {
 protected:
  void SetUp() override { UseBoard(vexasim::ReferenceBoardConfig()); }
  void TearDown() override;

  // Replaces the board with one built from `config`.
  void UseBoard(const vexasim::BoardConfig& config);
  void UseVariant(const nlohmann::json& patch) { UseBoard(vexasim::Variant(patch)); }

  vexasim::Board& board() { return *board_; }
  vexasim::AccessLog& log() { return board_->Log(); }
  // Debug output lines written since the board was installed (or cleared).
  const std::vector<std::string>& traces() { return board_->DebugLines(); }
  bool HasTrace(const std::string& text) const;

  // A field of a stored variable, `size` bytes little-endian at `offset`.
  void PokeVariable(const std::string& name, const vexasim::Guid& guid, uint32_t offset,
                    uint32_t size, uint32_t value);
  uint32_t PeekVariable(const std::string& name, const vexasim::Guid& guid, uint32_t offset,
                        uint32_t size);

 private:
  vexasim::Board* board_ = nullptr;
  std::unique_ptr<vexasim::Board> previous_;
  bool installed_ = false;
};

#ifdef VEXA_HAVE_PROVIDER
// The item provider loaded onto the board. Tests that change the board must
// do so before LoadProvider(), since the provider builds its items at load.
class ProviderFixture : public BoardFixture {
 protected:
  void TearDown() override;

  void LoadProvider();
  void UnloadProvider() { provider_.Close(); }
  const vexasim::SharedLibrary& provider() const { return provider_; }

  // Index of the registered item with this id; fails the test if absent.
  size_t Index(uint32_t id);
  bool Registered(uint32_t id) { return vexasim::ItemHost::Find(id) >= 0; }
  ItemInfo Info(uint32_t id) { return vexasim::ItemHost::Info(Index(id)); }
  vexasim::ItemResult Get(uint32_t id, int32_t value_in = 0) {
    return vexasim::ItemHost::Get(Index(id), value_in);
  }
  vexasim::ItemResult Set(uint32_t id, int32_t value, uint32_t operation) {
    return vexasim::ItemHost::Set(Index(id), value, operation);
  }
  // Registered ids in registration order.
  std::vector<uint32_t> RegisteredIds();
  // The registered ids of item group `group` (the id's top byte), in chain order.
  std::vector<uint32_t> RegisteredIdsOfGroup(uint8_t group);

 private:
  vexasim::SharedLibrary provider_;
};
#endif

}  // namespace vexatest
