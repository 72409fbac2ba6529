/*
 * Appends the low byte of each port write to a growing list and answers reads with the newest
 * entry, or 0xFF while the list is empty.
 */
#include "devices/post_port.h"

#include "devices/installers.h"

namespace vexasim {

uint32_t PostCodePort::PortRead(uint16_t port, uint32_t size) {
  (void)port;
  (void)size;
  return codes_.empty() ? 0xFF : codes_.back();
}

void PostCodePort::PortWrite(uint16_t port, uint32_t value, uint32_t size) {
  (void)port;
  (void)size;
  // A wider write keeps only its low byte: 0x1234 is stored as 0x34.
  codes_.push_back(static_cast<uint8_t>(value));
}

void InstallPostCodePort(Board& board, const BoardConfig& config) {
  (void)config;
  auto& post = board.Add<PostCodePort>();
  board.Ports().Attach(PostCodePort::kPort, PostCodePort::kPort, &post);
}

}  // namespace vexasim
