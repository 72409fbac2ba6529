#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include <cstring>

#include "board/program_files.h"
#include "itmhost/item_host.h"

namespace vexasim {

namespace {
std::vector<RegisteredItem>& Registry() {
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
    if (info.caption != nullptr && caption == info.caption) return static_cast<long>(i);
  }
  return -1;
}

ItemResult ItemHost::Get(size_t index, int32_t value_in, void* buffer, uint32_t buffer_size) {
  ItemStatus st{};
  st.value = value_in;
  st.buffer = buffer;
  st.bufferSize = buffer_size;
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

#ifdef _WIN32
bool ProviderLibrary::Load(const std::string& path, std::string* error) {
  Unload();
  ItemHost::Reset();
  handle_ = LoadLibraryA(path.c_str());
  if (handle_ == nullptr) {
    if (error)
      *error =
          "cannot load the item provider " + path + ": error " + std::to_string(GetLastError());
    return false;
  }
  return true;
}

void ProviderLibrary::Unload() {
  if (handle_ != nullptr) FreeLibrary(static_cast<HMODULE>(handle_));
  handle_ = nullptr;
}

void* ProviderLibrary::Symbol(const char* name) const {
  return handle_ == nullptr
             ? nullptr
             : reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle_), name));
}

std::string ProviderLibrary::DefaultPath() {
  return BesideProgram("SETUPITEMS32.dll");
}
#else
bool ProviderLibrary::Load(const std::string& path, std::string* error) {
  Unload();
  ItemHost::Reset();
  handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle_ == nullptr) {
    if (error) *error = std::string("cannot load the item provider: ") + dlerror();
    return false;
  }
  return true;
}

void ProviderLibrary::Unload() {
  if (handle_ != nullptr) dlclose(handle_);
  handle_ = nullptr;
}

void* ProviderLibrary::Symbol(const char* name) const {
  return handle_ == nullptr ? nullptr : dlsym(handle_, name);
}

std::string ProviderLibrary::DefaultPath() {
  return BesideProgram("libSETUPITEMS32.so");
}

#endif

}  // namespace vexasim

extern "C" int Register(GetInfoCallback getInfo, GetItemCallback getItem, SetItemCallback setItem) {
  vexasim::Registry().push_back({getInfo, getItem, setItem});
  return 1;
}
