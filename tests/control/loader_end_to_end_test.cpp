// From plug-in to the first command: an unprogrammed board is programmed by the loader and comes back
// as the board that the device control opens.
#include "control_fixture.h"
#include "loader/plug_in.h"
#include "simboard/microcontroller.h"

namespace jbxtest {
namespace {

TEST_F(ControlTest, AProgrammedBoardIsOpenedByTheControlAfterTheLoader) {
    ScopedEnv firmware("JBX_SIM_FIRMWARE_REV", "0x0207");
    auto chip = std::make_shared<simboard::Microcontroller>();
    bus().plug(chip);
    EXPECT_EQ(i2("GetDevice"), 0);  // an unprogrammed board is not one the control serves
    recorder_->clear();

    auto transport = usbfn::currentTransport();
    auto waiting = loader::findUnprogrammedBoards(*transport);
    ASSERT_EQ(waiting.size(), 1u);
    loader::LoaderRun run = loader::runLoader(*transport, waiting[0]);
    ASSERT_TRUE(run.succeeded());
    EXPECT_EQ(run.vendorRequests, 555u);
    ASSERT_TRUE(run.reappeared);
    EXPECT_EQ(run.reappeared->productId, 0x3311);

    ASSERT_EQ(i2("GetDevice"), 1);
    EXPECT_EQ(i2("GetFirmwareRev"), 0x0207);
    EXPECT_EQ(call("IsDeviceAttached").boolVal(), VARIANT_TRUE);
    EXPECT_TRUE(messages().empty());
}

}  // namespace
}  // namespace jbxtest
