// Creating and releasing the one WorkArea.
#include <gtest/gtest.h>

#include "compiler/compiler.h"
#include "compiler_support.h"
#include "support/fake_frontend.h"

namespace vk::test {
namespace {

// Each test starts with no WorkArea and leaves one behind, as the other
// tests expect to find.
class WorkAreaLife : public ::testing::Test {
protected:
    void SetUp() override {
        ReleaseWorkArea();
        ASSERT_EQ(workArea, nullptr);
        ASSERT_EQ(workAreaCreated, 0);
    }
    void TearDown() override {
        workAreaAllocator = AllocateWorkArea;
        if (workArea == nullptr) {
            ReleaseWorkArea();
            ASSERT_EQ(CreateWorkArea(), 1);
        }
    }
};

TEST_F(WorkAreaLife, CreationPointsTheFirstSlotsAtTheVariables) {
    ASSERT_EQ(CreateWorkArea(), 1);
    WorkArea& w = *workArea;
    EXPECT_EQ(workAreaCreated, 1);
    EXPECT_EQ(w.slotCount, FirstLiteralSlot);
    for (int i = 0; i < VarCount; ++i) EXPECT_EQ(w.slots[i], w.vars[i]);
    EXPECT_STREQ(SlotText(3), "");
    strcpy(w.vars[3], "changed");
    EXPECT_STREQ(SlotText(3), "changed");
    EXPECT_STREQ(w.scriptPath, "");
    EXPECT_EQ(w.recordCount, 0);
    EXPECT_EQ(w.pc, 0);
    EXPECT_EQ(w.waitScript, 0);
    EXPECT_EQ(w.nums[9], 0);
}

TEST_F(WorkAreaLife, SecondCreationIsRefused) {
    ASSERT_EQ(CreateWorkArea(), 1);
    WorkArea* first = workArea;
    strcpy(first->vars[1], "kept");
    EXPECT_EQ(CreateWorkArea(), 0);
    EXPECT_EQ(workArea, first);
    EXPECT_STREQ(workArea->vars[1], "kept");
}

TEST_F(WorkAreaLife, ReleaseWithoutCreationDoesNothing) {
    ReleaseWorkArea();
    EXPECT_EQ(workAreaCreated, 0);
    EXPECT_EQ(workArea, nullptr);
    ASSERT_EQ(CreateWorkArea(), 1);
    ReleaseWorkArea();
    EXPECT_EQ(workArea, nullptr);
    EXPECT_EQ(workAreaCreated, 0);
    EXPECT_EQ(CreateWorkArea(), 1) << "a released WorkArea can be had again";
}

// A WorkArea made again after a release starts empty, whether the first
// one was the static block or came from the heap.
TEST_F(WorkAreaLife, RecreatedWorkAreaStartsEmpty) {
    for (int round = 0; round < 3; ++round) {
        ASSERT_EQ(CreateWorkArea(), 1);
        EXPECT_STREQ(workArea->vars[2], "") << round;
        EXPECT_EQ(workArea->nums[4], 0) << round;
        EXPECT_EQ(workArea->recordCount, 0) << round;
        strcpy(workArea->vars[2], "left behind");
        workArea->nums[4] = 7;
        workArea->recordCount = 5;
        ReleaseWorkArea();
    }
}

// A failed allocation leaves the flag set until the release, which then
// has no block to free.
TEST_F(WorkAreaLife, FailedAllocationStillNeedsItsRelease) {
    workAreaAllocator = [](size_t, size_t) -> void* { return nullptr; };
    EXPECT_EQ(CreateWorkArea(), 0);
    EXPECT_EQ(workArea, nullptr);
    EXPECT_EQ(workAreaCreated, 1);
    EXPECT_EQ(CreateWorkArea(), 0) << "refused while the flag is set";
    ReleaseWorkArea();
    EXPECT_EQ(workAreaCreated, 0);
}

// Without a WorkArea nothing can be loaded or checked, and nothing breaks.
TEST_F(WorkAreaLife, NoLoadWithoutAWorkArea) {
    fake::Reset();
    EXPECT_EQ(Load(VELKOR_SOURCE_DIR "/CMakeLists.txt"), 0);
    EXPECT_TRUE(fake::Transcript().empty());
    int reports = 0;
    auto count = [](int, const char*, void* ctx) { ++*static_cast<int*>(ctx); };
    EXPECT_EQ(Check(VELKOR_SOURCE_DIR "/CMakeLists.txt", count, &reports), -1);
    EXPECT_EQ(reports, 1);
}

} // namespace
} // namespace vk::test
