// Shared set-up of the shell tests: the fake window and its transcript, a
// fresh WorkArea, the shell's globals at their start values, and script
// files written into a temporary directory.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "common/encoding.h"
#include "compiler/workarea.h"
#include "dialogs/dialogs.h"
#include "frontend/window.h"
#include "interp/handlers.h"
#include "shell/shell.h"
#include "support/fake_frontend.h"

namespace vk::test {

class ShellTest : public ::testing::Test {
protected:
    void SetUp() override {
        Fresh();
        char pattern[] = "/tmp/velkor-shell-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
    }
    void TearDown() override {
        beforeStep = nullptr;
        encodingChoice = EncodingChoice::Auto;
        std::string command = "rm -rf '" + dir + "'";
        ASSERT_EQ(system(command.c_str()), 0);
    }

    // A fresh window, WorkArea and shell state (for each case of a table).
    static void Fresh() {
        fake::Reset();
        running = inRunLoop = waitingForSync = closePending = scriptComplete = 0;
        runArgument[0] = '\0';
        commandLine = CommandLine{};
        runTally = RunTally{};
        beforeStep = nullptr;
        messageWindow = 0;
        encodingChoice = EncodingChoice::Utf8;
        if (workArea == nullptr) {
            ASSERT_EQ(CreateWorkArea(), 1);
        }
        workArea->scriptPath[0] = '\0'; // no script loaded, as at start
    }

    // Writes a script file and returns its path.
    std::string Script(const std::string& name, const std::string& text) const {
        std::string path = dir + "/" + name;
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    // Posts a message and pumps until the queue is empty.
    static void Deliver(uint16_t message, uintptr_t param = 0) {
        frontend::PostShellMessage(message, param);
        fake::PumpAll();
    }
    // Loads the script and runs it to its end.
    void LoadAndRun(const std::string& text) {
        ASSERT_EQ(SelectScript(Script("run.vks", text).c_str()), 1);
        fake::Transcript().clear();
        Deliver(UM_RUNSCRIPT);
    }
    // From the next dialog or box whose transcript line is trigger on,
    // posts message once.
    static void PostWhenShown(const std::string& trigger, uint16_t message, uintptr_t param = 0) {
        auto done = std::make_shared<bool>(false);
        fake::SetDialogHook([=](const std::string& line) {
            if (*done || line != trigger) return;
            *done = true;
            frontend::PostShellMessage(message, param);
        });
    }
    static std::vector<std::string>& Shown() { return fake::Transcript(); }

    std::string dir;
};

using Lines = std::vector<std::string>;

} // namespace vk::test
