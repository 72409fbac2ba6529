#include "items/cpu/bclk_item.h"

#include "bus/mailbox.h"
#include "hwaccess/trace.h"

namespace vexa {

namespace {

constexpr uint32_t kBclkFieldSize = 4;
constexpr uint32_t kBclkFieldOffset = 1;
constexpr uint32_t kLowestKhz = 40000;
constexpr uint32_t kUnreportedKhz = 100000;  // a processor that answers 0 runs at 100 MHz
constexpr uint32_t kKhzMask = 0xFFFFF;       // bits 19:0 of the data word

}  // namespace

C_OCMR_ITEM_BCLK::C_OCMR_ITEM_BCLK(const ItemInfo* info)
    : C_OCMR_ITEM(info, kBclkFieldSize, kBclkFieldOffset) {
  Trace("C_OCMR_ITEM_BCLK::C_OCMR_ITEM_BCLK");
  if (!ProcessorFullyUnlocked()) info_.flags |= kFlagBclkLocked;
}

void C_OCMR_ITEM_BCLK::GetItem(ItemStatus* st) {
  uint32_t data = 0;
  uint32_t code = 0;
  const uint32_t status = MailboxReceive(MailboxCommandWord(kMailboxReadBclk), &data, &code);
  Trace("Status:%x, MailBoxReadStatus:%x, data:%x.", status, code, data);
  if (!MailboxSucceeded(status, code)) {
    st->status = kStatusFailed;
    return;
  }
  if (data == 0) data = kUnreportedKhz;
  data &= kKhzMask;
  // Below the range reads as its lowest index, not as a wrapped one.
  const uint32_t index =
      data < kLowestKhz ? 0 : (data - kLowestKhz) / static_cast<uint32_t>(info_.step);
  st->value = static_cast<int32_t>(index);
  Trace("GetItem pStatus->value = %d\n", st->value);
  st->status = kStatusDone;
}

void C_OCMR_ITEM_BCLK::SetItem(ItemStatus* st) {
  Trace("C_OCMR_ITEM_BCLK::SetItem:");
  Trace("pStatus->value = %d\n", st->value);
  const int64_t khz = int64_t{st->value} * info_.step + kLowestKhz;
  // The frequency field is bits 19:0; anything else would spill or wrap.
  if (st->value < 0 || khz > kKhzMask) {
    st->status = kStatusFailed;
    return;
  }
  const uint32_t data = static_cast<uint32_t>(khz);
  Trace("Data32 = %d\n", data);
  uint32_t code = 0;
  const uint32_t status = MailboxSend(MailboxCommandWord(kMailboxWriteBclk), data, &code);
  Trace("Status:%x, MailBoxReadStatus:%x.", status, code);
  st->status = MailboxSucceeded(status, code) ? kStatusDone : kStatusFailed;
}

}  // namespace vexa
