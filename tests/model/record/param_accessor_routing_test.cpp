// Where CHMIPrmPadSmpl::SetValue sends each id, and who notifies: one table over the ids, with a
// recording command client standing in for the device command client.
#include "model/record/model_seams.h"
#include "model/record/param_accessor.h"
#include "model/record/project_record.h"
#include "model/app/server_app.h"
#include "support/model_fixture.h"

#include <gtest/gtest.h>

using namespace mirra;

using testsupport::DeviceCommand;
using testsupport::ModelFixture;
using Notes = std::vector<std::pair<int, int>>;

namespace
{
// Keeps only the four fields the routing table compares, so any text carried by a recorded command
// plays no part in the equality below.
struct Cmd
{
    int kind, id, pad, value;
    bool operator== (const Cmd& o) const { return kind == o.kind && id == o.id && pad == o.pad && value == o.value; }
};

// Lets gtest print a mismatching Cmd vector as {kind,id,pad,value} lists when an expectation
// fails.
std::ostream& operator<< (std::ostream& os, const Cmd& c)
{
    return os << "{" << c.kind << "," << c.id << "," << c.pad << "," << c.value << "}";
}

class AccessorRouting : public ModelFixture
{
protected:
    void SetUp() override
    {
        ModelFixture::SetUp();
        // Bank 2, pad 4 gives the current pad index 2 x 16 + 4 = 36, which every case with index
        // -1 expects in its pad commands.
        SmplPrm().currentBank = 2;
        SmplPrm().currentPad = 4; // current pad index 36
        installRecordingDeviceClient();
    }

    // Drains the recorded device commands, so each table case sees only the commands its own
    // SetValue produced; without the clear, earlier cases would leak into later ones.
    std::vector<Cmd> takeCommands()
    {
        std::vector<Cmd> out;
        for (auto& c : deviceCommands())
            out.push_back ({ c.kind, c.id, c.pad, c.value });
        deviceCommands().clear();
        return out;
    }
};
} // namespace

// Each case sets one id with a value and a pad index (-1 for the current pad) and lists the exact
// commands and notifications in order; an empty list means none at all.
TEST_F (AccessorRouting, SetValueRoutesAndNotifiesByTable)
{
    struct Case
    {
        int id, value, index;
        std::vector<Cmd> commands;
        Notes notes;
    };
    // Project commands carry this value in the pad field instead of a pad index, as the rows for
    // ids 0 to 62 show.
    const int raw = 0xFFFF;
    // Worked rows: id 177 goes out as pad id 137 (177 - 40) for pad 36; id 169 value 2 goes out as
    // id 112 with 2 << 1 = 4; id 170 value 3 as 3 << 3 = 24; id 171 value 1 as 1 << 5 = 32,
    // followed by zeros for 106, 107 and 114; selection 37 splits into bank 2 (37 / 16) and pad 5
    // (37 % 16). Id 1 value 16 lies past the 0 to 15 range of id 1 and sends nothing.
    const Case cases[] = {
        // project ids: the project command, the record notifies (not the accessor)
        { 0, 3, -1, { { 2, 0, raw, 3 } }, {} },
        { 1, 5, -1, { { 2, 1, raw, 5 } }, {} },
        { 1, 16, -1, {}, {} },
        { 10, 9500, 7, { { 2, 10, raw, 9500 } }, {} },
        { 25, 1, -1, { { 2, 25, raw, 1 } }, {} },
        { 62, 4, -1, { { 2, 62, raw, 4 } }, {} },
        // pad ids: the pad command with the resolved pad
        { 105, 50, 3, { { 1, 105, 3, 50 } }, {} },
        { 105, 50, -1, { { 1, 105, 36, 50 } }, {} },
        { 105, 50, 160, { { 1, 105, 160, 50 } }, {} },
        { 118, 12000, -1, { { 1, 118, 36, 12000 } }, {} },
        { 2, 1, -1, { { 1, 2, 36, 1 } }, {} },
        { 124, 1, 5, { { 1, 124, 5, 1 } }, {} },
        // pad-table ids: record id - 40, then the accessor notifies
        { 177, 5, -1, { { 1, 137, 36, 5 } }, { { 3, 177 } } },
        { 180, 2, 12, { { 1, 140, 12, 2 } }, { { 3, 180 } } },
        { 190, 1, 10, { { 1, 150, 10, 1 } }, { { 3, 190 } } },
        // nothing at all
        { 128, 1, -1, {}, {} },
        { 131, 1, -1, {}, {} },
        { 136, 1, -1, {}, {} },
        { 147, 1, -1, {}, {} },
        { 148, 1, -1, {}, {} },
        // stored silently
        { 160, 4, -1, {}, {} },
        { 161, 2, -1, {}, {} },
        { 164, 9, -1, {}, {} },
        { 168, 0, -1, {}, {} },
        // only notify
        { 137, 1, -1, {}, { { 3, 137 } } },
        { 144, 1, -1, {}, { { 3, 144 } } },
        { 146, 1, -1, {}, { { 3, 146 } } },
        { 154, 1, 5, {}, { { 3, 154 } } },
        { 159, 1, -1, {}, { { 3, 159 } } },
        { 200, 1, -1, {}, { { 3, 200 } } },
        { 5000, 1, -1, {}, { { 3, 5000 } } },
        // stored and notified
        { 133, 512, -1, {}, { { 3, 133 } } },
        { 134, 4, -1, {}, { { 3, 134 } } },
        { 135, 1, -1, {}, { { 3, 135 } } },
        { 140, 7, -1, {}, { { 3, 140 } } },
        { 141, 1, -1, {}, { { 3, 141 } } },
        { 143, 1, -1, {}, { { 3, 143 } } },
        { 149, 800, -1, {}, { { 3, 149 } } },
        { 153, 3, -1, {}, { { 3, 153 } } },
        { 155, 2, -1, {}, { { 3, 155 } } },
        { 156, 9, -1, {}, { { 3, 156 } } },
        { 157, 0, -1, {}, { { 3, 157 } } },
        { 158, 1, -1, {}, { { 3, 158 } } },
        { 162, 1, -1, {}, { { 3, 162 } } },
        { 163, 1, -1, {}, { { 3, 163 } } },
        { 176, 1, -1, {}, { { 3, 176 } } },
        // only when changed
        { 150, 0, -1, {}, {} },
        { 150, 3, -1, {}, { { 3, 150 } } },
        { 172, 0, -1, {}, {} },
        { 172, 1, -1, {}, { { 3, 172 }, { 229, 0 } } },
        { 173, 4, -1, {}, { { 3, 173 }, { 229, 0 } } },
        { 174, 0, -1, {}, {} },
        // bits of 112 go through the pad command, then the accessor notifies
        { 167, 1, -1, { { 1, 112, 36, 1 } }, { { 3, 167 } } },
        { 169, 2, 9, { { 1, 112, 9, 4 } }, { { 3, 169 } } },
        { 170, 3, 9, { { 1, 112, 9, 24 } }, { { 3, 170 } } },
        { 171, 1, 9, { { 1, 112, 9, 32 }, { 1, 106, 9, 0 }, { 1, 107, 9, 0 }, { 1, 114, 9, 0 } }, { { 3, 171 } } },
        { 171, 0, 9, { { 1, 112, 9, 0 } }, { { 3, 171 } } },
        // selection through ids 0 and 1
        { 130, 37, -1, { { 2, 0, raw, 2 }, { 2, 1, raw, 5 } }, { { 3, 130 } } },
    };

    // Cases run in order against the same accessor, so the only-when-changed rows depend on the
    // rows before them: 150 set to 0 is silent, then 3 notifies; 172 and 173 changing also notify
    // 229 with 0, and 174 set to 0 is silent.
    for (const auto& c : cases)
    {
        // SetValue must report true for every id, including those with no effect, such as 128 or
        // 5000.
        EXPECT_TRUE (PrmPadSmpl().SetValue (c.id, c.value, c.index));
        // The streamed id and value name the failing row, since the output has no row numbers.
        EXPECT_EQ (takeCommands(), c.commands) << "id " << c.id << " value " << c.value;
        EXPECT_EQ (takeNotifications(), c.notes) << "id " << c.id << " value " << c.value;
    }
}

// Each write is read straight back with index -1; ids 140 and 141 read back 1 for any non-zero
// value (7 and 5 become 1), while the others return what was stored, negatives and large values
// included.
TEST_F (AccessorRouting, OwnFieldsStoreAndReadBack)
{
    auto& a = PrmPadSmpl();
    struct Case
    {
        int id, value, readBack;
    };
    const Case cases[] = { { 135, 1, 1 },   { 140, 7, 1 },       { 140, 0, 0 }, { 141, 5, 1 },       { 142, 0, 0 },
                           { 143, 1, 1 },   { 149, 1200, 1200 }, { 150, 4, 4 }, { 153, -1, -1 },     { 155, 9, 9 },
                           { 156, 15, 15 }, { 157, 0, 0 },       { 158, 1, 1 }, { 160, 7, 7 },       { 161, 4, 4 },
                           { 162, 1, 1 },   { 163, 1, 1 },       { 164, 3, 3 }, { 168, 1, 1 },       { 172, 1, 1 },
                           { 173, 9, 9 },   { 174, 46, 46 },     { 176, 1, 1 }, { 133, 1024, 1024 }, { 134, 8, 8 } };
    for (const auto& c : cases)
    {
        a.SetValue (c.id, c.value, -1);
        EXPECT_EQ (a.GetValue (c.id, -1), c.readBack) << "id " << c.id;
    }
    // Id 136 reads 1 even though this test never writes it.
    for (int id : { 136 })
        EXPECT_EQ (a.GetValue (id, -1), 1);
    // Ids that store nothing, plus ids outside the table such as -3, 63, 99 and 5000, read 0
    // rather than failing.
    for (int id : { 137, 138, 139, 144, 145, 146, 159, 181, 193, 194, 5000, -3, 63, 99 })
        EXPECT_EQ (a.GetValue (id, -1), 0) << "id " << id;
}

// Id 168 keeps the written value (5) but drives the server's tempo auto-detect flag as a boolean:
// 0 clears it and any non-zero value sets it to 1.
TEST_F (AccessorRouting, AutoDetectFlagFollowsId168)
{
    auto& a = PrmPadSmpl();
    a.SetValue (168, 0, -1);
    EXPECT_EQ (ServerAppObject().autoDetectTempo.load(), 0);
    a.SetValue (168, 5, -1);
    EXPECT_EQ (ServerAppObject().autoDetectTempo.load(), 1);
    EXPECT_EQ (a.GetValue (168, -1), 5);
}

// In device mode, writing 176 sends one command of kind 5 for id 143 on the current pad 36, with
// value 2 for the written 1, and still stores chopEdit; the routing table shows that the same
// write sends nothing outside device mode.
TEST_F (AccessorRouting, ChopEditSendsThePadFlagInDeviceMode)
{
    setDeviceMode (true);
    PrmPadSmpl().SetValue (176, 1, -1);
    EXPECT_EQ (takeCommands(), (std::vector<Cmd> { { 5, 143, 36, 2 } }));
    EXPECT_EQ (PrmPadSmpl().chopEdit, 1);
}

// Id 129 sends the pending name text cut to 23 characters ('A name longer than twen' is exactly
// 23), either to the given pad 17 or, with -1, to the current pad 36, and each write notifies 129.
TEST_F (AccessorRouting, RenameCarriesThePendingNameCutTo23)
{
    SetPendingNameText ("A name longer than twenty-three characters");
    PrmPadSmpl().SetValue (129, 0, 17);
    PrmPadSmpl().SetValue (129, 0, -1);
    ASSERT_EQ (deviceCommands().size(), 2u);
    EXPECT_EQ (deviceCommands()[0].pad, 17);
    EXPECT_EQ (deviceCommands()[0].text, "A name longer than twen");
    EXPECT_EQ (deviceCommands()[1].pad, 36);
    EXPECT_EQ (valuesOf (NOTIFY_PARAM_CHANGED), (std::vector<int> { 129, 129 }));

    // The current pad 16 is the temporary pad (160), not bank C x 16 + 16, bank D's first pad.
    deviceCommands().clear();
    SmplPrm().currentPad = 16;
    PrmPadSmpl().SetValue (129, 0, -1);
    ASSERT_EQ (deviceCommands().size(), 1u);
    EXPECT_EQ (deviceCommands()[0].pad, 160);
}

// ResetState leaves value153, value158, chopEdit and both pitch caches as they were, and sets the
// tempo-detection bounds back to 50 and 100, flag140 to 1, tsRatio to 1000, midiMapNote to 0,
// value157 to 1 and the current project number to -1.
TEST_F (AccessorRouting, ResetStateKeepsTheListedFields)
{
    auto& a = PrmPadSmpl();
    // Every field gets a value different from its reset value, so a kept field and a reset one can
    // be told apart.
    a.value153 = 3;
    a.value158 = 1;
    a.chopEdit = 1;
    a.semitonesCache = 5;
    a.centsCache = 7;
    a.bpmMin = 60;
    a.bpmMax = 120;
    a.flag140 = 0;
    a.tsRatio = 900;
    a.midiMapNote = 40;
    CurrentProjectNumber = 4;
    a.ResetState();
    EXPECT_EQ (a.value153, 3);
    EXPECT_EQ (a.value158, 1);
    EXPECT_EQ (a.chopEdit, 1);
    EXPECT_EQ (a.semitonesCache, 5);
    EXPECT_EQ (a.centsCache, 7);
    EXPECT_EQ (a.bpmMin, 50);
    EXPECT_EQ (a.bpmMax, 100);
    EXPECT_EQ (a.flag140, 1);
    EXPECT_EQ (a.tsRatio, 1000);
    EXPECT_EQ (a.midiMapNote, 0);
    EXPECT_EQ (a.value157, 1);
    EXPECT_EQ (CurrentProjectNumber.load(), -1);
}
