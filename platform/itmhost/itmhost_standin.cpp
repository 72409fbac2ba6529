#include <cstring>

#include "common/program_files.h"
#include "itmhost/item_host.h"

namespace vexasim {

namespace {
std::vector<RegisteredItem>& Registry() {
  // Built on first use, so a Register call made during static initialisation already finds a
  // constructed vector.
  static std::vector<RegisteredItem> items;
  return items;
}
}  // namespace

const std::vector<RegisteredItem>& ItemHost::Items() {
  return Registry();
}
void ItemHost::Reset() {
  Registry().clear();
}

ItemInfo ItemHost::Info(size_t index) {
  ItemInfo info{};
  Registry().at(index).get_info(&info);
  return info;
}

long ItemHost::Find(uint32_t id) {
  for (size_t i = 0; i < Registry().size(); ++i)
    if (Info(i).id == id) return static_cast<long>(i);
  return -1;
}

long ItemHost::FindCaption(const std::string& caption) {
  for (size_t i = 0; i < Registry().size(); ++i) {
    const ItemInfo info = Info(i);
    // A caption may be null, and comparing a std::string with a null pointer is undefined.
    if (info.caption != nullptr && caption == info.caption) return static_cast<long>(i);
  }
  return -1;
}

ItemResult ItemHost::Get(size_t index, int32_t value_in, void* buffer, uint32_t buffer_size) {
  ItemStatus st{};
  st.value = value_in;
  st.buffer = buffer;
  st.bufferSize = buffer_size;
  // The result is read through the returned pointer; at() throws std::out_of_range on a bad index.
  ItemStatus* back = Registry().at(index).get_item(&st);
  return {back->status, back->value, back->bufferSize};
}

ItemResult ItemHost::Set(size_t index, int32_t value, uint32_t operation, void* buffer,
                         uint32_t buffer_size) {
  ItemStatus st{};
  st.value = value;
  st.operation = operation;
  st.buffer = buffer;
  st.bufferSize = buffer_size;
  ItemStatus* back = Registry().at(index).set_item(&st);
  return {back->status, back->value, back->bufferSize};
}

bool ItemHost::LoadProvider(SharedLibrary& library, const std::string& path, std::string* error) {
  // Clearing after Open would drop the items registered during it.
  Reset();
  std::string why;
  if (library.Open(path, &why)) return true;
  if (error != nullptr) *error = "cannot load the item provider: " + why;
  return false;
}

std::string ItemHost::ProviderPath() {
#ifdef _WIN32
  return BesideProgram("SETUPITEMS32.dll");
#else
  return BesideProgram("libSETUPITEMS32.so");
#endif
}

}  // namespace vexasim

extern "C" int Register(GetInfoCallback getInfo, GetItemCallback getItem, SetItemCallback setItem) {
  vexasim::Registry().push_back({getInfo, getItem, setItem});
  return 1;
}
