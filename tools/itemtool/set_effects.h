// What one SetItem call did to the board, as the board saw it: the firmware
// variables the variable service wrote and the device registers that were
// programmed. A store that writes no variable has nothing for the next
// restart to apply, whatever operation bits the host passed.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace itemtool {

struct SetEffects {
  // "Setup offset 0x002, 1 byte"
  std::vector<std::string> stored;
  // "SMBus device 0x20 register 0x21", "mailbox command 0x11 (domain 0)"
  std::vector<std::string> applied;

  bool Changed() const { return !stored.empty() || !applied.empty(); }
  // "now", "next restart", or "never" when the call changed nothing.
  const char* Effective() const;
  // The lines under the set's own line; `store` and `apply` are the
  // operation bits the set was given, `held` whether the item reads back
  // the value set (a selection the provider keeps for the items after it).
  std::string Text(bool store, bool apply, bool held) const;
  // "stored", "applied" and "effective".
  void AddTo(nlohmann::json* set) const;
};

// Marks the board's logs before a call; Finish() reads what came after.
class SetEffectsWatch {
 public:
  SetEffectsWatch();
  SetEffects Finish() const;

 private:
  size_t log_mark_;
  uint64_t request_mark_;
};

}  // namespace itemtool
