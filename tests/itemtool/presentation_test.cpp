// The item tool's presentation table against the items the provider
// registers on the reference board: every numeric item whose descriptor does
// not say how to read it has a row.
#include "presentation.h"

#include <gtest/gtest.h>

#include <string>

#include "board_fixture.h"
#include "item_view.h"
#include "value_format.h"

namespace vexatest::itemtool_presentation {
namespace {

using itemtool::Kind;

// What the descriptor words alone tell: a unit code the tool reads, a
// hardware-monitor reading, or a plain index without a unit code.
bool SaysHowToRead(const ItemInfo& info) {
  const uint32_t category = itemtool::ItemCategory(info.id);
  const uint32_t code = itemtool::UnitCode(info);
  if (itemtool::ItemGroup(info.id) == 0x06 &&
      (category == itemtool::kCategoryVoltage || category == itemtool::kCategoryTemperature ||
       category == itemtool::kCategoryFanSpeed))
    return true;
  if (code == 0xFE || (code == 0xFF && category == 0x01)) return true;
  // A caption that names a unit ("PPT Limit[W]") says more than the words.
  const std::string caption = info.caption != nullptr ? info.caption : "";
  return code == 0 && itemtool::PlainIndex(info) && caption.find('[') == std::string::npos;
}

using ItemPresentation = ProviderFixture;

TEST_F(ItemPresentation, EveryNumericItemThatNeedsAUnitHasARow) {
  LoadProvider();
  for (uint32_t id : RegisteredIds()) {
    const ItemInfo info = Info(id);
    const Kind kind = itemtool::KindOf(info);
    if (kind != Kind::kRange && kind != Kind::kSensor) continue;
    if (SaysHowToRead(info)) continue;
    EXPECT_NE(itemtool::PresentationOf(id), nullptr)
        << itemtool::ItemIdText(id) << " " << itemtool::CaptionText(info) << " reads as "
        << itemtool::FormatValue(info, info.defaultValue);
  }
}

}  // namespace
}  // namespace vexatest::itemtool_presentation
