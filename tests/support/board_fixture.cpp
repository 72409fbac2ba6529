/*
 * Swaps simulated boards in and out around a test and gives tests access to stored variables,
 * debug lines and registered items. The first board installed displaces whatever was there, which
 * is held until TearDown puts it back. With the provider built in, it is loaded onto the current
 * board and closed before that board goes.
 */
#include "board_fixture.h"

namespace vexatest {

void BoardFixture::UseBoard(const vexasim::BoardConfig& config) {
  auto board = vexasim::BuildBoard(config);
  board_ = board.get();
  auto previous = vexasim::InstallBoard(std::move(board));
  // Only the first displaced board is kept. On later calls the replaced test board is destroyed on
  // return, so pointers into it become invalid.
  if (!installed_) {
    previous_ = std::move(previous);
    installed_ = true;
  }
}

void BoardFixture::TearDown() {
  if (installed_) vexasim::InstallBoard(std::move(previous_));
  installed_ = false;
  board_ = nullptr;
}

void BoardFixture::PokeVariable(const std::string& name, const vexasim::Guid& guid, uint32_t offset,
                                uint32_t size, uint32_t value) {
  ASSERT_TRUE(board().Find<vexasim::VariableStore>()->WriteField(vexasim::VariableStore::Wide(name),
                                                                 guid, offset, size, value));
}

uint32_t BoardFixture::PeekVariable(const std::string& name, const vexasim::Guid& guid,
                                    uint32_t offset, uint32_t size) {
  // Recognisable value returned if the read fails, since EXPECT_TRUE lets the function go on.
  uint32_t value = 0xDEADBEEF;
  EXPECT_TRUE(board().Find<vexasim::VariableStore>()->ReadField(vexasim::VariableStore::Wide(name),
                                                                guid, offset, size, &value));
  return value;
}

bool BoardFixture::HasTrace(const std::string& text) const {
  // The whole line must match, including its trailing "\r\n".
  for (const auto& line : board_->DebugLines())
    if (line == text) return true;
  return false;
}

#ifdef VEXA_HAVE_PROVIDER
void ProviderFixture::LoadProvider() {
  std::string error;
  ASSERT_TRUE(vexasim::ItemHost::LoadProvider(provider_, vexasim::ItemHost::ProviderPath(), &error))
      << error;
}

void ProviderFixture::TearDown() {
  // Closed first, while its board is still installed.
  provider_.Close();
  BoardFixture::TearDown();
}

size_t ProviderFixture::Index(uint32_t id) {
  const long index = vexasim::ItemHost::Find(id);
  EXPECT_GE(index, 0) << "item " << std::hex << id << " is not registered";
  // Falls back to 0 after the recorded failure, so -1 never turns into a huge index.
  return index < 0 ? 0 : static_cast<size_t>(index);
}

std::vector<uint32_t> ProviderFixture::RegisteredIds() {
  std::vector<uint32_t> ids;
  for (size_t i = 0; i < vexasim::ItemHost::Items().size(); ++i)
    ids.push_back(vexasim::ItemHost::Info(i).id);
  return ids;
}

std::vector<uint32_t> ProviderFixture::RegisteredIdsOfGroup(uint8_t group) {
  std::vector<uint32_t> ids;
  for (uint32_t id : RegisteredIds())
    if (id >> 24 == group) ids.push_back(id);
  return ids;
}
#endif

}  // namespace vexatest
