// The seats of the layers above the program: a layer's objects are made once, on the first use by
// whichever thread comes first, and go with the program's objects, after every row of them.

#include "program/layer_objects.h"
#include "program/program_objects.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace mirra;

namespace
{
std::atomic<int> made { 0 };
std::atomic<int> live { 0 };
int liveWhenTheLastRowWent = -1;

struct TestLayer final : LayerObjects
{
    TestLayer()
    {
        ++made;
        ++live;
    }
    ~TestLayer() override { --live; }
    int value = 0;
};
} // namespace

TEST (LayerObjects, MadeOnFirstUseAndGoneWithTheProgram)
{
    {
        ScopedProgram program;
        made = 0;
        live = 0;
        auto& first = InterfaceLayerSlot().get<TestLayer>();
        first.value = 7;
        EXPECT_EQ (&InterfaceLayerSlot().get<TestLayer>(), &first);
        EXPECT_EQ (made.load(), 1);
        EXPECT_NE (static_cast<void*> (&ProcessorLayerSlot().get<TestLayer>()), static_cast<void*> (&first))
            << "each layer has its own seat";
        EXPECT_EQ (live.load(), 2);
    }
    EXPECT_EQ (live.load(), 0) << "a rebuilt program holds none of them";
    ScopedProgram program;
    EXPECT_EQ (InterfaceLayerSlot().get<TestLayer>().value, 0);
}

TEST (LayerObjects, ThreadsRacingForTheFirstUseShareOneInstance)
{
    ScopedProgram program;
    live = 0;
    constexpr int kThreads = 8;
    std::vector<TestLayer*> seen (kThreads, nullptr);
    std::atomic<bool> go { false };
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back (
            [&, i]
            {
                while (! go.load())
                    std::this_thread::yield();
                seen[(size_t) i] = &ProcessorLayerSlot().get<TestLayer>();
            });
    go = true;
    for (auto& t : threads)
        t.join();
    for (int i = 1; i < kThreads; ++i)
        EXPECT_EQ (seen[(size_t) i], seen[0]) << i;
    EXPECT_EQ (live.load(), 1) << "the objects made by the threads that lost are deleted";
}

TEST (LayerObjects, GoAfterEveryRowOfTheProgram)
{
    // A seam of the core's objects may reach a layer's objects while those rows are destroyed.
    {
        ScopedProgram program;
        live = 0;
        InterfaceLayerSlot().get<TestLayer>();
        liveWhenTheLastRowWent = -1;
        SetProgramBuildTrace (
            [] (int row, bool built)
            {
                if (row == 1 && ! built && liveWhenTheLastRowWent < 0)
                    liveWhenTheLastRowWent = live.load();
            });
    }
    SetProgramBuildTrace (nullptr);
    EXPECT_EQ (liveWhenTheLastRowWent, 1);
    EXPECT_EQ (live.load(), 0);
}
