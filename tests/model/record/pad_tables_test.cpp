// The chop-marker list of the current pad and the temporary pad behind index 160.
#include "model/record/pad_sample_info.h"
#include "model/record/pad_tables.h"
#include "model/record/project_record.h"
#include "support/model_fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace mirra;

using testsupport::ModelFixture;

namespace
{
// kIndex is the table index of the current pad: bank 2 times 16 pads plus pad 4 gives 36.
constexpr int kBank = 2, kPad = 4, kIndex = kBank * 16 + kPad;

class PadTables : public ModelFixture
{
protected:
    void SetUp() override
    {
        ModelFixture::SetUp();
        SmplPrm().currentBank = kBank;
        SmplPrm().currentPad = kPad;
    }

    // Clears the current pad's table, then writes the given markers from slot 0 on. The slots
    // after them keep what clear() leaves.
    static void setList (const std::vector<int32_t>& markers)
    {
        auto& table = SmplPrm().padTables[kIndex];
        table.clear();
        for (size_t i = 0; i < markers.size(); ++i)
            table[(int) i] = markers[i];
    }

    // Reads all 16 slots through PadSlotGet, the same accessor the operations use, so the check
    // sees what callers see.
    static std::vector<int32_t> list()
    {
        std::vector<int32_t> out;
        for (int n = 0; n < 16; ++n)
            out.push_back (PadSlotGet (n));
        return out;
    }

    // Fills the list up to 16 entries with -1, which is what list() reads for the slots past the
    // last marker.
    static std::vector<int32_t> padded (std::vector<int32_t> markers)
    {
        markers.resize (16, -1);
        return markers;
    }
};

// 16 markers, 0 to 30000 in steps of 2000, fill every slot, so an insert into this list has no
// room.
std::vector<int32_t> fullList()
{
    std::vector<int32_t> m;
    for (int i = 0; i < 16; ++i)
        m.push_back (i * 2000);
    return m;
}
} // namespace

// Each case loads a list, applies one operation and checks both the list and the result. The cases
// show the insert rules: an empty list gets the marker 0 whatever the argument, with result 0. A
// marker closer than 1000 to a neighbour is refused with -2: 999 and 4001 between 0 and 5000 are
// refused, 4000 is accepted, and past 5000 the first accepted value is 6000. A negative position,
// or a full list, gives -1.
TEST_F (PadTables, InsertAndRemoveTable)
{
    enum Op
    {
        Insert,
        Remove,
        ClearCurrent
    };
    struct Case
    {
        std::vector<int32_t> before;
        Op op;
        int32_t argument;
        std::vector<int32_t> after;
        int result;
    };
    // The list expected after removing the second marker of the full list.
    std::vector<int32_t> fullShifted = fullList();
    fullShifted.erase (fullShifted.begin() + 1);

    const Case cases[] = {
        { {}, Insert, 5000, { 0 }, 0 },
        { { 0 }, Insert, 5000, { 0, 5000 }, 1 },
        { { 0 }, Insert, 0, { 0 }, 0 },
        { { 0, 5000 }, Insert, 5999, { 0, 5000 }, -2 },
        { { 0, 5000 }, Insert, 6000, { 0, 5000, 6000 }, 2 },
        { { 0, 5000 }, Insert, 2500, { 0, 2500, 5000 }, 1 },
        { { 0, 5000 }, Insert, 999, { 0, 5000 }, -2 },
        { { 0, 5000 }, Insert, 4001, { 0, 5000 }, -2 },
        { { 0, 5000 }, Insert, 4000, { 0, 4000, 5000 }, 1 },
        { { 0, 5000 }, Insert, -5, { 0, 5000 }, -1 },
        { { 0, 2000, 9000 }, Insert, 5000, { 0, 2000, 5000, 9000 }, 2 },
        { fullList(), Insert, 31000, fullList(), -1 },
        { { 0, 2500, 5000 }, Remove, 1, { 0, 5000 }, 1 },
        { { 0, 2500, 5000 }, Remove, 2, { 0, 2500 }, 1 },
        { { 0, 2500, 5000 }, Remove, 20, { 0, 2500, 5000 }, 1 },
        { { 0, 2500, 5000 }, Remove, -1, { 0, 2500, 5000 }, 1 },
        // Removing marker 0 shifts the list down as any other position does.
        { { 0, 2500, 5000 }, Remove, 0, { 2500, 5000 }, 1 },
        { fullList(), Remove, 1, fullShifted, 1 },
        { { 0, 2500, 5000 }, ClearCurrent, 0, { 0 }, 0 },
        { {}, ClearCurrent, 0, { 0 }, 0 },
    };

    for (const auto& c : cases)
    {
        setList (c.before);
        // ClearCurrent returns nothing, so its cases expect the 0 set here.
        int result = 0;
        if (c.op == Insert)
            result = PadSlotInsert (c.argument);
        else if (c.op == Remove)
            result = PadSlotRemove (c.argument);
        else
            PadSlotsClearCurrent();
        EXPECT_EQ (list(), padded (c.after)) << "op " << c.op << " argument " << c.argument;
        EXPECT_EQ (result, c.result) << "op " << c.op << " argument " << c.argument;
    }
}

// Setting a slot to the value it already holds, or an insert that is refused (5500 is within 1000
// of 5000), must leave the record saved. Only the later changes mark it unsaved.
TEST_F (PadTables, UnsavedMarkingOnlyWhenAWordChanges)
{
    setList ({ 0, 5000 });
    PadSlotSet (1, 5000);
    EXPECT_EQ (SmplPrm().unsaved, 0);
    PadSlotInsert (5500); // refused
    EXPECT_EQ (SmplPrm().unsaved, 0);
    PadSlotInsert (8000);
    PadSlotSet (3, 12000);
    EXPECT_EQ (SmplPrm().unsaved, 1);
    EXPECT_EQ (SmplPrm().saveCountdown, 5);
    // Two changes give exactly one unsaved notification and no parameter notification.
    EXPECT_EQ (valuesOf (NOTIFY_UNSAVED_CHANGED), (std::vector<int> { 0 }));
    EXPECT_TRUE (valuesOf (NOTIFY_PARAM_CHANGED).empty());

    SmplPrm().SetUnsaved (0);
    PadSlotsReset (kIndex);
    EXPECT_EQ (SmplPrm().unsaved, 0);
    EXPECT_EQ (PadSlotsCount(), 0);

    // Bank 5, pad 6 is table 5 × 16 + 6 = 86, and the value lands in its slot 2.
    PadSlotSetAt (5, 6, 2, 77);
    EXPECT_EQ (SmplPrm().padTables[86][2], 77);
}

// Bank 9 × 16 + pad 16 = 160, one past the last table. Reads give -1 and a count of 0, and every
// write is a no-op that sends no notification.
TEST_F (PadTables, CurrentPadOutsideTheTablesWritesNothing)
{
    // Current pad 16 in bank J is index 160: no table.
    SmplPrm().currentBank = 9;
    SmplPrm().currentPad = 16;
    EXPECT_EQ (PadSlotGet (0), -1);
    EXPECT_EQ (PadSlotGet (16), -1);
    EXPECT_EQ (PadSlotsCount(), 0);
    PadSlotSet (0, 0);
    EXPECT_EQ (PadSlotInsert (5000), 0);
    PadSlotRemove (1);
    PadSlotsClearCurrent();
    PadSlotSetAt (10, 0, 0, 5);
    PadSlotsReset (160);
    EXPECT_EQ (SmplPrm().unsaved, 0);
    EXPECT_TRUE (takeNotifications().empty());

    // In device mode nothing is sent for it either.
    installRecordingDeviceClient();
    setDeviceMode (true);
    PadSlotSet (0, 0);
    EXPECT_TRUE (deviceCommands().empty());
}

// 2 × 16 + 16 = 48 is bank 3's first table. The check is a byte compare of that whole table
// against a copy taken before.
TEST_F (PadTables, TheTemporaryPadNeverReachesTheNextBanksFirstPad)
{
    // Current pad 16 is the temporary pad, not "bank x 16 + 16": in bank C that sum is bank D's
    // first pad, whose markers must neither be read nor changed through it.
    const int nextBanksFirst = kBank * 16 + 16;
    auto& table = SmplPrm().padTables[nextBanksFirst];
    table.clear();
    table[0] = 0;
    table[1] = 5000;
    const PadTable before = table;
    SmplPrm().currentPad = 16;

    EXPECT_EQ (PadSlotGet (1), -1);
    EXPECT_EQ (PadSlotsCount(), 0);
    PadSlotSet (2, 9000);
    PadSlotInsert (8000);
    PadSlotRemove (1);
    PadSlotsClearCurrent();
    EXPECT_EQ (std::memcmp (&table, &before, sizeof (PadTable)), 0);
    EXPECT_EQ (SmplPrm().unsaved, 0);

    installRecordingDeviceClient();
    setDeviceMode (true);
    PadSlotSet (0, 0);
    EXPECT_TRUE (deviceCommands().empty());
}

// In device mode the insert reports its position, 1, but leaves the local list alone. Instead it
// sends 16 commands, ids 141 to 156, one for each slot of the resulting list padded with -1. The
// record stays saved.
TEST_F (PadTables, DeviceModeSendsEveryWordAndKeepsTheLocalList)
{
    installRecordingDeviceClient();
    setDeviceMode (true);
    setList ({ 0, 5000 });
    EXPECT_EQ (PadSlotInsert (2500), 1);
    EXPECT_EQ (list(), padded ({ 0, 5000 }));
    ASSERT_EQ (deviceCommands().size(), 16u);
    const std::vector<int32_t> expected = padded ({ 0, 2500, 5000 });
    for (int n = 0; n < 16; ++n)
    {
        EXPECT_EQ (deviceCommands()[(size_t) n].id, 141 + n);
        EXPECT_EQ (deviceCommands()[(size_t) n].pad, kIndex);
        EXPECT_EQ (deviceCommands()[(size_t) n].value, expected[(size_t) n]);
    }
    EXPECT_EQ (SmplPrm().unsaved, 0);
}

// Pad 7 gets a sample, a level of 99 and a name, so reads through index 160 can be told apart from
// reads of an empty pad.
TEST_F (PadTables, TemporaryPadMapping)
{
    givePadSample (7, 1, 5000);
    SmplPrm().padRecords[7][PW_Level] = 99;
    std::memcpy (SmplPrm().sampleNames[7], "Real", 5);

    // Reset state: 160 is an empty pad.
    EXPECT_EQ (PadNameOrEmpty (160), "EMPTY");
    EXPECT_FALSE (PadResolveIndex (160));
    EXPECT_EQ (PrmGetParamMapped (105, 160), 0);
    EXPECT_EQ (PrmGetParamMapped (105, 7), 99);
    EXPECT_EQ (PadNameOrEmpty (7), "Real");
    EXPECT_TRUE (PadResolveIndex (7));

    // With the temporary pad set to 7, index 160 reads pad 7's values and name, and a write
    // through 160 is redirected to 7.
    TemporaryPad().set (7, 1);
    EXPECT_EQ (PrmGetParamMapped (105, 160), 99);
    EXPECT_EQ (PadNameOrEmpty (160), "Real");
    EXPECT_EQ (PrmGetParamMapped (105, 7), 99);
    int pad = 160;
    EXPECT_TRUE (TemporaryPadMapWrite (pad));
    EXPECT_EQ (pad, 7);

    // After the second set, pad 7 itself reads as empty and a write to it is refused.
    TemporaryPad().set (7, 2);
    EXPECT_EQ (PadNameOrEmpty (7), "EMPTY");
    EXPECT_EQ (PrmGetParamMapped (105, 7), 0);
    pad = 7;
    EXPECT_FALSE (TemporaryPadMapWrite (pad));

    // After the reset, a write to 160 is allowed and keeps index 160.
    TemporaryPadReset();
    pad = 160;
    EXPECT_TRUE (TemporaryPadMapWrite (pad));
    EXPECT_EQ (pad, 160);

    // Positions in the current bank (bank C): 16 is the temporary pad.
    SmplPrm().currentBank = 0;
    EXPECT_TRUE (PadStatusInBank (7));
    EXPECT_FALSE (PadStatusInBank (16));
    EXPECT_EQ (PrmGetParamInBank (105, 7), 99);
    EXPECT_EQ (PrmGetParamInBank (105, 16), 0);
}
