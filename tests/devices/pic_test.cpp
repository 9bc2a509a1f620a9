// The 8259A pair against the published behaviour: masks, priorities, EOI, cascade, vectors.
#include <gtest/gtest.h>

#include "platform/devices/pic8259.h"
#include "platform/pc_hardware.h"

namespace {

// The command port answers reads with whichever register the last OCW3 chose, so one of these has
// to be written before a read means anything.
const uint8_t ReadIrr = PIC_OCW3 | PIC_OCW3_READ_IRR;
const uint8_t ReadIsr = PIC_OCW3 | PIC_OCW3_READ_ISR;

class PicTest : public testing::Test {
protected:
    PicPair pics;
    // Opens both masks after the reset, which leaves some lines masked, so a test sees a request
    // blocked only by its own doing. Table tests call this again for each row to drop what the row
    // before left behind.
    void SetUp() override {
        picReset(pics);
        picWrite(pics, PIC_MASTER_IMR, 0x00);
        picWrite(pics, PIC_SLAVE_IMR, 0x00);
    }
    // Leaves ISR selected on that chip. A test that wants IRR afterwards has to write ReadIrr
    // again.
    uint8_t isr(uint16_t command) {
        picWrite(pics, command, ReadIsr);
        return picRead(pics, command);
    }
};

TEST_F(PicTest, StartsAsABiosLeavesIt) {
    // Puts back the reset masks that SetUp opened, since these are what is tested here.
    picReset(pics);
    EXPECT_EQ(picRead(pics, PIC_MASTER_IMR) & 0x18, 0x18) << "IRQ 3 and 4 masked";
    EXPECT_EQ(picRead(pics, PIC_MASTER_IMR) & 0x04, 0) << "the cascade is open";
    picSetLine(pics, 4, true);
    EXPECT_FALSE(picInterruptPending(pics));
    // Clears bit 4 alone and keeps the other mask bits as they were read.
    picWrite(pics, PIC_MASTER_IMR, picRead(pics, PIC_MASTER_IMR) & ~0x10);
    EXPECT_TRUE(picInterruptPending(pics)) << "the request waited in IRR while masked";
    EXPECT_EQ(picAcknowledge(pics), 0x0C);
}

TEST_F(PicTest, EachIrqGivesItsVectorNumber) {
    struct Case {
        uint8_t irq;
        uint8_t vector;
    };
    const Case cases[] = {{0, 0x08}, {3, 0x0B},  {4, 0x0C},  {7, 0x0F},
                          {8, 0x70}, {10, 0x72}, {12, 0x74}, {15, 0x77}};
    for (const Case &c : cases) {
        // Without a fresh pair, IRQ 0 from the first row would still be in service and hold back
        // every later row.
        SetUp();
        picSetLine(pics, c.irq, true);
        ASSERT_TRUE(picInterruptPending(pics)) << int(c.irq);
        EXPECT_EQ(picAcknowledge(pics), c.vector) << int(c.irq);
    }
}

TEST_F(PicTest, MaskHidesARequestOnEitherChip) {
    struct Case {
        uint8_t irq;
        uint16_t imrPort;
        uint8_t bit;
    };
    // The bit counts within its chip, so IRQ 11 is bit 3 of the slave. The last row masks the
    // master's cascade input instead, which must hide IRQ 10 although the slave itself leaves it
    // open.
    const Case cases[] = {{3, PIC_MASTER_IMR, 0x08},
                          {4, PIC_MASTER_IMR, 0x10},
                          {11, PIC_SLAVE_IMR, 0x08},
                          {2 + 8, PIC_MASTER_IMR, 0x04}};
    for (const Case &c : cases) {
        SetUp();
        picWrite(pics, c.imrPort, c.bit);
        EXPECT_EQ(picRead(pics, c.imrPort), c.bit);
        picSetLine(pics, c.irq, true);
        EXPECT_FALSE(picInterruptPending(pics)) << int(c.irq);
        picWrite(pics, c.imrPort, 0);
        EXPECT_TRUE(picInterruptPending(pics)) << int(c.irq);
    }
}

TEST_F(PicTest, LowerIrqWinsAndWaitsForTheEoiOfAHigherOne) {
    // IRQ 4 is raised first, so order of arrival cannot explain why IRQ 3 wins.
    picSetLine(pics, 4, true);
    picSetLine(pics, 3, true);
    EXPECT_EQ(picAcknowledge(pics), 0x0B) << "IRQ 3 before IRQ 4";
    EXPECT_FALSE(picInterruptPending(pics)) << "IRQ 4 waits while IRQ 3 is in service";
    picWrite(pics, PIC_MASTER_COMMAND, PIC_EOI);
    EXPECT_TRUE(picInterruptPending(pics));
    EXPECT_EQ(picAcknowledge(pics), 0x0C);
}

TEST_F(PicTest, HigherIrqMayInterruptALowerOneInService) {
    picSetLine(pics, 4, true);
    EXPECT_EQ(picAcknowledge(pics), 0x0C);
    picSetLine(pics, 3, true);
    EXPECT_TRUE(picInterruptPending(pics));
    EXPECT_EQ(picAcknowledge(pics), 0x0B);
    // Both levels are in service at once: 10h for IRQ 4 plus 08h for IRQ 3.
    EXPECT_EQ(isr(PIC_MASTER_COMMAND), 0x18);
    picWrite(pics, PIC_MASTER_COMMAND, PIC_EOI);
    EXPECT_EQ(isr(PIC_MASTER_COMMAND), 0x10) << "non-specific EOI ends the highest priority";
    picWrite(pics, PIC_MASTER_COMMAND, PIC_EOI);
    EXPECT_EQ(isr(PIC_MASTER_COMMAND), 0x00);
}

TEST_F(PicTest, Ocw3SelectsIrrOrIsrOnTheCommandPort) {
    picSetLine(pics, 5, true);
    picWrite(pics, PIC_MASTER_COMMAND, ReadIrr);
    EXPECT_EQ(picRead(pics, PIC_MASTER_COMMAND), 0x20);
    EXPECT_EQ(isr(PIC_MASTER_COMMAND), 0x00);
    // Acknowledging moves bit 5 (20h) from IRR to ISR, which the reads below check from both
    // sides.
    picAcknowledge(pics);
    EXPECT_EQ(isr(PIC_MASTER_COMMAND), 0x20);
    EXPECT_EQ(picRead(pics, PIC_MASTER_COMMAND), 0x20) << "the selection stays";
    picWrite(pics, PIC_MASTER_COMMAND, ReadIrr);
    EXPECT_EQ(picRead(pics, PIC_MASTER_COMMAND), 0x00) << "acknowledged: no longer requested";
}

TEST_F(PicTest, RequestsAreEdgeTriggered) {
    picSetLine(pics, 4, true);
    picAcknowledge(pics);
    // Ends the service first, so that a level still in service cannot be the reason nothing is
    // pending.
    picWrite(pics, PIC_MASTER_COMMAND, PIC_EOI);
    EXPECT_FALSE(picInterruptPending(pics)) << "a line held high requests once";
    picSetLine(pics, 4, false);
    picSetLine(pics, 4, true);
    EXPECT_TRUE(picInterruptPending(pics)) << "a new rising edge requests again";
}

TEST_F(PicTest, SlaveInterruptNeedsEoiOnBothChips) {
    picSetLine(pics, 10, true);
    picWrite(pics, PIC_MASTER_COMMAND, ReadIrr);
    EXPECT_EQ(picRead(pics, PIC_MASTER_COMMAND) & 0x04, 0x04) << "the slave asks on IRQ 2";
    EXPECT_EQ(picAcknowledge(pics), 0x72);
    // Both chips show 04h for different reasons: the master for its cascade input 2, the slave for
    // its own input 2, which is IRQ 10.
    EXPECT_EQ(isr(PIC_MASTER_COMMAND), 0x04);
    EXPECT_EQ(isr(PIC_SLAVE_COMMAND), 0x04);

    // With the slave free again, only the master's level 2 can be holding IRQ 11 back.
    picWrite(pics, PIC_SLAVE_COMMAND, PIC_EOI);
    picSetLine(pics, 11, true);
    EXPECT_FALSE(picInterruptPending(pics)) << "the master still has IRQ 2 in service";
    picWrite(pics, PIC_MASTER_COMMAND, PIC_EOI);
    EXPECT_TRUE(picInterruptPending(pics));
    EXPECT_EQ(picAcknowledge(pics), 0x73);
}

TEST_F(PicTest, SlaveEoiAloneKeepsLowerSlaveRequestsWaiting) {
    picSetLine(pics, 9, true);
    EXPECT_EQ(picAcknowledge(pics), 0x71);
    // The opposite order to the test above: the master is free, and the slave's level 1 holds back
    // its level 4.
    picWrite(pics, PIC_MASTER_COMMAND, PIC_EOI);
    picSetLine(pics, 12, true);
    EXPECT_FALSE(picInterruptPending(pics)) << "IRQ 9 is still in service on the slave";
    picWrite(pics, PIC_SLAVE_COMMAND, PIC_EOI);
    EXPECT_EQ(picAcknowledge(pics), 0x74);
}

TEST_F(PicTest, InitialisationSetsTheVectorBaseAndClearsTheMask) {
    // Starts from a full mask, so the zero read later can only come from the initialisation.
    picWrite(pics, PIC_MASTER_IMR, 0xFF);
    // After ICW1 the next three writes to the mask port are taken as ICW2 to ICW4, not as masks.
    // They must come in this order and all be made before that port takes a mask again.
    picWrite(pics, PIC_MASTER_COMMAND, PIC_ICW1_INIT | PIC_ICW1_NEED_ICW4);
    picWrite(pics, PIC_MASTER_IMR, 0x20);  // ICW2: base 20h
    picWrite(pics, PIC_MASTER_IMR, 0x04);  // ICW3: slave on IRQ 2
    picWrite(pics, PIC_MASTER_IMR, 0x01);  // ICW4: 8086 mode
    EXPECT_EQ(picRead(pics, PIC_MASTER_IMR), 0x00) << "ICW1 clears the mask";
    picWrite(pics, PIC_MASTER_IMR, 0xEF);  // now an OCW1 again
    EXPECT_EQ(picRead(pics, PIC_MASTER_IMR), 0xEF);
    // EFh leaves only bit 4 open, and the new base gives 20h + 4 = 24h.
    picSetLine(pics, 4, true);
    EXPECT_EQ(picAcknowledge(pics), 0x24);
}

TEST_F(PicTest, SpecificEoiEndsTheNamedLevel) {
    picSetLine(pics, 4, true);
    picAcknowledge(pics);
    picSetLine(pics, 3, true);
    picAcknowledge(pics);
    // Level 3 has the higher priority, so a non-specific EOI would end it and leave 10h. Naming
    // level 4 leaves 08h.
    picWrite(pics, PIC_MASTER_COMMAND, 0x60 | 4);  // specific EOI for level 4
    EXPECT_EQ(isr(PIC_MASTER_COMMAND), 0x08);
}

}  // namespace
