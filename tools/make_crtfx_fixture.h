// Files of the crtfx.com layout with chosen records, version text and override byte: the
// fixtures of the crtfxcfg tests and of the make_crtfx_fixture tool. Not part of the core.
//
// Layout of the standard fixture: bytes 0 to 3 free, the offset table of 18 words at 4, the
// sixteen 19-byte records from 40 in slot order, the version text at 344, slot 17 = 348 and so
// the override byte at 350; 352 bytes in all. Every byte that nothing names holds a filler
// pattern, so that a stray write shows.
#ifndef TOOLS_MAKE_CRTFX_FIXTURE_H
#define TOOLS_MAKE_CRTFX_FIXTURE_H

#include <stdint.h>

#include <algorithm>
#include <string>
#include <vector>

struct CrtfxFixtureRecord {
    uint16_t HorizontalTotal;
    uint16_t HorizontalSyncStart;
    uint16_t HorizontalSyncEnd;
    uint16_t VerticalTotal;
    uint16_t VerticalSyncStart;
    uint16_t VerticalSyncEnd;
    uint8_t Flags;
    uint32_t PixelClock;
    uint16_t RefreshRate;
};

struct CrtfxFixture {
    CrtfxFixtureRecord records[16];
    uint16_t table[18];   // absolute positions: records 0 to 15, version text, override - 2
    std::string version;  // written as given, any length
    uint8_t overrideByte;
    uint32_t length;  // the file is cut or padded to this many bytes
};

const uint16_t CrtfxFixtureTablePosition = 4;
const uint16_t CrtfxFixtureFirstRecord = 40;
const uint16_t CrtfxFixtureRecordSize = 19;
const uint16_t CrtfxFixtureVersionSlot = 16;
const uint16_t CrtfxFixtureOverrideSlot = 17;

inline uint8_t crtfxFixtureFiller(uint32_t position) {
    return static_cast<uint8_t>(0xA5 ^ (position * 37));
}

inline CrtfxFixture standardCrtfxFixture() {
    CrtfxFixture fixture = {
        {
            {800, 656, 752, 525, 490, 492, 0x0C, 25175000, 5994},         // 0: 80x60
            {1320, 1212, 1260, 449, 412, 414, 0x04, 40000000, 6749},      // 1: 132x25
            {1320, 1212, 1260, 525, 490, 492, 0x0C, 40000000, 5772},      // 2: 132x43
            {1320, 1212, 1260, 449, 412, 414, 0x04, 40000000, 6749},      // 3: 132x50
            {1320, 1212, 1260, 525, 490, 492, 0x0C, 40000000, 5772},      // 4: 132x60
            {800, 656, 752, 449, 412, 414, 0x05, 25175000, 7008},         // 5: 320x200
            {800, 656, 752, 525, 490, 492, 0x0D, 25175000, 5994},         // 6: 320x240
            {1056, 840, 968, 628, 601, 605, 0x01, 40000000, 6031},        // 7: 400x300
            {1344, 1048, 1184, 806, 771, 777, 0x0D, 65000000, 6000},      // 8: 512x384
            {800, 656, 752, 449, 412, 414, 0x04, 25175000, 7008},         // 9: 640x400
            {800, 656, 752, 525, 490, 492, 0x0C, 25175000, 5994},         // 10: 640x480
            {1056, 840, 968, 628, 601, 605, 0x00, 40000000, 6031},        // 11: 800x600
            {1344, 1048, 1184, 806, 771, 777, 0x0C, 65000000, 6000},      // 12: 1024x768
            {1600, 1216, 1344, 900, 865, 868, 0x00, 108000000, 7500},     // 13: 1152x864
            {1688, 1328, 1440, 1066, 1025, 1028, 0x00, 108000000, 6002},  // 14: 1280x1024
            {2160, 1664, 1856, 1250, 1201, 1204, 0x00, 162000000, 6000},  // 15: 1600x1200
        },
        {0},
        "2.21",
        0,
        0,
    };
    for (uint16_t slot = 0; slot < 16; ++slot) {
        fixture.table[slot] =
            static_cast<uint16_t>(CrtfxFixtureFirstRecord + slot * CrtfxFixtureRecordSize);
    }
    fixture.table[CrtfxFixtureVersionSlot] = 344;
    fixture.table[CrtfxFixtureOverrideSlot] = 348;
    fixture.length = 352;
    return fixture;
}

inline uint16_t crtfxFixtureOverridePosition(const CrtfxFixture &fixture) {
    return static_cast<uint16_t>(fixture.table[CrtfxFixtureOverrideSlot] + 2);
}

inline void crtfxFixturePutRecord(std::vector<uint8_t> &bytes, uint32_t position,
                                  const CrtfxFixtureRecord &record) {
    uint8_t field[CrtfxFixtureRecordSize];
    const uint16_t words[6] = {record.HorizontalTotal,   record.HorizontalSyncStart,
                               record.HorizontalSyncEnd, record.VerticalTotal,
                               record.VerticalSyncStart, record.VerticalSyncEnd};
    for (int i = 0; i < 6; ++i) {
        field[2 * i] = static_cast<uint8_t>(words[i] & 0xFF);
        field[2 * i + 1] = static_cast<uint8_t>(words[i] >> 8);
    }
    field[12] = record.Flags;
    for (int i = 0; i < 4; ++i) {
        field[13 + i] = static_cast<uint8_t>((record.PixelClock >> (8 * i)) & 0xFF);
    }
    field[17] = static_cast<uint8_t>(record.RefreshRate & 0xFF);
    field[18] = static_cast<uint8_t>(record.RefreshRate >> 8);
    std::copy(field, field + CrtfxFixtureRecordSize, bytes.begin() + position);
}

// The file's bytes. What lies past fixture.length is cut off, so a short length or a table
// entry past it makes a damaged file. The table comes last: it wins where it overlaps.
inline std::vector<uint8_t> buildCrtfxFixture(const CrtfxFixture &fixture) {
    const uint32_t room = 65536 + 64;  // the largest position plus the largest item
    std::vector<uint8_t> bytes(room);
    for (uint32_t i = 0; i < room; ++i) {
        bytes[i] = crtfxFixtureFiller(i);
    }
    for (uint16_t slot = 0; slot < 16; ++slot) {
        crtfxFixturePutRecord(bytes, fixture.table[slot], fixture.records[slot]);
    }
    uint32_t versionAt = fixture.table[CrtfxFixtureVersionSlot];
    for (size_t i = 0; i < fixture.version.size() && versionAt + i < room; ++i) {
        bytes[versionAt + i] = static_cast<uint8_t>(fixture.version[i]);
    }
    bytes[crtfxFixtureOverridePosition(fixture)] = fixture.overrideByte;
    for (uint16_t slot = 0; slot < 18; ++slot) {
        bytes[CrtfxFixtureTablePosition + 2 * slot] =
            static_cast<uint8_t>(fixture.table[slot] & 0xFF);
        bytes[CrtfxFixtureTablePosition + 2 * slot + 1] =
            static_cast<uint8_t>(fixture.table[slot] >> 8);
    }
    bytes.resize(fixture.length, 0);
    for (uint32_t i = room; i < fixture.length; ++i) {
        bytes[i] = crtfxFixtureFiller(i);
    }
    return bytes;
}

#endif
