// The access layer on its own: fields from literal little-endian bytes, the 19 bytes written
// back, the timing load, and the override byte's position and values.
#include <gtest/gtest.h>

#include "crtfxcfg/driverfile.h"
#include "platform/sim/file_sim.h"
#include "platform/sim/sim.h"
#include "tests/crtfxcfg/dialogue_fixture.h"

namespace {

class DriverFileAccess : public testing::Test {
protected:
    void open(const std::vector<uint8_t> &bytes) {
        simReset(SimConfig{});
        simFileReset();
        simFilePut(DriverFileName, bytes);
        ASSERT_TRUE(openDriverFile());
        loadOffsetTable();
    }
    void TearDown() override { closeDriverFile(); }
};

// A record whose every field has distinct bytes, so that order and width errors show.
const uint8_t RecordBytes[19] = {0x20, 0x03, 0x90, 0x02, 0xF0, 0x02, 0x0D, 0x02, 0xEA, 0x01,
                                 0xEC, 0x01, 0xC5, 0x78, 0x56, 0x34, 0x12, 0x70, 0x17};

std::vector<uint8_t> fileWithRecordAt(uint16_t slot, uint16_t position) {
    CrtfxFixture f = standardCrtfxFixture();
    f.table[slot] = position;
    std::vector<uint8_t> bytes = buildCrtfxFixture(f);
    std::copy(RecordBytes, RecordBytes + 19, bytes.begin() + position);
    return bytes;
}

TEST_F(DriverFileAccess, LoadRecordReadsLittleEndianFieldsInOrder) {
    open(fileWithRecordAt(4, 100));
    loadRecord(4);
    const CrtcRecord &r = driverFile.currentRecord;
    EXPECT_EQ(r.HorizontalTotal, 800);
    EXPECT_EQ(r.HorizontalSyncStart, 656);
    EXPECT_EQ(r.HorizontalSyncEnd, 752);
    EXPECT_EQ(r.VerticalTotal, 525);
    EXPECT_EQ(r.VerticalSyncStart, 490);
    EXPECT_EQ(r.VerticalSyncEnd, 492);
    EXPECT_EQ(r.Flags, 0xC5);
    EXPECT_EQ(r.PixelClock, 0x12345678u);
    EXPECT_EQ(r.RefreshRate, 6000);
}

TEST_F(DriverFileAccess, LoadTimingLeavesClockAndRateAsTheyWere) {
    open(fileWithRecordAt(4, 100));
    driverFile.currentRecord.PixelClock = 7;
    driverFile.currentRecord.RefreshRate = 9;
    loadTiming(4);
    EXPECT_EQ(driverFile.currentRecord.VerticalSyncEnd, 492);
    EXPECT_EQ(driverFile.currentRecord.Flags, 0xC5);
    EXPECT_EQ(driverFile.currentRecord.PixelClock, 7u);
    EXPECT_EQ(driverFile.currentRecord.RefreshRate, 9);
}

TEST_F(DriverFileAccess, StoreRecordWritesTheSameNineteenBytesAndOnlyThem) {
    const std::vector<uint8_t> before = fileWithRecordAt(4, 100);
    open(before);
    loadRecord(4);
    storeRecord(4);
    const std::vector<SimFileWrite> &writes = simFileWrites(DriverFileName);
    ASSERT_EQ(writes.size(), 19u);
    for (uint32_t i = 0; i < 19; ++i) {
        EXPECT_EQ(writes[i].offset, 100 + i);
        EXPECT_EQ(writes[i].value, RecordBytes[i]);
    }
    EXPECT_EQ(simFileBytes(DriverFileName), before);
}

TEST_F(DriverFileAccess, FlagsAbove255KeepOnlyTheLowByte) {
    open(fileWithRecordAt(4, 100));
    loadRecord(4);
    driverFile.currentRecord.Flags = 0x1FF;
    storeRecord(4);
    EXPECT_EQ(simFileBytes(DriverFileName)[112], 0xFF);
    EXPECT_EQ(simFileBytes(DriverFileName)[113], 0x78) << "the clock's bytes stay where they are";
}

struct OverrideCase {
    uint16_t slot17;
    uint32_t position;  // where the byte lies
    uint8_t value;
    bool enabled;
    uint8_t toggled;
};

void PrintTo(const OverrideCase &c, std::ostream *out) {
    *out << "slot 17 = " << c.slot17 << ", byte " << static_cast<int>(c.value);
}

class OverrideByte : public testing::TestWithParam<OverrideCase> {
protected:
    void TearDown() override { closeDriverFile(); }
};

TEST_P(OverrideByte, StateAndToggle) {
    const OverrideCase &c = GetParam();
    CrtfxFixture f = standardCrtfxFixture();
    f.table[CrtfxFixtureOverrideSlot] = c.slot17;
    f.overrideByte = c.value;
    simReset(SimConfig{});
    simFileReset();
    simFilePut(DriverFileName, buildCrtfxFixture(f));
    ASSERT_TRUE(openDriverFile());
    loadOffsetTable();
    EXPECT_EQ(overridePosition(), c.position);
    EXPECT_EQ(isOverrideEnabled(), c.enabled);
    toggleOverride();
    EXPECT_EQ(simFileBytes(DriverFileName)[c.position], c.toggled);
    EXPECT_EQ(isOverrideEnabled(), c.toggled == 0) << "a read sees the write at once";
    ASSERT_EQ(simFileWrites(DriverFileName).size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Values, OverrideByte,
    testing::Values(OverrideCase{348, 350, 0, true, 8}, OverrideCase{348, 350, 8, false, 0},
                    OverrideCase{348, 350, 1, false, 0}, OverrideCase{348, 350, 255, false, 0},
                    OverrideCase{65535, 1, 0, true, 8}, OverrideCase{65534, 0, 8, false, 0}));

}  // namespace
