// Stand-in item host: records each item the plug-in registers, in order, and
// lets tools and tests enumerate the items and call them as the real host
// does (status preset by the plug-in, value and operation filled by us).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/program_files.h"
#include "vexa/itmhost.h"

namespace vexasim {

struct RegisteredItem {
  GetInfoCallback get_info;
  GetItemCallback get_item;
  SetItemCallback set_item;
};

struct ItemResult {
  int32_t status;
  int32_t value;
  uint32_t buffer_size;
};

class ItemHost {
 public:
  // The items registered so far, in registration order.
  static const std::vector<RegisteredItem>& Items();
  static void Reset();

  static ItemInfo Info(size_t index);
  // Index of the registered item with this id or caption, or -1.
  static long Find(uint32_t id);
  static long FindCaption(const std::string& caption);

  // GetItem; `value_in` is what the host leaves in value before the call (a
  // few items read it as a selector), `buffer` an optional data buffer.
  static ItemResult Get(size_t index, int32_t value_in = 0, void* buffer = nullptr,
                        uint32_t buffer_size = 0);
  static ItemResult Set(size_t index, int32_t value, uint32_t operation, void* buffer = nullptr,
                        uint32_t buffer_size = 0);

  // Loads the item provider into `library`; the provider registers its items
  // while loading, onto a list emptied first.
  static bool LoadProvider(SharedLibrary& library, const std::string& path, std::string* error);
  // The item provider beside the running program.
  static std::string ProviderPath();
};

}  // namespace vexasim
